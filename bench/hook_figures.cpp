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
#include <utility>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_util.h"
#include "marked_run.h"
#include "pcmodel/machine.h"

namespace bench {

namespace {

constexpr uint32_t EVERY = 4;   // HOOKSTK's hook: every 4th tick

// As the reference names them (korve.inc's routines and macros for NASM).
const char* const CALLS[] = {
    "korve_hook_install",
    "korve_pace_start",
    "korve_pace_wait, late (no wait)",
    "korve_pace_wait, a wait",
    "korve_hook_remove",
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
    const pcm::FarPtr manager = run_stack_client(m, program);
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
    const std::vector<Mark> marks = marks_of(m);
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
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        const Mark& a = marks[2 * i];
        const Mark& b = marks[2 * i + 1];
        // The mark's own instructions (its MOV, OUT, MOV, OUT) are left out.
        f.instructions.push_back(b.icount - a.icount - 4 - irq_instructions(a.icount, b.icount));
        f.stack.push_back(deepest_write(m, a, b.icount));
    }
    return f;
}

// The hook's entry and calls as Open Watcom builds HOOKSTK (small and
// large model), rows of their own; none where the build has no Watcom.
void watcom_hook_figures(Report& rep)
{
#ifdef KORVE_BENCH_WATCOM
    const std::pair<const char*, Figures> builds[] = {{"Open Watcom small", measure("HOOKSTKWS.EXE")},
                                                      {"Open Watcom large", measure("HOOKSTKWL.EXE")}};
    for (const auto& [who, f] : builds) {
        const std::string h = std::string("tick hook, ") + who;
        const auto row = [&](const std::string& name, uint64_t v) {
            rep.rows.push_back({h + name, std::to_string(v), "", ""});
        };
        row(": instructions a tick beyond the manager's, not the routine's turn", f.skip - f.base);
        row(": instructions a tick beyond the manager's, the routine's turn (empty)", f.call - f.base);
        row(": bytes of the interrupted stack beyond the manager's",
            std::max(f.skip_stack, f.call_stack) - f.base_stack);
        row(": instructions a second beyond the manager's at 50 Hz", 150 * (f.skip - f.base) + 50 * (f.call - f.base));
        for (size_t i = 0; i < CALL_COUNT; ++i) {
            const std::string c = std::string(CALLS[i]) + ", " + who;
            if (i != WAITING_CALL) {
                rep.rows.push_back({c + ": instructions", std::to_string(f.instructions[i]), "", ""});
            }
            rep.rows.push_back({c + ": stack bytes", std::to_string(f.stack[i]), "", ""});
        }
    }
#else
    (void)rep;
#endif
}

}  // namespace

void hook_figures(Report& rep)
{
    const std::pair<const char*, Figures> builds[] = {
        {"gcc", measure("HOOKSTKG.COM")}, {"bcc", measure("HOOKSTKB.COM")}, {"NASM", measure("HOOKSTKA.COM")}};
    const auto row = [&](const std::string& name, uint64_t v) {
        rep.rows.push_back({name, std::to_string(v), "", ""});
    };
    row("tick hook: the manager's own timer path, instructions", builds[0].second.base);
    for (const auto& [who, f] : builds) {
        const std::string h = std::string("tick hook, ") + who;
        row(h + ": instructions a tick beyond the manager's, not the routine's turn", f.skip - f.base);
        row(h + ": instructions a tick beyond the manager's, the routine's turn (empty)", f.call - f.base);
        row(h + ": bytes of the interrupted stack beyond the manager's",
            std::max(f.skip_stack, f.call_stack) - f.base_stack);
        row(h + ": instructions a second beyond the manager's at 50 Hz",
            150 * (f.skip - f.base) + 50 * (f.call - f.base));
    }
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        for (const auto& [who, f] : builds) {
            const std::string c = std::string(CALLS[i]) + ", " + who;
            if (i != WAITING_CALL) {   // a wait's instructions are its halted time
                row(c + ": instructions", f.instructions[i]);
            }
            row(c + ": stack bytes", f.stack[i]);
        }
    }
    watcom_hook_figures(rep);
    rep.notes.push_back("The tick hook's figures: each timer interrupt's instructions and deepest stack byte "
                        "with the hook in front of the manager, less those of the manager's own path (a tick "
                        "not passed to the BIOS); on the routine's turn the routine is empty (its return is "
                        "counted) and runs on the hook's stack, so the interrupted stack holds only the "
                        "entry's saves and the manager's frame. 50 Hz: 200.03 ticks a second, 150 not the "
                        "routine's turn and 50 its turn. The calls' instructions leave out the hardware "
                        "interrupts taken meanwhile; gcc's build calls them out of line.");
}

}  // namespace bench
