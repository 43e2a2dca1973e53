// The process start-up (platform/startup.S): what it shares with C++.
#pragma once

#include <cstdint>

// stack_length is raised to at least this before the stack is sized.
inline constexpr uint16_t MIN_STACK_LENGTH = 512;
