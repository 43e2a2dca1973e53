// The transient part of KORVE: runs once per start.
#pragma once

#include <cstdint>

// The start-up (platform/startup.S) runs processor_class (installer/
// processor_class.S, 8086 code) before any compiled code: below this class
// it writes texts 1-3 and ends with BELOW_386_STATUS, installing nothing.
inline constexpr int16_t PROCESSOR_THRESHOLD = 386;
inline constexpr uint8_t BELOW_386_STATUS = 2;
// Before that, the start-up compares the paragraphs it needs (from the
// program segment prefix to the top of its stack) with the memory block DOS
// gave it; when they do not fit it writes text 14 and ends with this status,
// having written nothing outside the block.
inline constexpr uint8_t SMALL_BLOCK_STATUS = 3;
// The normal end when a manager is already resident.
inline constexpr uint8_t ALREADY_INSTALLED_STATUS = 1;
// Paragraphs that stay resident from the program segment prefix on; the
// linker script proves that everything the handlers use lies inside them.
inline constexpr uint16_t RESIDENT_PARAGRAPHS = 3000;

// Runs the installation sequence on a 386 or later. Returns only when a
// manager is already resident; otherwise ends in stay_resident.
void run_installer();

// Channel 0 of the timer to TIMER_DIVISOR, mode 3: about 200.03 Hz.
void program_timer();

// The mouse driver set-up, INT 33h functions 00h, 0Ch, 07h and 08h.
uint16_t mouse_reset();
void mouse_set_event_handler(uint16_t segment, uint16_t offset);
void mouse_set_ranges(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max);
