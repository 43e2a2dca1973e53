// The inputs on which both kits' tick conversions are checked (korve.h's
// korve_ticks_to_ms in KITCLI.COM, korve.inc's KORVE_TICKS_TO_MS in
// KITASM.COM), and the exact answer they must give.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Milliseconds at 1193182/5965 Hz exactly, rounded down; FFFFFFFFh where
// the result no longer fits 32 bits.
inline uint32_t exact_ms(uint32_t ticks)
{
    const uint64_t ms = uint64_t(ticks) * 5965000u / 1193182u;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ms);
}

// The edges of the arithmetic (a tick, the divisor 596591 and its
// neighbours, the last exact count 859124504 and the first beyond it, the
// shifts' limits) and 36 counts drawn at random, half of them below the limit.
inline std::vector<uint32_t> ms_table()
{
    std::vector<uint32_t> ticks = {0,         1,         2,          199,        200,        201,
                                   596590,    596591,    596592,     1193182,    200030,     12345678,
                                   859124503, 859124504, 859124505,  0x3FFFFFFF, 0x40000000, 0xFFFFFFFF};
    std::mt19937 rng(5965);
    for (int i = 0; i < 36; ++i) {
        ticks.push_back(i % 2 ? rng() : rng() % 859124505u);
    }
    return ticks;
}
