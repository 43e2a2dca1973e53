// KITCLI.COM: the fine-timer helpers of korve.h on the real manager, for the
// PC-model suite. One job per run, chosen by the first word of the command
// tail; numbers in and out are hexadecimal. Results go to standard output
// (INT 21h function 02h) as "name value" lines.
//   W n [1]    T0 (count at the start), korve_wait_ticks(n): RESULT
//              (KORVE_WAIT_DONE or _STALLED), T1 and E (elapsed), IF (the
//              interrupt flag the wait gave back); with 1 the caller has
//              interrupts off from T0 to T1, so no tick falls outside the wait
//   M t...     MS t ms for each t: korve_ticks_to_ms
//   T ms...    MT ms t for each ms: korve_ms_to_ticks
//   N n...     ND n d for each n: korve_print_dec's digits d (korve_print
//              writes the rest of the line)
//   S ms step n  korve_ms_to_ticks for ms, ms + step, ... (n of them), each
//              t checked against korve_ticks_to_ms: at least ms at t, less
//              one tick before (BAD ms t for the first 8 that are not); SUM
//              (of every t, modulo 2^32) and BAD (their number)
//   P n        polls korve_pause_pressed until n ticks have passed: PRESSED
//              (how many times it answered 1) and FLAG (the flag at the end)
//   R [1]      korve_check_rate: RATE (the class), CHZ (hundredths of Hz),
//              IF after it; with 1 the caller has interrupts off
//   C c...     CLASS c k for each c: korve_rate_class
//   I          korve_installed alone (no function 0): INSTALLED 0 or 1
//   D          the DOS clock, as DOS gives it: TIME h m s c (INT 21h 2Ch)
//              and DATE y m d (2Ah), in decimal
// Exit status 0, 1 when no manager is resident, 2 on a bad command tail.
#include "korve.h"

namespace {

void put_char(char c)
{
    __asm__ volatile("int $0x21" : : "a"(0x0200), "d"(static_cast<uint8_t>(c)) : "cc");
}

void put(const char* s)
{
    while (*s) {
        put_char(*s++);
    }
}

void put_hex(uint32_t v)
{
    static const char HEX[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i) {
        put_char(HEX[(v >> (4 * i)) & 0xF]);
    }
}

void line(const char* name, uint32_t v)
{
    put(name);
    put_char(' ');
    put_hex(v);
    put("\r\n");
}

// The command tail at PSP:0081h, read word by word.
struct tail {
    korve_far_ptr at;
    uint16_t pos, end;

    tail()
    {
        at.offset = 0;
        __asm__ volatile("movw %%cs, %0" : "=r"(at.segment));
        pos = 0x81;
        end = static_cast<uint16_t>(0x81 + (korve_peek16(at, 0x80) & 0xFF));
    }
    char peek() const { return pos < end ? static_cast<char>(korve_peek16(at, pos) & 0xFF) : 0; }
    void skip_blanks()
    {
        while (peek() == ' ') {
            ++pos;
        }
    }
    // The next word's first character, or 0 at the end.
    char letter()
    {
        skip_blanks();
        char c = peek();
        if (c) {
            ++pos;
        }
        return c;
    }
    // The next hexadecimal number; false at the end.
    bool number(uint32_t& v)
    {
        skip_blanks();
        v = 0;
        int digits = 0;
        for (char c = peek(); c; c = peek(), ++digits) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) {
                break;
            }
            v = (v << 4) | static_cast<uint32_t>(d);
            ++pos;
        }
        return digits > 0;
    }
};

// "name n f(n)" for each number that follows in the tail.
void map_numbers(tail& t, const char* name, uint32_t (*f)(uint32_t))
{
    uint32_t n = 0;
    while (t.number(n)) {
        put(name);
        put_hex(n);
        put_char(' ');
        put_hex(f(n));
        put("\r\n");
    }
}

} // namespace

int main()
{
    tail t;
    const char job = t.letter();
    uint32_t n = 0;
    if (job == 'I') {
        line("INSTALLED", static_cast<uint32_t>(korve_installed()));
        return 0;
    }
    if (job == 'C') {
        map_numbers(t, "CLASS ", [](uint32_t v) { return static_cast<uint32_t>(korve_rate_class(v)); });
        return 0;
    }
    if (job == 'D') {
        korve__acd r = {0x2C00, 0, 0};
        korve__int21(&r);
        korve_print("TIME ");
        korve_print_dec(r.cx >> 8);
        korve_print(" ");
        korve_print_dec(r.cx & 0xFF);
        korve_print(" ");
        korve_print_dec(r.dx >> 8);
        korve_print(" ");
        korve_print_dec(r.dx & 0xFF);
        r = {0x2A00, 0, 0};
        korve__int21(&r);
        korve_print("\r\nDATE ");
        korve_print_dec(r.cx);
        korve_print(" ");
        korve_print_dec(r.dx >> 8);
        korve_print(" ");
        korve_print_dec(r.dx & 0xFF);
        korve_print("\r\n");
        return 0;
    }
    if (job == 'N') {
        while (t.number(n)) {
            korve_print("ND ");
            put_hex(n);
            korve_print(" ");
            korve_print_dec(n);
            korve_print("\r\n");
        }
        return 0;
    }
    if (job == 'T') {
        map_numbers(t, "MT ", korve_ms_to_ticks);
        return 0;
    }
    uint32_t step = 0, count = 0;
    if (job == 'S' && t.number(n) && t.number(step) && t.number(count)) {
        uint32_t sum = 0, bad = 0;
        for (; count; --count, n += step) {
            const uint32_t ticks = korve_ms_to_ticks(n);
            sum += ticks;
            if (korve_ticks_to_ms(ticks) < n || (ticks && korve_ticks_to_ms(ticks - 1) >= n)) {
                if (++bad <= 8) {
                    put("BAD ");
                    put_hex(n);
                    put_char(' ');
                    put_hex(ticks);
                    put("\r\n");
                }
            }
        }
        line("SUM", sum);
        line("BAD", bad);
        return 0;
    }
    if (!korve_present()) {
        put("ABSENT\r\n");
        return 1;
    }
    if (job == 'R') {
        uint32_t off = 0;
        t.number(off);
        korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
        const uint16_t flags = off ? korve_interrupts_off() : 0;
        uint32_t centihertz = 0xFFFFFFFFu;
        const int rate = korve_check_rate(ticks, &centihertz);
        const uint16_t if_after = korve_interrupts_off() & 0x0200;
        korve_interrupts_restore(off ? flags : 0x0200);
        line("RATE", static_cast<uint32_t>(rate));
        line("CHZ", centihertz);
        line("IF", if_after >> 9);
        return 0;
    }
    if (job == 'W' && t.number(n)) {
        uint32_t off = 0;
        t.number(off);
        korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
        const uint16_t flags = off ? korve_interrupts_off() : 0;
        const uint32_t t0 = korve_read_ticks(ticks);
        const int result = korve_wait_ticks(ticks, n);
        const uint16_t if_after = korve_interrupts_off() & 0x0200;
        if (!off) {
            korve_interrupts_restore(0x0200);
        }
        const uint32_t t1 = korve_read_ticks(ticks);
        korve_interrupts_restore(flags);
        line("RESULT", static_cast<uint32_t>(result));
        line("T0", t0);
        line("T1", t1);
        line("E", korve_elapsed(t0, t1));
        line("IF", if_after >> 9);
        return 0;
    }
    if (job == 'M') {
        map_numbers(t, "MS ", korve_ticks_to_ms);
        return 0;
    }
    if (job == 'P' && t.number(n)) {
        korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
        korve_far_ptr pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
        const uint32_t t0 = korve_read_ticks(ticks);
        uint32_t pressed = 0;
        while (korve_elapsed(t0, korve_read_ticks(ticks)) < n) {
            pressed += static_cast<uint32_t>(korve_pause_pressed(pause));
        }
        line("PRESSED", pressed);
        line("FLAG", korve_peek16(pause, 0));
        return 0;
    }
    put("USAGE\r\n");
    return 2;
}
