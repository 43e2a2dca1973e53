// The BIOS data area at 0040:0000, as far as the console reads it. The
// console (8086 assembly) takes its offsets and widths from here through
// the generated asm_offsets.inc.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;

struct [[gnu::packed]] bios_data_area {
    uint8_t before_video[0x49];
    uint8_t video_mode;          // 49h
    uint16_t columns;            // 4Ah
    uint16_t page_bytes;         // 4Ch: size of one display page
    uint16_t page_offset;        // 4Eh: the active page within video memory
    uint16_t cursor[8];          // 50h: per page, column in the low byte, row in the high
    uint16_t cursor_shape;       // 60h
    uint8_t active_page;         // 62h
    uint8_t before_rows[0x84 - 0x63];
    uint8_t last_row;            // 84h: rows - 1 (0 on BIOSes before the EGA)
};
static_assert(offsetof(bios_data_area, columns) == 0x4A);
static_assert(offsetof(bios_data_area, page_offset) == 0x4E);
static_assert(offsetof(bios_data_area, cursor) == 0x50);
static_assert(offsetof(bios_data_area, active_page) == 0x62);
static_assert(offsetof(bios_data_area, last_row) == 0x84);
