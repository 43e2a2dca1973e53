// KORVE client kit 1.0. MIT licence: see LICENSE.TXT.
// EXAMPLE.COM: the smallest useful KORVE client, as a starting point.
//
// It shows the three ways a client meets the manager:
//   1. presence: look at the INT 61h vector, then call function 0, which
//      answers FFFFh only when the manager is resident (korve_present);
//   2. values in registers: function 1 gives tick_count (korve_get_ticks);
//   3. far pointers into the state block: functions 2, 4, 5 and 6 give
//      segment:offset of tick_count, the mouse fields and the pause flag,
//      which the manager's interrupt handlers keep up to date.
// and the fine-timer helpers: a wait that halts between ticks
// (korve_wait_ticks), ticks between two reads (korve_elapsed) in
// milliseconds at the timer's exact rate (korve_ticks_to_ms), and a Pause
// check that reports each Pause once (korve_pause_pressed).
// Last, the rate check (korve_check_rate) says whether the manager still
// counts at 200.03 Hz, and what to do when a program changed the timer or
// the count has stopped.
// It prints what it finds through DOS (so its output can be redirected)
// and ends with exit status 0, or 1 when no manager is resident.
//
// Build: the g++ lines in INTERFAC.TXT, section "g++ and gcc -m16";
// crt0.s gives main() a .COM with CS = DS = ES = SS and zeroed .bss.

#include "korve.h"

namespace {

// Through the kit's DOS output (INT 21h function 02h), so that the example
// builds with every compiler the kit has a layer for.
void print(const char* s)
{
    korve_print(s);
}

void print_dec(uint32_t v)
{
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    char one[2] = {0, 0};
    while (n) {
        one[0] = digits[--n];
        print(one);
    }
}

void print_hex16(uint16_t v)
{
    static const char HEX[] = "0123456789ABCDEF";
    char s[5] = {HEX[v >> 12], HEX[(v >> 8) & 0xF], HEX[(v >> 4) & 0xF],
                 HEX[v & 0xF], 0};
    print(s);
}

void print_pointer(const char* what, korve_far_ptr p)
{
    print(what);
    print_hex16(p.segment);
    print(":");
    print_hex16(p.offset);
    print("\r\n");
}

// a / 100 with two decimals.
void print_centi(uint32_t a)
{
    print_dec(a / 100);
    print(a % 100 < 10 ? ".0" : ".");
    print_dec(a % 100);
}

const char STOPPED_ADVICE[] =
    "EXAMPLE: tick_count has stopped: the timer interrupt no longer reaches"
    " KORVE\r\n"
    "(a program put INT 08h back). Restart the machine, and never start"
    " KORVE\r\n"
    "from another program's DOS shell.\r\n";

// The rate check's answer in words, with what to do when it is wrong.
void report_rate(korve_far_ptr ticks)
{
    uint32_t centihertz = 0;
    const int rate = korve_check_rate(ticks, &centihertz);
    if (rate == KORVE_RATE_STOPPED) {
        print(STOPPED_ADVICE);
        return;
    }
    print("timer rate:               ");
    print_centi(centihertz);
    if (rate == KORVE_RATE_OK) {
        print(" Hz, as KORVE sets it\r\n");
        return;
    }
    print(" Hz, not 200.03 Hz\r\n");
    print(rate == KORVE_RATE_STANDARD
              ? "EXAMPLE: a program set the BIOS's 18.2 Hz again; the BIOS"
                " clock runs slow.\r\n"
              : "EXAMPLE: a program changed the timer's rate; the BIOS clock"
                " is wrong too.\r\n");
    print("Start KORVE again: it sets 200.03 Hz.\r\n");
}

} // namespace

int main()
{
    // 1. Presence. korve_present() never calls through a null vector.
    if (!korve_present()) {
        print("EXAMPLE: KORVE is not resident.\r\n");
        return 1;
    }
    print("EXAMPLE: KORVE is resident.\r\n");

    // 2. A value in registers: the count of timer interrupts, about 200 a
    //    second.
    uint32_t first = korve_get_ticks();
    print("tick_count by function 1: ");
    print_dec(first);
    print("\r\n");

    // 3. Far pointers. The count is two words: korve_read_ticks reads them
    //    with interrupts off, so a timer interrupt cannot fall between the
    //    halves.
    korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    korve_far_ptr mouse = korve_pointer(KORVE_SVC_MOUSE_PTR);
    korve_far_ptr buttons = korve_pointer(KORVE_SVC_BUTTONS_PTR);
    korve_far_ptr pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
    print_pointer("tick_count at   ", ticks);
    print_pointer("mouse_x at      ", mouse);
    print_pointer("button_left at  ", buttons);
    print_pointer("pause_flag at   ", pause);

    // Wait for 20 counts (about 0.1 s): the processor halts between the
    // timer's interrupts instead of reading the count in a loop. The wait
    // ends, STALLED, when the count has stopped.
    if (korve_wait_ticks(ticks, 20) == KORVE_WAIT_STALLED) {
        print("EXAMPLE: the wait for 20 ticks ended without them.\r\n");
    }
    uint32_t now = korve_read_ticks(ticks);
    print("tick_count by pointer:    ");
    print_dec(now);
    print("\r\n");

    // Ticks between two reads, right across the count's wrap, and what they
    // are in milliseconds at 200.0305 ticks a second (20 ticks: 99 ms, not
    // 100).
    uint32_t elapsed = korve_elapsed(first, now);
    print("elapsed:                  ");
    print_dec(elapsed);
    print(" ticks, ");
    print_dec(korve_ticks_to_ms(elapsed));
    print(" ms\r\n");

    print("mouse: x ");
    print_dec(korve_peek16(mouse, 0));
    print(" y ");
    print_dec(korve_peek16(mouse, 2));
    print("  buttons ");
    print_dec(korve_peek16(buttons, 0));
    print_dec(korve_peek16(buttons, 2));
    print_dec(korve_peek16(buttons, 4));
    print("\r\n");

    // The manager only ever sets pause_flag; korve_pause_pressed reads and
    // clears it in one instruction, so each Pause is seen once.
    print("Pause pressed before now: ");
    print(korve_pause_pressed(pause) ? "yes" : "no");
    print("\r\n");

    // Does the manager still count at its own rate?
    report_rate(ticks);
    return 0;
}
