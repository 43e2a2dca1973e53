// The macros of kit/korve.inc (KORVE_TICKS_TO_MS, KORVE_ELAPSED,
// KORVE_WAIT_TICKS, KORVE_CHECK_RATE, KORVE_INSTALLED) on the real KORVE.COM
// in the PC model, inside KITASM.COM, a client assembled with NASM under
// CPU 8086. Every run checks the macro's register and flag contract on the
// snapshots the client takes around it. The model's clock is one timer
// clock an instruction: IRQ 0 every D instructions is channel 0 at divisor D.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "clock_cases.h"
#include "handler_helpers.h"
#include "tick_table.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08, SERVICE_VECTOR = 0x61;
constexpr uint16_t ARITHMETIC = 0x08D5;   // OF SF ZF AF PF CF
constexpr uint16_t FLAG_IF = 0x0200, FLAG_DF = 0x0400;

enum Reg { AX, BX, CX, DX, SI, DI, BP, DS, ES, SS, SP, FLAGS, REGS };
const char* const REG_NAMES[REGS] = {"AX", "BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES", "SS", "SP", "FLAGS"};

// One macro run as the client saw it: the registers before and after, and
// where the two snapshots lie in its segment.
struct Frame {
    std::array<uint16_t, REGS> before{}, after{};
    uint16_t before_at = 0, after_at = 0;
};

// The frames of a run, in order (AT, B and A lines).
std::vector<Frame> frames_of(const std::string& output)
{
    std::vector<Frame> v;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string name;
        w >> name;
        if (name == "AT") {
            std::string a, b;
            w >> a >> b;
            v.push_back({});
            v.back().before_at = static_cast<uint16_t>(hex(a));
            v.back().after_at = static_cast<uint16_t>(hex(b));
        } else if ((name == "B" || name == "A") && !v.empty()) {
            auto& regs = name == "B" ? v.back().before : v.back().after;
            for (uint16_t& r : regs) {
                std::string x;
                w >> x;
                r = static_cast<uint16_t>(hex(x));
            }
        }
    }
    return v;
}

// The contract: every register not in `changes` comes back, and the flags
// outside ARITHMETIC (DF, IF, TF) too; `kept_flags` adds arithmetic flags
// that the macro promises to keep. The job's letter (" M", " m") says what
// IF the caller had: upper case on, lower case off; DF was set.
void expect_contract(const Frame& f, const char* job, std::initializer_list<Reg> changes, uint16_t kept_flags = 0)
{
    const bool on = std::isupper(static_cast<unsigned char>(job[1]));
    EXPECT_EQ((f.before[FLAGS] & FLAG_IF) != 0, on) << "the caller's IF";
    EXPECT_NE(f.before[FLAGS] & FLAG_DF, 0) << "the caller's DF";
    for (int r = 0; r < FLAGS; ++r) {
        if (std::find(changes.begin(), changes.end(), r) == changes.end()) {
            EXPECT_EQ(f.after[r], f.before[r]) << REG_NAMES[r] << " changed";
        }
    }
    const uint16_t kept = static_cast<uint16_t>((~ARITHMETIC | kept_flags) & 0x0FFF);
    EXPECT_EQ(f.after[FLAGS] & kept, f.before[FLAGS] & kept) << std::hex << "FLAGS " << f.before[FLAGS] << " -> "
                                                             << f.after[FLAGS];
}

// Instructions of the run's first macro call: from the last store of the
// first snapshot to the first store of the second (both watched in its segment).
uint64_t macro_instructions(const pcm::Machine& m, const pcm::Program& p, const Frame& f)
{
    uint64_t last_before = 0;
    const uint32_t before = pcm::FarPtr{f.before_at, p.psp}.linear();
    const uint32_t after = pcm::FarPtr{f.after_at, p.psp}.linear();
    for (const pcm::MemoryWrite& w : m.memory_writes()) {
        if (w.linear >= before && w.linear < before + 2 * REGS) {
            last_before = w.icount;
        } else if (w.linear >= after && w.linear < after + 2 * REGS) {
            return w.icount - last_before - 1;
        }
    }
    ADD_FAILURE() << "no snapshots";
    return 0;
}

ClientRun run_kitasm(pcm::Machine& m, const std::string& tail, const pcm::Schedule& s = {})
{
    m.clear_traces();
    const size_t from = m.dos_output().size();
    ClientRun r;
    r.program = m.load_com(dos_file("KITASM.COM"), tail);
    m.watch_memory(r.program.psp, 0x100, 0xFF00);
    r.exit = m.run_program(r.program, s);
    r.output = m.dos_output().substr(from);
    return r;
}

// "MS t ms" lines against the exact conversion; their number.
size_t expect_ms_lines(const std::string& output)
{
    std::istringstream in(output);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string name, t, ms;
        if (w >> name >> t >> ms && name == "MS") {
            EXPECT_EQ(hex(ms), exact_ms(hex(t))) << "ticks " << t;
            ++n;
        }
    }
    return n;
}

// ---- KORVE_TICKS_TO_MS and KORVE_ELAPSED: no manager needed, so on an 8086 too ----

class NasmArithmetic : public ::testing::TestWithParam<pcm::Cpu> {
protected:
    static pcm::Config on_the_cpu()
    {
        pcm::Config c;
        c.cpu = GetParam();
        return c;
    }
    pcm::Machine m{on_the_cpu()};
};

// The table of the C helper's test, twelve counts a run, with interrupts
// on and off: the exact floor, FFFFFFFFh past 859124504; only DX:AX change
// and every flag comes back.
TEST_P(NasmArithmetic, TicksToMsOnTheTableOfTheCHelper)
{
    const std::vector<uint32_t> ticks = ms_table();
    bool shown = false;
    for (const char* job : {" M", " m"}) {
        for (size_t at = 0; at < ticks.size(); at += 12) {
            std::string tail = job;
            size_t n = 0;
            for (size_t i = at; i < ticks.size() && i < at + 12; ++i, ++n) {
                tail += " " + hex8(ticks[i]);
            }
            const ClientRun r = run_kitasm(m, tail);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            EXPECT_EQ(expect_ms_lines(r.output), n) << r.output;
            const auto frames = frames_of(r.output);
            ASSERT_EQ(frames.size(), n);
            for (const Frame& f : frames) {
                expect_contract(f, job, {AX, DX}, ARITHMETIC);
            }
            if (!shown && GetParam() == pcm::Cpu::i8086) {
                // Figures: the first count of the table is 0 (the exact path), 0xFFFFFFFF is beyond.
                std::printf("KORVE_TICKS_TO_MS: %llu instructions for %u ticks\n",
                            static_cast<unsigned long long>(macro_instructions(m, r.program, frames[0])), ticks[at]);
                shown = true;
            }
        }
    }
    const ClientRun over = run_kitasm(m, " M FFFFFFFF");
    const auto frames = frames_of(over.output);
    ASSERT_EQ(frames.size(), 1u);
    if (GetParam() == pcm::Cpu::i8086) {
        std::printf("KORVE_TICKS_TO_MS: %llu instructions past 859124504 ticks\n",
                    static_cast<unsigned long long>(macro_instructions(m, over.program, frames[0])));
    }
}

// Long runs of counts: every word boundary of the 32-bit input in one sweep
// of the whole range with an odd step, the last exact counts and the first
// beyond them one by one, and the carries of the product's low words.
TEST_P(NasmArithmetic, TicksToMsOverRanges)
{
    struct Range {
        uint32_t start, step, count;
    };
    const Range ranges[] = {
        {0, 1, 1500},                          // the first ticks: 4 ms, 9 ms, ...
        {859124504u - 1200, 1, 2400},          // across the limit
        {0x9E3779B9u, 0x9E3779B1u, 4000},      // the whole 32-bit range
        {0, 209759, 4096},                     // the exact range, evenly
        {596591u * 1000 - 600, 1, 1200},       // across a multiple of the divisor
        {0x0000FF00u, 0x00010000u, 3000},      // the low word's carry
        // Where the rounding up of 455 * ticks / 596591 matters: a remainder
        // of 0, of 1 (215035 * 455 = 1 modulo 596591) and of 596590, every
        // 596591 ticks up to the limit.
        {0, 596591, 1441},
        {215035, 596591, 1441},
        {381556, 596591, 1441},
    };
    for (const Range& g : ranges) {
        SCOPED_TRACE(hex8(g.start) + " step " + hex8(g.step));
        const ClientRun r = run_kitasm(m, " R " + hex8(g.start) + " " + hex8(g.step) + " " + hex8(g.count));
        ASSERT_EQ(r.exit.status, 0);
        EXPECT_EQ(expect_ms_lines(r.output), g.count);
    }
}

// KORVE_MS_TO_TICKS, the inverse of KORVE_TICKS_TO_MS rounded up: exact on
// the C helper's table with its register and flag contract, interrupts on
// and off; over the sweeps of ms_ranges() (of the whole period only its
// start) each answer t gives
// at least ms through KORVE_TICKS_TO_MS and t - 1 less, checked by the
// client, and the sum of the answers is the exact one.
TEST_P(NasmArithmetic, MsToTicksIsTheInverseRoundedUp)
{
    const std::vector<uint32_t> ms = ticks_table();
    bool shown = false;
    for (const char* job : {" T", " t"}) {
        for (size_t at = 0; at < ms.size(); at += 12) {
            std::string tail = job;
            size_t n = 0;
            for (size_t i = at; i < ms.size() && i < at + 12; ++i, ++n) {
                tail += " " + hex8(ms[i]);
            }
            const ClientRun r = run_kitasm(m, tail);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            std::istringstream in(r.output);
            std::string line;
            size_t answers = 0;
            while (std::getline(in, line)) {
                std::istringstream w(line);
                std::string name, a, t;
                if (w >> name >> a >> t && name == "MT") {
                    EXPECT_EQ(hex(t), exact_ticks(hex(a))) << "ms " << a;
                    ++answers;
                }
            }
            EXPECT_EQ(answers, n) << r.output;
            const auto frames = frames_of(r.output);
            ASSERT_EQ(frames.size(), n);
            for (const Frame& f : frames) {
                expect_contract(f, job, {AX, DX}, ARITHMETIC);
            }
            if (!shown && GetParam() == pcm::Cpu::i8086) {
                std::printf("KORVE_MS_TO_TICKS: %llu instructions\n",
                            static_cast<unsigned long long>(macro_instructions(m, r.program, frames[0])));
                shown = true;
            }
        }
    }
    for (const MsRange& g : ms_ranges()) {
        // Of the whole period the 386 sweeps the first 1000000 ms, the 8086
        // the first 250000 (time: the model runs this macro slowly).
        const uint32_t period_part = GetParam() == pcm::Cpu::i8086 ? 250000 : 1000000;
        if (g.step == 1 && g.start < 3000000 && g.start >= period_part) {
            continue;
        }
        SCOPED_TRACE(hex8(g.start) + " step " + hex8(g.step) + " count " + hex8(g.count));
        const ClientRun r = run_client(m, "KITASM.COM", " S " + hex8(g.start) + " " + hex8(g.step) + " " + hex8(g.count));
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        ASSERT_EQ(l.at("SWEPT").size(), 2u) << r.output;
        EXPECT_EQ(hex(l.at("SWEPT")[0]), exact_ticks_sum(g)) << r.output;
        EXPECT_EQ(l.at("SWEPT")[1], "0000") << r.output;
    }
}

// KORVE_PRINT_DEC and KORVE_PRINT: the decimal digits and a text through
// DOS, every register and flag kept, with interrupts on and off.
TEST_P(NasmArithmetic, PrintDecWritesTheDigitsAndKeepsEverything)
{
    const std::vector<uint32_t> numbers = decimal_table();
    for (const char* job : {" N", " n"}) {
        std::string tail = job;
        for (uint32_t n : numbers) {
            tail += " " + hex8(n);
        }
        const ClientRun r = run_kitasm(m, tail);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        std::vector<std::string> printed;
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("ND ", 0) == 0) {
                printed.push_back(line);
            }
        }
        ASSERT_EQ(printed.size(), numbers.size()) << r.output;
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(printed[i], "ND " + hex8(numbers[i]) + " " + std::to_string(numbers[i]) + " \r");
        }
        const auto frames = frames_of(r.output);
        ASSERT_EQ(frames.size(), numbers.size());
        for (const Frame& f : frames) {
            expect_contract(f, job, {}, ARITHMETIC);
        }
    }
}

// KORVE_TIME_FROM_RTC on the cases of the C helper, on the 8086 and the
// 386: its answer, CF set unless KORVE_TIME_SET, the clock's time in CH,
// CL, DH (where it gave one), only AX, CX, DX and the arithmetic flags
// changed, and DOS's clock after it as the case says.
TEST(NasmClock, SetsTheDosClockFromTheRealTimeClock)
{
    for (const pcm::Cpu cpu : {pcm::Cpu::i8086, pcm::Cpu::i386}) {
        for (const ClockCase& c : CLOCK_CASES) {
            SCOPED_TRACE(std::string(cpu == pcm::Cpu::i8086 ? "8086: " : "386: ") + c.what);
            pcm::Config config = c.config();
            config.cpu = cpu;
            pcm::Machine m(config);
            set_dos_time(m, c.dos_before);
            const ClientRun r = run_kitasm(m, " K");
            ASSERT_EQ(r.exit.status, 0) << r.output;
            const auto l = lines_of(r.output);
            const bool set = c.result == KORVE_TIME_SET;
            EXPECT_EQ(l.at("RESULT"), (std::vector<std::string>{std::to_string(c.result), set ? "0" : "1"}));
            expect_dos_clock(l.at("TIME"), l.at("DATE"), c);
            const auto frames = frames_of(r.output);
            ASSERT_EQ(frames.size(), 1u);
            expect_contract(frames[0], " K", {AX, CX, DX});
            if (c.result != KORVE_TIME_NO_RTC || c.rtc.running) {
                const pcm::Config::Rtc& t = c.rtc;
                EXPECT_EQ(frames[0].after[CX], uint16_t(t.hour << 8 | t.minute));
                EXPECT_EQ(frames[0].after[DX], uint16_t(t.second << 8));
            }
        }
    }
}

// Ticks between two reads across the carry and the wrap, CF set when the
// count wrapped; nothing but DX:AX and the arithmetic flags changes.
TEST_P(NasmArithmetic, ElapsedAcrossTheWrap)
{
    struct Case {
        uint32_t from, to, ticks;
        bool wrapped;
    };
    const Case cases[] = {
        {0, 0, 0, false},
        {0, 1, 1, false},
        {0x12345678u, 0x12345678u, 0, false},
        {0x0001FFFCu, 0x00020004u, 8, false},
        {0xFFFFFFFFu, 0, 1, true},
        {0xFFFFFFF0u, 0x10, 0x20, true},
        {1, 0, 0xFFFFFFFFu, true},
    };
    for (const char* job : {" E", " e"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(job) + " " + hex8(c.from) + " " + hex8(c.to));
            const ClientRun r = run_kitasm(m, job + (" " + hex8(c.from) + " " + hex8(c.to)));
            ASSERT_EQ(r.exit.status, 0) << r.output;
            const auto& el = lines_of(r.output).at("EL");
            ASSERT_EQ(el.size(), 4u);
            EXPECT_EQ(hex(el[2]), c.ticks);
            EXPECT_EQ(el[3], c.wrapped ? "1" : "0");
            const auto frames = frames_of(r.output);
            ASSERT_EQ(frames.size(), 1u);
            expect_contract(frames[0], job, {AX, DX});
            if (job[1] == 'E' && c.from == 0 && c.to == 0 && GetParam() == pcm::Cpu::i8086) {
                std::printf("KORVE_ELAPSED: %llu instructions\n",
                            static_cast<unsigned long long>(macro_instructions(m, r.program, frames[0])));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, NasmArithmetic, ::testing::Values(pcm::Cpu::i8086, pcm::Cpu::i386),
                         [](const auto& info) { return info.param == pcm::Cpu::i8086 ? "i8086" : "i386"; });

// ---- on the manager ----

class NasmMacros : public Installed {};

struct WaitRun {
    ClientRun run;
    std::map<std::string, std::vector<std::string>> lines;
    Frame frame;
};

WaitRun wait_run(pcm::Machine& m, const std::string& tail, const pcm::Schedule& s)
{
    WaitRun w{run_kitasm(m, tail, s), {}, {}};
    w.lines = lines_of(w.run.output);
    const auto frames = frames_of(w.run.output);
    EXPECT_EQ(frames.size(), 1u) << w.run.output;
    if (!frames.empty()) {
        w.frame = frames[0];
    }
    return w;
}

// While the count runs: DONE (AX 0, CF clear) right after the n-th tick from
// counts below the carry and the wrap, every tick taken in a HLT, with
// interrupts on and off in the caller.
TEST_F(NasmMacros, WaitHaltsForExactlyNTicks)
{
    struct Case {
        uint32_t start, n;
    };
    const Case cases[] = {
        {0xFFFFFFF0u, 0x28},
        {0x0001FFFCu, 0x10},
        {0x00000005u, 0x01},
        {0x12345678u, 0x00},
    };
    for (const char* job : {" W ", " w ", " V ", " v ", " D ", " d "}) {  // ES:BX, DS:SI, ES:DI
        for (const Case& c : cases) {
            SCOPED_TRACE(job + hex8(c.start) + " + " + std::to_string(c.n));
            korve.set_dword(field::tick_count, c.start);
            pcm::Schedule s;
            s.irq0_every = 5000;
            const WaitRun w = wait_run(m, job + hex8(c.n), s);
            ASSERT_EQ(w.run.exit.status, 0) << w.run.output;
            EXPECT_EQ(w.lines.at("WAIT"), (std::vector<std::string>{"0000", "0"}));
            EXPECT_EQ(hex(w.lines.at("T0")[0]), c.start);
            EXPECT_EQ(hex(w.lines.at("T1")[0]), c.start + c.n);
            EXPECT_EQ(hex(w.lines.at("E")[0]), c.n);
            expect_contract(w.frame, job, {AX});
            EXPECT_EQ(w.frame.after[FLAGS] & 0x41, 0) << "CF and ZF clear: done";
            expect_ticks_taken_halted(m, w.run.program, c.n);
            EXPECT_TRUE(m.anomalies().empty());
            EXPECT_TRUE(m.stray_calls().empty());
            if (c.n == 0 && job[1] == 'W') {
                std::printf("KORVE_WAIT_TICKS: %llu instructions for n = 0\n",
                            static_cast<unsigned long long>(macro_instructions(m, w.run.program, w.frame)));
            }
        }
    }
}

// Ticks so close that they land at every point of the loop, the caller's
// interrupts off: the comparison and the halt leave no gap, so the wait
// never lasts a tick too long.
TEST_F(NasmMacros, WaitNeverOversleepsWhereverTheTickFalls)
{
    for (uint64_t every = 60; every < 140; ++every) {
        SCOPED_TRACE("IRQ 0 every " + std::to_string(every) + " instructions");
        pcm::Schedule s;
        s.irq0_every = every;
        const WaitRun w = wait_run(m, " w 6", s);
        ASSERT_EQ(w.run.exit.status, 0) << w.run.output;
        EXPECT_EQ(hex(w.lines.at("E")[0]), 6u);
        EXPECT_EQ(w.lines.at("WAIT")[0], "0000");
        expect_contract(w.frame, " w", {AX});
    }
}

// INT 08h given back to the BIOS's handler: the manager no longer counts,
// the BIOS count goes on; the wait ends STALLED (AX 1, CF set) at the third
// BIOS tick instead of hanging. At the BIOS's own 18.2 Hz the manager's
// count still runs and the wait ends DONE.
TEST_F(NasmMacros, WaitEndsStalledWhenTheCountStops)
{
    const pcm::FarPtr timer = m.vector(TIMER_VECTOR);
    for (const char* job : {" W 64", " w 64", " V 64", " d 64"}) {
        SCOPED_TRACE(job);
        m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
        pcm::Schedule s;
        s.irq0_every = 5000;
        const uint32_t bios_before = m.bios_ticks();
        const WaitRun w = wait_run(m, job, s);
        ASSERT_EQ(w.run.exit.status, 0) << w.run.output;
        EXPECT_EQ(w.lines.at("WAIT"), (std::vector<std::string>{"0001", "1"}));
        EXPECT_EQ(hex(w.lines.at("E")[0]), 0u);
        expect_contract(w.frame, job, {AX});
        EXPECT_EQ(w.frame.after[FLAGS] & 0x41, 0x41) << "CF and ZF set: stalled";
        expect_ticks_taken_halted(m, w.run.program, 3);  // three BIOS ticks, all in the wait
        EXPECT_GE(m.bios_ticks() - bios_before, 3u);
    }
    m.set_vector(TIMER_VECTOR, timer);
    pcm::Schedule s;
    s.irq0_every = 65536;
    const WaitRun w = wait_run(m, " W 30", s);
    EXPECT_EQ(w.lines.at("WAIT")[0], "0000") << "a count at 18.2 Hz does not stall";
    EXPECT_EQ(hex(w.lines.at("E")[0]), 0x30u);
}

// The rate against channel 2 at the manager's divisor, the BIOS's and a
// tenfold one, and with the count stopped: class, hundredths of Hz, port
// 61h as it was, interrupts given back as the caller had them.
TEST_F(NasmMacros, CheckRateClassesTheCount)
{
    struct Case {
        const char* what;
        uint64_t divisor;  // 0: INT 08h to the BIOS, the count stopped
        const char* rate_class;
        uint32_t centihertz, tolerance;
    };
    const Case cases[] = {
        {"divisor 5965", 5965, "0000", 20003, 4},
        {"divisor 0 (65536)", 65536, "0001", 1820, 1},
        {"divisor 1193", 1193, "0002", 100015, 40},
        {"count stopped", 0, "0003", 0, 0},
    };
    const pcm::FarPtr timer = m.vector(TIMER_VECTOR);
    for (const char* job : {" C", " c"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(job) + ", " + c.what);
            m.set_vector(TIMER_VECTOR, c.divisor ? timer : m.bios_timer_handler());
            pcm::Schedule s;
            s.irq0_every = c.divisor ? c.divisor : 5965;
            const uint8_t port61 = m.port61();
            const WaitRun w = wait_run(m, job, s);
            ASSERT_EQ(w.run.exit.status, 0) << w.run.output;
            const auto& rate = w.lines.at("RATE");
            EXPECT_EQ(rate[0], c.rate_class);
            EXPECT_NEAR(hex(rate[1]), c.centihertz, c.tolerance);
            expect_contract(w.frame, job, {AX, CX, DX}, ARITHMETIC);
            EXPECT_EQ(m.port61(), port61) << "port 61h given back";
            const auto writes = m.port_writes(0x61);
            ASSERT_EQ(writes.size(), 2u);
            EXPECT_EQ(writes[0].value, (port61 | 1u) & ~2u) << "gate on, speaker off";
            const auto control = m.port_writes(0x43);
            ASSERT_FALSE(control.empty());
            EXPECT_EQ(control[0].value, 0xB4u);
            EXPECT_FALSE(entries_of(m, TIMER_VECTOR, w.run.program.psp).empty()) << "ticks taken while it measures";
            if (job[1] == 'C') {
                std::printf("KORVE_CHECK_RATE, %s: %s, %u centihertz, %llu instructions\n", c.what, rate[0].c_str(),
                            hex(rate[1]), static_cast<unsigned long long>(macro_instructions(m, w.run.program, w.frame)));
            }
        }
    }
}

// ---- KORVE_INSTALLED ----

// The presence test against each owner of INT 61h: ZF, and AX:BX -> tick_count
// from the manager; no vector and no byte of the manager changed; only
// function 2 issued.
TEST_F(NasmMacros, InstalledAnswersWithoutSideEffects)
{
    const uint16_t block = korve.block_segment();
    // A copy of the ident text without its NUL, at offset 43h of segment 9000h.
    std::vector<uint8_t> copy(KORVE_TEXT_BYTES);
    for (int i = 0; i < KORVE_TEXT_BYTES; ++i) {
        copy[i] = korve.text(field::ident_text).c_str()[i];
    }
    copy.back() = 'X';
    m.poke_bytes(0x9000, field::ident_text, copy);
    auto answers = [&](uint16_t ax, uint16_t bx) {
        return m.place_code({0xB8, uint8_t(ax), uint8_t(ax >> 8),   // mov ax, ax
                             0xBB, uint8_t(bx), uint8_t(bx >> 8),   // mov bx, bx
                             0xCF});                                // iret
    };
    struct Case {
        const char* what;
        pcm::FarPtr vector;  // null: the vector as the fixture left it (the manager)
        bool resident;
    };
    const Case cases[] = {
        {"the manager", {}, true},
        {"a foreign owner: 1234:0008", answers(0x1234, 0x0008), false},
        {"a foreign owner: the block, offset 0016h", answers(block, 0x0016), false},
        {"a foreign owner: the text without its NUL", answers(0x9000, 0x0008), false},
        {"a bare IRET", m.default_handler(SERVICE_VECTOR), false},
        {"a null vector", {0, 0}, false},
    };
    const pcm::FarPtr manager = m.vector(SERVICE_VECTOR);
    for (const char* job : {" I", " i"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(job) + ", " + c.what);
            m.set_vector(SERVICE_VECTOR, std::string(c.what) == "the manager" ? manager : c.vector);
            const auto vectors = m.peek_bytes(0, 0, 1024);
            const auto image = m.peek_bytes(korve.code_segment(), 0, 48000);
            const WaitRun w = wait_run(m, job, {});
            ASSERT_EQ(w.run.exit.status, 0) << w.run.output;
            const auto& inst = w.lines.at("INST");
            EXPECT_EQ(inst[0], c.resident ? "1" : "0");
            if (c.resident) {
                char seg[8];
                std::snprintf(seg, sizeof seg, "%04X", block);
                EXPECT_EQ(inst[1], seg);
                EXPECT_EQ(inst[2], "0008");
            }
            expect_contract(w.frame, job, {AX, BX});
            EXPECT_EQ(m.peek_bytes(0, 0, 1024), vectors) << "a vector changed";
            EXPECT_EQ(m.peek_bytes(korve.code_segment(), 0, 48000), image) << "the manager changed";
            EXPECT_TRUE(m.vector_trace().empty() || std::all_of(m.vector_trace().begin(), m.vector_trace().end(),
                                                                 [](const pcm::VectorWrite& v) {
                                                                     return v.source == pcm::VectorWrite::Source::DosExit;
                                                                 }));
            for (const pcm::Entry& e : entries_of(m, SERVICE_VECTOR)) {
                EXPECT_EQ(e.before.ax(), KORVE_SVC_TICKS_PTR);
                EXPECT_EQ(e.before.bx(), 0xFFFF);
            }
            if (job[1] == 'I') {
                std::printf("KORVE_INSTALLED, %s: %llu instructions\n", c.what,
                            static_cast<unsigned long long>(macro_instructions(m, w.run.program, w.frame)));
            }
        }
    }
}

// On an 8086 without the manager: null vector, bare IRET (the model faults
// on any instruction an 8086 lacks).
TEST(NasmMacrosOn8086, InstalledFindsNoManager)
{
    for (bool null_vector : {true, false}) {
        SCOPED_TRACE(null_vector ? "null vector" : "bare IRET");
        pcm::Config config;
        config.cpu = pcm::Cpu::i8086;
        if (!null_vector) {
            config.null_vectors.clear();
        }
        pcm::Machine m(config);
        const ClientRun r = run_kitasm(m, " I");
        ASSERT_EQ(r.exit.status, 0);
        EXPECT_EQ(lines_of(r.output).at("INST")[0], "0");
        ASSERT_EQ(m.stray_calls().size(), null_vector ? 0u : 1u);
        if (!null_vector) {
            EXPECT_EQ(m.stray_calls()[0].regs.ax(), KORVE_SVC_TICKS_PTR);
        }
    }
}

}  // namespace
