// GFX SET: video mode 12h (640x480, 16 colours, 30 text rows of 16 pixels)
// with the cursor on the bottom row, so that the next program's text scrolls.
// GFX READ f: for each of the bottom seven text rows, the number of pixels
// that are not colour 0, one line "row RR NNNN", read from the four planes
// of video memory; then back to text mode 03h.
// GFX MONO: monochrome text mode 07h (text memory at B000h).
#include "dosio.h"

namespace {

constexpr uint16_t ROWS = 30, ROW_PIXELS = 16, WIDTH = 640;

void set_mode(uint8_t mode)
{
    __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : : "a"(uint16_t(mode)) : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

void set_cursor(uint8_t row, uint8_t column)
{
    __asm__ volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                     :
                     : "a"(uint16_t(0x0200)), "b"(uint16_t(0)), "d"(uint16_t(row << 8 | column))
                     : "ecx", "esi", "edi", "memory", "cc");
}

// Pixels of one text row that are not colour 0: the four planes ORed, bit by bit.
uint16_t lit_pixels(uint16_t row)
{
    constexpr uint16_t VIDEO = 0xA000, GC_INDEX = 0x3CE, GC_DATA = 0x3CF, READ_MAP = 4;
    constexpr uint16_t ROW_BYTES = ROW_PIXELS * WIDTH / 8;
    static uint8_t any[ROW_BYTES];
    for (uint16_t i = 0; i < ROW_BYTES; ++i) {
        any[i] = 0;
    }
    for (uint8_t plane = 0; plane < 4; ++plane) {
        dos::outb(GC_INDEX, READ_MAP);
        dos::outb(GC_DATA, plane);
        for (uint16_t i = 0; i < ROW_BYTES; ++i) {
            any[i] = static_cast<uint8_t>(any[i] | dos::peek8(VIDEO, static_cast<uint16_t>(row * ROW_BYTES + i)));
        }
    }
    dos::outb(GC_INDEX, READ_MAP);
    dos::outb(GC_DATA, 0);
    uint16_t n = 0;
    for (uint16_t i = 0; i < ROW_BYTES; ++i) {
        for (uint8_t b = any[i]; b; b = static_cast<uint8_t>(b & (b - 1))) {
            ++n;
        }
    }
    return n;
}

}  // namespace

int main()
{
    dos::args a;
    dos::parse_args(a);
    if (a.count == 1 && a.word[0][0] == 'M') {
        set_mode(0x07);
        return 0;
    }
    if (a.count == 1 && a.word[0][0] == 'S') {
        set_mode(0x12);
        set_cursor(ROWS - 1, 0);
        return 0;
    }
    if (a.count != 2 || a.word[0][0] != 'R') {
        return 2;
    }
    dos::report r;
    for (uint16_t row = ROWS - 7; row < ROWS; ++row) {
        const uint16_t lit = lit_pixels(row);
        r.str("row ");
        r.hex(row, 2);
        r.ch(' ');
        r.h16(lit);
        r.nl();
    }
    set_mode(0x03);
    return r.save(a.word[1]) ? 0 : 1;
}
