/* BCCARGS.COM: the kit's calls with 32-bit arguments given plain ints, built
 * by bcc -ansi -Md, which drops prototypes and pushes an int as one word.
 * Each call is an argument of keep16() or keep32(), whose last argument,
 * FFFFh, bcc pushes first: the word above the call's own arguments is then
 * FFFFh, so a 32-bit argument read from an int's one word shows.
 * Lines "NAME value" to standard output, numbers in hexadecimal:
 *   MS     korve_ticks_to_ms(200)          3E7
 *   EL     korve_elapsed(5, 26)            15
 *   MD     korve_mul_div(1000, 3, 7)       1AC
 *   RC     korve_rate_class(20003)         0 (KORVE_RATE_OK)
 *   MT     korve_ms_to_ticks(1000)         C9
 *   MTP    korve_ms_to_ticks(2982501UL)    91A70 (bcc's 32-bit code on an edge)
 *   MTX    korve_ms_to_ticks(0xFFFFFFFFUL) 33353319
 *   DEC    korve_print_dec(1000), korve_print_dec(0xFFFFFFFFUL): 1000 4294967295
 * and with the manager resident:
 *   T0, W (korve_wait_ticks(ticks, 21)), T1, then T2, WA
 *   (korve_wait_ticks_at(segment, offset, 3)), T3.
 * Exit status 0, 1 when no manager is resident.
 */
#include "korve.h"

#include "put_char.h"

static int keep16(int v, unsigned dirty)
{
    return dirty ? v : v;
}

static korve_u32 keep32(korve_u32 v, unsigned dirty)
{
    return dirty ? v : v;
}

static void line(char *name, korve_u32 v)
{
    static char hex[] = "0123456789ABCDEF";
    int i;
    while (*name) {
        put_char(*name++);
    }
    put_char(' ');
    for (i = 7; i >= 0; --i) {
        put_char(hex[(int)((v >> (4 * i)) & 0xF)]);
    }
    put_char('\r');
    put_char('\n');
}

int main(void)
{
    struct korve_far_ptr ticks;
    line("MS", keep32(korve_ticks_to_ms(200), 0xFFFFu));
    line("EL", keep32(korve_elapsed(5, 26), 0xFFFFu));
    line("MD", keep32(korve_mul_div(1000, 3, 7), 0xFFFFu));
    line("RC", (korve_u32)keep16(korve_rate_class(20003), 0xFFFFu));
    line("MT", keep32(korve_ms_to_ticks(1000), 0xFFFFu));
    line("MTP", korve_ms_to_ticks(2982501UL));
    line("MTX", korve_ms_to_ticks(0xFFFFFFFFUL));
    korve_print("DEC ");
    keep16((korve_print_dec(1000), 0), 0xFFFFu);
    korve_print(" ");
    korve_print_dec(0xFFFFFFFFUL);
    korve_print("\r\n");
    if (!korve_installed()) {
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    line("T0", korve_read_ticks(ticks));
    line("W", (korve_u32)keep16(korve_wait_ticks(ticks, 21), 0xFFFFu));
    line("T1", korve_read_ticks(ticks));
    line("T2", korve_read_ticks(ticks));
    line("WA", (korve_u32)keep16(korve_wait_ticks_at(ticks.segment, ticks.offset, 3), 0xFFFFu));
    line("T3", korve_read_ticks(ticks));
    return 0;
}
