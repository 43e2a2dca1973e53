// korve-bench: the figures of KORVE.COM measured in the PC model.
//
// Every handler path (paths.cpp, with its goals) runs once on the real
// binary inside a small client program, traced instruction by instruction
// (trace.cpp); the model's Entry gives the instruction counts and stack
// depth, the recorded steps give the instruction mix, and the mix with the
// clock table (cycle_table.h) gives 386/486 estimates (figures.cpp). A
// hand-written timer routine (timer_reference.S) is measured the same way as
// the yardstick. Prints a table; with --write FILE also writes it as
// Markdown, showing beside each figure its value in the previous FILE
// (report.cpp). With --figures FILE it writes every row as a line "figure
// TAB value" as well, for the check that the reference states them.
//
// Figures are printed, never judged as pass or fail: "goal met" and "over
// goal" are comparisons for the reader.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "cycle_table.h"
#include "figures.h"
#include "hook_figures.h"
#include "kit_figures.h"
#include "stamp_figures.h"
#include "korve.h"
#include "paths.h"
#include "pcmodel/machine.h"
#include "report.h"
#include "trace.h"

using namespace bench;

namespace {

constexpr double PIT_HZ = double(KORVE_PIT_HZ) / KORVE_TIMER_DIVISOR;  // 200.0305 interrupts a second
// One interrupt in 11 is passed on to the previous handler: 200.03 / 11 is about 18.18 a second,
// close to the 18.2 Hz of the BIOS tick.
constexpr int CHAIN_RATIO = 11;
// Where the length sits in the block in the model's memory, taken from the host's layout of
// korve_block; the two layouts have to agree for peek16 to read the right word.
constexpr uint16_t BLOCK_STACK_LENGTH = offsetof(korve_block, stack_length);

pcm::FarPtr at(uint16_t seg, const pcm::Symbols& syms, const char* name)
{
    return {uint16_t(syms[name]), seg};
}

std::string pct(double v) { return fmt("%.3f %%", v); }

}  // namespace

int main(int argc, char** argv)
{
    std::string write_path, figures_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--write" && i + 1 < argc) {
            write_path = argv[++i];
        } else if (a == "--figures" && i + 1 < argc) {
            figures_path = argv[++i];
        } else if (a == "--steps") {
            options.print_steps = true;
        } else if (a == "--dos-dir" && i + 1 < argc) {
            options.dos_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: korve-bench [--write BENCHMARKS.md] [--figures FILE] [--steps] [--dos-dir DIR]\n");
            return 2;
        }
    }
    try {
        Report rep;
        const pcm::Symbols syms(options.dos_dir + "/KORVE.sym");

        // ---- the manager, installed, function 0 called (silent handlers in force)
        pcm::Machine m;
        const pcm::Program korve = m.load_com(options.dos_dir + "/KORVE.COM");
        const pcm::Exit ex = m.run_program(korve);
        if (ex.kind != pcm::ExitKind::Resident) {
            throw std::runtime_error("KORVE.COM did not go resident");
        }
        const uint16_t cs = korve.psp;
        const uint16_t block = uint16_t(cs + syms["data_paragraph"]);
        pcm::Regs ctx = pcm::Machine::client_context();
        ctx.eax &= 0xFFFF0000u;
        m.call_int(ctx, 0x61);

        Manager korve_at{m, cs, block};
        const std::vector<HandlerPath> table = handler_paths();
        std::vector<PathFigures> paths;
        for (const HandlerPath& path : table) {
            if (path.setup) {
                path.setup(korve_at);
            }
            paths.push_back(figures(m, path.name, path.trigger, at(cs, syms, path.handler)));
            if (path.restore) {
                path.restore(korve_at);
            }
        }
        auto path_named = [&](const std::string& name) {
            for (const PathFigures& p : paths) {
                if (p.name == name) {
                    return p;
                }
            }
            throw std::runtime_error("no path " + name);
        };
        const PathFigures timer_ack = path_named("timer, acknowledged");
        const PathFigures timer_chain = path_named("timer, chained");
        using K = Trigger::Kind;

        // ---- the yardstick, in a machine of its own
        pcm::Machine rm;
        const pcm::Symbols rsyms(options.dos_dir + "/TIMEREF.sym");
        const pcm::FarPtr placed = rm.place_code(read_file(options.dos_dir + "/TIMEREF.BIN"));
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
        for (size_t i = 0; i < table.size(); ++i) {
            path_rows(table[i], paths[i], rep);
        }

        // ---- the yardstick ratio
        const uint64_t ack = timer_ack.own_instructions();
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
        // No goal: the frame that every handler must save and restore takes more
        // than a fifth of a percent by itself (the reference routine's figure,
        // in the notes, is over it too); the instruction ratio above is the goal.
        rep.rows.push_back({"timer at 200.03 Hz, no other input: share of a 16 MHz 386 (estimate)",
                            pct(share386), "", ""});
        rep.rows.push_back({"timer at 200.03 Hz, no other input: share of a 33 MHz 486 (estimate)",
                            pct(share486), "", ""});
        const Clocks* entry_clocks = clocks_of("interrupt entry");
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
        const uint32_t resident_paragraphs = syms["RESIDENT_PARAGRAPHS"];
        const uint32_t resident_bytes = resident_paragraphs * 16;
        rep.rows.push_back({fmt("resident bytes used of %u paragraphs", resident_paragraphs),
                            fmt("%u of %u", used, resident_bytes), fmt("<= %u", resident_bytes),
                            verdict(used <= resident_bytes)});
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
            const pcm::Program k = sm.load_com(options.dos_dir + "/KORVE.COM");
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
        rep.rows.push_back({"KORVE.COM: bytes", std::to_string(read_file(options.dos_dir + "/KORVE.COM").size()), "", ""});
        kit_figures(rep);
        stamp_figures(rep);
        hook_figures(rep);

        // ---- the model's own speed
        {
            pcm::Machine sm;
            const pcm::Program k = sm.load_com(options.dos_dir + "/KORVE.COM");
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
            const Clocks* c = clocks_of(cls);
            rep.mix.push_back({cls, std::to_string(count), c ? std::to_string(c->i386) + (c->plus_m ? "+m" : "") : "?",
                               c ? std::to_string(c->i486) : "?"});
        }

        publish(rep, write_path);
        if (!figures_path.empty()) {
            std::FILE* f = std::fopen(figures_path.c_str(), "w");
            if (!f) {
                throw std::runtime_error("cannot write " + figures_path);
            }
            for (const Row& r : rep.rows) {
                std::fprintf(f, "%s\t%s\n", r.figure.c_str(), r.value.c_str());
            }
            std::fclose(f);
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
