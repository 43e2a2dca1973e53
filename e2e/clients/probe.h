/* probe.h: one software interrupt under a known register pattern (probe.S).
 * A report line per probe: "P <case> <in> <out>", each register set as
 * EAX EBX ECX EDX ESI EDI EBP DS ES FS GS FLAGS SP in hexadecimal. */
#ifndef E2E_PROBE_H
#define E2E_PROBE_H

#include "dosio.h"

#pragma pack(push, 1)
struct probe_regs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp; /* +0 .. +27 */
    uint16_t ds, es, fs, gs;                    /* +28 .. +35 */
    uint16_t flags;                             /* +36 */
    uint16_t sp;                                /* +38 */
};
#pragma pack(pop)
static_assert(offsetof(probe_regs, ds) == 28 && offsetof(probe_regs, flags) == 36 &&
                  offsetof(probe_regs, sp) == 38,
              "probe.S addresses these offsets");

extern "C" probe_regs probe_in;
extern "C" probe_regs probe_out;
extern "C" void probe_0x61();
extern "C" void probe_0x05();
extern "C" void probe_0x23();
extern "C" void probe_0x24();
extern "C" void probe_0x21();

/* Flag patterns: every arithmetic flag and DF set, or none; IF on in both. */
constexpr uint16_t PROBE_FLAGS_SET = 0x0ED7;
constexpr uint16_t PROBE_FLAGS_CLEAR = 0x0202;

/* Loads the register pattern: AX as given, everything else distinctive,
 * upper halves included, DS and ES on segments that are not the caller's. */
inline void probe_load(uint16_t ax, uint16_t flags)
{
    uint16_t base = dos::cs();
    probe_in.eax = 0xA5A50000u | ax;
    probe_in.ebx = 0x5A5A1234u;
    probe_in.ecx = 0x11112222u;
    probe_in.edx = 0x33334444u;
    probe_in.esi = 0x55556666u;
    probe_in.edi = 0x77778888u;
    probe_in.ebp = 0x9999AAAAu;
    probe_in.ds = static_cast<uint16_t>(base + 0x2000);
    probe_in.es = static_cast<uint16_t>(base + 0x1000);
    probe_in.fs = 0x1357;
    probe_in.gs = 0x2468;
    probe_in.flags = flags;
}

inline void probe_regs_out(dos::report& r, const probe_regs& p)
{
    const uint32_t w[] = {p.eax, p.ebx, p.ecx, p.edx, p.esi, p.edi, p.ebp};
    for (uint32_t v : w) {
        r.ch(' ');
        r.h32(v);
    }
    const uint16_t s[] = {p.ds, p.es, p.fs, p.gs, p.flags, p.sp};
    for (uint16_t v : s) {
        r.ch(' ');
        r.h16(v);
    }
}

inline void probe_record(dos::report& r, const char* name)
{
    r.str("P ");
    r.str(name);
    probe_regs_out(r, probe_in);
    probe_regs_out(r, probe_out);
    r.nl();
}

#endif /* E2E_PROBE_H */
