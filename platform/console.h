// Console output: fixed texts written straight to the screen at the cursor,
// never through DOS standard output. The writer is 8086 code
// (platform/console.S), shared with the start-up's warning below the 386;
// these inline calls reach it from compiled code with a near call. Like
// every interrupt the manager issues, they keep DS, ES and EBP and count
// every other register as changed.
#pragma once

#include <cstdint>

// Takes the attribute of the cell under the cursor as the program starts
// (bit 7, blink, cleared) as the attribute of everything written after;
// 07h on a graphics screen.
inline void console_init()
{
    asm volatile("pushl %%ebp\n\t"
                 "callw console_init\n\t"
                 "popl %%ebp"
                 :
                 :
                 : "eax", "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

// Writes the NUL-terminated text at DS:text from the cursor:
//   07h bell through INT 10h 0Eh, cursor unmoved; 08h one column left, never
//   past the left column; 0Ah one row down; 0Dh to the left column; any
//   other byte is stored at the cursor with the attribute, then the cursor
//   moves right, wrapping past the right edge and scrolling the whole screen
//   up past the bottom (new line blank: in the attribute in text modes, in
//   colour 0 in graphics modes). Text modes write the active page's video
//   memory, graphics modes go through INT 10h 02h/09h/06h. The hardware
//   cursor is set to the final position. Returns the bytes written.
inline uint16_t console_write(const char* text)
{
    uint16_t written;
    asm volatile("pushl %%ebp\n\t"
                 "callw console_write\n\t"
                 "popl %%ebp"
                 : "=a"(written), "+S"(text)
                 :
                 : "ebx", "ecx", "edx", "edi", "cc", "memory");
    return written;
}
