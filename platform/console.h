// Console output: fixed texts written straight to the screen at the cursor,
// never through DOS standard output.
#pragma once

#include <cstdint>

// Takes the attribute of the cell under the cursor as the program starts
// (bit 7, blink, cleared) as the attribute of everything written after.
void console_init();

// Writes the NUL-terminated text at DS:text from the cursor:
//   07h bell through INT 10h 0Eh, cursor unmoved; 08h one column left, never
//   past the left column; 0Ah one row down; 0Dh to the left column; any
//   other byte is stored at the cursor with the attribute, then the cursor
//   moves right, wrapping past the right edge and scrolling the whole screen
//   up past the bottom (new line blank in the attribute). Text modes write
//   video memory, graphics modes go through INT 10h 02h/09h. The hardware
//   cursor is set to the final position. Returns the bytes written.
uint16_t console_write(const char* text);
