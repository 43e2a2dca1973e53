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

// The fewest ticks that last at least `ms` milliseconds at exactly
// 1193182/5965 Hz: ceil(ms * 596591 / 2982500). Every ms fits 32 bits.
inline uint32_t exact_ticks(uint32_t ms)
{
    return uint32_t((uint64_t(ms) * 596591u + 2982499u) / 2982500u);
}

// The edges of the inverse conversion (a tick is 4.99924 ms, so 5 ms are
// 2 ticks; 2982500 ms are exactly 596591 ticks; the largest ms) and 24
// drawn at random.
inline std::vector<uint32_t> ticks_table()
{
    std::vector<uint32_t> ms = {0,       1,       4,       5,       6,        999,        1000,       1001,
                                2982499, 2982500, 2982501, 5965000, 0xFFFF,   0x10000,    0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 rng(596591);
    for (int i = 0; i < 24; ++i) {
        ms.push_back(rng());
    }
    return ms;
}

// The ranges on which the clients sweep their ms-to-ticks conversion
// against their ticks-to-ms one: every ms of one whole period of the ratio
// (2982500 ms, 596591 ticks) and on, the whole 32-bit range with an odd
// step, the top of the range, each period's edges up to the top, the low
// word's carry at every high word, and in every period the two ms at which
// the rounding up turns.
struct MsRange {
    uint32_t start, step, count;
};

inline std::vector<MsRange> ms_ranges()
{
    std::vector<MsRange> v;
    for (uint32_t from = 0; from < 3000000; from += 250000) {
        v.push_back({from, 1, 250000});  // one client run each
    }
    v.insert(v.end(), {
        {0x9E3779B9u, 0x9E3779B1u, 200000},
        {0xFFFFFFFFu - 99999, 1, 100000},
        {0x0000FFFEu, 0x00010000u, 65535},
    });
    for (uint32_t d = 0; d < 5; ++d) {
        v.push_back({2982498u + d, 2982500u, 1440});  // 2982500 k - 2 to + 2
    }
    // Where the rounding up turns: ms * 596591 leaves 1 (1075011 * 596591 =
    // 1 modulo 2982500) and 2982499 over a multiple, in every period.
    v.push_back({1075011u, 2982500u, 1440});
    v.push_back({1907489u, 2982500u, 1440});
    return v;
}

// What a sweep of `r` must answer: the sum of its exact tick counts,
// modulo 2^32.
inline uint32_t exact_ticks_sum(const MsRange& r)
{
    uint32_t sum = 0, ms = r.start;
    for (uint32_t i = 0; i < r.count; ++i, ms += r.step) {
        sum += exact_ticks(ms);
    }
    return sum;
}

// Numbers for the decimal printers: one digit and two, each word's edges,
// a power of ten, the largest; and numbers whose quotient by 10 has a low
// word of 0 (655360 = A0000h: a tick count after 54.6 minutes; 6553600 and
// 1310720 the same, with 0 digits after it), so that a printer that stops
// at a zero low word instead of a zero quotient prints too few digits.
inline std::vector<uint32_t> decimal_table()
{
    return {0,       9,       10,      99,      65535,       65536,      655360,
            1310720, 6553600, 1000000, 1193182, 0x80000000u, 4294967295u};
}
