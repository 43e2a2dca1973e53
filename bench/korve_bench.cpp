// korve-bench: the figures of KORVE.COM measured in the PC model.
//
// Every handler path runs once on the real binary inside a small client
// program, with a scheduled action before each instruction that records
// CS:IP and SP; the model's Entry gives the instruction counts and stack
// depth, the recorded steps give the instruction mix, and the mix with the
// clock table (cycle_table.h) gives 386/486 estimates. A hand-written
// timer routine (timer_reference.S) is measured the same way as the
// yardstick. Prints a table; with --write FILE also writes it as Markdown,
// showing beside each figure its value in the previous FILE.
//
// Figures are printed, never judged as pass or fail: "goal met" and "over
// goal" are comparisons for the reader.
#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cycle_table.h"
#include "decode16.h"
#include "pcmodel/machine.h"

namespace {

constexpr double PIT_HZ = 1193182.0 / 5965.0;  // 200.0305 interrupts a second
constexpr int CHAIN_RATIO = 11;
constexpr uint32_t RESIDENT_BYTES = 3000 * 16;
constexpr uint16_t BLOCK_TICK_COUNT = 0x08;
constexpr uint16_t BLOCK_STACK_LENGTH = 0x06;

std::string dos_dir = KORVE_DOS_DIR;
bool print_steps = false;  // --steps: every traced instruction with its class
std::string source_dir = KORVE_SOURCE_DIR;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) {
            out += buf;
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------------------
// Tracing one handler entry.

struct Step {
    uint16_t cs = 0, ip = 0, sp = 0;
};

// What sets the entry off inside the traced client program.
struct Trigger {
    enum class Kind { Irq0, Key, SoftInt, Mouse } kind = Kind::Irq0;
    uint8_t byte = 0;        // key byte, or the INT number
    uint16_t ax = 0;         // AX for INT n
    uint16_t mask = 0, x = 0, y = 0;
};

struct Traced {
    pcm::Entry entry;
    std::vector<Step> steps;     // the entry's instructions, in order
    Step back;                   // the client instruction after the return
    std::string problem;         // non-empty when the trace does not line up
};

constexpr uint16_t CLIENT_WAIT_STEPS = 20;   // the trigger comes after these
constexpr uint16_t TRACE_WINDOW = 3000;      // instructions recorded

// The traced client: STI, [MOV AX,n; INT n], then it waits for a flag that the
// last scheduled action sets, and ends with INT 21h/4Ch.
std::vector<uint8_t> client_image(const Trigger& t, uint16_t& flag_offset)
{
    std::vector<uint8_t> c = {0xFB};
    if (t.kind == Trigger::Kind::SoftInt) {
        c.insert(c.end(), {0xB8, uint8_t(t.ax), uint8_t(t.ax >> 8), 0xCD, t.byte});
    }
    const size_t wait = c.size();
    flag_offset = 0;  // patched below
    c.insert(c.end(), {0x2E, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x74, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    c[wait + 7] = uint8_t(int(wait) - int(wait + 8));
    flag_offset = uint16_t(0x100 + c.size());
    c[wait + 3] = uint8_t(flag_offset);
    c[wait + 4] = uint8_t(flag_offset >> 8);
    c.push_back(0);
    return c;
}

Traced trace(pcm::Machine& m, const Trigger& t, pcm::FarPtr handler)
{
    uint16_t flag = 0;
    const pcm::Program prog = m.load_com_bytes(client_image(t, flag), "TRACE.COM");
    std::map<uint64_t, Step> rec;
    uint64_t trigger_at = 0;
    pcm::Schedule s;
    const uint64_t base = m.instructions();  // schedule times are absolute
    for (uint64_t k = 0; k <= TRACE_WINDOW; ++k) {
        s.actions.push_back({base + k, [&, k] {
            const pcm::Regs r = m.regs();
            rec[m.instructions()] = {r.cs, r.ip(), r.sp()};
            if (k == CLIENT_WAIT_STEPS && t.kind != Trigger::Kind::SoftInt) {
                trigger_at = m.instructions();
                switch (t.kind) {
                case Trigger::Kind::Irq0: m.raise_irq(0); break;
                case Trigger::Kind::Key: m.queue_keys({t.byte}); break;
                case Trigger::Kind::Mouse: m.mouse_event(t.mask, 0, t.x, t.y); break;
                default: break;
                }
            }
        }});
    }
    s.actions.push_back({base + TRACE_WINDOW + 1, [&] { m.poke8(prog.psp, flag, 1); }});
    const size_t first_entry = m.entries().size();
    m.run_program(prog, s);

    Traced tr;
    const auto& es = m.entries();
    for (size_t i = es.size(); i-- > first_entry;) {
        if (es[i].handler == handler && es[i].returned) {
            tr.entry = es[i];
            break;
        }
    }
    if (!tr.entry.returned) {
        tr.problem = "no returned entry at the handler";
        return tr;
    }
    const uint64_t n = tr.entry.instructions;
    uint64_t c0 = 0;
    if (t.kind == Trigger::Kind::SoftInt) {
        bool found = false;
        for (const auto& [count, st] : rec) {
            if (st.cs == handler.seg && st.ip == handler.off) {
                c0 = count;
                found = true;
                break;
            }
        }
        if (!found) {
            tr.problem = "handler entry not in the trace";
            return tr;
        }
    } else {
        // Delivered right after the trigger's action: the first instruction
        // ran at that count, before the next action saw the second.
        c0 = trigger_at;
        rec[c0] = {handler.seg, handler.off, uint16_t(tr.entry.before.sp() - tr.entry.frame_bytes)};
    }
    for (uint64_t i = 0; i <= n; ++i) {
        auto it = rec.find(c0 + i);
        if (it == rec.end()) {
            tr.problem = "trace gap at instruction " + std::to_string(i);
            return tr;
        }
        (i < n ? tr.steps.emplace_back() : tr.back) = it->second;
    }
    // The driver's far call returns into the driver, whose state the model
    // puts back before the client runs on: only the CS is checked there.
    const bool mouse = tr.entry.kind == pcm::Entry::Kind::Mouse;
    if (tr.back.cs == handler.seg || (!mouse && tr.back.sp != tr.entry.before.sp())) {
        tr.problem = "trace does not end back in the client";
    }
    return tr;
}

// ---------------------------------------------------------------------------
// Figures of one path.

struct Mix {
    double c386 = 0, c486 = 0;
    std::map<std::string, int> classes;
    std::vector<std::string> unknown;
};

struct PathFigures {
    std::string name;
    uint64_t instructions = 0;   // all, the previous handler's included
    uint64_t outside = 0;        // in the previous handler (or DOS, or the model)
    int64_t before_chain = -1;   // instructions before the previous handler is entered
    uint32_t stack_total = 0;    // Entry::handler_stack()
    uint32_t stack_own = 0;      // the handler's own pushes (previous handler's excluded)
    uint32_t model_stack = 0;    // Entry::handler_stack() as the model records it
    Mix own, outer;
    std::string problem;
};

void add_step(Mix& mix, pcm::Machine& m, const Step& st, const Step& next)
{
    const auto bytes = m.peek_bytes(st.cs, st.ip, 16);
    bench::Decoded d = bench::decode16(bytes.data());
    std::string cls = d.cls;
    if (d.conditional) {
        const bool taken = next.cs != st.cs || next.ip != uint16_t(st.ip + d.length);
        cls = taken ? "jcc taken" : "jcc not taken";
    }
    mix.classes[cls]++;
    if (print_steps) {
        std::printf("    %04X:%04X  %s\n", st.cs, st.ip, cls.c_str());
    }
    const bench::Clocks* c = bench::clocks_of(cls);
    if (!c) {
        mix.unknown.push_back(cls);
        return;
    }
    const auto next_bytes = m.peek_bytes(next.cs, next.ip, 16);
    const int m_components = bench::decode16(next_bytes.data()).components;
    mix.c386 += c->i386 + (c->plus_m ? m_components : 0);
    mix.c486 += c->i486 + d.prefixes;
}

PathFigures figures(pcm::Machine& m, const std::string& name, const Trigger& t, pcm::FarPtr handler)
{
    PathFigures f;
    f.name = name;
    const Traced tr = trace(m, t, handler);
    if (print_steps) {
        std::printf("%s:\n", name.c_str());
    }
    f.problem = tr.problem;
    f.instructions = tr.entry.instructions;
    f.outside = tr.entry.outside_instructions;
    f.stack_total = tr.entry.handler_stack();
    if (!tr.problem.empty()) {
        return f;
    }
    // Depth after each instruction, from SP: the processor's frames of the
    // interrupts the handler issues count too (the model's write-based depth
    // misses a frame that the model pushes itself when it is the deepest point).
    const uint16_t base_sp = tr.entry.before.sp();
    uint32_t own_depth = tr.entry.frame_bytes, all_depth = tr.entry.stack_depth;
    for (size_t i = 0; i < tr.steps.size(); ++i) {
        const Step& st = tr.steps[i];
        const bool last = i + 1 == tr.steps.size();
        const Step& next = last ? tr.back : tr.steps[i + 1];
        const bool inside = st.cs == handler.seg;
        if (!inside && f.before_chain < 0) {
            f.before_chain = int64_t(i);
        }
        if (!last) {
            const uint32_t depth = uint16_t(base_sp - next.sp);
            all_depth = std::max(all_depth, depth);
            if (inside) {
                own_depth = std::max(own_depth, depth);
            }
        }
        add_step(inside ? f.own : f.outer, m, st, next);
    }
    f.stack_own = own_depth - tr.entry.frame_bytes;
    f.stack_total = all_depth - tr.entry.frame_bytes;
    f.model_stack = tr.entry.handler_stack();
    const uint64_t entry_cost = tr.entry.kind == pcm::Entry::Kind::Mouse ? 0 : 1;
    if (entry_cost) {
        // The processor's own interrupt entry, charged to the handler.
        const bench::Clocks* c = bench::clocks_of("interrupt entry");
        f.own.c386 += c->i386;
        f.own.c486 += c->i486;
    }
    return f;
}

// ---------------------------------------------------------------------------
// The table.

struct Row {
    std::string figure, value, goal, verdict;
};

std::string verdict(bool met) { return met ? "goal met" : "over goal"; }

struct Report {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    std::vector<std::vector<std::string>> cycles;  // per-path estimate table
    std::vector<std::vector<std::string>> mix;     // timer's acknowledged path, by class
};

// Figure -> value of a BENCHMARKS.md written earlier.
std::map<std::string, std::string> previous_figures(const std::string& path)
{
    std::map<std::string, std::string> prev;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("| ", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream in(line.substr(1));
        std::string cell;
        while (std::getline(in, cell, '|')) {
            const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        if (cells.size() >= 2 && !prev.count(cells[0])) {
            prev[cells[0]] = cells[1];
        }
    }
    return prev;
}

pcm::FarPtr at(uint16_t seg, const pcm::Symbols& syms, const char* name)
{
    return {uint16_t(syms[name]), seg};
}

std::string pct(double v) { return fmt("%.3f %%", v); }

}  // namespace

int main(int argc, char** argv)
{
    std::string write_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--write" && i + 1 < argc) {
            write_path = argv[++i];
        } else if (a == "--steps") {
            print_steps = true;
        } else if (a == "--dos-dir" && i + 1 < argc) {
            dos_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: korve-bench [--write BENCHMARKS.md] [--steps] [--dos-dir DIR]\n");
            return 2;
        }
    }
    try {
        Report rep;
        const pcm::Symbols syms(dos_dir + "/KORVE.sym");

        // ---- the manager, installed, function 0 called (silent handlers in force)
        pcm::Machine m;
        const pcm::Program korve = m.load_com(dos_dir + "/KORVE.COM");
        const pcm::Exit ex = m.run_program(korve);
        if (ex.kind != pcm::ExitKind::Resident) {
            throw std::runtime_error("KORVE.COM did not go resident");
        }
        const uint16_t cs = korve.psp;
        const uint16_t block = uint16_t(cs + syms["data_paragraph"]);
        pcm::Regs ctx = pcm::Machine::client_context();
        ctx.eax &= 0xFFFF0000u;
        m.call_int(ctx, 0x61);

        std::vector<PathFigures> paths;
        auto path = [&](const std::string& name, const Trigger& t, const char* handler,
                        std::function<void()> setup = {}) {
            if (setup) {
                setup();
            }
            paths.push_back(figures(m, name, t, at(cs, syms, handler)));
            return paths.back();
        };
        using K = Trigger::Kind;
        const PathFigures timer_ack = path("timer, acknowledged", {K::Irq0}, "timer_handler",
                                           [&] { m.poke32(block, BLOCK_TICK_COUNT, 1); });
        const PathFigures timer_chain = path("timer, chained", {K::Irq0}, "timer_handler",
                                             [&] { m.poke32(block, BLOCK_TICK_COUNT, 10); });
        path("keyboard, E1h trapped", {K::Key, 0xE1}, "keyboard_handler");
        path("keyboard, chained (1Eh)", {K::Key, 0x1E}, "keyboard_handler");
        for (uint16_t fn : {0, 1, 2, 3, 4, 5, 6, 7}) {
            path(fmt("service function %u", fn), {K::SoftInt, 0x61, fn}, "service_handler");
        }
        path("mouse event, motion only (01h)", {K::Mouse, 0, 0, 0x01, 100, 50}, "mouse_event_handler");
        path("mouse event, three presses (2Ah)", {K::Mouse, 0, 0, 0x2A, 100, 50}, "mouse_event_handler");
        path("mouse event, three releases (54h)", {K::Mouse, 0, 0, 0x54, 100, 50}, "mouse_event_handler");
        path("break_handler (INT 23h)", {K::SoftInt, 0x23, 0}, "break_handler");
        path("print_screen_handler (INT 05h)", {K::SoftInt, 0x05, 0}, "print_screen_handler");
        path("critical_error_handler (INT 24h)", {K::SoftInt, 0x24, 0x0001}, "critical_error_handler");

        // ---- the yardstick, in a machine of its own
        pcm::Machine rm;
        const pcm::Symbols rsyms(dos_dir + "/TIMEREF.sym");
        const pcm::FarPtr placed = rm.place_code(read_file(dos_dir + "/TIMEREF.BIN"));
        if (placed.off % 16) {
            throw std::runtime_error("reference not placed on a paragraph");
        }
        const uint16_t rseg = uint16_t(placed.seg + placed.off / 16);
        rm.poke16(rseg, uint16_t(rsyms["ref_data_segment"]), rseg);
        rm.poke16(rseg, uint16_t(rsyms["ref_old_vector"]), rm.bios_timer_handler().off);
        rm.poke16(rseg, uint16_t(rsyms["ref_old_vector"] + 2), rm.bios_timer_handler().seg);
        const pcm::FarPtr ref_handler = at(rseg, rsyms, "ref_timer_handler");
        rm.set_vector(0x08, ref_handler);
        rm.poke32(rseg, uint16_t(rsyms["ref_tick_count"]), 1);
        const PathFigures ref_ack = figures(rm, "reference timer, acknowledged", {K::Irq0}, ref_handler);
        rm.poke32(rseg, uint16_t(rsyms["ref_tick_count"]), 10);
        const PathFigures ref_chain = figures(rm, "reference timer, chained", {K::Irq0}, ref_handler);

        // ---- rows: instructions and stack per path
        for (const PathFigures& p : paths) {
            if (!p.problem.empty()) {
                rep.notes.push_back(p.name + ": trace problem: " + p.problem);
            }
            if (p.model_stack != p.stack_total) {
                rep.notes.push_back(fmt("%s: the model's Entry::handler_stack() gives %u bytes, the traced SP %u "
                                        "(the processor's frame of an interrupt that the model delivers itself "
                                        "is not seen by its write hook)",
                                        p.name.c_str(), p.model_stack, p.stack_total));
            }
            const uint64_t own = p.instructions - p.outside;
            std::string value = std::to_string(own);
            if (p.outside) {
                value += fmt(" + %llu outside", static_cast<unsigned long long>(p.outside));
            }
            Row r{p.name + ": instructions", value, "", ""};
            if (p.name == "service function 1") {
                r.goal = "<= 45";
                r.verdict = verdict(own <= 45);
            } else if (p.name.rfind("mouse event", 0) == 0) {
                r.goal = "<= 40";
                r.verdict = verdict(own <= 40);
            }
            rep.rows.push_back(r);
            if (p.outside && p.before_chain >= 0 && (p.name.rfind("timer", 0) == 0 || p.name.rfind("keyboard", 0) == 0)) {
                Row b{p.name + ": instructions before the previous handler", std::to_string(p.before_chain), "", ""};
                if (p.name.rfind("keyboard", 0) == 0) {
                    b.goal = "<= 45";
                    b.verdict = verdict(p.before_chain <= 45);
                }
                rep.rows.push_back(b);
            }
            const bool stack_goal = p.name.rfind("timer", 0) == 0 || p.name.rfind("keyboard", 0) == 0 ||
                                    p.name.find("_handler") != std::string::npos;
            std::string sv = std::to_string(p.stack_own);
            if (p.stack_total != p.stack_own) {
                sv += fmt(" (%u with what it calls)", p.stack_total);
            }
            rep.rows.push_back({p.name + ": stack bytes beyond the processor's frame", sv,
                                stack_goal ? "<= 40" : "", stack_goal ? verdict(p.stack_own <= 40) : ""});
        }

        // ---- the yardstick ratio
        const uint64_t ack = timer_ack.instructions - timer_ack.outside;
        const double ratio = double(ack) / double(ref_ack.instructions);
        rep.rows.push_back({"timer, acknowledged: instructions against the hand-written reference",
                            fmt("%llu / %llu = %.2f", static_cast<unsigned long long>(ack),
                                static_cast<unsigned long long>(ref_ack.instructions), ratio),
                            "<= 1.10", verdict(ratio <= 1.10 + 1e-9)});
        rep.rows.push_back({"reference timer, chained: instructions",
                            fmt("%llu + %llu outside", static_cast<unsigned long long>(ref_chain.instructions - ref_chain.outside),
                                static_cast<unsigned long long>(ref_chain.outside)), "", ""});

        // ---- CPU share at 200.03 Hz: 10 acknowledged and 1 chained per 11
        const double per11_386 = (CHAIN_RATIO - 1) * timer_ack.own.c386 + timer_chain.own.c386;
        const double per11_486 = (CHAIN_RATIO - 1) * timer_ack.own.c486 + timer_chain.own.c486;
        const double share386 = PIT_HZ / CHAIN_RATIO * per11_386 / 16e6 * 100;
        const double share486 = PIT_HZ / CHAIN_RATIO * per11_486 / 33e6 * 100;
        const double bios386 = PIT_HZ / CHAIN_RATIO * timer_chain.outer.c386 / 16e6 * 100;
        const double bios486 = PIT_HZ / CHAIN_RATIO * timer_chain.outer.c486 / 33e6 * 100;
        rep.rows.push_back({"timer at 200.03 Hz, no other input: share of a 16 MHz 386 (estimate)",
                            pct(share386), "<= 0.200 %", verdict(share386 <= 0.20)});
        rep.rows.push_back({"timer at 200.03 Hz, no other input: share of a 33 MHz 486 (estimate)",
                            pct(share486), "", ""});
        const bench::Clocks* entry_clocks = bench::clocks_of("interrupt entry");
        rep.notes.push_back(fmt("CPU share without the processor's own interrupt entry (%d clocks on the 386, "
                                "%d on the 486, per interrupt): %.3f %% of a 16 MHz 386, %.3f %% of a 33 MHz 486; "
                                "the reference routine with its entry: %.3f %% of a 16 MHz 386.",
                                entry_clocks->i386, entry_clocks->i486,
                                share386 - PIT_HZ * entry_clocks->i386 / 16e6 * 100,
                                share486 - PIT_HZ * entry_clocks->i486 / 33e6 * 100,
                                PIT_HZ / CHAIN_RATIO * ((CHAIN_RATIO - 1) * ref_ack.own.c386 + ref_chain.own.c386) / 16e6 * 100));
        rep.rows.push_back({"previous INT 08h handler (the model's BIOS routine), apart: 16 MHz 386 / 33 MHz 486",
                            pct(bios386) + " / " + pct(bios486), "", ""});

        // ---- resident bytes
        const uint32_t data_load = syms["data_load"];
        const uint32_t stack_base = syms["stack_base"];
        const uint32_t stack_len = m.peek16(block, BLOCK_STACK_LENGTH);
        const uint32_t used = data_load + stack_base + stack_len;
        rep.rows.push_back({"resident bytes used of 3000 paragraphs",
                            fmt("%u of %u", used, RESIDENT_BYTES), "<= 48000", verdict(used <= RESIDENT_BYTES)});
        rep.notes.push_back(fmt("Resident layout: PSP 256, resident code %u (100h to resident_code_end %Xh), "
                                "installer code and alignment %u, block, texts and data %u, .bss %u, "
                                "alignment %u, stack %u: %u bytes from the PSP.",
                                syms["resident_code_end"] - 0x100, syms["resident_code_end"],
                                data_load - syms["resident_code_end"], syms["bss_start"],
                                syms["bss_end"] - syms["bss_start"], stack_base - syms["bss_end"], stack_len, used));

        // ---- the start: instructions from the program's first byte to the
        //      processor decision (processor_class returned to its near call)
        for (const auto& [cpu, name] : {std::pair{pcm::Cpu::i8086, "an 8086"}, std::pair{pcm::Cpu::i286, "a 286"},
                                        std::pair{pcm::Cpu::i386, "a 386"}}) {
            pcm::Config cfg;
            cfg.cpu = cpu;
            pcm::Machine sm(cfg);
            const pcm::Program k = sm.load_com(dos_dir + "/KORVE.COM");
            const uint64_t first = sm.instructions();
            int64_t entry_sp = -1, decided = -1;
            pcm::Schedule sch;
            for (uint64_t i = 0; i < 400; ++i) {
                sch.actions.push_back({first + i, [&, i] {
                                           const pcm::Regs r = sm.regs();
                                           if (r.cs != k.psp || decided >= 0) {
                                               return;
                                           }
                                           if (r.ip() == syms["processor_class"]) {
                                               entry_sp = r.sp();
                                           } else if (entry_sp >= 0 && r.sp() == entry_sp + 2) {
                                               decided = int64_t(i);
                                           }
                                       }});
            }
            const pcm::Exit e = sm.run_program(k, sch);
            rep.rows.push_back({fmt("start on %s: instructions from the first byte to the processor decision", name),
                                decided < 0 ? "not reached" : std::to_string(decided), "", ""});
            if (cpu != pcm::Cpu::i386) {
                rep.rows.push_back({fmt("start on %s: instructions to the end (warning, status %u)", name, e.status),
                                    std::to_string(e.instructions), "", ""});
            }
        }
        rep.rows.push_back({"KORVE.COM: bytes", std::to_string(read_file(dos_dir + "/KORVE.COM").size()), "", ""});

        // ---- the model's own speed
        {
            pcm::Machine sm;
            const pcm::Program k = sm.load_com(dos_dir + "/KORVE.COM");
            sm.run_program(k);
            const int n = 200000;
            const uint64_t i0 = sm.instructions();
            const auto t0 = std::chrono::steady_clock::now();
            pcm::Regs c = pcm::Machine::client_context();
            for (int i = 0; i < n; ++i) {
                sm.interrupt(c, 0);
                if (i % 4096 == 0) {
                    sm.clear_traces();
                }
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double ips = double(sm.instructions() - i0) / s;
            // A straight loop with no events: DEC ECX / JNZ, 2 x 4M instructions.
            const std::vector<uint8_t> loop = {0x66, 0xB9, 0x00, 0x00, 0x40, 0x00,  // mov ecx, 400000h
                                               0x66, 0x49, 0x75, 0xFC,              // dec ecx; jnz
                                               0xB8, 0x00, 0x4C, 0xCD, 0x21};
            const pcm::Program lp = sm.load_com_bytes(loop, "LOOP.COM");
            const auto t1 = std::chrono::steady_clock::now();
            const pcm::Exit le = sm.run_program(lp);
            const double s2 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            rep.rows.push_back({"model speed: timer interrupts through Machine::interrupt()",
                                fmt("%.1f M instructions/s (%.0f interrupts/s)", ips / 1e6, n / s), "", ""});
            rep.rows.push_back({"model speed: straight-line client code",
                                fmt("%.1f M instructions/s", double(le.instructions) / s2 / 1e6), "", ""});
        }

        // ---- cycle estimates per path, and the mix of the timer's acknowledged path
        for (const PathFigures* p : {&ref_ack, &ref_chain}) {
            paths.push_back(*p);
        }
        for (const PathFigures& p : paths) {
            std::vector<std::string> row = {p.name, fmt("%.0f", p.own.c386), fmt("%.0f", p.own.c486)};
            row.push_back(p.outside ? fmt("%.0f / %.0f", p.outer.c386, p.outer.c486) : "");
            rep.cycles.push_back(row);
            for (const std::string& u : p.own.unknown) {
                rep.notes.push_back(p.name + ": no clock count for class " + u + " (counted as 0)");
            }
        }
        for (const auto& [cls, count] : timer_ack.own.classes) {
            const bench::Clocks* c = bench::clocks_of(cls);
            rep.mix.push_back({cls, std::to_string(count), c ? std::to_string(c->i386) + (c->plus_m ? "+m" : "") : "?",
                               c ? std::to_string(c->i486) : "?"});
        }

        // ---- output
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
        std::string rev = shell("git -C '" + source_dir + "' rev-parse --short HEAD 2>/dev/null");
        if (!shell("git -C '" + source_dir + "' status --porcelain -- platform resident installer bench 2>/dev/null").empty()) {
            rev += " with uncommitted changes";
        }
        const auto prev = previous_figures(write_path.empty() ? source_dir + "/BENCHMARKS.md" : write_path);

        std::ostringstream md;
        md << "# KORVE benchmarks\n\n"
           << "Measured " << date << " at " << rev << " by `korve-bench` (`cmake --build <dir> --target bench`),\n"
           << "on the real KORVE.COM in the PC model. Instructions are emulated instructions from the entry\n"
           << "to the return; \"outside\" counts those run in the previous handler, DOS or the model's\n"
           << "routines. Stack bytes are the handler's use of the interrupted stack beyond the processor's\n"
           << "frame (6 bytes; 4 for the driver's far call); where it calls a previous handler, the figure\n"
           << "in brackets adds that handler's pushes. Goals are compared, never enforced.\n\n"
           << "| Figure | Value | Goal | Verdict | Previous |\n|---|---|---|---|---|\n";
        std::printf("KORVE benchmarks, %s, %s\n\n", date, rev.c_str());
        for (const Row& r : rep.rows) {
            const auto p = prev.find(r.figure);
            const std::string was = p == prev.end() ? "-" : p->second == r.value ? "same" : p->second;
            md << "| " << r.figure << " | " << r.value << " | " << r.goal << " | " << r.verdict << " | " << was << " |\n";
            std::printf("%-92s %-34s %-10s %-10s %s\n", r.figure.c_str(), r.value.c_str(), r.goal.c_str(),
                        r.verdict.c_str(), p == prev.end() ? "" : (was == "same" ? was : "was " + was).c_str());
        }
        md << "\n## Cycle estimates per path (real mode, no wait states)\n\n"
           << "From the instructions each path executed and the clock counts in `bench/cycle_table.h`\n"
           << "(Intel 386/486 reference figures as recalled; an estimate). The processor's interrupt\n"
           << "entry is included for hardware and software interrupts (not for the mouse driver's far call).\n"
           << "CPU share = 200.03 / 11 x (10 x acknowledged + 1 x chained) / clock rate, the previous\n"
           << "handler's own work counted apart.\n\n"
           << "| Path | 386 clocks | 486 clocks | outside (386 / 486) |\n|---|---|---|---|\n";
        std::printf("\nCycle estimates (386 / 486 clocks; outside = previous handler, DOS or model)\n");
        for (const auto& c : rep.cycles) {
            md << "| " << c[0] << " | " << c[1] << " | " << c[2] << " | " << c[3] << " |\n";
            std::printf("  %-40s %6s %6s   %s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
        }
        md << "\n## Instruction mix of the timer's acknowledged path\n\n"
           << "| Class | Count | 386 clocks | 486 clocks |\n|---|---|---|---|\n";
        std::printf("\nInstruction mix, timer acknowledged path (class, count, 386, 486 clocks)\n");
        for (const auto& c : rep.mix) {
            md << "| " << c[0] << " | " << c[1] << " | " << c[2] << " | " << c[3] << " |\n";
            std::printf("  %-26s %3s %6s %4s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
        }
        if (!rep.notes.empty()) {
            md << "\n## Notes\n\n";
            std::printf("\n");
            for (const std::string& n : rep.notes) {
                md << "- " << n << "\n";
                std::printf("note: %s\n", n.c_str());
            }
        }
        if (!write_path.empty()) {
            std::ofstream(write_path) << md.str();
            std::printf("\nwritten to %s\n", write_path.c_str());
        }
    } catch (const pcm::Fault& f) {
        std::fprintf(stderr, "korve-bench: model fault at %04X:%04X: %s\n", f.cs, f.ip, f.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korve-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
