// The fine-timer helpers of korve.h (korve_elapsed, korve_ticks_to_ms,
// korve_ms_to_ticks, korve_wait_ticks, korve_pause_pressed) on the real KORVE.COM in the PC
// model, inside KITCLI.COM, a client built with the target toolchain.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "handler_helpers.h"
#include "tick_table.h"

namespace {


class TimerHelpers : public Installed {};

// korve_wait_ticks from a count just below a carry or the wrap: it returns
// right after the n-th tick, korve_elapsed gives n across the wrap, and
// every timer interrupt of the wait found the client halted.
TEST_F(TimerHelpers, WaitHaltsForExactlyNTicksAcrossTheWrap)
{
    struct Case {
        uint32_t start;
        uint32_t n;
    };
    const Case cases[] = {
        {0xFFFFFFF0u, 0x28},  // the 32-bit wrap
        {0x0001FFFCu, 0x10},  // the carry into the high word
        {0x00000005u, 0x01},
        {0x12345678u, 0x00},  // nothing to wait for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex8(c.start) + " + " + std::to_string(c.n));
        korve.set_dword(field::tick_count, c.start);
        m.clear_traces();
        pcm::Schedule s;
        s.irq0_every = 5000;
        const ClientRun r = run_client(m, "KITCLI.COM", " W " + hex8(c.n), s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        ASSERT_TRUE(l.count("T0") && l.count("T1") && l.count("E")) << r.output;
        const uint32_t t0 = hex(l.at("T0")[0]);
        EXPECT_EQ(t0, c.start) << "the first tick comes 5000 instructions after the start";
        EXPECT_EQ(hex(l.at("T1")[0]), c.start + c.n);
        EXPECT_EQ(hex(l.at("E")[0]), c.n);
        EXPECT_EQ(hex(l.at("RESULT")[0]), static_cast<uint32_t>(KORVE_WAIT_DONE));
        EXPECT_EQ(l.at("IF"), std::vector<std::string>{"00000001"});

        expect_ticks_taken_halted(m, r.program, c.n);
        EXPECT_TRUE(m.anomalies().empty());
        EXPECT_TRUE(m.stray_calls().empty());
    }
}

// Ticks so close together that they land at every point of the wait's
// loop, the caller's interrupts off around it: the count is compared with
// interrupts off and STI HLT follows, so no tick slips between the
// comparison and the halt (the wait would then last a tick too long), and
// the caller gets its interrupts back off.
TEST_F(TimerHelpers, WaitNeverOversleepsWhereverTheTickFalls)
{
    for (uint64_t every = 60; every < 140; ++every) {
        SCOPED_TRACE("IRQ 0 every " + std::to_string(every) + " instructions");
        pcm::Schedule s;
        s.irq0_every = every;
        const ClientRun r = run_client(m, "KITCLI.COM", " W 6 1", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("E")[0]), 6u);
        EXPECT_EQ(hex(l.at("RESULT")[0]), static_cast<uint32_t>(KORVE_WAIT_DONE)) << "a running count never stalls";
        EXPECT_EQ(l.at("IF"), std::vector<std::string>{"00000000"});
        m.clear_traces();
    }
}

// Milliseconds at 1193182/5965 Hz exactly, rounded down; FFFFFFFFh where
// the result no longer fits 32 bits.
TEST_F(TimerHelpers, TicksToMillisecondsAtTheExactRate)
{
    const auto exact = exact_ms;
    // 200 ticks are 999 ms, not the 1000 of a 200 Hz timer.
    EXPECT_EQ(exact(200), 999u);
    const std::vector<uint32_t> ticks = ms_table();
    // Twelve numbers fit one command tail.
    for (size_t at = 0; at < ticks.size(); at += 12) {
        const std::vector<uint32_t> part(ticks.begin() + at, ticks.begin() + std::min(at + 12, ticks.size()));
        const std::vector<uint32_t> ms = kitcli_map(m, 'M', part);
        for (size_t i = 0; i < ms.size(); ++i) {
            EXPECT_EQ(ms[i], exact(part[i])) << "ticks " << part[i];
        }
    }
}

// korve_ms_to_ticks, the inverse of the ms helper rounded up: exact on
// the table, and over the sweeps of ms_ranges() each answer t gives at
// least ms through korve_ticks_to_ms and t - 1 less, the client's own
// check on the real code, and the sum of the answers is the exact one.
TEST_F(TimerHelpers, MillisecondsToTicksIsTheInverseRoundedUp)
{
    EXPECT_EQ(exact_ticks(1000), 201u);
    EXPECT_EQ(exact_ticks(0xFFFFFFFFu), 859124505u);
    const std::vector<uint32_t> ms = ticks_table();
    for (size_t at = 0; at < ms.size(); at += 12) {
        const std::vector<uint32_t> part(ms.begin() + at, ms.begin() + std::min(at + 12, ms.size()));
        const std::vector<uint32_t> ticks = kitcli_map(m, 'T', part);
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i], exact_ticks(part[i])) << "ms " << part[i];
        }
    }
    for (const MsRange& g : ms_ranges()) {
        SCOPED_TRACE(hex8(g.start) + " step " + hex8(g.step) + " count " + hex8(g.count));
        const ClientRun r = run_client(m, "KITCLI.COM", " S " + hex8(g.start) + " " + hex8(g.step) + " " + hex8(g.count));
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(l.at("BAD"), std::vector<std::string>{"00000000"}) << r.output;
        EXPECT_EQ(hex(l.at("SUM")[0]), exact_ticks_sum(g));
    }
}

// korve_print and korve_print_dec: the decimal digits, through DOS.
TEST_F(TimerHelpers, PrintDecWritesTheDigits)
{
    const std::vector<uint32_t> numbers = decimal_table();
    std::string tail = " N";
    std::string want;
    for (uint32_t n : numbers) {
        tail += " " + hex8(n);
        want += "ND " + hex8(n) + " " + std::to_string(n) + "\r\n";
    }
    const ClientRun r = run_client(m, "KITCLI.COM", tail);
    ASSERT_EQ(r.exit.status, 0);
    EXPECT_EQ(r.output, want);
}

// korve_pause_pressed polled for 40 ticks while real key bytes reach the
// manager's keyboard handler: once per Pause, the flag left at 0.
TEST_F(TimerHelpers, PausePressedOncePerPauseAndClears)
{
    const std::vector<uint8_t> PAUSE = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};  // make and break, as sent on press
    struct Case {
        const char* what;
        std::vector<uint64_t> at;  // instructions after the start of each Pause
        uint32_t pressed;
    };
    const Case cases[] = {
        {"no key", {}, 0},
        {"one Pause", {30000}, 1},
        {"three Pauses, ticks apart", {30000, 90000, 150000}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcm::Schedule s;
        s.irq0_every = 5000;
        const uint64_t base = m.instructions();
        for (uint64_t when : c.at) {
            for (uint8_t b : PAUSE) {
                s.keys.push_back({base + when, b});
            }
        }
        m.clear_traces();
        const ClientRun r = run_client(m, "KITCLI.COM", " P 28", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("PRESSED")[0]), c.pressed) << r.output;
        EXPECT_EQ(hex(l.at("FLAG")[0]), 0u);
        EXPECT_EQ(korve.word(field::pause_flag), 0);
        EXPECT_EQ(m.bios_keyboard_bytes().size(), 4 * c.at.size()) << "the non-E1h bytes reach the BIOS";
    }
}

// One E1h byte at each instruction of a stretch of the polling loop: the
// read and the clear are one XCHG, so the press is reported exactly once
// wherever it lands (a read followed by a separate write of 0 loses it).
TEST_F(TimerHelpers, PausePressedLosesNoPauseWhereverItLands)
{
    for (uint64_t offset = 0; offset < 80; ++offset) {
        SCOPED_TRACE("E1h at instruction " + std::to_string(20000 + offset));
        pcm::Schedule s;
        s.irq0_every = 5000;
        s.keys.push_back({m.instructions() + 20000 + offset, 0xE1});
        const ClientRun r = run_client(m, "KITCLI.COM", " P 8", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        ASSERT_EQ(hex(l.at("PRESSED")[0]), 1u) << r.output;
        EXPECT_EQ(hex(l.at("FLAG")[0]), 0u);
        m.clear_traces();
    }
}

}  // namespace
