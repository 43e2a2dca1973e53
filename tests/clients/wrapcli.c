/* WRAPG.COM (gcc -m16, C89) and XWRAP4, XWRAPP, XWRAPA.EXE (wcl386 for
 * DOS/4GW, PMODE/W, DOS/32A): the count across its wrap. Puts tick_count
 * at FFFFFFE0h through the pointer of function 2 (both words with
 * interrupts off), then reads it (T0), waits 64 ticks (RESULT), reads it
 * again (T1) and by function 1 (F1), and the ticks between (E). Lines
 * "NAME value", hexadecimal. Exit status 0, 1 when no manager is resident.
 * A test of the kit's arithmetic only: it moves the manager's count. */
#include "korve.h"

static void line(const char *name, korve_u32 v)
{
    static const char hex[] = "0123456789ABCDEF";
    char text[12];
    int i;
    text[0] = ' ';
    for (i = 0; i < 8; ++i) {
        text[1 + i] = hex[(int)((v >> (4 * (7 - i))) & 0xF)];
    }
    text[9] = '\r';
    text[10] = '\n';
    text[11] = 0;
    korve_print(name);
    korve_print(text);
}

int main(void)
{
    struct korve_far_ptr ticks;
    korve_u32 t0;
    korve_u32 t1;
    korve_u16 f;
    int result;
    if (!korve_installed()) {
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    f = korve_interrupts_off();
    korve_poke16(ticks, 0, 0xFFE0u);
    korve_poke16(ticks, 2, 0xFFFFu);
    korve_interrupts_restore(f);
    t0 = korve_read_ticks(ticks);
    result = korve_wait_ticks(ticks, 64);
    t1 = korve_read_ticks(ticks);
    line("T0", t0);
    line("RESULT", (korve_u32)result);
    line("T1", t1);
    line("F1", korve_get_ticks());
    line("E", korve_elapsed(t0, t1));
    return 0;
}
