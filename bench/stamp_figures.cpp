// The stamps' figures: instructions and stack bytes of korve_stamp and
// korve_stamp_us (korve.h, as gcc and as bcc build it: STMPSTKG.COM and
// STMPSTKB.COM) and of KORVE_STAMP and KORVE_STAMP_US (korve.inc:
// STMPSTKA.COM), each call between two marks in the PC model with KORVE
// resident, and the bytes KORVE_STAMP_CODE and each macro assemble to.
#include "stamp_figures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_util.h"
#include "marked_run.h"
#include "pcmodel/machine.h"

namespace bench {

namespace {

// The calls between the marks of STMPSTK*.COM, in order; the last pair of
// marks holds nothing and gives the marks' own instructions.
const char* const CALLS[] = {
    "the first korve_stamp (asks the timer)",
    "korve_stamp",
    "korve_stamp_us over a few clocks",
    "korve_stamp_us over 59 minutes",
    "korve_stamp_us too long (backwards)",
};
constexpr size_t CALL_COUNT = sizeof CALLS / sizeof CALLS[0];

struct Cost {
    uint64_t instructions;
    uint32_t stack;
};

// Instructions (hardware interrupts and the marks' own left out) and the
// deepest stack byte written below the mark's SP, for each call.
std::vector<Cost> costs(const std::string& program)
{
    pcm::Machine m;
    run_stack_client(m, program);
    const std::vector<Mark> marks = marks_of(m);
    if (marks.size() != CALL_COUNT + 2) {
        throw std::runtime_error(program + ": " + std::to_string(marks.size()) + " marks");
    }
    const auto irq_instructions = [&](uint64_t from, uint64_t to) {
        uint64_t n = 0;
        for (const pcm::Entry& x : m.entries()) {
            if (x.kind == pcm::Entry::Kind::Irq && x.icount > from && x.icount < to) {
                n += x.instructions;
            }
        }
        return n;
    };
    const uint64_t own = marks[CALL_COUNT + 1].icount - marks[CALL_COUNT].icount;
    std::vector<Cost> v(CALL_COUNT, Cost{0, 0});
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        v[i].instructions = marks[i + 1].icount - marks[i].icount - own -
                            irq_instructions(marks[i].icount, marks[i + 1].icount);
    }
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        v[i].stack = deepest_write(m, marks[i], marks[i + 1].icount);
    }
    return v;
}

// The bytes `body` assembles to under CPU 8086 after the %include, beside
// KORVE_STAMP_CODE (which the macros call); an empty body: the bytes of
// KORVE_STAMP_CODE itself.
uint32_t assembled_bytes(const std::string& body)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korve-stamp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto size_of = [&](const std::string& text) {
        {
            std::ofstream f(dir / "one.asm");
            f << "        cpu     8086\n        bits    16\n        org     100h\n"
                 "%include \"korve.inc\"\n"
              << text << "\n";
        }
        const std::string cmd = std::string(KORVE_NASM) + " -f bin -I" + options.source_dir + "/kit/ -o " +
                                (dir / "one.bin").string() + " " + (dir / "one.asm").string();
        if (std::system(cmd.c_str()) != 0) {
            throw std::runtime_error("nasm failed on " + text);
        }
        return uint32_t(std::filesystem::file_size(dir / "one.bin"));
    };
    const uint32_t code = size_of("        KORVE_STAMP_CODE");
    const uint32_t n = body.empty() ? code - size_of("") : size_of(body + "\n        KORVE_STAMP_CODE") - code;
    std::filesystem::remove_all(dir);
    return n;
}

}  // namespace

void stamp_figures(Report& rep)
{
    const std::vector<Cost> gcc = costs("STMPSTKG.COM");
    const std::vector<Cost> bcc = costs("STMPSTKB.COM");
    const std::vector<Cost> nasm = costs("STMPSTKA.COM");
    // Stack: as the reference's tables of calls and macros name them (the
    // microseconds' figure is the longer path's, over 59 minutes).
    const struct {
        const char* call;
        const char* macro;
        size_t i;
    } stack[] = {
        {"korve_stamp(p, &s), the first (asks the timer)", "KORVE_STAMP es, bx, the first (asks the timer)", 0},
        {"korve_stamp(p, &s)", "KORVE_STAMP es, bx", 1},
        {"korve_stamp_us(&a, &b)", "KORVE_STAMP_US", 3},
    };
    for (const auto& r : stack) {
        rep.rows.push_back({fmt("korve.h %s: stack bytes, gcc -m16 (not inlined) / bcc", r.call),
                            fmt("%u / %u", gcc[r.i].stack, bcc[r.i].stack), "", ""});
        rep.rows.push_back({fmt("korve.inc %s: stack bytes", r.macro), std::to_string(nasm[r.i].stack), "", ""});
    }
    rep.rows.push_back({"korve.inc KORVE_STAMP es, bx: bytes assembled",
                        std::to_string(assembled_bytes("        KORVE_STAMP es, bx")), "", ""});
    rep.rows.push_back({"korve.inc KORVE_STAMP_US: bytes assembled",
                        std::to_string(assembled_bytes("        KORVE_STAMP_US")), "", ""});
    rep.rows.push_back({"korve.inc KORVE_STAMP_CODE: bytes assembled", std::to_string(assembled_bytes("")), "", ""});
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        const struct {
            const char* build;
            const std::vector<Cost>& costs;
        } builds[] = {{"gcc -m16 (not inlined)", gcc}, {"bcc", bcc}, {"NASM", nasm}};
        for (const auto& b : builds) {
            rep.rows.push_back({fmt("stamps, %s: instructions, %s", CALLS[i], b.build),
                                std::to_string(b.costs[i].instructions), "", ""});
        }
    }
    rep.notes.push_back("The stamps' figures: instructions between two marks less the marks' own and less the "
                        "hardware interrupts taken meanwhile; stack as for the kit's other calls. A stamp's "
                        "cost is the same at every moment but the first, which asks the timer 16 times.");
}

}  // namespace bench
