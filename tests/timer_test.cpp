// The timer tick service of the real KORVE.COM: the timer programming at
// installation, the count and its cadence of passing interrupts on to the
// previous INT 08h handler, the interrupt flag discipline inside the handler,
// and the registers that the interrupted program finds on return.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "handler_helpers.h"
#include "contexts.h"
#include "korve_fixture.h"

namespace {

constexpr uint16_t TIMER_DIVISOR = 5965;
constexpr double TIMER_RATE_HZ = 200.0305;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;

bool is_timer_port(uint16_t port)
{
    return port >= 0x40 && port <= 0x43;
}

class Timer : public Installed {
protected:
    pcm::Entry tick() { return m.interrupt(ctx, 0); }
    uint32_t count() const { return korve.dword(field::tick_count); }

    // End-of-interrupt writes to port 20h since the last clear_traces, by
    // the code segment that made them.
    size_t eois_from(uint16_t segment) const
    {
        const auto writes = m.port_writes(PIC_COMMAND_PORT);
        return std::count_if(writes.begin(), writes.end(), [&](const pcm::PortAccess& w) {
            return w.value == 0x20 && w.at.seg == segment;
        });
    }
    size_t manager_eois() const { return eois_from(korve.code_segment()); }
    size_t bios_eois() const { return eois_from(m.bios_timer_handler().seg); }

    // The restore of timer_handler: from its STI (timer_restore, exclusive)
    // to its IRETW, the last byte of the routine (inclusive).
    std::pair<uint16_t, uint16_t> restore_window() const
    {
        const uint16_t sti = static_cast<uint16_t>(korve.symbol("timer_restore"));
        const uint16_t iret = static_cast<uint16_t>(korve.symbol("timer_handler") + korve.symbol_size("timer_handler") - 1);
        EXPECT_EQ(m.peek8(korve.code_segment(), sti), 0xFB) << "timer_restore is not an STI";
        EXPECT_EQ(m.peek8(korve.code_segment(), iret), 0xCF) << "timer_handler does not end in IRETW";
        return {sti, iret};
    }

    pcm::Regs ctx = pcm::Machine::client_context();
};

// ---- timer programming ------------------------------------------------------

TEST(TimerProgramming, ThreeWritesInOrderWithInterruptsEnabled)
{
    pcm::Machine m;
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);

    std::vector<pcm::PortAccess> timer;
    for (const pcm::PortAccess& a : m.port_trace()) {
        if (a.write && is_timer_port(a.port)) {
            timer.push_back(a);
        }
    }
    // Exactly these three timer writes, so nothing else reached the timer between them.
    ASSERT_EQ(timer.size(), 3u);
    const std::pair<uint16_t, uint8_t> expected[] = {{0x43, 0x36}, {0x40, 0x4D}, {0x40, 0x17}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timer[i].port, expected[i].first);
        EXPECT_EQ(timer[i].value, expected[i].second);
        EXPECT_EQ(timer[i].size, 1);
    }
    EXPECT_EQ(m.pit_control(), 0x36);
    EXPECT_EQ(m.pit_divisor(), TIMER_DIVISOR);
    EXPECT_NEAR(m.pit_rate_hz(), TIMER_RATE_HZ, 5e-5);

    // The same start again, probing IF just before and just after each of the
    // three writes: the model runs deterministically, so the writes fall on
    // the same instruction counts.
    pcm::Machine again;
    KorveCopy second(again);
    std::vector<uint32_t> flags;
    pcm::Schedule s;
    for (const pcm::PortAccess& w : timer) {
        for (uint64_t at : {w.icount - 1, w.icount}) {
            s.actions.push_back({at, [&] { flags.push_back(again.regs().eflags); }});
        }
    }
    ASSERT_EQ(second.run(s).kind, pcm::ExitKind::Resident);
    std::vector<uint64_t> icounts;
    for (const pcm::PortAccess& a : again.port_trace()) {
        if (a.write && is_timer_port(a.port)) {
            icounts.push_back(a.icount);
        }
    }
    ASSERT_EQ(icounts, (std::vector<uint64_t>{timer[0].icount, timer[1].icount, timer[2].icount}));
    ASSERT_EQ(flags.size(), 6u);
    for (uint32_t f : flags) {
        EXPECT_TRUE(f & pcm::FLAG_IF) << "interrupts disabled around the timer programming";
    }
}

TEST_F(Timer, SecondStartKeepsRateAndResidentCount)
{
    for (int i = 0; i < 30; ++i) {
        tick();
    }
    ASSERT_EQ(count(), 30u);

    KorveCopy again(m);
    m.clear_traces();
    pcm::Schedule s;
    s.irq0_every = 700;  // the timer goes on interrupting while the second copy runs
    EXPECT_EQ(again.run(s).kind, pcm::ExitKind::Terminate);
    const size_t during = entries_of(m, TIMER_VECTOR).size();
    EXPECT_GT(during, 0u);
    for (const pcm::Entry& e : entries_of(m, TIMER_VECTOR)) {
        EXPECT_EQ(e.handler, korve.handler("timer_handler"));
    }

    // The second start wrote the same count again and left the resident handler in place.
    std::vector<std::pair<uint16_t, uint32_t>> timer;
    for (const pcm::PortAccess& a : m.port_trace()) {
        if (a.write && is_timer_port(a.port)) {
            timer.emplace_back(a.port, a.value);
        }
    }
    EXPECT_EQ(timer, (std::vector<std::pair<uint16_t, uint32_t>>{{0x43, 0x36}, {0x40, 0x4D}, {0x40, 0x17}}));
    EXPECT_EQ(m.pit_divisor(), TIMER_DIVISOR);
    EXPECT_NEAR(m.pit_rate_hz(), TIMER_RATE_HZ, 5e-5);
    EXPECT_EQ(m.vector(TIMER_VECTOR), korve.handler("timer_handler"));
    EXPECT_EQ(count(), 30u + during);

    for (int i = 0; i < 20; ++i) {
        tick();
    }
    EXPECT_EQ(count(), 50u + during);
    EXPECT_TRUE(m.anomalies().empty());
}

// ---- count and cadence -----------------------------------------------------

TEST_F(Timer, EveryEleventhInterruptIsPassedOn)
{
    ASSERT_EQ(count(), 0u);
    ASSERT_EQ(korve.dword(field::old_timer_vector),
              uint32_t(m.bios_timer_handler().seg) << 16 | m.bios_timer_handler().off);
    for (uint32_t n = 1; n <= 45; ++n) {
        SCOPED_TRACE(n);
        m.clear_traces();
        const pcm::Entry e = tick();
        const bool chained = n % 11 == 0;
        EXPECT_EQ(count(), n);
        EXPECT_EQ(e.bios_timer_calls, chained ? 1u : 0u);
        EXPECT_EQ(manager_eois(), chained ? 0u : 1u);
        EXPECT_EQ(bios_eois(), chained ? 1u : 0u);
        EXPECT_EQ(e.eois, 1u);
        EXPECT_FALSE(m.in_service(0));
        EXPECT_EQ(m.bios_ticks(), n / 11);
        EXPECT_TRUE(m.anomalies().empty());
    }
}

TEST_F(Timer, HundredThousandInterruptsEachAcknowledgedOnce)
{
    constexpr uint32_t N = 100000;
    uint64_t chained = 0, misplaced = 0, own_eois = 0, eois = 0;
    for (uint32_t n = 1; n <= N; ++n) {
        const pcm::Entry e = tick();
        chained += e.bios_timer_calls;
        misplaced += e.bios_timer_calls != (n % 11 == 0 ? 1u : 0u);
        eois += e.eois;
        if (e.bios_timer_calls == 0) {
            own_eois += e.eois;
        }
        if (n % 1000 == 0) {
            ASSERT_TRUE(m.anomalies().empty()) << m.anomalies().front().what << " by interrupt " << n;
            m.clear_traces();
        }
    }
    EXPECT_EQ(count(), N);
    EXPECT_EQ(chained, N / 11);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(own_eois, N - N / 11);
    EXPECT_EQ(eois, N);
    EXPECT_EQ(m.eoi_count(), eois);
    EXPECT_EQ(m.bios_timer_calls(), N / 11);
    EXPECT_EQ(m.bios_ticks(), N / 11);
    EXPECT_FALSE(m.in_service(0));
}

TEST_F(Timer, CountCarriesIntoHighWordAndWraps)
{
    struct Case {
        uint32_t start;
        std::vector<uint32_t> passed_on;  // counts that reach the previous handler
        int interrupts;
    };
    const Case cases[] = {
        {0x0000FFFEu, {}, 3},                       // FFFF, 10000h, 10001h
        {0xFFFFFFFBu, {0xFFFFFFFCu, 0u, 11u}, 17},  // the wrap moves the cadence
    };
    for (const Case& c : cases) {
        korve.set_dword(field::tick_count, c.start);
        for (int i = 1; i <= c.interrupts; ++i) {
            const uint32_t expected = c.start + static_cast<uint32_t>(i);
            SCOPED_TRACE(testing::Message() << std::hex << "count " << expected);
            m.clear_traces();
            const pcm::Entry e = tick();
            const bool chained =
                std::find(c.passed_on.begin(), c.passed_on.end(), expected) != c.passed_on.end();
            EXPECT_EQ(count(), expected);
            EXPECT_EQ(e.bios_timer_calls, chained ? 1u : 0u);
            EXPECT_EQ(manager_eois(), chained ? 0u : 1u);
            EXPECT_EQ(e.eois, 1u);
            EXPECT_TRUE(m.anomalies().empty());
        }
    }
    // The carry: 0000FFFFh + 1 reads 00010000h.
    korve.set_dword(field::tick_count, 0x0000FFFFu);
    tick();
    EXPECT_EQ(korve.word(field::tick_count), 0x0000u);
    EXPECT_EQ(korve.word(field::tick_count + 2), 0x0001u);
}

TEST_F(Timer, RegistersComeBackOnBothPaths)
{
    for (const pcm::Regs& c : {pcm::Machine::client_context(), loud_context(), quiet_context()}) {
        SCOPED_TRACE(c.str());
        ctx = c;
        int paths[2] = {0, 0};
        for (int i = 0; i < 22; ++i) {
            const pcm::Entry e = tick();
            ++paths[e.bios_timer_calls];
            EXPECT_EQ(e.before.diff(e.after), "");
            EXPECT_EQ(e.after.eflags, c.eflags);
            EXPECT_EQ(e.after.esp, c.esp);
        }
        EXPECT_EQ(paths[0], 20);
        EXPECT_EQ(paths[1], 2);
    }
}

// ---- the handler at instruction level ---------------------------------------

// One machine state seen before an instruction of a client run.
struct Sample {
    pcm::Regs regs;
    uint32_t count;
    uint64_t eois;
    uint64_t bios_calls;
    uint16_t word_at_sp4;  // SS:SP+4: the flags image under a far return address
};

class TimerInstructions : public Timer {
protected:
    // Runs a client that keeps interrupts enabled, raises IRQ 0 once it runs
    // and samples the machine before each of the following instructions.
    // `also` may act on a sample (e.g. raise IRQ 0 again).
    std::vector<Sample> run_client(const std::function<void(const Sample&)>& also = {})
    {
        std::vector<uint8_t> body = {0xFB};  // sti
        const auto stretch = nops(400);
        body.insert(body.end(), stretch.begin(), stretch.end());
        client = m.load_com_bytes(client_image(body), "CLIENT.COM");
        std::vector<Sample> samples;
        const uint64_t start = m.instructions() + 3;
        const pcm::Schedule s = probe_each_instruction(start, 300, [&](uint64_t k) {
            if (k == 0) {
                m.raise_irq(0);
            }
            const pcm::Regs r = m.regs();
            samples.push_back({r, count(), m.eoi_count(), m.bios_timer_calls(),
                               m.peek16(r.ss, static_cast<uint16_t>(r.sp() + 4))});
            if (also) {
                also(samples.back());
            }
        });
        EXPECT_EQ(m.run_program(client, s).kind, pcm::ExitKind::Terminate);
        return samples;
    }

    bool in_manager(const Sample& s) const { return s.regs.cs == korve.code_segment(); }
    bool in_bios(const Sample& s) const { return s.regs.cs == m.bios_timer_handler().seg; }
    bool in_client(const Sample& s) const { return s.regs.cs == client.psp; }

    pcm::Program client;
};

// Acknowledged and passed-on increments that change both words: the high
// word is stored first; interrupts are off through the count, the end of
// interrupt or the previous handler, and on again for the restore. Entered
// through IRQ 0 they are already off; entered from a handler hooked in front
// of the manager that enables them and calls it as an interrupt (STI, PUSHF,
// far call), as a TSR loaded later may do, the handler disables them itself
// before it touches the count.
TEST_F(TimerInstructions, HighWordFirstAndInterruptFlagDiscipline)
{
    struct Case {
        const char* path;
        uint32_t start, next;
        bool chained;
        bool front;  // entered from a handler in front with interrupts enabled
    };
    const Case cases[] = {
        {"acknowledged", 0x0000FFFFu, 0x00010000u, false, false},
        {"passed on", 0x000AFFFFu, 0x000B0000u, true, false},  // B0000h = 11 * 65536
        {"acknowledged, from a front handler", 0x0000FFFFu, 0x00010000u, false, true},
        {"passed on, from a front handler", 0x000AFFFFu, 0x000B0000u, true, true},
    };
    const pcm::FarPtr manager = korve.handler("timer_handler");
    // sti; pushf; call far timer_handler; iret
    const pcm::FarPtr front = m.place_code({0xFB, 0x9C, 0x9A, static_cast<uint8_t>(manager.off),
                                            static_cast<uint8_t>(manager.off >> 8), static_cast<uint8_t>(manager.seg),
                                            static_cast<uint8_t>(manager.seg >> 8), 0xCF});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m.set_vector(TIMER_VECTOR, c.front ? front : manager);
        korve.set_dword(field::tick_count, c.start);
        m.clear_traces();
        const uint64_t eois0 = m.eoi_count();
        const uint64_t bios0 = m.bios_timer_calls();
        const std::vector<Sample> samples = run_client();

        std::vector<uint32_t> values;
        for (const Sample& s : samples) {
            if (values.empty() || values.back() != s.count) {
                values.push_back(s.count);
            }
        }
        const uint32_t high_first = (c.next & 0xFFFF0000u) | (c.start & 0xFFFFu);
        EXPECT_EQ(values, (std::vector<uint32_t>{c.start, high_first, c.next}));

        // The handler's instructions: from its entry until it leaves the manager's code.
        const auto first = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return in_manager(s); });
        ASSERT_NE(first, samples.end());
        EXPECT_EQ((first->regs.eflags & pcm::FLAG_IF) != 0, c.front) << "the entry's own interrupt flag";
        const auto off = std::find_if(first, samples.end(), [](const Sample& s) { return !(s.regs.eflags & pcm::FLAG_IF); });
        ASSERT_NE(off, samples.end()) << "interrupts never disabled in the handler";
        const auto on = std::find_if(off, samples.end(), [](const Sample& s) { return (s.regs.eflags & pcm::FLAG_IF) != 0; });
        ASSERT_NE(on, samples.end()) << "interrupts never enabled in the handler";
        const auto end = std::find_if(on, samples.end(), [&](const Sample& s) { return !in_manager(s); });
        ASSERT_NE(end, samples.end()) << "the handler did not return within the probe window";

        // Before interrupts are off: the manager's own code only, nothing done yet.
        EXPECT_TRUE(std::all_of(first, off, [&](const Sample& s) { return in_manager(s); }));
        EXPECT_EQ(off->count, c.start);
        EXPECT_EQ(off->eois, eois0);
        EXPECT_EQ(off->bios_calls, bios0);
        // Off up to `on`: the count, and the end of interrupt or the previous handler, all came before.
        EXPECT_EQ(on->count, c.next);
        EXPECT_EQ(on->eois, eois0 + 1);
        EXPECT_EQ(on->bios_calls, bios0 + (c.chained ? 1 : 0));
        EXPECT_TRUE(std::all_of(off, on, [&](const Sample& s) { return in_manager(s) || in_bios(s); }));
        // On from `on` to the return, all of it in the manager's restore.
        EXPECT_TRUE(std::all_of(on, end, [&](const Sample& s) { return (s.regs.eflags & pcm::FLAG_IF) && in_manager(s); }));
        const auto [sti, iret] = restore_window();
        EXPECT_EQ(on->regs.ip(), sti + 1);
        EXPECT_EQ((end - 1)->regs.ip(), iret);
        EXPECT_TRUE(c.front ? end->regs.cs == front.seg : in_client(*end));

        // The previous handler runs with interrupts off, and the flags image it returns to has IF clear.
        const auto bios = std::find_if(first, end, [&](const Sample& s) { return in_bios(s); });
        EXPECT_EQ(bios != end, c.chained);
        if (bios != end) {
            EXPECT_EQ(bios->regs.ip(), m.bios_timer_handler().off);
            EXPECT_EQ(bios->regs.eflags & pcm::FLAG_IF, 0u);
            EXPECT_EQ(bios->word_at_sp4 & pcm::FLAG_IF, 0u);
        }
        const auto timer = entries_of(m, TIMER_VECTOR);
        ASSERT_EQ(timer.size(), 1u);
        EXPECT_EQ(timer[0].before.diff(timer[0].after), "");
        EXPECT_TRUE(m.anomalies().empty());
    }
}

// IRQ 0 comes again while the first interrupt is still in the handler: it
// waits for the end of interrupt and STI and is taken during the restore.
TEST_F(TimerInstructions, NestedTickDuringRestoreIsHarmless)
{
    const auto [sti, iret] = restore_window();
    struct Case {
        const char* paths;
        uint32_t start;
        bool first_chained, nested_chained;
    };
    const Case cases[] = {
        {"acknowledged, then acknowledged", 0u, false, false},
        {"acknowledged, then passed on", 9u, false, true},
        {"passed on, then acknowledged", 10u, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        korve.set_dword(field::tick_count, c.start);
        m.clear_traces();
        const uint64_t eois0 = m.eoi_count();
        bool raised = false;
        run_client([&](const Sample& s) {
            if (!raised && in_manager(s)) {
                raised = true;
                m.raise_irq(0);
            }
        });
        ASSERT_TRUE(raised);
        const auto timer = entries_of(m, TIMER_VECTOR);
        ASSERT_EQ(timer.size(), 2u);
        const pcm::Entry& nested = timer[1];
        EXPECT_EQ(nested.before.cs, korve.code_segment());
        EXPECT_GT(nested.before.ip(), sti);
        EXPECT_LE(nested.before.ip(), iret);
        EXPECT_EQ(timer[0].bios_timer_calls, (c.first_chained ? 1u : 0u) + (c.nested_chained ? 1u : 0u));
        EXPECT_EQ(nested.bios_timer_calls, c.nested_chained ? 1u : 0u);
        for (const pcm::Entry& e : timer) {
            EXPECT_TRUE(e.returned);
            EXPECT_EQ(e.before.diff(e.after), "");
        }
        EXPECT_EQ(count(), c.start + 2);
        EXPECT_EQ(m.eoi_count(), eois0 + 2);
        EXPECT_FALSE(m.in_service(0));
        EXPECT_FALSE(m.pending(0));
        EXPECT_TRUE(m.anomalies().empty());
    }
}

// IRQ 0 at pseudo-random moments of a long client run, often inside the
// handler: the count follows the entries, every entry is acknowledged once,
// and every interrupted piece of code finds its registers again.
TEST_F(Timer, IrqAtRandomMomentsKeepsCountConsistent)
{
    // sti; mov cx, 8000h; loop $; mov cx, 8000h; loop $
    const std::vector<uint8_t> body = {0xFB, 0xB9, 0x00, 0x80, 0xE2, 0xFE, 0xB9, 0x00, 0x80, 0xE2, 0xFE};
    const pcm::Program client = m.load_com_bytes(client_image(body), "CLIENT.COM");
    std::mt19937 rng(0x4B4F5256);
    pcm::Schedule s;
    for (uint64_t at = m.instructions() + 10; at < m.instructions() + 150000;
         at += 1 + std::uniform_int_distribution<uint64_t>(0, 199)(rng)) {
        s.actions.push_back({at, [this] { m.raise_irq(0); }});
    }
    m.clear_traces();
    const uint64_t eois0 = m.eoi_count();
    ASSERT_EQ(m.run_program(client, s).kind, pcm::ExitKind::Terminate);

    const auto timer = entries_of(m, TIMER_VECTOR);
    const auto [sti, iret] = restore_window();
    size_t nested = 0;
    for (const pcm::Entry& e : timer) {
        ASSERT_TRUE(e.returned);
        ASSERT_EQ(e.before.diff(e.after), "");
        if (e.before.cs != client.psp) {
            // Only the restore runs with interrupts enabled.
            ++nested;
            EXPECT_EQ(e.before.cs, korve.code_segment());
            EXPECT_GT(e.before.ip(), sti);
            EXPECT_LE(e.before.ip(), iret);
        }
    }
    ASSERT_GT(timer.size(), 500u);
    EXPECT_GT(nested, 0u);
    EXPECT_EQ(count(), timer.size());
    // Nested entries are counted in their outer entry's BIOS calls too: use the totals.
    EXPECT_EQ(m.bios_timer_calls(), timer.size() / 11);
    EXPECT_EQ(m.eoi_count() - eois0, timer.size());
    EXPECT_EQ(manager_eois(), timer.size() - timer.size() / 11);
    EXPECT_TRUE(m.anomalies().empty());
}

}  // namespace
