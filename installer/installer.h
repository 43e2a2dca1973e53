// The transient part of KORVE: runs once per start.
#pragma once

#include <cstdint>

// Runs the installation sequence. Returns only when a manager is already
// resident; otherwise ends in stay_resident.
void run_installer();

// 86, 286 or 386: the class of the processor (8086-only instructions).
extern "C" int16_t processor_class();

// Channel 0 of the timer to TIMER_DIVISOR, mode 3: about 200.03 Hz.
void program_timer();

// The mouse driver set-up, INT 33h functions 00h, 0Ch, 07h and 08h.
uint16_t mouse_reset();
void mouse_set_event_handler(uint16_t segment, uint16_t offset);
void mouse_set_ranges(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max);
