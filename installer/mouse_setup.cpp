#include "dos.h"
#include "installer.h"

namespace {
constexpr uint8_t MOUSE_INT = 0x33;
constexpr uint16_t MOUSE_EVENT_MASK = 0x7F;  // all seven event conditions

struct mouse_answer {
    uint16_t ax;
    uint16_t bx;
};

// One INT 33h call with ES = es. DS, ES and EBP are kept; the driver may
// change the rest.
mouse_answer mouse_call(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t es = data_segment())
{
    mouse_answer r;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "movw %w4, %%es\n\t"
                 "int $0x33\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "=a"(r.ax), "=b"(r.bx), "+c"(cx), "+d"(dx)
                 : "b"(es), "a"(ax)
                 : "esi", "edi", "cc", "memory");
    return r;
}
}  // namespace

uint16_t mouse_reset()
{
    // With a null vector INT 33h would jump to address 0: no driver.
    const far_ptr vector = get_vector(MOUSE_INT);
    if (vector.offset == 0 && vector.segment == 0) {
        return 0;
    }
    const mouse_answer r = mouse_call(0x0000, 0, 0);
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
