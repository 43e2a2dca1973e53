// The kit's stamps (korve_stamp, korve_stamp_us; KORVE_STAMP and
// KORVE_STAMP_US) in client programs as gcc -m16, bcc, Open Watcom and NASM
// build them, on the model's 8254 with KORVE.COM resident. Each stamp is checked
// against the timer itself: the instruction count of the stamp's read-back
// command (port 43h, C2h) in the port trace gives the moment, channel 0's
// rising edges (from the count's load, 5965 clocks apart) give the tick and
// the phase the stamp must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "client_run.h"

namespace {

constexpr uint32_t N = KORVE_TIMER_DIVISOR;
constexpr int ASK_READ_BACKS = 16;   // the first stamp's questions to the timer
const char* const CLIENTS[] = {
    "STAMPG.COM", "STAMPB.COM", "STAMPA.COM",
#ifdef KORVE_WATCOM  // the same source by Open Watcom: tiny, small, large
    "WSTMT.COM",  "WSTMS.EXE",  "WSTML.EXE",
#endif
};

struct Stamp {
    uint32_t ticks;
    uint32_t phase;
    uint32_t known;
};

std::vector<Stamp> stamps_of(const std::string& output)
{
    std::vector<Stamp> v;
    std::istringstream in(output);
    std::string name, t, p, k;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        if (w >> name >> t >> p >> k && name == "S") {
            v.push_back({hex(t), hex(p), hex(k)});
        }
    }
    return v;
}

std::vector<uint64_t> read_backs(const pcm::Machine& m)
{
    std::vector<uint64_t> v;
    for (const auto& w : m.port_writes(0x43)) {
        if (w.value == 0xC2) {
            v.push_back(w.icount);
        }
    }
    return v;
}

// What the timer says at instruction count `at`: channel 0 rises at
// first_edge + k * N; KORVE counts each edge after the count was set to
// `base` (before first_edge).
struct Timeline {
    uint64_t first_edge;
    uint32_t base;
    uint32_t ticks(uint64_t at) const
    {
        return at < first_edge ? base : base + uint32_t((at - first_edge) / N + 1);
    }
    uint32_t phase(uint64_t at) const { return uint32_t((at + N - first_edge % N) % N); }
    uint64_t last_edge(uint64_t at) const { return at - phase(at); }
};

struct SweepRun {
    ClientRun run;
    std::vector<Stamp> stamps;
    std::vector<uint64_t> latches;   // the sweep's read-backs, one a stamp
    Timeline time;
    std::vector<uint64_t> irq0;      // deliveries of IRQ 0
};

SweepRun sweep(pcm::Machine& m, const char* program, const char* tail, uint32_t start_ticks)
{
    SweepRun s;
    KorveCopy korve(m);
    EXPECT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    korve.set_dword(field::tick_count, start_ticks);
    s.time = {m.pit_next_rise(), start_ticks};
    m.clear_traces();
    pcm::Schedule sched;
    sched.irq0_from_pit = true;
    s.run = run_client(m, program, tail, sched);
    s.stamps = stamps_of(s.run.output);
    const auto all = read_backs(m);
    if (all.size() >= size_t(ASK_READ_BACKS)) {
        s.latches.assign(all.begin() + ASK_READ_BACKS + 1, all.end());   // the sweep's first stamp too
    }
    for (const auto& e : m.entries()) {
        if (e.kind == pcm::Entry::Kind::Irq && e.irq == 0) {
            s.irq0.push_back(e.icount);
        }
    }
    return s;
}

// Stamps taken after a tick and k more instructions, k = 0, 1, 2 ...,
// with interrupts on (S), and with interrupts off from the tick to the
// stamp (I: the later ones after the next rising edge, its IRQ 0 pending),
// from a count of FFFFFFF0h so that the
// count wraps in each sweep: every stamp's tick and phase are the timer's
// at its read-back, the sweeps together fall on every clock of the period,
// and none goes backwards.
struct SweepCase {
    const char* tail;
    size_t stamps;
    bool interrupts_off;
};

TEST(Stamps, EveryStampIsTheTimersMomentAndNoneGoesBackwards)
{
    const SweepCase cases[] = {{" S", 11930, false}, {" I", 8000, true}};
    for (const char* program : CLIENTS) {
        std::set<uint32_t> phases;
        for (const SweepCase& c : cases) {
            SCOPED_TRACE(std::string(program) + c.tail);
            pcm::Config cfg;
            cfg.max_instructions = 1000000000;
            pcm::Machine m(cfg);
            const SweepRun s = sweep(m, program, c.tail, 0xFFFFFFF0u);
            ASSERT_EQ(s.run.exit.kind, pcm::ExitKind::Terminate) << s.run.output.substr(0, 200);
            ASSERT_GE(s.stamps.size(), c.stamps) << "a stamp for each k, and again where the BIOS took a tick";
            ASSERT_EQ(s.latches.size(), s.stamps.size()) << "one read-back a stamp after the first stamp's 16";
            size_t pending = 0, wrong = 0;
            uint64_t last = 0;
            for (size_t i = 0; i < s.stamps.size(); ++i) {
                const uint64_t at = s.latches[i];
                const Stamp& st = s.stamps[i];
                const uint32_t ticks = s.time.ticks(at), phase = s.time.phase(at);
                phases.insert(phase);
                const auto delivered = std::lower_bound(s.irq0.begin(), s.irq0.end(), s.time.last_edge(at));
                if (at >= s.time.first_edge && (delivered == s.irq0.end() || *delivered > at)) {
                    ++pending;   // the edge came, its IRQ 0 not yet taken
                }
                if (st.known != 1 || st.ticks != ticks || st.phase != phase) {
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "stamp " << i << " at " << at << ": " << hex8(st.ticks) << " phase "
                                      << st.phase << " known " << st.known << ", the timer " << hex8(ticks)
                                      << " phase " << phase;
                    }
                }
                // clocks since the count was FFFFFFF0h, the wrap unfolded
                const uint64_t clocks = uint64_t(uint32_t(st.ticks - 0xFFFFFFF0u)) * N + st.phase;
                EXPECT_GE(clocks, last) << "stamp " << i << " went backwards";
                last = clocks;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(s.stamps.front().ticks, 0xFFFFFF00u) << "the sweep starts before the wrap";
            EXPECT_LT(s.stamps.back().ticks, 0x10000u) << "and ends after it";
            if (c.interrupts_off) {
                EXPECT_GT(pending, size_t(N / 4)) << "stamps with IRQ 0 pending";
            }
            EXPECT_TRUE(m.anomalies().empty());
        }
        std::string missing;
        for (uint32_t p = 0; p < N && missing.size() < 200; ++p) {
            if (!phases.count(p)) {
                missing += " " + std::to_string(p);
            }
        }
        EXPECT_EQ(phases.size(), size_t(N)) << program << ": the stamps fell on every clock of the period; missing"
                                            << missing;
    }
}

// korve_stamp_us against the clocks between two stamps, in 64 bits: the
// client's table (one clock, a tick, a borrowed phase, the wrap, an hour,
// the longest answer and one clock past it, backwards) and 400 pairs from
// a pseudo-random sequence, some past the longest answer.
TEST(Stamps, MicrosecondsAreTheClocksBetweenExactlyOrTooLong)
{
    for (const char* program : CLIENTS) {
        SCOPED_TRACE(program);
        pcm::Machine m;
        KorveCopy korve(m);
        ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        const ClientRun r = run_client(m, program, " U");
        ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        std::istringstream in(r.output);
        std::string line;
        size_t lines = 0, too_long = 0, hour = 0;
        while (std::getline(in, line)) {
            std::istringstream w(line);
            std::string name, ft, fp, tt, tp, us;
            if (!(w >> name >> ft >> fp >> tt >> tp >> us) || name != "U") {
                continue;
            }
            ++lines;
            const int64_t clocks = int64_t(uint32_t(hex(tt) - hex(ft))) * N + int64_t(hex(tp)) - int64_t(hex(fp));
            const bool backwards = uint32_t(hex(tt) - hex(ft)) >= 0x80000000u ||
                                   (hex(tt) == hex(ft) && hex(tp) < hex(fp));
            const uint64_t exact = clocks < 0 ? 0 : uint64_t(clocks) * 1000000u / KORVE_PIT_HZ;
            const uint32_t expect = backwards || clocks < 0 || exact >= 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(exact);
            EXPECT_EQ(hex(us), expect) << line;
            too_long += expect == 0xFFFFFFFFu;
            hour += exact >= 3600000000u && expect != 0xFFFFFFFFu;
        }
        EXPECT_EQ(lines, 415u);
        EXPECT_GT(too_long, 50u);
        EXPECT_GT(hour, 20u) << "answers past an hour";
    }
}

// What the first stamp finds out about the timer: KORVE's 8254 gives the
// phase; a timer that ignores the read-back command (three bytes of the
// running count come back, its flip-flop left turned) and one that counts
// mode 3 down by ones give none, and the stamps count whole ticks, with
// the flip-flop back the right way round for a plain latch read after.
struct TimerCase {
    const char* what;
    bool ignores_readback;
    bool by_ones;
    uint32_t known;
};

class TimerKinds : public testing::TestWithParam<TimerCase> {};

TEST_P(TimerKinds, StampsSayWhetherThePhaseIsKnown)
{
    const TimerCase& c = GetParam();
    for (const char* program : CLIENTS) {
        SCOPED_TRACE(program);
        pcm::Config cfg;
        cfg.pit_ignores_readback = c.ignores_readback;
        cfg.pit_mode3_by_ones = c.by_ones;
        pcm::Machine m(cfg);
        KorveCopy korve(m);
        ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        korve.set_dword(field::tick_count, 1000);
        const Timeline time{m.pit_next_rise(), 1000};
        m.clear_traces();
        pcm::Schedule sched;
        sched.irq0_from_pit = true;
        const ClientRun r = run_client(m, program, " P", sched);
        ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("KNOWN").at(0)), c.known) << r.output;
        const auto st = stamps_of(r.output);
        ASSERT_EQ(st.size(), 20u);
        const auto latches = read_backs(m);
        ASSERT_GE(latches.size(), 4u);
        for (size_t i = 0; i < st.size(); ++i) {
            EXPECT_EQ(st[i].known, c.known);
            if (c.known) {
                const uint64_t at = latches.at(4 + ASK_READ_BACKS + i);
                EXPECT_EQ(st[i].phase, time.phase(at));
                EXPECT_EQ(st[i].ticks, time.ticks(at)) << r.output;
            } else {
                EXPECT_EQ(st[i].phase, 0u);
                EXPECT_GE(st[i].ticks, 1000u);
                EXPECT_LE(st[i].ticks, 1002u);
                if (i) {
                    EXPECT_GE(st[i].ticks, st[i - 1].ticks);
                }
            }
        }
        if (!c.known) {
            EXPECT_LE(latches.size(), 4u + size_t(ASK_READ_BACKS)) << "no read-back after the first stamp found none";
        }
        // the latch read after the stamps: a count channel 0 can hold, low byte first
        const uint32_t count = hex(l.at("L").at(0));
        EXPECT_LE(count, N) << "flip-flop turned: bytes swapped";
        if (!c.by_ones) {
            EXPECT_EQ(count % 2, 0u);
        }
        EXPECT_TRUE(m.anomalies().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Stamps, TimerKinds,
                         testing::Values(TimerCase{"Chip", false, false, 1},
                                         TimerCase{"IgnoresReadBack", true, false, 0},
                                         TimerCase{"CountsModeThreeByOnes", false, true, 0}),
                         [](const testing::TestParamInfo<TimerCase>& i) { return std::string(i.param.what); });

}  // namespace
