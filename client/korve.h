/* korve.h: the client interface of the KORVE real-mode interrupt manager.
 *
 * A client puts a function number in the whole of AX and issues INT 61h.
 * Results come back in AX and BX only; every other register and the flags
 * come back as they went in.
 *
 *   AX in  function              AX out              BX out
 *   0      KORVE_SVC_PRESENT     FFFFh               unchanged
 *   1      KORVE_SVC_GET_TICKS   tick_count high     tick_count low
 *   2      KORVE_SVC_TICKS_PTR   block segment       0008h
 *   3      KORVE_SVC_RAISE_BREAK unchanged           unchanged   (issues INT 23h)
 *   4      KORVE_SVC_MOUSE_PTR   block segment       0016h
 *   5      KORVE_SVC_BUTTONS_PTR block segment       001Ah
 *   6      KORVE_SVC_PAUSE_PTR   block segment       000Ch
 *   7-FFFFh                      unchanged           unchanged
 *
 * Function 0 is the presence test: only a resident manager answers FFFFh.
 * It also puts the manager's Ctrl-Break, Print Screen and critical-error
 * handlers on INT 23h, 05h and 24h and its keyboard handler back on INT 09h.
 * DOS gives INT 23h and 24h back to their earlier owners when the client ends.
 *
 * The pointers of functions 2, 4, 5 and 6 address the resident state block
 * (struct korve_block below) at segment AX, offset BX. The block starts at
 * offset 0 of that segment, so every field lies at its offset below.
 * Interrupt handlers write the fields at any moment:
 *   - tick_count is two words; read it with interrupts off, or until two
 *     reads agree (korve_read_ticks below does the first), or use function 1;
 *   - pause_flag is set to 1 by every Pause key and never cleared by the
 *     manager: write 0 through the pointer, then watch for 1
 *     (korve_pause_pressed below reads and clears it in one instruction);
 *   - mouse fields are written one word at a time; read several of them
 *     with interrupts off when they must come from the same event.
 *
 * For a fine timer: korve_elapsed (ticks between two reads, across the
 * wrap), korve_ticks_to_ms (at 200.0305 Hz exactly), korve_wait_ticks (a
 * wait that halts between interrupts).
 *
 * The header is C and C++ for g++ -m16 (GNU inline assembly); a user of
 * another DOS compiler finds the register contract above and the layout
 * below, and needs nothing else. korve.inc holds the same numbers for NASM;
 * docs/interface.md is the full reference.
 */
#ifndef KORVE_H
#define KORVE_H

#include <stddef.h>
#include <stdint.h>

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

/* A far pointer in memory: offset word first, segment word second. */
#pragma pack(push, 1)
struct korve_far_ptr {
    uint16_t offset;
    uint16_t segment;
};
#pragma pack(pop)

#define KORVE_TEXT_BYTES 27 /* 26 characters and a NUL */

/* The resident state block. Words are little-endian; flags hold 0 or 1.
 * Byte-packed: the block has no padding, whatever the compiler's alignment. */
#pragma pack(push, 1)
struct korve_block {
    struct korve_far_ptr signature_ptr; /* +00h  block segment : 0028h */
    uint16_t heap_length;               /* +04h  1024 */
    uint16_t stack_length;              /* +06h  528 in a resident copy */
    uint32_t tick_count;                /* +08h  low word +08h, high word +0Ah */
    uint16_t pause_flag;                /* +0Ch  1 after a Pause key; clients write 0 */
    uint16_t installed_flag;            /* +0Eh  1 in a resident copy */
    struct korve_far_ptr ident_ptr;     /* +10h  block segment : 0043h */
    uint16_t last_scan_code;            /* +14h  last byte read from port 60h */
    uint16_t mouse_x;                   /* +16h  driver coordinates, 0 to 200 */
    uint16_t mouse_y;                   /* +18h */
    uint16_t button_left;               /* +1Ah */
    uint16_t button_middle;             /* +1Ch */
    uint16_t button_right;              /* +1Eh */
    struct korve_far_ptr old_timer_vector;    /* +20h */
    struct korve_far_ptr old_keyboard_vector; /* +24h */
    char signature_text[KORVE_TEXT_BYTES];    /* +28h */
    char ident_text[KORVE_TEXT_BYTES];        /* +43h */
    /* +5Eh: the installer's console texts follow; no function hands them out. */
};
#pragma pack(pop)

#ifdef __cplusplus
#define KORVE_ASSERT(cond, what) static_assert(cond, what)
#else
#define KORVE_ASSERT(cond, what) _Static_assert(cond, what)
#endif
KORVE_ASSERT(offsetof(struct korve_block, signature_ptr) == 0x00, "signature_ptr at +00h");
KORVE_ASSERT(offsetof(struct korve_block, heap_length) == 0x04, "heap_length at +04h");
KORVE_ASSERT(offsetof(struct korve_block, stack_length) == 0x06, "stack_length at +06h");
KORVE_ASSERT(offsetof(struct korve_block, tick_count) == 0x08, "tick_count at +08h");
KORVE_ASSERT(offsetof(struct korve_block, pause_flag) == 0x0C, "pause_flag at +0Ch");
KORVE_ASSERT(offsetof(struct korve_block, installed_flag) == 0x0E, "installed_flag at +0Eh");
KORVE_ASSERT(offsetof(struct korve_block, ident_ptr) == 0x10, "ident_ptr at +10h");
KORVE_ASSERT(offsetof(struct korve_block, last_scan_code) == 0x14, "last_scan_code at +14h");
KORVE_ASSERT(offsetof(struct korve_block, mouse_x) == 0x16, "mouse_x at +16h");
KORVE_ASSERT(offsetof(struct korve_block, mouse_y) == 0x18, "mouse_y at +18h");
KORVE_ASSERT(offsetof(struct korve_block, button_left) == 0x1A, "button_left at +1Ah");
KORVE_ASSERT(offsetof(struct korve_block, button_middle) == 0x1C, "button_middle at +1Ch");
KORVE_ASSERT(offsetof(struct korve_block, button_right) == 0x1E, "button_right at +1Eh");
KORVE_ASSERT(offsetof(struct korve_block, old_timer_vector) == 0x20, "old_timer_vector at +20h");
KORVE_ASSERT(offsetof(struct korve_block, old_keyboard_vector) == 0x24, "old_keyboard_vector at +24h");
KORVE_ASSERT(offsetof(struct korve_block, signature_text) == 0x28, "signature_text at +28h");
KORVE_ASSERT(offsetof(struct korve_block, ident_text) == 0x43, "ident_text at +43h");
KORVE_ASSERT(sizeof(struct korve_block) == 0x5E, "console texts at +5Eh");

#define KORVE_OFF_TICK_COUNT 0x08
#define KORVE_OFF_PAUSE_FLAG 0x0C
#define KORVE_OFF_MOUSE 0x16
#define KORVE_OFF_BUTTONS 0x1A

/* The timer: channel 0 divides its 1193182 Hz input by 5965, so tick_count
 * advances 200.0305 times a second, one tick every 4.99924 ms. */
#define KORVE_PIT_HZ 1193182UL
#define KORVE_TIMER_DIVISOR 5965UL

/* Answers of the bounded wait and classes of the rate check (korve.inc's
 * KORVE_WAIT_TICKS and KORVE_CHECK_RATE). */
#define KORVE_WAIT_DONE 0
#define KORVE_WAIT_STALLED 1
#define KORVE_RATE_OK 0       /* 198.00 to 202.00 Hz */
#define KORVE_RATE_STANDARD 1 /* 17.50 to 19.00 Hz */
#define KORVE_RATE_OTHER 2
#define KORVE_RATE_STOPPED 3

/* Ticks from one read of tick_count to a later one. Unsigned subtraction
 * is right across the wrap from FFFFFFFFh to 0, for any interval shorter
 * than 2^32 ticks (about 248.5 days). */
static inline uint32_t korve_elapsed(uint32_t from, uint32_t to)
{
    return to - from;
}

/* Milliseconds in `ticks` at exactly 1193182/5965 Hz, rounded down:
 * ticks * 5965000 / 1193182 = ticks * 2982500 / 596591 in 32-bit steps
 * (5 ms a tick less 455/596591 ms). Exact up to 859124504 ticks (about
 * 49.7 days); more give FFFFFFFFh. */
static inline uint32_t korve_ticks_to_ms(uint32_t ticks)
{
    const uint32_t q = ticks / 596591UL;
    const uint32_t r = ticks % 596591UL;
    /* ceil(455 * ticks / 596591), split so that no product passes 32 bits */
    const uint32_t short_by = 455UL * q + (455UL * r + 596590UL) / 596591UL;
    const uint32_t four = ticks << 2;
    const uint32_t ms = four + (ticks - short_by);
    if (ticks > 0x3FFFFFFFUL || ms < four) {
        return 0xFFFFFFFFUL;
    }
    return ms;
}

#if defined(__GNUC__) && defined(__i386__)

/* One INT 61h call: AX = function in, AX and BX out. */
struct korve_regs {
    uint16_t ax;
    uint16_t bx;
};

static inline struct korve_regs korve_call(uint16_t function, uint16_t bx)
{
    struct korve_regs r;
    __asm__ volatile("int $0x61" : "=a"(r.ax), "=b"(r.bx) : "a"(function), "b"(bx) : "memory");
    return r;
}

/* The INT 61h vector; a null vector means no manager (and no INT 61h call). */
static inline struct korve_far_ptr korve_service_vector(void)
{
    struct korve_far_ptr v;
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "xorw %%ax, %%ax\n\t"
                     "movw %%ax, %%fs\n\t"
                     "movw %%fs:(4 * 0x61), %%ax\n\t"
                     "movw %%fs:(4 * 0x61 + 2), %%dx\n\t"
                     "movw %%cx, %%fs"
                     : "=&a"(v.offset), "=&d"(v.segment)
                     :
                     : "cx", "memory");
    return v;
}

/* 1 when a manager answers the presence test. Never calls a null vector. */
static inline int korve_present(void)
{
    struct korve_far_ptr v = korve_service_vector();
    if (v.offset == 0 && v.segment == 0) {
        return 0;
    }
    return korve_call(KORVE_SVC_PRESENT, 0).ax == KORVE_PRESENT_ANSWER;
}

static inline uint32_t korve_get_ticks(void)
{
    struct korve_regs r = korve_call(KORVE_SVC_GET_TICKS, 0);
    return ((uint32_t)r.ax << 16) | r.bx;
}

/* Far pointer of functions 2, 4, 5 and 6: segment from AX, offset from BX. */
static inline struct korve_far_ptr korve_pointer(uint16_t function)
{
    struct korve_regs r = korve_call(function, 0);
    struct korve_far_ptr p;
    p.segment = r.ax;
    p.offset = r.bx;
    return p;
}

/* Word access through a far pointer (FS is used and given back). */
static inline uint16_t korve_peek16(struct korve_far_ptr p, uint16_t delta)
{
    uint16_t v;
    uint16_t off = (uint16_t)(p.offset + delta);
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w1, %%fs\n\t"
                     "movw %%fs:(%w2), %w0\n\t"
                     "movw %%cx, %%fs"
                     : "=&r"(v)
                     : "r"(p.segment), "b"(off)
                     : "cx", "memory");
    return v;
}

static inline void korve_poke16(struct korve_far_ptr p, uint16_t delta, uint16_t value)
{
    uint16_t off = (uint16_t)(p.offset + delta);
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w0, %%fs\n\t"
                     "movw %w2, %%fs:(%w1)\n\t"
                     "movw %%cx, %%fs"
                     :
                     : "r"(p.segment), "b"(off), "r"(value)
                     : "cx", "memory");
}

/* Interrupts off around reads that must come from one moment (the two words
 * of tick_count, several mouse fields): korve_interrupts_off() answers the
 * flags as they were, korve_interrupts_restore() enables interrupts again
 * only if they were enabled then. */
static inline uint16_t korve_interrupts_off(void)
{
    uint16_t flags;
    __asm__ volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

static inline void korve_interrupts_restore(uint16_t flags)
{
    if (flags & 0x0200) {
        __asm__ volatile("sti" : : : "memory");
    }
}

/* tick_count through the pointer of function 2: both words with interrupts
 * off, so a timer interrupt cannot fall between them. */
static inline uint32_t korve_read_ticks(struct korve_far_ptr ticks)
{
    uint16_t flags = korve_interrupts_off();
    uint16_t low = korve_peek16(ticks, 0);
    uint16_t high = korve_peek16(ticks, 2);
    korve_interrupts_restore(flags);
    return ((uint32_t)high << 16) | low;
}

/* Waits until tick_count, through the pointer of function 2, has advanced
 * by n from its value at the call: between n - 1 and n tick periods. The
 * processor halts (HLT) between interrupts instead of reading the count in
 * a loop. The count is compared with interrupts off and STI HLT follows:
 * STI takes effect only once HLT has begun, so a tick cannot slip in
 * between the comparison and the halt. Interrupts are enabled while it
 * waits, whatever the caller had; the interrupt flag comes back as it was. */
static inline void korve_wait_ticks(struct korve_far_ptr ticks, uint32_t n)
{
    uint16_t flags = korve_interrupts_off();
    uint32_t start = ((uint32_t)korve_peek16(ticks, 2) << 16) | korve_peek16(ticks, 0);
    for (;;) {
        uint32_t now = ((uint32_t)korve_peek16(ticks, 2) << 16) | korve_peek16(ticks, 0);
        if (korve_elapsed(start, now) >= n) {
            break;
        }
        __asm__ volatile("sti\n\thlt\n\tcli" : : : "memory");
    }
    korve_interrupts_restore(flags);
}

/* Edge-triggered Pause, through the pointer of function 6: 1 when a Pause
 * key came since the last call, and the flag is 0 again; 0 otherwise. One
 * XCHG reads and clears the flag, so a Pause key that arrives at any moment
 * is reported by this call or by the next, never lost. Several Pause keys
 * between two calls give one 1. */
static inline int korve_pause_pressed(struct korve_far_ptr pause)
{
    uint16_t v = 0;
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w1, %%fs\n\t"
                     "xchgw %w0, %%fs:(%w2)\n\t"
                     "movw %%cx, %%fs"
                     : "+r"(v)
                     : "r"(pause.segment), "b"(pause.offset)
                     : "cx", "memory");
    return v != 0;
}

#endif /* __GNUC__ && __i386__ */

#endif /* KORVE_H */
