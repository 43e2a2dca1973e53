/*
 * Replays the recorded trace of one handler run and adds up its cost. The trace is taken first;
 * then each step is decoded, charged to the handler or to the code outside it by its code segment,
 * and used to follow the stack depth. Each step needs its successor, which settles whether a jump
 * was taken and how many components a transfer of control pays for.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>

#include "bench_util.h"
#include "cycle_table.h"
#include "decode16.h"

namespace bench {

namespace {

void add_step(Mix& mix, pcm::Machine& m, const Step& st, const Step& next)
{
    const auto bytes = m.peek_bytes(st.cs, st.ip, 16);
    Decoded d = decode16(bytes.data());
    std::string cls = d.cls;
    if (d.conditional) {
        // A two-byte jump at 0100h is not taken when the next IP is 0102h; the cast wraps the sum
        // at 64 KB, as IP does.
        const bool taken = next.cs != st.cs || next.ip != uint16_t(st.ip + d.length);
        cls = taken ? "jcc taken" : "jcc not taken";
    }
    mix.classes[cls]++;
    if (options.print_steps) {
        std::printf("    %04X:%04X  %s\n", st.cs, st.ip, cls.c_str());
    }
    const Clocks* c = clocks_of(cls);
    if (!c) {
        mix.unknown.push_back(cls);
        return;
    }
    const auto next_bytes = m.peek_bytes(next.cs, next.ip, 16);
    const int m_components = decode16(next_bytes.data()).components;
    mix.c386 += c->i386 + (c->plus_m ? m_components : 0);
    mix.c486 += c->i486 + d.prefixes;
}

}  // namespace

PathFigures figures(pcm::Machine& m, const std::string& name, const Trigger& t, pcm::FarPtr handler)
{
    PathFigures f;
    f.name = name;
    const Traced tr = trace(m, t, handler);
    if (options.print_steps) {
        std::printf("%s:\n", name.c_str());
    }
    f.problem = tr.problem;
    f.instructions = tr.entry.instructions;
    f.outside = tr.entry.outside_instructions;
    f.stack_total = tr.entry.handler_stack();
    // A problem leaves both mixes empty and before_chain at -1; the counts above stay set.
    if (!tr.problem.empty()) {
        return f;
    }
    // Depth after each instruction, from SP: the processor's frames of the
    // interrupts the handler issues count too (the model's write-based depth
    // misses a frame that the model pushes itself when it is the deepest point).
    const uint16_t base_sp = tr.entry.before.sp();
    uint32_t own_depth = tr.entry.frame_bytes, all_depth = tr.entry.stack_depth;
    for (size_t i = 0; i < tr.steps.size(); ++i) {
        const Step& st = tr.steps[i];
        const bool last = i + 1 == tr.steps.size();
        const Step& next = last ? tr.back : tr.steps[i + 1];
        const bool inside = st.cs == handler.seg;
        if (!inside && f.before_chain < 0) {
            // The index of the first outside step equals the number of steps before it.
            f.before_chain = int64_t(i);
        }
        if (!last) {
            // The 16-bit difference stays right if SP wraps: from 0002h down to FFFEh is 4 bytes.
            const uint32_t depth = uint16_t(base_sp - next.sp);
            all_depth = std::max(all_depth, depth);
            if (inside) {
                own_depth = std::max(own_depth, depth);
            }
        }
        add_step(inside ? f.own : f.outer, m, st, next);
    }
    // own_depth starts at frame_bytes, so this cannot go below zero.
    f.stack_own = own_depth - tr.entry.frame_bytes;
    f.stack_total = all_depth - tr.entry.frame_bytes;
    f.model_stack = tr.entry.handler_stack();
    const uint64_t entry_cost = tr.entry.kind == pcm::Entry::Kind::Mouse ? 0 : 1;
    if (entry_cost) {
        // The processor's own interrupt entry, charged to the handler.
        const Clocks* c = clocks_of("interrupt entry");
        f.own.c386 += c->i386;
        f.own.c486 += c->i486;
    }
    return f;
}

}  // namespace bench
