/* WPROMT.COM, WPROMS.EXE, WPROML.EXE: KITPROM's jobs (kitprom.cpp) on
 * korve.h's Open Watcom layer, in the tiny, small and large models, for the
 * PC-model suite of the kit's promises about interrupts. One job per run,
 * by the first character of the command tail; the results leave in the
 * registers of the final INT 21h function 4Ch, which the model records.
 *   T   korve_read_ticks once: BX = low word, CX = high word
 *   P   korve_pause_pressed twice: BX = first answer, CX = second
 *   F   the flags after korve_read_ticks and after korve_pause_pressed,
 *       called with IF 0 (BX, CX) and with IF 1 (SI, DI)
 * Exit status 1 when no manager is resident, 2 on a bad command tail. */
#include <stdlib.h>

#include "korve.h"

void end_with(korve_u16 bx, korve_u16 cx, korve_u16 si, korve_u16 di);
#pragma aux end_with = \
    "mov ax,4C00h" "int 21h" __parm [__bx] [__cx] [__si] [__di] __aborts

korve_u16 flags_now(void);
#pragma aux flags_now = "pushf" "pop ax" __value [__ax] __modify __exact [__ax]

void set_if_on(void);
#pragma aux set_if_on = "sti" __modify __exact []
void set_if_off(void);
#pragma aux set_if_off = "cli" __modify __exact []

int main(void)
{
    struct korve_far_ptr tail;
    struct korve_far_ptr ticks;
    struct korve_far_ptr pause;
    korve_u16 after[4];
    korve_u32 t;
    int job;
    int on;
    tail.segment = (korve_u16)_psp;
    tail.offset = 0x82;
    job = korve_peek16(tail, 0) & 0xFF;
    if (!korve_present()) {
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
    if (job == 'T') {
        t = korve_read_ticks(ticks);
        end_with((korve_u16)t, (korve_u16)(t >> 16), 0, 0);
    }
    if (job == 'P') {
        korve_u16 first = (korve_u16)korve_pause_pressed(pause);
        korve_u16 second = (korve_u16)korve_pause_pressed(pause);
        end_with(first, second, 0, 0);
    }
    if (job == 'F') {
        for (on = 0; on < 2; ++on) {
            if (on) {
                set_if_on();
            } else {
                set_if_off();
            }
            (void)korve_read_ticks(ticks);
            after[2 * on] = flags_now();
            if (on) {
                set_if_on();
            } else {
                set_if_off();
            }
            (void)korve_pause_pressed(pause);
            after[2 * on + 1] = flags_now();
        }
        set_if_on();
        end_with(after[0], after[1], after[2], after[3]);
    }
    return 2;
}
