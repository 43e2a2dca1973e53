// TIMER <file>: about 2.5 s of emulated time measured by timer channel 2,
// which the manager leaves alone, against tick_count and the BIOS tick
// count. Each sample is taken with interrupts off, so the three agree.
//   S clocks ticks bios     at the start, at every BIOS tick and at the end
// clocks: channel 2 input clocks (1193182 a second) since the first sample.
#include "korve.h"
#include "dosio.h"

static dos::report out;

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

    dos::channel2_start();

    constexpr uint32_t CLOCKS = 1193182u * 5 / 2;
    uint16_t fl = korve_interrupts_off();
    uint16_t last = dos::channel2();
    uint32_t clocks = 0;
    uint32_t ticks = korve_read_ticks(tp);
    uint32_t bios = dos::bios_ticks();
    korve_interrupts_restore(fl);
    sample(0, ticks, bios);
    uint32_t last_bios = bios;
    while (clocks < CLOCKS) {
        fl = korve_interrupts_off();
        uint16_t now = dos::channel2();
        ticks = korve_read_ticks(tp);
        bios = dos::peek32(0x40, 0x6C);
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
