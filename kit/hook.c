/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* hook.c: a routine of the program called at 50 Hz from the timer
 * interrupt (every 4th of the manager's 200.03 ticks a second) through
 * the kit's tick hook: it counts, and shows its count in the top right
 * corner of a colour text screen, while the program waits 3 seconds;
 * then the program removes the hook and says how often it ran. */
#include "korve.h"

static struct korve_hook hook;   /* static: it must outlive the install */
static volatile korve_u16 count; /* written by the routine */

/* In the timer interrupt: short, no DOS call, no C library. */
static void tick(void)
{
    korve_u16 n;
    int i;
    ++count;
    n = count;
    for (i = 4; i >= 0; --i) { /* 5 digits in columns 75 to 79 */
        korve_poke16_at(0xB800, (korve_u16)(2 * (75 + i)),
                        (korve_u16)(0x0E00 | ('0' + n % 10)));
        n /= 10;
    }
}

int main(void)
{
    struct korve_far_ptr tp;
    korve_u32 before, after;
    int removed;
    if (!korve_installed()) {
        korve_print("KORVE is not resident.\r\n");
        return 1;
    }
    tp = korve_pointer(KORVE_SVC_TICKS_PTR);
    before = korve_read_ticks(tp);
    if (korve_hook_install(&hook, tick, 4) != KORVE_HOOK_OK) {
        korve_print("The hook could not be installed.\r\n");
        return 2;
    }
    if (korve_wait_ticks(tp, 600) != KORVE_WAIT_DONE) {
        korve_print("KORVE's count has stopped: restart the machine.\r\n");
    }
    /* Another program that hooked the timer after this one must go
     * first: until then the hook stays in and this program waits. */
    while ((removed = korve_hook_remove(&hook)) == KORVE_HOOK_CHAINED) {
        (void)korve_wait_ticks(tp, 1);
    }
    after = korve_read_ticks(tp);
    korve_print("The hook ran ");
    korve_print_dec(hook.calls);
    korve_print(" times in ");
    korve_print_dec(korve_elapsed(before, after));
    korve_print(" ticks, ");
    korve_print_dec(hook.skipped);
    korve_print(" turns skipped; removed.\r\n");
    return removed == KORVE_HOOK_OK ? 0 : 3;
}
