// MOUSE <file>: follows the host's mouse steps through the pointers of
// functions 4 (position) and 5 (buttons). For step n it writes READYn.TXT;
// the host moves or clicks, then writes GOn.TXT with what it expects as
// hexadecimal words "xmin xmax ymin ymax left middle right" (or nothing to
// end). The client waits, up to 2 s of emulated time, until the fields
// match, and then records what it read, matching or not:
//   R n x y left middle right ok
#include "korve.h"
#include "dosio.h"

static dos::report out;

struct mouse_state {
    uint16_t x, y, left, middle, right;
};

static mouse_state read_state(korve_far_ptr pos, korve_far_ptr buttons)
{
    uint16_t fl = korve_interrupts_off();
    mouse_state m;
    m.x = korve_peek16(pos, 0);
    m.y = korve_peek16(pos, 2);
    m.left = korve_peek16(buttons, 0);
    m.middle = korve_peek16(buttons, 2);
    m.right = korve_peek16(buttons, 4);
    korve_interrupts_restore(fl);
    return m;
}

static bool matches(const mouse_state& m, const uint16_t* w)
{
    return m.x >= w[0] && m.x <= w[1] && m.y >= w[2] && m.y <= w[3] && m.left == w[4] &&
           m.middle == w[5] && m.right == w[6];
}

int main()
{
    dos::args a;
    if (int status = dos::start_with_manager(a, out); status >= 0) {
        return status;
    }
    korve_far_ptr pos = korve_pointer(KORVE_SVC_MOUSE_PTR);
    korve_far_ptr buttons = korve_pointer(KORVE_SVC_BUTTONS_PTR);
    out.str("PTR ");
    out.h16(pos.segment);
    out.ch(':');
    out.h16(pos.offset);
    out.ch(' ');
    out.h16(buttons.segment);
    out.ch(':');
    out.h16(buttons.offset);
    out.nl();
    char reply[80];
    for (int step = 1; step < 100; ++step) {
        if (!dos::handshake(step, "mouse", reply, sizeof reply, 20 * 18)) {
            out.line16("NOGO", static_cast<uint16_t>(step));
            break;
        }
        uint16_t want[7];
        if (dos::parse_hex_words(reply, want, 7) != 7) {
            break;
        }
        uint32_t start = dos::bios_ticks();
        mouse_state m = read_state(pos, buttons);
        while (!matches(m, want) && dos::ticks_since(start) < 36) {
            m = read_state(pos, buttons);
        }
        out.str("R ");
        out.hex(static_cast<uint32_t>(step), 2);
        const uint16_t v[] = {m.x, m.y, m.left, m.middle, m.right, static_cast<uint16_t>(matches(m, want))};
        for (uint16_t x : v) {
            out.ch(' ');
            out.h16(x);
        }
        out.nl();
    }
    return out.save(a.word[0]) ? 0 : 1;
}
