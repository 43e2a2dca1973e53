// I/O ports: the 8259 at 20h, the 8253/8254 timer at 40h-43h, the keyboard at 60h/61h.
#pragma once

#include <cstdint>

#include "korve.h"

inline constexpr uint16_t PIC_COMMAND_PORT = 0x20;
inline constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;  // non-specific EOI
inline constexpr uint16_t TIMER_CHANNEL0_PORT = 0x40;
inline constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
inline constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
inline constexpr uint16_t KEYBOARD_CONTROL_PORT = 0x61;

// One IN or OUT instruction: the call layer of korve.h, which the manager shares.
inline uint8_t port_in(uint16_t port) { return korve_port_in(port); }
inline void port_out(uint16_t port, uint8_t value) { korve_port_out(port, value); }
