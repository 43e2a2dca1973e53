// The tick hook's and the pacer's figures, in HOOKSTK.COM as gcc, bcc and
// NASM build it (bench/hookstk.c, hookstka.asm): for the hook's entry, the
// instructions a tick costs beyond the manager's own timer path, on the
// skip path (not the routine's turn) and on the call path (an empty
// routine: gcc's RETL, bcc's RET, NASM's RET), and the bytes it takes on
// the interrupted stack beyond the manager's; for the calls, their
// instructions (hardware interrupts left out) and stack bytes between
// marks.
#include "hook_figures.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_util.h"
#include "pcmodel/machine.h"

namespace bench {

namespace {

constexpr uint16_t MARK_SP_PORT = 0x80, MARK_SS_PORT = 0x81;
constexpr uint32_t EVERY = 4;   // HOOKSTK's hook: every 4th tick

const char* const CALLS[] = {
    "korve_hook_install(&hook, routine, n)",
    "korve_pace_start(&pacer, p, period)",
    "korve_pace_wait(&pacer), late (no wait)",
    "korve_pace_wait(&pacer), a wait of up to a period",
    "korve_hook_remove(&hook)",
};
constexpr size_t CALL_COUNT = sizeof CALLS / sizeof CALLS[0];
constexpr size_t WAITING_CALL = 3;

struct Figures {
    uint64_t base = 0, skip = 0, call = 0;          // instructions per tick
    uint32_t base_stack = 0, skip_stack = 0, call_stack = 0;
    std::vector<uint64_t> instructions;             // per call
    std::vector<uint32_t> stack;
};

Figures measure(const std::string& program)
{
    pcm::Machine m;
    const pcm::Program korve = m.load_com(options.dos_dir + "/KORVE.COM");
    if (m.run_program(korve).kind != pcm::ExitKind::Resident) {
        throw std::runtime_error("KORVE.COM did not go resident");
    }
    const pcm::FarPtr manager = m.vector(0x08);
    m.clear_traces();
    const pcm::Program p = m.load_com(options.dos_dir + "/" + program);
    for (uint32_t seg = p.psp; seg < uint32_t(p.psp) + 0x3000; seg += 0x1000) {
        m.watch_memory(uint16_t(seg), 0, 0xFFFF);
    }
    pcm::Schedule s;
    s.irq0_from_pit = true;
    const pcm::Exit e = m.run_program(p, s);
    if (e.kind != pcm::ExitKind::Terminate || e.status != 0) {
        throw std::runtime_error(program + " did not end with status 0");
    }
    Figures f;
    // The timer entries: the manager's own acknowledged path, and the hook's
    // in order from its install (the n-th of each n calls the routine).
    uint32_t hook_ticks = 0;
    std::vector<uint64_t> skip, call;
    for (const pcm::Entry& x : m.entries()) {
        if (x.kind != pcm::Entry::Kind::Irq || x.irq != 0) {
            continue;
        }
        if (x.handler == manager) {
            if (x.bios_timer_calls == 0) {
                f.base = x.instructions;
                f.base_stack = std::max(f.base_stack, x.stack_depth);
            }
            continue;
        }
        ++hook_ticks;
        if (x.bios_timer_calls != 0) {
            continue;
        }
        const bool turn = hook_ticks % EVERY == 0;
        (turn ? call : skip).push_back(x.instructions);
        uint32_t& depth = turn ? f.call_stack : f.skip_stack;
        depth = std::max(depth, x.stack_depth);
    }
    if (skip.empty() || call.empty() || f.base == 0) {
        throw std::runtime_error(program + ": no hook ticks of both kinds");
    }
    f.skip = *std::max_element(skip.begin(), skip.end());
    f.call = *std::max_element(call.begin(), call.end());
    // The calls: between marks 2i and 2i + 1.
    struct Mark {
        uint64_t icount;
        uint32_t sp, ss;
    };
    std::vector<Mark> marks;
    for (const pcm::PortAccess& a : m.port_trace()) {
        if (a.write && a.port == MARK_SP_PORT && a.size == 2) {
            marks.push_back({a.icount, a.value, 0});
        } else if (a.write && a.port == MARK_SS_PORT && a.size == 2 && !marks.empty()) {
            marks.back().ss = a.value;
        }
    }
    if (marks.size() != 2 * CALL_COUNT) {
        throw std::runtime_error(program + ": " + std::to_string(marks.size()) + " marks");
    }
    const auto irq_instructions = [&](uint64_t from, uint64_t to) {
        uint64_t n = 0;
        uint64_t open_until = 0;
        for (const pcm::Entry& x : m.entries()) {
            if (x.kind == pcm::Entry::Kind::Irq && x.icount >= from && x.icount < to && x.icount >= open_until) {
                n += x.instructions;
                open_until = x.icount + x.instructions;
            }
        }
        return n;
    };
    const auto in_irq = [&](uint64_t icount) {
        return std::any_of(m.entries().begin(), m.entries().end(), [&](const pcm::Entry& x) {
            return x.kind == pcm::Entry::Kind::Irq && icount >= x.icount && icount <= x.icount + x.instructions;
        });
    };
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        const Mark& a = marks[2 * i];
        const Mark& b = marks[2 * i + 1];
        // The mark's own instructions (its MOV, OUT, MOV, OUT) are left out.
        f.instructions.push_back(b.icount - a.icount - 4 - irq_instructions(a.icount, b.icount));
        uint32_t depth = 0;
        const uint32_t top = a.ss * 16 + a.sp;
        for (const pcm::MemoryWrite& w : m.memory_writes()) {
            if (w.icount > a.icount && w.icount < b.icount && w.linear < top && top - w.linear <= 4096 &&
                !in_irq(w.icount)) {
                depth = std::max(depth, top - w.linear);
            }
        }
        f.stack.push_back(depth);
    }
    return f;
}

}  // namespace

void hook_figures(Report& rep)
{
    const Figures g = measure("HOOKSTKG.COM");
    const Figures b = measure("HOOKSTKB.COM");
    const Figures a = measure("HOOKSTKA.COM");
    const auto three = [](uint64_t x, uint64_t y, uint64_t z) {
        return fmt("%llu / %llu / %llu", (unsigned long long)x, (unsigned long long)y, (unsigned long long)z);
    };
    rep.rows.push_back({"tick hook: the manager's own timer path (a tick not passed to the BIOS), instructions",
                        std::to_string(g.base), "", ""});
    rep.rows.push_back({"tick hook, skip path (not the routine's turn): instructions beyond the manager's, gcc / bcc / NASM",
                        three(g.skip - g.base, b.skip - b.base, a.skip - a.base), "", ""});
    rep.rows.push_back({"tick hook, call path (an empty routine): instructions beyond the manager's, gcc / bcc / NASM",
                        three(g.call - g.base, b.call - b.base, a.call - a.base), "", ""});
    rep.rows.push_back({"tick hook: bytes of the interrupted stack beyond the manager's (skip / call path), gcc / bcc / NASM",
                        fmt("%u, %u / %u, %u / %u, %u", g.skip_stack - g.base_stack, g.call_stack - g.base_stack,
                            b.skip_stack - b.base_stack, b.call_stack - b.base_stack, a.skip_stack - a.base_stack,
                            a.call_stack - a.base_stack),
                        "", ""});
    rep.rows.push_back({"tick hook at 50 Hz (every 4th tick): instructions a second beyond the manager's, gcc / bcc / NASM",
                        three((150 * (g.skip - g.base) + 50 * (g.call - g.base)),
                              (150 * (b.skip - b.base) + 50 * (b.call - b.base)),
                              (150 * (a.skip - a.base) + 50 * (a.call - a.base))),
                        "", ""});
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        if (i != WAITING_CALL) {   // a wait's instructions are its halted time
            rep.rows.push_back({fmt("korve.h %s (korve.inc's routine or macro): instructions, gcc / bcc / NASM", CALLS[i]),
                                three(g.instructions[i], b.instructions[i], a.instructions[i]), "", ""});
        }
        rep.rows.push_back({fmt("korve.h %s (korve.inc's routine or macro): stack bytes, gcc / bcc / NASM", CALLS[i]),
                            fmt("%u / %u / %u", g.stack[i], b.stack[i], a.stack[i]), "", ""});
    }
    rep.notes.push_back("The tick hook's figures: each timer interrupt's instructions and deepest stack byte "
                        "with the hook in front of the manager, less those of the manager's own path; the call "
                        "path's routine is empty (its return is counted), the routine runs on the hook's "
                        "stack, so the interrupted stack holds only the entry's saves and the manager's frame. "
                        "50 Hz: 200.03 ticks a second, 150 on the skip path and 50 on the call path. The calls' "
                        "instructions leave out the hardware interrupts taken meanwhile.");
}

}  // namespace bench
