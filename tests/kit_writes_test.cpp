// The kit's writes into the block, through each call layer, on the real
// KORVE.COM in the PC model: korve.h built by g++ as C++ (WRCXX.COM), by gcc
// as strict C89 (WRC89.COM), by bcc (WRBCC.COM) and by Open Watcom in each
// memory model (WWRT.COM, WWRS/C/M/L.EXE), all from
// tests/clients/kitwr.c, and korve.inc's KORVE_TAKE_PAUSE (KPROM.COM).
//   - Each poke and each take of the pause flag changes the block's word,
//     and the word at the same offset in the client's own segments (a .COM
//     client's DS and ES, never the block's) stays untouched.
//   - The take is one exchange: a flag that is set when the client takes it
//     and an interrupt handler of the program's takes it too is reported to
//     exactly one of them, wherever in the take the interrupt falls.
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint16_t FLAG = KORVE_OFF_PAUSE_FLAG;

struct Taker {
    const char* name;
    const char* file;
    bool lines;  // results as output lines (else in BX and CX of the final INT 21h, KPROM's way)
    // The layer gives ES back after a far access (gcc, bcc). Watcom treats
    // ES as scratch: the compiler loads it for every far access (the
    // primitives' #pragma aux parameter), so it may hold the block's after.
    bool es_given_back = true;
};

void PrintTo(const Taker& t, std::ostream* os) { *os << t.name; }

const Taker TAKERS[] = {
    {"Gxx", "WRCXX.COM", true},
    {"C89", "WRC89.COM", true},
    {"Bcc", "WRBCC.COM", true},
    {"Nasm", "KPROM.COM", false},  // the flag through FS:DI, DS the client's (ES it sets to the block)
#ifdef KORVE_WATCOM  // Open Watcom, kitwr.c in each memory model
    {"WatcomTiny", "WWRT.COM", true, false},
    {"WatcomSmall", "WWRS.EXE", true, false},
    {"WatcomCompact", "WWRC.EXE", true, false},
    {"WatcomMedium", "WWRM.EXE", true, false},
    {"WatcomLarge", "WWRL.EXE", true, false},
#endif
};

struct JobRun {
    pcm::Program program;
    pcm::Exit exit;
    std::string output;
    std::vector<pcm::MemoryWrite> flag_writes;  // the block's pause_flag
    std::set<uint16_t> ds, es;                  // the client's DS and ES at its DOS calls
    std::set<uint16_t> own_segments;            // its PSP, and those of them that are not the block
    std::vector<pcm::MemoryWrite> own_writes;   // to the flag's offset in one of them
    uint16_t first = 0xFFFF, second = 0xFFFF;   // the two takes of job P
};

// One run of a job, the block's flag and the client's first 64 KiB watched.
JobRun run_job(pcm::Machine& m, const KorveCopy& korve, const Taker& t, const char* tail, const pcm::Schedule& s = {})
{
    JobRun r;
    const size_t from = m.dos_output().size();
    m.clear_traces();
    r.program = m.load_com(dos_file(t.file), tail);
    m.watch_memory(korve.block_segment(), FLAG, 2);
    m.watch_memory(r.program.psp, 0, 0xFFFF);
    r.exit = m.run_program(r.program, s);
    r.output = m.dos_output().substr(from);
    r.own_segments.insert(r.program.psp);
    for (const pcm::DosCall& d : m.dos_calls()) {
        r.ds.insert(d.regs.ds);
        r.es.insert(d.regs.es);
        for (const uint16_t seg : {d.regs.ds, d.regs.es}) {
            if (seg != korve.block_segment()) {
                r.own_segments.insert(seg);
            }
        }
        if (d.ah == 0x4C && !t.lines) {
            r.first = d.regs.bx();
            r.second = d.regs.cx();
        }
    }
    const uint32_t flag = pcm::FarPtr{FLAG, korve.block_segment()}.linear();
    for (const pcm::MemoryWrite& w : m.memory_writes()) {
        if (w.linear < flag + 2 && w.linear + w.size > flag) {
            r.flag_writes.push_back(w);
        }
        for (const uint16_t seg : r.own_segments) {
            const uint32_t own = pcm::FarPtr{FLAG, seg}.linear();
            if (w.linear < own + 2 && w.linear + w.size > own) {
                r.own_writes.push_back(w);
            }
        }
    }
    if (t.lines) {
        const auto l = lines_of(r.output);
        if (l.count("FIRST") && l.count("SECOND")) {
            r.first = static_cast<uint16_t>(hex(l.at("FIRST")[0]));
            r.second = static_cast<uint16_t>(hex(l.at("SECOND")[0]));
        }
    }
    return r;
}

std::vector<uint32_t> values(const std::vector<pcm::MemoryWrite>& writes)
{
    std::vector<uint32_t> v;
    for (const pcm::MemoryWrite& w : writes) {
        v.push_back(w.size == 2 ? w.value : 0xBAD0000u | w.size);
    }
    return v;
}

class KitWrites : public Installed, public ::testing::WithParamInterface<Taker> {};

// The C layers' pokes and takes (job K), NASM's two takes (job P): the
// block's word takes each value, the client's own word at 000Ch none.
TEST_P(KitWrites, LandInTheBlockAndNowhereElse)
{
    const Taker& t = GetParam();
    korve.set_word(FLAG, 1);
    const JobRun r = run_job(m, korve, t, t.lines ? " K" : " P");
    ASSERT_EQ(r.exit.status, 0) << r.output;
    ASSERT_FALSE(r.ds.empty());
    ASSERT_FALSE(r.ds.count(korve.block_segment())) << "the client's DS is the block's";
    if (t.lines && t.es_given_back) {
        ASSERT_FALSE(r.es.count(korve.block_segment())) << "the C client's ES is the block's";
    }
    if (t.lines) {
        const auto l = lines_of(r.output);
        const std::vector<std::pair<const char*, const char*>> expected = {
            {"POKE", "1234"}, {"POKEAT", "5678"}, {"TAKE", "0001"}, {"FLAG1", "0000"}, {"TAKEAT", "0001"}, {"FLAG2", "0000"}};
        for (const auto& [name, value] : expected) {
            EXPECT_EQ(l.count(name) ? l.at(name) : std::vector<std::string>{}, std::vector<std::string>{value}) << name;
        }
        EXPECT_EQ(values(r.flag_writes), (std::vector<uint32_t>{0x1234, 0x5678, 0, 1, 0}))
            << "korve_poke16, korve_poke16_at, korve_pause_pressed, korve_poke16, korve_pause_pressed_at";
    } else {
        EXPECT_EQ(r.first, 1u);
        EXPECT_EQ(r.second, 0u);
        EXPECT_EQ(values(r.flag_writes), (std::vector<uint32_t>{0, 0})) << "two KORVE_TAKE_PAUSE";
    }
    EXPECT_EQ(korve.word(FLAG), 0u);
    for (const pcm::MemoryWrite& w : r.own_writes) {
        ADD_FAILURE() << "a write of " << hex8(w.value) << " at linear " << hex8(w.linear) << " from " << w.at.str()
                      << ", the flag's offset in the client's own segment";
    }
}

// A handler of the program's on IRQ 3 that takes the flag with one XCHG and
// adds what it took to a word after its code.
pcm::FarPtr place_second_taker(pcm::Machine& m, uint16_t block)
{
    const pcm::FarPtr code = m.place_code({0x1E,                                     // push ds
                                           0x50,                                     // push ax
                                           0xB8, uint8_t(block), uint8_t(block >> 8),  // mov ax, block
                                           0x8E, 0xD8,                               // mov ds, ax
                                           0x31, 0xC0,                               // xor ax, ax
                                           0x87, 0x06, uint8_t(FLAG), 0x00,          // xchg ax, [pause_flag]
                                           0x2E, 0x01, 0x06, 0x00, 0x00,             // add [cs:taken], ax
                                           0xB0, 0x20,                               // mov al, 20h
                                           0xE6, 0x20,                               // out 20h, al
                                           0x58,                                     // pop ax
                                           0x1F,                                     // pop ds
                                           0xCF,                                     // iret
                                           0x00, 0x00});                             // taken
    m.poke16(code.seg, static_cast<uint16_t>(code.off + 0x10), static_cast<uint16_t>(code.off + 0x19));
    return code;
}

// From a set flag, two takes by the client (job P) and the handler's take
// raised at each instruction from 64 before the first take's write to 16
// after the second's: the client's two answers and the handler's take add
// up to exactly 1, and the flag ends 0. A take that reads the flag and then
// writes 0 reports it twice when the handler runs between the two.
TEST_P(KitWrites, TakeIsOneExchange)
{
    const Taker& t = GetParam();
    const pcm::FarPtr handler = place_second_taker(m, korve.block_segment());
    m.set_vector(0x0B, handler);
    const uint16_t taken_at = static_cast<uint16_t>(handler.off + 0x19);
    korve.set_word(FLAG, 1);
    const uint64_t clean_base = m.instructions();
    const JobRun clean = run_job(m, korve, t, " P");
    ASSERT_EQ(clean.exit.status, 0) << clean.output;
    ASSERT_EQ(clean.first, 1u) << clean.output;
    ASSERT_EQ(clean.second, 0u);
    ASSERT_EQ(clean.flag_writes.size(), 2u) << "one write a take";
    const uint64_t from = clean.flag_writes.front().icount - clean_base - 64;
    const uint64_t to = clean.flag_writes.back().icount - clean_base + 16;
    int by_handler = 0, by_first = 0, by_second = 0;
    for (uint64_t k = from; k <= to; ++k) {
        SCOPED_TRACE("IRQ 3 raised at instruction " + std::to_string(k) + " of the run (the takes' writes at " +
                     std::to_string(clean.flag_writes.front().icount - clean_base) + " and " +
                     std::to_string(clean.flag_writes.back().icount - clean_base) + ")");
        korve.set_word(FLAG, 1);
        m.poke16(handler.seg, taken_at, 0);
        pcm::Schedule s;
        s.actions.push_back({m.instructions() + k, [this] { m.raise_irq(3); }});
        const JobRun r = run_job(m, korve, t, " P", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const uint16_t handler_took = m.peek16(handler.seg, taken_at);
        ASSERT_LE(r.first, 1u);
        ASSERT_LE(r.second, 1u);
        ASSERT_LE(handler_took, 1u);
        ASSERT_EQ(r.first + r.second + handler_took, 1u)
            << "first take " << r.first << ", second " << r.second << ", the handler " << handler_took;
        ASSERT_EQ(korve.word(FLAG), 0u);
        by_handler += handler_took;
        by_first += r.first;
        by_second += r.second;
    }
    EXPECT_GT(by_handler, 0) << "no run had the handler take it first";
    EXPECT_GT(by_first, 0) << "no run had the client take it first";
    EXPECT_EQ(by_second, 0) << "the flag is never set again, so the second take never finds it";
}

INSTANTIATE_TEST_SUITE_P(Kit, KitWrites, ::testing::ValuesIn(TAKERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
