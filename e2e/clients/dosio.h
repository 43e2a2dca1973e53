/* dosio.h: the little DOS and memory toolkit of the end-to-end test clients.
 *
 * Tiny model: CS = DS = ES = SS = the program segment prefix. Far memory is
 * reached through FS, which every accessor puts back. Results go to files on
 * C: as text lines ("name value ..."), with numbers in hexadecimal, so the
 * host side parses them and a person can read them.
 */
#ifndef E2E_DOSIO_H
#define E2E_DOSIO_H

#include <stddef.h>
#include <stdint.h>

#include "korve.h"  /* korve_interrupts_off / korve_interrupts_restore */

extern "C" void* memcpy(void* dst, const void* src, size_t n);
extern "C" void* memset(void* dst, int c, size_t n);

namespace dos {

/* ---- far memory ---- */

inline uint8_t peek8(uint16_t seg, uint16_t off)
{
    uint8_t v;
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w1, %%fs\n\t"
                     "movb %%fs:(%w2), %b0\n\t"
                     "movw %%cx, %%fs"
                     : "=&q"(v)
                     : "r"(seg), "b"(off)
                     : "cx", "memory");
    return v;
}

inline uint16_t peek16(uint16_t seg, uint16_t off)
{
    uint16_t v;
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w1, %%fs\n\t"
                     "movw %%fs:(%w2), %w0\n\t"
                     "movw %%cx, %%fs"
                     : "=&r"(v)
                     : "r"(seg), "b"(off)
                     : "cx", "memory");
    return v;
}

inline void poke16(uint16_t seg, uint16_t off, uint16_t value)
{
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w0, %%fs\n\t"
                     "movw %w2, %%fs:(%w1)\n\t"
                     "movw %%cx, %%fs"
                     :
                     : "r"(seg), "b"(off), "r"(value)
                     : "cx", "memory");
}

inline void poke8(uint16_t seg, uint16_t off, uint8_t value)
{
    __asm__ volatile("movw %%fs, %%cx\n\t"
                     "movw %w0, %%fs\n\t"
                     "movb %b2, %%fs:(%w1)\n\t"
                     "movw %%cx, %%fs"
                     :
                     : "r"(seg), "b"(off), "q"(value)
                     : "cx", "memory");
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

/* BIOS tick count at 0040:006Ch, read with interrupts off. */
inline uint32_t bios_ticks()
{
    uint16_t f = korve_interrupts_off();
    uint32_t v = peek16(0x40, 0x6C) | (static_cast<uint32_t>(peek16(0x40, 0x6E)) << 16);
    korve_interrupts_restore(f);
    return v;
}

/* ---- ports ---- */

inline void outb(uint16_t port, uint8_t v)
{
    __asm__ volatile("outb %b0, %w1" : : "a"(v), "Nd"(port));
}

inline uint8_t inb(uint16_t port)
{
    uint8_t v;
    __asm__ volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    return v;
}

/* Timer channel 2 as a clock of its own: gate on, speaker off, mode 2,
 * count 65536; it then counts down 1193182 times a second. */
inline void channel2_start()
{
    outb(0x61, static_cast<uint8_t>((inb(0x61) & 0xFC) | 0x01));
    outb(0x43, 0xB4);
    outb(0x42, 0);
    outb(0x42, 0);
}

/* Channel 2's count, latched. */
inline uint16_t channel2()
{
    outb(0x43, 0x80);
    uint8_t lo = inb(0x42);
    uint8_t hi = inb(0x42);
    return static_cast<uint16_t>(lo | (hi << 8));
}

/* ---- the BIOS keyboard buffer (INT 16h) ---- */

inline bool key_waiting()
{
    uint16_t flags;
    __asm__ volatile("movb $0x01, %%ah\n\t"
                     "int $0x16\n\t"
                     "pushfw\n\t"
                     "popw %0"
                     : "=r"(flags)
                     :
                     : "ax", "cc");
    return !(flags & 0x40);  /* ZF clear: a key is waiting */
}

inline uint16_t read_key()
{
    uint16_t ax;
    __asm__ volatile("int $0x16" : "=a"(ax) : "a"(0x0000) : "cc");
    return ax;
}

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
        if (now - start > max_ticks) {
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

} // namespace dos

#endif /* E2E_DOSIO_H */
