/* STMPSTK.COM: the stamp calls of korve.h between marks, for korve-bench's
 * instruction and stack figures (as KITSTK.COM does for the other calls).
 * A mark writes SP to port 80h and SS to port 81h. Between the marks, in
 * order: the first korve_stamp (it asks the timer), a second one,
 * korve_stamp_us over a few clocks, over 59 minutes, and one too long;
 * then nothing (the marks' own cost). Built by gcc -m16 with the header's
 * functions out of line (STMPSTKG.COM) and by bcc -ansi -Md (STMPSTKB.COM).
 * Exit status 0, 1 when no manager is resident. */
#ifndef __BCC__
#pragma GCC optimize("no-inline")
#endif
#include "korve.h"
#include "mark.h"

korve_u32 sink;
struct korve_stamp a;
struct korve_stamp b;
struct korve_stamp c;
struct korve_stamp d;

int main(void)
{
    struct korve_far_ptr tp;
    if (!korve_installed()) {
        return 1;
    }
    tp = korve_pointer(KORVE_SVC_TICKS_PTR);
    c.ticks = 1000UL;
    c.phase = 4000;
    d.ticks = 1000UL + 708100UL; /* 59 minutes later */
    d.phase = 17;
    mark();
    korve_stamp(tp, &a);
    mark();
    korve_stamp(tp, &b);
    mark();
    sink = korve_stamp_us(&a, &b);
    mark();
    sink = korve_stamp_us(&c, &d);
    mark();
    sink = korve_stamp_us(&d, &c);
    mark();
    mark();
    return 0;
}
