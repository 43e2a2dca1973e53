/* PMWAIT: the kit's bounded wait and the cost of its calls, one source
 * built by wcl386 for DOS/4GW, PMODE/W and DOS/32A and by gcc -m16 (the
 * real-mode reference). `PMWAIT [n]`: waits of 20 ticks until n ticks
 * (decimal, default 2001: 10 s) have passed, then counts, each for n / 10
 * ticks, the calls of function 1
 * (korve_get_ticks), the reads through the pointer (korve_read_ticks)
 * and, in a DOS extender program, the INT 61h instructions that the host
 * reflects to real mode by itself. Lines to standard output:
 *   WAITS n DONE n STALLED n   the waits and how they ended
 *   TICKS n BIOS n             the count and the BIOS tick count across them
 *   PACE f MISSED m PTICKS t   a pacer of 2 ticks over f = n / 20 frames
 *   CALLS n READS n [DIRECT n] calls in n / 10 ticks
 * Exit status 0, 1 when no manager is resident.
 */
#include "korve.h"

#include "put_char.h"

#if defined(__WATCOMC__) && defined(__386__)
/* INT 61h function 1 as a plain instruction: the host reflects it. */
void direct_int61(void);
#pragma aux direct_int61 = "mov eax,1" "int 61h" modify exact [eax ebx]
#endif

static korve_u32 bios_ticks(void)
{
    korve_u16 f;
    korve_u32 v;
    f = korve_interrupts_off();
    v = korve_peek32_at(0x40, 0x6C);
    korve_interrupts_restore(f);
    return v;
}

/* The command tail's decimal number, or `otherwise`. */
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
        if (c >= '0' && c <= '9') {
            v = v * 10UL + (korve_u32)(c - '0');
            ++digits;
        }
    }
    return digits ? v : otherwise;
}

static void out(const char *name, korve_u32 v)
{
    korve_print(name);
    put_char(' ');
    korve_print_dec(v);
}

/* The start of a tick: the count as it moves on. */
static korve_u32 next_tick(struct korve_far_ptr ticks)
{
    korve_u32 t = korve_read_ticks(ticks);
    korve_u32 now;
    while ((now = korve_read_ticks(ticks)) == t) {
    }
    return now;
}

int main(void)
{
    struct korve_far_ptr ticks;
    korve_u32 t0, t1, b0, b1, n, total, window;
    korve_u32 waits = 0, done = 0, stalled = 0;
    int r;
    if (!korve_installed()) {
        korve_print("ABSENT\r\n");
        return 1;
    }
    total = tail_number(2001UL);
    window = total / 10UL;
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    t0 = korve_read_ticks(ticks);
    b0 = bios_ticks();
    do {
        r = korve_wait_ticks(ticks, 20);
        ++waits;
        if (r == KORVE_WAIT_DONE) {
            ++done;
        } else {
            ++stalled;
            break;
        }
    } while (korve_elapsed(t0, korve_read_ticks(ticks)) < total);
    t1 = korve_read_ticks(ticks);
    b1 = bios_ticks();
    out("WAITS", waits);
    out(" DONE", done);
    out(" STALLED", stalled);
    out("\r\nTICKS", korve_elapsed(t0, t1));
    out(" BIOS", b1 - b0);
    if (stalled) {
        korve_print("\r\n");
        return 0;
    }
    {
        struct korve_pacer pacer;
        korve_u32 frames = total / 20UL;
        korve_u32 missed = 0;
        korve_pace_start(&pacer, ticks, 2UL);
        t0 = pacer.next - 2UL;
        for (n = 0; n < frames; ++n) {
            missed += korve_pace_wait(&pacer);
        }
        out("\r\nPACE", frames);
        out(" MISSED", missed);
        out(" PTICKS", korve_elapsed(t0, korve_read_ticks(ticks)));
    }
    t0 = next_tick(ticks);
    for (n = 0; korve_elapsed(t0, korve_get_ticks()) < window; ++n) {
    }
    out("\r\nCALLS", n);
    t0 = next_tick(ticks);
    for (n = 0; korve_elapsed(t0, korve_read_ticks(ticks)) < window; ++n) {
    }
    out(" READS", n);
#if defined(__WATCOMC__) && defined(__386__)
    t0 = next_tick(ticks);
    for (n = 0; korve_elapsed(t0, korve_read_ticks(ticks)) < window; ++n) {
        direct_int61();
    }
    out(" DIRECT", n);
#endif
    korve_print("\r\n");
    return 0;
}
