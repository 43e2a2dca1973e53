// CPU loop of the PC model: Unicorn runs the guest between host events; every
// interrupt delivery, host service and instrument decision happens here with
// the emulator stopped, so guest state is never changed under a translated block.
#include "impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace pcm {

namespace {

constexpr uint64_t UNTIL = 0xFFFFFFFFull;   // never reached: runs end by our own stops

bool is_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 ||
           b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

void on_code(uc_engine* uc, uint64_t addr64, uint32_t, void* user) {
    auto* m = static_cast<Machine::Impl*>(user);
    uint32_t addr = uint32_t(addr64);
    m->cur_addr = addr;
    if (m->fix_push_sp || m->fix_flags) {
        m->apply_fixups();
        if (m->stop == Stop::Fixup) {
            uc_emu_stop(uc);
            return;
        }
    }
    if (!m->open.empty() && addr == m->open.back().ret_linear) {
        uint32_t ss = 0, sp = 0;
        uc_reg_read(uc, UC_X86_REG_SS, &ss);
        uc_reg_read(uc, UC_X86_REG_SP, &sp);
        if (ss == m->open.back().ret_ss && sp == m->open.back().ret_sp) {
            m->stop = Stop::Return;
            uc_emu_stop(uc);
            return;
        }
    }
    if (m->icount >= m->next_event_at || m->icount >= m->bound_at) {
        m->stop = Stop::Event;
        uc_emu_stop(uc);
        return;
    }
    if (m->irq_ready) {
        uint32_t fl = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &fl);
        if ((fl & FLAG_IF) && !m->irq_shadow()) {
            m->stop = Stop::Irq;
            uc_emu_stop(uc);
            return;
        }
    }
    if (m->cfg.cpu != Cpu::i386) {
        uint8_t code[8];
        for (uint32_t i = 0; i < sizeof code; i++) {
            code[i] = m->r8(addr + i);
        }
        std::string what = missing_instruction(m->cfg.cpu, code);
        if (!what.empty()) {
            std::string bytes;
            for (int i = 0; i < 6; i++) {
                bytes += (i ? " " : "") + hex(code[i], 2);
            }
            m->missing = (m->cfg.cpu == Cpu::i8086 ? "the 8086 has no " : "the 286 has no ") + what +
                         " (bytes " + bytes + ")";
            m->stop = Stop::Missing;
            uc_emu_stop(uc);
            return;
        }
    }
    // The instruction executes.
    m->icount++;
    for (auto& o : m->open) {
        Entry& e = m->entries[o.index];
        e.instructions++;
        if (addr < o.cs_base || addr >= o.cs_base + 0x10000) {
            e.outside_instructions++;
        }
    }
    if (addr >= 0xF0000) {
        m->on_rom(addr);
    }
    if (m->cfg.cpu != Cpu::i386) {
        uint32_t a = addr;
        bool opsize = false;
        while (is_prefix(m->r8(a)) && a < addr + 4) {
            opsize |= m->r8(a) == 0x66;
            a++;
        }
        uint8_t op = m->r8(a);
        if (m->cfg.cpu == Cpu::i8086 && op == 0x54 && !opsize) {
            m->fix_push_sp = true;
        }
        if (m->cfg.cpu == Cpu::i286 && (op == 0x9D || op == 0xCF)) {
            m->fix_flags = true;
        }
    }
    m->prev_addr = addr;
}

void on_intr(uc_engine* uc, uint32_t intno, void* user) {
    auto* m = static_cast<Machine::Impl*>(user);
    m->int_no = intno;
    m->stop = Stop::Int;
    uc_emu_stop(uc);
}

void on_mem_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t value, void* user) {
    static_cast<Machine::Impl*>(user)->on_write(addr, size, value);
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
    return static_cast<Machine::Impl*>(user)->port_in(uint16_t(port), size);
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    static_cast<Machine::Impl*>(user)->port_out(uint16_t(port), size, value);
}

}  // namespace

// ---------------------------------------------------------------------------

Machine::Impl::Impl(Config c) : cfg(std::move(c)) {
    mem = static_cast<uint8_t*>(std::aligned_alloc(4096, MEM_SIZE));
    std::memset(mem, 0, MEM_SIZE);
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        throw std::runtime_error("pcmodel: cannot open Unicorn");
    }
    uc_mem_map_ptr(uc, 0, MEM_SIZE, UC_PROT_ALL, mem);
    uc_hook h;
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_intr), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_mem_write), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0, UC_X86_INS_OUT);
    p61 = cfg.port61_initial;
    build_rom();
    set_mode(cfg.video_mode);
    set_page(cfg.display_page);
    set_cursor(cfg.cursor_row, cfg.cursor_col);
    ports.clear();
    vectors.clear();
    cells.clear();
}

Machine::Impl::~Impl() {
    uc_close(uc);
    std::free(mem);
}

uint32_t Machine::Impl::reg(int r) const {
    uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return v;
}

void Machine::Impl::set_reg(int r, uint32_t v) { uc_reg_write(uc, r, &v); }

Regs Machine::Impl::read_regs() const {
    Regs r;
    r.eax = reg(UC_X86_REG_EAX); r.ebx = reg(UC_X86_REG_EBX);
    r.ecx = reg(UC_X86_REG_ECX); r.edx = reg(UC_X86_REG_EDX);
    r.esi = reg(UC_X86_REG_ESI); r.edi = reg(UC_X86_REG_EDI);
    r.ebp = reg(UC_X86_REG_EBP); r.esp = reg(UC_X86_REG_ESP);
    r.eip = reg(UC_X86_REG_IP); r.eflags = reg(UC_X86_REG_EFLAGS);
    r.cs = uint16_t(reg(UC_X86_REG_CS)); r.ds = uint16_t(reg(UC_X86_REG_DS));
    r.es = uint16_t(reg(UC_X86_REG_ES)); r.ss = uint16_t(reg(UC_X86_REG_SS));
    r.fs = uint16_t(reg(UC_X86_REG_FS)); r.gs = uint16_t(reg(UC_X86_REG_GS));
    return r;
}

void Machine::Impl::write_regs(const Regs& r) {
    set_reg(UC_X86_REG_EAX, r.eax); set_reg(UC_X86_REG_EBX, r.ebx);
    set_reg(UC_X86_REG_ECX, r.ecx); set_reg(UC_X86_REG_EDX, r.edx);
    set_reg(UC_X86_REG_ESI, r.esi); set_reg(UC_X86_REG_EDI, r.edi);
    set_reg(UC_X86_REG_EBP, r.ebp); set_reg(UC_X86_REG_ESP, r.esp);
    set_reg(UC_X86_REG_EFLAGS, r.eflags);
    set_reg(UC_X86_REG_DS, r.ds); set_reg(UC_X86_REG_ES, r.es);
    set_reg(UC_X86_REG_SS, r.ss); set_reg(UC_X86_REG_FS, r.fs);
    set_reg(UC_X86_REG_GS, r.gs); set_reg(UC_X86_REG_CS, r.cs);
    set_reg(UC_X86_REG_EIP, r.eip);
}

FarPtr Machine::Impl::here() const {
    uint16_t cs = uint16_t(reg(UC_X86_REG_CS));
    return {uint16_t(cur_addr - (uint32_t(cs) << 4)), cs};
}

void Machine::Impl::fault(const std::string& what) const {
    FarPtr h = here();
    throw Fault("pcmodel: " + what + " at " + h.str() + " (after " +
                    std::to_string(icount) + " instructions)",
                h.seg, h.off);
}

void Machine::Impl::invalidate(uint32_t lin, uint32_t len) {
    uc_ctl_remove_cache(uc, lin, uint64_t(lin) + len);
}

void Machine::Impl::anomaly(const std::string& what) {
    anomalies.push_back({what, here(), icount});
}

void Machine::Impl::set_vec(uint8_t n, FarPtr p, VectorWrite::Source src, FarPtr at) {
    w16(n * 4u, p.off);
    w16(n * 4u + 2, p.seg);
    vectors.push_back({src, n, p, at, icount});
}

void Machine::Impl::push16(uint16_t v) {
    uint32_t esp = reg(UC_X86_REG_ESP);
    uint16_t sp = uint16_t(esp - 2);
    uint32_t at = linear(uint16_t(reg(UC_X86_REG_SS)), sp);
    w16(at, v);
    note_stack_write(at);  // host writes pass no memory hook
    set_reg(UC_X86_REG_ESP, (esp & 0xFFFF0000u) | sp);
}

// Processor-class effects, applied once the instruction that needs them ran.
void Machine::Impl::apply_fixups() {
    if (fix_push_sp) {
        fix_push_sp = false;
        uint16_t sp = uint16_t(reg(UC_X86_REG_SP));
        w16(linear(uint16_t(reg(UC_X86_REG_SS)), sp), sp);   // 8086: the decremented SP
    }
    if (fix_flags) {
        uint32_t fl = reg(UC_X86_REG_EFLAGS);
        if ((fl & 0xF000) == 0) {
            fix_flags = false;
        } else if (stop == Stop::Fixup) {
            // 286 real mode: bits 12-15 never stick. EFLAGS is written only with
            // the emulator stopped.
            set_reg(UC_X86_REG_EFLAGS, fl & ~0xF000u);
            fix_flags = false;
        } else {
            stop = Stop::Fixup;
        }
    }
}

bool Machine::Impl::irq_shadow() const {
    // STI, MOV SS and POP SS hold off interrupts for one instruction.
    if (prev_addr >= MEM_SIZE) {
        return false;
    }
    uint8_t op = r8(prev_addr);
    return op == 0xFB || op == 0x17 || (op == 0x8E && ((r8(prev_addr + 1) >> 3) & 7) == 2);
}

size_t Machine::Impl::open_entry(Entry e, uint32_t ret_linear, uint16_t ret_ss, uint16_t ret_sp) {
    e.stack_depth = e.frame_bytes;
    if (open.empty() && entries.size() >= cfg.entry_limit) {
        entries.clear();   // long runs: keep memory bounded between top-level entries
    }
    entries.push_back(e);
    OpenEntry o{entries.size() - 1, ret_linear, ret_ss, ret_sp,
                linear(e.handler.seg, 0), linear(ret_ss, 0)};
    open.push_back(o);
    return o.index;
}

void Machine::Impl::close_top() {
    Entry& e = entries[open.back().index];
    e.after = read_regs();
    e.returned = true;
    open.pop_back();
}

// The processor's real-mode interrupt: FLAGS, CS, IP pushed, IF and TF cleared,
// CS:IP from the vector table.
void Machine::Impl::deliver(uint8_t n, Entry::Kind kind, int irq, bool record) {
    FarPtr v = vec(n);
    if (v.null()) {
        fault((kind == Entry::Kind::Irq ? "IRQ " + std::to_string(irq) + " through" : "INT " + hex(n, 2) + "h through") +
              std::string(" null vector ") + hex(n, 2) + "h");
    }
    Regs before = read_regs();
    uint16_t fl = uint16_t(before.eflags);
    if (cfg.cpu == Cpu::i286) {
        fl &= 0x0FFF;
    }
    push16(fl);
    push16(before.cs);
    push16(before.ip());
    set_reg(UC_X86_REG_EFLAGS, before.eflags & ~(FLAG_IF | FLAG_TF));
    set_reg(UC_X86_REG_CS, v.seg);
    set_reg(UC_X86_REG_EIP, v.off);
    if (record) {
        Entry e;
        e.kind = kind;
        e.vector = n;
        e.irq = irq;
        e.handler = v;
        e.before = before;
        e.icount = icount;
        open_entry(e, linear(before.cs, before.ip()), before.ss, before.sp());
    }
    prev_addr = 0xFFFFFFFF;
}

void Machine::Impl::handle_int() {
    // cur_addr is the instruction that raised it; IP already points past it.
    uint32_t a = cur_addr;
    while (is_prefix(r8(a)) && a < cur_addr + 4) {
        a++;
    }
    uint8_t op = r8(a);
    bool soft = (op == 0xCD && r8(a + 1) == int_no) || (op == 0xCC && int_no == 3) ||
                (op == 0xCE && int_no == 4);
    if (!soft) {
        static const char* names[] = {"divide error", "debug", "NMI", "breakpoint", "overflow",
                                      "bound range", "invalid opcode", "no coprocessor"};
        std::string what = int_no < 8 ? names[int_no] : "exception " + std::to_string(int_no);
        fault("CPU " + what + " (opcode " + hex(op, 2) + "h)");
    }
    uint8_t n = uint8_t(int_no);
    if (cur_addr == linear(ROM_SEG, uint16_t(ROM_SERVICE + 4 * n))) {
        switch (n) {
            case 0x10: int10(); break;
            case 0x20: end_program(ExitKind::Int20, 0, 0); break;
            case 0x21: int21(); break;
            case 0x33: int33(); break;
            default: fault("INT " + hex(n, 2) + "h has no model service");
        }
        return;
    }
    FarPtr target = vec(n);
    bool model_stub = target.seg == ROM_SEG;
    deliver(n, Entry::Kind::Soft, -1, !model_stub);
}

void Machine::Impl::on_rom(uint32_t addr) {
    uint32_t base = linear(ROM_SEG, 0);
    uint32_t off = addr - base;
    if (off >= ROM_DEFAULT_IRET && off < ROM_DEFAULT_IRET + 0x100u) {
        strays.push_back({uint8_t(off - ROM_DEFAULT_IRET), read_regs()});
    } else if (off == ROM_BIOS_INT08) {
        bios08++;
        for (auto& o : open) {
            entries[o.index].bios_timer_calls++;
        }
    } else if (off == ROM_BIOS_INT09) {
        bios09++;
        for (auto& o : open) {
            entries[o.index].bios_keyboard_calls++;
        }
    } else if (addr == bios09_after_in) {
        bios_keys.push_back(uint8_t(reg(UC_X86_REG_AL)));
    }
}

// Bytes written on an interrupted stack below its SP at entry, by the
// program or by the model's own pushes (interrupts it delivers).
void Machine::Impl::note_stack_write(uint32_t addr) {
    for (auto& o : open) {
        if (addr >= o.ss_base && addr < o.ss_base + 0x10000) {
            uint16_t d = uint16_t(o.ret_sp - uint16_t(addr - o.ss_base));
            Entry& e = entries[o.index];
            if (d > 0 && d <= 0x4000 && d > e.stack_depth) {
                e.stack_depth = d;
            }
        }
    }
}

void Machine::Impl::on_write(uint64_t addr64, int size, int64_t value) {
    uint32_t addr = uint32_t(addr64);
    note_stack_write(addr);
    for (const auto& [from, to] : watches) {
        if (addr < to && addr + uint32_t(size) > from) {
            memory_writes.push_back({addr, uint8_t(size), uint32_t(uint64_t(value)), here(), icount});
            break;
        }
    }
    if (addr < 0x400) {
        uint8_t first = uint8_t(addr / 4), last = uint8_t((addr + size - 1) / 4);
        for (unsigned n = first; n <= last && n < 256; n++) {
            uint8_t b[4];
            std::memcpy(b, mem + n * 4, 4);
            for (int i = 0; i < size; i++) {
                uint32_t a = addr + i;
                if (a / 4 == n) {
                    b[a % 4] = uint8_t(uint64_t(value) >> (8 * i));
                }
            }
            FarPtr h = here();
            vectors.push_back({VectorWrite::Source::Memory, uint8_t(n),
                               {uint16_t(b[0] | b[1] << 8), uint16_t(b[2] | b[3] << 8)}, h, icount});
        }
    } else if (addr >= 0xB0000 && addr < 0xC0000) {
        if (!text_mode()) {
            anomaly("text memory written in graphics mode " + hex(mode, 2) + "h");
            return;
        }
        // Cells of the active page are traced; a write anywhere else in text
        // memory would not show on the screen.
        const uint32_t base = page_base(page), end = base + 2u * uint32_t(rows * cols);
        for (int i = 0; i < size; i++) {
            uint32_t a = addr + i;
            if (a < base || a >= end) {
                anomaly("text memory written outside the active page " + std::to_string(page) + " at " +
                        hex(a, 5) + "h");
                return;
            }
            uint32_t off = a - base;
            uint32_t cell = off / 2;
            uint8_t ch = mem[base + cell * 2], at = mem[base + cell * 2 + 1];
            uint8_t v = uint8_t(uint64_t(value) >> (8 * i));
            (off & 1 ? at : ch) = v;
            if (i + 1 < size && !(off & 1)) {
                at = uint8_t(uint64_t(value) >> (8 * (i + 1)));
                i++;
            }
            cells.push_back({uint8_t(cell / cols), uint8_t(cell % cols), ch, at, false, icount});
        }
    }
}

void Machine::Impl::recompute_next_event() {
    next_event_at = ~0ull;
    if (!schedule) {
        return;
    }
    next_event_at = std::min(next_event_at, next_irq0_at);
    if (next_key < key_order.size()) {
        next_event_at = std::min(next_event_at, schedule->keys[key_order[next_key]].at);
    }
    if (next_action < action_order.size()) {
        next_event_at = std::min(next_event_at, schedule->actions[action_order[next_action]].at);
    }
}

void Machine::Impl::due_events() {
    if (!schedule) {
        return;
    }
    if (icount >= next_irq0_at) {
        pic_irr |= 1;
        update_irq();
        next_irq0_at = icount + schedule->irq0_every;
    }
    while (next_key < key_order.size() && schedule->keys[key_order[next_key]].at <= icount) {
        keys.push_back(schedule->keys[key_order[next_key]].byte);
        next_key++;
        kbd_latch();
    }
    // An action may run guest code (mouse_event): take it off the list first.
    while (next_action < action_order.size() &&
           schedule->actions[action_order[next_action]].at <= icount) {
        auto& fn = schedule->actions[action_order[next_action]].fn;
        next_action++;
        recompute_next_event();
        fn();
    }
    recompute_next_event();
}

// Runs the guest until done() holds, taking hardware interrupts, scheduled
// events and host services on the way. A fault or the bound throws.
void Machine::Impl::run(const std::function<bool()>& done) {
    uint64_t last_icount = ~0ull;
    int stalls = 0;
    for (;;) {
        if (done()) {
            return;
        }
        if (icount >= bound_at) {
            fault("instruction bound of " + std::to_string(cfg.max_instructions) + " exceeded");
        }
        if (icount >= next_event_at) {
            due_events();
            continue;
        }
        if (fix_push_sp || fix_flags) {
            stop = Stop::Fixup;
            apply_fixups();
            stop = Stop::None;
        }
        if (irq_ready && (reg(UC_X86_REG_EFLAGS) & FLAG_IF) && !irq_shadow()) {
            int irq = pic_next();
            pic_irr &= uint8_t(~(1u << irq));
            pic_isr |= uint8_t(1u << irq);
            update_irq();
            deliver(uint8_t(8 + irq), Entry::Kind::Irq, irq, true);
            continue;
        }
        stop = Stop::None;
        uint32_t pc = linear(uint16_t(reg(UC_X86_REG_CS)), uint16_t(reg(UC_X86_REG_IP)));
        cur_addr = pc;
        // Restarts without a single instruction are host work (services,
        // deliveries); an endless series of them would be a model defect.
        stalls = icount == last_icount ? stalls + 1 : 0;
        last_icount = icount;
        if (stalls > 10000) {
            fault("model stalled: no instruction runs");
        }
        uc_err err = uc_emu_start(uc, pc, UNTIL, 0, 0);
        if (err != UC_ERR_OK) {
            std::string what = uc_strerror(err);
            if (err == UC_ERR_INSN_INVALID) {
                what = "invalid opcode " + hex(r8(cur_addr), 2) + "h " + hex(r8(cur_addr + 1), 2) + "h";
            } else if (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED ||
                       err == UC_ERR_FETCH_UNMAPPED) {
                what = "address outside memory (" + what + ")";
            }
            fault(what);
        }
        if (stop == Stop::Irq || stop == Stop::Event || stop == Stop::Return || stop == Stop::Fixup ||
            stop == Stop::Missing) {
            // Stopped in the code hook before cur_addr ran; Unicorn leaves the
            // linear address in EIP then, so put the real IP back.
            set_reg(UC_X86_REG_EIP, cur_addr - (reg(UC_X86_REG_CS) << 4));
        }
        switch (stop) {
            case Stop::None: {
                if (r8(cur_addr) == 0xF4) {
                    // HLT: wakes at once for an interrupt that is already
                    // pending and enabled, else on the next event; none due
                    // means it would hang.
                    const bool wakes_now = irq_ready && (reg(UC_X86_REG_EFLAGS) & FLAG_IF);
                    if (next_event_at == ~0ull && !irq_ready) {
                        fault("HLT with no interrupt to come");
                    }
                    if (!wakes_now && next_event_at != ~0ull && next_event_at > icount) {
                        icount = next_event_at;
                    }
                    break;
                }
                fault("emulation stopped unexpectedly");
            }
            case Stop::Int:
                handle_int();
                break;
            case Stop::Return:
                close_top();
                break;
            case Stop::Missing:
                fault(missing);
            case Stop::Irq:
            case Stop::Event:
            case Stop::Fixup:
            case Stop::ProgramEnd:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Public face.

Machine::Machine(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Machine::~Machine() = default;
const Config& Machine::config() const { return impl_->cfg; }

Regs Machine::client_context() {
    Regs r;
    r.eax = 0xA1A10000; r.ebx = 0xB2B20000; r.ecx = 0xC3C30000; r.edx = 0xD4D40000;
    r.esi = 0x51510000; r.edi = 0xD1D10000; r.ebp = 0xB9B90000; r.esp = 0x5A5AFF00;
    r.eflags = 0x0203;  // IF and CF
    r.ds = 0x7000; r.es = 0x7100; r.fs = 0x7200; r.gs = 0x7300;
    return r;
}

namespace {

void enter_idle(Machine::Impl& m, const Regs& ctx, uint16_t ip) {
    Regs r = ctx;
    r.cs = IDLE_CS;
    r.eip = ip;
    r.ss = IDLE_SS;
    m.write_regs(r);
    m.prev_addr = 0xFFFFFFFF;
    m.open.clear();
    m.bound_at = m.icount + m.cfg.max_instructions;
    m.schedule = nullptr;
    m.next_event_at = ~0ull;
}

}  // namespace

Entry Machine::interrupt(const Regs& ctx, int irq) {
    auto& m = *impl_;
    if (irq < 0 || irq > 7) {
        throw std::invalid_argument("interrupt: IRQ 0..7");
    }
    enter_idle(m, ctx, 0);
    m.pic_irr |= uint8_t(1u << irq);
    m.update_irq();
    int next = m.pic_next();
    if (!(ctx.eflags & FLAG_IF) || next != irq) {
        std::string why = !(ctx.eflags & FLAG_IF) ? "IF clear"
                          : (m.pic_imr >> irq) & 1 ? "masked at the 8259"
                          : "a higher or equal IRQ is still in service (no EOI?)";
        m.pic_irr &= uint8_t(~(1u << irq));
        m.update_irq();
        throw Fault("pcmodel: IRQ " + std::to_string(irq) + " not taken: " + why, IDLE_CS, 0);
    }
    m.pic_irr &= uint8_t(~(1u << irq));
    m.pic_isr |= uint8_t(1u << irq);
    m.update_irq();
    m.cur_addr = linear(IDLE_CS, 0);
    m.deliver(uint8_t(8 + irq), Entry::Kind::Irq, irq, true);
    size_t idx = m.entries.size() - 1;
    m.run([&] { return m.entries[idx].returned; });
    return m.entries[idx];
}

Entry Machine::key_interrupt(const Regs& ctx, uint8_t scan) {
    auto& m = *impl_;
    if (!m.keys.empty() || (m.pic_irr & 2)) {
        throw Fault("pcmodel: key_interrupt with an earlier key byte still unread", IDLE_CS, 0);
    }
    m.keys.push_back(scan);
    m.kbd_latch();
    m.pic_irr &= 0xFD;  // interrupt() raises it again
    return interrupt(ctx, 1);
}

Entry Machine::call_int(const Regs& ctx, uint8_t n) {
    auto& m = *impl_;
    uint32_t code = linear(IDLE_CS, 0x100);
    m.w8(code, 0xCD);
    m.w8(code + 1, n);
    m.w8(code + 2, 0xEB);   // jmp $: never reached unless a handler returns wrongly
    m.w8(code + 3, 0xFE);
    m.invalidate(code, 4);
    enter_idle(m, ctx, 0x100);
    if (m.vec(n).null()) {
        m.cur_addr = code;
        m.fault("INT " + hex(n, 2) + "h through null vector " + hex(n, 2) + "h");
    }
    // Execute the `int n` itself so the processor path is the real one.
    m.stop = Stop::None;
    m.cur_addr = code;
    uc_err err = uc_emu_start(m.uc, code, UNTIL, 0, 0);
    if (err != UC_ERR_OK || m.stop != Stop::Int) {
        m.fault(m.stop == Stop::Irq ? "call_int: a pending IRQ would be taken before the int (IF set)"
                                    : "call_int: int instruction did not trap");
    }
    m.deliver(n, Entry::Kind::Soft, -1, true);
    size_t idx = m.entries.size() - 1;
    m.run([&] { return m.entries[idx].returned; });
    return m.entries[idx];
}

const std::vector<Entry>& Machine::entries() const { return impl_->entries; }

std::optional<Entry> Machine::mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y,
                                          uint16_t mx, uint16_t my, uint16_t flags) {
    return impl_->mouse_event(mask, buttons, x, y, mx, my, flags);
}

// ---- hardware accessors ----
void Machine::raise_irq(int irq) {
    impl_->pic_irr |= uint8_t(1u << (irq & 7));
    impl_->update_irq();
}
void Machine::queue_keys(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        impl_->keys.push_back(b);
    }
    impl_->kbd_latch();
}
uint16_t Machine::pit_divisor() const { return impl_->pit_reload[0]; }
uint32_t Machine::pit_count() const { return impl_->pit_reload[0] ? impl_->pit_reload[0] : 65536u; }
double Machine::pit_rate_hz() const { return double(PIT_CLOCK) / pit_count(); }
uint8_t Machine::pit_control() const { return impl_->pit_ctrl; }
uint64_t Machine::eoi_count() const { return impl_->eois; }
bool Machine::in_service(int irq) const { return (impl_->pic_isr >> (irq & 7)) & 1; }
bool Machine::pending(int irq) const { return (impl_->pic_irr >> (irq & 7)) & 1; }
uint8_t Machine::pic_mask() const { return impl_->pic_imr; }
void Machine::reset_pic() {
    impl_->pic_irr = impl_->pic_isr = 0;
    impl_->update_irq();
    impl_->kbd_latch();
}
uint8_t Machine::port61() const { return impl_->p61; }
uint8_t Machine::port60() const { return impl_->kbd_data; }
size_t Machine::keys_waiting() const { return impl_->keys.size() + (impl_->kbd_full ? 1 : 0); }

// ---- BIOS ----
uint32_t Machine::bios_ticks() const { return peek32(0x40, 0x6C); }
uint64_t Machine::bios_timer_calls() const { return impl_->bios08; }
uint64_t Machine::bios_keyboard_calls() const { return impl_->bios09; }
const std::vector<uint8_t>& Machine::bios_keyboard_bytes() const { return impl_->bios_keys; }
FarPtr Machine::bios_timer_handler() const { return {ROM_BIOS_INT08, ROM_SEG}; }
FarPtr Machine::bios_keyboard_handler() const { return {ROM_BIOS_INT09, ROM_SEG}; }
FarPtr Machine::default_handler(uint8_t n) const { return {uint16_t(ROM_DEFAULT_IRET + n), ROM_SEG}; }

// ---- memory ----
uint8_t Machine::peek8(uint16_t s, uint16_t o) const { return impl_->r8(linear(s, o)); }
uint16_t Machine::peek16(uint16_t s, uint16_t o) const { return impl_->r16(linear(s, o)); }
uint32_t Machine::peek32(uint16_t s, uint16_t o) const {
    return impl_->r16(linear(s, o)) | uint32_t(impl_->r16(linear(s, o) + 2)) << 16;
}
std::vector<uint8_t> Machine::peek_bytes(uint16_t s, uint16_t o, size_t n) const {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = impl_->r8(linear(s, o) + uint32_t(i));
    }
    return v;
}
void Machine::poke8(uint16_t s, uint16_t o, uint8_t v) { poke_bytes(s, o, {v}); }
void Machine::poke16(uint16_t s, uint16_t o, uint16_t v) { poke_bytes(s, o, {uint8_t(v), uint8_t(v >> 8)}); }
void Machine::poke32(uint16_t s, uint16_t o, uint32_t v) {
    poke_bytes(s, o, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void Machine::poke_bytes(uint16_t s, uint16_t o, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size(); i++) {
        impl_->w8(linear(s, o) + uint32_t(i), b[i]);
    }
    impl_->invalidate(linear(s, o), uint32_t(b.size()));
}
FarPtr Machine::vector(uint8_t n) const { return impl_->vec(n); }
void Machine::set_vector(uint8_t n, FarPtr p) { impl_->set_vec(n, p, VectorWrite::Source::Host, {}); }
FarPtr Machine::place_code(const std::vector<uint8_t>& code) {
    auto& m = *impl_;
    if (m.code_next + code.size() > 0xFFF0) {
        throw std::length_error("place_code: area full");
    }
    FarPtr p{m.code_next, CODE_SEG};
    poke_bytes(CODE_SEG, m.code_next, code);
    m.code_next = uint16_t((m.code_next + code.size() + 15) & ~15u);
    return p;
}

// ---- screen ----
int Machine::screen_rows() const { return impl_->rows; }
int Machine::screen_cols() const { return impl_->cols; }
uint8_t Machine::video_mode() const { return impl_->mode; }
char Machine::screen_char(int r, int c) const { return char(impl_->cell_ch(r, c)); }
uint8_t Machine::screen_attr(int r, int c) const { return impl_->cell_attr(r, c); }
std::string Machine::screen_row(int r) const {
    std::string s;
    for (int c = 0; c < impl_->cols; c++) {
        uint8_t ch = impl_->cell_ch(r, c);
        s += ch ? char(ch) : ' ';
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
std::string Machine::screen_text() const {
    std::string s;
    int last = -1;
    for (int r = 0; r < impl_->rows; r++) {
        if (!screen_row(r).empty()) {
            last = r;
        }
    }
    for (int r = 0; r <= last; r++) {
        s += screen_row(r);
        s += '\n';
    }
    return s;
}
std::pair<int, int> Machine::cursor() const { return impl_->cursor(); }
FarPtr Machine::text_cell(int r, int c) const {
    if (!impl_->text_mode()) {
        throw std::logic_error("text_cell: not a text mode");
    }
    const uint16_t seg = impl_->mode == 0x07 ? 0xB000 : 0xB800;
    return {uint16_t(impl_->cell_addr(r, c) - linear(seg, 0)), seg};
}
uint64_t Machine::bell_count() const { return impl_->bells; }
std::string Machine::dos_output() const { return impl_->dos_out; }

// ---- traces ----
const std::vector<PortAccess>& Machine::port_trace() const { return impl_->ports; }
std::vector<PortAccess> Machine::port_writes(uint16_t port) const {
    std::vector<PortAccess> v;
    std::copy_if(impl_->ports.begin(), impl_->ports.end(), std::back_inserter(v),
                 [&](const PortAccess& a) { return a.write && a.port == port; });
    return v;
}
const std::vector<VectorWrite>& Machine::vector_trace() const { return impl_->vectors; }
const std::vector<CellWrite>& Machine::screen_trace() const { return impl_->cells; }
const std::vector<DosCall>& Machine::dos_calls() const { return impl_->dos; }
std::vector<DosCall> Machine::unhandled_dos_calls() const {
    std::vector<DosCall> v;
    std::copy_if(impl_->dos.begin(), impl_->dos.end(), std::back_inserter(v),
                 [](const DosCall& d) { return !d.handled; });
    return v;
}
const std::vector<StrayCall>& Machine::stray_calls() const { return impl_->strays; }
const std::vector<MouseCall>& Machine::mouse_calls() const { return impl_->mouse; }
FarPtr Machine::mouse_routine() const { return impl_->mouse_routine; }
uint16_t Machine::mouse_event_mask() const { return impl_->mouse_mask; }
const std::vector<Anomaly>& Machine::anomalies() const { return impl_->anomalies; }
void Machine::watch_memory(uint16_t seg, uint16_t off, uint16_t len) {
    impl_->watches.emplace_back(linear(seg, off), linear(seg, off) + len);
}
const std::vector<MemoryWrite>& Machine::memory_writes() const { return impl_->memory_writes; }
void Machine::clear_traces() {
    auto& m = *impl_;
    m.ports.clear(); m.vectors.clear(); m.cells.clear(); m.dos.clear();
    m.strays.clear(); m.mouse.clear(); m.anomalies.clear(); m.entries.clear();
    m.bios_keys.clear(); m.memory_writes.clear();
}

uint64_t Machine::instructions() const { return impl_->icount; }
Regs Machine::regs() const { return impl_->read_regs(); }

// ---- printing ----
std::string FarPtr::str() const { return hex(seg, 4) + ":" + hex(off, 4); }
void PrintTo(const FarPtr& p, std::ostream* os) { *os << p.str(); }
void PrintTo(const Regs& r, std::ostream* os) { *os << r.str(); }
std::ostream& operator<<(std::ostream& os, const FarPtr& p) { return os << p.str(); }

// ---- registers ----
std::string Regs::str() const {
    std::ostringstream o;
    o << "EAX=" << hex(eax, 8) << " EBX=" << hex(ebx, 8) << " ECX=" << hex(ecx, 8)
      << " EDX=" << hex(edx, 8) << " ESI=" << hex(esi, 8) << " EDI=" << hex(edi, 8)
      << " EBP=" << hex(ebp, 8) << " ESP=" << hex(esp, 8) << " EIP=" << hex(eip, 8)
      << " EFLAGS=" << hex(eflags, 8) << " CS=" << hex(cs, 4) << " DS=" << hex(ds, 4)
      << " ES=" << hex(es, 4) << " SS=" << hex(ss, 4) << " FS=" << hex(fs, 4)
      << " GS=" << hex(gs, 4);
    return o.str();
}

std::string Regs::diff(const Regs& o) const {
    std::string s;
    auto d = [&](const char* n, uint32_t a, uint32_t b, int w) {
        if (a != b) {
            s += std::string(s.empty() ? "" : " ") + n + "=" + hex(a, w) + "->" + hex(b, w);
        }
    };
    d("EAX", eax, o.eax, 8); d("EBX", ebx, o.ebx, 8); d("ECX", ecx, o.ecx, 8);
    d("EDX", edx, o.edx, 8); d("ESI", esi, o.esi, 8); d("EDI", edi, o.edi, 8);
    d("EBP", ebp, o.ebp, 8); d("ESP", esp, o.esp, 8); d("EIP", eip, o.eip, 8);
    d("EFLAGS", eflags, o.eflags, 8); d("CS", cs, o.cs, 4); d("DS", ds, o.ds, 4);
    d("ES", es, o.es, 4); d("SS", ss, o.ss, 4); d("FS", fs, o.fs, 4); d("GS", gs, o.gs, 4);
    return s;
}

// ---- symbols ----
Symbols::Symbols(const std::string& path) {
    std::ifstream f(path);
    if (!f) {
        throw std::runtime_error("cannot read symbol table " + path);
    }
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream l(line);
        std::vector<std::string> w;
        for (std::string t; l >> t;) {
            w.push_back(t);
        }
        if (w.size() == 3) {
            syms_.push_back({w[2], uint32_t(std::stoul(w[0], nullptr, 16)), std::nullopt});
        } else if (w.size() == 4) {
            syms_.push_back({w[3], uint32_t(std::stoul(w[0], nullptr, 16)), uint32_t(std::stoul(w[1], nullptr, 16))});
        }
    }
}
bool Symbols::has(const std::string& n) const {
    return std::any_of(syms_.begin(), syms_.end(), [&](auto& s) { return s.name == n; });
}
const Symbols::Symbol& Symbols::find(const std::string& n) const {
    for (auto& s : syms_) {
        if (s.name == n) {
            return s;
        }
    }
    throw std::out_of_range("no symbol " + n);
}
uint32_t Symbols::operator[](const std::string& n) const { return find(n).address; }
uint32_t Symbols::size(const std::string& n) const {
    const Symbol& s = find(n);
    if (!s.size) {
        throw std::out_of_range("symbol " + n + " has no size");
    }
    return *s.size;
}

}  // namespace pcm
