// BREAKS <file> <mode> <first step> <steps>: Ctrl-C, Ctrl-Break and Print
// Screen as the emulator's keyboard, BIOS and DOS raise them.
//   mode F: calls function 0 first, which puts the manager's silent
//           handlers on INT 23h and 05h; mode N: does not.
// Counters sit in front of INT 23h and 05h (they count, then jump on to
// the handler that was there); the one on INT 05h only during a W step, so
// that a program that DOS ends on Ctrl-C leaves no vector into freed
// memory (DOS gives INT 23h back itself). <steps> is a letter a step; for
// each (READYn.TXT / GOn.TXT, from <first step> on) the host sends keys,
// then writes GOn.TXT, and the client
//   R  reads the console through DOS (INT 21h function 08h, which checks
//      for Ctrl-C) under the probe's register pattern
//   W  waits (at most 2 s) for an INT 05h
// and records
//   P Rn <in> <out>    the registers around the read (probe.h)
//   C23 n  C05 n       the counters after the step (C05 of W steps only)
//   PS xx              the BIOS print-screen status byte 0050:0000
//   STEP n             the step done
// The report is saved after every step, so a program that DOS ends on
// Ctrl-C leaves the steps it finished. The screen is saved before the first
// step (BRKA.SCR) and after the last (BRKB.SCR).
#include "korve.h"
#include "probe.h"

extern "C" {
dos::far_ptr old23, old05;
uint16_t count23, count05;
extern char count23_entry[], count05_entry[];
}

// count23_entry, count05_entry: interrupt counters.
//   In: INT 23h or INT 05h. Out: on to old23 or old05, every register and
//   the flags as they came (the handler jumped to returns with IRET).
//   Modifies: count23 or count05.
__asm__(".section .text\n"
        ".globl count23_entry, count05_entry\n"
        "count23_entry:\n"
        "        incw    %cs:count23\n"
        "        ljmpw   *%cs:old23\n"
        "count05_entry:\n"
        "        incw    %cs:count05\n"
        "        ljmpw   *%cs:old05\n");

static dos::report out;
/* Empties the BIOS keyboard buffer, so each step reads only its own keys. */
static void flush_keys()
{
    for (int guard = 0; guard < 32 && dos::key_waiting(); ++guard) {
        dos::read_key();
    }
}

static void put_counter(uint8_t n, dos::far_ptr& old, char* entry)
{
    old = dos::get_vector(n);
    dos::set_vector(n, dos::cs(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)));
}

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 4)) {
        return 2;
    }
    const char* file = a.word[0];
    bool silent = a.word[1][0] == 'F';
    int first = (a.word[2][0] - '0') * 10 + (a.word[2][1] - '0');
    if (silent && !dos::manager_present_or_say_absent(out, file)) {
        return dos::ABSENT_STATUS;
    }
    out.vector_line("VEC", 0x23);
    out.vector_line("VEC", 0x05);
    put_counter(0x23, old23, count23_entry);
    out.save(file);
    dos::save_screen("BRKA.SCR");
    char reply[20];
    const char* steps = a.word[3];
    for (int i = 0; steps[i]; ++i) {
        int step = first + i;
        char kind = steps[i];
        flush_keys();
        if (kind == 'W') {
            put_counter(0x05, old05, count05_entry);
        }
        if (!dos::handshake(step, "breaks", reply, sizeof reply, 20 * 18)) {
            out.line16("NOGO", static_cast<uint16_t>(step));
            break;
        }
        if (kind == 'R') {
            probe_load(0x0800, PROBE_FLAGS_CLEAR);
            probe_0x21();
            char name[4] = {'R', static_cast<char>('0' + step / 10), static_cast<char>('0' + step % 10), 0};
            probe_record(out, name);
        } else if (kind == 'W') {
            uint32_t start = dos::bios_ticks();
            while (count05 == 0 && dos::ticks_since(start) < 36) {
                dos::idle();
            }
            uint16_t fl = korve_interrupts_off();
            dos::set_vector(0x05, old05.seg, old05.off);
            korve_interrupts_restore(fl);
        } else {
            break;
        }
        out.line16("C23", count23);
        out.line16("C05", count05);
        out.line16("PS", dos::peek8(0x50, 0));
        out.line16("STEP", static_cast<uint16_t>(step));
        out.save(file);
    }
    dos::save_screen("BRKB.SCR");
    uint16_t fl = korve_interrupts_off();
    dos::set_vector(0x23, old23.seg, old23.off);
    korve_interrupts_restore(fl);
    return out.save(file) ? 0 : 1;
}
