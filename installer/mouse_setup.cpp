#include "interrupts.h"
#include "installer.h"

namespace {
constexpr uint8_t MOUSE_INT = 0x33;
constexpr uint16_t MOUSE_EVENT_MASK = 0x7F;  // all seven event conditions

// One INT 33h call, ES = es: AX and BX as the driver answers.
int_answer mouse_call(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t es = data_segment())
{
    return raise_interrupt<MOUSE_INT>(ax, cx, dx, es);
}
}  // namespace

uint16_t mouse_reset()
{
    // With a null vector INT 33h would jump to address 0: no driver.
    const far_ptr vector = get_vector(MOUSE_INT);
    if (vector.offset == 0 && vector.segment == 0) {
        return 0;
    }
    const int_answer r = mouse_call(0x0000, 0, 0);
    return r.ax != 0 ? r.bx : 0;
}

void mouse_set_event_handler(uint16_t segment, uint16_t offset)
{
    mouse_call(0x000C, MOUSE_EVENT_MASK, offset, segment);
}

void mouse_set_ranges(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max)
{
    mouse_call(0x0007, x_min, x_max);
    mouse_call(0x0008, y_min, y_max);
}
