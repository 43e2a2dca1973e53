// RATE <file> [s]: s seconds (1 to 9, default 1) of emulated time, measured by timer channel 2
// (which neither the manager nor the programs beside it touch), against
// tick_count (function 1, when a manager answers), the BIOS tick count and
// the doubleword at 0000:04F0h, where CNT08 counts the INT 08h calls it
// sees. It never waits on any of them, so a count that has stopped or runs
// at another rate still gives a report:
//   CLOCKS n   channel 2 clocks measured (1193182 a second)
//   TICKS n    tick_count moved (FFFFFFFF: no manager answered)
//   BIOS n     BIOS ticks
//   ICA n      CNT08's count
#include "korve.h"
#include "dosio.h"

static dos::report out;

static uint32_t ica()
{
    return dos::peek32(0, 0x4F0);
}

static uint32_t bios()
{
    return dos::peek32(0x40, 0x6C);
}

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    uint32_t seconds = 1;
    if (a.count > 1 && a.word[1][0] >= '1' && a.word[1][0] <= '9') {
        seconds = static_cast<uint32_t>(a.word[1][0] - '0');
    }
    const bool manager = korve_present();
    dos::channel2_start();
    const uint32_t CLOCKS = 1193182u * seconds;
    uint16_t fl = korve_interrupts_off();
    uint16_t last = dos::channel2();
    const uint32_t ticks0 = manager ? korve_get_ticks() : 0;
    const uint32_t bios0 = bios(), ica0 = ica();
    korve_interrupts_restore(fl);
    uint32_t clocks = 0, ticks1 = 0, bios1 = 0, ica1 = 0;
    while (clocks < CLOCKS) {
        fl = korve_interrupts_off();
        const uint16_t now = dos::channel2();
        ticks1 = manager ? korve_get_ticks() : 0;
        bios1 = bios();
        ica1 = ica();
        korve_interrupts_restore(fl);
        clocks += static_cast<uint16_t>(last - now);
        last = now;
    }

    out.line32("CLOCKS", clocks);
    out.line32("TICKS", manager ? ticks1 - ticks0 : 0xFFFFFFFFu);
    out.line32("BIOS", bios1 - bios0);
    out.line32("ICA", ica1 - ica0);
    return out.save(a.word[0]) ? 0 : 1;
}
