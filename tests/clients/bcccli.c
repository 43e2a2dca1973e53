/* BCCCLI.COM: a client of korve.h built with Debian's bcc (dev86),
 * `bcc -ansi -Md`: 8086 code in a DOS .COM with bcc's DOS library. The
 * same source is compiled as strict C89 and C99 by gcc -m16 (syntax only),
 * which checks the header's portable core and g++ layer in C.
 *
 *   BCCCLI [n]   finds the manager without side effects (INSTALLED 0/1);
 *                with it: function 0 (PRESENT FFFF), tick_count by function
 *                1 (F1) and by pointer (T0), a wait of n ticks (default 20;
 *                RESULT, T1, E), the rate check (RATE, CHZ), and the
 *                pointers of functions 2, 4, 5, 6 (PTR f SSSS:OOOO).
 * Lines "NAME value" to standard output (INT 21h function 02h), numbers in
 * hexadecimal. Exit status 0, 1 when no manager is resident.
 */
#include "korve.h"

#include "put_char.h"

static void put(char *s)
{
    while (*s) {
        put_char(*s);
        ++s;
    }
}

static void put_hex(korve_u32 v, int digits)
{
    static char hex[] = "0123456789ABCDEF";
    int i;
    for (i = digits - 1; i >= 0; --i) {
        put_char(hex[(int)((v >> (4 * i)) & 0xF)]);
    }
}

static void line(char *name, korve_u32 v)
{
    put(name);
    put_char(' ');
    put_hex(v, 8);
    put("\r\n");
}

/* The command tail's hexadecimal number, or `otherwise`. */
static korve_u32 tail_number(korve_u32 otherwise)
{
    struct korve_far_ptr psp;
    korve_u16 len;
    korve_u16 i;
    korve_u32 v = 0;
    int digits = 0;
    psp.segment = psp_segment();
    psp.offset = 0;
    len = (korve_u16)(korve_peek16(psp, 0x80) & 0xFF);
    for (i = 0; i < len; ++i) {
        int c = korve_peek16(psp, (korve_u16)(0x81 + i)) & 0xFF;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d >= 0) {
            v = (v << 4) | (korve_u32)d;
            ++digits;
        }
    }
    return digits ? v : otherwise;
}

int main(void)
{
    struct korve_regs r;
    struct korve_far_ptr ticks;
    korve_u32 n;
    korve_u32 t0;
    korve_u32 t1;
    korve_u32 chz;
    int result;
    int rate;
    korve_u16 f;
    n = tail_number(20UL);
    if (!korve_installed()) {
        line("INSTALLED", 0UL);
        return 1;
    }
    line("INSTALLED", 1UL);
    r = korve_call(KORVE_SVC_PRESENT, 0);
    line("PRESENT", (korve_u32)r.ax);
    line("F1", korve_get_ticks());
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    t0 = korve_read_ticks(ticks);
    result = korve_wait_ticks(ticks, n);
    t1 = korve_read_ticks(ticks);
    line("T0", t0);
    line("RESULT", (korve_u32)result);
    line("T1", t1);
    line("E", korve_elapsed(t0, t1));
    rate = korve_check_rate(ticks, &chz);
    line("RATE", (korve_u32)rate);
    line("CHZ", chz);
    for (f = KORVE_SVC_TICKS_PTR; f <= KORVE_SVC_PAUSE_PTR; ++f) {
        struct korve_far_ptr p;
        if (f == KORVE_SVC_RAISE_BREAK) {
            continue;
        }
        p = korve_pointer(f);
        put("PTR ");
        put_hex((korve_u32)f, 1);
        put_char(' ');
        put_hex((korve_u32)p.segment, 4);
        put_char(':');
        put_hex((korve_u32)p.offset, 4);
        put("\r\n");
    }
    return 0;
}
