// CPU loop of the PC model: Unicorn runs the guest between host events; every
// interrupt delivery, host service and instrument decision happens here with
// the emulator stopped, so guest state is never changed under a translated block.
#include "impl.h"

#include <cstdlib>
#include <cstring>

namespace pcm {

namespace {

// Called by Unicorn before each instruction. An early return leaves the instruction unexecuted and
// uncounted, and run() later restarts at the same address, so the hook sees that address again.
// Whatever caused the stop must therefore be settled by run() first, or the guest would stop here
// again.
void on_code(uc_engine* uc, uint64_t addr64, uint32_t, void* user) {
    auto* m = static_cast<Machine::Impl*>(user);
    uint32_t addr = uint32_t(addr64);
    m->cur_addr = addr;
    // These belong to the previous instruction. The PUSH SP word is patched in place, but FLAGS
    // can only be changed with the emulator stopped, so apply_fixups() may ask for a stop.
    if (m->fix_push_sp || m->fix_flags) {
        m->apply_fixups();
        if (m->stop == Stop::Fixup) {
            uc_emu_stop(uc);
            return;
        }
    }
    // The address alone does not prove a return: the same code can be reached again at another
    // stack depth, so SS and SP must match as well. The innermost open entry is the one compared.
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
    // The instruction bound shares Stop::Event with real events; run() tells the two apart and
    // tests the bound first.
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
    // Tested before the count goes up, so the fault text does not count the instruction that could
    // not run.
    if (m->cfg.cpu != Cpu::i386 && m->lacks_instruction(addr)) {
        m->stop = Stop::Missing;
        uc_emu_stop(uc);
        return;
    }
    // The instruction executes.
    m->icount++;
    // An instruction counts for each entry still open: inside a handler that interrupted another
    // one, both totals rise by one.
    for (auto& o : m->open) {
        Entry& e = m->entries[o.index];
        e.instructions++;
        // The entry's own code segment is the 64 KiB from cs_base: with cs_base 12340h, addresses
        // 12340h to 2233Fh are inside and 22340h is outside.
        if (addr < o.cs_base || addr >= o.cs_base + 0x10000) {
            e.outside_instructions++;
        }
    }
    if (addr >= 0xF0000) {
        m->on_rom(addr);
    }
    if (m->cfg.cpu != Cpu::i386) {
        m->note_class_effects(addr);
    }
    // Set only once the instruction is let through, so irq_shadow() looks at the last one that ran
    // and not at one that was held back.
    m->prev_addr = addr;
}

// Only notes the number and stops; handle_int() decides what the interrupt was once the emulator
// has returned.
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
    dos_year = cfg.dos_year;
    dos_month = cfg.dos_month;
    dos_day = cfg.dos_day;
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
    // The engine still maps mem, so it is closed before the buffer is freed.
    uc_close(uc);
    std::free(mem);
}

uint32_t Machine::Impl::reg(int r) const {
    // Unicorn writes only as many bytes as the register has, so the zero start gives clean upper
    // bits for 16-bit registers.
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
    // Taken from cur_addr because IP may already point past the instruction. With cur_addr 12445h
    // and CS 1234h the offset is 12445h - 12340h = 0105h.
    return {uint16_t(cur_addr - (uint32_t(cs) << 4)), cs};
}

// Never returns, which is why the Stop::Missing case in run() needs no break after it.
void Machine::Impl::fault(const std::string& what) const {
    FarPtr h = here();
    throw Fault("pcmodel: " + what + " at " + h.str() + " (after " +
                    std::to_string(icount) + " instructions)",
                h.seg, h.off);
}

// Drops the translated blocks from lin up to, but not including, lin + len. Host writes go
// straight to mem, so load() calls this to keep old translations from running in place of the new
// image.
void Machine::Impl::invalidate(uint32_t lin, uint32_t len) {
    uc_ctl_remove_cache(uc, lin, uint64_t(lin) + len);
}

void Machine::Impl::push16(uint16_t v) {
    uint32_t esp = reg(UC_X86_REG_ESP);
    uint16_t sp = uint16_t(esp - 2);
    uint32_t at = linear(uint16_t(reg(UC_X86_REG_SS)), sp);
    w16(at, v);
    on_write(at, 2, v);  // host writes pass no memory hook: traced as the processor's store
    set_reg(UC_X86_REG_ESP, (esp & 0xFFFF0000u) | sp);
}

bool Machine::Impl::irq_shadow() const {
    // STI, MOV SS and POP SS hold off interrupts for one instruction.
    if (prev_addr >= MEM_SIZE) {
        // deliver() and run_program() set prev_addr to FFFFFFFFh, meaning that no earlier
        // instruction can hold off an interrupt.
        return false;
    }
    // For 8Eh the middle field of the next byte names the segment register, and 2 is SS: in 8E D0
    // (MOV SS,AX), (D0h >> 3) & 7 = 2.
    uint8_t op = r8(prev_addr);
    return op == 0xFB || op == 0x17 || (op == 0x8E && ((r8(prev_addr + 1) >> 3) & 7) == 2);
}

// The processor's real-mode interrupt: FLAGS, CS, IP pushed, IF and TF cleared,
// CS:IP from the vector table.
void Machine::Impl::deliver(uint8_t n, Entry::Kind kind, int irq, bool record) {
    FarPtr v = vec(n);
    if (v.null()) {
        fault((kind == Entry::Kind::Irq ? "IRQ " + std::to_string(irq) + " through" : "INT " + hex(n, 2) + "h through") +
              std::string(" null vector ") + hex(n, 2) + "h");
    }
    // Saved before the pushes, because the entry needs the interrupted SP and CS:IP.
    Regs before = read_regs();
    uint16_t fl = uint16_t(before.eflags);
    if (cfg.cpu == Cpu::i286) {
        fl &= 0x0FFF;
    }
    push16(fl);
    push16(before.cs);
    push16(before.ip());
    // Cleared after FLAGS went on the stack, so the handler's IRET brings the caller's IF and TF
    // back.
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
        // Passes the interrupted CS:IP with SS:SP from before the three pushes, the state an IRET
        // restores. SP 0100h is 00FAh in the handler and 0100h again after it.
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
            case 0x16: int16(); break;
            case 0x1A: int1a(); break;
            case 0x20: end_program(ExitKind::Int20, 0, 0); break;
            case 0x21: int21(); break;
            case 0x22: shell_return(); break;  // a program's end reached the shell
            case 0x23: break_return(); break;  // after ROM_BREAK's INT 23h
            case 0x24: critical_return(); break;   // after ROM_CRITICAL's INT 24h
            case 0x33: int33(); break;
            default: fault("INT " + hex(n, 2) + "h has no model service");
        }
        return;
    }
    FarPtr target = vec(n);
    bool model_stub = target.seg == ROM_SEG;
    deliver(n, Entry::Kind::Soft, -1, !model_stub);
}

// Runs the guest until done() holds, taking hardware interrupts, scheduled
// events and host services on the way. A fault or the bound throws.
void Machine::Impl::run(const std::function<bool()>& done) {
    uint64_t last_icount = ~0ull;
    int stalls = 0;
    // A nested run (a mouse event from a scheduled action) starts awake and
    // gives the halt it interrupted back.
    struct KeepHalt {
        bool& halted;
        bool was;
        ~KeepHalt() { halted = was; }
    } keep{halted, halted};
    halted = false;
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
            halted = false;
            deliver(uint8_t(8 + irq), Entry::Kind::Irq, irq, true);
            continue;
        }
        if (halted) {
            // Still halted after the events due: the processor waits on for
            // an interrupt (a host action that raises none does not end a HLT).
            if (next_event_at == ~0ull) {
                fault("HLT with no interrupt to come");
            }
            icount = next_event_at;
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
                    halted = !wakes_now;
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

}  // namespace pcm
