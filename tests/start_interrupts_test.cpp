// A hardware interrupt during the start-up and the installer, up to the
// resident exit (below the 386: up to the warning's end), on each processor
// class: the start must end exactly as without it. What may differ is what
// the interrupt itself does: its frame on the stack, and a tick or a scan
// code the manager's own handler counts once it is hooked.
//
// The instructions are those of a clean run, so the sweep follows whatever
// the start-up executes. An interrupt falls at every instruction of the
// start-up routine and of the processor class test, and within a few
// instructions of every change of SS or of SP other than a push, pop, call
// or return, of every change of IF, of every vector write and of every port
// access; elsewhere (the compiled installer's straight code, the console's
// loops) at every STRIDE-th instruction.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "install_helpers.h"

namespace {

// Bytes of the program's paragraphs compared between two runs: the image,
// the block, the texts and the stack, all inside the resident paragraphs.
constexpr uint32_t COMPARED_BYTES = 3000u * 16u;
constexpr uint64_t STRIDE = 8;
constexpr uint64_t WINDOW = 3;   // instructions on each side of a sensitive one

struct StartOutcome {
    pcm::Exit exit;
    std::array<pcm::FarPtr, 256> vectors;
    std::string screen;
    std::pair<int, int> cursor;
    std::vector<uint8_t> memory;   // COMPARED_BYTES from the PSP
    std::vector<pcm::Entry> entries;
    std::vector<pcm::Anomaly> anomalies;
    uint16_t block_segment = 0;
    uint16_t psp = 0;
};

enum class Kind { Timer, Keyboard };

// One start; `at` = instruction (from the first) at which the interrupt is
// raised, or none.
StartOutcome start(pcm::Cpu cpu, Kind kind, std::optional<uint64_t> at)
{
    pcm::Config cfg;
    cfg.cpu = cpu;
    cfg.max_instructions = 200'000;   // a start that hangs fails at once
    pcm::Machine m(cfg);
    KorveCopy k(m);
    fill_text_screen(m);
    pcm::Schedule s;
    if (at) {
        const uint64_t when = m.instructions() + *at;
        if (kind == Kind::Timer) {
            s.actions.push_back({when, [&m] { m.raise_irq(0); }});
        } else {
            s.keys.push_back({when, 0x1E});
        }
    }
    StartOutcome o;
    o.exit = k.run(s);
    for (unsigned n = 0; n < 256; ++n) {
        o.vectors[n] = m.vector(static_cast<uint8_t>(n));
    }
    o.screen = m.screen_text();
    o.cursor = m.cursor();
    o.memory = m.peek_bytes(k.code_segment(), 0, COMPARED_BYTES);
    o.entries = m.entries();
    o.anomalies = m.anomalies();
    o.block_segment = k.block_segment();
    o.psp = k.code_segment();
    return o;
}

// The instructions of a clean start at which an interrupt is delivered.
std::vector<uint64_t> sweep(pcm::Cpu cpu, const pcm::Symbols& syms)
{
    pcm::Config cfg;
    cfg.cpu = cpu;
    pcm::Machine m(cfg);
    KorveCopy k(m);
    std::vector<pcm::Regs> at;
    pcm::Schedule s;
    const uint64_t from = m.instructions();
    for (uint64_t i = 0; i < 20000; ++i) {
        s.actions.push_back({from + i, [&m, &at] { at.push_back(m.regs()); }});
    }
    const uint64_t n = k.run(s).instructions;
    EXPECT_LT(n, 20000u) << "start-up longer than the sampled instructions";
    at.resize(std::min<size_t>(at.size(), n));
    std::vector<bool> chosen(at.size(), false);
    auto near = [&](uint64_t i) {
        for (uint64_t j = i > WINDOW ? i - WINDOW : 0; j <= i + WINDOW && j < chosen.size(); ++j) {
            chosen[j] = true;
        }
    };
    auto inside = [&](const pcm::Regs& r, const char* routine) {
        const uint32_t a = syms[routine];
        return r.cs == k.code_segment() && r.ip() >= a && r.ip() < a + syms.size(routine);
    };
    for (size_t i = 0; i < at.size(); ++i) {
        const pcm::Regs& r = at[i];
        if (i % STRIDE == 0 || inside(r, "_start") || inside(r, "processor_class")) {
            chosen[i] = true;
        }
        if (i > 0) {
            const pcm::Regs& p = at[i - 1];
            const int step = int16_t(uint16_t(r.sp() - p.sp()));
            if (r.ss != p.ss || (step != 0 && std::abs(step) != 2 && std::abs(step) != 4 && std::abs(step) != 6) ||
                ((r.flags() ^ p.flags()) & pcm::FLAG_IF)) {
                near(i);
            }
        }
    }
    for (const pcm::VectorWrite& w : m.vector_trace()) {
        near(w.icount - from);
    }
    for (const pcm::PortAccess& p : m.port_trace()) {
        near(p.icount - from);
    }
    std::vector<uint64_t> v;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]) {
            v.push_back(i);
        }
    }
    return v;
}

struct StartCase {
    const char* name;
    pcm::Cpu cpu;
    Kind kind;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartInterrupted : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartInterrupted, EndsAsWithoutTheInterrupt)
{
    const pcm::Cpu cpu = GetParam().cpu;
    const Kind kind = GetParam().kind;
    const StartOutcome clean = start(cpu, kind, std::nullopt);
    ASSERT_TRUE(clean.entries.empty());
    ASSERT_TRUE(clean.anomalies.empty());
    const uint64_t n = clean.exit.instructions;
    ASSERT_GT(n, 100u);

    const pcm::Symbols syms(dos_file("KORVE.sym"));
    const std::vector<uint64_t> points = sweep(cpu, syms);
    ASSERT_EQ(points.empty() ? 0 : points.back() / STRIDE, (n - 1) / STRIDE) << "the sweep reaches the exit";
    const uint32_t data = (uint32_t(clean.block_segment) - clean.psp) * 16u;
    const uint32_t stack_from = data + syms["stack_base"];
    const uint32_t stack_to = stack_from + (clean.memory[data + field::stack_length] |
                                            clean.memory[data + field::stack_length + 1] << 8);
    // Block fields the manager's handlers write once they are hooked.
    const uint32_t ticks = data + field::tick_count, scan = data + field::last_scan_code;

    const auto started = std::chrono::steady_clock::now();
    uint64_t taken = 0;
    for (const uint64_t at : points) {
        SCOPED_TRACE((kind == Kind::Timer ? "IRQ 0 at instruction " : "IRQ 1 at instruction ") +
                     std::to_string(at) + " of " + std::to_string(n));
        const StartOutcome o = start(cpu, kind, at);
        ASSERT_EQ(o.exit.kind, clean.exit.kind);
        ASSERT_EQ(o.exit.status, clean.exit.status);
        ASSERT_EQ(o.exit.paragraphs, clean.exit.paragraphs);
        ASSERT_EQ(o.screen, clean.screen);
        ASSERT_EQ(o.cursor, clean.cursor);
        for (unsigned v = 0; v < 256; ++v) {
            ASSERT_EQ(o.vectors[v], clean.vectors[v]) << "vector " << std::hex << v;
        }
        for (const pcm::Anomaly& a : o.anomalies) {
            ADD_FAILURE() << a.what << " at " << a.at;
        }
        ASSERT_LE(o.entries.size(), 1u);
        taken += o.entries.size();
        // The frame and what the handler pushed below it are the only
        // stack bytes the interrupt may change, and only inside the stack
        // the start-up made (or above the program, on DOS's own).
        std::vector<bool> frame(COMPARED_BYTES, false);
        for (const pcm::Entry& e : o.entries) {
            ASSERT_TRUE(e.returned);
            const int64_t top = (int64_t(e.before.ss) - o.psp) * 16 + e.before.sp();
            for (int64_t a = top - e.stack_depth; a < top; ++a) {
                if (a >= stack_from && a < stack_to) {
                    frame[static_cast<size_t>(a)] = true;
                }
            }
        }
        for (uint32_t a = 0; a < COMPARED_BYTES; ++a) {
            if (frame[a] || (kind == Kind::Timer && a >= ticks && a < ticks + 4) ||
                (kind == Kind::Keyboard && a == scan)) {
                continue;
            }
            ASSERT_EQ(o.memory[a], clean.memory[a])
                << "byte PSP:" << std::hex << a << (a >= stack_from && a < stack_to ? " (stack)" : "");
        }
        if (kind == Kind::Timer) {
            uint32_t before = 0, after = 0;
            for (int b = 3; b >= 0; --b) {
                before = before << 8 | clean.memory[ticks + b];
                after = after << 8 | o.memory[ticks + b];
            }
            ASSERT_LE(after - before, 1u) << "one interrupt, at most one tick";
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("start-up of %llu instructions, %zu runs, %llu interrupts taken, %.1f s\n",
                static_cast<unsigned long long>(n), points.size(), static_cast<unsigned long long>(taken), seconds);
    // Most instructions run with interrupts enabled: nearly every run takes it.
    EXPECT_GT(taken, points.size() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Start, StartInterrupted,
                         ::testing::Values(StartCase{"i8086Timer", pcm::Cpu::i8086, Kind::Timer},
                                           StartCase{"i8086Keyboard", pcm::Cpu::i8086, Kind::Keyboard},
                                           StartCase{"i286Timer", pcm::Cpu::i286, Kind::Timer},
                                           StartCase{"i286Keyboard", pcm::Cpu::i286, Kind::Keyboard},
                                           StartCase{"i386Timer", pcm::Cpu::i386, Kind::Timer},
                                           StartCase{"i386Keyboard", pcm::Cpu::i386, Kind::Keyboard}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
