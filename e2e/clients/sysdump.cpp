// SYSDUMP <file> [U]: the interrupt vector table and the DOS memory chain;
// with U the upper-memory blocks linked into the chain for the walk (INT 21h
// 5803h) and the link put back as it was after it.
//   PSP ssss                      this program's own segment
//   VMODE nn                      the BIOS video mode at 0040:0049h
//   V nn ssss:oooo                every vector 00h..FFh
//   M mcb owner size name         every memory block (name: 8 bytes as hex)
#include "dosio.h"

static dos::report out;

static uint16_t first_mcb()
{
    // INT 21h function 52h: ES:BX = list of lists; the first block's segment is at -2.
    uint16_t es_seg;
    uint16_t bx;
    __asm__ volatile("pushw %%es\n\t"
                     "int $0x21\n\t"
                     "movw %%es, %%ax\n\t"
                     "popw %%es"
                     : "=a"(es_seg), "=b"(bx)
                     : "a"(0x5200)
                     : "memory", "cc");
    return dos::peek16(es_seg, static_cast<uint16_t>(bx - 2));
}

// INT 21h function 58h, subfunction AL (02h: get the UMB link, 03h: set it to BX).
static uint16_t umb_link(uint8_t al, uint16_t bx)
{
    uint16_t ax = static_cast<uint16_t>(0x5800 | al);
    __asm__ volatile("int $0x21" : "+a"(ax) : "b"(bx) : "memory", "cc");
    return ax;
}

int main()
{
    dos::args a;
    if (!dos::parse_args(a, 1)) {
        return 2;
    }
    out.line16("PSP", dos::cs());
    out.line16("VMODE", dos::peek8(0x40, 0x49));
    for (int n = 0; n < 256; ++n) {
        dos::far_ptr v = dos::get_vector(static_cast<uint8_t>(n));
        out.str("V ");
        out.hex(static_cast<uint32_t>(n), 2);
        out.ch(' ');
        out.h16(v.seg);
        out.ch(':');
        out.h16(v.off);
        out.nl();
    }
    const bool upper = a.count > 1 && a.word[1][0] == 'U';
    const uint8_t linked = static_cast<uint8_t>(umb_link(0x02, 0));
    if (upper) {
        umb_link(0x03, 1);
    }
    uint16_t mcb = first_mcb();
    for (int guard = 0; guard < 200; ++guard) {
        uint8_t kind = dos::peek8(mcb, 0);
        if (kind != 'M' && kind != 'Z') {
            out.line16("BADMCB", mcb);
            break;
        }
        uint16_t owner = dos::peek16(mcb, 1);
        uint16_t size = dos::peek16(mcb, 3);
        uint8_t name[8];
        dos::copy_in(name, mcb, 8, 8);
        out.str("M ");
        out.h16(mcb);
        out.ch(' ');
        out.h16(owner);
        out.ch(' ');
        out.h16(size);
        out.ch(' ');
        out.bytes(name, 8);
        out.nl();
        if (kind == 'Z') {
            break;
        }
        mcb = static_cast<uint16_t>(mcb + size + 1);
    }
    if (upper) {
        umb_link(0x03, linked);
    }
    return out.save(a.word[0]) ? 0 : 1;
}
