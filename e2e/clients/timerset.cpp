// TIMERSET: what other programs do to the timer, for the checks of what
// the kit and the monitor then say.
//   TIMERSET D n   sets timer channel 0 to divisor n (hexadecimal; 0 is
//                  65536, the BIOS's 18.2 Hz) and ends, as a game does
//   TIMERSET B     puts INT 08h back to the vector the manager found
//                  (old_timer_vector, through function 2's segment), as a
//                  program does that saved INT 08h before KORVE started:
//                  the manager's count stops
// Exit status 0, 1 when no manager is resident (B), 2 on a bad tail.
#include "dosio.h"

int main()
{
    dos::args a;
    dos::parse_args(a);
    if (a.count == 2 && a.word[0][0] == 'D') {
        uint16_t divisor = 0;
        dos::parse_hex_words(a.word[1], &divisor, 1);
        dos::outb(0x43, 0x36);  // channel 0, lobyte/hibyte, mode 3
        dos::outb(0x40, static_cast<uint8_t>(divisor));
        dos::outb(0x40, static_cast<uint8_t>(divisor >> 8));
        return 0;
    }
    if (a.count == 1 && a.word[0][0] == 'B') {
        if (!korve_installed()) {
            return 1;
        }
        const korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
        const uint16_t off = dos::peek16(ticks.segment, KORVE_OFF_OLD_TIMER_VECTOR);
        const uint16_t seg = dos::peek16(ticks.segment, KORVE_OFF_OLD_TIMER_VECTOR + 2);
        dos::set_vector(0x08, seg, off);
        return 0;
    }
    return 2;
}
