// SILENT <file>: after function 0, INT 05h, 23h and 24h and function 3
// under two register patterns each, with the text screen saved before
// (SILENT1.SCR) and after (SILENT2.SCR) in the SCRDUMP format.
//   PRESENT n             korve_present()
//   VEC nn ssss:oooo      INT 05h, 23h, 24h after function 0
//   P <case> <in> <out>   one probe (probe.h)
#include "korve.h"
#include "probe.h"

static dos::report out;
struct probe_case {
    const char* name;
    void (*probe)();
    uint16_t ax;
    uint16_t flags;
};

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    int present = korve_present();
    out.line16("PRESENT", static_cast<uint16_t>(present));
    if (!present) {
        out.save(a.word[0]);
        return 1;
    }
    static const uint8_t VECTORS[] = {0x05, 0x23, 0x24};
    for (uint8_t n : VECTORS) {
        out.vector_line("VEC", n);
    }
    // INT 24h: DOS reads the action code back from AL; the manager answers
    // 3 (Fail) whatever came in, with AH as DOS set it (disk errors with and
    // without Fail allowed, a character device error).
    static const probe_case CASES[] = {
        {"I05-S", probe_0x05, 0x0000, PROBE_FLAGS_SET},
        {"I05-C", probe_0x05, 0x0500, PROBE_FLAGS_CLEAR},
        {"I23-S", probe_0x23, 0x0000, PROBE_FLAGS_SET},
        {"I23-C", probe_0x23, 0x4C00, PROBE_FLAGS_CLEAR},
        {"I24-0", probe_0x24, 0x1A00, PROBE_FLAGS_SET},
        {"I24-1", probe_0x24, 0x8001, PROBE_FLAGS_CLEAR},
        {"I24-2", probe_0x24, 0x0002, PROBE_FLAGS_SET},
        {"I24-3", probe_0x24, 0x3803, PROBE_FLAGS_CLEAR},
        {"F3-S", probe_0x61, 0x0003, PROBE_FLAGS_SET},
        {"F3-C", probe_0x61, 0x0003, PROBE_FLAGS_CLEAR},
    };
    if (!dos::save_screen("SILENT1.SCR")) {
        return 1;
    }
    for (const probe_case& c : CASES) {
        probe_load(c.ax, c.flags);
        c.probe();
        probe_record(out, c.name);
    }
    if (!dos::save_screen("SILENT2.SCR")) {
        return 1;
    }
    return out.save(a.word[0]) ? 0 : 1;
}
