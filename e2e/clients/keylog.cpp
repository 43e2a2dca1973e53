// KEYLOG: every byte of the keyboard interface, seen in front of the manager
// and behind it.
//   KEYLOG R      stays resident with a logger on INT 09h; started before
//                 KORVE, it is the handler that the manager chains to, so
//                 it sees exactly the bytes that the manager passes on
//   KEYLOG file   puts a second logger in front of the manager (after
//                 function 0) and runs the host's steps. For step n it
//                 writes READYn.TXT; the host's GOn.TXT says what comes:
//                   K n             n bytes from keys the host sends
//                   I b1 b2 ...     these bytes, injected one by one through
//                                   the keyboard controller (command D2h)
//                   END             (or nothing) ends
//                 The client waits for the bytes in front, then for three
//                 quiet BIOS ticks, and records
//                   S n             the step
//                   FRONT b...      bytes that reached INT 09h
//                   BACK b...       bytes that the manager passed on
//                   FLAG f LAST l   pause_flag and last_scan_code
//                   KEYS k...       what INT 16h then returns (scan:ascii)
//                 then clears both logs and pause_flag.
//   BACKLOG ssss:oooo / NOBACK      the resident logger found (or not) behind
//                 the manager, through its old_keyboard_vector
#include "korve.h"
#include "dosio.h"

extern "C" {
dos::far_ptr log_old09;
uint16_t log_count;
uint8_t log_bytes[256];
extern char log_entry[];
extern char bss_end[];
}

// The logger's signature: the same offset in every copy of this program.
static const char SIGNATURE[] = "KEYLOG-1";

// log_entry: INT 09h logger.
//   In: an IRQ 1 (or a software INT 09h). Out: chained to log_old09.
//   Uses: port 60h (read only), log_count, log_bytes (ring of 256).
//   Modifies: nothing the interrupted program sees (flags come back with
//   the IRET of the handler chained to).
__asm__(".section .text\n"
        ".globl log_entry\n"
        "log_entry:\n"
        "        pushw   %ax\n"
        "        pushw   %bx\n"
        "        inb     $0x60, %al\n"
        "        movw    %cs:log_count, %bx\n"
        "        andw    $0xFF, %bx\n"
        "        movb    %al, %cs:log_bytes(%bx)\n"
        "        incw    %cs:log_count\n"
        "        popw    %bx\n"
        "        popw    %ax\n"
        "        ljmpw   *%cs:log_old09\n");

static dos::report out;

static uint16_t entry_offset()
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(log_entry));
}

static void hook(dos::far_ptr& old)
{
    old = dos::get_vector(0x09);
    uint16_t fl = korve_interrupts_off();
    log_old09 = old;
    dos::set_vector(0x09, dos::cs(), entry_offset());
    korve_interrupts_restore(fl);
}

static int go_resident()
{
    dos::far_ptr old;
    hook(old);
    uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(bss_end) + 15) / 16);
    __asm__ volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs) : "memory");
    return 1;
}

/* The resident logger's segment, when the manager chains to one; else 0. */
static uint16_t find_back(korve_far_ptr block)
{
    uint16_t off = korve_peek16(block, offsetof(korve_block, old_keyboard_vector));
    uint16_t seg = korve_peek16(block, offsetof(korve_block, old_keyboard_vector) + 2);
    if (off != entry_offset()) {
        return 0;
    }
    for (uint16_t i = 0; i < sizeof SIGNATURE; ++i) {
        uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&SIGNATURE[i]));
        if (dos::peek8(seg, at) != static_cast<uint8_t>(SIGNATURE[i])) {
            return 0;
        }
    }
    return seg;
}

static uint16_t count_at(uint16_t seg)
{
    return dos::peek16(seg, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&log_count)));
}

static void log_line(const char* name, uint16_t seg)
{
    uint16_t fl = korve_interrupts_off();
    uint16_t n = count_at(seg);
    uint8_t bytes[256];
    for (uint16_t i = 0; i < n && i < 256; ++i) {
        bytes[i] = dos::peek8(seg, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&log_bytes[i])));
    }
    korve_interrupts_restore(fl);
    out.str(name);
    for (uint16_t i = 0; i < n && i < 256; ++i) {
        out.ch(' ');
        out.hex(bytes[i], 2);
    }
    out.nl();
}

static void clear_log(uint16_t seg)
{
    dos::poke16(seg, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&log_count)), 0);
}

static bool input_empty()
{
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        if (!(dos::inb(0x64) & 0x02)) {
            return true;
        }
    }
    return false;
}

/* Waits, up to max_ticks, until the front log holds at least n bytes. */
static bool wait_front(uint16_t n, uint16_t max_ticks)
{
    uint32_t start = dos::bios_ticks();
    while (count_at(dos::cs()) < n) {
        if (dos::ticks_since(start) > max_ticks) {
            return false;
        }
    }
    return true;
}

/* One byte through the keyboard controller: command D2h, "write keyboard
 * output buffer", then the byte to port 60h; it comes back as IRQ 1. */
static bool inject(uint8_t b)
{
    uint16_t before = count_at(dos::cs());
    if (!input_empty()) {
        return false;
    }
    dos::outb(0x64, 0xD2);
    if (!input_empty()) {
        return false;
    }
    dos::outb(0x60, b);
    return wait_front(static_cast<uint16_t>(before + 1), 18);
}

/* After the expected bytes: three BIOS ticks without a new one (at most 36). */
static void wait_quiet()
{
    uint32_t start = dos::bios_ticks();
    uint16_t n = count_at(dos::cs());
    uint32_t since = start;
    for (;;) {
        uint32_t now = dos::bios_ticks();
        uint16_t m = count_at(dos::cs());
        if (m != n) {
            n = m;
            since = now;
        }
        if (dos::ticks_between(since, now) >= 3 || dos::ticks_between(start, now) > 36) {
            return;
        }
        dos::idle();
    }
}

static void read_keys()
{
    out.str("KEYS");
    for (int guard = 0; guard < 32 && dos::key_waiting(); ++guard) {
        out.ch(' ');
        out.h16(dos::read_key());
    }
    out.nl();
}

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    if (a.word[0][0] == 'R' && a.word[0][1] == 0) {
        return go_resident();
    }
    if (!dos::manager_present_or_say_absent(out, a.word[0])) {
        return dos::ABSENT_STATUS;
    }
    korve_far_ptr block = korve_pointer(KORVE_SVC_TICKS_PTR);
    block.offset = 0;
    korve_far_ptr flag = korve_pointer(KORVE_SVC_PAUSE_PTR);
    uint16_t back = find_back(block);
    if (back) {
        out.str("BACKLOG ");
        out.h16(back);
        out.ch(':');
        out.h16(entry_offset());
        out.nl();
    } else {
        out.str("NOBACK");
        out.nl();
    }
    dos::far_ptr before;
    hook(before);
    out.str("FRONTOF ");
    out.h16(before.seg);
    out.ch(':');
    out.h16(before.off);
    out.nl();
    korve_poke16(flag, 0, 0);
    char reply[100];
    for (int step = 1; step < 40; ++step) {
        if (!dos::handshake(step, "keys", reply, sizeof reply, 20 * 18)) {
            out.line16("NOGO", static_cast<uint16_t>(step));
            break;
        }
        uint16_t words[32];
        int n = dos::parse_hex_words(reply + 1, words, 32);
        if (reply[0] == 'K' && n == 1) {
            wait_front(words[0], 36);
        } else if (reply[0] == 'I') {
            for (int i = 0; i < n; ++i) {
                if (!inject(static_cast<uint8_t>(words[i]))) {
                    out.line16("NOINJECT", words[i]);
                    break;
                }
            }
        } else {
            break;
        }
        wait_quiet();
        out.line16("S", static_cast<uint16_t>(step));
        log_line("FRONT", dos::cs());
        if (back) {
            log_line("BACK", back);
        }
        out.line16("FLAG", korve_peek16(flag, 0));
        out.line16("LAST", korve_peek16(block, offsetof(korve_block, last_scan_code)));
        read_keys();
        uint16_t fl = korve_interrupts_off();
        clear_log(dos::cs());
        if (back) {
            clear_log(back);
        }
        korve_poke16(flag, 0, 0);
        korve_interrupts_restore(fl);
    }
    uint16_t fl = korve_interrupts_off();
    dos::set_vector(0x09, before.seg, before.off);
    korve_interrupts_restore(fl);
    return out.save(a.word[0]) ? 0 : 1;
}
