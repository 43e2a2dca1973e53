// The kit's waits at their edges, on the real KORVE.COM in the PC model:
// korve_wait_ticks in KITCLI.COM (g++), C89CLI.COM (gcc, strict C89) and
// BCCCLI.COM (bcc), the same source by Open Watcom (WCLIT.COM, WCLIS.EXE,
// WCLIL.EXE), KORVE_WAIT_TICKS in KITASM.COM (NASM).
//   - A wait of more than three BIOS ticks while the count runs ends DONE.
//   - Other interrupts between the ticks (a serial port, a sound card) wake
//     the wait far more often than the timer; they neither shorten it nor
//     end it.
//   - A count of 65,536 ticks or more is waited in full.
//   - The count stopping, running again and stopping again within one wait:
//     the stall window starts again at every tick of the manager.
// The result and the ticks waited are exact in each case. IRQ 0 comes every
// 5965 instructions (the manager's divisor at one timer clock an instruction).
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "client_run.h"
#include "handler_helpers.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint64_t PERIOD = 5965;
constexpr uint32_t TICKS_PER_BIOS_TICK = 11;

// A client that waits: how to ask it for n ticks, and whether its first wake
// without a tick of the manager only takes the BIOS count (the C wait: it
// then ends at most 4 BIOS ticks after the manager's last tick, NASM's at 3).
struct Waiter {
    const char* name;
    const char* file;
    std::string (*tail)(uint32_t n);
    bool first_wake_takes_the_bios_count;
};

void PrintTo(const Waiter& w, std::ostream* os) { *os << w.name; }

const Waiter WAITERS[] = {
    {"Gxx", "KITCLI.COM", [](uint32_t n) { return " W " + hex8(n) + " 1"; }, true},  // interrupts off around it
    {"C89", "C89CLI.COM", [](uint32_t n) { return " " + hex8(n); }, true},
    {"Bcc", "BCCCLI.COM", [](uint32_t n) { return " " + hex8(n); }, true},
    {"Nasm", "KITASM.COM", [](uint32_t n) { return " w " + hex8(n); }, false},  // interrupts off around it
#ifdef KORVE_WATCOM  // Open Watcom: tiny (.COM), small and large (.EXE)
    {"WatcomTiny", "WCLIT.COM", [](uint32_t n) { return " " + hex8(n); }, true},
    {"WatcomSmall", "WCLIS.EXE", [](uint32_t n) { return " " + hex8(n); }, true},
    {"WatcomLarge", "WCLIL.EXE", [](uint32_t n) { return " " + hex8(n); }, true},
#endif
};

// Another device's interrupt handler: acknowledges and returns.
std::vector<uint8_t> acknowledging_handler()
{
    return {0x50,        // push ax
            0xB0, 0x20,  // mov al, 20h
            0xE6, 0x20,  // out 20h, al
            0x58,        // pop ax
            0xCF};       // iret
}

// IRQ `irq` every `every` instructions from `from` to `to`.
void raise_every(pcm::Machine& m, pcm::Schedule& s, int irq, uint64_t every, uint64_t from, uint64_t to)
{
    for (uint64_t at = from; at < to; at += every) {
        s.actions.push_back({at, [&m, irq] { m.raise_irq(irq); }});
    }
}

struct Wait {
    ClientRun run;
    uint32_t result = ~0u, t0 = 0, t1 = 0, elapsed = 0;
    size_t timer_wakes = 0;  // timer interrupts taken in the client's HLT
    size_t other_wakes = 0;  // other devices' interrupts taken there
};


Wait run_wait(pcm::Machine& m, const Waiter& w, uint32_t n, const pcm::Schedule& s)
{
    m.clear_traces();
    Wait r{run_client(m, w.file, w.tail(n), s)};
    EXPECT_EQ(r.run.exit.status, 0) << r.run.output;
    const auto l = lines_of(r.run.output);
    if (!(l.count("T0") && l.count("T1") && l.count("E") && (l.count("RESULT") || l.count("WAIT")))) {
        ADD_FAILURE() << w.file << " gave no wait:\n" << r.run.output;
        return r;
    }
    r.result = hex(l.count("RESULT") ? l.at("RESULT")[0] : l.at("WAIT")[0]);
    r.t0 = hex(l.at("T0")[0]);
    r.t1 = hex(l.at("T1")[0]);
    r.elapsed = hex(l.at("E")[0]);
    // The wait's HLT: where the first tick of the run was taken (the client
    // starts well within a tick period).
    std::vector<pcm::Entry> ticks;
    for (const pcm::Entry& e : entries_of(m, TIMER_VECTOR)) {
        if (in_program(r.run.program, e.before.cs)) {
            ticks.push_back(e);
        }
    }
    if (ticks.empty() || m.peek8(ticks[0].before.cs, static_cast<uint16_t>(ticks[0].before.ip() - 1)) != 0xF4) {
        ADD_FAILURE() << "the first tick was not taken in a HLT";
        return r;
    }
    for (const pcm::Entry& e : m.entries()) {
        if (e.before.cs == ticks[0].before.cs && e.before.ip() == ticks[0].before.ip()) {
            (e.vector == TIMER_VECTOR ? r.timer_wakes : r.other_wakes) += 1;
        }
    }
    return r;
}

class KitWaitEdges : public ::testing::TestWithParam<Waiter> {
protected:
    KitWaitEdges()
    {
        EXPECT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        manager_timer = m.vector(TIMER_VECTOR);
        m.set_vector(0x0B, m.place_code(acknowledging_handler()));  // IRQ 3: a serial port
        m.set_vector(0x0D, m.place_code(acknowledging_handler()));  // IRQ 5: a sound card
    }
    static pcm::Config long_runs()
    {
        pcm::Config c;
        c.max_instructions = 1'000'000'000;  // 65,536 ticks at 5965 instructions each
        c.entry_limit = 400'000;
        return c;
    }
    pcm::Machine m{long_runs()};
    KorveCopy korve{m};
    pcm::FarPtr manager_timer;
};

// n = 64 ticks is 5.8 BIOS ticks. The BIOS count moves with the manager's
// count, so a stall window that did not start again at each tick, or that
// counted wakes in place of BIOS ticks, ends such a wait early; other
// devices' interrupts wake it some 40 to 140 times a tick.
TEST_P(KitWaitEdges, RunningCountIsWaitedInFullWhateverWakesTheWait)
{
    struct Case {
        const char* what;
        uint64_t serial_every, sound_every;  // 0: that device is silent
    };
    const Case cases[] = {
        {"the timer alone", 0, 0},
        {"a sound card every 97 instructions", 0, 97},
        {"a serial port every 41 and a sound card every 97 instructions", 41, 97},
    };
    constexpr uint32_t N = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(N, 3 * TICKS_PER_BIOS_TICK);
        pcm::Schedule s;
        s.irq0_every = PERIOD;
        const uint64_t base = m.instructions();
        // From the first tick on, so that the client's start takes the same time in every case.
        if (c.serial_every) {
            raise_every(m, s, 3, c.serial_every, base + PERIOD + 1, base + (N + 2) * PERIOD);
        }
        if (c.sound_every) {
            raise_every(m, s, 5, c.sound_every, base + PERIOD + 1, base + (N + 2) * PERIOD);
        }
        const Wait w = run_wait(m, GetParam(), N, s);
        EXPECT_EQ(w.result, static_cast<uint32_t>(KORVE_WAIT_DONE)) << w.run.output;
        EXPECT_EQ(w.t1 - w.t0, N);
        EXPECT_EQ(w.elapsed, N);
        EXPECT_EQ(w.timer_wakes, N) << "every tick of the wait, and no more, taken in its HLT";
        if (c.sound_every) {
            EXPECT_GT(w.other_wakes, 40 * w.timer_wakes) << "the other devices woke the wait";
        } else {
            EXPECT_EQ(w.other_wakes, 0u);
        }
        EXPECT_TRUE(m.anomalies().empty());
    }
}

// 65,536 ticks and more, from a count below the carry: a comparison of the
// low words alone ends such a wait after n - 65,536 ticks.
TEST_P(KitWaitEdges, CountOf65536TicksOrMoreIsWaitedInFull)
{
    for (const uint32_t n : {0x10000u, 0x10003u}) {
        SCOPED_TRACE(hex8(n) + " ticks");
        korve.set_dword(field::tick_count, 0x0000FFF0u);
        pcm::Schedule s;
        s.irq0_every = PERIOD;
        const Wait w = run_wait(m, GetParam(), n, s);
        EXPECT_EQ(w.result, static_cast<uint32_t>(KORVE_WAIT_DONE)) << w.run.output;
        EXPECT_EQ(w.t0, 0x0000FFF0u);
        EXPECT_EQ(w.t1 - w.t0, n);
        EXPECT_EQ(w.elapsed, n);
        EXPECT_EQ(w.timer_wakes, n);
    }
}

// The count runs 4 ticks, stops for 2 timer interrupts (INT 08h back at the
// BIOS's handler, which counts its own ticks), runs 3, stops 2, runs 2 and
// stops for good. Two BIOS ticks without the manager never end a wait, so it
// must last through both short stops and end STALLED in the last one, after
// 9 ticks of the manager: at the 3rd BIOS tick of the last stop, or the 4th
// for a wait whose first wake without a tick only takes the BIOS count and
// that nothing else wakes in between.
TEST_P(KitWaitEdges, StallWindowStartsAgainAtEveryTickOfTheManager)
{
    // Timer interrupts 1 to 4 run, 5 and 6 stopped, 7 to 9 run, 10 and 11 stopped, 12 and 13 run, then stopped.
    const std::vector<std::pair<uint64_t, bool>> switches = {{4, false}, {6, true}, {9, false}, {11, true}, {13, false}};
    constexpr uint32_t MANAGER_TICKS = 4 + 3 + 2;
    for (const bool other_devices : {false, true}) {
        SCOPED_TRACE(other_devices ? "a sound card waking it every 97 instructions" : "the timer alone");
        m.set_vector(TIMER_VECTOR, manager_timer);
        pcm::Schedule s;
        s.irq0_every = PERIOD;
        const uint64_t base = m.instructions();
        for (const auto& [after, runs] : switches) {
            // Half-way between two timer interrupts.
            s.actions.push_back({base + after * PERIOD + PERIOD / 2, [this, runs = runs] {
                                     m.set_vector(TIMER_VECTOR, runs ? manager_timer : m.bios_timer_handler());
                                 }});
        }
        if (other_devices) {
            raise_every(m, s, 5, 97, base + PERIOD + 1, base + 20 * PERIOD);
        }
        const uint32_t bios = m.bios_ticks();
        const Wait w = run_wait(m, GetParam(), 100, s);
        const size_t last_stop = GetParam().first_wake_takes_the_bios_count && !other_devices ? 4 : 3;
        EXPECT_EQ(w.result, static_cast<uint32_t>(KORVE_WAIT_STALLED)) << w.run.output;
        EXPECT_EQ(w.t1 - w.t0, MANAGER_TICKS);
        EXPECT_EQ(w.elapsed, MANAGER_TICKS);
        EXPECT_EQ(w.timer_wakes, MANAGER_TICKS + 2 + 2 + last_stop) << "the wait ended at the wrong timer interrupt";
        EXPECT_GE(m.bios_ticks() - bios, 2 + 2 + last_stop);
        m.set_vector(TIMER_VECTOR, manager_timer);
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, KitWaitEdges, ::testing::ValuesIn(WAITERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
