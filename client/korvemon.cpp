// KORVEMON.COM: a live monitor of the resident KORVE manager.
//
//   KORVEMON        shows the state until Esc is pressed
//   KORVEMON /T n   the same, but ends by itself after n seconds and leaves
//                   its last screen in place (for batch files and scripts),
//                   the cursor on the row below it, so that what DOS writes
//                   next (the prompt) goes under the monitor, not over it
// Esc clears the screen before the monitor ends.
//
// What it shows, updated in place on the text screen:
//   - tick_count (function 2's pointer) and the rate at which it advances,
//     measured against timer channel 2, which the manager leaves alone:
//     1193182 input clocks are one second whatever channel 0 does;
//   - the timer's phase: a stamp's clocks since the tick began (channel 0
//     by the 8254's read-back command), or that this timer gives none;
//   - the BIOS tick count at 0040:006Ch and how many counts of the manager
//     fall on one BIOS tick, from the first BIOS tick the monitor saw to the
//     latest (11.00 when the manager passes every 11th interrupt on);
//   - the mouse position and the three button flags (functions 4 and 5);
//   - the pause flag (function 6); a key that types, other than Esc,
//     writes 0 to it (Shift, Ctrl, Alt and the lock keys put nothing in
//     the BIOS keyboard buffer, so they leave it);
//   - below them, in red, what to do when the rate is not the manager's
//     200.03 Hz (a program changed the timer: start KORVE again) or the
//     count has stopped (the timer interrupt no longer reaches the
//     manager: restart the machine), by the kit's rate classes.
// Exit status: 0, or 1 when no manager is resident.
//
// Channel 2 is run with the speaker output off, so the monitor is silent.

#include "dos_helpers.h"

namespace {

constexpr uint16_t VIDEO_COLOUR = 0xB800;
constexpr uint16_t VIDEO_MONO = 0xB000;
constexpr uint32_t PIT_HZ = 1193182;
constexpr uint8_t ATTR_TEXT = 0x07;
constexpr uint8_t ATTR_VALUE = 0x0F;
constexpr uint8_t ATTR_TITLE = 0x1F;
constexpr uint8_t ATTR_ALERT = 0x4F;
constexpr uint16_t KEY_ESC = 0x1B;

uint16_t video_seg = VIDEO_COLOUR;

// ---- hardware and BIOS ----

using doshelp::bios_ticks;
using doshelp::bios_ticks_between;
using doshelp::channel2_start;
using doshelp::channel2_stop;
using doshelp::far;

// 0 when no key is waiting, else the BIOS key word (scan code : ASCII).
uint16_t key_poll()
{
    if (!doshelp::key_waiting()) {
        return 0;
    }
    const uint16_t key = doshelp::read_key();
    return key ? key : 0xFFFF;
}

void cursor_shape(uint16_t cx)
{
    __asm__ volatile("int $0x10" : : "a"(0x0100), "c"(cx) : "cc");
}

void cursor_to(uint8_t row, uint8_t col)
{
    __asm__ volatile("int $0x10" : : "a"(0x0200), "b"(0), "d"((row << 8) | col) : "cc");
}

void clear_screen()
{
    // INT 10h function 06h: scroll the whole window, blank in ATTR_TEXT.
    __asm__ volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                     :
                     : "a"(0x0600), "b"(ATTR_TEXT << 8), "c"(0), "d"(0x184F)
                     : "cc", "memory");
    cursor_to(0, 0);
}

void dos_print(const char* s)
{
    while (*s) {
        __asm__ volatile("int $0x21" : : "a"(0x0200), "d"(static_cast<uint8_t>(*s)) : "cc");
        ++s;
    }
}

// ---- the screen ----

void put(uint8_t row, uint8_t col, const char* s, uint8_t attr)
{
    korve_far_ptr v = far(video_seg, static_cast<uint16_t>((row * 80 + col) * 2));
    uint16_t i = 0;
    for (; s[i] && col + i < 80; ++i) {
        korve_poke16(v, static_cast<uint16_t>(i * 2), static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(s[i])));
    }
}

// Pads with blanks to `width` so a shorter value overwrites a longer one.
void put_field(uint8_t row, uint8_t col, const char* s, uint8_t width, uint8_t attr)
{
    char buf[81];
    uint8_t i = 0;
    for (; s[i] && i < width; ++i) {
        buf[i] = s[i];
    }
    for (; i < width; ++i) {
        buf[i] = ' ';
    }
    buf[width] = 0;
    put(row, col, buf, attr);
}

// Decimal digits of v into buf (at least `min_digits`); returns the end.
char* fmt_dec(char* buf, uint32_t v, int min_digits = 1)
{
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < min_digits) {
        tmp[n++] = '0';
    }
    while (n) {
        *buf++ = tmp[--n];
    }
    *buf = 0;
    return buf;
}

char* fmt_hex(char* buf, uint32_t v, int digits)
{
    static const char HEX[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        *buf++ = HEX[(v >> (4 * i)) & 0xF];
    }
    *buf = 0;
    return buf;
}

char* fmt_str(char* buf, const char* s)
{
    while (*s) {
        *buf++ = *s++;
    }
    *buf = 0;
    return buf;
}

// a / b with two decimals, in 32-bit arithmetic (no helper calls).
char* fmt_ratio(char* buf, uint32_t a, uint32_t b)
{
    if (b == 0) {
        return fmt_str(buf, "-");
    }
    buf = fmt_dec(buf, a / b);
    *buf++ = '.';
    uint32_t r = a % b;
    uint32_t hundredths = (r < 0x01000000u) ? r * 100 / b : r / (b / 100 ? b / 100 : 1);
    return fmt_dec(buf, hundredths > 99 ? 99 : hundredths, 2);
}

// ---- the monitor ----

struct korve_view {
    korve_far_ptr ticks;
    korve_far_ptr mouse;
    korve_far_ptr buttons;
    korve_far_ptr pause;
};

enum row_number : uint8_t {
    ROW_TITLE = 0,
    ROW_TICKS = 3,
    ROW_RATE = 4,
    ROW_PHASE = 5,
    ROW_BIOS = 6,
    ROW_RATIO = 7,
    ROW_MOUSE = 9,
    ROW_BUTTONS = 10,
    ROW_PAUSE = 12,
    ROW_ADVICE = 13, // two rows: what to do when the rate is wrong
    ROW_HELP = 15,
    ROW_BELOW = 16, // where the cursor is left after a timed run
};
constexpr uint8_t VALUE_COL = 24;

void draw_frame(const korve_view& k, korve_far_ptr service)
{
    clear_screen();
    char line[81];
    char* p = fmt_str(line, " KORVE monitor    INT 61h at ");
    p = fmt_hex(p, service.segment, 4);
    *p++ = ':';
    p = fmt_hex(p, service.offset, 4);
    p = fmt_str(p, "    state block at ");
    p = fmt_hex(p, k.ticks.segment, 4);
    p = fmt_str(p, ":0000");
    put_field(ROW_TITLE, 0, line, 80, ATTR_TITLE);
    put(ROW_TICKS, 2, "tick_count", ATTR_TEXT);
    put(ROW_RATE, 2, "counts per second", ATTR_TEXT);
    put(ROW_PHASE, 2, "timer phase", ATTR_TEXT);
    put(ROW_BIOS, 2, "BIOS ticks (006Ch)", ATTR_TEXT);
    put(ROW_RATIO, 2, "counts per BIOS tick", ATTR_TEXT);
    put(ROW_MOUSE, 2, "mouse position", ATTR_TEXT);
    put(ROW_BUTTONS, 2, "mouse buttons", ATTR_TEXT);
    put(ROW_PAUSE, 2, "pause flag", ATTR_TEXT);
    put(ROW_RATE, VALUE_COL + 12, "(timer channel 2 as the clock)", ATTR_TEXT);
    put(ROW_RATIO, VALUE_COL + 12, "(between BIOS ticks since the start)", ATTR_TEXT);
    put_field(ROW_HELP, 0, " Esc: quit    any other key that types: clear the pause flag", 80, ATTR_TITLE);
}

struct rate_meter {
    uint16_t last_count;
    uint32_t clocks;       // channel 2 clocks since the monitor started
    uint32_t window_clocks; // at the first tick edge of the current window
    uint32_t window_ticks;
    bool have_window;
    char shown[16];
    int rate;               // KORVE_RATE_ class of the last second, -1 before the first
};

// Waits for the next change of tick_count (at most ~0.1 s) so that the
// rate is measured between tick edges; returns the count.
uint32_t next_edge(const korve_view& k, rate_meter& m, uint32_t last_ticks)
{
    constexpr uint32_t GIVE_UP = PIT_HZ / 10;
    uint32_t start = m.clocks;
    for (;;) {
        uint16_t f = korve_interrupts_off();
        uint16_t now = doshelp::channel2();
        uint32_t t = korve_read_ticks(k.ticks);
        korve_interrupts_restore(f);
        m.clocks += static_cast<uint16_t>(m.last_count - now);
        m.last_count = now;
        if (t != last_ticks || m.clocks - start > GIVE_UP) {
            return t;
        }
    }
}

void update_rate(rate_meter& m, uint32_t ticks)
{
    if (!m.have_window) {
        m.window_clocks = m.clocks;
        m.window_ticks = ticks;
        m.have_window = true;
        fmt_str(m.shown, "measuring");
        return;
    }
    uint32_t dc = m.clocks - m.window_clocks;
    if (dc < PIT_HZ) {
        return;
    }
    uint32_t dt = ticks - m.window_ticks;
    // dt * PIT_HZ / dc, with two decimals: dt is about 200, so dt * PIT_HZ fits.
    char* p = m.shown;
    m.rate = dt > 3000 ? KORVE_RATE_OTHER : korve_rate_class(korve_mul_div(dt, 100 * PIT_HZ, dc));
    if (dt > 3000) {
        p = fmt_str(p, "over 3000");
    } else {
        uint32_t scaled = dt * PIT_HZ;
        p = fmt_dec(p, scaled / dc);
        *p++ = '.';
        fmt_dec(p, (scaled % dc) * 100 / dc, 2);
    }
    m.window_clocks = m.clocks;
    m.window_ticks = ticks;
}

struct bios_meter {
    uint32_t last_bios;
    uint32_t base_bios;
    uint32_t base_ticks;
    bool have_base;
    char shown[16];
};

void draw_values(const korve_view& k, const rate_meter& m, bios_meter& b, uint32_t ticks)
{
    char line[81];
    char* p = fmt_dec(line, ticks);
    p = fmt_str(p, "  (");
    p = fmt_hex(p, ticks, 8);
    fmt_str(p, "h)");
    put_field(ROW_TICKS, VALUE_COL, line, 40, ATTR_VALUE);
    put_field(ROW_RATE, VALUE_COL, m.shown, 11, ATTR_VALUE);
    // A stamp as the monitor draws: some clocks after the tick it waited for.
    struct korve_stamp st;
    korve_stamp(k.ticks, &st);
    if (st.known) {
        p = fmt_dec(line, st.phase);
        fmt_str(p, " clocks into the tick (of 5965, 0.838 us each)");
    } else {
        fmt_str(line, "none: no read-back from this timer (whole ticks)");
    }
    put_field(ROW_PHASE, VALUE_COL, line, 56, ATTR_VALUE);

    uint32_t bios = bios_ticks();
    fmt_dec(line, bios);
    put_field(ROW_BIOS, VALUE_COL, line, 40, ATTR_VALUE);
    // The ratio is taken between BIOS tick edges: from the first edge the
    // monitor saw to the latest one, so it carries no rounding of the phase.
    if (bios != b.last_bios) {
        if (!b.have_base) {
            b.base_bios = bios;
            b.base_ticks = ticks;
            b.have_base = true;
        } else {
            fmt_ratio(b.shown, ticks - b.base_ticks,
                      bios_ticks_between(b.base_bios, bios));
        }
        b.last_bios = bios;
    }
    put_field(ROW_RATIO, VALUE_COL, b.shown[0] ? b.shown : "measuring", 11, ATTR_VALUE);

    uint16_t f = korve_interrupts_off();
    uint16_t x = korve_peek16(k.mouse, 0);
    uint16_t y = korve_peek16(k.mouse, 2);
    uint16_t left = korve_peek16(k.buttons, 0);
    uint16_t middle = korve_peek16(k.buttons, 2);
    uint16_t right = korve_peek16(k.buttons, 4);
    korve_interrupts_restore(f);
    p = fmt_str(line, "x ");
    p = fmt_dec(p, x);
    p = fmt_str(p, "   y ");
    fmt_dec(p, y);
    put_field(ROW_MOUSE, VALUE_COL, line, 40, ATTR_VALUE);
    p = fmt_str(line, "left ");
    p = fmt_str(p, left ? "DOWN" : "up  ");
    p = fmt_str(p, "   middle ");
    p = fmt_str(p, middle ? "DOWN" : "up  ");
    p = fmt_str(p, "   right ");
    fmt_str(p, right ? "DOWN" : "up  ");
    put_field(ROW_BUTTONS, VALUE_COL, line, 50, ATTR_VALUE);

    // What to do when the count is not the manager's: two rows, blank while it is.
    const char* advice[2] = {"", ""};
    if (m.rate == KORVE_RATE_STANDARD) {
        advice[0] = " The timer runs at the BIOS's 18.2 Hz, not 200.03 Hz: a program reset it.";
        advice[1] = " Quit (Esc) and start KORVE again: it sets 200.03 Hz.";
    } else if (m.rate == KORVE_RATE_OTHER) {
        advice[0] = " A program changed the timer's rate: tick_count does not count 200.03 a second.";
        advice[1] = " Quit (Esc) and start KORVE again: it sets 200.03 Hz.";
    } else if (m.rate == KORVE_RATE_STOPPED) {
        advice[0] = " tick_count has stopped: the timer interrupt no longer reaches KORVE.";
        advice[1] = " Restart the machine; never start KORVE from another program's DOS shell.";
    }
    for (uint8_t i = 0; i < 2; ++i) {
        put_field(static_cast<uint8_t>(ROW_ADVICE + i), 0, advice[i], 80, *advice[i] ? ATTR_ALERT : ATTR_TEXT);
    }

    if (korve_peek16(k.pause, 0)) {
        put_field(ROW_PAUSE, VALUE_COL, "1  Pause was pressed: a key that types clears it", 50, ATTR_ALERT);
    } else {
        put_field(ROW_PAUSE, VALUE_COL, "0", 50, ATTR_VALUE);
    }
}

// "/T n" on the command tail: seconds to run, 0 for until Esc.
uint32_t seconds_to_run()
{
    korve_far_ptr tail = far(0, 0);
    __asm__ volatile("movw %%cs, %0" : "=r"(tail.segment));
    uint16_t len = korve_peek16(tail, 0x80) & 0xFF;
    uint32_t seconds = 0;
    bool after_t = false;
    for (uint16_t i = 0; i < len; ++i) {
        char c = static_cast<char>(korve_peek16(tail, static_cast<uint16_t>(0x81 + i)) & 0xFF);
        if (c == 'T' || c == 't') {
            after_t = true;
        } else if (after_t && c >= '0' && c <= '9') {
            seconds = seconds * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    return seconds;
}

} // namespace

int main()
{
    korve_far_ptr service = korve_service_vector();
    if (service.offset == 0 && service.segment == 0) {
        dos_print("KORVEMON: no KORVE manager is resident (the INT 61h vector is null).\r\n"
                  "Start KORVE.COM first.\r\n");
        return 1;
    }
    if (!korve_present()) {
        dos_print("KORVEMON: no KORVE manager is resident (INT 61h does not answer FFFFh).\r\n"
                  "Start KORVE.COM first.\r\n");
        return 1;
    }
    if ((korve_peek16(far(0x40, 0x49), 0) & 0xFF) == 7) {
        video_seg = VIDEO_MONO;
    }
    korve_view k;
    k.ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    k.mouse = korve_pointer(KORVE_SVC_MOUSE_PTR);
    k.buttons = korve_pointer(KORVE_SVC_BUTTONS_PTR);
    k.pause = korve_pointer(KORVE_SVC_PAUSE_PTR);

    uint32_t run_seconds = seconds_to_run();
    cursor_shape(0x2000); // hidden
    draw_frame(k, service);
    channel2_start();

    rate_meter m = {};
    m.rate = -1;
    m.last_count = doshelp::channel2();
    bios_meter b = {};
    b.last_bios = bios_ticks();
    uint32_t ticks = korve_read_ticks(k.ticks);
    bool quit = false;
    while (!quit) {
        ticks = next_edge(k, m, ticks);
        update_rate(m, ticks);
        draw_values(k, m, b, ticks);
        for (uint16_t key = key_poll(); key; key = key_poll()) {
            if ((key & 0xFF) == KEY_ESC) {
                quit = true;
            } else {
                korve_poke16(k.pause, 0, 0);
            }
        }
        if (run_seconds && m.clocks / PIT_HZ >= run_seconds) {
            break;
        }
    }
    channel2_stop();
    cursor_shape(0x0607);
    if (quit) {
        clear_screen();
    } else {
        cursor_to(ROW_BELOW, 0);
    }
    return 0;
}
