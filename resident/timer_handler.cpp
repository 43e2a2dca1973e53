#include "handlers.h"
#include "resident_block.h"

namespace {
constexpr uint32_t BIOS_CHAIN_RATIO = 11;
constexpr uint16_t TICK_LOW = 0x08;
constexpr uint16_t TICK_HIGH = 0x0A;
}  // namespace

uint32_t timer_tick()
{
    const uint32_t count = live_block().tick_count + 1;
    // High word first: a reader with interrupts off never sees a half-updated count.
    block_word(TICK_HIGH) = static_cast<uint16_t>(count >> 16);
    block_word(TICK_LOW) = static_cast<uint16_t>(count);
    // The chain decision comes from the count itself; there is no second counter.
    return count % BIOS_CHAIN_RATIO;
}
