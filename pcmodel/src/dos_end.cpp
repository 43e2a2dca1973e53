// Model DOS, the end of a program as DOS carries it out, on every path
// (INT 21h 4Ch, 00h and 31h, INT 20h, Ctrl-Break, a critical error's
// Abort): INT 22h, 23h and 24h come back from the PSP (offsets 0Ah, 0Eh,
// 12h), the program's files are closed, and DOS continues at INT 22h, the
// termination address, on the shell's stack (F000:0F00) with interrupts
// on. The shell's own return point is a host-served stub; INT 22h starts
// there, so a program that leaves its PSP's 0Ah alone ends at once. A
// program that points it at its own code has that code run first (its
// memory is freed but still holds it, as under DOS); the run ends when
// control reaches the shell's stub.
//
// Ctrl-Break: press_break() sets DOS's Ctrl-C flag; the next INT 21h call
// of a console function (01h to 0Ch, which DOS checks whatever BREAK is)
// issues INT 23h from ROM_BREAK with the caller's registers and stack and
// CF clear. The handler's return: SP as before (IRET, RETF 2) or 2 lower
// (RETF, the flags left on the stack, which DOS takes off); CF as it came
// back set ends the program (ExitKind::Break), clear repeats the call
// with the registers as the handler left them.
#include "impl.h"

namespace pcm {

namespace {

constexpr uint16_t SHELL_RETURN = ROM_SERVICE + 4 * 0x22;

}  // namespace

void Machine::Impl::end_program(ExitKind kind, uint8_t status, uint16_t paras) {
    if (running < 0) {
        fault("program end with no program running");
    }
    LoadedProgram& p = programs[size_t(running)];
    if (p.ending) {
        fault("program end while the termination address of the program that ended runs");
    }
    uint32_t psp = linear(p.prog.psp, 0);
    FarPtr at = here();
    set_vec(0x22, {r16(psp + 0x0A), r16(psp + 0x0C)}, VectorWrite::Source::DosExit, at);
    set_vec(0x23, {r16(psp + 0x0E), r16(psp + 0x10)}, VectorWrite::Source::DosExit, at);
    set_vec(0x24, {r16(psp + 0x12), r16(psp + 0x14)}, VectorWrite::Source::DosExit, at);
    handles.clear();                    // DOS closes the program's files
    critical.reset();
    pending_break.reset();
    break_pending = false;
    p.resident = kind == ExitKind::Resident;
    p.kept = paras;
    last_exit = Exit{kind, status, paras, 0};
    open.clear();
    stop = Stop::ProgramEnd;
    const FarPtr term = vec(0x22);
    if (term == FarPtr{SHELL_RETURN, ROM_SEG}) {
        p.ended = true;
        return;
    }
    p.ending = true;
    Regs r = read_regs();
    r.cs = term.seg;
    r.eip = term.off;
    r.ss = ROM_SEG;
    r.esp = (r.esp & 0xFFFF0000u) | ROM_SHELL_STACK;
    r.ds = r.es = ROM_SEG;
    r.eflags = 0x0002 | FLAG_IF;
    write_regs(r);
    prev_addr = 0xFFFFFFFF;
}

void Machine::Impl::shell_return() {
    if (running < 0 || !programs[size_t(running)].ending) {
        fault("the shell's return point reached with no program ending");
    }
    LoadedProgram& p = programs[size_t(running)];
    p.ending = false;
    p.ended = true;
    stop = Stop::ProgramEnd;
}

bool Machine::Impl::break_check(const Regs& r, uint8_t ah) {
    if (!break_pending || ah < 0x01 || ah > 0x0C) {
        return false;
    }
    break_pending = false;
    pending_break = PendingBreak{r};
    Regs c = r;
    const uint16_t caller_flags = r16(linear(r.ss, uint16_t(r.sp() + 4)));
    c.eflags = (c.eflags & 0xFFFF0000u) | uint16_t(caller_flags & ~FLAG_CF);
    c.cs = ROM_SEG;
    c.eip = ROM_BREAK;
    write_regs(c);
    return true;
}

void Machine::Impl::break_return() {
    if (!pending_break) {
        fault("INT 23h return with no Ctrl-Break pending");
    }
    const Regs call = pending_break->call;
    pending_break.reset();
    Regs now = read_regs();
    const bool ends = (now.eflags & FLAG_CF) != 0;
    if (now.ss == call.ss && now.sp() == uint16_t(call.sp() - 2)) {
        Regs::set16(now.esp, call.sp());        // RETF: the flags word left
    } else if (now.ss != call.ss || now.sp() != call.sp()) {
        fault("INT 23h handler returned with SS:SP " + hex(now.ss, 4) + ":" + hex(now.sp(), 4) +
              ", not as DOS called it");
    }
    if (ends) {
        write_regs(now);
        end_program(ExitKind::Break, 0, 0);
        return;
    }
    now.cs = ROM_SEG;
    now.eip = ROM_SERVICE + 4 * 0x21;   // the call again, from its stub
    write_regs(now);
}

// ---- public face ----

void Machine::press_break() { impl_->break_pending = true; }

FarPtr Machine::shell_return_address() const { return {SHELL_RETURN, ROM_SEG}; }

}  // namespace pcm
