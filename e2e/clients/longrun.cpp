// LONGRUN <file> <count>: reads tick_count until it reaches <count> (hex),
// alternately through function 1 and through the pointer of function 2,
// once after every interrupt (it halts in between),
// and measures emulated time on timer channel 2 (which the manager leaves
// alone) against tick_count and the BIOS tick count. Each sample of the
// three is taken with interrupts off, so they agree.
//   START ticks bios            the first sample
//   END reads ticks bios clocks the last; clocks since START (1193182 a second)
//   STEP maxstep backs prev new reads never go backwards: the largest step
//                               between two reads, how often one went
//                               backwards and the first such pair
//   CARRY f1lo f1hi ptrlo ptrhi the last read below 10000h and the first at or
//                               above it, by function 1 and by the pointer
//   BIOSOFF count ticks bios    samples where bios - ticks/11 left its first
//                               value: how many and the first one
//   EDGES n                     BIOS ticks seen
//   EDGE1 / EDGEN clocks ticks bios   the first and the last of them
#include "korve.h"
#include "dosio.h"

static dos::report out;

static uint32_t parse_hex32(const char* s)
{
    uint32_t v = 0;
    for (; *s; ++s) {
        char c = *s;
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) {
            break;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

static void words(const char* name, const uint32_t* v, int n)
{
    out.str(name);
    for (int i = 0; i < n; ++i) {
        out.ch(' ');
        out.h32(v[i]);
    }
    out.nl();
}

using dos::BIOS_TICKS_A_DAY;
constexpr uint32_t CARRY = 0x10000;

int main()
{
    dos::args a;
    dos::parse_args(a);
    if (a.count < 2 || !korve_present()) {
        return 2;
    }
    uint32_t target = parse_hex32(a.word[1]);
    korve_far_ptr tp = korve_pointer(KORVE_SVC_TICKS_PTR);

    dos::channel2_start();

    uint16_t fl = korve_interrupts_off();
    uint16_t last2 = dos::channel2();
    uint32_t ticks = korve_read_ticks(tp);
    uint32_t bios = dos::bios_ticks();
    korve_interrupts_restore(fl);
    const uint32_t start[] = {ticks, bios};
    words("START", start, 2);

    uint32_t clocks = 0;
    uint32_t days = 0;            // BIOS_TICKS_A_DAY per midnight passed
    uint32_t last_bios = bios;
    int32_t offset = static_cast<int32_t>(bios - ticks / 11);
    uint32_t off_count = 0, off_ticks = 0, off_bios = 0;
    uint32_t edges = 0;
    uint32_t edge1[3] = {0, 0, 0}, edgen[3] = {0, 0, 0};
    uint32_t reads = 0, prev = ticks, max_step = 0, backs = 0, back_prev = 0, back_new = 0;
    uint32_t carry[4] = {0, 0, 0, 0};

    while (ticks < target) {
        // One read by function 1, one by the pointer, in turn.
        for (int way = 0; way < 2; ++way) {
            uint32_t v = way == 0 ? korve_get_ticks() : korve_read_ticks(tp);
            ++reads;
            if (v < prev) {
                if (backs++ == 0) {
                    back_prev = prev;
                    back_new = v;
                }
            } else if (v - prev > max_step) {
                max_step = v - prev;
            }
            if (v < CARRY) {
                carry[way * 2] = v;
            } else if (carry[way * 2 + 1] == 0) {
                carry[way * 2 + 1] = v;
            }
            prev = v;
        }

        fl = korve_interrupts_off();
        uint16_t now2 = dos::channel2();
        ticks = korve_read_ticks(tp);
        bios = dos::peek32(0x40, 0x6C);
        korve_interrupts_restore(fl);
        clocks += static_cast<uint16_t>(last2 - now2);
        last2 = now2;
        if (bios < last_bios) {
            days += BIOS_TICKS_A_DAY;
        }
        uint32_t whole = bios + days;
        if (bios != last_bios) {
            uint32_t* e = edges++ == 0 ? edge1 : edgen;
            e[0] = clocks;
            e[1] = ticks;
            e[2] = whole;
            last_bios = bios;
        }
        if (static_cast<int32_t>(whole - ticks / 11) != offset && off_count++ == 0) {
            off_ticks = ticks;
            off_bios = whole;
        }
        // Until the next interrupt: an emulator in turbo mode then races
        // through the idle time instead of running this loop.
        dos::idle();
    }
    const uint32_t end[] = {reads, ticks, bios + days, clocks};
    words("END", end, 4);
    const uint32_t step[] = {max_step, backs, back_prev, back_new};
    words("STEP", step, 4);
    words("CARRY", carry, 4);
    const uint32_t off[] = {off_count, off_ticks, off_bios};
    words("BIOSOFF", off, 3);
    words("EDGES", &edges, 1);
    words("EDGE1", edge1, 3);
    words("EDGEN", edgen, 3);
    return out.save(a.word[0]) ? 0 : 1;
}
