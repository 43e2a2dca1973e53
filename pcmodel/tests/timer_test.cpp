// The model's 8254 against Intel's 82C54 data sheet, clock by clock: the
// reference below steps a counter in mode 3 as the data sheet words it
// (not as the model computes it), and the model is read through its ports
// by the read-back command at every clock of several periods.
#include "pcmodel/machine.h"

#include <gtest/gtest.h>

namespace {

using pcm::Machine;

// Mode 3, one CLK at a time. Even N: N is loaded, decremented by two; when
// the count expires OUT changes and N is loaded again. Odd N: N - 1 is
// loaded and decremented by two; one CLK after the count expires OUT goes
// low and N - 1 is loaded; when it expires again OUT goes high and N - 1
// is loaded.
struct SquareWave {
    uint32_t n;
    uint32_t ce = 0;
    bool out = true;
    bool odd() const { return n % 2 == 1; }
    void load() { ce = odd() ? n - 1 : n; out = true; }
    void clock()
    {
        if (odd() && out && ce == 0) {
            out = false;
            ce = n - 1;
            return;
        }
        ce -= 2;
        if (ce == 0 && !odd()) {
            out = !out;
            ce = n;
        } else if (ce == 0 && !out) {
            out = true;
            ce = n - 1;
        }
    }
    uint16_t count() const { return uint16_t(ce); }   // 65536 reads as 0
};

void program(Machine& m, uint8_t control, uint32_t n)
{
    m.port_out(0x43, control);
    m.port_out(0x40, uint8_t(n));
    m.port_out(0x40, uint8_t(n >> 8));
}

struct ReadBack {
    uint8_t status;
    uint16_t count;
};

ReadBack read_back(Machine& m)
{
    m.port_out(0x43, 0xC2);
    ReadBack r;
    r.status = m.port_in(0x40);
    r.count = m.port_in(0x40);
    r.count = uint16_t(r.count | (m.port_in(0x40) << 8));
    return r;
}

class SquareWaveCounts : public testing::TestWithParam<uint32_t> {};

// Count and OUT at every clock of four periods, the status byte (OUT, NULL
// COUNT 0, RW 11, mode 011, binary), and OUT's rising edges where the
// model raises IRQ 0.
TEST_P(SquareWaveCounts, EveryClockAsTheDataSheetSteps)
{
    const uint32_t n = GetParam();
    Machine m;
    program(m, 0x36, n);
    SquareWave ref{n};
    ref.load();
    uint32_t high = 0, rises = 0;
    const uint64_t periods = n > 10000 ? 2 : 4;
    for (uint64_t t = 0; t < periods * (n ? n : 65536); ++t) {
        const ReadBack r = read_back(m);
        ASSERT_EQ(r.count, ref.count()) << "clock " << t;
        ASSERT_EQ(r.status, (ref.out ? 0x80 : 0) | 0x36) << "clock " << t;
        ASSERT_EQ(m.pit_output(0), ref.out) << "clock " << t;
        high += ref.out;
        const bool was = ref.out;
        const uint64_t next_rise = m.pit_next_rise();
        ref.clock();
        m.step_clock(1);
        if (!was && ref.out) {
            ++rises;
            EXPECT_EQ(next_rise, m.instructions()) << "IRQ 0 at the rising edge, clock " << t + 1;
        }
    }
    EXPECT_EQ(high, periods * ((n + 1) / 2)) << "high (N + 1) / 2 clocks a period, odd or even";
    EXPECT_EQ(rises, periods);
}

INSTANTIATE_TEST_SUITE_P(Timer, SquareWaveCounts, testing::Values(5965u, 5964u, 7u, 6u, 3u, 65535u));

// NULL COUNT, the counter latch and the read-back command's latches: a
// latched count or status holds until it is read, a second latch before
// that is ignored, the status comes before the count, and the low/high
// flip-flop turns with each byte read until a control word puts it back.
TEST(Timer, LatchesHoldUntilReadAndTheFlipFlopTurns)
{
    Machine m;
    m.port_out(0x43, 0x36);
    m.port_out(0x43, 0xE2);   // status only
    EXPECT_EQ(m.port_in(0x40) & 0x40, 0x40) << "NULL COUNT after a control word";
    m.port_out(0x40, 0x4D);
    m.port_out(0x43, 0xE2);
    EXPECT_EQ(m.port_in(0x40) & 0x40, 0x40) << "and after the count's first byte";
    m.port_out(0x40, 0x17);   // 5965
    m.port_out(0x43, 0xE2);
    EXPECT_EQ(m.port_in(0x40), 0xB6) << "count in: OUT high, NULL COUNT 0";

    m.step_clock(10);          // count 5964 - 20
    m.port_out(0x43, 0x00);   // counter latch
    m.step_clock(5);
    m.port_out(0x43, 0x00);   // ignored: the first latch holds
    EXPECT_EQ(m.port_in(0x40), (5944 & 0xFF));
    m.step_clock(3);
    EXPECT_EQ(m.port_in(0x40), 5944 >> 8);
    EXPECT_EQ(m.port_in(0x40) | (m.port_in(0x40) << 8), 5964 - 2 * 18) << "then the running count";

    m.port_out(0x43, 0xC2);   // status and count of this moment (clock 18)
    m.step_clock(3000);        // clock 3018: the low half
    m.port_out(0x43, 0xC2);   // ignored for both
    EXPECT_EQ(m.port_in(0x40), 0xB6) << "the status latched while OUT was high";
    EXPECT_EQ(m.port_in(0x40) | (m.port_in(0x40) << 8), 5964 - 2 * 18);
    m.port_out(0x43, 0xE2);
    EXPECT_EQ(m.port_in(0x40), 0x36) << "OUT low now";

    const int low = 5964 - 2 * (3018 - 2983);
    m.port_out(0x43, 0xD2);   // count only
    EXPECT_EQ(m.port_in(0x40) | (m.port_in(0x40) << 8), low);

    // One byte read turns the flip-flop: the next pair is high, then low.
    m.port_out(0x43, 0x00);
    (void)m.port_in(0x40);
    (void)m.port_in(0x40);
    (void)m.port_in(0x40);    // running count's low byte; the high byte comes next
    m.port_out(0x43, 0x00);
    const uint8_t first = m.port_in(0x40), second = m.port_in(0x40);
    EXPECT_EQ(first, low >> 8) << "a latch does not put the flip-flop back: high byte first";
    EXPECT_EQ(second, low & 0xFF);
    m.port_out(0x43, 0x36);   // a control word does
    m.port_out(0x40, 0x4D);
    m.port_out(0x40, 0x17);
    EXPECT_EQ(m.port_in(0x40) | (m.port_in(0x40) << 8), 5964);
}

// Two emulators' timers, for the clients that must tell: one ignores the
// read-back command (the bytes read are the running count), one counts
// mode 3 down by ones over the whole period.
TEST(Timer, EmulatorFaultsOnRequest)
{
    pcm::Config ignores;
    ignores.pit_ignores_readback = true;
    Machine a(ignores);
    program(a, 0x36, 5965);
    a.step_clock(7);
    const ReadBack r = read_back(a);
    EXPECT_EQ(r.status, (5964 - 14) & 0xFF) << "the running count's low byte";
    EXPECT_EQ(r.count, ((5964 - 14) >> 8) | (((5964 - 14) & 0xFF) << 8));

    pcm::Config ones;
    ones.pit_mode3_by_ones = true;
    Machine b(ones);
    program(b, 0x36, 5965);
    b.step_clock(7);
    EXPECT_EQ(read_back(b).count, 5965 - 7);
    b.step_clock(3000);
    const ReadBack low = read_back(b);
    EXPECT_EQ(low.count, 5965 - 3007);
    EXPECT_EQ(low.status, 0x36) << "OUT low in the second half";
}

}  // namespace

namespace {

// OCW3 at port 20h picks what the next read of port 20h gives: 0Ah the
// request register (an IRQ 0 pending while interrupts are off shows there),
// 0Bh the in-service register.
TEST(InterruptController, Ocw3ReadsRequestAndInServiceRegisters)
{
    Machine m;
    m.port_out(0x21, 0x00);
    m.port_out(0x20, 0x0A);
    EXPECT_EQ(m.port_in(0x20), 0x00);
    m.raise_irq(0);
    m.raise_irq(1);
    EXPECT_EQ(m.port_in(0x20), 0x03) << "IRQ 0 and 1 pending";
    m.port_out(0x20, 0x0B);
    EXPECT_EQ(m.port_in(0x20), 0x00) << "none in service";
    EXPECT_EQ(m.port_in(0x20), 0x00) << "the choice holds for later reads";
    m.port_out(0x20, 0x0A);
    EXPECT_EQ(m.port_in(0x20), 0x03);
}

}  // namespace
