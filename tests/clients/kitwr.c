/* The kit's writes through each C call layer, for the PC-model suite: one
 * source built by bcc (WRBCC.COM), by gcc -m16 as strict C89 (WRC89.COM)
 * and by g++ as C++ (WRCXX.COM, kitwr_cxx.cpp). A .COM client's DS and ES
 * are its own segments, never the block's. One job per run, by the first
 * character of the command tail:
 *   K   the pokes and the takes on pause_flag, each followed by the flag as
 *       read back: korve_poke16 of 1234h (POKE), korve_poke16_at of 5678h
 *       (POKEAT), korve_pause_pressed (TAKE, then FLAG1), korve_poke16 of 1
 *       and korve_pause_pressed_at (TAKEAT, then FLAG2)
 *   P   korve_pause_pressed twice, then FIRST and SECOND, its two answers
 * Lines "NAME value" to standard output (INT 21h function 02h), numbers in
 * hexadecimal. Exit status 0, 1 when no manager is resident, 2 on a bad
 * command tail.
 */
#include "korve.h"

#include "put_char.h"

static void line(char *name, korve_u16 v)
{
    static char hex[] = "0123456789ABCDEF";
    int i;
    while (*name) {
        put_char(*name);
        ++name;
    }
    put_char(' ');
    for (i = 3; i >= 0; --i) {
        put_char(hex[(v >> (4 * i)) & 0xF]);
    }
    put_char('\r');
    put_char('\n');
}

int main(void)
{
    struct korve_far_ptr psp;
    struct korve_far_ptr pause;
    int job;
    int first;
    int second;
    psp.segment = psp_segment();
    psp.offset = 0;
    job = korve_peek16(psp, 0x82) & 0xFF;
    if (!korve_installed()) {
        return 1;
    }
    pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
    if (job == 'K') {
        korve_poke16(pause, 0, 0x1234);
        line("POKE", korve_peek16(pause, 0));
        korve_poke16_at(pause.segment, pause.offset, 0x5678);
        line("POKEAT", korve_peek16(pause, 0));
        line("TAKE", (korve_u16)korve_pause_pressed(pause));
        line("FLAG1", korve_peek16(pause, 0));
        korve_poke16(pause, 0, 1);
        line("TAKEAT", (korve_u16)korve_pause_pressed_at(pause.segment, pause.offset));
        line("FLAG2", korve_peek16(pause, 0));
        return 0;
    }
    if (job == 'P') {
        first = korve_pause_pressed(pause);
        second = korve_pause_pressed(pause);
        line("FIRST", (korve_u16)first);
        line("SECOND", (korve_u16)second);
        return 0;
    }
    return 2;
}
