// KITPROM.COM: the promises of korve.h about interrupts, for the PC-model
// suite, which delivers an interrupt at each instruction of a run. One job
// per run, by the first character of the command tail; the results leave in
// the registers of the final INT 21h function 4Ch, which the model records.
//   T   korve_read_ticks once: BX = low word, CX = high word
//   P   korve_pause_pressed twice: BX = first answer, CX = second
//   F   the flags after korve_read_ticks and after korve_pause_pressed,
//       called with IF 0 (BX, CX) and with IF 1 (SI, DI)
// Exit status 1 when no manager is resident, 2 on a bad command tail.
#include "korve.h"

namespace {

[[noreturn]] void end_with(uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di)
{
    __asm__ volatile("int $0x21" : : "a"(0x4C00), "b"(bx), "c"(cx), "d"(dx), "S"(si), "D"(di) : "memory");
    __builtin_unreachable();
}

uint16_t flags_now()
{
    uint16_t f;
    __asm__ volatile("pushfw\n\tpopw %0" : "=r"(f) : : "memory");
    return f;
}

void set_if(bool on)
{
    if (on) {
        __asm__ volatile("sti" : : : "memory");
    } else {
        __asm__ volatile("cli" : : : "memory");
    }
}

}  // namespace

extern "C" int main()
{
    korve_far_ptr tail{0x82, 0};
    __asm__ volatile("movw %%cs, %0" : "=r"(tail.segment));
    const char job = static_cast<char>(korve_peek16(tail, 0) & 0xFF);
    if (!korve_present()) {
        return 1;
    }
    const korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    const korve_far_ptr pause = korve_pointer(KORVE_SVC_PAUSE_PTR);
    if (job == 'T') {
        const uint32_t t = korve_read_ticks(ticks);
        end_with(static_cast<uint16_t>(t), static_cast<uint16_t>(t >> 16), 0, 0, 0);
    }
    if (job == 'P') {
        const uint16_t first = static_cast<uint16_t>(korve_pause_pressed(pause));
        const uint16_t second = static_cast<uint16_t>(korve_pause_pressed(pause));
        end_with(first, second, 0, 0, 0);
    }
    if (job == 'F') {
        uint16_t after[4];
        for (int on = 0; on < 2; ++on) {
            set_if(on);
            korve_read_ticks(ticks);
            after[2 * on] = flags_now();
            set_if(on);
            korve_pause_pressed(pause);
            after[2 * on + 1] = flags_now();
        }
        set_if(true);
        end_with(after[0], after[1], 0, after[2], after[3]);
    }
    return 2;
}
