// SCRDUMP <file>: the 80x25 text screen from B800:0000 (4000 bytes,
// character then attribute per cell) followed by the cursor column and row
// of page 0 (BIOS data 0040:0050), 4002 bytes in all.
#include "dosio.h"

static uint8_t screen[4002];

int main()
{
    dos::args a;
    dos::parse_args(a);
    if (a.count < 1) {
        return 2;
    }
    dos::copy_in(screen, 0xB800, 0, 4000);
    screen[4000] = dos::peek8(0x40, 0x50);
    screen[4001] = dos::peek8(0x40, 0x51);
    return dos::save(a.word[0], screen, sizeof screen) ? 0 : 1;
}
