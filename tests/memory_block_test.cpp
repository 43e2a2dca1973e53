// The start in memory blocks of every size that matters: DOS loads the file
// into any block that holds the prefix and the image, but the start-up needs
// more, for .bss and its stack. Too small a block gets text 14 and status 3,
// and nothing outside the block is hooked, programmed or written; a block
// that holds it, from exactly big enough up, installs as usual and writes
// nothing past the block either.
#include <algorithm>
#include <string>
#include <vector>

#include "install_helpers.h"

namespace {

using namespace texts;

constexpr uint8_t SMALL_BLOCK_STATUS = 3;
constexpr uint32_t DOS_TOP = 0xA0000;  // the model's conventional memory ends here

// Paragraphs the start-up needs from the prefix to the top of its stack, by
// its layout: the data segment's paragraph, .bss up to the stack, and the
// stack that stack_length sizes ((value / 16) + 1 paragraphs, at least 512).
uint16_t needed_paragraphs(const KorveCopy& k)
{
    const uint16_t length = std::max<uint16_t>(k.word(field::stack_length), 512);
    return static_cast<uint16_t>(k.symbol("data_paragraph") + k.symbol("stack_base") / 16 + length / 16 + 1);
}

// The smallest block that holds the prefix and the image: the model's DOS
// loads the file into nothing smaller.
uint16_t smallest_paragraphs(const KorveCopy& k)
{
    return static_cast<uint16_t>((0x100 + k.program().image_size + 15) / 16);
}

struct BlockCase {
    const char* name;
    enum class Size { Smallest, Needed, Paragraphs, AllMemory } size;
    int paragraphs;          // added to Needed, or the size itself for Paragraphs
    bool sp_fffe;            // DOSBox 0.74's SP: FFFEh whatever the block
    uint16_t stack_length;   // patched into the image before the run (0: as built)
    bool fits;
};

const BlockCase BLOCK_CASES[] = {
    {"SmallestDosLoadsInto", BlockCase::Size::Smallest, 0, false, 0, false},
    {"SmallestWithSpAtFFFE", BlockCase::Size::Smallest, 0, true, 0, false},
    {"EightParagraphsShort", BlockCase::Size::Needed, -8, false, 0, false},
    {"OneParagraphShort", BlockCase::Size::Needed, -1, false, 0, false},
    {"OneParagraphShortSpAtFFFE", BlockCase::Size::Needed, -1, true, 0, false},
    {"ShortForALongerStack", BlockCase::Size::Needed, 0, false, 2048, false},
    {"ExactlyBigEnough", BlockCase::Size::Needed, 0, false, 0, true},
    {"ExactlyBigEnoughSpAtFFFE", BlockCase::Size::Needed, 0, true, 0, true},
    {"ThreeThousandParagraphs", BlockCase::Size::Paragraphs, 3000, false, 0, true},
    {"AllMemory", BlockCase::Size::AllMemory, 0, false, 0, true},
};

class StartBlock : public ::testing::TestWithParam<BlockCase> {};

uint8_t pattern(uint32_t linear)
{
    return static_cast<uint8_t>(0x5A ^ (linear * 7) ^ (linear >> 8));
}

TEST_P(StartBlock, MessageOrInstallAndNothingPastTheBlock)
{
    const BlockCase& c = GetParam();
    pcm::Config cfg;
    cfg.com_stack_always_fffe = c.sp_fffe;
    uint16_t block = 0;
    {
        // The sizes come from the image as built; a scratch machine reads them.
        pcm::Machine scratch;
        KorveCopy probe(scratch);
        switch (c.size) {
            case BlockCase::Size::Smallest: block = smallest_paragraphs(probe); break;
            case BlockCase::Size::Needed: block = static_cast<uint16_t>(needed_paragraphs(probe) + c.paragraphs); break;
            case BlockCase::Size::Paragraphs: block = static_cast<uint16_t>(c.paragraphs); break;
            case BlockCase::Size::AllMemory: block = 0; break;
        }
        ASSERT_LT(smallest_paragraphs(probe), needed_paragraphs(probe));
    }
    pcm::Machine m(cfg);
    KorveCopy korve(m, block);
    if (c.stack_length != 0) {
        korve.set_word(field::stack_length, c.stack_length);
    }
    fill_text_screen(m);
    const uint16_t psp = korve.program().psp;
    const uint32_t end = uint32_t(korve.program().block_end) << 4;
    ASSERT_EQ(m.peek16(psp, 2), korve.program().block_end);
    ASSERT_EQ(c.fits, block == 0 || block >= needed_paragraphs(korve)) << "block of " << block << " paragraphs";

    // Everything past the block to the end of DOS memory gets a pattern.
    for (uint32_t a = end; a < DOS_TOP; a += 0x8000) {
        std::vector<uint8_t> chunk(std::min<uint32_t>(0x8000, DOS_TOP - a));
        for (uint32_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = pattern(a + i);
        }
        m.poke_bytes(static_cast<uint16_t>(a >> 4), 0, chunk);
    }
    const std::vector<uint8_t> vectors_before = m.peek_bytes(0, 0, 0x400);
    m.clear_traces();
    m.watch_memory(psp, 0, 0x100);

    const pcm::Exit exit = korve.run();

    // Past the block: the pattern, but for the 0 word that a DOS which puts SP
    // at FFFEh whatever the block writes there itself.
    const std::vector<uint8_t> past = m.peek_bytes(static_cast<uint16_t>(end >> 4), 0, DOS_TOP - end);
    const uint32_t dos_word = (uint32_t(psp) << 4) + 0xFFFE;
    size_t changed = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < past.size(); ++i) {
        const uint32_t a = end + i;
        const bool dos_own = c.sp_fffe && a >= dos_word && a < dos_word + 2;
        if (past[i] != (dos_own ? 0 : pattern(a)) && changed++ == 0) {
            first = a;
        }
    }
    EXPECT_EQ(changed, 0u) << "bytes past the block (" << std::hex << end << "h) changed, the first at " << first << "h";

    if (!c.fits) {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(exit.status, SMALL_BLOCK_STATUS);
        expect_screen(m, T14);
        expect_only_the_end(m, vectors_before);
        EXPECT_TRUE(m.resident().empty());
        // The message's stack lies in the command tail and the file control
        // blocks (5Ch-FFh): the prefix's fields that DOS reads at the end stay.
        ASSERT_FALSE(m.memory_writes().empty());
        uint32_t lowest = 0xFFFFFFFF;
        for (const pcm::MemoryWrite& w : m.memory_writes()) {
            lowest = std::min(lowest, w.linear - (uint32_t(psp) << 4));
        }
        EXPECT_GE(lowest, 0x5Cu) << "the message path wrote the prefix at offset " << std::hex << lowest;
        RecordProperty("stack_bytes_in_prefix", static_cast<int>(0x100 - lowest));
        RecordProperty("instructions", static_cast<int>(exit.instructions));
    } else {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
        EXPECT_EQ(exit.status, 0);
        expect_screen(m, T8 + T9 + notice_text(korve) + T11 + T12);
        EXPECT_EQ(korve.word(field::installed_flag), 1);
        EXPECT_EQ(m.pit_divisor(), 5965);
    }
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Start, StartBlock, ::testing::ValuesIn(BLOCK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A block too small on an 8086: the check and the message are 8086 code too.
TEST(StartBlockOn8086, OneParagraphShortGetsTheMessage)
{
    pcm::Config cfg;
    cfg.cpu = pcm::Cpu::i8086;
    pcm::Machine m(cfg);
    uint16_t block = 0;
    {
        pcm::Machine scratch;
        KorveCopy probe(scratch);
        block = static_cast<uint16_t>(needed_paragraphs(probe) - 1);
    }
    KorveCopy korve(m, block);
    fill_text_screen(m);
    const pcm::Exit exit = korve.run();
    EXPECT_EQ(exit.status, SMALL_BLOCK_STATUS);
    expect_screen(m, T14);
}

}  // namespace
