// korve-pc: runs .COM programs in the PC model (a manager, then clients above
// it), applies a short scenario in the idle client and prints the text screen,
// the vectors that changed and the figures.
#include "pcmodel/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the command line, then drives one pcm::Machine through three stages: it loads and runs
// each program in order, replays the scenario as timer, key, mouse and INT 61h calls, and prints
// what the machine recorded. The order matters, since the vector snapshot is taken before the
// first program and the entry index that starts the figures after the last one. A pcm::Fault cuts
// the first two stages short but not the report. The benchmark has a machine of its own, so it
// leaves the main run untouched.
const char* USAGE =
    "usage: korve-pc [options] PROGRAM.COM [CLIENT.COM ...]\n"
    "  --tail TEXT           command tail of the first program (clients: --client-tail)\n"
    "  --cpu 8086|286|386    processor class (default 386)\n"
    "  --mouse-driver none|unchanged|zero|0|2|3|ffff   INT 33h answer (default 2 buttons)\n"
    "  --video 03|12|13      video mode at start\n"
    "  --irq0-every N        IRQ 0 every N instructions while programs run\n"
    "  --max N               instruction bound per run (default 100000000)\n"
    "scenario, after the programs, in the idle client (SS apart from every program):\n"
    "  --irq0 N              N timer interrupts\n"
    "  --keys E1,1D,45       key bytes, one keyboard interrupt each\n"
    "  --mouse MASK,X,Y[,B]  a mouse driver event (repeatable)\n"
    "  --int AX[,BX]         INT 61h with AX (and BX) (repeatable)\n"
    "  --bench               measure emulated instructions per second\n";

// Empty fields between separators are kept, but a trailing separator adds none: "1,,2" gives three
// items and "1,2," gives two.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> v;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        v.push_back(item);
    }
    return v;
}

// Base 0 lets the prefix choose the base, so 16, 0x10 and 020 all give sixteen; callers that
// expect bare hex digits pass 16. std::stoul throws on text without a number, which the option
// parsing in main reports with the usage text.
unsigned long num(const std::string& s, int base = 0) { return std::stoul(s, nullptr, base); }

// Running totals for one kind of entry. add() folds in one record at a time, while main sets
// clobbered itself, because that check depends on the kind of entry.
struct Figures {
    const char* name;
    // ins_min starts at the largest value so that the first entry replaces it; print() leaves
    // before showing it when nothing was counted.
    uint64_t count = 0, ins_max = 0, ins_min = ~0ull, outside_max = 0, eois = 0;
    uint32_t stack_max = 0, frame = 0;
    bool clobbered = false;
    void add(const pcm::Entry& e) {
        count++;
        ins_max = std::max(ins_max, e.instructions);
        ins_min = std::min(ins_min, e.instructions);
        outside_max = std::max(outside_max, e.outside_instructions);
        stack_max = std::max(stack_max, e.stack_depth);
        // Not a maximum: the frame size of the last entry added stands for them all in print().
        frame = e.frame_bytes;
        eois += e.eois;
    }
    void print() const {
        if (!count) {
            return;
        }
        // The depth without the frame stops at 0, because both values are unsigned and would wrap:
        // 60 bytes with a 32-byte frame shows 28, and 20 bytes shows 0.
        std::printf("  %-9s %6llu entries  instructions %llu..%llu (outside own segment max %llu)"
                    "  stack max %u bytes (%u without the %u-byte frame)  EOIs %llu%s\n",
                    name, (unsigned long long)count, (unsigned long long)ins_min,
                    (unsigned long long)ins_max, (unsigned long long)outside_max, stack_max,
                    stack_max > frame ? stack_max - frame : 0, frame, (unsigned long long)eois,
                    clobbered ? "  REGISTERS CHANGED" : "");
    }
};

void bench() {
    // A 32-bit countdown loop with the BIOS timer interrupt every 1000 instructions.
    pcm::Config c;
    // Each pass needs about 40 million loop instructions (20,000,000 times dec and jnz), so this
    // bound leaves room for the handler's instructions as well.
    c.max_instructions = 1'000'000'000;
    pcm::Machine m(c);
    // The immediate is little-endian, 01312D00h = 20,000,000, and the jump distance FCh is -4,
    // which leads back over both two-byte instructions to the dec.
    std::vector<uint8_t> code = {0x66, 0xB9, 0x00, 0x2D, 0x31, 0x01,   // mov ecx, 20000000
                                 0x66, 0x49, 0x75, 0xFC,               // dec ecx; jnz
                                 0xB8, 0x00, 0x4C, 0xCD, 0x21};        // exit
    auto run = [&](uint64_t every) {
        pcm::Schedule s;
        s.irq0_every = every;
        // The program is loaded again for each pass and before the clock starts, so the time
        // covers run_program alone.
        auto p = m.load_com_bytes(code, "BENCH.COM");
        auto t0 = std::chrono::steady_clock::now();
        pcm::Exit e = m.run_program(p, s);
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  %-34s %llu instructions in %.3f s: %.1f million per second\n",
                    every ? "loop, IRQ 0 every 1000 instructions:" : "loop, no interrupts:",
                    (unsigned long long)e.instructions, sec, e.instructions / sec / 1e6);
    };
    std::printf("emulated instructions per second:\n");
    run(0);
    run(1000);
    // interrupt() as the suites use it: set-up, delivery, return, record.
    pcm::Regs ctx = pcm::Machine::client_context();
    const int n = 100000;
    uint64_t ins = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        ins += m.interrupt(ctx, 0).instructions;
    }
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  %-34s %d in %.3f s: %.0f a second (%llu handler instructions)\n",
                "interrupt(), BIOS INT 08h path:", n, sec, n / sec, (unsigned long long)ins);
}

}  // namespace

int main(int argc, char** argv) {
    pcm::Config cfg;
    std::string tail, client_tail;
    uint64_t irq0_every = 0, irq0_n = 0;
    std::vector<uint8_t> keys;
    std::vector<std::vector<std::string>> mice, ints;
    std::vector<std::string> files;
    bool do_bench = false;
    try {
        for (int i = 1; i < argc; i++) {
            std::string a = argv[i];
            // Takes the option's value by advancing the loop's own i, captured by reference, so
            // the next pass starts after the value. Call it once per option; a second call would
            // consume another argument.
            auto val = [&]() -> std::string {
                if (i + 1 >= argc) {
                    throw std::invalid_argument(a + " needs a value");
                }
                return argv[++i];
            };
            if (a == "--tail") {
                // The blank in front matches a DOS command tail, which begins with the separator
                // typed after the program name.
                tail = " " + val();
            } else if (a == "--client-tail") {
                client_tail = " " + val();
            } else if (a == "--cpu") {
                std::string v = val();
                cfg.cpu = v == "8086" ? pcm::Cpu::i8086 : v == "286" ? pcm::Cpu::i286 : pcm::Cpu::i386;
            } else if (a == "--mouse-driver") {
                std::string v = val();
                if (v == "none") {
                    cfg.mouse = pcm::MouseDriver::None;
                } else if (v == "unchanged") {
                    cfg.mouse = pcm::MouseDriver::Unchanged;
                } else if (v == "zero") {
                    cfg.mouse = pcm::MouseDriver::Zero;
                } else {
                    cfg.mouse = pcm::MouseDriver::Present;
                    cfg.mouse_buttons = uint16_t(num(v, 16));
                }
            } else if (a == "--video") {
                cfg.video_mode = uint8_t(num(val(), 16));
            } else if (a == "--irq0-every") {
                irq0_every = num(val());
            } else if (a == "--max") {
                cfg.max_instructions = num(val());
            } else if (a == "--irq0") {
                irq0_n = num(val());
            } else if (a == "--keys") {
                for (auto& k : split(val(), ',')) {
                    keys.push_back(uint8_t(num(k, 16)));
                }
            } else if (a == "--mouse") {
                mice.push_back(split(val(), ','));
            } else if (a == "--int") {
                ints.push_back(split(val(), ','));
            } else if (a == "--bench") {
                do_bench = true;
            } else if (a == "-h" || a == "--help") {
                std::fputs(USAGE, stdout);
                return 0;
            } else if (!a.empty() && a[0] == '-') {
                throw std::invalid_argument("unknown option " + a);
            } else {
                files.push_back(a);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korve-pc: %s\n%s", e.what(), USAGE);
        return 2;
    }
    if (do_bench) {
        bench();
        if (files.empty()) {
            return 0;
        }
    }
    if (files.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }

    pcm::Machine m(cfg);
    // Taken before any program is loaded, so the comparison at the end shows the net change: a
    // vector that was hooked and put back is not listed.
    std::vector<pcm::FarPtr> before(256);
    for (int n = 0; n < 256; n++) {
        before[n] = m.vector(uint8_t(n));
    }
    Figures irq{"IRQ"}, soft{"INT"}, mouse{"mouse"};
    int rc = 0;
    // Stays 0 if a fault stops the programs, and the figures then cover whatever entries were
    // recorded up to it.
    size_t first = 0;
    try {
        for (size_t i = 0; i < files.size(); i++) {
            pcm::Schedule s;
            s.irq0_every = irq0_every;
            pcm::Program p = m.load_com(files[i], i == 0 ? tail : client_tail);
            pcm::Exit e = m.run_program(p, s);
            const char* kind = e.kind == pcm::ExitKind::Resident ? "stays resident"
                               : e.kind == pcm::ExitKind::Int20  ? "ends (INT 20h)"
                                                                 : "ends";
            std::printf("%s: PSP %04X, %s, status %u", p.name.c_str(), p.psp, kind, e.status);
            if (e.kind == pcm::ExitKind::Resident) {
                std::printf(", keeps %u paragraphs", e.paragraphs);
            }
            std::printf(", %llu instructions\n", (unsigned long long)e.instructions);
        }
        // Whatever was recorded while the programs ran lies below this index and stays out of the
        // figures.
        first = m.entries().size();
        pcm::Regs ctx = pcm::Machine::client_context();
        for (uint64_t i = 0; i < irq0_n; i++) {
            m.interrupt(ctx, 0);
        }
        for (uint8_t k : keys) {
            m.key_interrupt(ctx, k);
        }
        for (auto& v : mice) {
            if (v.size() < 3) {
                throw std::invalid_argument("--mouse MASK,X,Y[,BUTTONS]");
            }
            // mouse_event takes the buttons before the coordinates, unlike the option: 1,100,50,2
            // becomes mask 1, buttons 2, x 100, y 50. Mask and buttons are read as hex, the
            // coordinates as decimal unless they carry a prefix.
            auto e = m.mouse_event(uint16_t(num(v[0], 16)), v.size() > 3 ? uint16_t(num(v[3], 16)) : 0,
                                   uint16_t(num(v[1])), uint16_t(num(v[2])));
            if (!e) {
                std::printf("mouse event %s: no routine registered for it\n", v[0].c_str());
            }
        }
        for (auto& v : ints) {
            // A fresh copy for each call keeps the AX and BX of one --int from reaching the next;
            // without a second field, BX comes from the client context.
            pcm::Regs r = ctx;
            pcm::Regs::set16(r.eax, uint16_t(num(v[0], 16)));
            if (v.size() > 1) {
                pcm::Regs::set16(r.ebx, uint16_t(num(v[1], 16)));
            }
            pcm::Entry e = m.call_int(r, 0x61);
            std::printf("INT 61h AX=%04X -> AX=%04X BX=%04X  (%llu instructions, stack %u)\n",
                        r.ax(), e.after.ax(), e.after.bx(), (unsigned long long)e.instructions,
                        e.stack_depth);
        }
    } catch (const pcm::Fault& f) {
        // The report below is still printed after a fault, so the screen and the records show how
        // far the run came.
        std::printf("FAULT: %s\n", f.what());
        rc = 1;
    }

    for (size_t i = first; i < m.entries().size(); i++) {
        const pcm::Entry& e = m.entries()[i];
        Figures& f = e.kind == pcm::Entry::Kind::Irq ? irq
                     : e.kind == pcm::Entry::Kind::Soft ? soft : mouse;
        f.add(e);
        pcm::Regs a = e.after, b = e.before;
        if (e.kind == pcm::Entry::Kind::Soft) {   // a service answers in AX and BX
            // Copying the entry values over the results hides these two registers from the
            // comparison; a and b are copies, so the machine's record keeps the real answer.
            a.eax = b.eax;
            a.ebx = b.ebx;
        }
        // Once set, the flag stays: one entry that changed a register marks the whole line of its
        // kind.
        f.clobbered |= !b.diff(a).empty();
    }

    std::printf("\nscreen (mode %02Xh, cursor %d,%d):\n", m.video_mode(), m.cursor().first,
                m.cursor().second);
    std::printf("%s", m.screen_text().c_str());
    std::printf("\nvectors changed:\n");
    for (int n = 0; n < 256; n++) {
        pcm::FarPtr v = m.vector(uint8_t(n));
        if (!(v == before[n])) {
            std::printf("  %02Xh  %04X:%04X -> %04X:%04X\n", n, before[n].seg, before[n].off, v.seg, v.off);
        }
    }
    std::printf("\nfigures:\n");
    std::printf("  instructions %llu; timer count %u (%.4f Hz); BIOS ticks %u; EOIs %llu\n",
                (unsigned long long)m.instructions(), m.pit_count(), m.pit_rate_hz(), m.bios_ticks(),
                (unsigned long long)m.eoi_count());
    std::printf("  previous INT 08h calls %llu, INT 09h calls %llu\n",
                (unsigned long long)m.bios_timer_calls(), (unsigned long long)m.bios_keyboard_calls());
    irq.print();
    soft.print();
    mouse.print();
    for (auto& c : m.mouse_calls()) {
        std::printf("  INT 33h AX=%04X BX=%04X CX=%04X DX=%04X ES=%04X\n", c.ax, c.bx, c.cx, c.dx, c.es);
    }
    for (auto& d : m.unhandled_dos_calls()) {
        std::printf("  unhandled INT 21h AH=%02Xh from %04X:%04X\n", d.ah, d.caller.seg, d.caller.off);
    }
    for (auto& s : m.stray_calls()) {
        std::printf("  stray INT %02Xh (default IRET) AX=%04X\n", s.vector, s.regs.ax());
    }
    // Anomalies are printed but leave the exit status as it is, so a script that tests only the
    // status will not notice them.
    for (auto& a : m.anomalies()) {
        std::printf("  anomaly: %s at %04X:%04X\n", a.what.c_str(), a.at.seg, a.at.off);
    }
    return rc;
}
