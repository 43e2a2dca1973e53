// PAINT <attr>: sets the attribute of every cell of the text screen to the
// hexadecimal value <attr> and leaves the characters and the cursor alone.
#include "dosio.h"

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    uint8_t attr = 0;
    for (const char* p = a.word[0]; *p; ++p) {
        char c = *p;
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) {
            return 2;
        }
        attr = static_cast<uint8_t>(attr * 16 + d);
    }
    for (uint16_t cell = 0; cell < 2000; ++cell) {
        dos::poke8(0xB800, static_cast<uint16_t>(cell * 2 + 1), attr);
    }
    return 0;
}
