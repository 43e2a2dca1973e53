// The processor class decision of KORVE.COM on the model playing an 8086, a
// 286 and a 386. The model stops the run at any instruction the processor
// lacks, so every run here also shows that the code up to the decision, and
// the whole warning path below the 386, are 8086 code.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install_helpers.h"

namespace {

using namespace texts;

struct CpuCase {
    const char* name;
    pcm::Cpu cpu;
    int16_t result;
};

class ProcessorClass : public ::testing::TestWithParam<CpuCase> {};

// processor_class is entered once, by a near call from the start-up, and
// answers the class in AX; a 386 goes on to install without a warning.
TEST_P(ProcessorClass, ResultAndWhatFollows)
{
    const CpuCase& c = GetParam();
    pcm::Config cfg;
    cfg.cpu = c.cpu;
    pcm::Machine m(cfg);
    KorveCopy korve(m);
    fill_text_screen(m);

    const uint16_t entry = static_cast<uint16_t>(korve.symbol("processor_class"));
    std::optional<uint16_t> entry_sp;
    std::optional<pcm::Regs> at_return;
    int entries = 0;
    pcm::Schedule s;
    const uint64_t from = m.instructions();
    for (uint64_t k = 0; k < 400; ++k) {
        s.actions.push_back({from + k, [&] {
                                 const pcm::Regs r = m.regs();
                                 if (r.cs != korve.code_segment()) {
                                     return;
                                 }
                                 if (r.ip() == entry) {
                                     entry_sp = r.sp();
                                     ++entries;
                                 } else if (entry_sp && !at_return && r.sp() == uint16_t(*entry_sp + 2)) {
                                     at_return = r;
                                 }
                             }});
    }
    const pcm::Exit exit = korve.run(s);

    EXPECT_EQ(entries, 1);
    ASSERT_TRUE(at_return.has_value()) << "processor_class did not return within the watched instructions";
    EXPECT_EQ(static_cast<int16_t>(at_return->ax()), c.result);
    if (c.cpu == pcm::Cpu::i286) {
        EXPECT_EQ(at_return->flags() & 0xF000, 0) << "FLAGS keeps bits 12-15 as the 286 took them";
    }
    if (c.result < 386) {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(exit.status, 2);
        expect_screen(m, T1 + T2 + T3);
    } else {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
        EXPECT_EQ(exit.status, 0);
        expect_screen(m, T8 + T9 + notice_text(korve) + T11 + T12);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, ProcessorClass,
                         ::testing::Values(CpuCase{"i8086", pcm::Cpu::i8086, 86},
                                           CpuCase{"i286", pcm::Cpu::i286, 286},
                                           CpuCase{"i386", pcm::Cpu::i386, 386}),
                         [](const auto& info) { return std::string(info.param.name); });

// What texts narrower than the screen leave when written from (row, col) of
// a screen filled with FILL: CR to the left column, LF one row down, the
// screen scrolling up from the bottom row with a blank new line. `kind`
// marks each cell: 'T' written by the texts, 'B' blank from a scroll, '.'
// as it was.
struct ConsoleOracle {
    std::vector<std::string> chars, kind;
    std::pair<int, int> cursor;
};

ConsoleOracle console_oracle(const std::string& out, int rows, int cols, int row, int col)
{
    ConsoleOracle o{std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), FILL)),
                    std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), '.')),
                    {}};
    for (char ch : out) {
        if (ch == '\r') {
            col = 0;
        } else if (ch == '\n') {
            if (++row == rows) {
                for (auto* grid : {&o.chars, &o.kind}) {
                    grid->erase(grid->begin());
                    grid->emplace_back(static_cast<size_t>(cols), grid == &o.chars ? ' ' : 'B');
                }
                row = rows - 1;
            }
        } else {
            o.chars[static_cast<size_t>(row)][static_cast<size_t>(col)] = ch;
            o.kind[static_cast<size_t>(row)][static_cast<size_t>(col++)] = 'T';
        }
    }
    o.cursor = {row, col};
    return o;
}

struct Below386Case {
    const char* name;
    pcm::Cpu cpu;
    ScreenStart start;
    uint8_t cursor_attr;    // attribute of the cell under the cursor
    uint8_t written;        // attribute the texts must have
};

const Below386Case BELOW_386_CASES[] = {
    {"i8086_BlinkBitCleared", pcm::Cpu::i8086, {0x03, 0, 3, 5}, 0xC4, 0x44},
    {"i286_FromTheBottomRow", pcm::Cpu::i286, {0x03, 0, 24, 10}, 0x1E, 0x1E},
    {"i8086_Monochrome", pcm::Cpu::i8086, {0x07, 0, 7, 0}, 0x8F, 0x0F},
    {"i286_DisplayPage3", pcm::Cpu::i286, {0x03, 3, 12, 40}, 0x70, 0x70},
};

class Below386 : public ::testing::TestWithParam<Below386Case> {};

// Texts 1-3 at the cursor in the attribute under it (blink cleared), then a
// normal end with status 2 that leaves the machine as it found it: no
// vector, no port, no mouse driver call, no memory above the program, and
// the memory free for the next program.
TEST_P(Below386, WarningThenACleanEnd)
{
    const Below386Case& c = GetParam();
    pcm::Config cfg;
    cfg.cpu = c.cpu;
    pcm::Machine m(with_screen(cfg, c.start));
    KorveCopy korve(m);
    fill_text_screen(m);
    set_attr_under_cursor(m, c.cursor_attr);

    // From the bottom of the start-up stack to the end of DOS memory; after
    // the run everything above the stack that the start-up sized must be as it was.
    const uint32_t stack_bottom = (uint32_t(korve.block_segment()) << 4) + korve.symbol("stack_base");
    auto from_stack = [&] {
        return m.peek_bytes(static_cast<uint16_t>(stack_bottom >> 4), stack_bottom & 15, 0xA0000 - stack_bottom);
    };
    const std::vector<uint8_t> vectors_before = m.peek_bytes(0, 0, 0x400);
    const std::vector<uint8_t> above_before = from_stack();
    m.clear_traces();

    const pcm::Exit exit = korve.run();

    EXPECT_EQ(exit.kind, pcm::ExitKind::Terminate);
    EXPECT_EQ(exit.status, 2);
    const ConsoleOracle want = console_oracle(T1 + T2 + T3, m.screen_rows(), m.screen_cols(), c.start.row, c.start.col);
    for (int r = 0; r < m.screen_rows(); ++r) {
        EXPECT_EQ(full_row(m, r), want.chars[static_cast<size_t>(r)]) << "row " << r;
        for (int col = 0; col < m.screen_cols(); ++col) {
            if (want.kind[static_cast<size_t>(r)][static_cast<size_t>(col)] != '.') {
                ASSERT_EQ(m.screen_attr(r, col), c.written) << "cell " << r << "," << col;
            }
        }
    }
    EXPECT_EQ(m.cursor(), want.cursor);
    for (const pcm::CellWrite& w : m.screen_trace()) {
        ASSERT_FALSE(w.bios) << "cell " << int(w.row) << "," << int(w.col) << " through INT 10h";
    }

    // One DOS call, the end; nothing else reached DOS, the ports, the mouse
    // driver or the vector table.
    expect_only_the_end(m, vectors_before);
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;
    }
    const std::vector<uint8_t> above_after = from_stack();
    const size_t stack = korve.word(field::stack_length);
    ASSERT_EQ(stack, 528u);
    EXPECT_TRUE(std::equal(above_after.begin() + stack, above_after.end(), above_before.begin() + stack))
        << "memory above the program changed";
    EXPECT_TRUE(m.resident().empty());

    // The next program loads where KORVE was, and runs.
    KorveCopy next(m);
    EXPECT_EQ(next.program().psp, korve.program().psp);
    EXPECT_EQ(next.run().status, 2);
}

INSTANTIATE_TEST_SUITE_P(Start, Below386, ::testing::ValuesIn(BELOW_386_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
