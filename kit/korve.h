/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* korve.h: the client interface of the KORVE real-mode interrupt manager,
 * for C and C++. INTERFAC.TXT is the reference: every call below with its
 * prototype, what it costs and what it needs.
 *
 * Use: #include "korve.h" in each file that calls KORVE; there is no
 * library to link and nothing to define. Build with one of (the whole
 * lines are in INTERFAC.TXT, "A first client" and "Open Watcom"):
 *   gcc or g++ -m16 -march=i386 -ffreestanding ... -Ikit, with kit/crt0.s
 *     and kit/com.ld for a .COM;
 *   bcc -ansi -Md -Ikit;
 *   Open Watcom: wcl -bcl=com, or -bcl=dos with -ms, -mc, -mm or -ml,
 *     -i=kit (16-bit); wcl386 -bcl=dos4g, pmodew or dos32a -i=kit (32-bit).
 * Defining KORVE_CORE_ONLY first gives the numbers, the block's layout and
 * the arithmetic alone, for any compiler.
 *
 * Index. Public names begin korve_ or KORVE_; names that begin korve__
 * are the kit's own and may change.
 *   Types
 *     korve_u8, korve_u16, korve_u32     the kit's unsigned integers
 *     struct korve_far_ptr               offset, then segment
 *     struct korve_regs                  AX and BX of an INT 61h call
 *     struct korve_block                 the resident state block
 *     enum korve_function                the KORVE_SVC_ function numbers
 *     struct korve_stamp                 a moment: tick and phase
 *     struct korve_hook                  a routine on the timer interrupt
 *     struct korve_pacer                 deadlines a period apart
 *   Finding the manager
 *     korve_installed()                  presence, no side effects
 *     korve_present()                    function 0: presence, handlers on
 *     korve_service_vector()             the INT 61h vector
 *   INT 61h
 *     korve_call(f, bx)                  one call; AX and BX back
 *     korve_get_ticks()                  tick_count by function 1
 *     korve_pointer(f)                   a far pointer: functions 2, 4-6
 *   Through the pointers
 *     korve_read_ticks(p), _at(s, o)     tick_count, interrupts off
 *     korve_pause_pressed(p), _at(s, o)  takes the pause flag (one XCHG)
 *     korve_peek16(p, d), korve_poke16(p, d, v), korve_peek16_at(s, o),
 *     korve_poke16_at(s, o, v), korve_peek32_at(s, o),
 *     korve_xchg16_at(s, o, v)           words at a far address
 *   Time
 *     korve_elapsed(from, to)            ticks between reads, across wrap
 *     korve_ticks_to_ms(t), korve_ms_to_ticks(ms)
 *     korve_wait_ticks(p, n), _at        a bounded, halting wait
 *     korve_check_rate(p, &chz), _at     the rate KORVE counts at;
 *     korve_rate_class(chz)              ... and its class
 *     korve_stamp(p, &st), _at           a moment to a timer clock
 *     korve_stamp_us(&from, &to)         microseconds between two
 *     korve_hook_install(&h, fn, n)      fn every n-th tick
 *     korve_hook_remove(&h)
 *     korve_pace_start(&pc, p, n), _at   a deadline every n ticks
 *     korve_pace_wait(&pc)               to the next one, without drift
 *     korve_time_from_rtc()              the DOS clock from the RTC
 *     korve_mul_div(a, b, c)             a * b / c in 32-bit arithmetic
 *   The processor and the ports
 *     korve_interrupts_off(), korve_interrupts_restore(flags),
 *     korve_halt(), korve_port_in(port), korve_port_out(port, value)
 *   DOS output
 *     korve_print(text), korve_print_dec(value)
 *   Constants
 *     KORVE_SVC_ (functions), KORVE_OFF_ (the block's offsets),
 *     KORVE_WAIT_, KORVE_RATE_, KORVE_TIME_, KORVE_HOOK_ (answers),
 *     KORVE_PACE_STALLED, KORVE_STAMP_TOO_LONG, KORVE_PIT_HZ,
 *     KORVE_TIMER_DIVISOR, KORVE_IDENT_TEXT.
 *
 * A client puts a function number in the whole of AX and issues INT 61h.
 * Results come back in AX and BX only; every other register and the flags
 * come back as they went in.
 *
 *   AX in  function              AX out              BX out
 *   0      KORVE_SVC_PRESENT     FFFFh               unchanged
 *   1      KORVE_SVC_GET_TICKS   tick_count high     tick_count low
 *   2      KORVE_SVC_TICKS_PTR   block segment       0008h
 *   3      KORVE_SVC_RAISE_BREAK unchanged           unchanged
 *                                   (issues INT 23h)
 *   4      KORVE_SVC_MOUSE_PTR   block segment       0016h
 *   5      KORVE_SVC_BUTTONS_PTR block segment       001Ah
 *   6      KORVE_SVC_PAUSE_PTR   block segment       000Ch
 *   7-FFFFh                      unchanged           unchanged
 *
 * Function 0 is the presence test that also puts the manager's Ctrl-Break,
 * Print Screen and critical-error handlers on INT 23h, 05h and 24h and its
 * keyboard handler back on INT 09h; INT 05h and 09h outlast the caller.
 * korve_installed() asks without changing anything (function 2 and the
 * ident text).
 *
 * The pointers of functions 2, 4, 5 and 6 address the resident state block
 * (struct korve_block below) at segment AX, offset BX. The block starts at
 * offset 0 of that segment, so every field lies at its KORVE_OFF_ offset.
 * Interrupt handlers write the fields at any moment:
 *   - tick_count is two words; read it with interrupts off, or until two
 *     reads agree (korve_read_ticks below does the first), or use function 1;
 *   - pause_flag is set to 1 by every Pause key and never cleared by the
 *     manager: write 0 through the pointer, then watch for 1
 *     (korve_pause_pressed below reads and clears it in one instruction);
 *   - mouse fields are written one word at a time; read several of them
 *     with interrupts off when they must come from the same event.
 *
 * Three sections:
 *   1. the portable core: the numbers, the block's layout, the arithmetic
 *      (korve_elapsed, korve_ticks_to_ms, korve_ms_to_ticks,
 *      korve_rate_class, korve_mul_div).
 *      Strict C89 (no inline, no static_assert, the kit's own integer types
 *      korve_u8, korve_u16, korve_u32, offsetof from <stddef.h>) and C++;
 *   2. a call layer per compiler (INT 61h, far reads, the interrupt flag,
 *      XCHG, ports, the tick hook's entry):
 *        - g++/gcc -m16 -ffreestanding, real mode (GNU inline assembly);
 *        - Debian's bcc (dev86), `bcc -ansi -Md`: a DOS .COM with its DOS
 *          library (int86() with union REGS, far reads through ES);
 *        - Open Watcom's 16-bit wcc (wcl, owcc), every memory model:
 *          #pragma aux inline code;
 *        - Open Watcom wcl386/owcc, 32-bit flat model under a DOS
 *          extender (DOS/4GW, PMODE/W, DOS/32A): DPMI calls, no HLT, no
 *          tick hook.
 *      Other compilers stop with #error naming what to do: 16-bit DOS
 *      compilers with int86x/MK_FP (Turbo C, Borland C, Microsoft)
 *      and 32-bit DPMI programs (DJGPP) are not tested here.
 *      Defining KORVE_CORE_ONLY before the #include gives the core alone;
 *   3. the kit's calls, written once in C89 above the call layer.
 * korve.inc holds the same numbers for NASM; INTERFAC.TXT is the full
 * reference.
 */
#ifndef KORVE_H
#define KORVE_H

#if defined(__BCC__) && !defined(__STDC__)
/* bcc without -ansi: its K&R preprocessor ignores #error, and the header
 * is ANSI C. This declaration stops the build with the cure in its name. */
int korve_h_stop() { return korve_h_needs_bcc_ansi_Md; }
#else

/* ==== 1. The portable core ============================================= */

/* The kit's integer types: korve_u8, korve_u16 and korve_u32. Where the
 * language has <stdint.h> they are its uint8_t, uint16_t and uint32_t (and
 * those names come with the header); a C89 compiler without it gets plain
 * types whose widths are checked below, and no uint*_t names, so that a
 * <stdint.h> included later cannot conflict. */
#include <stddef.h>
#if defined(__cplusplus) || defined(__GNUC__) || \
    (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#include <stdint.h>
typedef uint8_t korve_u8;
typedef uint16_t korve_u16;
typedef uint32_t korve_u32;
#else
typedef unsigned char korve_u8;
typedef unsigned short korve_u16;
typedef unsigned long korve_u32;
#endif
#ifdef offsetof
#define KORVE_OFFSET_OF(type, member) offsetof(type, member)
#else
/* bcc's <stddef.h> has no offsetof. */
#define KORVE_OFFSET_OF(type, member) ((unsigned)&(((type *)0)->member))
#endif

/* Functions of the header: inline where the language has it. */
#if defined(__cplusplus) || \
    (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define KORVE_INLINE static inline
#elif defined(__GNUC__)
#define KORVE_INLINE static __inline__
#elif defined(__WATCOMC__)
#define KORVE_INLINE static __inline
#else
#define KORVE_INLINE static
#endif
/* The call layer's primitives: inlined always, so that a loop around them
 * (the wait) stays as short as the instructions it needs. */
#if defined(__GNUC__)
#define KORVE_PRIMITIVE static __inline__ __attribute__((__always_inline__))
#else
#define KORVE_PRIMITIVE KORVE_INLINE
#endif

/* A compile-time check: a negative array size where no static_assert is. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define KORVE_ASSERT(name, cond) static_assert(cond, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && \
    __STDC_VERSION__ >= 201112L
#define KORVE_ASSERT(name, cond) _Static_assert(cond, #name)
#else
#define KORVE_ASSERT(name, cond) \
    typedef char korve__assert_##name[(cond) ? 1 : -1]
#endif

KORVE_ASSERT(u16_has_16_bits, sizeof(korve_u16) == 2);
KORVE_ASSERT(u32_has_32_bits, sizeof(korve_u32) == 4);

#define KORVE_SERVICE_INT 0x61
#define KORVE_PRESENT_ANSWER 0xFFFFu

enum korve_function {
    KORVE_SVC_PRESENT = 0,
    KORVE_SVC_GET_TICKS = 1,
    KORVE_SVC_TICKS_PTR = 2,
    KORVE_SVC_RAISE_BREAK = 3,
    KORVE_SVC_MOUSE_PTR = 4,
    KORVE_SVC_BUTTONS_PTR = 5,
    KORVE_SVC_PAUSE_PTR = 6
};

/* The state block: offsets from the segment that functions 2, 4, 5 and 6
 * return in AX. Words are little-endian; flags hold 0 or 1. */
#define KORVE_OFF_SIGNATURE_PTR 0x00    /* DWORD far ptr to signature_text */
#define KORVE_OFF_HEAP_LENGTH 0x04      /* WORD 1024 */
#define KORVE_OFF_STACK_LENGTH 0x06     /* WORD 528 in a resident copy */
#define KORVE_OFF_TICK_COUNT 0x08       /* DWORD low word +08h, high +0Ah */
#define KORVE_OFF_PAUSE_FLAG 0x0C       /* WORD 1 after Pause; clients: 0 */
#define KORVE_OFF_INSTALLED_FLAG 0x0E   /* WORD 1 in a resident copy */
#define KORVE_OFF_IDENT_PTR 0x10        /* DWORD far ptr to ident_text */
#define KORVE_OFF_LAST_SCAN_CODE 0x14   /* WORD last byte from port 60h */
#define KORVE_OFF_MOUSE_X 0x16          /* WORD driver coordinate, 0-200 */
#define KORVE_OFF_MOUSE_Y 0x18          /* WORD */
#define KORVE_OFF_BUTTON_LEFT 0x1A      /* WORD flag */
#define KORVE_OFF_BUTTON_MIDDLE 0x1C    /* WORD flag */
#define KORVE_OFF_BUTTON_RIGHT 0x1E     /* WORD flag */
/* DWORDs: INT 08h and INT 09h as the installer found them */
#define KORVE_OFF_OLD_TIMER_VECTOR 0x20
#define KORVE_OFF_OLD_KEYBOARD_VECTOR 0x24
#define KORVE_OFF_SIGNATURE_TEXT 0x28   /* 27 BYTEs */
#define KORVE_OFF_IDENT_TEXT 0x43       /* 27 BYTEs */
/* the installer's texts; no function hands them out */
#define KORVE_OFF_CONSOLE_TEXTS 0x5E
#define KORVE_TEXT_BYTES 27             /* 26 characters and a NUL */

/* The text at KORVE_OFF_IDENT_TEXT of this version (KORVE_TEXT_BYTES with
 * its NUL). */
#define KORVE_IDENT_TEXT "KORVE v1.0 for 386+ in DOS"

/* The timer: channel 0 divides its 1193182 Hz input by 5965, so tick_count
 * advances 200.0305 times a second, one tick every 4.99924 ms. */
#define KORVE_PIT_HZ 1193182UL
#define KORVE_TIMER_DIVISOR 5965UL

/* korve_wait_ticks: the count moved on by n, or it stopped (3 BIOS ticks
 * without a tick of the manager). */
#define KORVE_WAIT_DONE 0
#define KORVE_WAIT_STALLED 1

/* korve_check_rate, korve_rate_class: the rate at which tick_count counts. */
#define KORVE_RATE_OK 0       /* 198.00 to 202.00 Hz: the manager's 200.03 */
#define KORVE_RATE_STANDARD 1 /* 17.50 to 19.00 Hz: the BIOS's 18.2 */
#define KORVE_RATE_OTHER 2    /* counting, at some other rate */
#define KORVE_RATE_STOPPED 3  /* no tick in the measuring window */

/* korve_time_from_rtc: how setting the DOS clock from the real-time clock
 * went. */
#define KORVE_TIME_SET 0     /* DOS keeps the RTC's time (and date) */
#define KORVE_TIME_NO_RTC 1  /* the RTC did not answer (INT 1Ah, CF set) */
#define KORVE_TIME_REFUSED 2 /* DOS refused the time or the date (AL=FFh) */
#define KORVE_TIME_IGNORED 3 /* DOS answered, but did not keep the time */

/* korve_stamp_us (section 3, Stamps): no answer, and a stamp's size. */
#define KORVE_STAMP_TOO_LONG 0xFFFFFFFFUL
#define KORVE_STAMP_BYTES 8

/* korve_hook_install, korve_hook_remove: */
#define KORVE_HOOK_OK 0        /* installed, or removed */
#define KORVE_HOOK_BAD_RATE 1  /* install: n is 0 */
#define KORVE_HOOK_ALREADY 2   /* install: this hook is installed already */
#define KORVE_HOOK_CHAINED 3   /* remove: INT 08h no longer points at the
                                * hook (a program hooked it after); the
                                * hook stays in and passes ticks on */
#define KORVE_HOOK_NOT_IN 4    /* remove: the hook is not installed */
/* The routine's stack, inside struct korve_hook: the routine and what
 * interrupts it (a nested tick and the manager, the keyboard) run on it. */
#define KORVE_HOOK_STACK_BYTES 1024

/* korve_pace_wait: the periods missed, or */
#define KORVE_PACE_STALLED 0xFFFFFFFFUL /* the count has stopped */

/* A far pointer in memory: offset word first, segment word second. */
struct korve_far_ptr {
    korve_u16 offset;
    korve_u16 segment;
};

/* The resident state block. Every field lies at its natural alignment, so
 * no compiler puts padding between them (the checks below prove it); the
 * packing only keeps C++ and C99 compilers from padding its end. */
#if defined(__cplusplus) || \
    (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define KORVE_PACKED 1
#pragma pack(push, 1)
#endif
struct korve_block {
    struct korve_far_ptr signature_ptr;       /* +00h  segment : 0028h */
    korve_u16 heap_length;                     /* +04h  1024 */
    korve_u16 stack_length;                    /* +06h  528 when resident */
    korve_u32 tick_count;                      /* +08h  low word first */
    korve_u16 pause_flag;                      /* +0Ch  1 after Pause */
    korve_u16 installed_flag;                  /* +0Eh  1 when resident */
    struct korve_far_ptr ident_ptr;           /* +10h  segment : 0043h */
    korve_u16 last_scan_code;                  /* +14h  from port 60h */
    korve_u16 mouse_x;                         /* +16h  0 to 200 */
    korve_u16 mouse_y;                         /* +18h */
    korve_u16 button_left;                     /* +1Ah */
    korve_u16 button_middle;                   /* +1Ch */
    korve_u16 button_right;                    /* +1Eh */
    struct korve_far_ptr old_timer_vector;    /* +20h */
    struct korve_far_ptr old_keyboard_vector; /* +24h */
    char signature_text[KORVE_TEXT_BYTES];    /* +28h */
    char ident_text[KORVE_TEXT_BYTES];        /* +43h */
    /* +5Eh: the installer's console texts follow; no function hands them
     * out. */
};
#ifdef KORVE_PACKED
#pragma pack(pop)
KORVE_ASSERT(block_ends_at_console_texts,
             sizeof(struct korve_block) == KORVE_OFF_CONSOLE_TEXTS);
#endif

#define KORVE_AT(field, off) \
    KORVE_ASSERT(field##_offset, \
                 KORVE_OFFSET_OF(struct korve_block, field) == off)
KORVE_AT(signature_ptr, KORVE_OFF_SIGNATURE_PTR);
KORVE_AT(heap_length, KORVE_OFF_HEAP_LENGTH);
KORVE_AT(stack_length, KORVE_OFF_STACK_LENGTH);
KORVE_AT(tick_count, KORVE_OFF_TICK_COUNT);
KORVE_AT(pause_flag, KORVE_OFF_PAUSE_FLAG);
KORVE_AT(installed_flag, KORVE_OFF_INSTALLED_FLAG);
KORVE_AT(ident_ptr, KORVE_OFF_IDENT_PTR);
KORVE_AT(last_scan_code, KORVE_OFF_LAST_SCAN_CODE);
KORVE_AT(mouse_x, KORVE_OFF_MOUSE_X);
KORVE_AT(mouse_y, KORVE_OFF_MOUSE_Y);
KORVE_AT(button_left, KORVE_OFF_BUTTON_LEFT);
KORVE_AT(button_middle, KORVE_OFF_BUTTON_MIDDLE);
KORVE_AT(button_right, KORVE_OFF_BUTTON_RIGHT);
KORVE_AT(old_timer_vector, KORVE_OFF_OLD_TIMER_VECTOR);
KORVE_AT(old_keyboard_vector, KORVE_OFF_OLD_KEYBOARD_VECTOR);
KORVE_AT(signature_text, KORVE_OFF_SIGNATURE_TEXT);
KORVE_AT(ident_text, KORVE_OFF_IDENT_TEXT);
#undef KORVE_AT
KORVE_ASSERT(console_texts_follow_the_texts,
             KORVE_OFF_IDENT_TEXT + KORVE_TEXT_BYTES ==
                 KORVE_OFF_CONSOLE_TEXTS);
KORVE_ASSERT(ident_text_fills_its_field,
             sizeof(KORVE_IDENT_TEXT) == KORVE_TEXT_BYTES);

/* One INT 61h call's results. */
struct korve_regs {
    korve_u16 ax;
    korve_u16 bx;
};

/* Ticks from one read of tick_count to a later one. Unsigned subtraction
 * is right across the wrap from FFFFFFFFh to 0, for any interval shorter
 * than 2^32 ticks (about 248.5 days). */
KORVE_INLINE korve_u32 korve_elapsed(korve_u32 from, korve_u32 to)
{
    return to - from;
}

/* Milliseconds in `ticks` at exactly 1193182/5965 Hz, rounded down (1 tick
 * reads as 4 ms, 200 ticks as 999 ms): ticks * 5965000 / 1193182 =
 * ticks * 2982500 / 596591 in 32-bit steps (5 ms a tick less 455/596591
 * ms). Exact up to 859124504 ticks (about 49.7 days); more give FFFFFFFFh. */
KORVE_INLINE korve_u32 korve_ticks_to_ms(korve_u32 ticks)
{
    korve_u32 q = ticks / 596591UL;
    korve_u32 r = ticks % 596591UL;
    /* ceil(455 * ticks / 596591), split so that no product passes 32 bits */
    korve_u32 short_by = 455UL * q + (455UL * r + 596590UL) / 596591UL;
    korve_u32 four = ticks << 2;
    korve_u32 ms = four + (ticks - short_by);
    if (ticks > 0x3FFFFFFFUL || ms < four) {
        return 0xFFFFFFFFUL;
    }
    return ms;
}

/* The fewest ticks that last at least `ms` milliseconds at exactly
 * 1193182/5965 Hz: the inverse of korve_ticks_to_ms, rounded up, so that
 * korve_ticks_to_ms(t) >= ms exactly when t >= korve_ms_to_ticks(ms)
 * (1000 ms are 201 ticks, 5 ms are 2). ceil(ms * 596591 / 2982500) in
 * 32-bit steps, for every ms: FFFFFFFFh ms are 859124505 ticks. A wait of
 * n ticks lasts at least n - 1 periods: wait korve_ms_to_ticks(ms) + 1
 * ticks for at least ms milliseconds. */
KORVE_INLINE korve_u32 korve_ms_to_ticks(korve_u32 ms)
{
    korve_u32 q = ms / 2982500UL; /* each 2982500 ms are 596591 ticks */
    korve_u32 r = ms % 2982500UL;
    korve_u32 a = r / 5UL;
    korve_u32 b = r % 5UL;
    /* r * 596591 / 2982500 = a + (455 * a + 596591 * b) / 2982500 */
    return 596591UL * q + a +
           (455UL * a + 596591UL * b + 2982499UL) / 2982500UL;
}

/* a * b / c rounded down, for a result that fits 32 bits (c not 0): the
 * 64-bit product in two words, divided bit by bit. */
KORVE_INLINE korve_u32 korve_mul_div(korve_u32 a, korve_u32 b, korve_u32 c)
{
    korve_u32 ll = (a & 0xFFFFUL) * (b & 0xFFFFUL);
    korve_u32 lh = (a & 0xFFFFUL) * (b >> 16);
    korve_u32 hl = (a >> 16) * (b & 0xFFFFUL);
    korve_u32 mid = (ll >> 16) + (lh & 0xFFFFUL) + (hl & 0xFFFFUL);
    korve_u32 lo = (ll & 0xFFFFUL) | (mid << 16);
    korve_u32 rem =
        (a >> 16) * (b >> 16) + (lh >> 16) + (hl >> 16) + (mid >> 16);
    korve_u32 q = 0;
    int i;
    for (i = 0; i < 32; ++i) {
        korve_u32 carry = rem >> 31;
        rem = (rem << 1) | (lo >> 31);
        lo <<= 1;
        q <<= 1;
        if (carry || rem >= c) {
            rem -= c;
            q |= 1;
        }
    }
    return q;
}

/* The class of a rate in hundredths of Hz: 0 is STOPPED. */
KORVE_INLINE int korve_rate_class(korve_u32 centihertz)
{
    if (centihertz == 0) {
        return KORVE_RATE_STOPPED;
    }
    if (centihertz >= 19800UL && centihertz <= 20200UL) {
        return KORVE_RATE_OK;
    }
    if (centihertz >= 1750UL && centihertz <= 1900UL) {
        return KORVE_RATE_STANDARD;
    }
    return KORVE_RATE_OTHER;
}

#ifdef __BCC__
/* bcc -ansi drops prototypes: an argument is passed as the type it has, so
 * an int is one word where the function reads two. These macros convert
 * every 32-bit argument (a parenthesised name calls the function itself). */
#define korve_elapsed(from, to) \
    (korve_elapsed)((korve_u32)(from), (korve_u32)(to))
#define korve_ticks_to_ms(ticks) (korve_ticks_to_ms)((korve_u32)(ticks))
#define korve_ms_to_ticks(ms) (korve_ms_to_ticks)((korve_u32)(ms))
#define korve_mul_div(a, b, c) \
    (korve_mul_div)((korve_u32)(a), (korve_u32)(b), (korve_u32)(c))
#define korve_rate_class(centihertz) \
    (korve_rate_class)((korve_u32)(centihertz))
#endif

#ifndef KORVE_CORE_ONLY

/* ==== 2. The call layers, one per compiler ============================== */
/* Each gives: korve_call, korve_service_vector, korve_peek16_at,
 * korve_peek32_at, korve_poke16_at, korve_xchg16_at, korve_interrupts_off,
 * korve_interrupts_restore, korve_halt
 * (STI HLT CLI), korve_port_in, korve_port_out, korve__dos_putc, and
 * korve__int1a and korve__int21 (a BIOS or DOS call on AX, CX and DX). */
/* A layer that gives the tick hook of section 3 defines KORVE__HOOK_ENTRY and
 * gives korve__hook_code(&cs, &entry, &end): the far addresses, in one
 * segment, of its two entries, whose contract the g++ layer writes down
 * (the entry calls the routine at hook.routine_off, and routine_seg for
 * far code, as that compiler calls a void function); korve__data_segment()
 * (DS: the hook's segment and the routine's data); korve__psp_segment()
 * (the program segment prefix); korve__routine_offset(p), a near
 * pointer's offset. Without it the hook's calls are left out. */

/* AX, CX and DX into and out of a BIOS or DOS call. */
struct korve__acd {
    korve_u16 ax;
    korve_u16 cx;
    korve_u16 dx;
};

#if defined(__BCC__) && defined(__MSDOS__) && !defined(__AS386_32__)
#define KORVE_LAYER 1

/* ---- bcc -ansi -Md: 8086 code, a .COM with DOS's library -------------- */
/* bcc -ansi drops the prototypes: the calls with 32-bit arguments are
 * macros that convert them (see the core's and the kit's calls). */
#include <dos.h>
int int86();

/* Local routines of this file. In: arguments on the stack (bcc's calling
 * convention: pushed right to left, the caller pops them). Out: AX. Keep:
 * BP, SI, DI, DS, ES (ES is saved and restored where it is loaded). */
korve_u16 korve__bcc_peek16();
korve_u16 korve__bcc_xchg16();
korve_u16 korve__bcc_flags_cli();
void korve__bcc_sti();
void korve__bcc_halt();
korve_u16 korve__bcc_inb();
void korve__bcc_outb();
void korve__bcc_putc();
#asm
        .text
; korve__bcc_peek16(seg, off): AX = word at seg:off
_korve__bcc_peek16:
        push    bp
        mov     bp,sp
        push    es
        mov     es,4[bp]
        mov     bx,6[bp]
        seg     es
        mov     ax,[bx]
        pop     es
        pop     bp
        ret
; korve__bcc_xchg16(seg, off, value): AX = word at seg:off, swapped with
; value in one XCHG
_korve__bcc_xchg16:
        push    bp
        mov     bp,sp
        push    es
        mov     es,4[bp]
        mov     bx,6[bp]
        mov     ax,8[bp]
        seg     es
        xchg    ax,[bx]
        pop     es
        pop     bp
        ret
; korve__bcc_flags_cli(): AX = FLAGS, then interrupts off
_korve__bcc_flags_cli:
        pushf
        pop     ax
        cli
        ret
; korve__bcc_sti(): interrupts on
_korve__bcc_sti:
        sti
        ret
; korve__bcc_halt(): STI HLT CLI: halts until an interrupt has been taken
_korve__bcc_halt:
        sti
        hlt
        cli
        ret
; korve__bcc_inb(port): AX = the byte read from port
_korve__bcc_inb:
        push    bp
        mov     bp,sp
        mov     dx,4[bp]
        in      al,dx
        xor     ah,ah
        pop     bp
        ret
; korve__bcc_outb(port, value): the low byte of value written to port
_korve__bcc_outb:
        push    bp
        mov     bp,sp
        mov     dx,4[bp]
        mov     ax,6[bp]
        out     dx,al
        pop     bp
        ret
; korve__bcc_putc(c): INT 21h function 02h with DL = c (standard output)
_korve__bcc_putc:
        push    bp
        mov     bp,sp
        mov     dx,4[bp]
        mov     ah,#$02
        int     $21
        pop     bp
        ret
#endasm

KORVE_INLINE struct korve_regs korve_call(korve_u16 function, korve_u16 bx)
{
    union REGS in;
    struct korve_regs r;
    in.x.ax = function;
    in.x.bx = bx;
    int86(KORVE_SERVICE_INT, &in, &in);
    r.ax = in.x.ax;
    r.bx = in.x.bx;
    return r;
}

/* Far words at segment:offset (bcc's struct parameters are copied wrongly,
 * so the layer takes the two words apart). */
#define korve_peek16_at(segment, offset) \
    korve__bcc_peek16((korve_u16)(segment), (korve_u16)(offset))
#define korve_poke16_at(segment, offset, value) \
    ((void)korve__bcc_xchg16((korve_u16)(segment), (korve_u16)(offset), \
                            (korve_u16)(value))) /* a store */
#define korve_xchg16_at(segment, offset, value) \
    korve__bcc_xchg16((korve_u16)(segment), (korve_u16)(offset), \
                     (korve_u16)(value))

KORVE_INLINE korve_u32 korve_peek32_at(korve_u16 segment, korve_u16 offset)
{
    korve_u16 low;
    low = korve__bcc_peek16(segment, offset);
    return ((korve_u32)korve__bcc_peek16(segment, (korve_u16)(offset + 2))
            << 16) | low;
}

KORVE_INLINE struct korve_far_ptr korve_service_vector(void)
{
    struct korve_far_ptr v;
    v.offset = korve__bcc_peek16(0, 4 * KORVE_SERVICE_INT);
    v.segment = korve__bcc_peek16(0, 4 * KORVE_SERVICE_INT + 2);
    return v;
}

KORVE_INLINE korve_u16 korve_interrupts_off(void)
{
    return korve__bcc_flags_cli();
}

KORVE_INLINE void korve_interrupts_restore(korve_u16 flags)
{
    if (flags & 0x0200) {
        korve__bcc_sti();
    }
}

KORVE_INLINE void korve_halt(void)
{
    korve__bcc_halt();
}

KORVE_INLINE korve_u8 korve_port_in(korve_u16 port)
{
    return (korve_u8)korve__bcc_inb(port);
}

KORVE_INLINE void korve_port_out(korve_u16 port, korve_u8 value)
{
    korve__bcc_outb(port, value);
}

KORVE_INLINE void korve__dos_putc(char c)
{
    korve__bcc_putc((korve_u8)c);
}

/* INT n on AX, CX and DX: 1 when it came back with the carry flag set. */
KORVE_INLINE int korve__bcc_int(int n, struct korve__acd *r)
{
    union REGS in;
    in.x.ax = r->ax;
    in.x.cx = r->cx;
    in.x.dx = r->dx;
    in.x.cflag = 0;
    int86(n, &in, &in);
    r->ax = in.x.ax;
    r->cx = in.x.cx;
    r->dx = in.x.dx;
    return in.x.cflag != 0;
}
#define korve__int1a(r) korve__bcc_int(0x1A, r)
#define korve__int21(r) korve__bcc_int(0x21, r)

/* The tick hook's two entries, as the g++ layer's (the contract is written
 * there), in 8086 code: they save the 16-bit registers, since bcc's code
 * uses no others, and call the routine with a near CALL. */
void korve__hook_entry();
void korve__hook_end();
korve_u16 korve__bcc_ds();
korve_u16 korve__bcc_cs();
#asm
        .text
_korve__hook_entry:
        push    bp
        mov     bp,sp
        push    ds
        push    si
        mov     ds,4[bp]
        mov     si,2[bp]
        sub     si,#5
        pushf
        callf   [si+10]
        add     word ptr 20[si],#1
        adc     word ptr 22[si],#0
        dec     word ptr 16[si]
        jnz     korve__hk_out
        push    word ptr 14[si]
        pop     word ptr 16[si]
        cmp     word ptr 18[si],#0
        jne     korve__hk_skip
        inc     word ptr 18[si]
        add     word ptr 24[si],#1
        adc     word ptr 26[si],#0
        mov     40[si],ss
        mov     36[si],sp
        mov     bp,ds
        mov     ss,bp
        lea     sp,1076[si]
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    es
        mov     es,bp
        cld
        sti
        call    word ptr 32[si]
        cli
        pop     es
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     word ptr 18[si],#0
        mov     ss,40[si]
        mov     sp,36[si]
        jmp     korve__hk_out
korve__hk_skip:
        add     word ptr 28[si],#1
        adc     word ptr 30[si],#0
korve__hk_out:
        pop     si
        pop     ds
        pop     bp
        add     sp,#4
        iret
_korve__hook_end:
        push    bp
        mov     bp,sp
        push    ax
        push    si
        push    ds
        push    es
        pushf
        cli
        mov     ds,4[bp]
        mov     si,2[bp]
        sub     si,#10
        xor     ax,ax
        mov     es,ax
        seg     es
        cmp     [$20],si
        jne     korve__hk_chained
        mov     ax,ds
        seg     es
        cmp     [$22],ax
        jne     korve__hk_chained
        mov     ax,10[si]
        seg     es
        mov     [$20],ax
        mov     ax,12[si]
        seg     es
        mov     [$22],ax
        mov     word ptr 48[si],#0
korve__hk_chained:
        mov     ax,42[si]
        seg     es
        mov     [$88],ax
        mov     2[bp],ax
        mov     ax,44[si]
        seg     es
        mov     [$8A],ax
        mov     4[bp],ax
        popf
        pop     es
        pop     ds
        pop     si
        pop     ax
        pop     bp
        retf
; korve__bcc_ds(), korve__bcc_cs(): AX = DS, CS
_korve__bcc_ds:
        mov     ax,ds
        ret
_korve__bcc_cs:
        mov     ax,cs
        ret
#endasm

KORVE_INLINE void korve__hook_code(korve_u16 *cs, korve_u16 *entry,
                                   korve_u16 *end)
{
    *cs = korve__bcc_cs();
    *entry = (korve_u16)korve__hook_entry;
    *end = (korve_u16)korve__hook_end;
}
#define korve__data_segment() korve__bcc_ds()
/* A .COM: CS is the PSP's segment (bcc's start-up moves DS above). */
#define korve__psp_segment() korve__bcc_cs()
#define korve__routine_offset(fn) ((korve_u16)(fn))
#define KORVE__HOOK_ENTRY 1

#elif defined(__BCC__)
#error "korve.h: build DOS clients with bcc -ansi -Md (a DOS .COM)"

#elif defined(__WATCOMC__) && defined(__386__)
#define KORVE_LAYER 1

/* ---- Open Watcom wcc386/wcl386: 32-bit flat model, DOS extender ------ */
/* The program runs in protected mode under a DPMI host (DOS/4GW, PMODE/W,
 * DOS/32A); the manager stays in real mode:
 *   - INT 61h is DPMI function 0300h, a real-mode interrupt simulated with
 *     a register structure: the real-mode vector is called whatever
 *     protected-mode handler another program put on INT 61h;
 *   - block segment:offset is linear address segment * 16 + offset; the
 *     flat model's DS spans 4 GB, so linear L is the near pointer
 *     L - (DS base), the base taken once from DPMI function 0006h (0
 *     under all three, which map the first megabyte one to one);
 *   - CLI, STI and PUSHFD where the I/O privilege level allows them
 *     (IOPL >= CPL), else DPMI 0900h and 0901h, which every host honours
 *     (a host may then leave PUSHFD's IF at 1);
 *   - the wait never halts: HLT faults at ring 3. korve_halt enables
 *     interrupts, releases the time slice (INT 2Fh AX = 1680h, which a
 *     host without multitasking answers at once) and disables them: the
 *     wait polls, and its stall check (3 BIOS ticks) still ends it;
 *   - IRQ 0 reaches the manager's INT 08h in real mode while the program
 *     installs no protected-mode handler for it: the hosts reflect it.
 * The tick hook is refused: its routine would run in real mode, where
 * this program's code is not. */

/* DPMI 0300h's register structure. */
struct korve__w32_rm {
    korve_u32 edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    korve_u16 flags, es, ds, fs, gs, ip, cs, sp, ss;
};

/* INT `vector` in real mode with the registers of *r (SS:SP 0: the
 * host's stack); *r holds them after. 0, or -1 when the host refused. */
int korve__w32_rmint(korve_u8 vector, struct korve__w32_rm *r);
#pragma aux korve__w32_rmint = \
    "push es"                  \
    "push ds"                  \
    "pop es"                   \
    "xor bh,bh"                \
    "xor ecx,ecx"              \
    "mov eax,0300h"            \
    "int 31h"                  \
    "pop es"                   \
    "sbb eax,eax"              \
    parm [bl] [edi]            \
    value [eax]                \
    modify exact [eax ebx ecx]

/* DPMI 0006h: the base of selector `sel` (0 if refused). */
korve_u32 korve__w32_base_of(korve_u16 sel);
#pragma aux korve__w32_base_of = \
    "mov eax,0006h"              \
    "int 31h"                    \
    "jnc short ok"               \
    "xor ecx,ecx"                \
    "xor edx,edx"                \
    "ok: shl ecx,16"             \
    "mov cx,dx"                  \
    parm [bx]                    \
    value [ecx]                  \
    modify exact [eax ecx edx]

korve_u16 korve__w32_ds(void);
#pragma aux korve__w32_ds = "mov ax,ds" value [ax] modify exact [ax]

/* 1 when CLI and STI are the processor's own (IOPL >= CPL). */
int korve__w32_if_direct(void);
#pragma aux korve__w32_if_direct = \
    "pushfd"                       \
    "pop eax"                      \
    "shr eax,12"                   \
    "and eax,3"                    \
    "mov dx,cs"                    \
    "and edx,3"                    \
    "cmp eax,edx"                  \
    "setae al"                     \
    "movzx eax,al"                 \
    value [eax]                    \
    modify exact [eax edx]

/* What the layer learns once: the DS base, and how to set IF. */
static struct {
    int known;
    int if_direct;
    korve_u32 base;
} korve__w32 = { 0, 0, 0 };

KORVE_INLINE void korve__w32_learn(void)
{
    korve__w32.base = korve__w32_base_of(korve__w32_ds());
    korve__w32.if_direct = korve__w32_if_direct();
    korve__w32.known = 1;
}

/* The near pointer to real-mode segment:offset. */
KORVE_PRIMITIVE korve_u32 korve__w32_near(korve_u16 seg, korve_u16 off)
{
    if (!korve__w32.known) {
        korve__w32_learn();
    }
    return ((korve_u32)seg << 4) + off - korve__w32.base;
}

korve_u16 korve__w32_xchg(korve_u32 p, korve_u16 v);
#pragma aux korve__w32_xchg = \
    "xchg ax,[edx]"           \
    parm [edx] [ax]           \
    value [ax]                \
    modify exact [ax]

korve_u16 korve__w32_flags_cli(void);
#pragma aux korve__w32_flags_cli = \
    "pushfd"                       \
    "pop eax"                      \
    "cli"                          \
    value [ax]                     \
    modify exact [eax]

void korve__w32_sti(void);
#pragma aux korve__w32_sti = "sti" modify exact []

/* DPMI 0900h (AX = 0: disable) and 0901h (AX = 1: enable): AL = the
 * previous state, 1 enabled. */
korve_u16 korve__w32_vif(korve_u16 ax);
#pragma aux korve__w32_vif = \
    "add ax,0900h"           \
    "int 31h"                \
    "movzx eax,al"           \
    parm [ax]                \
    value [ax]               \
    modify exact [eax]

/* INT 2Fh AX = 1680h: release the time slice (AL 0), or AL 80h. */
void korve__w32_idle(void);
#pragma aux korve__w32_idle = \
    "mov eax,1680h"           \
    "int 2Fh"                 \
    modify exact [eax]

korve_u8 korve__w32_inb(korve_u16 port);
#pragma aux korve__w32_inb = \
    "in al,dx"               \
    parm [dx]                \
    value [al]               \
    modify exact [al]

void korve__w32_outb(korve_u16 port, korve_u8 value);
#pragma aux korve__w32_outb = \
    "out dx,al"               \
    parm [dx] [al]            \
    modify exact []

/* INT 21h function 02h: DL to standard output (the extender passes it to
 * DOS; AL comes back changed). */
void korve__w32_putc(korve_u8 c);
#pragma aux korve__w32_putc = \
    "mov ah,2"                \
    "int 21h"                 \
    parm [dl]                 \
    modify exact [eax]

KORVE_PRIMITIVE struct korve_regs korve_call(korve_u16 function, korve_u16 bx)
{
    struct korve__w32_rm rm;
    struct korve_regs r;
    rm.edi = rm.esi = rm.ebp = rm.reserved = rm.edx = rm.ecx = 0;
    rm.eax = function;
    rm.ebx = bx;
    rm.flags = 0x0202;
    rm.es = rm.ds = rm.fs = rm.gs = rm.ip = rm.cs = rm.sp = rm.ss = 0;
    if (korve__w32_rmint(KORVE_SERVICE_INT, &rm) != 0) {
        rm.eax = function; /* not called: what a bare IRET gives */
        rm.ebx = bx;
    }
    r.ax = (korve_u16)rm.eax;
    r.bx = (korve_u16)rm.ebx;
    return r;
}

#define korve_peek16_at(segment, offset) \
    (*(volatile korve_u16 *)korve__w32_near((segment), (offset)))
#define korve_poke16_at(segment, offset, value) \
    (*(volatile korve_u16 *)korve__w32_near((segment), (offset)) = \
     (korve_u16)(value))
#define korve_xchg16_at(segment, offset, value) \
    korve__w32_xchg(korve__w32_near((segment), (offset)), \
                    (korve_u16)(value))

/* A DWORD, low word first, two reads (a tick may fall between them unless
 * interrupts are off), as the other layers read it. */
KORVE_PRIMITIVE korve_u32 korve_peek32_at(korve_u16 seg, korve_u16 off)
{
    volatile korve_u16 *p = (volatile korve_u16 *)korve__w32_near(seg, off);
    korve_u16 low = p[0];
    return ((korve_u32)p[1] << 16) | low;
}

/* The real-mode INT 61h vector; a null vector means no manager. */
KORVE_PRIMITIVE struct korve_far_ptr korve_service_vector(void)
{
    struct korve_far_ptr v;
    v.offset = korve_peek16_at(0, 4 * KORVE_SERVICE_INT);
    v.segment = korve_peek16_at(0, 4 * KORVE_SERVICE_INT + 2);
    return v;
}

/* FLAGS with IF (0200h) as it was; interrupts off. */
KORVE_PRIMITIVE korve_u16 korve_interrupts_off(void)
{
    if (!korve__w32.known) {
        korve__w32_learn();
    }
    if (korve__w32.if_direct) {
        return korve__w32_flags_cli();
    }
    return (korve_u16)(korve__w32_vif(0) ? 0x0202 : 0x0002);
}

KORVE_PRIMITIVE void korve_interrupts_restore(korve_u16 flags)
{
    if (flags & 0x0200) {
        if (korve__w32.if_direct) {
            korve__w32_sti();
        } else {
            (void)korve__w32_vif(1);
        }
    }
}

/* No HLT: interrupts on, the time slice released, interrupts off. */
KORVE_PRIMITIVE void korve_halt(void)
{
    korve_interrupts_restore(0x0200);
    korve__w32_idle();
    (void)korve_interrupts_off();
}

#define korve_port_in(port) korve__w32_inb((korve_u16)(port))
#define korve_port_out(port, value) \
    korve__w32_outb((korve_u16)(port), (korve_u8)(value))
#define korve__dos_putc(c) korve__w32_putc((korve_u8)(c))

/* INT 1Ah and INT 21h on AX, CX and DX in real mode: 1 when the call came
 * back with the carry flag set. */
KORVE_PRIMITIVE int korve__w32_acd(korve_u8 vector, struct korve__acd *r)
{
    struct korve__w32_rm rm;
    rm.edi = rm.esi = rm.ebp = rm.reserved = rm.ebx = 0;
    rm.eax = r->ax;
    rm.ecx = r->cx;
    rm.edx = r->dx;
    rm.flags = 0x0202;
    rm.es = rm.ds = rm.fs = rm.gs = rm.ip = rm.cs = rm.sp = rm.ss = 0;
    if (korve__w32_rmint(vector, &rm) != 0) {
        return 1;
    }
    r->ax = (korve_u16)rm.eax;
    r->cx = (korve_u16)rm.ecx;
    r->dx = (korve_u16)rm.edx;
    return (rm.flags & 1) != 0;
}
#define korve__int1a(r) korve__w32_acd(0x1A, r)
#define korve__int21(r) korve__w32_acd(0x21, r)

/* The tick hook is refused: a use stops the build at an identifier that
 * says why. Its routine runs in the manager's real-mode chain, where this
 * program's code is not; a protected-mode IRQ 0 handler (DPMI 0205h)
 * would take ticks in front of the manager's count. */
#define korve_hook_install(hook, routine, every) \
    korve_hook_needs_real_mode__no_tick_hook_under_a_DOS_extender
#define korve_hook_remove(hook) \
    korve_hook_needs_real_mode__no_tick_hook_under_a_DOS_extender

#elif defined(__DJGPP__) || defined(__GO32__) || defined(__DPMI32__)
#error "korve.h: a 32-bit DPMI program: INT 61h is reflected to real \
mode (DPMI 0300h), a block pointer seg:off is the linear address \
seg*16+off (a selector for the first MiB), HLT faults at ring 3. Not \
tested here: define KORVE_CORE_ONLY and see INTERFAC.TXT, section \
\"32-bit DPMI programs\"."

#elif defined(__WATCOMC__) && !defined(__386__)
#define KORVE_LAYER 1

/* ---- Open Watcom wcc/wcl/owcc, 16-bit DOS: every memory model --------- */
/* Each primitive is inline code (#pragma aux): no call, no library, and
 * the registers named in it only. The compiler loads the segment into ES
 * itself (ES is a scratch register to Watcom), so a far access is the one
 * instruction that needs it. An aux routine may change memory (none says
 * `nomemory`), so no read of the block is kept in a register across one.
 * The same code for tiny (.COM), small, compact, medium and large: the
 * only pointer passed (to the clock calls) is a far one. */
/* INT 61h: AX and BX in, AX and BX out. Watcom orders a register pair
 * itself: BX comes back as the high word, AX as the low. */
korve_u32 korve__w_int61(korve_u16 ax, korve_u16 bx);
#pragma aux korve__w_int61 = \
    "int 61h"                \
    __parm [__ax] [__bx]     \
    __value [__bx __ax]      \
    __modify __exact [__ax __bx]

korve_u16 korve__w_peek16(korve_u16 segment, korve_u16 offset);
#pragma aux korve__w_peek16 = \
    "mov ax,es:[bx]"          \
    __parm [__es] [__bx]      \
    __value [__ax]            \
    __modify __exact [__ax]

/* Two reads, low word first (a tick may fall between them unless
 * interrupts are off). */
korve_u32 korve__w_peek32(korve_u16 segment, korve_u16 offset);
#pragma aux korve__w_peek32 = \
    "mov ax,es:[bx]"          \
    "mov dx,es:2[bx]"         \
    __parm [__es] [__bx]      \
    __value [__dx __ax]       \
    __modify __exact [__ax __dx]

void korve__w_poke16(korve_u16 segment, korve_u16 offset, korve_u16 v);
#pragma aux korve__w_poke16 = \
    "mov es:[bx],ax"          \
    __parm [__es] [__bx] [__ax] \
    __modify __exact []

/* The word at segment:offset swapped with `v` in one XCHG. */
korve_u16 korve__w_xchg16(korve_u16 segment, korve_u16 offset, korve_u16 v);
#pragma aux korve__w_xchg16 = \
    "xchg ax,es:[bx]"         \
    __parm [__es] [__bx] [__ax] \
    __value [__ax]            \
    __modify __exact [__ax]

korve_u16 korve__w_flags_cli(void);
#pragma aux korve__w_flags_cli = \
    "pushf"                      \
    "pop ax"                     \
    "cli"                        \
    __value [__ax]               \
    __modify __exact [__ax]

void korve__w_sti(void);
#pragma aux korve__w_sti = "sti" __modify __exact []

/* STI HLT CLI: STI takes effect only once HLT has begun, so an interrupt
 * that is due cannot slip in between; interrupts are off again after. */
void korve__w_halt(void);
#pragma aux korve__w_halt = \
    "sti"                   \
    "hlt"                   \
    "cli"                   \
    __modify __exact []

korve_u8 korve__w_inb(korve_u16 port);
#pragma aux korve__w_inb = \
    "in al,dx"             \
    __parm [__dx]          \
    __value [__al]         \
    __modify __exact [__al]

void korve__w_outb(korve_u16 port, korve_u8 value);
#pragma aux korve__w_outb = \
    "out dx,al"             \
    __parm [__dx] [__al]    \
    __modify __exact []

/* INT 21h function 02h: DL to standard output (AL comes back changed). */
void korve__w_putc(korve_u8 c);
#pragma aux korve__w_putc = \
    "mov ah,2"              \
    "int 21h"               \
    __parm [__dl]           \
    __modify __exact [__ax]

/* INT 1Ah and INT 21h on AX, CX and DX, through a far pointer to them (so
 * the same in every model): AX = 1 when the call came back with the carry
 * flag set (cleared before the call). ES:BX kept across the call. */
#define KORVE__W_INT_ACD(vector)                                      \
    "push es" "push bx"                                               \
    "mov ax,es:[bx]" "mov cx,es:2[bx]" "mov dx,es:4[bx]"              \
    "clc" vector                                                      \
    "pop bx" "pop es"                                                 \
    "mov es:[bx],ax" "mov es:2[bx],cx" "mov es:4[bx],dx"              \
    "sbb ax,ax" "neg ax"                                              \
    __parm [__es __bx]                                                \
    __value [__ax]                                                    \
    __modify __exact [__ax __cx __dx]
int korve__w_int1a(struct korve__acd __far *r);
#pragma aux korve__w_int1a = KORVE__W_INT_ACD("int 1Ah")
int korve__w_int21(struct korve__acd __far *r);
#pragma aux korve__w_int21 = KORVE__W_INT_ACD("int 21h")

KORVE_PRIMITIVE struct korve_regs korve_call(korve_u16 function, korve_u16 bx)
{
    struct korve_regs r;
    korve_u32 v;
    v = korve__w_int61(function, bx);
    r.ax = (korve_u16)v;
    r.bx = (korve_u16)(v >> 16);
    return r;
}

#define korve_peek16_at(segment, offset) \
    korve__w_peek16((korve_u16)(segment), (korve_u16)(offset))
#define korve_peek32_at(segment, offset) \
    korve__w_peek32((korve_u16)(segment), (korve_u16)(offset))
#define korve_poke16_at(segment, offset, value) \
    korve__w_poke16((korve_u16)(segment), (korve_u16)(offset), \
                    (korve_u16)(value))
#define korve_xchg16_at(segment, offset, value) \
    korve__w_xchg16((korve_u16)(segment), (korve_u16)(offset), \
                    (korve_u16)(value))

/* The INT 61h vector; a null vector means no manager (and no INT 61h
 * call). */
KORVE_PRIMITIVE struct korve_far_ptr korve_service_vector(void)
{
    struct korve_far_ptr v;
    v.offset = korve__w_peek16(0, 4 * KORVE_SERVICE_INT);
    v.segment = korve__w_peek16(0, 4 * KORVE_SERVICE_INT + 2);
    return v;
}

#define korve_interrupts_off() korve__w_flags_cli()

KORVE_PRIMITIVE void korve_interrupts_restore(korve_u16 flags)
{
    if (flags & 0x0200) {
        korve__w_sti();
    }
}

#define korve_halt() korve__w_halt()
#define korve_port_in(port) korve__w_inb((korve_u16)(port))
#define korve_port_out(port, value) \
    korve__w_outb((korve_u16)(port), (korve_u8)(value))
#define korve__dos_putc(c) korve__w_putc((korve_u8)(c))
#define korve__int1a(r) korve__w_int1a(r)
#define korve__int21(r) korve__w_int21(r)

/* The tick hook's two entries, as the g++ layer's (the contract is written
 * there), as inline code in korve__hook_code, so they lie in the code
 * segment of the file that installs a hook. 386 code
 * (operand-size prefixes as bytes: the inline assembler takes 8086 code):
 * it saves all 32-bit registers, for code built with -3 and above; KORVE
 * itself needs a 386. The routine is called near in the tiny, small and
 * compact models, far in medium and large (routine_seg:routine_off), with
 * DS = ES = SS = the hook's segment (DGROUP, where static data lies). */
#if defined(__MEDIUM__) || defined(__LARGE__) || defined(__HUGE__)
#define KORVE__W_FAR_CODE 1
#define KORVE__W_CALL_ROUTINE "call dword ptr [si+32]"
#else
#define KORVE__W_CALL_ROUTINE "call word ptr [si+32]"
#endif
/* Watcom's stack check (on unless -s) compares SP with the bottom of the
 * program's stack, __STACKLOW of its start-up: while the routine runs on
 * the hook's stack, that is the hook's stack's bottom. */
extern unsigned korve__w_stacklow;
#pragma aux korve__w_stacklow "__STACKLOW"
#define KORVE__W_HOOK_ENTRY_CODE \
    0x66 "push bp" "mov bp,sp" "push ds" 0x66 "push si"               \
    "mov ds,[bp+6]" "mov si,[bp+4]" "sub si,5"                        \
    "pushf" "call dword ptr [si+10]"                                  \
    0x66 "add word ptr [si+20],1"                                     \
    "dec word ptr [si+16]" "jnz korve__hk_out"                         \
    "push word ptr [si+14]" "pop word ptr [si+16]"                    \
    "cmp word ptr [si+18],0" "jne korve__hk_skip"                      \
    "inc word ptr [si+18]" 0x66 "add word ptr [si+24],1"              \
    "mov [si+40],ss" 0x66 "mov [si+36],sp"                            \
    "mov bp,ds" "mov ss,bp" 0x66 "lea sp,[si+1076]"                   \
    0x66 0x60 "push es" "mov es,bp"                                   \
    "push word ptr korve__w_stacklow"                                 \
    "lea ax,[si+52]" "mov korve__w_stacklow,ax" "cld" "sti"           \
    KORVE__W_CALL_ROUTINE                                             \
    "cli" "pop word ptr korve__w_stacklow"                            \
    "pop es" 0x66 0x61 "mov word ptr [si+18],0"                       \
    "mov ss,[si+40]" 0x66 "mov sp,[si+36]" "jmp korve__hk_out"         \
    "korve__hk_skip:" 0x66 "add word ptr [si+28],1"                    \
    "korve__hk_out:" 0x66 "pop si" "pop ds" 0x66 "pop bp"              \
    "add sp,4" "iret"
#define KORVE__W_HOOK_END_CODE \
    "push bp" "mov bp,sp" "push ax" "push si" "push ds" "push es"     \
    "pushf" "cli" "mov ds,[bp+4]" "mov si,[bp+2]" "sub si,10"         \
    "xor ax,ax" "mov es,ax"                                           \
    "cmp es:[20h],si" "jne korve__hk_chained"                          \
    "mov ax,ds" "cmp es:[22h],ax" "jne korve__hk_chained"              \
    "mov ax,[si+10]" "mov es:[20h],ax"                                \
    "mov ax,[si+12]" "mov es:[22h],ax"                                \
    "mov word ptr [si+48],0"                                          \
    "korve__hk_chained:"                                               \
    "mov ax,[si+42]" "mov es:[88h],ax" "mov [bp+2],ax"                \
    "mov ax,[si+44]" "mov es:[8Ah],ax" "mov [bp+4],ax"                \
    "popf" "pop es" "pop ds" "pop si" "pop ax" "pop bp" "retf"
/* The entries where this runs, jumped over: each CALL pushes the offset
 * of the code after it, the entry's (AX) and the end entry's (DX). So the
 * code is in a program only where it installs a hook. */
korve_u32 korve__w_hook_entries(void);
#pragma aux korve__w_hook_entries = \
    "call korve__hk_past_entry" KORVE__W_HOOK_ENTRY_CODE               \
    "korve__hk_past_entry: call korve__hk_past_end" KORVE__W_HOOK_END_CODE \
    "korve__hk_past_end: pop dx" "pop ax"                              \
    __value [__dx __ax] __modify __exact [__ax __dx]

korve_u16 korve__w_cs(void);
#pragma aux korve__w_cs = "mov ax,cs" __value [__ax] __modify __exact [__ax]
korve_u16 korve__w_ds(void);
#pragma aux korve__w_ds = "mov ax,ds" __value [__ax] __modify __exact [__ax]
/* INT 21h function 62h: the program segment prefix (DOS 3 and later). */
korve_u16 korve__w_psp(void);
#pragma aux korve__w_psp = "mov ah,62h" "int 21h" \
    __value [__bx] __modify __exact [__ax __bx]

KORVE_INLINE void korve__hook_code(korve_u16 *cs, korve_u16 *entry,
                                   korve_u16 *end)
{
    korve_u32 at;
    at = korve__w_hook_entries();
    *cs = korve__w_cs();
    *entry = (korve_u16)at;
    *end = (korve_u16)(at >> 16);
}
#define korve__data_segment() korve__w_ds()
#define korve__psp_segment() korve__w_psp()
/* The offset of a near or far pointer, code or data. */
#define korve__routine_offset(p) ((korve_u16)(korve_u32)(p))
#ifdef KORVE__W_FAR_CODE
/* A far routine's own segment (medium and large models). */
#define korve__routine_segment(fn, cs) ((korve_u16)((korve_u32)(fn) >> 16))
#endif
#define KORVE__HOOK_ENTRY 1

#elif defined(__TURBOC__) || defined(__BORLANDC__) || \
    (defined(_MSC_VER) && defined(_M_I86)) || defined(__DMC__) || \
    defined(__ZTC__) || defined(_QC)
#error "korve.h: no call layer for this 16-bit DOS compiler (not tested \
here): define KORVE_CORE_ONLY and make the calls with int86x() and \
MK_FP() as INTERFAC.TXT shows, section \"Other 16-bit DOS compilers\"."

#elif defined(__GNUC__) && defined(__i386__) && !defined(__x86_64__) && \
    defined(__STDC_HOSTED__) && __STDC_HOSTED__ == 0
#define KORVE_LAYER 1

/* ---- g++/gcc -m16 -ffreestanding: real mode, GNU inline assembly ------- */
/* No predefined macro tells -m16 from -m32: the assembler does. In
 * real-mode code (.code16gcc) a 32-bit register move carries an
 * operand-size prefix and takes 3 bytes, in 32-bit code 2. The move lands
 * in a section that is never loaded, so no program grows by it. */
__asm__(".pushsection .korve.mode_check, \"\", @progbits\n"
        "1:\n\tmovl %eax, %eax\n2:\n"
        ".if 2b - 1b - 3\n"
        ".error \"korve.h: 32-bit code: build DOS clients with -m16 "
        "(gcc -m32 -ffreestanding makes code that DOS cannot run)\"\n"
        ".endif\n"
        ".popsection");
/* Far accesses load ES and give it back inside the same asm statement, so
 * the compiler's own use of ES (string instructions) is undisturbed and no
 * FS or GS is needed. */

KORVE_PRIMITIVE struct korve_regs korve_call(korve_u16 function, korve_u16 bx)
{
    struct korve_regs r;
    __asm__ volatile("int $0x61"
                     : "=a"(r.ax), "=b"(r.bx)
                     : "a"(function), "b"(bx)
                     : "memory");
    return r;
}

/* The INT 61h vector; a null vector means no manager (and no INT 61h call). */
KORVE_PRIMITIVE struct korve_far_ptr korve_service_vector(void)
{
    struct korve_far_ptr v;
    __asm__ volatile("movw %%es, %%cx\n\t"
                     "xorw %%ax, %%ax\n\t"
                     "movw %%ax, %%es\n\t"
                     "movw %%es:(4 * 0x61), %%ax\n\t"
                     "movw %%es:(4 * 0x61 + 2), %%dx\n\t"
                     "movw %%cx, %%es"
                     : "=&a"(v.offset), "=&d"(v.segment)
                     :
                     : "cx", "memory");
    return v;
}

/* The far accesses below, through ES given back in CX: the instructions
 * `access` with ES = operand `segment` (its number, as a string). */
#define KORVE_THROUGH_ES(segment, access) \
    "movw %%es, %%cx\n\t"                 \
    "movw %w" segment ", %%es\n\t"        \
    access                                \
    "movw %%cx, %%es"

/* Far words at segment:offset. */
KORVE_PRIMITIVE korve_u16 korve_peek16_at(korve_u16 segment, korve_u16 offset)
{
    korve_u16 v;
    __asm__ volatile(KORVE_THROUGH_ES("1", "movw %%es:(%w2), %w0\n\t")
                     : "=&r"(v)
                     : "r"(segment), "b"(offset)
                     : "cx", "memory");
    return v;
}

/* A DWORD, low word first, two reads (a tick may fall between them unless
 * interrupts are off). */
KORVE_PRIMITIVE korve_u32 korve_peek32_at(korve_u16 segment, korve_u16 offset)
{
    korve_u16 low;
    korve_u16 high;
    __asm__ volatile(KORVE_THROUGH_ES("2", "movw %%es:(%w3), %w0\n\t"
                                           "movw %%es:2(%w3), %w1\n\t")
                     : "=&r"(low), "=&r"(high)
                     : "r"(segment), "b"(offset)
                     : "cx", "memory");
    return ((korve_u32)high << 16) | low;
}

KORVE_PRIMITIVE void korve_poke16_at(korve_u16 segment, korve_u16 offset,
                                     korve_u16 value)
{
    __asm__ volatile(KORVE_THROUGH_ES("0", "movw %w2, %%es:(%w1)\n\t")
                     :
                     : "r"(segment), "b"(offset), "r"(value)
                     : "cx", "memory");
}

/* The word at segment:offset swapped with `value` in one XCHG. */
KORVE_PRIMITIVE korve_u16 korve_xchg16_at(korve_u16 segment,
                                          korve_u16 offset, korve_u16 value)
{
    __asm__ volatile(KORVE_THROUGH_ES("1", "xchgw %w0, %%es:(%w2)\n\t")
                     : "+r"(value)
                     : "r"(segment), "b"(offset)
                     : "cx", "memory");
    return value;
}

KORVE_PRIMITIVE korve_u16 korve_interrupts_off(void)
{
    korve_u16 flags;
    __asm__ volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

KORVE_PRIMITIVE void korve_interrupts_restore(korve_u16 flags)
{
    if (flags & 0x0200) {
        __asm__ volatile("sti" : : : "memory");
    }
}

/* STI HLT CLI: STI takes effect only once HLT has begun, so an interrupt
 * that is due cannot slip in between; interrupts are off again after. */
KORVE_PRIMITIVE void korve_halt(void)
{
    __asm__ volatile("sti\n\thlt\n\tcli" : : : "memory");
}

KORVE_PRIMITIVE korve_u8 korve_port_in(korve_u16 port)
{
    korve_u8 v;
    __asm__ volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

KORVE_PRIMITIVE void korve_port_out(korve_u16 port, korve_u8 value)
{
    __asm__ volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

/* One character to standard output: INT 21h function 02h (AL comes back
 * changed). */
KORVE_PRIMITIVE void korve__dos_putc(char c)
{
    korve_u16 ax = 0x0200;
    __asm__ volatile("int $0x21"
                     : "+a"(ax)
                     : "d"((korve_u16)(korve_u8)c)
                     : "cc", "memory");
}

/* INT 1Ah and INT 21h on AX, CX and DX: 1 when the call came back with the
 * carry flag set (cleared before the call). */
#define KORVE_INT_ACD(vector)                                          \
    korve_u8 cf;                                                       \
    __asm__ volatile("clc\n\tint $" vector "\n\tsetc %b3"             \
                     : "+a"(r->ax), "+c"(r->cx), "+d"(r->dx), "=q"(cf) \
                     :                                                 \
                     : "cc", "memory");                                \
    return cf

KORVE_PRIMITIVE int korve__int1a(struct korve__acd *r)
{
    KORVE_INT_ACD("0x1a");
}

KORVE_PRIMITIVE int korve__int21(struct korve__acd *r)
{
    KORVE_INT_ACD("0x21");
}

/* The tick hook's two entries (see "Tick hook" in section 3 for the layout
 * of struct korve_hook, whose offsets they use as numbers). Assembled
 * once per object that installs a hook, in a COMDAT group, so a program
 * of several objects links one copy; a program without a hook has none.
 * korve__hook_entry: far-called by the hook's first thunk, on INT 08h.
 *   In: SS:SP -> thunk IP (hook + 5), hook segment, the IRQ's frame.
 *   Calls the previous INT 08h as an interrupt, counts the tick, and on
 *   every n-th one, unless the routine still runs, switches to the hook's
 *   stack (SS = DS = ES = the hook's segment, ESP = its top), enables
 *   interrupts and calls the routine (near, calll: gcc's retl). Saves
 *   all 32-bit registers; FS and GS are not touched. IRET at the end.
 * korve__hook_end: far-called by the second thunk, which the program's
 *   termination address points at. In: SS:SP -> thunk IP (hook + 10),
 *   hook segment. With interrupts off, puts INT 08h back when it still
 *   points at the hook, sets INT 22h to the termination address saved
 *   at install, and continues there with every register as it came. */
KORVE_PRIMITIVE void korve__hook_code(korve_u16 *cs, korve_u16 *entry,
                                      korve_u16 *end)
{
    __asm__ volatile(
        ".ifndef korve__hook_entry\n\t"
        ".pushsection .text.korve__hook_entry,\"axG\",@progbits,"
        "korve__hook_entry,comdat\n\t"
        ".weak korve__hook_entry\n\t"
        ".weak korve__hook_end\n"
        "korve__hook_entry:\n\t"
        "pushl %%ebp\n\t"
        "movw %%sp, %%bp\n\t"
        "pushw %%ds\n\t"
        "pushl %%esi\n\t"
        "movw 6(%%bp), %%ds\n\t"
        "movw 4(%%bp), %%si\n\t"
        "subw $5, %%si\n\t"          /* SI -> the hook */
        "pushfw\n\t"
        "lcallw *10(%%si)\n\t"       /* the previous INT 08h */
        "addl $1, 20(%%si)\n\t"      /* ticks */
        "decw 16(%%si)\n\t"          /* countdown */
        "jnz 2f\n\t"
        "pushw 14(%%si)\n\t"
        "popw 16(%%si)\n\t"          /* countdown = every */
        "cmpw $0, 18(%%si)\n\t"      /* busy */
        "jne 1f\n\t"
        "incw 18(%%si)\n\t"
        "addl $1, 24(%%si)\n\t"      /* calls */
        "movw %%ss, 40(%%si)\n\t"
        "movl %%esp, 36(%%si)\n\t"
        "movw %%ds, %%bp\n\t"
        "movw %%bp, %%ss\n\t"
        "leal 1076(%%si), %%esp\n\t" /* the hook's stack */
        "pushal\n\t"
        "pushw %%es\n\t"
        "movw %%bp, %%es\n\t"
        "cld\n\t"
        "sti\n\t"
        "movzwl 32(%%si), %%eax\n\t"
        "calll *%%eax\n\t"           /* the routine */
        "cli\n\t"
        "popw %%es\n\t"
        "popal\n\t"
        "movw $0, 18(%%si)\n\t"
        "movw 40(%%si), %%ss\n\t"
        "movl 36(%%si), %%esp\n\t"
        "jmp 2f\n"
        "1:\n\t"
        "addl $1, 28(%%si)\n"        /* skipped */
        "2:\n\t"
        "popl %%esi\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "addw $4, %%sp\n\t"
        "iretw\n"
        "korve__hook_end:\n\t"
        "pushw %%bp\n\t"
        "movw %%sp, %%bp\n\t"
        "pushw %%ax\n\t"
        "pushw %%si\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushfw\n\t"
        "cli\n\t"
        "movw 4(%%bp), %%ds\n\t"
        "movw 2(%%bp), %%si\n\t"
        "subw $10, %%si\n\t"         /* SI -> the hook */
        "xorw %%ax, %%ax\n\t"
        "movw %%ax, %%es\n\t"
        "cmpw %%si, %%es:0x20\n\t"
        "jne 3f\n\t"
        "movw %%ds, %%ax\n\t"
        "cmpw %%ax, %%es:0x22\n\t"
        "jne 3f\n\t"
        "movw 10(%%si), %%ax\n\t"
        "movw %%ax, %%es:0x20\n\t"
        "movw 12(%%si), %%ax\n\t"
        "movw %%ax, %%es:0x22\n\t"   /* INT 08h as before the hook */
        "movw $0, 48(%%si)\n"
        "3:\n\t"
        "movw 42(%%si), %%ax\n\t"
        "movw %%ax, %%es:0x88\n\t"
        "movw %%ax, 2(%%bp)\n\t"
        "movw 44(%%si), %%ax\n\t"
        "movw %%ax, %%es:0x8A\n\t"   /* INT 22h as at install */
        "movw %%ax, 4(%%bp)\n\t"
        "popfw\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popw %%si\n\t"
        "popw %%ax\n\t"
        "popw %%bp\n\t"
        "lretw\n\t"                  /* to the termination address */
        ".popsection\n\t"
        ".endif\n\t"
        "movw $korve__hook_entry, %w0\n\t"
        "movw $korve__hook_end, %w1\n\t"
        "movw %%cs, %w2"
        : "=r"(*entry), "=r"(*end), "=r"(*cs)
        :
        : "memory");
}

/* DS, the segment of the program's data (and, in a .COM, of its PSP). */
KORVE_PRIMITIVE korve_u16 korve__data_segment(void)
{
    korve_u16 ds;
    __asm__ volatile("movw %%ds, %w0" : "=r"(ds));
    return ds;
}
#define korve__psp_segment() korve__data_segment()
/* A near routine's offset and segment, as the hook entry calls it. */
#define korve__routine_offset(fn) ((korve_u16)(korve_u32)(fn))
#define KORVE__HOOK_ENTRY 1

#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#error "korve.h: a hosted or 64-bit x86 build. DOS clients are built \
with gcc or g++ -m16 -ffreestanding (INTERFAC.TXT, section \
\"A first client\"); host code that needs only the layout defines \
KORVE_CORE_ONLY."

#else
#error "korve.h: no call layer for this compiler (not tested here): \
define KORVE_CORE_ONLY for the layout, the constants and the arithmetic, \
and make the INT 61h calls as INTERFAC.TXT describes, section \
\"INT 61h, by function\"."
#endif

/* ==== 3. The kit's calls, on the call layer (C89) ====================== */
#ifdef KORVE_LAYER

/* Word access through a far pointer. With bcc these and the calls below
 * that take a struct korve_far_ptr are macros (its copies of struct
 * arguments are wrong): their pointer argument is evaluated twice. */
#ifdef __BCC__
#define korve_peek16(p, delta) \
    korve_peek16_at((p).segment, (korve_u16)((p).offset + (delta)))
#define korve_poke16(p, delta, value) \
    korve_poke16_at((p).segment, (korve_u16)((p).offset + (delta)), \
                    (korve_u16)(value))
#else
KORVE_PRIMITIVE korve_u16 korve_peek16(struct korve_far_ptr p, korve_u16 delta)
{
    return korve_peek16_at(p.segment, (korve_u16)(p.offset + delta));
}

KORVE_PRIMITIVE void korve_poke16(struct korve_far_ptr p, korve_u16 delta,
                                  korve_u16 value)
{
    korve_poke16_at(p.segment, (korve_u16)(p.offset + delta), value);
}
#endif

/* The installation check with side effects: vector first, then function 0
 * (which also sets INT 23h, 05h, 24h and 09h, see above). 1 when a manager
 * answers FFFFh. Never calls through a null vector. */
KORVE_INLINE int korve_present(void)
{
    struct korve_far_ptr v;
    struct korve_regs r;
    v = korve_service_vector();
    if (v.offset == 0 && v.segment == 0) {
        return 0;
    }
    r = korve_call(KORVE_SVC_PRESENT, 0);
    return r.ax == KORVE_PRESENT_ANSWER;
}

/* The presence test without side effects: 1 when a manager is resident.
 * A null vector is no manager (and no call); otherwise function 2, which
 * changes nothing, with BX = FFFFh: a manager gives BX = 0008h and its
 * segment in AX, where the ident text must lie at KORVE_OFF_IDENT_TEXT.
 * A bare IRET leaves BX at FFFFh. Only reads memory. */
KORVE_INLINE int korve_installed(void)
{
    struct korve_far_ptr v;
    struct korve_regs r;
    korve_u16 text;
    korve_u16 i;
    v = korve_service_vector();
    if (v.offset == 0 && v.segment == 0) {
        return 0;
    }
    r = korve_call(KORVE_SVC_TICKS_PTR, 0xFFFFu);
    if (r.bx != KORVE_OFF_TICK_COUNT) {
        return 0;
    }
    text = (korve_u16)(r.bx - KORVE_OFF_TICK_COUNT + KORVE_OFF_IDENT_TEXT);
    for (i = 0; i < KORVE_TEXT_BYTES; ++i) {
        if ((korve_peek16_at(r.ax, (korve_u16)(text + i)) & 0xFF) !=
            (korve_u8)KORVE_IDENT_TEXT[i]) {
            return 0;
        }
    }
    return 1;
}

/* Function 1, as one 32-bit value. */
KORVE_INLINE korve_u32 korve_get_ticks(void)
{
    struct korve_regs r;
    r = korve_call(KORVE_SVC_GET_TICKS, 0);
    return ((korve_u32)r.ax << 16) | r.bx;
}

/* Far pointer of functions 2, 4, 5 and 6: segment from AX, offset from BX. */
KORVE_INLINE struct korve_far_ptr korve_pointer(korve_u16 function)
{
    struct korve_regs r;
    struct korve_far_ptr p;
    r = korve_call(function, 0);
    p.segment = r.ax;
    p.offset = r.bx;
    return p;
}

/* tick_count through the pointer of function 2: both words with interrupts
 * off, so a timer interrupt cannot fall between them. */
KORVE_INLINE korve_u32 korve_read_ticks_at(korve_u16 segment, korve_u16 offset)
{
    korve_u16 flags;
    korve_u32 v;
    flags = korve_interrupts_off();
    v = korve_peek32_at(segment, offset);
    korve_interrupts_restore(flags);
    return v;
}

/* Waits until tick_count, through the pointer of function 2, has advanced
 * by n from its value at the call (between n - 1 and n tick periods):
 * KORVE_WAIT_DONE. The processor halts between interrupts; the count is
 * compared with interrupts off and STI HLT follows, so a tick cannot slip
 * in between. Interrupts are on while it waits; the caller's interrupt
 * flag comes back as it was.
 * When the count has stopped (INT 08h no longer reaches the manager) it
 * returns KORVE_WAIT_STALLED: the BIOS count at 0040:006Ch keeps running,
 * and 3 changes of its low word without a tick of the manager end the
 * wait: 3 BIOS ticks after the call when the count had stopped before it,
 * at most 4 after the manager's last tick when it stops during the wait
 * (the first wake without a tick only takes the BIOS count). A running
 * manager counts 11 ticks to each BIOS tick, so this never ends a wait
 * early. n = 0 is DONE at once. */
KORVE_INLINE int korve_wait_ticks_at(korve_u16 segment, korve_u16 offset,
                                     korve_u32 n)
{
    korve_u16 flags;
    korve_u16 bios_seen;
    korve_u16 bios_now;
    korve_u16 last;
    korve_u32 start;
    korve_u32 now;
    /* -1: take the BIOS count afresh at the next wake without a tick */
    int changes = 0;
    int result = KORVE_WAIT_DONE;
    flags = korve_interrupts_off();
    start = korve_peek32_at(segment, offset);
    last = (korve_u16)start;
    bios_seen = korve_peek16_at(0x40, 0x6C);
    for (;;) {
        now = korve_peek32_at(segment, offset);
        if (korve_elapsed(start, now) >= n) {
            break;
        }
        /* The running path stays short: ticks can come every 60
         * instructions. */
        if ((korve_u16)now != last) {
            last = (korve_u16)now;
            changes = -1;
        } else {
            bios_now = korve_peek16_at(0x40, 0x6C);
            if (changes < 0) {
                changes = 0;
            } else if (bios_now != bios_seen && ++changes >= 3) {
                result = KORVE_WAIT_STALLED;
                break;
            }
            bios_seen = bios_now;
        }
        korve_halt();
    }
    korve_interrupts_restore(flags);
    return result;
}

/* Channel 2's count through a latch (control word 80h). */
KORVE_INLINE korve_u16 korve__channel2(void)
{
    korve_u16 low;
    korve_port_out(0x43, 0x80);
    low = korve_port_in(0x42);
    return (korve_u16)(low | ((korve_u16)korve_port_in(0x42) << 8));
}

/* Measures the rate at which tick_count, through the pointer of function
 * 2, counts, against timer channel 2 (1193182 Hz, which the manager leaves
 * alone): from the next tick (the start edge) until the first tick after
 * 0.1 s, or 0.25 s in all. Writes the rate in hundredths of Hz to
 * *centihertz (0 when stopped) and returns its class: KORVE_RATE_OK,
 * _STANDARD, _OTHER, or _STOPPED when no tick, or only the start edge,
 * came within 0.25 s. Takes 0.1 to 0.25 s. Runs channel 2 at count 65536
 * with the speaker off and gives port 61h back as it found it; interrupts
 * are on while it measures, and the caller's flag comes back. */
KORVE_INLINE int korve_check_rate_at(korve_u16 segment, korve_u16 offset,
                                     korve_u32 *centihertz)
{
    korve_u16 flags;
    korve_u16 f;
    korve_u8 port61;
    korve_u16 last_count;
    korve_u16 count;
    korve_u32 clocks = 0;
    korve_u32 start_clocks = 0;
    korve_u32 edges = 0;
    korve_u32 last;
    korve_u32 now;
    int started = 0;
    flags = korve_interrupts_off();
    port61 = korve_port_in(0x61);
    /* gate on, speaker off */
    korve_port_out(0x61, (korve_u8)((port61 & 0xFC) | 0x01));
    /* channel 2, lobyte/hibyte, mode 2 */
    korve_port_out(0x43, 0xB4);
    korve_port_out(0x42, 0);
    korve_port_out(0x42, 0); /* count 65536 */
    last_count = korve__channel2();
    last = korve_peek32_at(segment, offset);
    korve_interrupts_restore(0x0200);
    for (;;) {
        f = korve_interrupts_off();
        count = korve__channel2();
        now = korve_peek32_at(segment, offset);
        korve_interrupts_restore(f);
        clocks += (korve_u16)(last_count - count);
        last_count = count;
        if (now != last) {
            if (!started) {
                started = 1;
                start_clocks = clocks;
            } else {
                edges += korve_elapsed(last, now);
                if (clocks - start_clocks >= 119318UL) {
                    break;
                }
            }
            last = now;
        }
        if (clocks >= 298295UL) {
            break;
        }
    }
    korve_interrupts_off();
    korve_port_out(0x61, port61);
    korve_interrupts_restore(flags);
    *centihertz = edges ? korve_mul_div(edges, 100UL * KORVE_PIT_HZ,
                                        clocks - start_clocks)
                        : 0;
    return korve_rate_class(*centihertz);
}

/* ---- Stamps ---- */
/* A moment to a timer clock (1/1193182 s, 0.838 us): the tick count and
 * the clocks since that tick began, read from timer channel 0, which the
 * manager runs in mode 3 (square wave) with the odd count 5965. There the
 * counter runs down twice a tick, by twos: 5964, 5962 .. 0 while the
 * output is high (2983 clocks, from the rising edge that raises IRQ 0),
 * then 5964 .. 2 while it is low (2982 clocks). The read-back command
 * (C2h to port 43h) latches the output's state with the count, which
 * tells the halves apart. */
/* In C++ the call korve_stamp hides the type's bare name: write
 * `struct korve_stamp s;` there too. */
struct korve_stamp {
    korve_u32 ticks; /* tick_count, counting a tick that is due */
    korve_u16 phase; /* timer clocks since that tick began, 0 to 5964 */
    korve_u16 known; /* 1: phase is the timer's; 0: none here, phase 0 */
};
KORVE_ASSERT(stamp_has_8_bytes,
             sizeof(struct korve_stamp) == KORVE_STAMP_BYTES);

/* Whether this machine's timer gives the phase: 0 not yet asked, 1 yes,
 * 2 no. Asked once per program (per file that includes the kit). */
KORVE_INLINE korve_u8 *korve__stamp_mode(void)
{
    static korve_u8 mode;
    return &mode;
}

/* One read-back of channel 0 (status and count), interrupts off: 0 when
 * the status holds the manager's programming (lobyte/hibyte, mode 3,
 * binary, count loaded) and the count is one mode 3 can hold (even,
 * below 5965), with *phase the clocks since the rising edge; 1 when the
 * bytes are no status and count (a timer that ignores the command gives
 * three bytes of its running count); 2 for a status with another count. */
KORVE_INLINE int korve__stamp_read(korve_u16 *phase)
{
    korve_u8 status;
    korve_u16 count;
    korve_u16 half;
    korve_port_out(0x43, 0xC2);
    status = korve_port_in(0x40);
    count = korve_port_in(0x40);
    count = (korve_u16)(count | ((korve_u16)korve_port_in(0x40) << 8));
    if (((status & 0x3F) != 0x36 && (status & 0x3F) != 0x3E) ||
        count > 0x17FFu) {
        return 1;
    }
    if ((status & 0x40) || (count & 1) || count > 5964u) {
        return 2;
    }
    half = (korve_u16)((5964u - count) >> 1);
    *phase = (status & 0x80) ? half : (korve_u16)(half + 2983u);
    return 0;
}

/* Asks the timer, interrupts off: 16 read-backs, each after a few more
 * port reads than the last, must all pass, so that neither a count's
 * byte that looks like a status nor a counter that runs down by ones
 * passes by chance. A timer that ignores the read-back command has
 * toggled its low/high flip-flop once per three bytes read: after an odd
 * number of them, one more read puts it back. */
KORVE_INLINE korve_u8 korve__stamp_ask(void)
{
    korve_u16 phase;
    int i;
    int j;
    int r;
    for (i = 0; i < 16; ++i) {
        for (j = 0; j < i; ++j) {
            (void)korve_port_in(0x61);
        }
        r = korve__stamp_read(&phase);
        if (r == 1 && !(i & 1)) {
            (void)korve_port_in(0x40); /* the flip-flop back */
        }
        if (r != 0) {
            return 2;
        }
    }
    return 1;
}

/* Takes a stamp through the pointer of function 2, with interrupts off
 * for its length (the caller's flag comes back). A rising edge that came
 * before the latch but whose IRQ 0 is still pending at the interrupt
 * controller (interrupts off, or the timer's own not yet acknowledged) is
 * counted: IRQ 0 pending with a phase under half a tick. Where the timer
 * gives no phase, known is 0, phase 0 and ticks the count: whole ticks.
 * Uses ports 40h and 43h, and 20h (OCW3 0Ah: the controller's next read
 * of port 20h gives the request register, as the BIOS left it). No DOS call:
 * it may be called from an interrupt handler. Two stamps taken in order
 * never go backwards, unless interrupts stay off for more than half a
 * tick (then the controller holds one edge of two). */
KORVE_INLINE void korve_stamp_at(korve_u16 segment, korve_u16 offset,
                                 struct korve_stamp *stamp)
{
    korve_u16 flags;
    korve_u16 phase = 0;
    korve_u32 ticks;
    int known = 0;
    korve_u8 *mode;
    flags = korve_interrupts_off();
    mode = korve__stamp_mode();
    if (*mode == 0) {
        *mode = korve__stamp_ask();
    }
    if (*mode == 1) {
        known = korve__stamp_read(&phase) == 0;
    }
    ticks = korve_peek32_at(segment, offset);
    if (known) {
        korve_port_out(0x20, 0x0A);
        if ((korve_port_in(0x20) & 1) && phase < 2982u) {
            ++ticks;
        }
    } else {
        phase = 0;
    }
    korve_interrupts_restore(flags);
    stamp->ticks = ticks;
    stamp->phase = phase;
    stamp->known = (korve_u16)known;
}

/* Microseconds from stamp *from to stamp *to, rounded down, from the
 * timer clocks between them (ticks * 5965 + phase): exact to one clock
 * for any interval up to FFFFFFFEh us (71.58 minutes). An interval that
 * is longer, or goes backwards, gives KORVE_STAMP_TOO_LONG. A stamp
 * without phase counts as the start of its tick (to a tick, 4999 us).
 * 32-bit arithmetic; no ports, no DOS. */
KORVE_INLINE korve_u32 korve_stamp_us(const struct korve_stamp *from,
                                      const struct korve_stamp *to)
{
    korve_u32 ticks = to->ticks - from->ticks;
    korve_u32 clocks; /* the clocks past whole ticks, below 5965 */
    korve_u32 q;
    korve_u32 r;
    korve_u32 us;
    if (to->phase >= from->phase) {
        clocks = (korve_u32)(to->phase - from->phase);
    } else {
        --ticks; /* from 0: FFFFFFFFh, too long below */
        clocks = (korve_u32)(to->phase + 5965u - from->phase);
    }
    if (ticks > 859124UL) {
        return KORVE_STAMP_TOO_LONG;
    }
    /* us = (ticks * 5965 + clocks) * 500000 / 596591: a tick is
     * 2982500000 / 596591 us, its whole part and its remainder apart */
    q = korve_mul_div(ticks, 2982500000UL, 596591UL);
    r = ticks * 2982500000UL - q * 596591UL;
    us = q + (r + clocks * 500000UL) / 596591UL;
    if (us < q || us == KORVE_STAMP_TOO_LONG) {
        return KORVE_STAMP_TOO_LONG;
    }
    return us;
}

#ifdef __BCC__
#define korve_stamp(ticks, stamp) \
    korve_stamp_at((ticks).segment, (ticks).offset, stamp)
#else
KORVE_INLINE void korve_stamp(struct korve_far_ptr ticks,
                              struct korve_stamp *stamp)
{
    korve_stamp_at(ticks.segment, ticks.offset, stamp);
}
#endif

/* Edge-triggered Pause, through the pointer of function 6: 1 when a Pause
 * key came since the last call, and the flag is 0 again; 0 otherwise. One
 * XCHG reads and clears the flag, so a Pause key that arrives at any moment
 * is reported by this call or by the next, never lost. Several Pause keys
 * between two calls give one 1. */
KORVE_INLINE int korve_pause_pressed_at(korve_u16 segment, korve_u16 offset)
{
    return korve_xchg16_at(segment, offset, 0) != 0;
}

/* Text to standard output through DOS, for a program without a C library
 * (INT 21h function 02h, one call a character, so > FILE redirects it):
 * "\r\n" ends a line. */
KORVE_INLINE void korve_print(const char *text)
{
    while (*text) {
        korve__dos_putc(*text);
        ++text;
    }
}

/* A number in decimal, as korve_print writes text. */
KORVE_INLINE void korve_print_dec(korve_u32 value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n] = (char)('0' + (int)(value % 10UL));
        ++n;
        value /= 10UL;
    } while (value);
    while (n) {
        --n;
        korve__dos_putc(digits[n]);
    }
}

/* A packed BCD byte of the real-time clock as a number. */
KORVE_INLINE korve_u16 korve__from_bcd(korve_u16 bcd)
{
    return (korve_u16)(((bcd >> 4) & 0x0F) * 10 + (bcd & 0x0F));
}

/* A time of day as CH = hours, CL = minutes, DH = seconds give it, in
 * units of 2 seconds: below 43200. */
KORVE_INLINE korve_u16 korve__half_seconds(korve_u16 cx, korve_u16 dx)
{
    return (korve_u16)((cx >> 8) * 1800u + (cx & 0xFF) * 30u + (dx >> 9));
}

/* Sets the DOS clock from the real-time clock, which the manager's slow
 * BIOS clock (0.120 %, about 104 s a day) drifts from: INT 1Ah function
 * 02h, then INT 21h function 2Dh, and 2Ch to see that DOS kept it (to 2 s).
 * When the DOS clock was more than 12 hours later than the real-time clock,
 * the clock's day has turned and DOS's not: then the date too, read (INT
 * 1Ah function 04h) and checked (1980 to 2099, a month and a day) before
 * the time is set, and set after it (INT 21h function 2Bh). Answers
 * KORVE_TIME_SET, or KORVE_TIME_NO_RTC, _REFUSED or _IGNORED with the DOS
 * clock unchanged (but where DOS refuses a date it was given after taking
 * the time). Calls DOS: not from an interrupt handler. */
KORVE_INLINE int korve_time_from_rtc(void)
{
    struct korve__acd r;
    korve_u16 time_cx;
    korve_u16 time_dx;
    korve_u16 rtc;
    korve_u16 before;
    korve_u16 after;
    korve_u16 year = 0;
    korve_u16 month_day = 0;
    r.ax = 0x0200;
    r.cx = 0;
    r.dx = 0;
    if (korve__int1a(&r)) {
        return KORVE_TIME_NO_RTC;
    }
    time_cx = (korve_u16)(korve__from_bcd((korve_u16)(r.cx >> 8)) << 8 |
                          korve__from_bcd((korve_u16)(r.cx & 0xFF)));
    time_dx = (korve_u16)(korve__from_bcd((korve_u16)(r.dx >> 8)) << 8);
    rtc = korve__half_seconds(time_cx, time_dx);
    r.ax = 0x2C00;
    (void)korve__int21(&r);
    before = korve__half_seconds(r.cx, r.dx);
    if (before > rtc && (korve_u16)(before - rtc) > 21600u) {
        r.ax = 0x0400;
        if (korve__int1a(&r)) {
            return KORVE_TIME_NO_RTC;
        }
        year = (korve_u16)(korve__from_bcd((korve_u16)(r.cx >> 8)) * 100u +
                           korve__from_bcd((korve_u16)(r.cx & 0xFF)));
        month_day =
            (korve_u16)(korve__from_bcd((korve_u16)(r.dx >> 8)) << 8 |
                        korve__from_bcd((korve_u16)(r.dx & 0xFF)));
        if (year < 1980u || year > 2099u || (month_day >> 8) < 1u ||
            (month_day >> 8) > 12u ||
            (month_day & 0xFF) < 1u || (month_day & 0xFF) > 31u) {
            return KORVE_TIME_REFUSED; /* no date DOS takes */
        }
    }
    r.ax = 0x2D00;
    r.cx = time_cx;
    r.dx = time_dx;
    (void)korve__int21(&r);
    if ((r.ax & 0xFF) == 0xFF) {
        return KORVE_TIME_REFUSED;
    }
    r.ax = 0x2C00;
    (void)korve__int21(&r);
    after = (korve_u16)((korve__half_seconds(r.cx, r.dx) + 43200u - rtc) %
                        43200u);
    if (after > 1u && after < 43199u) {
        /* more than 2 s from the time it was given */
        return KORVE_TIME_IGNORED;
    }
    if (year != 0) {
        r.ax = 0x2B00;
        r.cx = year;
        r.dx = month_day;
        (void)korve__int21(&r);
        if ((r.ax & 0xFF) == 0xFF) {
            return KORVE_TIME_REFUSED;
        }
    }
    return KORVE_TIME_SET;
}

/* ---- Tick hook ---- */

/* A routine of the program called from the timer interrupt every n-th
 * tick: 200.03 Hz / n beside the manager (the answers are in section 1). */

/* The hook: in static storage (or any memory that outlives its install),
 * in the program's data segment. The entries read the fields at the
 * offsets in the comments; the program reads ticks, calls and skipped
 * (with interrupts off, or twice until they agree) and writes nothing. */
struct korve_hook {
    korve_u8 code[10];       /* +0  two far calls: the entry on INT 08h,
                              *     the end entry at the PSP's 0Ah */
    korve_u16 previous_off;  /* +10 INT 08h as found at install */
    korve_u16 previous_seg;  /* +12 */
    korve_u16 every;         /* +14 n */
    korve_u16 countdown;     /* +16 ticks to the routine's next turn */
    korve_u16 busy;          /* +18 1 while the routine runs */
    korve_u32 ticks;         /* +20 ticks the hook has passed on */
    korve_u32 calls;         /* +24 routine calls */
    korve_u32 skipped;       /* +28 turns skipped: the routine still ran */
    korve_u16 routine_off;   /* +32 the routine (near: offset in CS) */
    korve_u16 routine_seg;   /* +34 its segment, for far-code layers */
    korve_u32 saved_esp;     /* +36 the interrupted SS:ESP, while the */
    korve_u16 saved_ss;      /* +40 routine runs */
    korve_u16 end_off;       /* +42 the PSP's termination address (0Ah) */
    korve_u16 end_seg;       /* +44 as it was at install */
    korve_u16 psp;           /* +46 */
    korve_u16 installed;     /* +48 1 from install until removal */
    korve_u16 reserved;      /* +50 */
    korve_u8 stack[KORVE_HOOK_STACK_BYTES]; /* +52, top at +1076 */
};
#define KORVE__HOOK_AT(field, off) \
    KORVE_ASSERT(hook_##field, \
                 KORVE_OFFSET_OF(struct korve_hook, field) == off)
KORVE__HOOK_AT(previous_off, 10);
KORVE__HOOK_AT(every, 14);
KORVE__HOOK_AT(countdown, 16);
KORVE__HOOK_AT(busy, 18);
KORVE__HOOK_AT(ticks, 20);
KORVE__HOOK_AT(calls, 24);
KORVE__HOOK_AT(skipped, 28);
KORVE__HOOK_AT(routine_off, 32);
KORVE__HOOK_AT(saved_esp, 36);
KORVE__HOOK_AT(saved_ss, 40);
KORVE__HOOK_AT(end_off, 42);
KORVE__HOOK_AT(psp, 46);
KORVE__HOOK_AT(installed, 48);
KORVE__HOOK_AT(stack, 52);
#undef KORVE__HOOK_AT
KORVE_ASSERT(hook_stack_top, 52 + KORVE_HOOK_STACK_BYTES == 1076);

#ifdef KORVE__HOOK_ENTRY
/* The routine's segment: the entries' own (cs), where a layer's code is
 * one segment; a layer with far code gives its own. */
#ifndef korve__routine_segment
#define korve__routine_segment(fn, cs) (cs)
#endif

/* A far call (9Ah) to seg:off, at code[at]. */
KORVE_INLINE void korve__far_call(korve_u8 *code, korve_u16 seg,
                                  korve_u16 off)
{
    code[0] = 0x9A;
    code[1] = (korve_u8)off;
    code[2] = (korve_u8)(off >> 8);
    code[3] = (korve_u8)seg;
    code[4] = (korve_u8)(seg >> 8);
}

/* Installs `routine` on INT 08h, in front of what is there (the manager):
 * every tick goes first to the previous handler, as an interrupt, so the
 * manager counts it and ends the interrupt as before; then, on every n-th
 * tick, the routine runs on the hook's stack with the program's data
 * segment (DS = ES = SS) and interrupts on. A turn that comes while the
 * routine still runs is skipped and counted. The program's termination
 * address (PSP offset 0Ah) is pointed at the hook's end entry, so that
 * however the program ends, INT 08h is put back if it still points at the
 * hook. Interrupts are off while it installs; IF comes back. No DOS call
 * (but Watcom's INT 21h function 62h for the PSP). */
KORVE_INLINE int korve_hook_install(struct korve_hook *hook,
                                    void (*routine)(void), korve_u16 n)
{
    korve_u16 ds;
    korve_u16 cs;
    korve_u16 entry;
    korve_u16 end;
    korve_u16 at;
    korve_u16 flags;
    if (n == 0) {
        return KORVE_HOOK_BAD_RATE;
    }
    ds = korve__data_segment();
    at = korve__routine_offset(hook);
    flags = korve_interrupts_off();
    if (hook->installed == 1 ||
        (korve_peek16_at(0, 0x20) == at && korve_peek16_at(0, 0x22) == ds)) {
        korve_interrupts_restore(flags);
        return KORVE_HOOK_ALREADY;
    }
    korve__hook_code(&cs, &entry, &end);
    korve__far_call(hook->code, cs, entry);
    korve__far_call(hook->code + 5, cs, end);
    hook->every = n;
    hook->countdown = n;
    hook->busy = 0;
    hook->ticks = 0;
    hook->calls = 0;
    hook->skipped = 0;
    hook->routine_off = korve__routine_offset(routine);
    hook->routine_seg = korve__routine_segment(routine, cs);
    hook->psp = korve__psp_segment();
    hook->previous_off = korve_peek16_at(0, 0x20);
    hook->previous_seg = korve_peek16_at(0, 0x22);
    hook->end_off = korve_peek16_at(hook->psp, 0x0A);
    hook->end_seg = korve_peek16_at(hook->psp, 0x0C);
    hook->installed = 1;
    korve_poke16_at(hook->psp, 0x0A, (korve_u16)(at + 5));
    korve_poke16_at(hook->psp, 0x0C, ds);
    korve_poke16_at(0, 0x20, at);
    korve_poke16_at(0, 0x22, ds);
    korve_interrupts_restore(flags);
    return KORVE_HOOK_OK;
}

/* Removes the hook: INT 08h goes back to the handler found at install
 * only when it still points at the hook (KORVE_HOOK_OK), and the PSP's
 * termination address too when it still points at the hook's end entry.
 * When another program hooked INT 08h after, nothing changes:
 * KORVE_HOOK_CHAINED, the hook stays in and passes every tick on; remove
 * that program's handler first, then this hook. */
KORVE_INLINE int korve_hook_remove(struct korve_hook *hook)
{
    korve_u16 ds;
    korve_u16 at;
    korve_u16 flags;
    int result = KORVE_HOOK_OK;
    ds = korve__data_segment();
    at = korve__routine_offset(hook);
    flags = korve_interrupts_off();
    if (hook->installed != 1) {
        result = KORVE_HOOK_NOT_IN;
    } else if (korve_peek16_at(0, 0x20) != at ||
               korve_peek16_at(0, 0x22) != ds) {
        result = KORVE_HOOK_CHAINED;
    } else {
        korve_poke16_at(0, 0x20, hook->previous_off);
        korve_poke16_at(0, 0x22, hook->previous_seg);
        if (korve_peek16_at(hook->psp, 0x0A) == (korve_u16)(at + 5) &&
            korve_peek16_at(hook->psp, 0x0C) == ds) {
            korve_poke16_at(hook->psp, 0x0A, hook->end_off);
            korve_poke16_at(hook->psp, 0x0C, hook->end_seg);
        }
        hook->installed = 0;
    }
    korve_interrupts_restore(flags);
    return result;
}
#endif /* KORVE__HOOK_ENTRY */

/* ---- Pacing ---- */

/* A pacer: deadlines at start + k * period ticks, start being the count
 * at korve_pace_start. korve_pace_wait answers the periods missed, or
 * KORVE_PACE_STALLED (section 1). */

struct korve_pacer {
    korve_u16 segment; /* tick_count, the pointer of function 2 */
    korve_u16 offset;
    korve_u32 period;  /* ticks, at least 1 */
    korve_u32 next;    /* the next deadline */
};

/* Starts a pacer on tick_count at segment:offset: the first deadline is
 * one period from now (a period of 0 is taken as 1). */
KORVE_INLINE void korve_pace_start_at(struct korve_pacer *pacer,
                                      korve_u16 segment, korve_u16 offset,
                                      korve_u32 period)
{
    pacer->segment = segment;
    pacer->offset = offset;
    pacer->period = period ? period : 1;
    pacer->next = korve_read_ticks_at(segment, offset) + pacer->period;
}

/* Waits for the pacer's next deadline and moves it on by one period, so
 * that frames keep to start + k * period however long each one took:
 * answers 0. When the count has reached the deadline already, it does
 * not wait: the deadlines that the count has passed by whole periods are
 * skipped (never made up in a burst), the latest one reached is this
 * frame's, and the answer is how many were skipped. The wait is
 * korve_wait_ticks (halting between ticks, interrupts on, the caller's
 * IF back); when the count has stopped it answers KORVE_PACE_STALLED and
 * the deadline stays. */
KORVE_INLINE korve_u32 korve_pace_wait(struct korve_pacer *pacer)
{
    korve_u16 flags;
    korve_u32 now;
    korve_u32 late;
    korve_u32 missed = 0;
    flags = korve_interrupts_off();
    now = korve_peek32_at(pacer->segment, pacer->offset);
    late = now - pacer->next;
    if (late & 0x80000000UL) {
        /* interrupts stay off up to the wait's own first read */
        if (korve_wait_ticks_at(pacer->segment, pacer->offset,
                                pacer->next - now) != KORVE_WAIT_DONE) {
            korve_interrupts_restore(flags);
            return KORVE_PACE_STALLED;
        }
    } else {
        missed = late / pacer->period;
        pacer->next += missed * pacer->period;
    }
    pacer->next += pacer->period;
    korve_interrupts_restore(flags);
    return missed;
}

/* The calls on a struct korve_far_ptr, as documented above each _at form. */
#ifdef __BCC__
#define korve_read_ticks(ticks) \
    korve_read_ticks_at((ticks).segment, (ticks).offset)
#define korve_print_dec(value) (korve_print_dec)((korve_u32)(value))
#define korve_wait_ticks_at(segment, offset, n) \
    (korve_wait_ticks_at)((korve_u16)(segment), (korve_u16)(offset), \
                          (korve_u32)(n))
#define korve_wait_ticks(ticks, n) \
    korve_wait_ticks_at((ticks).segment, (ticks).offset, n)
#define korve_check_rate(ticks, centihertz) \
    korve_check_rate_at((ticks).segment, (ticks).offset, centihertz)
#define korve_pause_pressed(pause) \
    korve_pause_pressed_at((pause).segment, (pause).offset)
#define korve_hook_install(hook, routine, n) \
    (korve_hook_install)(hook, routine, (korve_u16)(n))
#define korve_pace_start_at(pacer, segment, offset, period) \
    (korve_pace_start_at)(pacer, (korve_u16)(segment), (korve_u16)(offset), \
                          (korve_u32)(period))
#define korve_pace_start(pacer, ticks, period) \
    korve_pace_start_at(pacer, (ticks).segment, (ticks).offset, period)
#else
KORVE_INLINE korve_u32 korve_read_ticks(struct korve_far_ptr ticks)
{
    return korve_read_ticks_at(ticks.segment, ticks.offset);
}

KORVE_INLINE int korve_wait_ticks(struct korve_far_ptr ticks, korve_u32 n)
{
    return korve_wait_ticks_at(ticks.segment, ticks.offset, n);
}

KORVE_INLINE int korve_check_rate(struct korve_far_ptr ticks,
                                  korve_u32 *centihertz)
{
    return korve_check_rate_at(ticks.segment, ticks.offset, centihertz);
}

KORVE_INLINE int korve_pause_pressed(struct korve_far_ptr pause)
{
    return korve_pause_pressed_at(pause.segment, pause.offset);
}

KORVE_INLINE void korve_pace_start(struct korve_pacer *pacer,
                                   struct korve_far_ptr ticks,
                                   korve_u32 period)
{
    korve_pace_start_at(pacer, ticks.segment, ticks.offset, period);
}
#endif

#endif /* KORVE_LAYER */
#endif /* KORVE_CORE_ONLY */

#endif /* bcc -ansi */
#endif /* KORVE_H */
