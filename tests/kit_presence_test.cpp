// The harmless presence test against near misses, on the real KORVE.COM in
// the PC model: korve_installed in KITCLI.COM (g++), C89CLI.COM (gcc C89) and
// BCCCLI.COM (bcc), the same source by Open Watcom (WCLIT.COM, WCLIS.EXE,
// WCLIL.EXE), KORVE_INSTALLED in KITASM.COM (NASM). With the manager
// resident, another owner hooks INT 61h in front of it and answers function 2
// with a block of its own that is nearly the manager's:
//   - the ident text's 26 characters without the NUL after them;
//   - the text one character off, at each of its places, or one place away;
//   - an ident pointer whose text would run past the end of its segment,
//     both through the block's ident_ptr and through the pointer that
//     function 2 answers.
// None of them is the manager, and no vector and no byte of memory changes.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint8_t SERVICE_VECTOR = 0x61;
constexpr uint16_t OTHER = 0x8000;          // the other owner's block segment
constexpr uint16_t TEXT_AT_END = 0xFFF0;    // 16 characters before the segment ends
const std::string IDENT(KORVE_IDENT_TEXT, KORVE_TEXT_BYTES);  // with its NUL

struct Finder {
    const char* name;
    const char* file;
    const char* tail;
};

void PrintTo(const Finder& f, std::ostream* os) { *os << f.name; }

const Finder FINDERS[] = {
    {"Gxx", "KITCLI.COM", " I"},
    {"C89", "C89CLI.COM", ""},
    {"Bcc", "BCCCLI.COM", ""},
    {"Nasm", "KITASM.COM", " I"},
#ifdef KORVE_WATCOM  // Open Watcom: tiny (.COM), small and large (.EXE)
    {"WatcomTiny", "WCLIT.COM", ""},
    {"WatcomSmall", "WCLIS.EXE", ""},
    {"WatcomLarge", "WCLIL.EXE", ""},
#endif
};

// The answer of a finder's run: 1 resident, 0 not.
int found(const Finder& f, const ClientRun& r)
{
    const auto l = lines_of(r.output);
    if (l.count("INSTALLED")) {
        return static_cast<int>(hex(l.at("INSTALLED")[0]));
    }
    if (l.count("INST")) {
        return l.at("INST")[0] == "1";  // ZF
    }
    ADD_FAILURE() << f.file << " gave no answer:\n" << r.output;
    return -1;
}

// Another owner of INT 61h: function 2 answers OTHER:bx, the others return
// with the registers as they came; it counts both kinds of call in two words
// after its code (the callers issue INT 61h as they like: bcc's library
// does it its own way).
struct OtherOwner {
    const pcm::Machine* m;
    pcm::FarPtr code;
    uint16_t function_2() const { return m->peek16(code.seg, static_cast<uint16_t>(code.off + 0x17)); }
    uint16_t others() const { return m->peek16(code.seg, static_cast<uint16_t>(code.off + 0x19)); }
};

OtherOwner place_other_owner(pcm::Machine& m, uint16_t bx)
{
    const pcm::FarPtr code = m.place_code({0x3D, 0x02, 0x00,                            // cmp ax, 2
                                           0x75, 0x0C,                                  // jne other
                                           0xB8, uint8_t(OTHER), uint8_t(OTHER >> 8),   // mov ax, OTHER
                                           0xBB, uint8_t(bx), uint8_t(bx >> 8),         // mov bx, bx
                                           0x2E, 0xFF, 0x06, 0x00, 0x00,                // inc word [cs:+17h]
                                           0xCF,                                        // iret
                                           0x2E, 0xFF, 0x06, 0x00, 0x00,                // other: inc word [cs:+19h]
                                           0xCF,                                        // iret
                                           0x00, 0x00, 0x00, 0x00});
    m.poke16(code.seg, static_cast<uint16_t>(code.off + 0x0E), static_cast<uint16_t>(code.off + 0x17));
    m.poke16(code.seg, static_cast<uint16_t>(code.off + 0x14), static_cast<uint16_t>(code.off + 0x19));
    return {&m, code};
}

struct Block {
    std::vector<std::pair<uint32_t, std::string>> bytes;  // at linear addresses
};

uint32_t at(uint16_t offset, uint16_t segment = OTHER) { return uint32_t(segment) * 16 + offset; }

// The ident text laid from OTHER:FFF0h across the end of the segment: on at
// OTHER:0000h (an offset that wraps) and at the 64 KiB beyond (one that does not).
Block text_across_the_end(Block b)
{
    const uint16_t before_end = 0x10000 - TEXT_AT_END;
    b.bytes.push_back({at(TEXT_AT_END), IDENT.substr(0, before_end)});
    b.bytes.push_back({at(0), IDENT.substr(before_end)});
    b.bytes.push_back({at(TEXT_AT_END) + before_end, IDENT.substr(before_end)});
    return b;
}

std::string one_off(size_t i)
{
    std::string t = IDENT;
    const char c = t[i];
    t[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? char(c ^ 0x20) : char(c + 1);
    return t;
}

struct NearMiss {
    std::string what;
    uint16_t bx;  // the offset function 2 answers
    Block block;
    bool resident;
};

std::vector<NearMiss> near_misses()
{
    const auto far = [](uint16_t offset) {
        return std::string{char(offset & 0xFF), char(offset >> 8), char(OTHER & 0xFF), char(OTHER >> 8)};
    };
    std::vector<NearMiss> v = {
        {"the text and its NUL exactly, ident_ptr to it (a copy of the manager's block is taken for it)", 0x0008,
         {{{at(KORVE_OFF_IDENT_PTR), far(KORVE_OFF_IDENT_TEXT)}, {at(KORVE_OFF_IDENT_TEXT), IDENT}}}, true},
        {"the 26 characters without their NUL", 0x0008,
         {{{at(KORVE_OFF_IDENT_TEXT), IDENT.substr(0, 26) + "X"}}}, false},
        {"the text one place late", 0x0008, {{{at(KORVE_OFF_IDENT_TEXT + 1), IDENT}}}, false},
        {"the text one place early", 0x0008, {{{at(KORVE_OFF_IDENT_TEXT - 1), IDENT}}}, false},
        {"ident_ptr at OTHER:FFF0h, the text running past the segment's end, none at +43h", 0x0008,
         text_across_the_end({{{at(KORVE_OFF_IDENT_PTR), far(TEXT_AT_END)}}}), false},
        {"function 2's offset FFB5h, its text place FFF0h running past the segment's end", 0xFFB5,
         text_across_the_end({{{at(KORVE_OFF_IDENT_TEXT), IDENT}}}), false},
    };
    for (size_t i = 0; i + 1 < IDENT.size(); ++i) {
        v.push_back({"character " + std::to_string(i) + " off", 0x0008, {{{at(KORVE_OFF_IDENT_TEXT), one_off(i)}}}, false});
    }
    return v;
}

// Where two copies of memory first differ ("none" when they do not).
std::string first_change(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            return "offset " + hex8(static_cast<uint32_t>(i));
        }
    }
    return "none";
}

class KitPresenceNearMisses : public Installed, public ::testing::WithParamInterface<Finder> {};

TEST_P(KitPresenceNearMisses, NoneIsTheManagerAndNothingChanges)
{
    const Finder& f = GetParam();
    const pcm::FarPtr manager = m.vector(SERVICE_VECTOR);
    for (const NearMiss& c : near_misses()) {
        SCOPED_TRACE(c.what);
        m.poke_bytes(OTHER, 0, std::vector<uint8_t>(0xFFFF, 0));
        m.poke_bytes(OTHER + 0x1000, 0, std::vector<uint8_t>(0x40, 0));
        for (const auto& [linear, text] : c.block.bytes) {
            m.poke_bytes(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0xF),
                         std::vector<uint8_t>(text.begin(), text.end()));
        }
        const OtherOwner owner = place_other_owner(m, c.bx);
        m.set_vector(SERVICE_VECTOR, owner.code);
        const auto vectors = m.peek_bytes(0, 0, 0x400);
        const auto block = m.peek_bytes(OTHER, 0, 0xFFFF);
        const auto beyond = m.peek_bytes(OTHER + 0x1000, 0, 0x40);
        const auto image = m.peek_bytes(korve.code_segment(), 0, 3000 * 16);
        m.clear_traces();
        pcm::Schedule s;
        s.irq0_every = 5965;  // for C89CLI's and BCCCLI's wait once they have found a manager
        const ClientRun r = run_client(m, f.file, f.tail, s);
        EXPECT_EQ(found(f, r), c.resident ? 1 : 0) << r.output;
        if (!c.resident) {
            EXPECT_EQ(first_change(vectors, m.peek_bytes(0, 0, 0x400)), "none") << "the vector table";
            EXPECT_EQ(first_change(block, m.peek_bytes(OTHER, 0, 0xFFFF)), "none") << "the other owner's block";
            EXPECT_EQ(first_change(beyond, m.peek_bytes(OTHER + 0x1000, 0, 0x40)), "none") << "past its segment";
            EXPECT_EQ(first_change(image, m.peek_bytes(korve.code_segment(), 0, 3000 * 16)), "none") << "the manager";
            for (const pcm::DosCall& d : m.dos_calls()) {
                EXPECT_NE(d.ah, 0x25) << "INT 21h function 25h";
            }
            EXPECT_EQ(owner.function_2(), 1u) << "function 2 once";
            EXPECT_EQ(owner.others(), 0u) << "no other function";
        }
        EXPECT_TRUE(m.anomalies().empty());
    }
    m.set_vector(SERVICE_VECTOR, manager);
    pcm::Schedule s;
    s.irq0_every = 5965;
    EXPECT_EQ(found(f, run_client(m, f.file, f.tail, s)), 1) << "the manager itself";
}

INSTANTIATE_TEST_SUITE_P(Kit, KitPresenceNearMisses, ::testing::ValuesIn(FINDERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
