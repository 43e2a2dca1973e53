/* HOOKCLI.COM: the tick hook and the pacer of korve.h, built by gcc -m16
 * as strict C89 (HOOKG.COM) and by bcc (HOOKB.COM), for the PC-model
 * suite. One job per run, by the command tail: a letter, then numbers in
 * hexadecimal. Lines "NAME value ..." to standard output, in hexadecimal.
 *   R n k     a hook every n ticks until k routine calls; the routine
 *             notes the manager's count at its first 16 calls (S0..SF)
 *   S n k w   the same with a routine that runs w ticks (longer than n:
 *             turns are skipped)
 *   C n       a hook, then waits until INT 08h points elsewhere (another
 *             program hooked it), removes (REMOVE1), waits for 4 calls,
 *             then until INT 08h points at the hook again, removes
 *             (REMOVE2)
 *   E n how   a hook, 3 routine calls, then the program ends with it
 *             installed: how 1 INT 21h 4Ch from 6 calls deep, 2 INT 21h
 *             function 00h, 3 INT 20h, 4 output until a Ctrl-Break ends
 *             it, 5 a create on A: (write-protected: INT 24h)
 *   P p f w   a pacer of p ticks for f frames (at most 40), frame i
 *             working (i * w) % (3 * p) ticks: F<i> count-at-call
 *             count-at-return missed next-deadline
 *   Q p       a pacer of p ticks until its wait answers STALLED
 *   G n k     a hook every n ticks until k routine calls, the program
 *             halting meanwhile with every register it has patterned,
 *             ES = B800h and DF set (the suite compares each interrupt's
 *             registers)
 *   M n t     a hook every n ticks for t ticks of the count: CALLS, TICKS
 *             and the count at install and removal (T0, T1), read with
 *             interrupts off around them
 *   L p f     a pacer of p ticks for f frames of work shorter than p:
 *             START, FIRST, the missed periods (MISSED), the last
 *             deadline (NEXT) and the count after the last wait (END)
 * Exit status 0, 1 when no manager is resident, 2 on a bad tail.
 */
#include "korve.h"

#include "put_char.h"

static void put(char *s)
{
    while (*s) {
        put_char(*s);
        ++s;
    }
}

static void put_hex(korve_u32 v)
{
    static char hex[] = "0123456789ABCDEF";
    int i;
    put_char(' ');
    for (i = 7; i >= 0; --i) {
        put_char(hex[(int)((v >> (4 * i)) & 0xF)]);
    }
}

static void line(char *name, korve_u32 v)
{
    put(name);
    put_hex(v);
    put("\r\n");
}

static korve_u16 tail_at;

/* The command tail's next hexadecimal number (0 when none is left). */
static korve_u32 number(void)
{
    korve_u16 psp = psp_segment();
    korve_u16 len = (korve_u16)(korve_peek16_at(psp, 0x80) & 0xFF);
    korve_u32 v = 0;
    int c;
    while (tail_at < len) {
        c = korve_peek16_at(psp, (korve_u16)(0x81 + tail_at)) & 0xFF;
        if (c != ' ') {
            break;
        }
        ++tail_at;
    }
    while (tail_at < len) {
        c = korve_peek16_at(psp, (korve_u16)(0x81 + tail_at)) & 0xFF;
        if (c >= '0' && c <= '9') {
            v = (v << 4) | (korve_u32)(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            v = (v << 4) | (korve_u32)(c - 'A' + 10);
        } else {
            break;
        }
        ++tail_at;
    }
    return v;
}

static struct korve_hook hook;
static struct korve_far_ptr ticks;
static volatile korve_u32 stamps[16];
static volatile korve_u16 routine_calls;
static korve_u32 work_ticks;

/* The routine: notes the count; with work_ticks, runs that long. */
static void routine(void)
{
    korve_u32 start = korve_read_ticks(ticks);
    if (routine_calls < 16) {
        stamps[routine_calls] = start;
    }
    ++routine_calls;
    while (work_ticks != 0 &&
           korve_elapsed(start, korve_read_ticks(ticks)) < work_ticks) {
    }
}

/* A field of the hook that its entry writes, read with interrupts off. */
static korve_u32 read_field(volatile korve_u32 *field)
{
    korve_u16 flags = korve_interrupts_off();
    korve_u32 v = *field;
    korve_interrupts_restore(flags);
    return v;
}

/* Halts until the routine has been called `calls` times in all. */
static void wait_calls(korve_u32 calls)
{
    korve_u16 flags = korve_interrupts_off();
    while (hook.calls < calls) {
        korve_halt();
    }
    korve_interrupts_restore(flags);
}

/* 1 when INT 08h points at the hook. */
static int vector_is_hook(void)
{
    return korve_peek16_at(0, 0x20) == korve__routine_offset(&hook) &&
           korve_peek16_at(0, 0x22) == korve__data_segment();
}

/* Halts until *calls >= k with patterned registers, ES = B800h, DF set. */
#ifdef __BCC__
void spin();
#asm
        .text
; spin(calls, k): k a 16-bit count; keeps BP, SI, DI, DS, ES.
_spin:
        push    bp
        mov     bp,sp
        push    si
        push    di
        push    es
        mov     bx,4[bp]
        mov     si,6[bp]
        mov     ax,#$B800
        mov     es,ax
        mov     ax,#$A1A2
        mov     cx,#$C1C2
        mov     dx,#$D1D2
        mov     di,#$E1E2
        mov     bp,#$B1B2
        std
korve_spin_more:
        cli
        cmp     [bx],si
        jae     korve_spin_done
        sti
        hlt
        jmp     korve_spin_more
korve_spin_done:
        sti
        cld
        pop     es
        pop     di
        pop     si
        pop     bp
        ret
#endasm
#elif defined(__WATCOMC__)
/* The g++ version's patterns, the 32-bit moves as bytes (the inline
 * assembler takes 8086 code): 66h B8h imm32 is MOV EAX, and so on. The
 * count is a word at DS:BX (the hook lies in DGROUP in every model). */
void spin_w(korve_u16 calls, korve_u16 k);
#pragma aux spin_w = \
    "push es" 0x66 "push bp" "mov ax,0B800h" "mov es,ax"              \
    0x66 0xB8 0xA4 0xA3 0xA2 0xA1 0x66 0xB9 0xC4 0xC3 0xC2 0xC1       \
    0x66 0xBA 0xD4 0xD3 0xD2 0xD1 0x66 0xBF 0xE4 0xE3 0xE2 0xE1       \
    0x66 0xBD 0xB4 0xB3 0xB2 0xB1 "std"                               \
    "korve_spin_more: cli" "cmp [bx],si" "jae korve_spin_done"        \
    "sti" "hlt" "jmp korve_spin_more"                                 \
    "korve_spin_done: sti" "cld" 0x66 "pop bp" "pop es"               \
    __parm [__bx] [__si] __modify [__ax __cx __dx __di]
#define spin(calls, k) spin_w(korve__routine_offset(calls), k)
#else
static void spin(volatile korve_u32 *calls, korve_u16 k)
{
    __asm__ volatile("pushw %%es\n\t"
                     "pushl %%ebp\n\t"
                     "movw $0xB800, %%ax\n\t"
                     "movw %%ax, %%es\n\t"
                     "movl $0xA1A2A3A4, %%eax\n\t"
                     "movl $0xC1C2C3C4, %%ecx\n\t"
                     "movl $0xD1D2D3D4, %%edx\n\t"
                     "movl $0xE1E2E3E4, %%edi\n\t"
                     "movl $0xB1B2B3B4, %%ebp\n\t"
                     "std\n"
                     "1:\n\t"
                     "cli\n\t"
                     "cmpw %w1, (%0)\n\t"
                     "jae 2f\n\t"
                     "sti\n\t"
                     "hlt\n\t"
                     "jmp 1b\n"
                     "2:\n\t"
                     "sti\n\t"
                     "cld\n\t"
                     "popl %%ebp\n\t"
                     "popw %%es"
                     :
                     : "b"(calls), "S"(k)
                     : "eax", "ecx", "edx", "edi", "cc", "memory");
}
#endif

static void report(korve_u32 t0)
{
    line("CALLS", read_field(&hook.calls));
    line("TICKS", read_field(&hook.ticks));
    line("SKIPPED", read_field(&hook.skipped));
    line("T0", t0);
    line("T1", korve_read_ticks(ticks));
}

#ifdef __WATCOMC__
void int20(void);
#pragma aux int20 = "int 20h" __aborts
#endif

static void end_deep(int depth)
{
    struct korve__acd r;
    if (depth > 0) {
        end_deep(depth - 1);
    }
    r.ax = 0x4C07;
    r.cx = 0;
    r.dx = 0;
    (void)korve__int21(&r);
}

static void end_with_hook(korve_u32 how)
{
    struct korve__acd r;
    static char name[] = "A:\\HOOK.TXT";
    r.cx = 0;
    r.dx = 0;
    if (how == 1) {
        end_deep(6);
    } else if (how == 2) {
        r.ax = 0x0000;
        (void)korve__int21(&r);
    } else if (how == 3) {
#ifdef __BCC__
#asm
        int     $20
#endasm
#elif defined(__WATCOMC__)
        int20();
#else
        __asm__ volatile("int $0x20");
#endif
    } else if (how == 4) {
        for (;;) {
            put_char('.');
        }
    } else if (how == 5) {
        r.ax = 0x3C00;
        r.dx = korve__routine_offset(name);
        (void)korve__int21(&r);
    }
}

static void pace(korve_u32 period, korve_u32 frames, korve_u32 w)
{
    struct korve_pacer pacer;
    korve_u32 i;
    korve_u32 before;
    korve_u32 after;
    korve_u32 missed;
    char name[4];
    korve_u32 start;
    /* printed after the start: Watcom's 8086 code shifts a long a bit at
     * a time, and a line of it takes longer than a tick of the suite */
    start = korve_read_ticks(ticks);
    korve_pace_start(&pacer, ticks, period);
    line("START", start);
    line("FIRST", pacer.next);
    for (i = 0; i < frames && i < 40; ++i) {
        korve_u32 work = (i * w) % (3 * period);
        korve_u32 from = korve_read_ticks(ticks);
        while (korve_elapsed(from, korve_read_ticks(ticks)) < work) {
        }
        before = korve_read_ticks(ticks);
        missed = korve_pace_wait(&pacer);
        after = korve_read_ticks(ticks);
        name[0] = 'F';
        name[1] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"[(int)i];
        name[2] = 0;
        put(name);
        put_hex(before);
        put_hex(after);
        put_hex(missed);
        put_hex(pacer.next);
        put("\r\n");
    }
}

int main(void)
{
    korve_u32 job;
    korve_u32 n;
    korve_u32 t0;
    korve_u32 i;
    int r;
    struct korve_pacer pacer;
    tail_at = 0;
    job = korve_peek16_at(psp_segment(), 0x82) & 0xFF;
    tail_at = 2;
    if (!korve_installed()) {
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    if (job == 'P') {
        n = number();
        t0 = number();
        pace(n, t0, number());
        return 0;
    }
    if (job == 'Q') {
        korve_pace_start(&pacer, ticks, number());
        for (i = 0; korve_pace_wait(&pacer) != KORVE_PACE_STALLED; ++i) {
        }
        line("STALLED", i);
        line("NEXT", pacer.next);
        return 0;
    }
    if (job == 'L') {
        korve_u32 frames;
        korve_u32 missed = 0;
        n = number();
        frames = number();
        t0 = korve_read_ticks(ticks);
        korve_pace_start(&pacer, ticks, n);
        line("START", t0);
        line("FIRST", pacer.next);
        for (i = 0; i < frames; ++i) {
            korve_u32 from = korve_read_ticks(ticks);
            korve_u32 work = (i * 7) % n;
            korve_u32 m;
            while (korve_elapsed(from, korve_read_ticks(ticks)) < work) {
            }
            m = korve_pace_wait(&pacer);
            if (m == KORVE_PACE_STALLED) {
                line("STALLED", i);
                return 3;
            }
            missed += m;
        }
        line("END", korve_read_ticks(ticks));
        line("MISSED", missed);
        line("NEXT", pacer.next);
        return 0;
    }
    n = number();
    t0 = korve_read_ticks(ticks);
    if (job == 'M') {
        korve_u16 flags;
        korve_u32 t1;
        korve_u32 length = number();
        flags = korve_interrupts_off();
        t0 = korve_peek32_at(ticks.segment, ticks.offset);
        r = korve_hook_install(&hook, routine, n);
        korve_interrupts_restore(flags);
        line("INSTALL", (korve_u32)r);
        if (korve_wait_ticks(ticks, length) != KORVE_WAIT_DONE) {
            line("STALLED", 0);
        }
        flags = korve_interrupts_off();
        r = korve_hook_remove(&hook);
        t1 = korve_peek32_at(ticks.segment, ticks.offset);
        korve_interrupts_restore(flags);
        line("REMOVE", (korve_u32)r);
        line("CALLS", hook.calls);
        line("TICKS", hook.ticks);
        line("SKIPPED", hook.skipped);
        line("T0", t0);
        line("T1", t1);
        return 0;
    }
    if (job == 'R' || job == 'S') {
        korve_u32 k = number();
        work_ticks = job == 'S' ? number() : 0;
        r = korve_hook_install(&hook, routine, n);
        line("INSTALL", (korve_u32)r);
        line("AGAIN", (korve_u32)korve_hook_install(&hook, routine, n));
        wait_calls(k);
        line("REMOVE", (korve_u32)korve_hook_remove(&hook));
        line("REMOVE_AGAIN", (korve_u32)korve_hook_remove(&hook));
        report(t0);
        for (i = 0; i < 16 && i < k; ++i) {
            char name[3];
            name[0] = 'S';
            name[1] = "0123456789ABCDEF"[(int)i];
            name[2] = 0;
            line(name, stamps[(int)i]);
        }
        return 0;
    }
    if (job == 'G') {
        korve_u16 k = (korve_u16)number();
        line("INSTALL", (korve_u32)korve_hook_install(&hook, routine, n));
        spin(&hook.calls, k);
        line("REMOVE", (korve_u32)korve_hook_remove(&hook));
        report(t0);
        return 0;
    }
    if (job == 'C') {
        korve_u16 flags;
        korve_u32 calls;
        line("INSTALL", (korve_u32)korve_hook_install(&hook, routine, n));
        flags = korve_interrupts_off();
        while (vector_is_hook()) {
            korve_halt();
        }
        korve_interrupts_restore(flags);
        line("REMOVE1", (korve_u32)korve_hook_remove(&hook));
        calls = read_field(&hook.calls);
        wait_calls(calls + 4);
        line("CALLS1", calls);
        flags = korve_interrupts_off();
        while (!vector_is_hook()) {
            korve_halt();
        }
        korve_interrupts_restore(flags);
        line("REMOVE2", (korve_u32)korve_hook_remove(&hook));
        report(t0);
        return 0;
    }
    if (job == 'E') {
        korve_u32 how = number();
        line("INSTALL", (korve_u32)korve_hook_install(&hook, routine, n));
        wait_calls((korve_u32)3);
        end_with_hook(how);
        line("NOT_ENDED", how);
        return 3;
    }
    return 2;
}
