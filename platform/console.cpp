/*
 * Writes text at the cursor of the active page: straight into video memory in text modes, through
 * INT 10h in the others. console_init must run first, as it sets the one attribute that all later
 * output shares. Each console_write call reads mode, page and screen size afresh, follows the
 * cursor in local variables while it handles the bytes, and hands the final position back to the
 * BIOS at the end.
 */
#include "console.h"

#include "far.h"

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BDA_COLUMNS = 0x4A;
constexpr uint16_t BDA_PAGE_OFFSET = 0x4E;
constexpr uint16_t BDA_LAST_ROW = 0x84;
constexpr uint16_t DEFAULT_ROWS = 25;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONO_TEXT_SEGMENT = 0xB000;
constexpr uint8_t MONO_TEXT_MODE = 7;
constexpr uint8_t LAST_COLOUR_TEXT_MODE = 3;
constexpr uint8_t BLANK = ' ';
constexpr uint8_t GRAPHICS_ATTRIBUTE = 0x07;

uint8_t console_attribute;

struct video_state {
    uint8_t mode;
    uint8_t page;
};

// INT 10h may lose BP on old BIOSes: every call keeps it.
video_state video_get_state()
{
    uint16_t ax;
    uint16_t bx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "=a"(ax), "=b"(bx) : "a"(0x0F00) : "memory");
    return {static_cast<uint8_t>(ax), static_cast<uint8_t>(bx >> 8)};
}

// Row in the high byte, column in the low byte. CX is clobbered because the service also returns
// the cursor shape there.
uint16_t video_get_cursor(uint8_t page)
{
    uint16_t dx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "=d"(dx)
                 : "a"(0x0300), "b"(static_cast<uint16_t>(page << 8))
                 : "cx", "memory");
    return dx;
}

void video_set_cursor(uint8_t page, uint8_t row, uint8_t column)
{
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 :
                 : "a"(0x0200), "b"(static_cast<uint16_t>(page << 8)),
                   "d"(static_cast<uint16_t>(row << 8 | column))
                 : "memory");
}

uint8_t video_read_attribute(uint8_t page)
{
    uint16_t ax;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "=a"(ax)
                 : "a"(0x0800), "b"(static_cast<uint16_t>(page << 8))
                 : "memory");
    return static_cast<uint8_t>(ax >> 8);
}

// Function 09h leaves the cursor where it is, so put() has to place it before each character.
void video_write_char(uint8_t page, uint8_t ch, uint8_t attribute)
{
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 :
                 : "a"(static_cast<uint16_t>(0x0900 | ch)), "b"(static_cast<uint16_t>(page << 8 | attribute)),
                   "c"(1)
                 : "memory");
}

void video_bell(uint8_t page)
{
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 :
                 : "a"(0x0E07), "b"(static_cast<uint16_t>(page << 8))
                 : "memory");
}

// Scrolls the window from row 0, column 0 to the given corner by one line; for 25 rows of 80
// columns DX is 184Fh.
void video_scroll_up(uint8_t attribute, uint8_t last_row, uint8_t last_column)
{
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 :
                 : "a"(0x0601), "b"(static_cast<uint16_t>(attribute << 8)), "c"(0),
                   "d"(static_cast<uint16_t>(last_row << 8 | last_column))
                 : "memory");
}

bool is_text_mode(uint8_t mode)
{
    return mode <= LAST_COLOUR_TEXT_MODE || mode == MONO_TEXT_MODE;
}

struct screen {
    video_state video;
    bool text;
    uint16_t segment;
    uint16_t page_offset;
    uint16_t columns;
    uint16_t rows;

    uint16_t cell(uint16_t row, uint16_t column) const
    {
        // A cell takes two bytes, so on 80 columns row 2, column 5 lies (160 + 5) * 2 = 330 bytes
        // into the page.
        return static_cast<uint16_t>(page_offset + (row * columns + column) * 2);
    }

    void put(uint16_t row, uint16_t column, uint8_t ch) const
    {
        if (text) {
            // Attribute in the high byte and character in the low: 07h and 'A' give 0741h.
            far_poke16(segment, cell(row, column), static_cast<uint16_t>(console_attribute << 8 | ch));
        } else {
            video_set_cursor(video.page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
            video_write_char(video.page, ch, console_attribute);
        }
    }

    void scroll_up() const
    {
        if (!text) {
            video_scroll_up(console_attribute, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1));
            return;
        }
        // Rows are copied from the top down, so each one is read before the next step overwrites
        // it.
        for (uint16_t row = 1; row < rows; ++row) {
            for (uint16_t column = 0; column < columns; ++column) {
                far_poke16(segment, cell(row - 1, column), far_peek16(segment, cell(row, column)));
            }
        }
        for (uint16_t column = 0; column < columns; ++column) {
            far_poke16(segment, cell(rows - 1, column), static_cast<uint16_t>(console_attribute << 8 | BLANK));
        }
    }
};

screen current_screen()
{
    screen s;
    s.video = video_get_state();
    s.text = is_text_mode(s.video.mode);
    s.segment = s.video.mode == MONO_TEXT_MODE ? MONO_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
    s.page_offset = far_peek16(BIOS_DATA_SEGMENT, BDA_PAGE_OFFSET);
    s.columns = far_peek16(BIOS_DATA_SEGMENT, BDA_COLUMNS);
    uint8_t last_row = far_peek8(BIOS_DATA_SEGMENT, BDA_LAST_ROW);
    // A stored 24 gives 25 rows; without the zero case the screen would count as a single row and
    // scroll at each new line.
    s.rows = last_row != 0 ? static_cast<uint16_t>(last_row + 1) : DEFAULT_ROWS;
    return s;
}

}  // namespace

void console_init()
{
    // A graphics screen has no attribute under the cursor to read (the BIOS
    // answers 0, black on black): the texts are written in the BIOS's usual 07h.
    const video_state video = video_get_state();
    // The mask applies to the text branch only: 9Fh under the cursor becomes 1Fh.
    console_attribute = is_text_mode(video.mode) ? video_read_attribute(video.page) & 0x7F : GRAPHICS_ATTRIBUTE;
}

uint16_t console_write(const char* text)
{
    const screen s = current_screen();
    uint16_t position = video_get_cursor(s.video.page);
    uint16_t row = position >> 8;
    uint16_t column = position & 0xFF;
    uint16_t written = 0;
    // written is both the index and the result, so control bytes count and the NUL does not. The
    // cases that use continue skip the bottom check, since they cannot move the row down.
    for (; text[written] != '\0'; ++written) {
        uint8_t ch = static_cast<uint8_t>(text[written]);
        switch (ch) {
        case '\a':
            video_bell(s.video.page);
            continue;
        case '\b':
            if (column > 0) {
                --column;
            }
            continue;
        // The column is kept, so a text needs CR as well as LF to start a line at the left edge.
        case '\n':
            ++row;
            break;
        case '\r':
            column = 0;
            continue;
        default:
            s.put(row, column, ch);
            if (++column == s.columns) {
                column = 0;
                ++row;
            }
            break;
        }
        // One byte moves down at most one row, so testing for equality is enough: on 25 rows, row
        // 25 scrolls once and becomes 24.
        if (row == s.rows) {
            s.scroll_up();
            row = s.rows - 1;
        }
    }
    video_set_cursor(s.video.page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    return written;
}
