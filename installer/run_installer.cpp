#include "console.h"
#include "console_texts.h"
#include "dos.h"
#include "handlers.h"
#include "installer.h"
#include "interrupts.h"
#include "resident_block.h"

namespace {
constexpr uint16_t MOUSE_RANGE_MAX = 200;
constexpr uint8_t RESIDENT_EXIT_STATUS = 0;

void write_texts(unsigned first, unsigned last)
{
    for (unsigned n = first; n <= last; ++n) {
        console_write(console_text(n));
    }
}
}  // namespace

void run_installer()
{
    korve_block& block = resident_block;

    // 1. The processor check ran in the start-up, before any 386 instruction:
    //    this code runs on a 386 or later only.
    // 2.-4. On every start, before the presence check.
    block.old_timer_vector = get_vector(TIMER_INT);
    block.old_keyboard_vector = get_vector(KEYBOARD_INT);
    program_timer();

    // 5. Presence check: only a manager answers FFFFh to function 0.
    const far_ptr service = get_vector(SERVICE_INT);
    if (service.offset == 0 && service.segment == 0) {
        block.installed_flag = 1;
    } else if (raise_interrupt<SERVICE_INT>(KORVE_SVC_PRESENT) == PRESENT_ANSWER) {
        write_texts(4, 6);
    } else {
        write_texts(7, 7);
        block.installed_flag = 1;
    }
    // 6.
    if (block.installed_flag == 0) {
        return;
    }
    // 7. Banner, before any vector is hooked.
    write_texts(8, 11);

    // 8. The six hooks, in order: 08h, 61h, then 23h, 05h, 24h, 09h as
    //    function 0 sets them again.
    set_vector(TIMER_INT, code_address(timer_handler));
    set_vector(SERVICE_INT, code_address(service_handler));
    rehook_vectors();

    // 9. Mouse set-up: the handler is registered before the ranges are set.
    if (mouse_reset() != 0) {
        write_texts(12, 12);
        mouse_set_event_handler(code_segment(), code_address(mouse_event_handler).offset);
        mouse_set_ranges(0, MOUSE_RANGE_MAX, 0, MOUSE_RANGE_MAX);
    } else {
        write_texts(13, 13);
    }

    // 10.
    stay_resident(RESIDENT_EXIT_STATUS, RESIDENT_PARAGRAPHS);
}
