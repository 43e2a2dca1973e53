/* STAMPG.COM (gcc -m16, C89), STAMPB.COM (bcc -ansi -Md) and WSTMT.COM,
 * WSTMS.EXE, WSTML.EXE (Open Watcom: tiny, small, large): the kit's
 * stamps, one source. The command tail's first letter picks the run:
 *
 *   S  sweep: for k = 0 to 11929, wait for two ticks, spend k more
 *      instructions (a LOOP of k turns) with interrupts on, take a stamp:
 *      "S tttttttt pppp k" (ticks, phase, known), so that the stamps
 *      fall on every clock of two tick periods. The manager passes every
 *      11th tick on to the BIOS, which takes longer: where the BIOS count
 *      moved from the wait to the stamp, the stamp is printed and the
 *      same k taken again;
 *   I  the same with interrupts off from the tick to the stamp, k to
 *      7999: the later ones come after the next rising edge, with its
 *      IRQ 0 pending;
 *   U  korve_stamp_us on pairs of stamps: "U ft fp tt tp us", a table of
 *      edges (the hour, the longest answer, backwards, the wrap) and 400
 *      pairs from a fixed pseudo-random sequence;
 *   P  what the machine gives: "RB ss ll hh" for 4 read-backs (C2h, three
 *      bytes at 40h) before any stamp, "KNOWN k" after the first stamp,
 *      20 stamps "S ...", then "L cccc": channel 0 through a counter
 *      latch (lobyte, hibyte), which shows the flip-flop the right way
 *      round, and "US n" for the first to the last of the 20.
 * Numbers in hexadecimal. Exit status 0. */
#include "korve.h"

#include "put_char.h"

static void put(const char *s)
{
    while (*s) {
        put_char(*s);
        ++s;
    }
}

/* bcc drops prototypes: every caller passes a korve_u32. */
static void put_hex(korve_u32 v, int digits)
{
    static char hex[] = "0123456789ABCDEF";
    int i;
    put_char(' ');
    for (i = digits - 1; i >= 0; --i) {
        put_char(hex[(int)((v >> (4 * i)) & 0xF)]);
    }
}

static void put_stamp(const struct korve_stamp *s)
{
    put("S");
    put_hex((korve_u32)(s->ticks), 8);
    put_hex((korve_u32)(s->phase), 4);
    put_hex((korve_u32)(s->known), 1);
    put("\r\n");
}

/* k turns of LOOP: k instructions (none for 0) and a fixed few. */
#ifdef __BCC__
void spend();
#asm
        .text
; spend(k): CX = k, then LOOP to itself k times. Keeps BP, SI, DI.
_spend:
        push    bp
        mov     bp,sp
        mov     cx,4[bp]
        jcxz    spent
again:
        loop    again
spent:
        pop     bp
        ret
#endasm
#elif defined(__WATCOMC__) && defined(__386__)
void spend(korve_u16 k);
#pragma aux spend = "movzx ecx,cx" "jecxz spent" "again: loop again" \
    "spent:" parm [cx] modify exact [ecx]
#elif defined(__WATCOMC__)
void spend(korve_u16 k);
#pragma aux spend = "jcxz spent" "again: loop again" "spent:" \
    __parm [__cx] __modify __exact [__cx]
#else
static void spend(korve_u16 k)
{
    __asm__ volatile("jcxz 2f\n1:\n\tloop 1b\n2:" : "+c"(k) : : "cc");
}
#endif

static int tail_letter(void)
{
    struct korve_far_ptr psp;
    korve_u16 len;
    korve_u16 i;
    psp.segment = psp_segment();
    psp.offset = 0;
    len = (korve_u16)(korve_peek16(psp, 0x80) & 0xFF);
    for (i = 0; i < len; ++i) {
        int c = korve_peek16(psp, (korve_u16)(0x81 + i)) & 0xFF;
        if (c != ' ') {
            return c;
        }
    }
    return 'P';
}

/* Function 2's pointer (bcc copies struct arguments wrongly: not passed). */
static struct korve_far_ptr ticks;

static void sweep(korve_u16 n, int off)
{
    struct korve_stamp s;
    korve_u16 k = 0;
    korve_u16 bios;
    korve_stamp(ticks, &s); /* the first stamp asks the timer */
    while (k < n) {
        /* the first wait may begin as a tick comes; the second begins just
         * after one, so that it ends the same way each time */
        (void)korve_wait_ticks(ticks, 1);
        bios = korve_peek16_at(0x40, 0x6C);
        (void)korve_wait_ticks(ticks, 1);
        if (off) {
            (void)korve_interrupts_off();
        }
        spend(k);
        korve_stamp(ticks, &s);
        if (korve_peek16_at(0x40, 0x6C) == bios) {
            ++k;
        }
        korve_interrupts_restore(0x0200);
        put_stamp(&s);
    }
}

static void us_line(korve_u32 ft, korve_u16 fp, korve_u32 tt, korve_u16 tp)
{
    struct korve_stamp a;
    struct korve_stamp b;
    a.ticks = ft;
    a.phase = fp;
    a.known = 1;
    b.ticks = tt;
    b.phase = tp;
    b.known = 1;
    put("U");
    put_hex((korve_u32)(ft), 8);
    put_hex((korve_u32)(fp), 4);
    put_hex((korve_u32)(tt), 8);
    put_hex((korve_u32)(tp), 4);
    put_hex((korve_u32)(korve_stamp_us(&a, &b)), 8);
    put("\r\n");
}

/* Edges: from, to as ticks and phase. */
static const korve_u32 edge_ticks[][2] = {
    {100UL, 100UL},         {100UL, 100UL},        {100UL, 101UL},
    {100UL, 101UL},         {100UL, 99UL},         {100UL, 100UL},
    {0xFFFFFFF0UL, 0x10UL}, {5UL, 720115UL},       {0UL, 859124UL},
    {0UL, 859124UL},        {0UL, 859125UL},       {7UL, 6UL},
    {0UL, 0xFFFFFFFFUL},    {3UL, 859127UL},       {3UL, 859127UL}};
static const korve_u16 edge_phase[][2] = {
    {10, 10}, {10, 11}, {0, 0}, {5964, 0}, {0, 0}, {11, 10},
    {2000, 1000}, {0, 2983}, {0, 3006}, {0, 3007}, {0, 0}, {0, 0},
    {0, 0}, {5964, 2969}, {5964, 2970}};

static void us_table(void)
{
    korve_u32 x = 12345UL;
    korve_u32 ft;
    korve_u32 tt;
    korve_u16 fp;
    korve_u16 tp;
    int i;
    for (i = 0; i < (int)(sizeof edge_phase / sizeof edge_phase[0]); ++i) {
        us_line(edge_ticks[i][0], (korve_u16)edge_phase[i][0],
                edge_ticks[i][1], (korve_u16)edge_phase[i][1]);
    }
    for (i = 0; i < 400; ++i) {
        x = x * 1103515245UL + 12345UL;
        ft = x;
        x = x * 1103515245UL + 12345UL;
        fp = (korve_u16)((x >> 8) % 5965UL);
        x = x * 1103515245UL + 12345UL;
        tt = ft + (x >> 12); /* up to about 1048575 ticks later */
        x = x * 1103515245UL + 12345UL;
        tp = (korve_u16)((x >> 8) % 5965UL);
        us_line(ft, fp, tt, tp);
    }
}

static void probe(void)
{
    struct korve_stamp s[20];
    korve_u16 flags;
    korve_u16 v;
    int i;
    flags = korve_interrupts_off();
    for (i = 0; i < 4; ++i) {
        korve_port_out(0x43, 0xC2);
        put("RB");
        put_hex((korve_u32)(korve_port_in(0x40)), 2);
        put_hex((korve_u32)(korve_port_in(0x40)), 2);
        put_hex((korve_u32)(korve_port_in(0x40)), 2);
        put("\r\n");
    }
    korve_interrupts_restore(flags);
    korve_stamp(ticks, &s[0]);
    put("KNOWN");
    put_hex((korve_u32)(s[0].known), 1);
    put("\r\n");
    for (i = 1; i < 20; ++i) {
        korve_stamp(ticks, &s[i]);
    }
    for (i = 0; i < 20; ++i) {
        put_stamp(&s[i]);
    }
    flags = korve_interrupts_off();
    korve_port_out(0x43, 0x00);
    v = korve_port_in(0x40);
    v = (korve_u16)(v | ((korve_u16)korve_port_in(0x40) << 8));
    korve_interrupts_restore(flags);
    put("L");
    put_hex((korve_u32)(v), 4);
    put("\r\nUS");
    put_hex((korve_u32)(korve_stamp_us(&s[0], &s[19])), 8);
    put("\r\n");
}

int main(void)
{
    int letter;
    if (!korve_installed()) {
        put("NO KORVE\r\n");
        return 1;
    }
    ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    letter = tail_letter();
    if (letter == 'S') {
        sweep(11930u, 0);
    } else if (letter == 'I') {
        sweep(8000u, 1);
    } else if (letter == 'U') {
        us_table();
    } else {
        probe();
    }
    return 0;
}
