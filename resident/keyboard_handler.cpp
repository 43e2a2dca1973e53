#include "handlers.h"
#include "ports.h"
#include "resident_block.h"

namespace {
constexpr uint16_t PAUSE_PREFIX = 0xE1;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE = 0x80;
}  // namespace

uint16_t keyboard_byte()
{
    volatile korve_block& block = live_block();
    block.last_scan_code = port_in(KEYBOARD_DATA_PORT);
    if (block.last_scan_code != PAUSE_PREFIX) {
        return 1;
    }
    // Acknowledge the byte to the keyboard (pulse bit 7 of port 61h, the
    // other bits as read) and to the interrupt controller; pass nothing on.
    const uint8_t control = port_in(KEYBOARD_CONTROL_PORT);
    port_out(KEYBOARD_CONTROL_PORT, control | KEYBOARD_ACKNOWLEDGE);
    port_out(KEYBOARD_CONTROL_PORT, control & ~KEYBOARD_ACKNOWLEDGE);
    port_out(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
    block.pause_flag = 1;
    return 0;
}
