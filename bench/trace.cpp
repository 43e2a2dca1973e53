#include "trace.h"

#include <map>

namespace bench {

namespace {

constexpr uint16_t CLIENT_WAIT_STEPS = 20;   // the trigger comes after these
constexpr uint16_t TRACE_WINDOW = 3000;      // instructions recorded

// The traced client: STI, [MOV AX,n; INT n], then it waits for a flag that the
// last scheduled action sets, and ends with INT 21h/4Ch.
std::vector<uint8_t> client_image(const Trigger& t, uint16_t& flag_offset)
{
    std::vector<uint8_t> c = {0xFB};
    if (t.kind == Trigger::Kind::SoftInt) {
        c.insert(c.end(), {0xB8, uint8_t(t.ax), uint8_t(t.ax >> 8), 0xCD, t.byte});
    }
    const size_t wait = c.size();
    flag_offset = 0;  // patched below
    c.insert(c.end(), {0x2E, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x74, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    c[wait + 7] = uint8_t(int(wait) - int(wait + 8));
    flag_offset = uint16_t(0x100 + c.size());
    c[wait + 3] = uint8_t(flag_offset);
    c[wait + 4] = uint8_t(flag_offset >> 8);
    c.push_back(0);
    return c;
}

}  // namespace

Traced trace(pcm::Machine& m, const Trigger& t, pcm::FarPtr handler)
{
    uint16_t flag = 0;
    const pcm::Program prog = m.load_com_bytes(client_image(t, flag), "TRACE.COM");
    std::map<uint64_t, Step> rec;
    uint64_t trigger_at = 0;
    pcm::Schedule s;
    const uint64_t base = m.instructions();  // schedule times are absolute
    for (uint64_t k = 0; k <= TRACE_WINDOW; ++k) {
        s.actions.push_back({base + k, [&, k] {
            const pcm::Regs r = m.regs();
            rec[m.instructions()] = {r.cs, r.ip(), r.sp()};
            if (k == CLIENT_WAIT_STEPS && t.kind != Trigger::Kind::SoftInt) {
                trigger_at = m.instructions();
                switch (t.kind) {
                case Trigger::Kind::Irq0: m.raise_irq(0); break;
                case Trigger::Kind::Key: m.queue_keys({t.byte}); break;
                case Trigger::Kind::Mouse: m.mouse_event(t.mask, 0, t.x, t.y); break;
                default: break;
                }
            }
        }});
    }
    s.actions.push_back({base + TRACE_WINDOW + 1, [&] { m.poke8(prog.psp, flag, 1); }});
    const size_t first_entry = m.entries().size();
    m.run_program(prog, s);

    Traced tr;
    const auto& es = m.entries();
    for (size_t i = es.size(); i-- > first_entry;) {
        if (es[i].handler == handler && es[i].returned) {
            tr.entry = es[i];
            break;
        }
    }
    if (!tr.entry.returned) {
        tr.problem = "no returned entry at the handler";
        return tr;
    }
    const uint64_t n = tr.entry.instructions;
    uint64_t c0 = 0;
    if (t.kind == Trigger::Kind::SoftInt) {
        bool found = false;
        for (const auto& [count, st] : rec) {
            if (st.cs == handler.seg && st.ip == handler.off) {
                c0 = count;
                found = true;
                break;
            }
        }
        if (!found) {
            tr.problem = "handler entry not in the trace";
            return tr;
        }
    } else {
        // Delivered right after the trigger's action: the first instruction
        // ran at that count, before the next action saw the second.
        c0 = trigger_at;
        rec[c0] = {handler.seg, handler.off, uint16_t(tr.entry.before.sp() - tr.entry.frame_bytes)};
    }
    for (uint64_t i = 0; i <= n; ++i) {
        auto it = rec.find(c0 + i);
        if (it == rec.end()) {
            tr.problem = "trace gap at instruction " + std::to_string(i);
            return tr;
        }
        (i < n ? tr.steps.emplace_back() : tr.back) = it->second;
    }
    // The driver's far call returns into the driver, whose state the model
    // puts back before the client runs on: only the CS is checked there.
    const bool mouse = tr.entry.kind == pcm::Entry::Kind::Mouse;
    if (tr.back.cs == handler.seg || (!mouse && tr.back.sp != tr.entry.before.sp())) {
        tr.problem = "trace does not end back in the client";
    }
    return tr;
}

}  // namespace bench
