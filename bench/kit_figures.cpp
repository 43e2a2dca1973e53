// The client kit's figures: the stack each call of korve.h takes, in
// KITSTK.COM as gcc and as bcc build it, and each macro of korve.inc, in
// KITSTKA.COM, and the bytes each macro assembles to; and the smallest
// memory block KORVE.COM installs in.
#include "kit_figures.h"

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

// The calls of KITSTK.COM, in its order: one between each two marks.
const char* const CALLS[] = {
    "korve_installed()",
    "korve_present()",
    "korve_call(f, bx)",
    "korve_get_ticks()",
    "korve_pointer(f)",
    "korve_service_vector()",
    "korve_peek16(p, delta)",
    "korve_poke16(p, delta, value)",
    "korve_read_ticks(p)",
    "korve_elapsed(from, to)",
    "korve_ticks_to_ms(ticks)",
    "korve_ms_to_ticks(ms)",
    "korve_wait_ticks(p, n)",
    "korve_check_rate(p, &chz)",
    "korve_rate_class(chz)",
    "korve_mul_div(a, b, c)",
    "korve_pointer(f), again",
    "korve_pause_pressed(p)",
    "korve_print(text), one character",
    "korve_print_dec(value), ten digits",
    "korve_interrupts_off()",
    "korve_interrupts_restore(flags)",
    "korve_halt()",
    "korve_port_in(port)",
    "korve_port_out(port, value)",
    "korve_time_from_rtc()",
};
constexpr size_t CALL_COUNT = sizeof CALLS / sizeof CALLS[0];

// The macros of KITSTKA.COM, in its order, and how each is assembled alone
// for its size in bytes (null: no size row, the same macro again).
struct Macro {
    const char* name;
    const char* assembled;
};
const Macro MACROS[] = {
    {"KORVE_INSTALLED", "KORVE_INSTALLED"},
    {"KORVE_DETECT", "KORVE_DETECT"},
    {"KORVE_CALL f", "KORVE_CALL KORVE_SVC_GET_TICKS"},
    {"KORVE_READ_TICKS seg, reg", "KORVE_READ_TICKS es, bx"},
    {"KORVE_ELAPSED hi, lo", "KORVE_ELAPSED di, si"},
    {"KORVE_TICKS_TO_MS", "KORVE_TICKS_TO_MS"},
    {"KORVE_MS_TO_TICKS", "KORVE_MS_TO_TICKS"},
    {"KORVE_WAIT_TICKS seg, reg", "KORVE_WAIT_TICKS es, bx"},
    {"KORVE_CHECK_RATE seg, reg", "KORVE_CHECK_RATE es, bx"},
    {"KORVE_CALL f, again", nullptr},
    {"KORVE_TAKE_PAUSE seg, reg", "KORVE_TAKE_PAUSE es, bx"},
    {"KORVE_PRINT text", "KORVE_PRINT text"},
    {"KORVE_PRINT_DEC", "KORVE_PRINT_DEC"},
    {"KORVE_TIME_FROM_RTC", "KORVE_TIME_FROM_RTC"},
    {"KORVE_TIME_FROM_RTC, the date's turn", nullptr},
};
constexpr size_t MACRO_COUNT = sizeof MACROS / sizeof MACROS[0];

// The deepest stack byte each call of `program` wrote below the SP of its
// mark, hardware interrupts left out (their own use is the manager's and
// the BIOS's); INT 61h's own use is part of the call.
std::vector<uint32_t> stack_of_calls(const std::string& program, size_t count, const pcm::Config& config = {})
{
    pcm::Machine m(config);
    run_stack_client(m, program);
    const std::vector<Mark> marks = marks_of(m);
    if (marks.size() != count + 1) {
        throw std::runtime_error(program + ": " + std::to_string(marks.size()) + " marks, not " +
                                 std::to_string(count + 1));
    }
    std::vector<uint32_t> depth(count, 0);
    for (size_t i = 0; i < count; ++i) {
        depth[i] = deepest_write(m, marks[i], marks[i + 1].icount);
    }
    return depth;
}

// The smallest block, in paragraphs, in which KORVE.COM goes resident.
uint32_t smallest_installing_block()
{
    const uint32_t file = uint32_t(read_file(options.dos_dir + "/KORVE.COM").size());
    for (uint32_t n = (file + 0x100 + 15) / 16; n < 3000; ++n) {
        pcm::Machine m;
        const pcm::Program k = m.load_com(options.dos_dir + "/KORVE.COM", "", uint16_t(n));
        if (m.run_program(k).kind == pcm::ExitKind::Resident) {
            return n;
        }
    }
    throw std::runtime_error("KORVE.COM installed in no block under 3000 paragraphs");
}

// The bytes `invocation` assembles to under CPU 8086, alone in a file after
// the %include (which itself assembles to nothing), with NASM as the build
// uses it.
uint32_t assembled_bytes(const std::string& invocation)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korve-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto size_of = [&](const std::string& body) {
        {
            std::ofstream f(dir / "one.asm");
            f << "        cpu     8086\n        bits    16\n        org     100h\n"
                 "%include \"korve.inc\"\ntext    equ     200h\n"
              << body << "\n";
        }
        const std::string cmd = std::string(KORVE_NASM) + " -f bin -I" + options.source_dir + "/kit/ -o " +
                                (dir / "one.bin").string() + " " + (dir / "one.asm").string();
        if (std::system(cmd.c_str()) != 0) {
            throw std::runtime_error("nasm failed on " + body);
        }
        return uint32_t(std::filesystem::file_size(dir / "one.bin"));
    };
    const uint32_t empty = size_of("");
    const uint32_t n = size_of("        " + invocation) - empty;
    std::filesystem::remove_all(dir);
    return n;
}

// korve.h's calls as Open Watcom builds them (small and large model), in
// rows of their own; none where the build has no Open Watcom.
void watcom_kit_figures(Report& rep)
{
#ifdef KORVE_BENCH_WATCOM
    const std::vector<uint32_t> small = stack_of_calls("KITSTKWS.EXE", CALL_COUNT);
    const std::vector<uint32_t> large = stack_of_calls("KITSTKWL.EXE", CALL_COUNT);
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        rep.rows.push_back({fmt("korve.h %s: stack bytes, Open Watcom small / large model (wcl's inlining)", CALLS[i]),
                            fmt("%u / %u", small[i], large[i]), "", ""});
    }
#else
    rep.notes.push_back("No Open Watcom in this build: korve.h's Watcom stack figures are left out.");
#endif
}

}  // namespace

void kit_figures(Report& rep)
{
    const std::vector<uint32_t> gcc = stack_of_calls("KITSTKG.COM", CALL_COUNT);
    const std::vector<uint32_t> bcc = stack_of_calls("KITSTKB.COM", CALL_COUNT);
    pcm::Config nasm_config;  // the real-time clock just past midnight: see KITSTKA.COM
    nasm_config.rtc.hour = 0;
    nasm_config.rtc.minute = 0;
    nasm_config.rtc.second = 30;
    const std::vector<uint32_t> nasm = stack_of_calls("KITSTKA.COM", MACRO_COUNT, nasm_config);
    for (size_t i = 0; i < CALL_COUNT; ++i) {
        rep.rows.push_back({fmt("korve.h %s: stack bytes, gcc -m16 (not inlined) / bcc", CALLS[i]),
                            fmt("%u / %u", gcc[i], bcc[i]), "", ""});
    }
    watcom_kit_figures(rep);
    for (size_t i = 0; i < MACRO_COUNT; ++i) {
        rep.rows.push_back({fmt("korve.inc %s: stack bytes", MACROS[i].name), std::to_string(nasm[i]), "", ""});
    }
    for (const Macro& mac : MACROS) {
        if (mac.assembled) {
            rep.rows.push_back({fmt("korve.inc %s: bytes assembled", mac.name),
                                std::to_string(assembled_bytes(mac.assembled)), "", ""});
        }
    }
    rep.notes.push_back("korve.h's and korve.inc's stack figures: the deepest byte that the call wrote below the caller's SP, "
                        "its return address, arguments and (where it issues INT 61h) the service's own use "
                        "included, the hardware interrupts taken meanwhile left out; gcc's build calls each "
                        "of the header's functions out of line (its primitives stay inline), where a program "
                        "that inlines them pays at most this in its own frame.");
    const uint32_t smallest = smallest_installing_block();
    rep.rows.push_back({"KORVE.COM: the smallest memory block it installs in (one paragraph less: status 3)",
                        fmt("%u paragraphs", smallest), "", ""});
}

}  // namespace bench
