/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */
/* DEMO.COM: what KORVE's 200 Hz count gives a program, in VGA mode 13h.
 *
 *   DEMO          runs until Esc
 *   DEMO /T n     ends by itself after n seconds (by the count)
 *   DEMO /S       saves a screenshot of the last frame as it ends
 *   DEMO /?       says this
 *
 * Two markers cross the screen at the same speed, 156 pixels a second (a
 * lap of 2 s): the red one placed from the BIOS tick count at 0040:006Ch,
 * which moves 18.2 times a second, the green one from KORVE's tick_count,
 * 200.03 a second. Below them two strip charts show, frame by frame, the
 * time between frames as each clock measures it. A frame is drawn every 3
 * counts (66.7 frames a second); the BIOS clock sees most of them 0 ms
 * apart and every fourth or so 54 ms apart. A cross follows the mouse,
 * read from the manager's state block (no INT 33h polling).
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
 * Built from C89 by gcc -m16 on kit/korve.h and the client start-up:
 * add_client_com(demo DEMO.COM demo.c) in programs.cmake. The kit gives the
 * presence test, the pointers, the clock reads, elapsed ticks, milliseconds,
 * the wait, the Pause check and the rate check; the program adds what a
 * game adds: INT 10h for the mode and the text, INT 16h for keys, INT 21h
 * for files, and byte access to video memory at A000h.
 */
#include "korve.h"

/* ==== the screen's layout ============================================== */

#define SCREEN_W 320u
#define SCREEN_H 200u
#define VGA_SEGMENT 0xA000u

/* Colours of the default palette. */
#define BLACK 0
#define GREY 7
#define GREEN 10
#define CYAN 11
#define RED 12
#define MAGENTA 13
#define YELLOW 14
#define WHITE 15

/* The markers: 8x16 blocks in two lanes, x from 0 to TRACK - 1. */
#define MARKER_W 8u
#define MARKER_H 16u
#define TRACK (SCREEN_W - MARKER_W + 1u) /* 313 places, 0..312 */
#define LAP_MS 2000UL                    /* one crossing of the screen */
#define BIOS_LANE_Y 16u
#define KORVE_LANE_Y 40u

/* The strip charts: one column a frame, the newest at the sweep, 1 pixel
 * per ms from the bottom up; above CHART_MAX ms, the whole column in yellow. */
#define CHART_H 56u
#define CHART_MAX 55UL
#define KORVE_CHART_BOTTOM 119u
#define BIOS_CHART_BOTTOM 183u
#define CHART_GAP 4u /* blank columns ahead of the sweep */

/* Text rows (8 pixels each, 40 columns). */
#define ROW_STATUS 23
#define ROW_PAUSE 24
#define COL_SAVED 27

/* ==== the clocks ======================================================== */

#define FRAME_TICKS 3UL          /* a frame every 3 counts: 66.7 a second */
#define BIOS_TICKS_A_DAY 0x1800B0UL /* the BIOS count goes back to 0 at midnight */
/* Milliseconds in n BIOS ticks: n * 65536 * 1000 / 1193182. */
#define BIOS_TICK_CLOCKS_X1000 65536000UL

/* Exit statuses. */
#define STATUS_NO_MANAGER 1
#define STATUS_WRONG_RATE 2
#define STATUS_STOPPED 3
#define STATUS_USAGE 4

/* ==== DOS and the BIOS ================================================== */

static void dos_char(char c)
{
    __asm__ volatile("int $0x21" : : "a"(0x0200), "d"((uint16_t)(uint8_t)c) : "cc");
}

static void say(const char *s)
{
    while (*s) {
        dos_char(*s);
        ++s;
    }
}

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
    for (; *s && col < 40; ++s, ++col) {
        __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                         :
                         : "a"(0x0200), "b"(0), "d"((uint16_t)((row << 8) | col))
                         : "ecx", "esi", "edi", "memory", "cc");
        __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                         :
                         : "a"((uint16_t)(0x0900 | (uint8_t)*s)), "b"((uint16_t)colour), "c"(1)
                         : "edx", "esi", "edi", "memory", "cc");
    }
}

/* `width` columns of blanks, then the text over them. */
static void field_at(uint8_t row, uint8_t col, uint8_t width, const char *s, uint8_t colour)
{
    static const char BLANKS[] = "                                        ";
    text_at(row, col, BLANKS + (40 - width), colour);
    text_at(row, col, s, colour);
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
    if (korve_peek16_at(0, 4 * 0x33) == 0 && korve_peek16_at(0, 4 * 0x33 + 2) == 0) {
        return;
    }
    ax = 0x0007;
    __asm__ volatile("int $0x33" : "+a"(ax) : "c"(0), "d"(MOUSE_RANGE_MAX) : "ebx", "esi", "edi", "memory", "cc");
    ax = 0x0008;
    __asm__ volatile("int $0x33" : "+a"(ax) : "c"(0), "d"(MOUSE_RANGE_MAX) : "ebx", "esi", "edi", "memory", "cc");
}

/* ---- files: INT 21h ---- */

#define DOS_FILE_EXISTS 0x50

/* 5Bh creates a file only when none has the name (else error 50h); 3Ch
 * creates or empties it. The handle, or -(error). */
static int file_create(const char *name, int only_new)
{
    uint16_t ax = (uint16_t)(only_new ? 0x5B00 : 0x3C00);
    unsigned char failed;
    __asm__ volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(0), "d"(name) : "memory");
    return failed ? -(int)ax : (int)ax;
}

/* n bytes from seg:off; 1 when all were written. */
static int file_write(uint16_t handle, uint16_t seg, uint16_t off, uint16_t n)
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
    __asm__ volatile("int $0x21" : : "a"(0x3E00), "b"(handle) : "memory", "cc");
}

static uint16_t data_segment(void)
{
    uint16_t ds;
    __asm__ volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

/* ==== video memory ====================================================== */

static void vga_put(uint16_t x, uint16_t y, uint8_t colour)
{
    uint16_t off = (uint16_t)(y * SCREEN_W + x);
    __asm__ volatile("movw %%es, %%cx\n\t"
                     "movw %w0, %%es\n\t"
                     "movb %b2, %%es:(%w1)\n\t"
                     "movw %%cx, %%es"
                     :
                     : "r"((uint16_t)VGA_SEGMENT), "b"(off), "q"(colour)
                     : "cx", "memory");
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

static void fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t colour)
{
    uint16_t i;
    for (i = 0; i < h; ++i) {
        vga_fill((uint16_t)((y + i) * SCREEN_W + x), w, colour);
    }
}

/* ==== what the frame shows ============================================== */

/* Where a marker stands after `ms` milliseconds of animation. */
static uint16_t lane_x(uint32_t ms)
{
    return (uint16_t)((ms % LAP_MS) * TRACK / LAP_MS);
}

/* Milliseconds in n BIOS ticks (54.9 ms each), rounded down. */
static uint32_t bios_ms(uint32_t n)
{
    return korve_mul_div(n, BIOS_TICK_CLOCKS_X1000, KORVE_PIT_HZ);
}

/* BIOS ticks from one read of 0040:006Ch to a later one, across midnight. */
static uint32_t bios_between(uint32_t from, uint32_t to)
{
    if (to >= from) {
        return to - from;
    }
    return from <= BIOS_TICKS_A_DAY ? to + (BIOS_TICKS_A_DAY - from) : to;
}

static void draw_marker(uint16_t *shown, uint16_t x, uint16_t lane_y, uint8_t colour)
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

/* One column of a chart: a bar of `ms` pixels, the rest black. */
static void chart_bar(uint16_t x, uint16_t bottom, uint32_t ms, uint8_t colour)
{
    uint16_t h = (uint16_t)(ms > CHART_MAX ? CHART_H : ms);
    uint16_t i;
    if (ms > CHART_MAX) {
        colour = YELLOW;
    }
    for (i = 0; i < CHART_H; ++i) {
        vga_put(x, (uint16_t)(bottom - i), i < h ? colour : (uint8_t)BLACK);
    }
}

/* The mouse cross: 13 pixels around its centre, with what lay under them. */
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
            if (px >= 0 && px < (long)SCREEN_W && py >= 0 && py < (long)SCREEN_H) {
                if (op == 0) {
                    c->under[i] = vga_get((uint16_t)px, (uint16_t)py);
                } else {
                    vga_put((uint16_t)px, (uint16_t)py, op == 1 ? (uint8_t)WHITE : c->under[i]);
                }
            }
            ++i;
        }
    }
}

/* ==== the demo's state ================================================== */

struct demo {
    struct korve_far_ptr ticks;
    struct korve_far_ptr mouse;
    struct korve_far_ptr pause;
    /* this iteration's reads */
    uint32_t count;     /* tick_count */
    uint32_t bios;      /* 0040:006Ch, read with it */
    uint16_t mouse_x, mouse_y;
    /* the clocks since the start, and the time spent paused */
    uint32_t start_count, start_bios;
    uint32_t bios_total;      /* BIOS ticks since the start */
    uint32_t last_bios;       /* the previous read of 0040:006Ch */
    uint32_t paused_ticks;    /* counts spent paused, the current pause included */
    uint32_t paused_bios;     /* BIOS ticks spent paused */
    uint32_t pause_count, pause_bios_total; /* where the current pause began */
    uint32_t paused_before, paused_bios_before;
    int paused;
    /* frames */
    uint32_t frames;
    uint32_t last_count, last_bios_total; /* the previous frame's reads */
    uint16_t column;          /* the chart's newest column */
    int charted;              /* a previous frame exists for the chart */
    uint32_t fps_from;        /* the count where the frame rate window began */
    uint32_t fps_frames;
    uint32_t fps;
    uint16_t korve_shown, bios_shown; /* marker places on the screen, FFFFh none */
    struct cross cursor;
};

/* Both clocks and the mouse, in one moment with interrupts off: the count
 * and the BIOS ticks of the same frame, x and y of the same mouse event. */
static void read_clocks(struct demo *d)
{
    uint16_t flags = korve_interrupts_off();
    d->count = korve_peek32_at(d->ticks.segment, d->ticks.offset);
    d->bios = korve_peek32_at(0x40, 0x6C);
    d->mouse_x = korve_peek16(d->mouse, 0);
    d->mouse_y = korve_peek16(d->mouse, 2);
    korve_interrupts_restore(flags);
}

static void show_static_texts(void)
{
    text_at(0, 0, "KORVE DEMO: one motion, two clocks", CYAN);
    text_at(1, 0, "BIOS tick 0040:006C, 18.2 Hz", RED);
    text_at(4, 0, "KORVE tick_count, 200.03 Hz", GREEN);
    text_at(7, 0, "ms between frames, by the KORVE count", GREEN);
    text_at(15, 0, "ms between frames, by the BIOS tick", RED);
    text_at(ROW_STATUS, 8, "S: save  Pause: hold  Esc: end", GREY);
}

static void show_fps(uint32_t fps)
{
    char buf[12];
    append(decimal(buf, fps), " fps");
    field_at(ROW_STATUS, 0, 8, buf, GREY);
}

/* One step of the loop. Running: the markers from the clocks' time since
 * the start less the time paused, the chart's column from the time since
 * the previous frame. Paused: only the paused time grows. The cross
 * follows the mouse in both. */
static void step(struct demo *d)
{
    uint32_t run;
    uint32_t run_bios;
    read_clocks(d);
    d->bios_total += bios_between(d->last_bios, d->bios);
    d->last_bios = d->bios;
    if (d->cursor.shown) {
        cross_pixels(&d->cursor, 2);
    }
    if (d->paused) {
        d->paused_ticks = d->paused_before + korve_elapsed(d->pause_count, d->count);
        d->paused_bios = d->paused_bios_before + (d->bios_total - d->pause_bios_total);
    } else {
        run = korve_elapsed(d->start_count, d->count) - d->paused_ticks;
        run_bios = d->bios_total - d->paused_bios;
        draw_marker(&d->bios_shown, lane_x(bios_ms(run_bios)), BIOS_LANE_Y, RED);
        draw_marker(&d->korve_shown, lane_x(korve_ticks_to_ms(run)), KORVE_LANE_Y, GREEN);
        if (d->charted) {
            /* the gap moves on with the sweep: one column to clear ahead */
            uint16_t ahead = (uint16_t)((d->column + 1 + CHART_GAP) % SCREEN_W);
            d->column = (uint16_t)((d->column + 1) % SCREEN_W);
            chart_bar(d->column, KORVE_CHART_BOTTOM, korve_ticks_to_ms(korve_elapsed(d->last_count, d->count)), GREEN);
            chart_bar(d->column, BIOS_CHART_BOTTOM, bios_ms(d->bios_total - d->last_bios_total), RED);
            chart_bar(ahead, KORVE_CHART_BOTTOM, 0, BLACK);
            chart_bar(ahead, BIOS_CHART_BOTTOM, 0, BLACK);
        }
        d->charted = 1;
        d->last_count = d->count;
        d->last_bios_total = d->bios_total;
        ++d->frames;
        ++d->fps_frames;
        if (korve_elapsed(d->fps_from, d->count) >= 200) {
            uint32_t ms = korve_ticks_to_ms(korve_elapsed(d->fps_from, d->count));
            d->fps = (d->fps_frames * 1000UL + ms / 2) / ms;
            show_fps(d->fps);
            d->fps_from = d->count;
            d->fps_frames = 0;
        }
    }
    d->cursor.x = (uint16_t)((d->mouse_x > MOUSE_RANGE_MAX ? MOUSE_RANGE_MAX : d->mouse_x) * (SCREEN_W - 1) / MOUSE_RANGE_MAX);
    d->cursor.y = (uint16_t)((d->mouse_y > MOUSE_RANGE_MAX ? MOUSE_RANGE_MAX : d->mouse_y) * (SCREEN_H - 1) / MOUSE_RANGE_MAX);
    cross_pixels(&d->cursor, 0);
    cross_pixels(&d->cursor, 1);
    d->cursor.shown = 1;
}

static void hold(struct demo *d)
{
    d->paused = 1;
    d->pause_count = d->count;
    d->pause_bios_total = d->bios_total;
    d->paused_before = d->paused_ticks;
    d->paused_bios_before = d->paused_bios;
    text_at(ROW_PAUSE, 0, "PAUSED: any key goes on", MAGENTA);
}

/* The next frame measures from here, so the chart shows no pause. */
static void go_on(struct demo *d)
{
    d->paused = 0;
    d->last_count = d->count;
    d->last_bios_total = d->bios_total;
    d->fps_from = d->count;
    d->fps_frames = 0;
    korve_pause_pressed(d->pause); /* DOSBox sends a second E1h as Pause comes up */
    field_at(ROW_PAUSE, 0, 23, "", BLACK);
}

/* ==== the screenshot ==================================================== */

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
    korve_port_out(0x3C7, 0); /* the DAC's read index: colour 0, then R, G, B each */
    for (i = 0; i < 256; ++i) {
        uint8_t *e = head + BMP_HEADER + 4 * i;
        int k;
        for (k = 2; k >= 0; --k) {
            uint8_t v = (uint8_t)(korve_port_in(0x3C9) & 0x3F);
            e[k] = (uint8_t)((v << 2) | (v >> 4));
        }
    }
    if (!file_write(handle, data_segment(), (uint16_t)(uintptr_t)head, sizeof head)) {
        return 0;
    }
    for (y = SCREEN_H; y-- > 0;) {
        if (!file_write(handle, VGA_SEGMENT, (uint16_t)(y * SCREEN_W), SCREEN_W)) {
            return 0;
        }
    }
    return 1;
}

static char *line(char *p, const char *name, uint32_t v)
{
    p = append(p, name);
    p = append(p, " ");
    p = decimal(p, v);
    return append(p, "\r\n");
}

/* The clocks of the frame on the screen, one "name value" line each, in
 * decimal: what places its markers and what the chart shows. */
static uint16_t frame_report(const struct demo *d, const char *image, char *buf)
{
    char *p = buf;
    p = append(p, "image ");
    p = append(p, image);
    p = append(p, "\r\n");
    p = line(p, "tick_count", d->count);
    p = line(p, "bios_ticks", d->bios);
    p = line(p, "start_tick_count", d->start_count);
    p = line(p, "start_bios_ticks", d->start_bios);
    p = line(p, "paused_ticks", d->paused_ticks);
    p = line(p, "paused_bios_ticks", d->paused_bios);
    p = line(p, "paused", (uint32_t)d->paused);
    p = line(p, "frames", d->frames);
    p = line(p, "chart_column", d->column);
    p = line(p, "fps", d->fps);
    p = line(p, "mouse_x", d->mouse_x);
    p = line(p, "mouse_y", d->mouse_y);
    return (uint16_t)(p - buf);
}

/* DEMOnnnn.BMP with the first number no file has yet, then DEMOnnnn.TXT.
 * The text is written last: once it is there, the image is complete. */
static void save_screen(const struct demo *d)
{
    static char name[13];
    static char report[512];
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
                ok = file_write((uint16_t)h, data_segment(), (uint16_t)(uintptr_t)report, len);
                file_close((uint16_t)h);
            }
            name[9] = 'B';
            name[10] = 'M';
            name[11] = 'P';
        }
        field_at(ROW_PAUSE, COL_SAVED, 12, h >= 0 && ok ? name : "not saved", GREY);
        return;
    }
    field_at(ROW_PAUSE, COL_SAVED, 12, "not saved", GREY);
}

/* ==== the start, the rate, the options ================================== */

static const char STOPPED_ADVICE[] = "DEMO: tick_count has stopped: the timer interrupt no longer reaches KORVE\r\n"
                                     "(a program put INT 08h back). Restart the machine, and never start KORVE\r\n"
                                     "from another program's DOS shell.\r\n";

/* The rate check's answer, and what to do when it is wrong: 0 to go on,
 * else the exit status. */
static int rate_is_right(struct korve_far_ptr ticks)
{
    char buf[16];
    char *p;
    uint32_t centihertz = 0;
    int rate = korve_check_rate(ticks, &centihertz);
    if (rate == KORVE_RATE_OK) {
        return 0;
    }
    if (rate == KORVE_RATE_STOPPED) {
        say(STOPPED_ADVICE);
        return STATUS_STOPPED;
    }
    p = decimal(buf, centihertz / 100);
    p = append(p, centihertz % 100 < 10 ? ".0" : ".");
    decimal(p, centihertz % 100);
    say("DEMO: the timer runs at ");
    say(buf);
    say(" Hz, not 200.03 Hz.\r\n");
    say(rate == KORVE_RATE_STANDARD ? "DEMO: a program set the BIOS's 18.2 Hz again; the BIOS clock runs slow.\r\n"
                                    : "DEMO: a program changed the timer's rate; the BIOS clock is wrong too.\r\n");
    say("Start KORVE again: it sets 200.03 Hz.\r\n");
    return STATUS_WRONG_RATE;
}

struct options {
    uint32_t seconds; /* 0: until Esc */
    int save_last;
    int help;
    int bad;
};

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
        int c = korve_peek16(psp, (uint16_t)(0x81 + i)) & 0xFF;
        int next = i + 1 < len ? korve_peek16(psp, (uint16_t)(0x82 + i)) & 0xFF : 0;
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
            while (i < len && (korve_peek16(psp, (uint16_t)(0x81 + i)) & 0xFF) == ' ') {
                ++i;
            }
            for (; i < len; ++i) {
                int dc = korve_peek16(psp, (uint16_t)(0x81 + i)) & 0xFF;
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

static const char USAGE[] = "DEMO [/T n] [/S]: one motion paced by two clocks, in VGA mode 13h.\r\n"
                            "  /T n  end after n seconds      /S  save the last frame as it ends\r\n"
                            "  Keys: Pause holds, any key goes on, S saves DEMOnnnn.BMP, Esc ends.\r\n"
                            "  Exit status: 1 no KORVE, 2 another timer rate, 3 the count stopped.\r\n";

int main(void)
{
    static struct demo d;
    struct options o = {0, 0, 0, 0};
    int status = 0;
    uint16_t key;
    read_options(&o);
    if (o.bad || o.help) {
        say(USAGE);
        return o.bad ? STATUS_USAGE : 0;
    }
    /* Function 0 also makes Ctrl-Break harmless and a critical error (a
     * full or write-protected disk on a save) an error code, not a prompt
     * over the graphics screen. */
    if (!korve_present()) {
        say("DEMO: KORVE is not resident. Start KORVE.COM first.\r\n");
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
    show_static_texts();
    show_fps(0);
    d.korve_shown = 0xFFFF;
    d.bios_shown = 0xFFFF;
    d.column = SCREEN_W - 1;
    korve_pause_pressed(d.pause); /* a Pause from before the start holds nothing */
    read_clocks(&d);
    d.start_count = d.count;
    d.start_bios = d.bios;
    d.last_bios = d.bios;
    d.fps_from = d.count;

    for (;;) {
        uint32_t spent;
        step(&d);
        if (o.seconds && korve_ticks_to_ms(korve_elapsed(d.start_count, d.count)) >= o.seconds * 1000UL) {
            break;
        }
        /* The key first, then the flag: a key that came after a Pause
         * finds the demo held. */
        {
            int got = take_key(&key);
            if (korve_pause_pressed(d.pause) && !d.paused) {
                hold(&d);
            }
            if (got) {
                uint8_t ascii = (uint8_t)key;
                if (ascii == 0x1B) {
                    break;
                }
                if (ascii == 'S' || ascii == 's') {
                    save_screen(&d);
                } else if (d.paused) {
                    go_on(&d);
                }
            }
        }
        spent = korve_elapsed(d.count, korve_read_ticks(d.ticks));
        if (spent < FRAME_TICKS && korve_wait_ticks(d.ticks, FRAME_TICKS - spent) == KORVE_WAIT_STALLED) {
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
        say(STOPPED_ADVICE);
    }
    return status;
}
