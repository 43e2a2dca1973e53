/* HOOKSTK.COM: the tick hook and the pacer of korve.h between marks, for
 * korve-bench (as KITSTK.COM does for the other calls): each measured
 * call between a mark of its own before and after it. A mark writes SP to
 * port 80h and SS to port 81h. With a hook every 4th tick on an empty
 * routine in: korve_pace_wait when late by 3 periods (no wait) and when a
 * period is still to come (a wait), then the hook's ticks for 40 more.
 * Built by gcc -m16 (HOOKSTKG.COM, the header's functions not inlined)
 * and by bcc -ansi -Md (HOOKSTKB.COM), and by Open Watcom in the small and
 * large models (HOOKSTKWS.EXE, HOOKSTKWL.EXE). Exit status 0, 1 when no manager is
 * resident. */
#ifdef __GNUC__
#pragma GCC optimize("no-inline")
#endif
#include "korve.h"
#include "mark.h"

static struct korve_hook hook;
static struct korve_pacer pacer;
korve_u32 sink;

static void empty(void)
{
}

int main(void)
{
    struct korve_far_ptr tp;
    if (!korve_installed()) {
        return 1;
    }
    tp = korve_pointer(KORVE_SVC_TICKS_PTR);
    (void)korve_wait_ticks(tp, 12);
    mark();
    sink = (korve_u32)korve_hook_install(&hook, empty, 4);
    mark();
    mark();
    korve_pace_start(&pacer, tp, 1);
    mark();
    (void)korve_wait_ticks(tp, 5); /* late by 3 periods or more */
    mark();
    sink = korve_pace_wait(&pacer);
    mark();
    mark();
    sink = korve_pace_wait(&pacer);
    mark();
    (void)korve_wait_ticks(tp, 40);
    mark();
    sink = (korve_u32)korve_hook_remove(&hook);
    mark();
    (void)korve_wait_ticks(tp, 12);
    return 0;
}
