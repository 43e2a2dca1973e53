// Test program of the PC model. The command tail picks the scenario:
//   (none)  load, DOS vector calls, software and hardware vectoring, the IF
//           rule, timer and keyboard ports; exit status 0 or the failed check
//   R       hooks INT 60h and stays resident (31h, 100h paragraphs)
//   Q       a client of R: INT 60h must answer; exit status 0 or the check
#include <stdint.h>

extern "C" {
extern volatile uint16_t isr_ticks, kbd_count, kbd_last;
extern uint32_t old08, old09;
void timer_isr();
void kbd_isr();
void soft_isr();
}

namespace {

uint16_t offset_of(void (*f)()) { return uint16_t(reinterpret_cast<uintptr_t>(f)); }

uint16_t read_cs() { uint16_t v; asm volatile("movw %%cs, %0" : "=r"(v)); return v; }
uint16_t read_ds() { uint16_t v; asm volatile("movw %%ds, %0" : "=r"(v)); return v; }
uint16_t read_es() { uint16_t v; asm volatile("movw %%es, %0" : "=r"(v)); return v; }
uint16_t read_ss() { uint16_t v; asm volatile("movw %%ss, %0" : "=r"(v)); return v; }

uint8_t peekb(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(v) : "r"(seg), "b"(off) : "memory");
    return v;
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    return uint16_t(peekb(seg, off) | (peekb(seg, uint16_t(off + 1)) << 8));
}

uint32_t get_vector(uint8_t n) {
    uint16_t ax = uint16_t(0x3500 | n), bx;
    asm volatile("int $0x21\n\tmovw %%es, %%ax" : "+a"(ax), "=b"(bx) : : "memory", "cc");
    return uint32_t(ax) << 16 | bx;
}

void set_vector(uint8_t n, uint32_t far) {
    asm volatile("pushw %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : : "a"(uint16_t(0x2500 | n)), "d"(uint16_t(far)), "c"(uint16_t(far >> 16))
                 : "memory", "cc");
}

void outb(uint16_t port, uint8_t v) { asm volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
uint8_t inb(uint16_t port) { uint8_t v; asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port)); return v; }
void sti() { asm volatile("sti" ::: "memory"); }
void cli() { asm volatile("cli" ::: "memory"); }

uint16_t int60(uint16_t bx) {
    uint16_t ax;
    asm volatile("int $0x60" : "=a"(ax) : "b"(bx) : "memory", "cc");
    return ax;
}

uint32_t bios_ticks() { return peekw(0x40, 0x6C) | uint32_t(peekw(0x40, 0x6E)) << 16; }

// Spins until the counter reaches `target`; false after `limit` rounds.
bool wait_for(volatile uint16_t& counter, uint16_t target, uint32_t limit) {
    for (uint32_t i = 0; i < limit; i++) {
        if (counter >= target) {
            return true;
        }
    }
    return false;
}

int full_run() {
    uint16_t psp = read_cs();
    if (read_ds() != psp || read_es() != psp || read_ss() != psp) {
        return 1;
    }
    if (peekb(psp, 0) != 0xCD || peekb(psp, 1) != 0x20) {
        return 2;
    }
    uint16_t env = peekw(psp, 0x2C);
    if (env == 0 || peekb(env, 0) != 'C' || peekb(env, 7) != '=') {
        return 3;
    }
    if (peekb(psp, 0x80) != 2 || peekb(psp, 0x81) != ' ' || peekb(psp, 0x82) != 'T' ||
        peekb(psp, 0x83) != 0x0D) {
        return 4;
    }
    uint32_t v08 = get_vector(0x08), v09 = get_vector(0x09), v60 = get_vector(0x60);
    if (v08 == 0 || v09 == 0) {
        return 5;
    }
    uint32_t mine = uint32_t(psp) << 16 | offset_of(soft_isr);
    set_vector(0x60, mine);
    if (get_vector(0x60) != mine) {
        return 6;
    }
    if (int60(0x1111) != (0x1111 ^ 0x5A5A)) {
        return 7;
    }
    set_vector(0x60, v60);

    // Timer at 200 Hz, IRQ 0 through our handler chained to the previous one.
    outb(0x43, 0x36);
    outb(0x40, 0x4D);
    outb(0x40, 0x17);
    cli();
    old08 = v08;
    set_vector(0x08, uint32_t(psp) << 16 | offset_of(timer_isr));
    uint32_t bios0 = bios_ticks();
    sti();
    if (!wait_for(isr_ticks, 3, 1000000)) {
        return 9;
    }
    cli();
    uint16_t frozen = isr_ticks;
    for (uint16_t i = 0; i < 20000; i++) {
        asm volatile("" ::: "memory");
    }
    if (isr_ticks != frozen) {
        return 10;    // an interrupt was taken with IF clear
    }
    sti();
    if (!wait_for(isr_ticks, uint16_t(frozen + 1), 1000000)) {
        return 11;
    }
    cli();
    if (bios_ticks() - bios0 < 3) {
        return 12;    // the chain did not reach the previous handler
    }
    set_vector(0x08, v08);

    // Keyboard: the host queues three bytes; each arrives as IRQ 1.
    old09 = v09;
    set_vector(0x09, uint32_t(psp) << 16 | offset_of(kbd_isr));
    sti();
    if (!wait_for(kbd_count, 3, 1000000)) {
        return 13;
    }
    cli();
    if (kbd_last != 0x45) {
        return 14;
    }
    set_vector(0x09, v09);
    sti();

    uint8_t p61 = inb(0x61);
    outb(0x61, uint8_t(p61 | 0x80));
    outb(0x61, uint8_t(p61 & 0x7F));
    return 0;
}

void stay_resident(uint16_t paragraphs) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x3100)), "d"(paragraphs) : "memory");
}

}  // namespace

int main() {
    uint16_t psp = read_cs();
    uint8_t len = peekb(psp, 0x80);
    uint8_t mode = len >= 2 ? peekb(psp, 0x82) : 0;
    switch (mode) {
        case 'R':
            set_vector(0x60, uint32_t(psp) << 16 | offset_of(soft_isr));
            stay_resident(0x100);
            return 99;    // not reached
        case 'Q':
            return int60(0x00FF) == (0x00FF ^ 0x5A5A) ? 0 : 1;
        default:
            return full_run();
    }
}
