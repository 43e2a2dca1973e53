// Model mouse driver: INT 33h functions 00h (answer from the configuration),
// 01h/02h (cursor, recorded only), 03h, 07h, 08h, 0Ch, all recorded in order;
// events far-call the registered routine from the driver's own code, data
// segment and stack, with the upper halves of the 32-bit registers patterned.
#include "impl.h"

#include <cstdio>

namespace pcm {

void Machine::Impl::int33() {
    Regs r = read_regs();
    mouse.push_back({r.ax(), r.bx(), r.cx(), r.dx(), r.es, icount});
    switch (r.ax()) {
        case 0x00:
            if (cfg.mouse == MouseDriver::Present) {
                Regs::set16(r.eax, 0xFFFF);
                Regs::set16(r.ebx, cfg.mouse_buttons);
            } else {
                Regs::set16(r.eax, 0);
                Regs::set16(r.ebx, 0);
            }
            write_regs(r);
            break;
        case 0x01:
        case 0x02:
        case 0x07:
        case 0x08:
            break;
        case 0x03:
            Regs::set16(r.ebx, 0);
            write_regs(r);
            break;
        case 0x0C:
            mouse_mask = r.cx();
            mouse_routine = {r.dx(), r.es};
            break;
        default:
            fault("INT 33h function " + hex(r.ax(), 4) + "h not implemented");
    }
}

std::optional<Entry> Machine::Impl::mouse_event(uint16_t mask, uint16_t buttons, uint16_t x,
                                                uint16_t y, uint16_t mx, uint16_t my,
                                                uint16_t flags) {
    if (mouse_routine.null() || (mask & mouse_mask) == 0) {
        return std::nullopt;
    }
    Regs saved = read_regs();
    uint32_t saved_prev = prev_addr, saved_cur = cur_addr;
    auto saved_open = open;
    uint64_t saved_bound = bound_at;
    bool own_bound = open.empty() && running < 0;
    if (own_bound) {
        bound_at = icount + cfg.max_instructions;
    }
    Regs d;
    d.eax = 0x3E3E0000u | mask; d.ebx = 0x3B3B0000u | buttons;
    d.ecx = 0x3C3C0000u | x; d.edx = 0x3D3D0000u | y;
    d.esi = 0x35350000u | mx; d.edi = 0x3F3F0000u | my;
    d.ebp = 0x3A3A0000u | 0x0BB0; d.esp = 0x39390000u | DRIVER_SP;
    d.eflags = flags | 0x0002u; d.ds = DRIVER_DS; d.es = DRIVER_DS;
    d.fs = DRIVER_DS + 1; d.gs = DRIVER_DS + 2;
    d.ss = DRIVER_SS; d.cs = DRIVER_CS; d.eip = DRIVER_RET;
    write_regs(d);
    Entry e;
    e.kind = Entry::Kind::Mouse;
    e.vector = 0x33;
    e.handler = mouse_routine;
    e.before = d;
    e.frame_bytes = 4;
    e.icount = icount;
    push16(DRIVER_CS);             // far call from the driver
    push16(DRIVER_RET);
    set_reg(UC_X86_REG_CS, mouse_routine.seg);
    set_reg(UC_X86_REG_EIP, mouse_routine.off);
    prev_addr = 0xFFFFFFFF;
    open.clear();
    size_t idx = open_entry(e, linear(DRIVER_CS, DRIVER_RET), DRIVER_SS, DRIVER_SP);
    run([&] { return entries[idx].returned; });
    write_regs(saved);
    prev_addr = saved_prev;
    cur_addr = saved_cur;
    open = saved_open;
    bound_at = saved_bound;
    return entries[idx];
}

}  // namespace pcm
