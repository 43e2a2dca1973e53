// The installation sequence, on a 386 or later: each step a line of words,
// in the order that it runs.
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

void write_texts(console_text_name first, console_text_name last)
{
    for (unsigned n = first; n <= last; ++n) {
        console_write(console_text(static_cast<console_text_name>(n)));
    }
}

// Is a manager already resident? Only a manager answers FFFFh to function
// 0, and INT 61h is never called through a null vector. Says so on the
// console when one is, or when INT 61h belongs to another program.
bool manager_already_resident()
{
    const far_ptr service = get_vector(SERVICE_INT);
    if (service.offset == 0 && service.segment == 0) {
        return false;
    }
    if (raise_interrupt<SERVICE_INT>(KORVE_SVC_PRESENT) == PRESENT_ANSWER) {
        write_texts(TEXT_PRESENT_RULE_TOP, TEXT_PRESENT_RULE_BOTTOM);
        return true;
    }
    write_texts(TEXT_VECTOR_USED, TEXT_VECTOR_USED);
    return false;
}

// Registers the mouse event routine with the driver, before the ranges are
// set, and says whether a driver answered.
void set_up_mouse()
{
    if (mouse_reset() == 0) {
        write_texts(TEXT_MOUSE_MISSING, TEXT_MOUSE_MISSING);
        return;
    }
    write_texts(TEXT_MOUSE_FOUND, TEXT_MOUSE_FOUND);
    mouse_set_event_handler(code_segment(), code_address(mouse_event_handler).offset);
    mouse_set_ranges(0, MOUSE_RANGE_MAX, 0, MOUSE_RANGE_MAX);
}
}  // namespace

void run_installer()
{
    korve_block& block = resident_block;

    // The processor check ran in the start-up, before any 386 instruction.

    // Save the timer and keyboard vectors that the handlers pass on to (on
    // every start, before the presence check).
    block.old_timer_vector = get_vector(TIMER_INT);
    block.old_keyboard_vector = get_vector(KEYBOARD_INT);

    // Set the timer to 200.03 Hz (on every start: a second start puts the
    // rate back that another program changed).
    program_timer();

    // Ask whether a manager is already resident; if so, install nothing.
    if (manager_already_resident()) {
        return;
    }
    block.installed_flag = 1;

    // Write the banner, before any vector is hooked.
    write_texts(TEXT_BANNER_RULE_TOP, TEXT_BANNER_RULE_BOTTOM);

    // Hook the timer and the service interrupt, then INT 23h, 05h, 24h and
    // 09h as function 0 sets them again.
    set_vector(TIMER_INT, code_address(timer_handler));
    set_vector(SERVICE_INT, code_address(service_handler));
    rehook_vectors();

    // Register with the mouse driver, or say that there is none.
    set_up_mouse();

    // Stay resident with 3000 paragraphs; the exit processing puts back
    // INT 00h, 04h, 05h and 06h, and DOS INT 22h, 23h and 24h.
    stay_resident(RESIDENT_EXIT_STATUS, RESIDENT_PARAGRAPHS);
}
