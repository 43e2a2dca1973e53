// TIMER <file>: about 2.5 s of emulated time measured by timer channel 2,
// which the manager leaves alone, against tick_count and the BIOS tick
// count. Each sample is taken with interrupts off, so the three agree.
//   S clocks ticks bios     at the start, at every BIOS tick and at the end
// clocks: channel 2 input clocks (1193182 a second) since the first sample.
#include "korve.h"
#include "dosio.h"

static dos::report out;

static inline void outb(uint16_t port, uint8_t v)
{
    __asm__ volatile("outb %b0, %w1" : : "a"(v), "Nd"(port));
}

static inline uint8_t inb(uint16_t port)
{
    uint8_t v;
    __asm__ volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

static uint16_t channel2()
{
    outb(0x43, 0x80); // latch counter 2
    uint8_t lo = inb(0x42);
    uint8_t hi = inb(0x42);
    return static_cast<uint16_t>(lo | (hi << 8));
}

static void sample(uint32_t clocks, uint32_t ticks, uint32_t bios)
{
    out.str("S ");
    out.h32(clocks);
    out.ch(' ');
    out.h32(ticks);
    out.ch(' ');
    out.h32(bios);
    out.nl();
}

int main()
{
    dos::args a;
    dos::parse_args(a);
    if (a.count < 1 || !korve_present()) {
        return 2;
    }
    korve_far_ptr tp = korve_pointer(KORVE_SVC_TICKS_PTR);

    // Channel 2: gate on, speaker off, mode 2, count 65536.
    outb(0x61, static_cast<uint8_t>((inb(0x61) & 0xFC) | 0x01));
    outb(0x43, 0xB4);
    outb(0x42, 0);
    outb(0x42, 0);

    constexpr uint32_t CLOCKS = 1193182u * 5 / 2;
    uint16_t fl = korve_interrupts_off();
    uint16_t last = channel2();
    uint32_t clocks = 0;
    uint32_t ticks = korve_read_ticks(tp);
    uint32_t bios = dos::bios_ticks();
    korve_interrupts_restore(fl);
    sample(0, ticks, bios);
    uint32_t last_bios = bios;
    while (clocks < CLOCKS) {
        fl = korve_interrupts_off();
        uint16_t now = channel2();
        ticks = korve_read_ticks(tp);
        bios = dos::peek16(0x40, 0x6C) | (static_cast<uint32_t>(dos::peek16(0x40, 0x6E)) << 16);
        korve_interrupts_restore(fl);
        clocks += static_cast<uint16_t>(last - now);
        last = now;
        if (bios != last_bios) {
            sample(clocks, ticks, bios);
            last_bios = bios;
        }
    }
    sample(clocks, ticks, bios);
    return out.save(a.word[0]) ? 0 : 1;
}
