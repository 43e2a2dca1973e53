/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* first.c: a first client of the KORVE manager (INTERFAC.TXT). */
#include "korve.h"

int main(void)
{
    struct korve_far_ptr tp;
    korve_u32 before, waited;
    if (!korve_installed()) {
        korve_print("KORVE is not resident.\r\n");
        return 1;
    }
    tp = korve_pointer(KORVE_SVC_TICKS_PTR);
    before = korve_read_ticks(tp);
    if (korve_wait_ticks(tp, korve_ms_to_ticks(500) + 1) != KORVE_WAIT_DONE) {
        korve_print("KORVE's count has stopped: restart the machine.\r\n");
        return 2;
    }
    waited = korve_elapsed(before, korve_read_ticks(tp));
    korve_print("A wait for at least 500 ms took ");
    korve_print_dec(waited);
    korve_print(" ticks, ");
    korve_print_dec(korve_ticks_to_ms(waited));
    korve_print(" ms.\r\n");
    return 0;
}
