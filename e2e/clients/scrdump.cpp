// SCRDUMP <file>: the 80x25 text screen from B800:0000, or B000:0000 in
// monochrome mode 07h (4000 bytes,
// character then attribute per cell) followed by the cursor column and row
// of page 0 (BIOS data 0040:0050), 4002 bytes in all.
#include "dosio.h"

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    return dos::save_screen(a.word[0]) ? 0 : 1;
}
