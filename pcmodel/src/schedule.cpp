// The event schedule of a run: IRQ 0 at a fixed period or at channel 0's
// rising edges, key bytes and host actions at absolute instruction counts.
#include "impl.h"

#include <algorithm>

namespace pcm {

void Machine::Impl::recompute_next_event() {
    next_event_at = ~0ull;
    if (!schedule) {
        return;
    }
    next_event_at = std::min(next_event_at, next_irq0_at);
    if (next_key < key_order.size()) {
        next_event_at = std::min(next_event_at, schedule->keys[key_order[next_key]].at);
    }
    if (next_action < action_order.size()) {
        next_event_at = std::min(next_event_at, schedule->actions[action_order[next_action]].at);
    }
}

uint64_t Machine::Impl::next_irq0_after(uint64_t now) const {
    if (schedule->irq0_from_pit) {
        return pit_next_rise();
    }
    return schedule->irq0_every ? now + schedule->irq0_every : ~0ull;
}

void Machine::Impl::due_events() {
    if (!schedule) {
        return;
    }
    if (icount >= next_irq0_at) {
        pic_irr |= 1;
        update_irq();
        next_irq0_at = next_irq0_after(icount);
    }
    while (next_key < key_order.size() && schedule->keys[key_order[next_key]].at <= icount) {
        keys.push_back(schedule->keys[key_order[next_key]].byte);
        next_key++;
        kbd_latch();
    }
    // An action may run guest code (mouse_event): take it off the list first.
    while (next_action < action_order.size() &&
           schedule->actions[action_order[next_action]].at <= icount) {
        auto& fn = schedule->actions[action_order[next_action]].fn;
        next_action++;
        recompute_next_event();
        fn();
    }
    recompute_next_event();
}

}  // namespace pcm
