// Ports: 8259 interrupt controller (20h/21h), 8254 timer (40h-43h, in
// timer.cpp), keyboard (60h data, 61h control and channel 2's gate, 64h
// status). Every access is traced.
#include "impl.h"

namespace pcm {

// Fully nested mode: IRQ 0 has the highest priority; a request is delivered
// only above every IRQ in service.
int Machine::Impl::pic_next() const {
    uint8_t req = pic_irr & uint8_t(~pic_imr);
    for (int i = 0; i < 8; i++) {
        if ((pic_isr >> i) & 1) {
            return -1;
        }
        if ((req >> i) & 1) {
            return i;
        }
    }
    return -1;
}

void Machine::Impl::update_irq() { irq_ready = pic_next() >= 0; }

void Machine::Impl::pic_eoi(int irq) {
    eois++;
    for (auto& o : open) {
        entries[o.index].eois++;
    }
    if (irq < 0) {
        for (int i = 0; i < 8; i++) {
            if ((pic_isr >> i) & 1) {
                irq = i;
                break;
            }
        }
    }
    if (irq < 0 || !((pic_isr >> irq) & 1)) {
        anomaly("EOI with no IRQ in service");
    } else {
        pic_isr &= uint8_t(~(1u << irq));
    }
    kbd_latch();
    update_irq();
}

// The next key byte reaches port 60h once the previous one is acknowledged:
// its IRQ 1 neither pending nor in service.
void Machine::Impl::kbd_latch() {
    if (keys.empty() || (pic_irr & 2) || (pic_isr & 2)) {
        return;
    }
    kbd_data = keys.front();
    keys.pop_front();
    kbd_full = true;
    pic_irr |= 2;
    update_irq();
}

uint32_t Machine::Impl::port_in(uint16_t port, int size) {
    uint32_t v = 0xFF;
    switch (port) {
        case 0x20: v = (pic_ocw3 & 3) == 3 ? pic_isr : pic_irr; break;
        case 0x21: v = pic_imr; break;
        case 0x40: case 0x41: case 0x42: v = pit_in(port - 0x40); break;
        case 0x60: v = kbd_data; kbd_full = false; break;
        case 0x61: v = p61; break;
        case 0x64: v = kbd_full ? 0x1D : 0x1C; break;
        default: break;
    }
    ports.push_back({port, v, uint8_t(size), false, here(), icount});
    return v;
}

void Machine::Impl::port_out(uint16_t port, int size, uint32_t value) {
    ports.push_back({port, value, uint8_t(size), true, here(), icount});
    uint8_t b = uint8_t(value);
    switch (port) {
        case 0x20:
            if (b & 0x10) {
                pic_init_step = 1;      // ICW1: ICW2..ICW4 follow at 21h
                pic_isr = pic_irr = pic_imr = 0;
            } else if (b & 0x08) {
                pic_ocw3 = b;
            } else if (b == 0x20) {
                pic_eoi(-1);
            } else if ((b & 0xE0) == 0x60) {
                pic_eoi(b & 7);
            }
            update_irq();
            break;
        case 0x21:
            if (pic_init_step > 0) {
                pic_init_step = pic_init_step >= 3 ? 0 : pic_init_step + 1;
            } else {
                pic_imr = b;
            }
            update_irq();
            break;
        case 0x40: case 0x41: case 0x42: pit_write(port - 0x40, b); break;
        case 0x43: pit_command(b); break;
        case 0x61:
            if ((b & 1) && !(p61 & 1)) {
                pit_loaded_at[2] = icount;    // a rising gate starts channel 2 from its count
            } else if (!(b & 1) && (p61 & 1)) {
                pit_gate_value = pit_value(2);
            }
            p61 = b;
            break;
        default: break;
    }
}

}  // namespace pcm
