// SVCTEST <file>: every INT 61h function under two register patterns, the
// tick count three ways with interrupts off, the vectors that function 0
// sets, and the state block read through the pointer of function 2.
//   V61 ssss:oooo          the INT 61h vector at start
//   P <case> <in> <out>    one probe (probe.h); cases F<function>-<S|C>
//   VEC nn ssss:oooo       vectors after the probes
//   T direct service direct   tick_count read with interrupts off
//   B oooo <hex>           the block, 64 bytes a line, from offset oooo
#include "korve.h"
#include "probe.h"

static dos::report out;

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    out.vector_line("V61", 0x61);
    korve_far_ptr sv = korve_service_vector();
    if (sv.segment == 0 && sv.offset == 0) {
        out.save(a.word[0]);
        return 1;
    }

    // Function 0 first: function 3 then raises the manager's own INT 23h handler.
    static const uint16_t FUNCTIONS[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x0100, 0xFFFF};
    static const uint16_t FLAGS[] = {PROBE_FLAGS_SET, PROBE_FLAGS_CLEAR};
    for (uint16_t f : FUNCTIONS) {
        for (uint16_t fl : FLAGS) {
            probe_load(f, fl);
            probe_0x61();
            char name[8] = {'F', 0, 0, 0, 0, '-', 0, 0};
            static const char HEX[] = "0123456789ABCDEF";
            for (int i = 0; i < 4; ++i) {
                name[1 + i] = HEX[(f >> (12 - 4 * i)) & 0xF];
            }
            name[6] = fl == PROBE_FLAGS_SET ? 'S' : 'C';
            probe_record(out, name);
        }
    }
    static const uint8_t VECTORS[] = {0x05, 0x08, 0x09, 0x23, 0x24, 0x61};
    for (uint8_t n : VECTORS) {
        out.vector_line("VEC", n);
    }

    korve_far_ptr ticks = korve_pointer(KORVE_SVC_TICKS_PTR);
    uint16_t fl = korve_interrupts_off();
    uint32_t d1 = korve_read_ticks(ticks);
    uint32_t s1 = korve_get_ticks();
    uint32_t d2 = korve_read_ticks(ticks);
    korve_interrupts_restore(fl);
    out.str("T ");
    out.h32(d1);
    out.ch(' ');
    out.h32(s1);
    out.ch(' ');
    out.h32(d2);
    out.nl();

    static uint8_t block[0x5E + 1024];
    dos::copy_in(block, ticks.segment, 0, sizeof block);
    for (uint16_t off = 0; off < sizeof block; off = static_cast<uint16_t>(off + 64)) {
        out.str("B ");
        out.h16(off);
        out.ch(' ');
        uint16_t n = sizeof block - off < 64 ? static_cast<uint16_t>(sizeof block - off) : 64;
        out.bytes(block + off, n);
        out.nl();
    }
    return out.save(a.word[0]) ? 0 : 1;
}
