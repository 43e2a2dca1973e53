/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* DEMO.COM: what KORVE's 200 Hz count gives a program, in VGA mode 13h.
 *
 *   DEMO          runs until Esc
 *   DEMO /T n     ends by itself after n seconds (by the count)
 *   DEMO /S       saves a screenshot of the last frame as it ends
 *   DEMO /?       says this
 *
 * Two markers cross the screen at the same speed, a lap of 2 s: the red
 * one placed from the BIOS tick count at 0040:006Ch, which moves 18.2
 * times a second, the green one from KORVE's tick_count, 200.03 a second.
 * The line under them says how far apart in time the two clocks put them.
 * Below, two strip charts show, frame by frame, the time between frames as
 * each clock measures it, on a millisecond axis with lines at 0, at 15 (a
 * frame: every 3 counts, 66.7 frames a second) and at 55 (one BIOS tick),
 * with the newest, lowest and highest values. The count sees every frame
 * 15 ms after the one before; the BIOS clock sees most of them 0 ms apart
 * and every fourth or so 55 ms apart. Stamps (the count and the timer's
 * phase within the tick) time each frame to the microsecond: the bottom
 * line gives the last interval and its jitter over the last second. A
 * cross follows the mouse, read from the manager's state block (no INT 33h
 * polling).
 *
 * It never tears: a frame's changes are worked out first and drawn once
 * the vertical retrace has begun (port 3DAh, bit 3), while the beam is off
 * the picture; what moves (the markers, the cross) is drawn first.
 *
 * Keys: Pause holds the animation (the pause flag, taken with one XCHG)
 * until any other key; S saves the screen as DEMOnnnn.BMP (320x200, 256
 * colours) and the frame's clocks in DEMOnnnn.TXT beside it, the first
 * number not yet used, and leaves a held animation held; Esc puts text
 * mode 03h back and ends.
 *
 * Exit status: 0; 1 no manager is resident; 2 the timer runs at another
 * rate than KORVE's (start KORVE again); 3 the count has stopped (restart
 * the machine); 4 an unknown option.
 *
 * Built by gcc -m16 (C89) on korve.h and the kit's start-up, as
 * INTERFAC.TXT's section "A first client" builds first.c. The kit gives
 * the presence test, the pointers, the clock reads, elapsed ticks,
 * milliseconds, stamps, the pacer, the Pause check, the rate check and
 * the text output; the program adds what a game adds: INT 10h for the
 * mode and the text, INT 16h for keys, INT 21h for files, the VGA's
 * status port, and byte access to video memory at A000h.
 */
#include "korve.h"

/* ==== the screen's layout ============================================= */

#define SCREEN_W 320u
#define SCREEN_H 200u
#define VGA_SEGMENT 0xA000u

/* Colours of the default palette. */
#define BLACK 0
#define GREY 7
#define DARK_GREY 8
#define GREEN 10
#define CYAN 11
#define RED 12
#define MAGENTA 13
#define YELLOW 14
#define WHITE 15

/* Text rows and columns: 8x8 cells, 40 columns by 25 rows. */
#define CELL 8u
#define COLUMNS 40

/* The lanes: each two text rows high, its name at the left, the track
 * after it. A marker is an 8x12 block, its left edge from TRACK_X to
 * TRACK_X + TRACK - 1; a lap of LAP_MS crosses the track once. */
#define MARKER_W 8u
#define MARKER_H 12u
#define TRACK_X 48u
#define TRACK (SCREEN_W - TRACK_X - MARKER_W + 1u) /* 265 places */
#define LAP_MS 2000UL
#define ROW_BIOS_LANE 0 /* rows 0 and 1 */
#define ROW_KORVE_LANE 2 /* rows 2 and 3 */
#define BIOS_LANE_Y 2u
#define KORVE_LANE_Y 18u
#define ROW_APART 4

/* The strip charts: one column a frame, the newest at the sweep, from
 * CHART_X to the right edge and round again; 1 pixel per ms upwards from
 * the 0 ms line (a frame 0 ms after the one before is that line's pixel in
 * the chart's colour); above CHART_MAX ms the whole column in yellow. The
 * lines at 0, FRAME_MS and TICK_MS sit at the middle of their labels'
 * text rows. */
#define CHART_X 24u
#define CHART_MAX 55UL
#define CHART_H (CHART_MAX + 1u)
#define CHART_GAP 4u /* blank columns ahead of the sweep */
#define GRID_X 18u   /* the lines start right after their labels */
#define FRAME_MS 15u
#define TICK_MS 55u
#define ROW_KORVE_CHART 5 /* the chart's name and its numbers */
#define KORVE_CHART_ZERO 107u /* the y of 0 ms */
#define ROW_BIOS_CHART 14
#define BIOS_CHART_ZERO 179u
#define COL_NUMBERS 16

#define ROW_STATUS 23 /* frames a second, the interval by the stamps */
#define COL_STAMPS 8
#define ROW_KEYS 24   /* the keys, or that the demo is held */
#define COL_SAVED 28  /* a saved screenshot's name */

/* ==== the clocks ====================================================== */

#define FRAME_TICKS 3UL /* a frame every 3 counts: 66.7 a second */
/* The BIOS count goes back to 0 at midnight. */
#define BIOS_TICKS_A_DAY 0x1800B0UL
/* Timer clocks (1193182 a second) in a unit of each clock. */
#define KORVE_TICK_CLOCKS 5965UL
#define BIOS_TICK_CLOCKS 65536UL

/* Exit statuses. */
#define STATUS_NO_MANAGER 1
#define STATUS_WRONG_RATE 2
#define STATUS_STOPPED 3
#define STATUS_USAGE 4

/* ==== text and keys: the BIOS ========================================= */

/* Decimal digits of v into buf, NUL-terminated; returns the end. */
static char *decimal(char *buf, uint32_t v)
{
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) {
        *buf++ = tmp[--n];
    }
    *buf = 0;
    return buf;
}

static char *append(char *buf, const char *s)
{
    while (*s) {
        *buf++ = *s++;
    }
    *buf = 0;
    return buf;
}

/* INT 10h function 00h. BP is kept: some BIOSes lose it. */
static void set_video_mode(uint8_t mode)
{
    __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                     :
                     : "a"((uint16_t)mode)
                     : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

/* Text at a row and column of the 40x25 grid, in a colour: INT 10h 02h
 * and 09h a character at a time (in mode 13h the background is black). */
static void text_at(uint8_t row, uint8_t col, const char *s, uint8_t colour)
{
    for (; *s && col < COLUMNS; ++s, ++col) {
        uint16_t at = (uint16_t)((row << 8) | col);
        uint16_t ch = (uint16_t)(0x0900 | (uint8_t)*s);
        __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                         :
                         : "a"(0x0200), "b"(0), "d"(at)
                         : "ecx", "esi", "edi", "memory", "cc");
        __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                         :
                         : "a"(ch), "b"((uint16_t)colour), "c"(1)
                         : "edx", "esi", "edi", "memory", "cc");
    }
}

/* INT 16h: 1 and the key word (scan code : ASCII) when a key was waiting,
 * else 0. Function 01h looks, 00h takes it. */
static int take_key(uint16_t *key)
{
    uint16_t ax = 0x0100;
    unsigned char none;
    __asm__ volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    if (none) {
        return 0;
    }
    ax = 0x0000;
    __asm__ volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    *key = ax;
    return 1;
}

/* The mouse driver's ranges. A video mode set makes the driver take the
 * new mode's ranges; KORVE set 0..200 on both axes at its start, and the
 * block's mouse_x and mouse_y are in those units, so they go back after
 * each mode change. Nothing is called through a null vector. */
#define MOUSE_RANGE_MAX 200u
static void mouse_ranges_back(void)
{
    uint16_t ax;
    if (korve_peek16_at(0, 4 * 0x33) == 0 &&
        korve_peek16_at(0, 4 * 0x33 + 2) == 0) {
        return;
    }
    ax = 0x0007;
    __asm__ volatile("int $0x33"
                     : "+a"(ax)
                     : "c"(0), "d"(MOUSE_RANGE_MAX)
                     : "ebx", "esi", "edi", "memory", "cc");
    ax = 0x0008;
    __asm__ volatile("int $0x33"
                     : "+a"(ax)
                     : "c"(0), "d"(MOUSE_RANGE_MAX)
                     : "ebx", "esi", "edi", "memory", "cc");
}

static uint16_t data_segment(void)
{
    uint16_t ds;
    __asm__ volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

/* ==== video memory and the retrace ==================================== */

/* The pixel at offset off of video memory. */
static void vga_poke(uint16_t off, uint8_t colour)
{
    __asm__ volatile("movw %%es, %%cx\n\t"
                     "movw %w0, %%es\n\t"
                     "movb %b2, %%es:(%w1)\n\t"
                     "movw %%cx, %%es"
                     :
                     : "r"((uint16_t)VGA_SEGMENT), "b"(off), "q"(colour)
                     : "cx", "memory");
}

static void vga_put(uint16_t x, uint16_t y, uint8_t colour)
{
    vga_poke((uint16_t)(y * SCREEN_W + x), colour);
}

static uint8_t vga_get(uint16_t x, uint16_t y)
{
    uint16_t off = (uint16_t)(y * SCREEN_W + x);
    uint8_t v;
    __asm__ volatile("movw %%es, %%cx\n\t"
                     "movw %w1, %%es\n\t"
                     "movb %%es:(%w2), %b0\n\t"
                     "movw %%cx, %%es"
                     : "=&q"(v)
                     : "r"((uint16_t)VGA_SEGMENT), "b"(off)
                     : "cx", "memory");
    return v;
}

/* n pixels from offset off on, one colour (REP STOSB through ES). */
static void vga_fill(uint16_t off, uint16_t n, uint8_t colour)
{
    __asm__ volatile("movw %%es, %%dx\n\t"
                     "movw %w3, %%es\n\t"
                     "rep stosb\n\t"
                     "movw %%dx, %%es"
                     : "+D"(off), "+c"(n)
                     : "a"(colour), "b"((uint16_t)VGA_SEGMENT)
                     : "dx", "memory");
}

/* n pixels up a column, one colour, from offset off (its lowest). */
static void vga_column(uint16_t off, uint16_t n, uint8_t colour)
{
    if (n == 0) {
        return;
    }
    __asm__ volatile("movw %%es, %%dx\n\t"
                     "movw %w3, %%es\n"
                     "1:\n\t"
                     "movb %b2, %%es:(%w0)\n\t"
                     "subw %4, %w0\n\t"
                     "loop 1b\n\t"
                     "movw %%dx, %%es"
                     : "+b"(off), "+c"(n)
                     : "q"(colour), "r"((uint16_t)VGA_SEGMENT),
                       "i"(SCREEN_W)
                     : "dx", "memory");
}

static void fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                      uint8_t colour)
{
    uint16_t i;
    for (i = 0; i < h; ++i) {
        vga_fill((uint16_t)((y + i) * SCREEN_W + x), w, colour);
    }
}

/* The VGA's input status register: bit 3 is set while the vertical
 * retrace lasts. From any moment of the retrace on, the beam stays off the
 * picture for at least another 35 of its 449 lines (1.1 ms) and then
 * starts at the top, so what is drawn from there on shows whole in the
 * next picture. Waits for the retrace, or returns at once when it is on;
 * gives up when the count passes `until` (a display that never shows the
 * bit). Returns 1 when it waited. */
#define VGA_STATUS 0x3DAu
#define VGA_RETRACE 0x08u
static int wait_retrace(struct korve_far_ptr ticks, uint16_t until)
{
    if (korve_port_in(VGA_STATUS) & VGA_RETRACE) {
        return 0;
    }
    while (!(korve_port_in(VGA_STATUS) & VGA_RETRACE) &&
           (int16_t)(korve_peek16(ticks, 0) - until) < 0) {
    }
    return 1;
}

/* ==== what the frame shows ============================================ */

/* One clock's bookkeeping, the same for both: its units since the start,
 * the units spent held by Pause, and the time from frame to frame with its
 * lowest and highest. */
struct clock {
    uint32_t unit_clocks; /* timer clocks in one of its units */
    uint32_t total;       /* units since the start */
    uint32_t held;        /* units held, the current pause included */
    uint32_t held_before; /* units held before the current pause */
    uint32_t pause_at;    /* total at the current pause's start */
    uint32_t frame_at;    /* total at the previous frame */
    uint32_t run_ms;      /* the time it has run, not held, in ms */
    uint32_t ms, low, high; /* the last frame's interval and the extremes */
    int charted;          /* an interval is in ms, low and high */
};

/* Milliseconds in n units, rounded down: a frame's few units in one
 * 32-bit division, longer times through the kit's 64-bit product. */
static uint32_t clock_ms(const struct clock *c, uint32_t n)
{
    uint32_t per_unit = c->unit_clocks * 1000UL;
    if (n <= 0xFFFFFFFFUL / per_unit) {
        return n * per_unit / KORVE_PIT_HZ;
    }
    return korve_mul_div(n, per_unit, KORVE_PIT_HZ);
}

/* The clock's new total; while held, the pause grows with it, else the
 * time it has run. */
static void clock_to(struct clock *c, uint32_t total, int paused)
{
    c->total = total;
    if (paused) {
        c->held = c->held_before + (total - c->pause_at);
    } else {
        c->run_ms = clock_ms(c, c->total - c->held);
    }
}

static void clock_hold(struct clock *c)
{
    c->pause_at = c->total;
    c->held_before = c->held;
}

/* The next frame measures from here, so the chart shows no pause. */
static void clock_go_on(struct clock *c)
{
    c->frame_at = c->total;
}

/* A frame: the interval since the previous one, in ms. */
static uint32_t clock_frame(struct clock *c)
{
    c->ms = clock_ms(c, c->total - c->frame_at);
    c->frame_at = c->total;
    if (!c->charted || c->ms < c->low) {
        c->low = c->ms;
    }
    if (!c->charted || c->ms > c->high) {
        c->high = c->ms;
    }
    c->charted = 1;
    return c->ms;
}

/* Where a marker stands after `ms` milliseconds of animation. */
static uint16_t lane_x(uint32_t ms)
{
    return (uint16_t)(TRACK_X + (ms % LAP_MS) * TRACK / LAP_MS);
}

/* BIOS ticks from one read of 0040:006Ch to a later one, across
 * midnight. */
static uint32_t bios_between(uint32_t from, uint32_t to)
{
    if (to >= from) {
        return to - from;
    }
    return from <= BIOS_TICKS_A_DAY ? to + (BIOS_TICKS_A_DAY - from) : to;
}

static void draw_marker(uint16_t *shown, uint16_t x, uint16_t lane_y,
                        uint8_t colour)
{
    if (*shown == x) {
        return;
    }
    if (*shown != 0xFFFF) {
        fill_rect(*shown, lane_y, MARKER_W, MARKER_H, BLACK);
    }
    fill_rect(x, lane_y, MARKER_W, MARKER_H, colour);
    *shown = x;
}

/* One column of a chart: `ms` + 1 pixels from the 0 ms line up (none
 * when `colour` is BLACK), then the background: black, with the lines at
 * 0, FRAME_MS and TICK_MS (the top pixel) in dark grey. */
static void chart_bar(uint16_t x, uint16_t zero, uint32_t ms,
                      uint8_t colour)
{
    static const uint16_t LINES[3] = {0, FRAME_MS, TICK_MS};
    uint16_t off = (uint16_t)(zero * SCREEN_W + x); /* the 0 ms pixel */
    uint16_t i = (uint16_t)(colour == BLACK ? 0 : ms > CHART_MAX
                                                    ? CHART_H : ms + 1);
    int k;
    vga_column(off, i, ms > CHART_MAX ? (uint8_t)YELLOW : colour);
    for (k = 0; k < 3; ++k) {
        if (i <= LINES[k]) {
            vga_column((uint16_t)(off - i * SCREEN_W),
                       (uint16_t)(LINES[k] - i), BLACK);
            vga_column((uint16_t)(off - LINES[k] * SCREEN_W), 1,
                       DARK_GREY);
            i = (uint16_t)(LINES[k] + 1);
        }
    }
}

/* A chart's axis: the lines and their labels, once. */
static void chart_axis(uint16_t zero)
{
    static const uint16_t AT[3] = {0, FRAME_MS, TICK_MS};
    static const char *const LABEL[3] = {" 0", "15", "55"};
    uint16_t x;
    int k;
    for (k = 0; k < 3; ++k) {
        uint16_t y = (uint16_t)(zero - AT[k]);
        text_at((uint8_t)(y / CELL), 0, LABEL[k], GREY);
        for (x = GRID_X; x < SCREEN_W; ++x) {
            vga_put(x, y, DARK_GREY);
        }
    }
}

/* The mouse cross: 13 pixels around its centre, with what lay under
 * them. */
#define ARM 3
struct cross {
    int shown;
    uint16_t x, y;
    uint8_t under[4 * ARM + 1];
};

/* Visits the cross's pixels that lie on the screen: op 0 saves what is
 * under them, 1 draws the cross, 2 puts back what was under it. */
static void cross_pixels(struct cross *c, int op)
{
    int d;
    int i = 0;
    for (d = -ARM; d <= ARM; ++d) {
        int k;
        for (k = 0; k < 2; ++k) {
            long px = (long)c->x + (k ? 0 : d);
            long py = (long)c->y + (k ? d : 0);
            if (k && d == 0) {
                continue; /* the centre is on the horizontal arm */
            }
            if (px >= 0 && px < (long)SCREEN_W && py >= 0 &&
                py < (long)SCREEN_H) {
                uint16_t x = (uint16_t)px;
                uint16_t y = (uint16_t)py;
                if (op == 0) {
                    c->under[i] = vga_get(x, y);
                } else {
                    vga_put(x, y, op == 1 ? (uint8_t)WHITE : c->under[i]);
                }
            }
            ++i;
        }
    }
}

/* A text field that is written only where its text changes: a frame's
 * numbers cost a few BIOS calls, not a row of them. */
struct field {
    uint8_t row, col, width, colour;
    char shown[COLUMNS + 1];
};

static void show_in(struct field *f, const char *text, uint8_t colour)
{
    static const char BLANKS[] = "                                        ";
    uint8_t from = 0; /* the first character that changes */
    uint8_t was = 0;  /* the length shown */
    uint8_t len = 0;
    uint8_t i;
    while (f->shown[was]) {
        ++was;
    }
    while (text[len] && len < f->width) {
        ++len;
    }
    if (colour == f->colour) {
        while (from < len && text[from] == f->shown[from]) {
            ++from;
        }
        if (from == len && len == was) {
            return;
        }
    }
    f->colour = colour;
    for (i = from; i < len; ++i) {
        f->shown[i] = text[i];
    }
    f->shown[len] = 0;
    text_at(f->row, (uint8_t)(f->col + from), f->shown + from, colour);
    if (was > len) {
        text_at(f->row, (uint8_t)(f->col + len),
                BLANKS + (COLUMNS - (was - len)), colour);
    }
}

static void show(struct field *f, const char *text)
{
    show_in(f, text, f->colour);
}

/* A chart's numbers: "now 15  low 14  high 15". */
static void show_chart_numbers(struct field *f, const struct clock *c)
{
    char buf[COLUMNS + 1];
    char *p = append(buf, "now ");
    p = append(decimal(p, c->ms), "  low ");
    p = append(decimal(p, c->low), "  high ");
    decimal(p, c->high);
    show(f, buf);
}

/* How far apart in time the two clocks put the markers, from their times
 * (so across the lap's end too, where the places jump). */
static void show_apart(struct field *f, const struct clock *korve,
                       const struct clock *bios)
{
    char buf[COLUMNS + 1];
    uint32_t k = korve->run_ms;
    uint32_t b = bios->run_ms;
    char *p = append(buf, "markers ");
    p = decimal(p, k >= b ? k - b : b - k);
    p = append(p, " ms apart");
    if (k != b) {
        append(p, k > b ? ", green ahead" : ", red ahead");
    }
    show(f, buf);
}

static void show_fps(struct field *f, uint32_t fps)
{
    char buf[12];
    append(decimal(buf, fps), " fps");
    show(f, buf);
}

/* "frame 14998 us  jitter 3 us"; where the timer gives no phase the
 * stamps are whole ticks, and the line says so. */
static void show_stamps(struct field *f, uint32_t us, uint32_t jitter,
                        int known)
{
    char buf[COLUMNS + 1];
    char *p = append(buf, "frame ");
    p = append(decimal(p, us), " us");
    if (known) {
        p = append(p, "  jitter ");
        append(decimal(p, jitter), " us");
    } else {
        append(p, ", whole ticks");
    }
    show(f, buf);
}

/* ==== the demo's state ================================================ */

struct demo {
    struct korve_far_ptr ticks;
    struct korve_far_ptr mouse;
    struct korve_far_ptr pause;
    /* this frame's reads */
    uint32_t count;     /* tick_count */
    uint32_t bios;      /* 0040:006Ch, read with it */
    uint16_t mouse_x, mouse_y;
    /* the two clocks */
    uint32_t start_count, start_bios;
    uint32_t last_bios; /* the previous read of 0040:006Ch */
    struct clock korve, bios_clock;
    int paused;
    /* frames */
    uint32_t frames;
    uint32_t late;       /* frames more than FRAME_TICKS after the last */
    uint32_t waited;     /* frames that waited for the retrace */
    uint16_t column;     /* the charts' newest column */
    int chart_next;      /* the next frame goes on the charts */
    uint32_t fps_from;   /* the count where the frame rate window began */
    uint32_t fps_frames;
    uint32_t fps;
    uint16_t korve_shown, bios_shown; /* marker places, FFFFh none */
    struct cross cursor;
    /* the stamps: this frame's start, the previous frame's */
    struct korve_stamp stamp, last_stamp;
    uint32_t interval_us;   /* from the previous frame's start */
    uint32_t low_us, high_us; /* this second's extremes */
    uint32_t jitter_us;     /* the last second's: highest less lowest */
    int timed;              /* intervals in low_us and high_us */
    uint32_t wait_us, wait_us_max; /* from a frame's start to the retrace */
    uint32_t wait_us_total;
    uint32_t drawn_us_max;  /* from a frame's start to its last pixel */
    /* the texts that change */
    struct field fps_field, stamps, apart, korve_numbers, bios_numbers;
    struct field keys, saved; /* the keys, or the pause banner */
    const char *saved_name; /* to show at the next frame, or 0 */
};

/* Both clocks and the mouse, in one moment with interrupts off: the count
 * and the BIOS ticks of the same frame, x and y of the same mouse
 * event. */
static void read_clocks(struct demo *d)
{
    uint16_t flags = korve_interrupts_off();
    d->count = korve_peek32_at(d->ticks.segment, d->ticks.offset);
    d->bios = korve_peek32_at(0x40, 0x6C);
    d->mouse_x = korve_peek16(d->mouse, 0);
    d->mouse_y = korve_peek16(d->mouse, 2);
    korve_interrupts_restore(flags);
}

static void set_field(struct field *f, uint8_t row, uint8_t col,
                      uint8_t width, uint8_t colour)
{
    f->row = row;
    f->col = col;
    f->width = width;
    f->colour = colour;
    f->shown[0] = 0;
}

static void show_static_texts(struct demo *d)
{
    text_at(ROW_BIOS_LANE, 0, "BIOS", RED);
    text_at(ROW_BIOS_LANE + 1, 0, "18 Hz", RED);
    text_at(ROW_KORVE_LANE, 0, "KORVE", GREEN);
    text_at(ROW_KORVE_LANE + 1, 0, "200Hz", GREEN);
    text_at(ROW_KORVE_CHART, 0, "KORVE frame ms", GREEN);
    text_at(ROW_BIOS_CHART, 0, "BIOS frame ms", RED);
    chart_axis(KORVE_CHART_ZERO);
    chart_axis(BIOS_CHART_ZERO);
    set_field(&d->fps_field, ROW_STATUS, 0, COL_STAMPS, GREY);
    set_field(&d->stamps, ROW_STATUS, COL_STAMPS, COLUMNS - COL_STAMPS,
              CYAN);
    set_field(&d->apart, ROW_APART, 0, COLUMNS, GREY);
    set_field(&d->korve_numbers, ROW_KORVE_CHART, COL_NUMBERS,
              COLUMNS - COL_NUMBERS, GREEN);
    set_field(&d->bios_numbers, ROW_BIOS_CHART, COL_NUMBERS,
              COLUMNS - COL_NUMBERS, RED);
    set_field(&d->keys, ROW_KEYS, 0, COL_SAVED - 1, GREY);
    set_field(&d->saved, ROW_KEYS, COL_SAVED, 12, GREY);
    show_fps(&d->fps_field, 0);
}

/* The interval from the previous frame's start, by the stamps, and this
 * second's lowest and highest. */
static void time_frame(struct demo *d)
{
    d->interval_us = korve_stamp_us(&d->last_stamp, &d->stamp);
    if (!d->timed || d->interval_us < d->low_us) {
        d->low_us = d->interval_us;
    }
    if (!d->timed || d->interval_us > d->high_us) {
        d->high_us = d->interval_us;
    }
    d->timed = 1;
}

/* One frame. First what it shows is worked out: running, the markers from
 * each clock's time since the start less the time held, the charts'
 * column from the time since the previous frame; held, only the held time
 * grows. Then, in the retrace, it is drawn: the cross off, the markers,
 * the charts' columns, the texts, the cross on again where the mouse
 * is. */
static void step(struct demo *d)
{
    uint16_t korve_x = d->korve_shown;
    uint16_t bios_x = d->bios_shown;
    uint16_t ahead = 0;
    int charting = 0;
    uint32_t korve_ms = 0;
    uint32_t bios_ms = 0;
    uint32_t mx, my;

    d->last_stamp = d->stamp;
    korve_stamp(d->ticks, &d->stamp);
    read_clocks(d);
    clock_to(&d->korve, korve_elapsed(d->start_count, d->count), d->paused);
    clock_to(&d->bios_clock,
             d->bios_clock.total + bios_between(d->last_bios, d->bios),
             d->paused);
    d->last_bios = d->bios;
    if (!d->paused) {
        korve_x = lane_x(d->korve.run_ms);
        bios_x = lane_x(d->bios_clock.run_ms);
        if (d->chart_next) {
            d->late += d->korve.total - d->korve.frame_at > FRAME_TICKS;
            korve_ms = clock_frame(&d->korve);
            bios_ms = clock_frame(&d->bios_clock);
            /* the gap moves on with the sweep: one column to clear */
            d->column = (uint16_t)(d->column + 1u < SCREEN_W
                                       ? d->column + 1u : CHART_X);
            ahead = (uint16_t)(d->column + CHART_GAP);
            if (ahead >= SCREEN_W) {
                ahead = (uint16_t)(ahead - (SCREEN_W - CHART_X));
            }
            charting = 1;
        }
        if (d->frames) {
            time_frame(d);
        }
        d->chart_next = 1;
        ++d->frames;
        ++d->fps_frames;
        if (korve_elapsed(d->fps_from, d->count) >= 200) {
            uint32_t ms =
                korve_ticks_to_ms(korve_elapsed(d->fps_from, d->count));
            d->fps = (d->fps_frames * 1000UL + ms / 2) / ms;
            d->fps_from = d->count;
            d->fps_frames = 0;
            d->jitter_us = d->timed ? d->high_us - d->low_us : 0;
            d->timed = 0;
        }
    }
    mx = d->mouse_x > MOUSE_RANGE_MAX ? MOUSE_RANGE_MAX : d->mouse_x;
    my = d->mouse_y > MOUSE_RANGE_MAX ? MOUSE_RANGE_MAX : d->mouse_y;

    /* The picture changes from here: in the retrace, waiting at most
     * until the next frame is due. */
    d->waited += wait_retrace(d->ticks, (uint16_t)(d->count + FRAME_TICKS));
    {
        struct korve_stamp now;
        korve_stamp(d->ticks, &now);
        d->wait_us = korve_stamp_us(&d->stamp, &now);
    }
    if (d->cursor.shown) {
        cross_pixels(&d->cursor, 2);
    }
    draw_marker(&d->bios_shown, bios_x, BIOS_LANE_Y, RED);
    draw_marker(&d->korve_shown, korve_x, KORVE_LANE_Y, GREEN);
    if (charting) {
        chart_bar(d->column, KORVE_CHART_ZERO, korve_ms, GREEN);
        chart_bar(d->column, BIOS_CHART_ZERO, bios_ms, RED);
        chart_bar(ahead, KORVE_CHART_ZERO, 0, BLACK);
        chart_bar(ahead, BIOS_CHART_ZERO, 0, BLACK);
        show_chart_numbers(&d->korve_numbers, &d->korve);
        show_chart_numbers(&d->bios_numbers, &d->bios_clock);
        show_apart(&d->apart, &d->korve, &d->bios_clock);
    }
    show_fps(&d->fps_field, d->fps);
    if (d->frames > 1) {
        show_stamps(&d->stamps, d->interval_us, d->jitter_us,
                    d->stamp.known);
    }
    if (d->paused) {
        show_in(&d->keys, "PAUSED: any key goes on", MAGENTA);
    } else {
        show_in(&d->keys, "S save  Pause hold  Esc end", GREY);
    }
    if (d->saved_name) {
        show(&d->saved, d->saved_name);
        d->saved_name = 0;
    }
    d->cursor.x = (uint16_t)(mx * (SCREEN_W - 1) / MOUSE_RANGE_MAX);
    d->cursor.y = (uint16_t)(my * (SCREEN_H - 1) / MOUSE_RANGE_MAX);
    cross_pixels(&d->cursor, 0);
    cross_pixels(&d->cursor, 1);
    d->cursor.shown = 1;
    /* what the retrace cost this frame */
    {
        struct korve_stamp now;
        uint32_t drawn;
        korve_stamp(d->ticks, &now);
        drawn = korve_stamp_us(&d->stamp, &now);
        if (drawn > d->drawn_us_max) {
            d->drawn_us_max = drawn;
        }
        if (d->wait_us > d->wait_us_max) {
            d->wait_us_max = d->wait_us;
        }
        d->wait_us_total += d->wait_us;
    }
}

static void hold(struct demo *d)
{
    d->paused = 1;
    clock_hold(&d->korve);
    clock_hold(&d->bios_clock);
}

static void go_on(struct demo *d)
{
    d->paused = 0;
    clock_go_on(&d->korve);
    clock_go_on(&d->bios_clock);
    d->fps_from = d->count;
    d->fps_frames = 0;
    /* DOSBox sends a second E1h as Pause comes up */
    korve_pause_pressed(d->pause);
}

/* ==== the start, the rate, the options ================================ */

static const char STOPPED_ADVICE[] =
    "DEMO: tick_count has stopped: the timer interrupt no longer reaches "
    "KORVE\r\n"
    "(a program put INT 08h back). Restart the machine, and never start "
    "KORVE\r\n"
    "from another program's DOS shell.\r\n";

/* The rate check's answer, and what to do when it is wrong: 0 to go on,
 * else the exit status. */
static int rate_is_right(struct korve_far_ptr ticks)
{
    uint32_t centihertz = 0;
    int rate = korve_check_rate(ticks, &centihertz);
    if (rate == KORVE_RATE_OK) {
        return 0;
    }
    if (rate == KORVE_RATE_STOPPED) {
        korve_print(STOPPED_ADVICE);
        return STATUS_STOPPED;
    }
    korve_print("DEMO: the timer runs at ");
    korve_print_dec(centihertz / 100);
    korve_print(centihertz % 100 < 10 ? ".0" : ".");
    korve_print_dec(centihertz % 100);
    korve_print(" Hz, not 200.03 Hz.\r\n");
    korve_print(rate == KORVE_RATE_STANDARD
                    ? "DEMO: a program set the BIOS's 18.2 Hz again; "
                      "the BIOS clock runs slow.\r\n"
                    : "DEMO: a program changed the timer's rate; "
                      "the BIOS clock is wrong too.\r\n");
    korve_print("Start KORVE again: it sets 200.03 Hz.\r\n");
    return STATUS_WRONG_RATE;
}

struct options {
    uint32_t seconds; /* 0: until Esc */
    int save_last;
    int help;
    int bad;
};

/* The command tail's byte i (at PSP:0081h on). */
static int tail_char(struct korve_far_ptr psp, uint16_t i)
{
    return korve_peek16(psp, (uint16_t)(0x81 + i)) & 0xFF;
}

/* The command tail at PSP:0080h: /T n, /S, /?. */
static void read_options(struct options *o)
{
    struct korve_far_ptr psp;
    uint16_t len;
    uint16_t i;
    psp.segment = data_segment();
    psp.offset = 0;
    len = (uint16_t)(korve_peek16(psp, 0x80) & 0xFF);
    for (i = 0; i < len; ++i) {
        int c = tail_char(psp, i);
        int next = i + 1 < len ? tail_char(psp, (uint16_t)(i + 1)) : 0;
        if (c == ' ' || c == '\t' || c == '\r') {
            continue;
        }
        if (c != '/' || next == 0) {
            o->bad = 1;
            return;
        }
        ++i;
        if (next == '?') {
            o->help = 1;
        } else if (next == 'S' || next == 's') {
            o->save_last = 1;
        } else if (next == 'T' || next == 't') {
            int digits = 0;
            ++i;
            while (i < len && tail_char(psp, i) == ' ') {
                ++i;
            }
            for (; i < len; ++i) {
                int dc = tail_char(psp, i);
                if (dc < '0' || dc > '9' || o->seconds > 100000UL) {
                    break;
                }
                o->seconds = o->seconds * 10 + (uint32_t)(dc - '0');
                ++digits;
            }
            if (!digits || o->seconds == 0) {
                o->bad = 1;
                return;
            }
            --i;
        } else {
            o->bad = 1;
            return;
        }
    }
}

static const char USAGE[] =
    "DEMO [/T n] [/S]: one motion paced by two clocks, in VGA mode 13h.\r\n"
    "  /T n  end after n seconds      /S  save the last frame as it "
    "ends\r\n"
    "  Keys: Pause holds, any key goes on, S saves DEMOnnnn.BMP, Esc "
    "ends.\r\n"
    "  Exit status: 1 no KORVE, 2 another timer rate, 3 the count "
    "stopped.\r\n";

static void save_screen(struct demo *d);

int main(void)
{
    static struct demo d;
    struct korve_pacer pacer;
    struct options o = {0, 0, 0, 0};
    int status = 0;
    uint16_t key;
    read_options(&o);
    if (o.bad || o.help) {
        korve_print(USAGE);
        return o.bad ? STATUS_USAGE : 0;
    }
    /* Function 0 also makes Ctrl-Break harmless and a critical error (a
     * full or write-protected disk on a save) an error code, not a prompt
     * over the graphics screen. */
    if (!korve_present()) {
        korve_print("DEMO: KORVE is not resident. "
                    "Start KORVE.COM first.\r\n");
        return STATUS_NO_MANAGER;
    }
    d.ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    d.mouse = korve_pointer(KORVE_SVC_MOUSE_PTR);
    d.pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
    status = rate_is_right(d.ticks);
    if (status) {
        return status;
    }

    set_video_mode(0x13);
    mouse_ranges_back();
    fill_rect(0, 0, SCREEN_W, SCREEN_H, BLACK);
    show_static_texts(&d);
    d.korve.unit_clocks = KORVE_TICK_CLOCKS;
    d.bios_clock.unit_clocks = BIOS_TICK_CLOCKS;
    d.korve_shown = 0xFFFF;
    d.bios_shown = 0xFFFF;
    d.column = SCREEN_W - 1; /* the first charted frame goes to CHART_X */
    korve_pause_pressed(d.pause); /* a Pause from before holds nothing */
    read_clocks(&d);
    d.start_count = d.count;
    d.start_bios = d.bios;
    d.last_bios = d.bios;
    d.fps_from = d.count;
    korve_pace_start(&pacer, d.ticks, FRAME_TICKS);

    for (;;) {
        int got;
        int save = 0;
        /* The key first, then the flag: a key that came after a Pause
         * finds the demo held. */
        got = take_key(&key);
        if (korve_pause_pressed(d.pause) && !d.paused) {
            hold(&d);
        }
        if (got) {
            uint8_t ascii = (uint8_t)key;
            if (ascii == 0x1B) {
                break;
            }
            if (ascii == 'S' || ascii == 's') {
                save = 1;
            } else if (d.paused) {
                go_on(&d);
            }
        }
        step(&d);
        if (save) {
            save_screen(&d); /* the frame just drawn, and its clocks */
        }
        if (o.seconds && korve_ticks_to_ms(korve_elapsed(
                             d.start_count, d.count)) >= o.seconds * 1000UL) {
            break;
        }
        /* The next frame at the pacer's next deadline, every 3 counts
         * from the start: a frame that ends within the count after its
         * deadline still starts on it; one later skips to the next. */
        if (korve_pace_wait(&pacer) == KORVE_PACE_STALLED) {
            status = STATUS_STOPPED;
            break;
        }
    }
    if (o.save_last && status == 0) {
        save_screen(&d);
    }
    set_video_mode(0x03);
    mouse_ranges_back();
    if (status == STATUS_STOPPED) {
        korve_print(STOPPED_ADVICE);
    }
    return status;
}

/* ==== the screenshot: DEMOnnnn.BMP and .TXT =========================== */
/* Not part of the game: the S key and /S save what the screen shows and
 * the clocks that put it there, for a person to look at and for the tests
 * to check the picture against the numbers. */

/* ---- files: INT 21h ---- */

#define DOS_FILE_EXISTS 0x50

/* 5Bh creates a file only when none has the name (else error 50h); 3Ch
 * creates or empties it. The handle, or -(error). */
static int file_create(const char *name, int only_new)
{
    uint16_t ax = (uint16_t)(only_new ? 0x5B00 : 0x3C00);
    unsigned char failed;
    __asm__ volatile("int $0x21"
                     : "+a"(ax), "=@ccc"(failed)
                     : "c"(0), "d"(name)
                     : "memory");
    return failed ? -(int)ax : (int)ax;
}

/* n bytes from seg:off; 1 when all were written. */
static int file_write(uint16_t handle, uint16_t seg, uint16_t off,
                      uint16_t n)
{
    uint16_t ax = 0x4000;
    unsigned char failed;
    __asm__ volatile("pushw %%ds\n\t"
                     "movw %w4, %%ds\n\t"
                     "int $0x21\n\t"
                     "popw %%ds"
                     : "+a"(ax), "=@ccc"(failed)
                     : "b"(handle), "c"(n), "S"(seg), "d"(off)
                     : "memory");
    return !failed && ax == n;
}

static void file_close(uint16_t handle)
{
    __asm__ volatile("int $0x21"
                     :
                     : "a"(0x3E00), "b"(handle)
                     : "memory", "cc");
}

/* ---- the image ---- */

static void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *p, uint32_t v)
{
    put16(p, (uint16_t)v);
    put16(p + 2, (uint16_t)(v >> 16));
}

#define BMP_HEADER 54u
#define BMP_PALETTE 1024u

/* The screen as a BMP: a 54-byte header, the 256 colours as the DAC holds
 * them (6 bits each, widened to 8), then the rows from the bottom up,
 * written straight from video memory. */
static int write_bmp(uint16_t handle)
{
    static uint8_t head[BMP_HEADER + BMP_PALETTE];
    uint16_t i;
    uint16_t y;
    for (i = 0; i < sizeof head; ++i) {
        head[i] = 0;
    }
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, (uint32_t)sizeof head + SCREEN_W * SCREEN_H);
    put32(head + 10, (uint32_t)sizeof head);
    put32(head + 14, 40);
    put32(head + 18, SCREEN_W);
    put32(head + 22, SCREEN_H);
    put16(head + 26, 1);
    put16(head + 28, 8);
    put32(head + 34, SCREEN_W * SCREEN_H);
    put32(head + 46, 256);
    /* the DAC's read index: colour 0, then R, G, B each */
    korve_port_out(0x3C7, 0);
    for (i = 0; i < 256; ++i) {
        uint8_t *e = head + BMP_HEADER + 4 * i;
        int k;
        for (k = 2; k >= 0; --k) {
            uint8_t v = (uint8_t)(korve_port_in(0x3C9) & 0x3F);
            e[k] = (uint8_t)((v << 2) | (v >> 4));
        }
    }
    if (!file_write(handle, data_segment(), (uint16_t)(uintptr_t)head,
                    sizeof head)) {
        return 0;
    }
    for (y = SCREEN_H; y-- > 0;) {
        if (!file_write(handle, VGA_SEGMENT, (uint16_t)(y * SCREEN_W),
                        SCREEN_W)) {
            return 0;
        }
    }
    return 1;
}

/* ---- the clocks ---- */

static char *line(char *p, const char *name, uint32_t v)
{
    p = append(p, name);
    p = append(p, " ");
    p = decimal(p, v);
    return append(p, "\r\n");
}

/* The clocks of the frame on the screen, one "name value" line each, in
 * decimal: what places its markers and what the charts show. */
static uint16_t frame_report(const struct demo *d, const char *image,
                             char *buf)
{
    char *p = buf;
    p = append(p, "image ");
    p = append(p, image);
    p = append(p, "\r\n");
    p = line(p, "tick_count", d->count);
    p = line(p, "bios_ticks", d->bios);
    p = line(p, "start_tick_count", d->start_count);
    p = line(p, "start_bios_ticks", d->start_bios);
    p = line(p, "paused_ticks", d->korve.held);
    p = line(p, "paused_bios_ticks", d->bios_clock.held);
    p = line(p, "paused", (uint32_t)d->paused);
    p = line(p, "frames", d->frames);
    p = line(p, "frames_late", d->late);
    p = line(p, "retrace_waits", d->waited);
    p = line(p, "chart_column", d->column);
    p = line(p, "korve_ms", d->korve.ms);
    p = line(p, "korve_ms_low", d->korve.low);
    p = line(p, "korve_ms_high", d->korve.high);
    p = line(p, "bios_ms", d->bios_clock.ms);
    p = line(p, "bios_ms_low", d->bios_clock.low);
    p = line(p, "bios_ms_high", d->bios_clock.high);
    p = line(p, "fps", d->fps);
    p = line(p, "phase_known", d->stamp.known);
    p = line(p, "interval_us", d->interval_us);
    p = line(p, "jitter_us", d->jitter_us);
    p = line(p, "retrace_wait_us_max", d->wait_us_max);
    p = line(p, "retrace_wait_us_total", d->wait_us_total);
    p = line(p, "frame_drawn_us_max", d->drawn_us_max);
    p = line(p, "mouse_x", d->mouse_x);
    p = line(p, "mouse_y", d->mouse_y);
    return (uint16_t)(p - buf);
}

/* DEMOnnnn.BMP with the first number no file has yet, then DEMOnnnn.TXT.
 * The text is written last: once it is there, the image is complete. */
static void save_screen(struct demo *d)
{
    static char name[13];
    static char report[768];
    uint16_t n;
    int h = -DOS_FILE_EXISTS;
    for (n = 0; n < 10000 && h == -DOS_FILE_EXISTS; ++n) {
        append(name, "DEMO0000.BMP");
        name[4] = (char)('0' + n / 1000);
        name[5] = (char)('0' + n / 100 % 10);
        name[6] = (char)('0' + n / 10 % 10);
        name[7] = (char)('0' + n % 10);
        h = file_create(name, 1);
    }
    if (h >= 0) {
        int ok = write_bmp((uint16_t)h);
        file_close((uint16_t)h);
        if (ok) {
            uint16_t len = frame_report(d, name, report);
            append(name + 9, "TXT");
            h = file_create(name, 0);
            if (h >= 0) {
                ok = file_write((uint16_t)h, data_segment(),
                                (uint16_t)(uintptr_t)report, len);
                file_close((uint16_t)h);
            }
            append(name + 9, "BMP");
        }
        d->saved_name = h >= 0 && ok ? name : "not saved";
        return;
    }
    d->saved_name = "not saved";
}
