// TSTAMP <file>: what the kit's stamps give on this machine, for the host.
//   RB ss ll hh    4 read-backs of channel 0 (C2h to 43h, three bytes at
//                  40h) before any stamp: a status and a count, or three
//                  bytes of the running count where the command is ignored
//   KNOWN k        the first stamp's answer: 1 the phase is the timer's
//   S t p k        16 stamps one after another (ticks, phase, known)
//   STEP n         the smallest rise of ticks * 5965 + phase between them
//   L cccc         channel 0 by a counter latch after them (flip-flop check)
//   H s cccc       64 read-backs (status, count) spread over a tick period
//   BACK n m       20000 stamps taken in a row with interrupts on between
//                  them: n went backwards, m clocks the largest step back
//   SPAN n         the clocks from the first of them to the last
//   OFF n m d      stamps with interrupts off across a rising edge (its
//                  IRQ 0 pending): n went backwards, m the ticks they
//                  moved, d the clocks from the first to the last
// TSTAMP <file> T: the interval against the host's clock: 3 s after the
// start (an emulator may run behind at first and catch up), a stamp, then
// T1.TXT; waits (halting) until the stamps say 10 s have passed, then
// T2.TXT and <file> with US n (korve_stamp_us from the first to the last)
// and KNOWN k. Numbers in hexadecimal. Exit status 0, 1 without KORVE.
#include "korve.h"
#include "dosio.h"

static dos::report out;

static void stamp_line(const struct korve_stamp& s)
{
    out.str("S ");
    out.h32(s.ticks);
    out.ch(' ');
    out.h16(s.phase);
    out.ch(' ');
    out.hex(s.known, 1);
    out.nl();
}

static void probe(korve_far_ptr ticks)
{
    uint16_t fl = korve_interrupts_off();
    for (int i = 0; i < 4; ++i) {
        korve_port_out(0x43, 0xC2);
        const uint8_t s = korve_port_in(0x40), l = korve_port_in(0x40), h = korve_port_in(0x40);
        out.str("RB ");
        out.hex(s, 2);
        out.ch(' ');
        out.hex(l, 2);
        out.ch(' ');
        out.hex(h, 2);
        out.nl();
    }
    korve_interrupts_restore(fl);
    struct korve_stamp s[16];
    for (int i = 0; i < 16; ++i) {
        korve_stamp(ticks, &s[i]);
    }
    out.line16("KNOWN", s[0].known);
    uint32_t step = 0xFFFFFFFFu;
    for (int i = 0; i < 16; ++i) {
        stamp_line(s[i]);
        if (i) {
            const uint32_t d = (s[i].ticks - s[i - 1].ticks) * 5965u + s[i].phase - s[i - 1].phase;
            step = d < step ? d : step;
        }
    }
    out.line32("STEP", step);
    fl = korve_interrupts_off();
    korve_port_out(0x43, 0x00);
    uint16_t v = korve_port_in(0x40);
    v = static_cast<uint16_t>(v | (korve_port_in(0x40) << 8));
    korve_interrupts_restore(fl);
    out.line16("L", v);
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < i * 23; ++j) {
            (void)korve_port_in(0x61);
        }
        fl = korve_interrupts_off();
        korve_port_out(0x43, 0xC2);
        const uint8_t st = korve_port_in(0x40);
        uint16_t c = korve_port_in(0x40);
        c = static_cast<uint16_t>(c | (korve_port_in(0x40) << 8));
        korve_interrupts_restore(fl);
        out.str("H ");
        out.hex(st, 2);
        out.ch(' ');
        out.h16(c);
        out.nl();
    }
    struct korve_stamp first, last, now;
    uint32_t back = 0, worst = 0;
    korve_stamp(ticks, &first);
    last = first;
    for (int i = 0; i < 20000; ++i) {
        korve_stamp(ticks, &now);
        const int32_t d = static_cast<int32_t>((now.ticks - last.ticks) * 5965u + now.phase - last.phase);
        if (d < 0) {
            ++back;
            worst = static_cast<uint32_t>(-d) > worst ? static_cast<uint32_t>(-d) : worst;
        }
        last = now;
    }
    out.str("BACK ");
    out.h32(back);
    out.ch(' ');
    out.h32(worst);
    out.nl();
    out.line32("SPAN", (last.ticks - first.ticks) * 5965u + last.phase - first.phase);
    // Interrupts off from just after a tick to a quarter tick past the next
    // edge: its IRQ 0 stays pending, and the phase stays under half a tick
    // (past that, a pending IRQ 0 reads as an edge after the read-back).
    // At most 100000 stamps, should the timer stand still.
    (void)korve_wait_ticks(ticks, 1);
    fl = korve_interrupts_off();
    korve_stamp(ticks, &first);
    last = first;
    back = 0;
    for (uint32_t i = 0; i < 100000u; ++i) {
        korve_stamp(ticks, &now);
        const int32_t d = static_cast<int32_t>((now.ticks - last.ticks) * 5965u + now.phase - last.phase);
        back += d < 0;
        last = now;
        if (static_cast<int32_t>((now.ticks - first.ticks) * 5965u + now.phase - first.phase) >=
                static_cast<int32_t>(5965u * 5 / 4) ||
            now.ticks - first.ticks > 1) {
            break;
        }
    }
    korve_interrupts_restore(fl);
    out.str("OFF ");
    out.h32(back);
    out.ch(' ');
    out.h32(last.ticks - first.ticks);
    out.ch(' ');
    out.h32((last.ticks - first.ticks) * 5965u + last.phase - first.phase);
    out.nl();
}

static void interval(korve_far_ptr ticks)
{
    struct korve_stamp from, to;
    (void)korve_wait_ticks(ticks, 600); /* 3 s for the emulator to settle */
    korve_stamp(ticks, &from);
    dos::save("T1.TXT", "1", 1);
    for (;;) {
        korve_stamp(ticks, &to);
        const uint32_t us = korve_stamp_us(&from, &to);
        if (us >= 10000000u) {
            break;
        }
        if (us < 9990000u) {
            (void)korve_wait_ticks(ticks, 1);
        }
    }
    dos::save("T2.TXT", "1", 1);
    out.line32("US", korve_stamp_us(&from, &to));
    out.line16("KNOWN", to.known);
}

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    if (!korve_installed()) {
        return 1;
    }
    const korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    if (a.count > 1 && a.word[1][0] == 'T') {
        interval(ticks);
    } else {
        probe(ticks);
    }
    return out.save(a.word[0]) ? 0 : 2;
}
