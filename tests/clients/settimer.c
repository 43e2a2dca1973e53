/* XSETA.EXE (wcl386, DOS/32A): what the reference tells a DOS/32A program
 * that needs the manager's rate: the rate check as it starts, then the
 * timer set as KORVE sets it (channel 0, mode 3, count 5965), and the rate
 * check again. Lines "BEFORE class centihertz", "AFTER class centihertz".
 * Exit status 0, 1 when no manager is resident. */
#include "korve.h"

static void report(const char *name, struct korve_far_ptr ticks)
{
    korve_u32 chz;
    int r = korve_check_rate(ticks, &chz);
    korve_print(name);
    korve_print(" ");
    korve_print_dec((korve_u32)r);
    korve_print(" ");
    korve_print_dec(chz);
    korve_print("\r\n");
}

int main(void)
{
    struct korve_far_ptr ticks;
    korve_u16 f;
    if (!korve_installed()) {
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    report("BEFORE", ticks);
    f = korve_interrupts_off();
    korve_port_out(0x43, 0x36);
    korve_port_out(0x40, 0x4D);
    korve_port_out(0x40, 0x17);
    korve_interrupts_restore(f);
    report("AFTER", ticks);
    return 0;
}
