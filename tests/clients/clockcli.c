/* CLOCKG.COM (gcc -m16, C89) and CLOCKB.COM (bcc -ansi -Md): korve.h's
 * korve_time_from_rtc, then the DOS clock as DOS gives it back. Lines to
 * standard output, numbers in decimal:
 *   RESULT r       korve_time_from_rtc's answer (KORVE_TIME_...)
 *   TIME h m s c   INT 21h function 2Ch after it: hours, minutes, seconds,
 *                  hundredths
 *   DATE y m d     INT 21h function 2Ah after it
 * Exit status 0. */
#include "korve.h"

static void put_numbers(const char *name, korve_u16 a, korve_u16 b, korve_u16 c, korve_u16 d, int count)
{
    korve_print(name);
    korve_print(" ");
    korve_print_dec(a);
    korve_print(" ");
    korve_print_dec(b);
    korve_print(" ");
    korve_print_dec(c);
    if (count > 3) {
        korve_print(" ");
        korve_print_dec(d);
    }
    korve_print("\r\n");
}

int main(void)
{
    struct korve__acd r;
    korve_print("RESULT ");
    korve_print_dec((korve_u32)korve_time_from_rtc());
    korve_print("\r\n");
    r.ax = 0x2C00;
    r.cx = 0;
    r.dx = 0;
    (void)korve__int21(&r);
    put_numbers("TIME", (korve_u16)(r.cx >> 8), (korve_u16)(r.cx & 0xFF), (korve_u16)(r.dx >> 8),
                (korve_u16)(r.dx & 0xFF), 4);
    r.ax = 0x2A00;
    (void)korve__int21(&r);
    put_numbers("DATE", r.cx, (korve_u16)(r.dx >> 8), (korve_u16)(r.dx & 0xFF), 0, 3);
    return 0;
}
