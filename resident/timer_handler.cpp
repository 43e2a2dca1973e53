#include <cstddef>

#include "handlers.h"
#include "resident_block.h"

namespace {
constexpr uint16_t TICK_LOW = offsetof(korve_block, tick_count);
constexpr uint16_t TICK_HIGH = TICK_LOW + 2;
}  // namespace

uint64_t timer_tick()
{
    const uint32_t count = live_block().tick_count + 1;
    // High word first: a reader with interrupts off never sees a half-updated count.
    block_word(TICK_HIGH) = static_cast<uint16_t>(count >> 16);
    block_word(TICK_LOW) = static_cast<uint16_t>(count);
    // The chain decision comes from the count itself; there is no second counter.
    // One division gives both halves of the answer where DIV leaves them.
    return static_cast<uint64_t>(count % BIOS_CHAIN_RATIO) << 32 | count / BIOS_CHAIN_RATIO;
}
