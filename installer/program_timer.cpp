#include "installer.h"
#include "korve.h"
#include "ports.h"

namespace {
constexpr uint16_t TIMER_DIVISOR = KORVE_TIMER_DIVISOR;  // 1193182 Hz / 5965 = 200.0305 Hz
constexpr uint8_t CHANNEL0_LOBYTE_HIBYTE_MODE3_BINARY = 0x36;
}  // namespace

void program_timer()
{
    // Three writes with nothing else to the timer between them; interrupts stay enabled.
    port_out(TIMER_CONTROL_PORT, CHANNEL0_LOBYTE_HIBYTE_MODE3_BINARY);
    port_out(TIMER_CHANNEL0_PORT, TIMER_DIVISOR & 0xFF);
    port_out(TIMER_CHANNEL0_PORT, TIMER_DIVISOR >> 8);
}
