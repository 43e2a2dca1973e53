/* dosio.h: the little DOS and memory toolkit of the end-to-end test clients.
 *
 * Tiny model: CS = DS = ES = SS = the program segment prefix. Far memory,
 * ports, timer channel 2, the BIOS ticks and keyboard come from
 * client/dos_helpers.h, which KORVEMON shares. Results go to files on C: as text lines ("name
 * value ..."), with numbers in hexadecimal, so the host side parses them
 * and a person can read them.
 */
#ifndef E2E_DOSIO_H
#define E2E_DOSIO_H

#include <stddef.h>
#include <stdint.h>

#include "dos_helpers.h"

extern "C" void* memcpy(void* dst, const void* src, size_t n);
extern "C" void* memset(void* dst, int c, size_t n);

namespace dos {

/* ---- far memory, ports, channel 2, the BIOS: client/dos_helpers.h ---- */

inline uint8_t peek8(uint16_t seg, uint16_t off)
{
    return doshelp::peek8(doshelp::far(seg, off));
}

inline void poke8(uint16_t seg, uint16_t off, uint8_t value)
{
    doshelp::poke8(doshelp::far(seg, off), value);
}

inline uint16_t peek16(uint16_t seg, uint16_t off)
{
    return doshelp::peek16(doshelp::far(seg, off));
}

inline void poke16(uint16_t seg, uint16_t off, uint16_t value)
{
    doshelp::poke16(doshelp::far(seg, off), value);
}

/* A DWORD, low word first, in two reads: keep interrupts off around it where
 * a tick may fall between them. */
inline uint32_t peek32(uint16_t seg, uint16_t off)
{
    return korve_peek32_at(seg, off);
}

inline void copy_in(void* dst, uint16_t seg, uint16_t off, uint16_t n)
{
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint16_t i = 0; i < n; ++i) {
        d[i] = peek8(seg, static_cast<uint16_t>(off + i));
    }
}

inline uint16_t cs()
{
    uint16_t v;
    __asm__ volatile("movw %%cs, %0" : "=r"(v));
    return v;
}

using doshelp::bios_ticks;
using doshelp::channel2;
using doshelp::channel2_start;
using doshelp::inb;
using doshelp::key_waiting;
using doshelp::outb;
using doshelp::read_key;

/* ---- vectors ---- */

struct far_ptr {
    uint16_t off;
    uint16_t seg;
};

inline far_ptr get_vector(uint8_t n)
{
    far_ptr v;
    v.off = peek16(0, static_cast<uint16_t>(n * 4));
    v.seg = peek16(0, static_cast<uint16_t>(n * 4 + 2));
    return v;
}

/* INT 21h function 25h. */
inline void set_vector(uint8_t n, uint16_t seg, uint16_t off)
{
    __asm__ volatile("pushw %%ds\n\t"
                     "movw %w1, %%ds\n\t"
                     "int $0x21\n\t"
                     "popw %%ds"
                     :
                     : "a"(static_cast<uint16_t>(0x2500 | n)), "r"(seg), "d"(off)
                     : "memory", "cc");
}

/* ---- files (INT 21h) ---- */

inline int create(const char* name)
{
    uint16_t ax;
    bool cf;
    __asm__ volatile("int $0x21" : "=a"(ax), "=@ccc"(cf) : "a"(0x3C00), "c"(0), "d"(name) : "memory");
    return cf ? -1 : ax;
}

inline int open(const char* name)
{
    uint16_t ax;
    bool cf;
    __asm__ volatile("int $0x21" : "=a"(ax), "=@ccc"(cf) : "a"(0x3D00), "d"(name) : "memory");
    return cf ? -1 : ax;
}

inline int write(int h, const void* buf, uint16_t n)
{
    uint16_t ax;
    bool cf;
    __asm__ volatile("int $0x21"
                     : "=a"(ax), "=@ccc"(cf)
                     : "a"(0x4000), "b"(static_cast<uint16_t>(h)), "c"(n), "d"(buf)
                     : "memory");
    return cf ? -1 : ax;
}

inline int read(int h, void* buf, uint16_t n)
{
    uint16_t ax;
    bool cf;
    __asm__ volatile("int $0x21"
                     : "=a"(ax), "=@ccc"(cf)
                     : "a"(0x3F00), "b"(static_cast<uint16_t>(h)), "c"(n), "d"(buf)
                     : "memory");
    return cf ? -1 : ax;
}

inline void close(int h)
{
    __asm__ volatile("int $0x21" : : "a"(0x3E00), "b"(static_cast<uint16_t>(h)) : "memory", "cc");
}

inline bool exists(const char* name)
{
    int h = open(name);
    if (h < 0) {
        return false;
    }
    close(h);
    return true;
}

/* Writes a whole file; false when DOS refused. */
inline bool save(const char* name, const void* buf, uint16_t n)
{
    int h = create(name);
    if (h < 0) {
        return false;
    }
    bool ok = write(h, buf, n) == n;
    close(h);
    return ok;
}

/* The BIOS ticks in a day: at this count the BIOS puts 0040:006Ch back to
 * 0 (DOSBox-X does; DOSBox 0.74 counts on past it). */
using doshelp::BIOS_TICKS_A_DAY;

/* BIOS ticks from `then` to `now`, across midnight too. */
inline uint32_t ticks_between(uint32_t then, uint32_t now)
{
    return doshelp::bios_ticks_between(then, now);
}

/* BIOS ticks since `then`, across midnight too. */
inline uint32_t ticks_since(uint32_t then)
{
    return ticks_between(then, bios_ticks());
}

/* Waits for the next interrupt (the timer's at the latest). */
inline void idle()
{
    __asm__ volatile("sti\n\thlt" : : : "memory");
}

/* Polls for a file the host creates, for at most max_ticks BIOS ticks
 * (about 55 ms each). The bound counts emulated time, so a host that never
 * answers ends the wait instead of hanging the run. One look per BIOS tick,
 * idle in between: an open of a missing file is costly in an emulator
 * (DOSBox-X in Node then answers its host only every 0.8 s or so). */
inline bool wait_for(const char* name, uint16_t max_ticks)
{
    uint32_t start = bios_ticks();
    uint32_t looked = start - 1;
    for (;;) {
        uint32_t now = bios_ticks();
        if (now != looked) {
            if (exists(name)) {
                return true;
            }
            looked = now;
        }
        if (ticks_between(start, now) > max_ticks) {
            return false;
        }
        idle();
    }
}

/* The host handshake of step n: writes READYn.TXT (with `note` in it),
 * waits for the host's GOn.TXT and reads its first bytes, NUL-terminated,
 * into reply. False when the host has not answered within max_ticks. */
inline bool handshake(int n, const char* note, char* reply, uint16_t size, uint16_t max_ticks)
{
    char ready[] = "READY00.TXT";
    char go[] = "GO00.TXT";
    ready[5] = static_cast<char>('0' + n / 10);
    ready[6] = static_cast<char>('0' + n % 10);
    go[2] = ready[5];
    go[3] = ready[6];
    uint16_t len = 0;
    while (note[len]) {
        ++len;
    }
    if (!save(ready, note, len ? len : 1) || !wait_for(go, max_ticks)) {
        return false;
    }
    int h = open(go);
    if (h < 0) {
        return false;
    }
    int got = read(h, reply, static_cast<uint16_t>(size - 1));
    close(h);
    reply[got > 0 ? got : 0] = 0;
    return true;
}

/* Hexadecimal words separated by blanks; returns how many were read. */
inline int parse_hex_words(const char* s, uint16_t* out, int max)
{
    int n = 0;
    while (*s && n < max) {
        while (*s == ' ' || *s == '\r' || *s == '\n') {
            ++s;
        }
        if (!*s) {
            break;
        }
        uint16_t v = 0;
        int digits = 0;
        for (;; ++s, ++digits) {
            char c = *s;
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) {
                break;
            }
            v = static_cast<uint16_t>(v * 16 + d);
        }
        if (digits == 0) {
            break;
        }
        out[n++] = v;
    }
    return n;
}

/* ---- the command tail ---- */

/* Words of the command tail at PSP:0081h, NUL-terminated, at most 8. */
struct args {
    char text[128];
    const char* word[8];
    int count;
};

inline void parse_args(args& a)
{
    uint16_t psp = cs();
    uint8_t len = peek8(psp, 0x80);
    if (len > 126) {
        len = 126;
    }
    a.count = 0;
    bool in_word = false;
    for (uint8_t i = 0; i < len; ++i) {
        char c = static_cast<char>(peek8(psp, static_cast<uint16_t>(0x81 + i)));
        if (c == '\r') {
            break;
        }
        if (c == ' ' || c == '\t') {
            a.text[i] = 0;
            in_word = false;
            continue;
        }
        a.text[i] = c;
        if (!in_word && a.count < 8) {
            a.word[a.count++] = &a.text[i];
        }
        in_word = true;
    }
    a.text[len] = 0;
}

/* The arguments, and whether there are at least `needed` words (a client
 * called with fewer ends with status 2). */
inline bool parse_args(args& a, int needed)
{
    parse_args(a);
    return a.count >= needed;
}

/* The 80x25 text screen from B800:0000 (B000:0000 in mode 07h; character,
 * then attribute, per cell) and the cursor column and row of page 0
 * (0040:0050h): 4002 bytes. */
inline bool save_screen(const char* name)
{
    static uint8_t screen[4002];
    copy_in(screen, peek8(0x40, 0x49) == 7 ? 0xB000 : 0xB800, 0, 4000);
    screen[4000] = peek8(0x40, 0x50);
    screen[4001] = peek8(0x40, 0x51);
    return save(name, screen, sizeof screen);
}

/* ---- a text report, saved in one piece ---- */

class report {
public:
    void str(const char* s)
    {
        while (*s && len_ < sizeof buf_) {
            buf_[len_++] = *s++;
        }
    }
    void ch(char c)
    {
        if (len_ < sizeof buf_) {
            buf_[len_++] = c;
        }
    }
    void hex(uint32_t v, int digits)
    {
        static const char HEX[] = "0123456789ABCDEF";
        for (int i = digits - 1; i >= 0; --i) {
            ch(HEX[(v >> (4 * i)) & 0xF]);
        }
    }
    void h16(uint16_t v) { hex(v, 4); }
    void h32(uint32_t v) { hex(v, 8); }
    /* "name value" with a 16-bit value, one line. */
    void line16(const char* name, uint16_t v)
    {
        str(name);
        ch(' ');
        h16(v);
        nl();
    }
    void line32(const char* name, uint32_t v)
    {
        str(name);
        ch(' ');
        h32(v);
        nl();
    }
    /* "name nn ssss:oooo": vector n as it is now, one line. */
    void vector_line(const char* name, uint8_t n)
    {
        far_ptr v = get_vector(n);
        str(name);
        ch(' ');
        hex(n, 2);
        ch(' ');
        h16(v.seg);
        ch(':');
        h16(v.off);
        nl();
    }
    void nl()
    {
        ch('\r');
        ch('\n');
    }
    /* Bytes as hexadecimal pairs, no separators. */
    void bytes(const void* p, uint16_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (uint16_t i = 0; i < n; ++i) {
            hex(b[i], 2);
        }
    }
    bool save(const char* name) const { return dos::save(name, buf_, len_); }

private:
    char buf_[8192];
    uint16_t len_ = 0;
};

/* The clients' common prologue: true when a manager answers function 0;
 * otherwise "ABSENT" is saved in `file`, and the client ends with
 * ABSENT_STATUS. */
constexpr int ABSENT_STATUS = 1;

inline bool manager_present_or_say_absent(report& out, const char* file)
{
    if (korve_present()) {
        return true;
    }
    out.str("ABSENT");
    out.nl();
    out.save(file);
    return false;
}

/* The whole prologue of a client whose first word names its report: the
 * arguments (at least one word, else status 2), then the manager. -1 to go
 * on, else the status to end with. */
inline int start_with_manager(args& a, report& out)
{
    if (!parse_args(a, 1)) {
        return 2;
    }
    return manager_present_or_say_absent(out, a.word[0]) ? -1 : ABSENT_STATUS;
}

} // namespace dos

#endif /* E2E_DOSIO_H */
