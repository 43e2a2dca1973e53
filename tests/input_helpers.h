// Helpers shared by the keyboard and mouse suites: the interrupted
// program's stack and the golden check that a handler entry gave every register,
// the flags and the interrupted stack back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "contexts.h"
#include "pcmodel/machine.h"

// The bytes at and above the interrupted SP of the model's idle client: the
// program's own stack, which a handler may only push below.
using pcm::IDLE_STACK_SEGMENT;
constexpr uint16_t WATCHED_STACK_BYTES = 64;

inline std::vector<uint8_t> fill_client_stack(pcm::Machine& m, const pcm::Regs& ctx)
{
    std::vector<uint8_t> pattern(WATCHED_STACK_BYTES);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(0x5C ^ (i * 13));
    }
    m.poke_bytes(IDLE_STACK_SEGMENT, ctx.sp(), pattern);
    return pattern;
}

inline std::vector<uint8_t> client_stack(const pcm::Machine& m, const pcm::Regs& ctx)
{
    return m.peek_bytes(IDLE_STACK_SEGMENT, ctx.sp(), WATCHED_STACK_BYTES);
}

// The entry returned to where it was delivered with every register equal.
inline void expect_returned_whole(const pcm::Entry& e)
{
    EXPECT_TRUE(e.returned);
    EXPECT_EQ(e.before.diff(e.after), "") << "registers changed by the handler";
}
