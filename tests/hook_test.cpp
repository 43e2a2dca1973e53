// The kit's tick hook and pacer on the real KORVE.COM, in client programs
// built from one C source by gcc -m16 (HOOKG.COM) and bcc (HOOKB.COM), and
// from NASM on korve.inc (HOOKA.COM), with IRQ 0 every PERIOD instructions:
//   - the routine runs on exactly every n-th tick, while the manager counts
//     every tick and passes every 11th to the BIOS as without the hook;
//   - a routine slower than its period has its turns skipped and counted;
//   - a removal after another program hooked INT 08h says so and leaves
//     both in the chain; a second one, after that program left, succeeds;
//   - a program ended with the hook in (INT 21h 4Ch from deep inside, 00h,
//     INT 20h, Ctrl-Break, a critical error's Abort) leaves INT 08h to the
//     manager and INT 22h to the shell;
//   - every timer interrupt, the routine's nested ones included, gives the
//     interrupted program every register back;
//   - the pacer keeps to its deadlines with work of varying length, skips
//     what it missed without a burst, and ends when the count stops.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint64_t PERIOD = 3000;   // instructions between timer interrupts

const char* const PROGRAMS[] = {
    "HOOKG.COM", "HOOKB.COM", "HOOKA.COM",
#ifdef KORVE_WATCOM  // hookcli.c by Open Watcom in every memory model
    "WHOOKT.COM", "WHOOKS.EXE", "WHOOKC.EXE", "WHOOKM.EXE", "WHOOKL.EXE",
#endif
};

// A machine with the manager resident and a client run on it.
struct HookRun {
    pcm::Machine m;
    KorveCopy korve{m};
    size_t first_entry = 0;
    uint32_t ticks_before = 0;
    uint64_t bios_before = 0;
    ClientRun run;
    std::map<std::string, std::vector<std::string>> out;

    explicit HookRun(const pcm::Config& cfg = {}) : m(cfg)
    {
        EXPECT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    }
    void start(const std::string& program, const std::string& tail, pcm::Schedule s = {})
    {
        s.irq0_every = PERIOD;
        first_entry = m.entries().size();
        ticks_before = korve.dword(field::tick_count);
        bios_before = m.bios_timer_calls();
        run = run_client(m, program, tail, s);
        out = lines_of(run.output);
    }
    uint32_t value(const std::string& name, size_t i = 0)
    {
        auto it = out.find(name);
        if (it == out.end() || it->second.size() <= i) {
            ADD_FAILURE() << "no " << name << " in:\n" << run.output;
            return 0;
        }
        return hex(it->second[i]);
    }
    std::vector<const pcm::Entry*> timer_entries() const
    {
        std::vector<const pcm::Entry*> v;
        for (size_t i = first_entry; i < m.entries().size(); ++i) {
            if (m.entries()[i].kind == pcm::Entry::Kind::Irq && m.entries()[i].irq == 0) {
                v.push_back(&m.entries()[i]);
            }
        }
        return v;
    }
    // The manager counted every timer interrupt of the run and passed every
    // 11th of its count to the BIOS, as it does without a hook; each one
    // gave every register back.
    void expect_manager_as_without_hook()
    {
        const auto timer = timer_entries();
        const uint32_t after = korve.dword(field::tick_count);
        EXPECT_EQ(after - ticks_before, timer.size());
        EXPECT_EQ(m.bios_timer_calls() - bios_before, after / 11 - ticks_before / 11);
        size_t bad = 0;
        for (const pcm::Entry* e : timer) {
            if (!e->returned || !e->before.diff(e->after).empty()) {
                if (bad++ < 3) {
                    ADD_FAILURE() << "timer entry at " << e->icount << ": " << e->before.diff(e->after);
                }
            }
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(m.vector(0x08), korve.handler("timer_handler"));
        EXPECT_EQ(m.vector(0x22), m.shell_return_address());
        EXPECT_TRUE(m.anomalies().empty());
    }
};

std::string tail(const std::string& job, const std::vector<uint32_t>& numbers)
{
    std::string t = " " + job;
    for (uint32_t n : numbers) {
        char b[16];
        std::snprintf(b, sizeof b, " %X", n);
        t += b;
    }
    return t;
}

TEST(Hook, RunsOnEveryNthTickWhileTheManagerCountsEvery)
{
    for (const char* program : PROGRAMS) {
        for (uint32_t n : {1u, 4u, 37u}) {
            SCOPED_TRACE(std::string(program) + " n=" + std::to_string(n));
            const uint32_t k = 12;
            HookRun h;
            h.start(program, tail("R", {n, k}));
            ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
            EXPECT_EQ(h.value("INSTALL"), unsigned(KORVE_HOOK_OK));
            EXPECT_EQ(h.value("AGAIN"), unsigned(KORVE_HOOK_ALREADY));
            EXPECT_EQ(h.value("REMOVE"), unsigned(KORVE_HOOK_OK));
            EXPECT_EQ(h.value("REMOVE_AGAIN"), unsigned(KORVE_HOOK_NOT_IN));
            EXPECT_EQ(h.value("CALLS"), k);
            EXPECT_EQ(h.value("SKIPPED"), 0u);
            for (uint32_t i = 1; i < k; ++i) {
                const std::string a = "S" + std::string(1, "0123456789ABCDEF"[i - 1]);
                const std::string b = "S" + std::string(1, "0123456789ABCDEF"[i]);
                EXPECT_EQ(h.value(b) - h.value(a), n) << "call " << i;
            }
            // The hook saw the ticks from its install to its removal.
            EXPECT_GE(h.value("TICKS"), k * n);
            EXPECT_LT(h.value("TICKS"), (k + 1) * n);
            h.expect_manager_as_without_hook();
        }
    }
}

TEST(Hook, SkipsAndCountsTheTurnsOfASlowRoutine)
{
    // Every 2 ticks, a routine that runs 5: the turns 2 and 4 ticks into
    // each call find it running; the one at 6 calls it again.
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const uint32_t k = 6;
        HookRun h;
        h.start(program, tail("S", {2, k, 5}));
        ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
        EXPECT_EQ(h.value("CALLS"), k);
        EXPECT_EQ(h.value("SKIPPED"), 2 * k);
        for (uint32_t i = 1; i < k; ++i) {
            const std::string a = "S" + std::string(1, "0123456789ABCDEF"[i - 1]);
            const std::string b = "S" + std::string(1, "0123456789ABCDEF"[i]);
            EXPECT_EQ(h.value(b) - h.value(a), 6u) << "call " << i;
        }
        h.expect_manager_as_without_hook();
        // The routine's own ticks came in on the hook's stack, nested.
        size_t nested = 0;
        uint64_t open_until = 0;
        for (const pcm::Entry* e : h.timer_entries()) {
            nested += e->icount < open_until;
            open_until = std::max(open_until, e->icount + e->instructions);
        }
        EXPECT_GT(nested, 0u);
    }
}

// Another program's INT 08h handler: counts its calls and jumps on to the
// handler it found (set by the schedule's action).
struct Foreign {
    pcm::FarPtr code;
    pcm::FarPtr previous;
    explicit Foreign(pcm::Machine& m)
    {
        // inc word [cs:12]; jmp far [cs:14]; then at 12 the count, at 14 the previous
        code = m.place_code({0x2E, 0xFF, 0x06, 0, 0, 0x2E, 0xFF, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        m.poke16(code.seg, uint16_t(code.off + 3), uint16_t(code.off + 12));
        m.poke16(code.seg, uint16_t(code.off + 8), uint16_t(code.off + 14));
    }
    void hook(pcm::Machine& m)
    {
        previous = m.vector(0x08);
        m.poke16(code.seg, uint16_t(code.off + 14), previous.off);
        m.poke16(code.seg, uint16_t(code.off + 16), previous.seg);
        m.set_vector(0x08, code);
    }
    uint16_t calls(const pcm::Machine& m) const { return m.peek16(code.seg, uint16_t(code.off + 12)); }
};

TEST(Hook, RemovalAfterAnotherProgramHookedLeavesTheChain)
{
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        HookRun h;
        Foreign other(h.m);
        pcm::Schedule s;
        uint16_t other_calls_while_in = 0;
        const uint64_t at = h.m.instructions();
        s.actions.push_back({at + 60 * PERIOD, [&] { other.hook(h.m); }});
        s.actions.push_back({at + 400 * PERIOD, [&] {
                                 other_calls_while_in = other.calls(h.m);
                                 h.m.set_vector(0x08, other.previous);   // the other program leaves
                             }});
        h.start(program, tail("C", {2}), s);
        ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
        EXPECT_EQ(h.value("INSTALL"), unsigned(KORVE_HOOK_OK));
        EXPECT_EQ(h.value("REMOVE1"), unsigned(KORVE_HOOK_CHAINED));
        EXPECT_EQ(h.value("REMOVE2"), unsigned(KORVE_HOOK_OK));
        // Both stayed in the chain: the other program's handler ran on every
        // tick while it was in, and passed each on to the hook.
        EXPECT_EQ(other_calls_while_in, 340u);
        EXPECT_GE(h.value("CALLS"), h.value("CALLS1") + 4);
        EXPECT_GE(h.value("CALLS"), 170u);
        h.expect_manager_as_without_hook();
    }
}

struct EndCase {
    const char* what;
    uint32_t how;
    pcm::ExitKind kind;
    uint8_t status;
};
const EndCase END_CASES[] = {
    {"INT 21h 4Ch from 6 calls deep", 1, pcm::ExitKind::Terminate, 7},
    {"INT 21h 00h", 2, pcm::ExitKind::Terminate, 0},
    {"INT 20h", 3, pcm::ExitKind::Int20, 0},
    {"Ctrl-Break, the shell's INT 23h", 4, pcm::ExitKind::Break, 0},
    {"a critical error answered Abort", 5, pcm::ExitKind::CriticalAbort, 0},
};

TEST(Hook, AProgramEndedWithTheHookInLeavesInt08hAsBefore)
{
    for (const char* program : PROGRAMS) {
        for (const EndCase& c : END_CASES) {
            SCOPED_TRACE(std::string(program) + ": " + c.what);
            pcm::Config cfg;
            cfg.write_protected_drive = 0;
            cfg.shell_ends_on_break = true;
            HookRun h(cfg);
            h.m.set_vector(0x24, h.m.place_code({0xB0, 0x02, 0xCF}));   // mov al, 2; iret: Abort
            pcm::Schedule s;
            s.actions.push_back({h.m.instructions() + 200 * PERIOD, [&] { h.m.press_break(); }});
            try {
                h.start(program, tail("E", {2, c.how}), s);
            } catch (const pcm::Fault& f) {
                ADD_FAILURE() << f.what() << "\n" << h.m.dos_output();
                continue;
            }
            EXPECT_EQ(h.run.exit.kind, c.kind) << h.run.output;
            EXPECT_EQ(h.run.exit.status, c.status);
            EXPECT_EQ(h.run.output.find("NOT_ENDED"), std::string::npos) << h.run.output;
            h.expect_manager_as_without_hook();
            // The manager goes on counting after the program's end.
            const uint32_t t = h.korve.dword(field::tick_count);
            h.m.interrupt(pcm::Machine::client_context(), 0);
            EXPECT_EQ(h.korve.dword(field::tick_count), t + 1);
        }
    }
}

// F<i> lines: the count when frame i called the wait, when it returned,
// the periods it missed, the next deadline.
struct Frame {
    uint32_t before, after, missed, next;
};

TEST(Pace, KeepsToItsDeadlinesAndSkipsWhatItMissed)
{
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const uint32_t p = 3, frames = 40;
        HookRun h;
        h.start(program, tail("P", {p, frames, 5}));
        ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
        const uint32_t first = h.value("FIRST");
        EXPECT_EQ(first, h.value("START") + p);
        uint32_t deadline = first;
        uint32_t missed_total = 0;
        int waited = 0, late = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const std::string name = "F" + std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"[i]);
            SCOPED_TRACE(name);
            const Frame f{h.value(name, 0), h.value(name, 1), h.value(name, 2), h.value(name, 3)};
            if (int32_t(f.before - deadline) < 0) {
                ++waited;
                EXPECT_EQ(f.missed, 0u);
                EXPECT_EQ(f.after, deadline) << "returned at the deadline's tick";
            } else {
                late += f.missed > 0;
                EXPECT_EQ(f.missed, (f.before - deadline) / p) << "the deadlines passed by whole periods";
                EXPECT_LE(f.after - f.before, 1u) << "no wait when late";
            }
            deadline += p * f.missed;
            EXPECT_LT(f.after - deadline, p) << "within the frame's own period";
            deadline += p;
            EXPECT_EQ(f.next, deadline);
            missed_total += f.missed;
        }
        // No drift: the last deadline is on the grid of the first.
        EXPECT_EQ(deadline, first + p * (frames + missed_total));
        EXPECT_GT(waited, 5);
        EXPECT_GT(late, 3);
    }
}

TEST(Pace, EndsWhenTheCountStops)
{
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        HookRun h;
        pcm::Schedule s;
        uint32_t stopped_at = 0;
        s.actions.push_back({h.m.instructions() + 100 * PERIOD, [&] {
                                 stopped_at = h.korve.dword(field::tick_count);
                                 h.m.set_vector(0x08, h.m.bios_timer_handler());   // the manager no longer counts
                             }});
        h.start(program, tail("Q", {2}), s);
        ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
        EXPECT_GT(h.value("STALLED"), 30u) << "frames paced before the count stopped";
        EXPECT_GT(h.value("NEXT"), stopped_at) << "the deadline it waited for stays";
        EXPECT_LE(h.value("NEXT"), stopped_at + 2);
    }
}

}  // namespace

namespace {

// The kit's example: a 50 Hz hook counts on screen for 600 ticks, then it
// is removed and the program says how often it ran.
TEST(HookExample, CountsAt50HzOnScreenAndRemovesItself)
{
    std::vector<std::string> programs = {"HOOK.COM", "HOOKBC.COM"};
    for (const std::string& w : watcom_builds("HOOKW")) {
        programs.push_back(w);  // the same source by Open Watcom
    }
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        pcm::Machine m;
        KorveCopy korve(m);
        ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        pcm::Schedule s;
        s.irq0_from_pit = true;
        const ClientRun r = run_client(m, program, "", s);
        EXPECT_EQ(r.exit.status, 0) << r.output;
        unsigned calls = 0, ticks = 0, skipped = 0;
        ASSERT_EQ(std::sscanf(r.output.c_str(), "The hook ran %u times in %u ticks, %u turns skipped; removed.\r\n",
                              &calls, &ticks, &skipped),
                  3)
            << r.output;
        EXPECT_EQ(calls, 150u) << "600 ticks of the wait, every 4th";
        EXPECT_TRUE(ticks == 600 || ticks == 601) << ticks;
        EXPECT_EQ(skipped, 0u);
        char shown[8];
        std::snprintf(shown, sizeof shown, "%05u", calls);
        EXPECT_EQ(m.screen_row(0).substr(75), shown) << "the routine's last count on screen";
        EXPECT_EQ(m.vector(0x08), korve.handler("timer_handler"));
        EXPECT_EQ(m.vector(0x22), m.shell_return_address());
    }
}

}  // namespace

namespace {

// The program halts with every register patterned, ES = B800h and DF set
// while the hook runs its routine on every tick (and it skips its turns
// when slow): each timer interrupt gives every register back, the upper
// halves, the segment registers and the flags included.
TEST(Hook, GivesTheInterruptedProgramEveryRegisterBack)
{
    std::vector<std::string> programs = {"HOOKG.COM", "HOOKB.COM"};
    for (const std::string& w : watcom_builds("WHOOK")) {
        programs.push_back(w);  // the g++ build's 32-bit patterns
    }
    for (const std::string& program : programs) {
        for (uint32_t n : {1u, 3u}) {
            SCOPED_TRACE(program + " n=" + std::to_string(n));
            HookRun h;
            h.start(program.c_str(), tail("G", {n, 20}));
            ASSERT_EQ(h.run.exit.status, 0) << h.run.output;
            EXPECT_EQ(h.value("INSTALL"), unsigned(KORVE_HOOK_OK));
            EXPECT_EQ(h.value("REMOVE"), unsigned(KORVE_HOOK_OK));
            EXPECT_EQ(h.value("CALLS"), 20u);
            size_t patterned = 0;
            for (const pcm::Entry* e : h.timer_entries()) {
                patterned += e->before.es == 0xB800 && (e->before.eflags & pcm::FLAG_DF) &&
                             uint16_t(e->before.edx) == 0xD1D2 + (program != "HOOKB.COM" ? 0x0202 : 0);
            }
            EXPECT_GE(patterned, 20u * n - 1) << "ticks that interrupted the patterned halt";
            h.expect_manager_as_without_hook();
        }
    }
}

}  // namespace
