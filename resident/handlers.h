// The resident handlers: the entry stubs that the vectors point at
// (platform/handler_stubs.S) and the C++ bodies that they call.
#pragma once

#include <cstdint>

inline constexpr uint8_t PRINT_SCREEN_INT = 0x05;
inline constexpr uint8_t TIMER_INT = 0x08;
inline constexpr uint8_t KEYBOARD_INT = 0x09;
inline constexpr uint8_t BREAK_INT = 0x23;
inline constexpr uint8_t CRITICAL_ERROR_INT = 0x24;
inline constexpr uint8_t SERVICE_INT = 0x61;

inline constexpr uint16_t PRESENT_ANSWER = 0xFFFF;

// critical_error_handler's answer in AL: Fail (0 Ignore, 1 Retry, 2 Abort).
inline constexpr uint8_t CRITICAL_ERROR_FAIL = 3;

// One timer interrupt in BIOS_CHAIN_RATIO goes to the previous handler (11).
extern "C" const uint32_t BIOS_CHAIN_RATIO;

extern "C" {

// Entry points (vector targets); not callable from C++.
void timer_handler();
void keyboard_handler();
void service_handler();
void mouse_event_handler();
void break_handler();
void print_screen_handler();
void critical_error_handler();

// Bodies, called by the stubs with DS = the manager's data segment and SS
// the interrupted program's: they take and give scalars in registers and
// address no memory through the stack.

// Counts one timer interrupt; answers the new count modulo 11 in the high
// half (EDX, 0 = chain) and the quotient in the low half (EAX, unused).
[[gnu::regparm(3)]] uint64_t timer_tick();

// Reads and stores the keyboard byte, traps E1h; answers 0 when trapped.
[[gnu::regparm(3)]] uint16_t keyboard_byte();

// Serves INT 61h function `ax`; answers the new BX in the high word and the
// new AX in the low word.
[[gnu::regparm(3)]] uint32_t service_call(uint16_t ax, uint16_t bx);

// Stores a mouse driver event (the regparm order matches AX, DX, CX).
[[gnu::regparm(3)]] void mouse_event(uint16_t mask, uint16_t y, uint16_t x);
}

// Sets INT 23h, 05h, 24h and 09h to the manager's handlers, in that order.
void rehook_vectors();
