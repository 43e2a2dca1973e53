// PAUSEKEY <file> (PAUSE is a shell command): the Pause key seen through the pointer of function 6, and
// ordinary keys still reaching the BIOS keyboard buffer afterwards.
// Steps (READYn.TXT / GOn.TXT with the host):
//   1  flag cleared; the host presses Pause; the client waits for the flag
//      and for the whole key sequence (last_scan_code C5h, its last byte:
//      DOSBox sends half of it only when the key comes up)
//   2  flag cleared again; the host types keys, GO2 holds their count (hex);
//      the client reads them with INT 16h
//   3  the host presses Pause once more; the client waits as in step 1
// Lines: F<n> flag (after the wait of step n), L<n> last_scan_code then,
// S<n> the BIOS keyboard flags at 0040:0017 then (S0 before step 1), C flag
// (right after a clear), K scan:ascii (each key read), B n (keys in the
// buffer after step 1).
#include "korve.h"
#include "dosio.h"

static dos::report out;

constexpr uint16_t PAUSE_LAST_BYTE = 0xC5;

/* The BIOS keyboard flags byte at 0040:0017 (Num Lock is bit 5). */
static uint16_t bios_flags()
{
    return korve_peek16_at(0x40, 0x17) & 0xFF;
}

/* Waits, up to max_ticks, for pause_flag 1 and the Pause key's last byte;
 * records both as F<step> and L<step>. */
static void wait_pause(korve_far_ptr flag, char step, uint16_t max_ticks)
{
    korve_far_ptr scan = {static_cast<uint16_t>(offsetof(korve_block, last_scan_code)), flag.segment};
    uint32_t start = dos::bios_ticks();
    uint16_t v = korve_peek16(flag, 0);
    uint16_t last = korve_peek16(scan, 0);
    while ((v != 1 || last != PAUSE_LAST_BYTE) && dos::ticks_since(start) < max_ticks) {
        v = korve_peek16(flag, 0);
        last = korve_peek16(scan, 0);
    }
    char name[3] = {'F', step, 0};
    out.line16(name, v);
    name[0] = 'L';
    out.line16(name, last);
    name[0] = 'S';
    out.line16(name, bios_flags());
}

static void clear_flag(korve_far_ptr flag)
{
    korve_poke16(flag, 0, 0);
    out.line16("C", korve_peek16(flag, 0));
}

int main()
{
    dos::args a;
    if (int status = dos::start_with_manager(a, out); status >= 0) {
        return status;
    }
    korve_far_ptr flag = korve_pointer(KORVE_SVC_PAUSE_PTR);
    while (dos::key_waiting()) {
        dos::read_key();
    }
    char reply[40];
    out.line16("S0", bios_flags());
    clear_flag(flag);
    if (!dos::handshake(1, "pause", reply, sizeof reply, 20 * 18)) {
        out.line16("NOGO", 1);
        return out.save(a.word[0]) ? 1 : 1;
    }
    wait_pause(flag, '1', 36);
    uint16_t buffered = 0;
    while (dos::key_waiting()) {
        out.line16("X", dos::read_key());
        ++buffered;
    }
    out.line16("B", buffered);

    clear_flag(flag);
    if (!dos::handshake(2, "keys", reply, sizeof reply, 20 * 18)) {
        out.line16("NOGO", 2);
        return out.save(a.word[0]) ? 1 : 1;
    }
    uint16_t count = 0;
    dos::parse_hex_words(reply, &count, 1);
    uint32_t start = dos::bios_ticks();
    for (uint16_t got = 0; got < count && dos::ticks_since(start) < 36;) {
        if (dos::key_waiting()) {
            out.line16("K", dos::read_key());
            ++got;
        }
    }
    out.line16("F2", korve_peek16(flag, 0));

    if (!dos::handshake(3, "pause", reply, sizeof reply, 20 * 18)) {
        out.line16("NOGO", 3);
        return out.save(a.word[0]) ? 1 : 1;
    }
    wait_pause(flag, '3', 36);
    return out.save(a.word[0]) ? 0 : 1;
}
