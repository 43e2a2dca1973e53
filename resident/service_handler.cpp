#include <cstddef>

#include "dos.h"
#include "handlers.h"
#include "interrupts.h"
#include "resident_block.h"

namespace {

constexpr uint32_t answer(uint16_t ax, uint16_t bx)
{
    return static_cast<uint32_t>(bx) << 16 | ax;
}

constexpr uint16_t field(std::size_t offset)
{
    return static_cast<uint16_t>(offset);
}

// Functions 0 and 3 call out; kept apart so that the other functions run
// without saving registers of their own.
[[gnu::noinline]] uint32_t present(uint16_t bx)
{
    rehook_vectors();
    return answer(PRESENT_ANSWER, bx);
}

[[gnu::noinline]] uint32_t raise_break(uint16_t bx)
{
    raise_interrupt<BREAK_INT>(KORVE_SVC_RAISE_BREAK);
    return answer(KORVE_SVC_RAISE_BREAK, bx);
}

}  // namespace

void rehook_vectors()
{
    set_vector(BREAK_INT, code_address(break_handler));
    set_vector(PRINT_SCREEN_INT, code_address(print_screen_handler));
    set_vector(CRITICAL_ERROR_INT, code_address(critical_error_handler));
    set_vector(KEYBOARD_INT, code_address(keyboard_handler));
}

uint32_t service_call(uint16_t ax, uint16_t bx)
{
    // The block's segment is the data segment the stub loaded.
    const uint16_t block_segment = data_segment();
    switch (ax) {
    case KORVE_SVC_PRESENT:
        return present(bx);
    case KORVE_SVC_GET_TICKS: {
        // Interrupts are off for the whole service: the two reads are one value.
        const uint16_t high = block_word(offsetof(korve_block, tick_count) + 2);
        const uint16_t low = block_word(offsetof(korve_block, tick_count));
        return answer(high, low);
    }
    case KORVE_SVC_TICKS_PTR:
        return answer(block_segment, field(offsetof(korve_block, tick_count)));
    case KORVE_SVC_RAISE_BREAK:
        return raise_break(bx);
    case KORVE_SVC_MOUSE_PTR:
        return answer(block_segment, field(offsetof(korve_block, mouse_x)));
    case KORVE_SVC_BUTTONS_PTR:
        return answer(block_segment, field(offsetof(korve_block, button_left)));
    case KORVE_SVC_PAUSE_PTR:
        return answer(block_segment, field(offsetof(korve_block, pause_flag)));
    default:
        return answer(ax, bx);  // 7 to FFFFh: nothing changes
    }
}
