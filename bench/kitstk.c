/* KITSTK.COM: each call of korve.h once, as a call (not inlined), between
 * two marks, for korve-bench's stack figures. A mark writes the caller's SP
 * to port 80h and SS to port 81h; the bench takes the lowest stack byte
 * written between two marks, outside hardware interrupts. Built by gcc -m16
 * (KITSTKG.COM, with inlining off for the header's functions; its
 * primitives stay inline, as always) and by bcc -ansi -Md (KITSTKB.COM,
 * which inlines nothing), and by Open Watcom in the small and large models
 * (KITSTKWS.EXE, KITSTKWL.EXE, with wcl's default options, which inline
 * the header's small calls). The calls come in the order of the bench's table.
 * Exit status 0, 1 when no manager is resident. */
#ifdef __GNUC__
#pragma GCC optimize("no-inline")
#endif
#include "korve.h"
#include "mark.h"

korve_u32 sink;

int main(void)
{
    struct korve_far_ptr tp;
    struct korve_far_ptr pp;
    korve_u32 chz;
    korve_u16 flags;
    mark();
    sink = (korve_u32)korve_installed();
    mark();
    if (!korve_present()) {
        return 1;
    }
    mark();
    sink = korve_call(KORVE_SVC_GET_TICKS, 0).bx;
    mark();
    sink = korve_get_ticks();
    mark();
    tp = korve_pointer(KORVE_SVC_TICKS_PTR);
    mark();
    sink = korve_service_vector().segment;
    mark();
    sink = korve_peek16(tp, 2);
    mark();
    korve_poke16(tp, 0x100, 0x1234);
    mark();
    sink = korve_read_ticks(tp);
    mark();
    sink = korve_elapsed(sink, 7UL);
    mark();
    sink = korve_ticks_to_ms(sink);
    mark();
    sink = korve_ms_to_ticks(sink);
    mark();
    sink = (korve_u32)korve_wait_ticks(tp, 2UL);
    mark();
    sink = (korve_u32)korve_check_rate(tp, &chz);
    mark();
    sink = (korve_u32)korve_rate_class(chz);
    mark();
    sink = korve_mul_div(sink, 1193182UL, 5965UL);
    mark();
    pp = korve_pointer(KORVE_SVC_PAUSE_PTR);
    mark();
    sink = (korve_u32)korve_pause_pressed(pp);
    mark();
    korve_print("-");
    mark();
    korve_print_dec(0xFFFFFFFFUL);
    mark();
    flags = korve_interrupts_off();
    mark();
    korve_interrupts_restore(flags);
    mark();
    korve_halt();
    mark();
    sink = korve_port_in(0x61);
    mark();
    korve_port_out(0x80, 0);
    mark();
    sink = (korve_u32)korve_time_from_rtc();
    mark();
    return 0;
}
