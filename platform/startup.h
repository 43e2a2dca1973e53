// The process start-up (platform/startup.S): what it shares with C++.
#pragma once

#include <cstdint>

// stack_length is raised to at least this before the stack is sized.
inline constexpr uint16_t MIN_STACK_LENGTH = 512;

// Program segment prefix offset 02h: the segment just past the memory block
// that DOS gave the program.
inline constexpr uint16_t PSP_BLOCK_END = 0x02;
// When the block cannot hold the start-up, its message runs on a stack that
// ends here in the program segment prefix: the command tail and the two file
// control blocks below it (5Ch-FFh, 164 bytes) lie inside any block DOS
// loads the program into, and nothing on that path reads them.
inline constexpr uint16_t SMALL_BLOCK_STACK_TOP = 0x100;
