/* dos_helpers.h: the low-level helpers of the DOS programs built on the
 * client start-up with g++ -m16 (KORVEMON and the end-to-end test clients):
 * far bytes and words on the kit's far-pointer type, ports, timer channel 2
 * as a clock of its own, the BIOS tick count and the BIOS keyboard.
 *
 * Far memory goes through ES, saved and given back (korve.h's layer for
 * words); nothing here assumes more of DS, ES or SS than the tiny model's
 * CS = DS = ES = SS.
 */
#ifndef KORVE_DOS_HELPERS_H
#define KORVE_DOS_HELPERS_H

#include "korve.h"

namespace doshelp {

inline korve_far_ptr far(uint16_t seg, uint16_t off)
{
    korve_far_ptr p;
    p.segment = seg;
    p.offset = off;
    return p;
}

/* ---- far memory ---- */

inline uint8_t peek8(korve_far_ptr p)
{
    uint8_t v;
    __asm__ volatile(KORVE_THROUGH_ES("1", "movb %%es:(%w2), %b0\n\t")
                     : "=&q"(v)
                     : "r"(p.segment), "b"(p.offset)
                     : "cx", "memory");
    return v;
}

inline void poke8(korve_far_ptr p, uint8_t value)
{
    __asm__ volatile(KORVE_THROUGH_ES("0", "movb %b2, %%es:(%w1)\n\t")
                     :
                     : "r"(p.segment), "b"(p.offset), "q"(value)
                     : "cx", "memory");
}

inline uint16_t peek16(korve_far_ptr p)
{
    return korve_peek16_at(p.segment, p.offset);
}

inline void poke16(korve_far_ptr p, uint16_t value)
{
    korve_poke16_at(p.segment, p.offset, value);
}

/* ---- ports ---- */

inline uint8_t inb(uint16_t port)
{
    return korve_port_in(port);
}

inline void outb(uint16_t port, uint8_t value)
{
    korve_port_out(port, value);
}

/* ---- timer channel 2: 1193182 counts a second whatever channel 0 does ---- */

/* Gate on, speaker off, mode 2, count 65536. */
inline void channel2_start()
{
    outb(0x61, static_cast<uint8_t>((inb(0x61) & 0xFC) | 0x01));
    outb(0x43, 0xB4);
    outb(0x42, 0);
    outb(0x42, 0);
}

/* Gate and speaker off. */
inline void channel2_stop()
{
    outb(0x61, static_cast<uint8_t>(inb(0x61) & 0xFC));
}

/* The count, latched. */
inline uint16_t channel2()
{
    return korve__channel2();
}

/* ---- the BIOS ---- */

/* The BIOS tick count at 0040:006Ch, both words with interrupts off. */
inline uint32_t bios_ticks()
{
    const uint16_t flags = korve_interrupts_off();
    const uint32_t v = korve_peek32_at(0x40, 0x6C);
    korve_interrupts_restore(flags);
    return v;
}

/* The BIOS ticks from one reading of bios_ticks() to a later one: at
 * midnight the BIOS puts the count back to 0 after 1800AFh. */
constexpr uint32_t BIOS_TICKS_A_DAY = 0x1800B0;
inline uint32_t bios_ticks_between(uint32_t from, uint32_t to)
{
    if (to >= from) {
        return to - from;
    }
    return from <= BIOS_TICKS_A_DAY ? to + (BIOS_TICKS_A_DAY - from) : to;
}

/* INT 16h function 01h: whether a key is waiting. */
inline bool key_waiting()
{
    uint16_t flags;
    __asm__ volatile("movb $0x01, %%ah\n\t"
                     "int $0x16\n\t"
                     "pushfw\n\t"
                     "popw %0"
                     : "=r"(flags)
                     :
                     : "ax", "cc");
    return !(flags & 0x40); /* ZF clear: a key is waiting */
}

/* INT 16h function 00h: the next key word (scan code : ASCII), waiting for it. */
inline uint16_t read_key()
{
    uint16_t ax;
    __asm__ volatile("int $0x16" : "=a"(ax) : "a"(0x0000) : "cc");
    return ax;
}

} /* namespace doshelp */

#endif /* KORVE_DOS_HELPERS_H */
