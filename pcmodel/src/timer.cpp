// The 8254 programmable interval timer at ports 40h-43h, as Intel's 82C54
// data sheet describes it, for what DOS programs use: modes 2 and 3 (the
// others count down by ones like mode 2), binary counts, lobyte/hibyte
// access with its flip-flop, the counter-latch command and the read-back
// command (C0h-FEh: count and/or status of each selected counter, the
// first latch held until it is read). One input clock per executed
// instruction; the count is in at the instruction that completes it.
//
// Mode 3 (square wave), count N: OUT is high from the load. Even N: the
// counter loads N and runs down by twos; when it reaches 0 OUT toggles and
// N is loaded again, so each half is N/2 clocks and 0 is never read. Odd
// N: the counter loads N - 1 and runs down by twos; one clock after it
// reaches 0, OUT goes low and N - 1 is loaded; when it reaches 0 again OUT
// goes high at once with N - 1 loaded: high (N + 1) / 2 clocks (N - 1 down
// to 0), low (N - 1) / 2 (N - 1 down to 2). IRQ 0 is the rising edge.
#include "impl.h"

namespace pcm {

namespace {
int mode_of(uint8_t bits) {
    const int m = (bits >> 1) & 7;
    return m >= 6 ? m - 4 : m;   // 110b and 111b are modes 2 and 3
}
}  // namespace

Machine::Impl::PitState Machine::Impl::pit_state(int ch) const {
    const uint32_t n = pit_reload[ch] ? pit_reload[ch] : 65536u;
    if (ch == 2 && !(p61 & 1)) {
        return {uint16_t(pit_gate_value ? pit_gate_value : n), true};
    }
    const uint64_t t = (icount - pit_loaded_at[ch]) * (ch == 2 ? cfg.pit_clocks_per_instruction : 1);
    const uint32_t p = uint32_t(t % n);
    const int mode = mode_of(pit_mode_bits[ch]);
    if (mode == 3 && cfg.pit_mode3_by_ones) {
        return {uint16_t(n - p), p < (n + 1) / 2};
    }
    if (mode == 3 && n % 2 == 0) {
        const uint32_t half = n / 2;
        return {uint16_t(n - 2 * (p % half)), p < half};
    }
    if (mode == 3) {
        const uint32_t high = (n + 1) / 2;
        return p < high ? PitState{uint16_t(n - 1 - 2 * p), true}
                        : PitState{uint16_t(n - 1 - 2 * (p - high)), false};
    }
    return {uint16_t(n - p), mode != 2 || n - p != 1};
}

uint32_t Machine::Impl::pit_value(int ch) const {
    const uint16_t c = pit_state(ch).count;
    return c ? c : 65536u;
}

// Modes 2 and 3 rise when the count starts again: N clocks apart from the load.
uint64_t Machine::Impl::pit_next_rise() const {
    if (pit_null[0]) {
        return ~0ull;
    }
    const uint64_t n = pit_reload[0] ? pit_reload[0] : 65536u;
    return pit_loaded_at[0] + n * ((icount - pit_loaded_at[0]) / n + 1);
}

void Machine::Impl::pit_latch_count(int ch) {
    if (pit_latched[ch]) {
        return;   // the first latch holds until it is read
    }
    pit_latch[ch] = pit_state(ch).count;
    pit_latched[ch] = pit_access[ch] == 3 ? 2 : 1;
}

uint32_t Machine::Impl::pit_in(int ch) {
    if (pit_status_latched[ch]) {
        pit_status_latched[ch] = false;
        return pit_status[ch];
    }
    const uint16_t count = pit_latched[ch] ? pit_latch[ch] : pit_state(ch).count;
    const bool hi = pit_access[ch] == 2 || (pit_access[ch] == 3 && pit_read_hi[ch]);
    if (pit_access[ch] == 3) {
        pit_read_hi[ch] = !pit_read_hi[ch];
    }
    if (pit_latched[ch]) {
        pit_latched[ch]--;
    }
    return hi ? count >> 8 : count & 0xFF;
}

void Machine::Impl::pit_write(int ch, uint8_t b) {
    uint16_t& r = pit_reload[ch];
    switch (pit_access[ch]) {
        case 1: r = b; break;
        case 2: r = uint16_t(b << 8); break;
        default:
            r = pit_hi_next[ch] ? uint16_t((r & 0xFF) | (b << 8)) : uint16_t((r & 0xFF00) | b);
            pit_hi_next[ch] = !pit_hi_next[ch];
    }
    if (pit_access[ch] != 3 || !pit_hi_next[ch]) {
        pit_loaded_at[ch] = icount;   // the whole count is in: counting starts again
        pit_null[ch] = false;
        if (ch == 0 && schedule && schedule->irq0_from_pit) {
            next_irq0_at = pit_next_rise();
            recompute_next_event();
        }
    } else {
        pit_null[ch] = true;
    }
}

void Machine::Impl::pit_command(uint8_t b) {
    const int ch = b >> 6;
    if (ch == 3) {   // read-back: bit 5 clear latches counts, bit 4 clear status
        if (cfg.pit_ignores_readback) {
            return;
        }
        for (int c = 0; c < 3; c++) {
            if (!((b >> (c + 1)) & 1)) {
                continue;
            }
            if (!(b & 0x10) && !pit_status_latched[c]) {
                pit_status[c] = uint8_t((pit_state(c).out ? 0x80 : 0) | (pit_null[c] ? 0x40 : 0) |
                                        pit_mode_bits[c]);
                pit_status_latched[c] = true;
            }
            if (!(b & 0x20)) {
                pit_latch_count(c);
            }
        }
        return;
    }
    if (((b >> 4) & 3) == 0) {   // counter latch: the count of this moment
        pit_latch_count(ch);
        return;
    }
    pit_access[ch] = (b >> 4) & 3;
    pit_mode_bits[ch] = b & 0x3F;
    pit_hi_next[ch] = false;
    pit_read_hi[ch] = false;
    pit_latched[ch] = 0;
    pit_status_latched[ch] = false;
    pit_null[ch] = true;   // the counter waits for a count
    if (ch == 0) {
        pit_ctrl = b;
        if (schedule && schedule->irq0_from_pit) {
            next_irq0_at = ~0ull;
            recompute_next_event();
        }
    }
}

}  // namespace pcm
