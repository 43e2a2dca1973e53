// The rate check at its class edges and what it does to the speaker, in both
// kits, on the real KORVE.COM in the PC model: korve_check_rate in KITCLI.COM
// (g++) and BCCCLI.COM (bcc), KORVE_CHECK_RATE in KITASM.COM (NASM).
//   - Rates swept across each documented class boundary, 198.00 and 202.00
//     Hz (KORVE_RATE_OK), 17.50 and 19.00 Hz (KORVE_RATE_STANDARD), in the
//     C kit (g++) and in NASM: every run's class is the one its own measured
//     rate has by those bounds, and the sweep measures rates on both sides
//     of each bound as close to it as the measure resolves: at 18 Hz the
//     bound itself and the hundredth of a hertz beyond it; at 200 Hz, where
//     a poll of the loop is some 0.03 to 0.06 Hz, within 0.08 Hz.
//   - Port 61h, from every setting of the speaker bits that a program may
//     leave: while channel 2 is programmed and read, its gate is on and the
//     speaker's data bit off (the speaker is silent); afterwards the port is
//     exactly as found.
// The model's channel 2 counts one clock an instruction; the ticks come at
// chosen instruction counts, so a rate of r Hz is a tick every 1193182 / r
// instructions.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr double PIT_HZ = 1193182.0;

struct Checker {
    const char* name;
    const char* file;
    const char* tail;
};

void PrintTo(const Checker& c, std::ostream* os) { *os << c.name; }

const Checker CHECKERS[] = {
    {"Gxx", "KITCLI.COM", " R"},
    {"Bcc", "BCCCLI.COM", ""},  // after its wait of 20 ticks
    {"Nasm", "KITASM.COM", " C"},
#ifdef KORVE_WATCOM  // Open Watcom: tiny (.COM), small and large (.EXE)
    {"WatcomTiny", "WCLIT.COM", ""},  // BCCCLI's source: after its wait
    {"WatcomSmall", "WCLIS.EXE", ""},
    {"WatcomLarge", "WCLIL.EXE", ""},
#endif
};

struct Measured {
    ClientRun run;
    uint32_t rate_class = ~0u;
    uint32_t centihertz = 0;
};

// The class that the documented bounds give a measured rate.
uint32_t documented_class(uint32_t centihertz)
{
    if (centihertz == 0) {
        return KORVE_RATE_STOPPED;
    }
    if (centihertz >= 19800 && centihertz <= 20200) {
        return KORVE_RATE_OK;
    }
    if (centihertz >= 1750 && centihertz <= 1900) {
        return KORVE_RATE_STANDARD;
    }
    return KORVE_RATE_OTHER;
}

// One check, IRQ 0 every `period` instructions (rounded to the instruction)
// from the start of the client's run on.
Measured measure(pcm::Machine& m, const Checker& c, double period)
{
    pcm::Schedule s;
    const uint64_t base = m.instructions();
    for (int k = 1; k * period < 2'000'000; ++k) {
        s.actions.push_back({base + static_cast<uint64_t>(std::llround(k * period)), [&m] { m.raise_irq(0); }});
    }
    m.clear_traces();
    Measured r{run_client(m, c.file, c.tail, s)};
    EXPECT_EQ(r.run.exit.status, 0) << r.run.output;
    const auto l = lines_of(r.run.output);
    if (!l.count("RATE") || (!l.count("CHZ") && l.at("RATE").size() < 2)) {
        ADD_FAILURE() << c.file << " gave no rate:\n" << r.run.output;
        return r;
    }
    r.rate_class = hex(l.at("RATE")[0]);
    r.centihertz = hex(l.count("CHZ") ? l.at("CHZ")[0] : l.at("RATE")[1]);
    return r;
}

class KitRateCheck : public Installed, public ::testing::WithParamInterface<Checker> {};
class KitRateBounds : public KitRateCheck {};
class KitRateSpeaker : public KitRateCheck {};

// Per bound, 97 or 25 rates in steps of a quarter of a hundredth of a hertz,
// the bound in their middle.
TEST_P(KitRateBounds, ClassAtEachBoundIsTheDocumentedOne)
{
    struct Bound {
        uint32_t centihertz;  // the documented bound, inside its class
        int outward;          // -1: the class lies above it, +1: below it
        double spread;        // the sweep, bound - spread to bound + spread (hundredths of Hz)
        uint32_t reach;       // how far from the bound the closest rate measured on each side may lie
    };
    const Bound bounds[] = {
        {19800, -1, 12, 8},
        {20200, +1, 12, 8},
        {1750, -1, 3, 0},
        {1900, +1, 3, 0},
    };
    for (const Bound& b : bounds) {
        SCOPED_TRACE("the bound at " + std::to_string(b.centihertz) + " hundredths of Hz");
        std::set<uint32_t> seen;
        for (double target = b.centihertz - b.spread; target <= b.centihertz + b.spread; target += 0.25) {
            const double period = PIT_HZ * 100 / target;
            const Measured r = measure(m, GetParam(), period);
            ASSERT_EQ(r.rate_class, documented_class(r.centihertz))
                << "measured " << r.centihertz << " hundredths of Hz, ticks every " << period << " instructions";
            // The measure itself: within a few polls of latency at its edges.
            ASSERT_NEAR(double(r.centihertz), target, std::max(2.0, target * 0.0006)) << r.run.output;
            seen.insert(r.centihertz);
        }
        uint32_t inside = ~0u, outside = ~0u;  // distances from the bound
        for (const uint32_t c : seen) {
            const int beyond = (static_cast<int>(c) - static_cast<int>(b.centihertz)) * b.outward;
            if (beyond <= 0) {
                inside = std::min(inside, static_cast<uint32_t>(-beyond));
            } else {
                outside = std::min(outside, static_cast<uint32_t>(beyond - 1));
            }
        }
        EXPECT_LE(inside, b.reach) << "the closest rate measured inside the bound";
        EXPECT_LE(outside, b.reach) << "the closest rate measured outside the bound, less a hundredth";
    }
}

// The sweep in the kits whose poll loops resolve the bounds (bcc's, some
// three times longer, measures 200 Hz in steps of about 0.2 Hz).
INSTANTIATE_TEST_SUITE_P(Kit, KitRateBounds, ::testing::Values(CHECKERS[0], CHECKERS[2]),
                         [](const auto& info) { return std::string(info.param.name); });

// A program (one that played a tone, for one) leaves port 61h with the
// speaker bits as it likes: the gate of channel 2 (bit 0) and the speaker's
// data bit (bit 1).
TEST_P(KitRateSpeaker, SilentWhileMeasuringAndPort61hGivenBack)
{
    for (const uint8_t found : {0x30, 0x31, 0x32, 0x33}) {
        SCOPED_TRACE("port 61h found at " + hex8(found));
        const std::vector<uint8_t> leave = {0xB0, found, 0xE6, 0x61,  // mov al, found; out 61h, al
                                            0xB8, 0x00, 0x4C, 0xCD, 0x21};
        ASSERT_EQ(m.run_program(m.load_com_bytes(leave, "TONE.COM")).kind, pcm::ExitKind::Terminate);
        ASSERT_EQ(unsigned(m.port61()), unsigned(found));
        const Measured r = measure(m, GetParam(), 5965);
        EXPECT_EQ(r.rate_class, static_cast<uint32_t>(KORVE_RATE_OK)) << r.run.output;
        // Port 61h as each access to channel 2 saw it.
        uint8_t port61 = found;
        size_t channel2 = 0;
        for (const pcm::PortAccess& a : m.port_trace()) {
            if (a.port == 0x61 && a.write) {
                port61 = static_cast<uint8_t>(a.value);
            } else if (a.port == 0x42 || a.port == 0x43) {
                ++channel2;
                ASSERT_EQ(port61 & 0x03, 0x01) << "port 61h " << hex8(port61) << " when port " << std::hex << a.port
                                               << (a.write ? " was written" : " was read");
            }
        }
        EXPECT_GT(channel2, 100u) << "channel 2 programmed and polled";
        EXPECT_EQ(unsigned(port61), unsigned(found)) << "the last write to port 61h";
        EXPECT_EQ(unsigned(m.port61()), unsigned(found));
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, KitRateSpeaker, ::testing::ValuesIn(CHECKERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
