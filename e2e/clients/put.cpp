// PUT <file> <word>: writes <word> into <file>. The batch files use it for
// markers and for the exit status that IF ERRORLEVEL finds.
#include "dosio.h"

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 2)) {
        return 2;
    }
    uint16_t n = 0;
    while (a.word[1][n]) {
        ++n;
    }
    return dos::save(a.word[0], a.word[1], n) ? 0 : 1;
}
