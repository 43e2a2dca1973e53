// The program's ends: the normal end, the end that stays resident, and the
// exit processing that puts back the vectors which the start-up saved
// (INT 00h, 04h, 05h, 06h). The vector calls are in interrupts.h.
#pragma once

#include <cstdint>

#include "interrupts.h"

// Saves INT 00h, 04h, 05h and 06h for the exit processing.
void save_exit_vectors();

// Exit processing, then INT 21h function 4Ch.
[[noreturn]] void exit_program(uint8_t status);

// Exit processing, then INT 21h function 31h keeping `paragraphs` from the
// program segment prefix on. DOS restores INT 22h, 23h and 24h from the prefix.
[[noreturn]] void stay_resident(uint8_t status, uint16_t paragraphs);
