#include "handlers.h"
#include "resident_block.h"

namespace {
constexpr uint16_t LEFT_PRESSED = 0x02;
constexpr uint16_t LEFT_RELEASED = 0x04;
constexpr uint16_t RIGHT_PRESSED = 0x08;
constexpr uint16_t RIGHT_RELEASED = 0x10;
constexpr uint16_t MIDDLE_PRESSED = 0x20;
constexpr uint16_t MIDDLE_RELEASED = 0x40;
}  // namespace

void mouse_event(uint16_t mask, uint16_t y, uint16_t x)
{
    volatile korve_block& block = live_block();
    block.mouse_x = x;
    block.mouse_y = y;
    // A press wins over a release of the same button in one call.
    if (mask & LEFT_PRESSED) {
        block.button_left = 1;
    } else if (mask & LEFT_RELEASED) {
        block.button_left = 0;
    }
    if (mask & MIDDLE_PRESSED) {
        block.button_middle = 1;
    } else if (mask & MIDDLE_RELEASED) {
        block.button_middle = 0;
    }
    if (mask & RIGHT_PRESSED) {
        block.button_right = 1;
    } else if (mask & RIGHT_RELEASED) {
        block.button_right = 0;
    }
}
