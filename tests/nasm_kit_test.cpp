// The NASM side of the client kit: client/korve.inc against korve.h, and
// ASMCLI.COM, the client written with it, on the real KORVE.COM in the PC
// model.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"
#include "handler_helpers.h"

namespace {

constexpr uint8_t SERVICE_VECTOR = 0x61;

// ---- korve.inc against korve.h ----

// Every constant of the NASM include with the value the C header gives it.
const std::map<std::string, uint32_t> C_CONSTANTS = {
    {"KORVE_SERVICE_INT", KORVE_SERVICE_INT},
    {"KORVE_PRESENT_ANSWER", KORVE_PRESENT_ANSWER},
    {"KORVE_SVC_PRESENT", KORVE_SVC_PRESENT},
    {"KORVE_SVC_GET_TICKS", KORVE_SVC_GET_TICKS},
    {"KORVE_SVC_TICKS_PTR", KORVE_SVC_TICKS_PTR},
    {"KORVE_SVC_RAISE_BREAK", KORVE_SVC_RAISE_BREAK},
    {"KORVE_SVC_MOUSE_PTR", KORVE_SVC_MOUSE_PTR},
    {"KORVE_SVC_BUTTONS_PTR", KORVE_SVC_BUTTONS_PTR},
    {"KORVE_SVC_PAUSE_PTR", KORVE_SVC_PAUSE_PTR},
    {"KORVE_OFF_SIGNATURE_PTR", offsetof(korve_block, signature_ptr)},
    {"KORVE_OFF_HEAP_LENGTH", offsetof(korve_block, heap_length)},
    {"KORVE_OFF_STACK_LENGTH", offsetof(korve_block, stack_length)},
    {"KORVE_OFF_TICK_COUNT", offsetof(korve_block, tick_count)},
    {"KORVE_OFF_PAUSE_FLAG", offsetof(korve_block, pause_flag)},
    {"KORVE_OFF_INSTALLED_FLAG", offsetof(korve_block, installed_flag)},
    {"KORVE_OFF_IDENT_PTR", offsetof(korve_block, ident_ptr)},
    {"KORVE_OFF_LAST_SCAN_CODE", offsetof(korve_block, last_scan_code)},
    {"KORVE_OFF_MOUSE_X", offsetof(korve_block, mouse_x)},
    {"KORVE_OFF_MOUSE_Y", offsetof(korve_block, mouse_y)},
    {"KORVE_OFF_BUTTON_LEFT", offsetof(korve_block, button_left)},
    {"KORVE_OFF_BUTTON_MIDDLE", offsetof(korve_block, button_middle)},
    {"KORVE_OFF_BUTTON_RIGHT", offsetof(korve_block, button_right)},
    {"KORVE_OFF_OLD_TIMER_VECTOR", offsetof(korve_block, old_timer_vector)},
    {"KORVE_OFF_OLD_KEYBOARD_VECTOR", offsetof(korve_block, old_keyboard_vector)},
    {"KORVE_OFF_SIGNATURE_TEXT", offsetof(korve_block, signature_text)},
    {"KORVE_OFF_IDENT_TEXT", offsetof(korve_block, ident_text)},
    {"KORVE_OFF_CONSOLE_TEXTS", sizeof(korve_block)},
    {"KORVE_TEXT_BYTES", KORVE_TEXT_BYTES},
    {"KORVE_PIT_HZ", KORVE_PIT_HZ},
    {"KORVE_TIMER_DIVISOR", KORVE_TIMER_DIVISOR},
    {"KORVE_WAIT_DONE", KORVE_WAIT_DONE},
    {"KORVE_WAIT_STALLED", KORVE_WAIT_STALLED},
    {"KORVE_RATE_OK", KORVE_RATE_OK},
    {"KORVE_RATE_STANDARD", KORVE_RATE_STANDARD},
    {"KORVE_RATE_OTHER", KORVE_RATE_OTHER},
    {"KORVE_RATE_STOPPED", KORVE_RATE_STOPPED},
};

TEST(KorveInc, EveryConstantEqualsTheCHeaders)
{
    // KINC.BIN: name, NUL, DWORD value, per constant, as NASM assembled them.
    std::ifstream f(dos_file("KINC.BIN"), std::ios::binary);
    ASSERT_TRUE(f) << "KINC.BIN not built";
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), {}};
    std::map<std::string, uint32_t> nasm;
    for (size_t i = 0; i < b.size();) {
        std::string name;
        while (i < b.size() && b[i]) {
            name += static_cast<char>(b[i++]);
        }
        ASSERT_LE(i + 5, b.size()) << "KINC.BIN ends inside " << name;
        nasm[name] = b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | static_cast<uint32_t>(b[i + 4]) << 24;
        i += 5;
    }
    for (const auto& [name, value] : C_CONSTANTS) {
        ASSERT_TRUE(nasm.count(name)) << name << " is not in korve.inc's table";
        EXPECT_EQ(nasm[name], value) << name;
    }
    EXPECT_EQ(nasm.size(), C_CONSTANTS.size());

    // Every EQU of korve.inc is in the table, so none escapes the comparison.
    std::ifstream inc(KORVE_INC);
    ASSERT_TRUE(inc) << KORVE_INC;
    const std::regex equ(R"(^\s*(KORVE_\w+)\s+equ\b)", std::regex::icase);
    std::string line;
    int equs = 0;
    while (std::getline(inc, line)) {
        std::smatch mt;
        if (std::regex_search(line, mt, equ)) {
            ++equs;
            EXPECT_TRUE(C_CONSTANTS.count(mt[1])) << mt[1] << " in korve.inc has no C counterpart here";
        }
    }
    EXPECT_EQ(equs, static_cast<int>(C_CONSTANTS.size()));
}

// ---- ASMCLI.COM, the NASM client ----

constexpr uint8_t DOS_CREATE = 0x3C, DOS_WRITE = 0x40, DOS_CLOSE = 0x3E;

pcm::Config asm_config(pcm::Config c = {})
{
    // The READY file for the host of a DOSBox run: recorded here, not written.
    c.allowed_dos_functions = {DOS_CREATE, DOS_WRITE, DOS_CLOSE};
    return c;
}

// No manager: a null INT 61h vector is never called through, and a
// handler that does not answer FFFFh is not a manager; on an 8086 too.
TEST(AsmClient, ReportsAnAbsentManager)
{
    for (const AbsentCase& c : ABSENT_ON_ANY_PC) {
        SCOPED_TRACE(c.what);
        pcm::Config config = asm_config();
        config.cpu = c.cpu;
        const AbsentRun a = run_without_manager(config, c.null_vector, "ASMCLI.COM", " P");
        const ClientRun& r = a.run;
        const pcm::Machine& m = *a.machine;
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, 1);
        EXPECT_EQ(r.output, "ABSENT\r\n");
        ASSERT_EQ(m.stray_calls().size(), c.null_vector ? 0u : 1u) << "INT 61h issued only through a handler";
        if (!c.null_vector) {
            EXPECT_EQ(m.stray_calls()[0].vector, SERVICE_VECTOR);
            EXPECT_EQ(m.stray_calls()[0].regs.ax(), KORVE_SVC_TICKS_PTR) << "function 2, not function 0";
            EXPECT_EQ(m.stray_calls()[0].regs.bx(), 0xFFFF);
        }
    }
}

class AsmClientInstalled : public Installed {
protected:
    AsmClientInstalled() : Installed(asm_config()) {}
};

// The whole client above the manager, a Pause key sent once it has written
// its READY file: presence, pointers, ticks, the wait, elapsed ticks and
// milliseconds, the rate, the stack it measured for every function (the
// model's own measure of the same calls), the flag.
TEST_F(AsmClientInstalled, PresenceTicksPointersStackAndPause)
{
    korve.set_dword(field::tick_count, 0x0000FFF0u);  // the wait crosses the carry
    m.clear_traces();
    pcm::Schedule s;
    s.irq0_every = 5965;  // the manager's divisor against channel 2 (a clock an instruction)
    bool sent = false;
    const uint64_t base = m.instructions();
    for (uint64_t k = 1; k <= 400; ++k) {
        s.actions.push_back({base + k * 1000, [&] {
                                 if (sent) {
                                     return;
                                 }
                                 for (const pcm::DosCall& d : m.dos_calls()) {
                                     if (d.ah == DOS_CREATE) {
                                         m.queue_keys({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
                                         sent = true;
                                         return;
                                     }
                                 }
                             }});
    }
    const ClientRun r = run_client(m, "ASMCLI.COM", " P", s);
    ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
    ASSERT_EQ(r.exit.status, 0) << r.output;
    ASSERT_TRUE(sent) << "no READY file\n" << r.output;
    const auto l = lines_of(r.output);

    char block[8];
    std::snprintf(block, sizeof block, "%04X", korve.block_segment());
    EXPECT_EQ(l.at("INSTALLED"), std::vector<std::string>{std::string(block) + ":0008"});
    EXPECT_EQ(l.at("PRESENT"), std::vector<std::string>{"FFFF"});
    // PTR lines: the last one read wins in lines_of, so read them in order here.
    std::istringstream in(r.output);
    std::string line;
    std::vector<std::string> pointers;
    while (std::getline(in, line)) {
        if (line.rfind("PTR ", 0) == 0) {
            pointers.push_back(line.substr(4, 11));
        }
    }
    char seg[8];
    std::snprintf(seg, sizeof seg, "%04X", korve.block_segment());
    EXPECT_EQ(pointers, (std::vector<std::string>{std::string("2 ") + seg + ":0008", std::string("4 ") + seg + ":0016",
                                                  std::string("5 ") + seg + ":001A", std::string("6 ") + seg + ":000C"}));

    const uint32_t t0 = hex(l.at("T0")[0]), f1 = hex(l.at("F1")[0]), t1 = hex(l.at("T1")[0]);
    EXPECT_GE(t0, 0x0000FFF0u);
    EXPECT_LE(t0, f1);
    EXPECT_EQ(l.at("WAIT"), std::vector<std::string>{"0000"});
    EXPECT_EQ(t1 - t0, 20u) << "the wait ends at the 20th tick";
    EXPECT_EQ(hex(l.at("E")[0]), t1 - t0);
    EXPECT_EQ(hex(l.at("MS")[0]), 99u) << "20 ticks are 99 ms";
    ASSERT_EQ(l.at("RATE").size(), 2u);
    EXPECT_EQ(l.at("RATE")[0], "0");
    EXPECT_NEAR(hex(l.at("RATE")[1]), 20003, 4);

    // The client's fill-and-scan measure against the deepest byte the model saw for INT 61h.
    std::map<uint16_t, uint32_t> model_depth;
    for (const pcm::Entry& e : entries_of(m, SERVICE_VECTOR)) {
        if (e.before.cs == r.program.psp) {
            model_depth[e.before.ax()] = std::max(model_depth[e.before.ax()], e.stack_depth);
        }
    }
    std::istringstream sin(r.output);
    int functions = 0;
    while (std::getline(sin, line)) {
        std::istringstream w(line);
        std::string name, fn, a, b, moved;
        if (w >> name >> fn >> a >> b >> moved && name == "S") {
            SCOPED_TRACE("function " + fn);
            // A pushed byte can equal one fill; never both, so the larger figure is the depth.
            EXPECT_EQ(std::max(hex(a), hex(b)), model_depth[static_cast<uint16_t>(hex(fn))]);
            EXPECT_EQ(moved, "0");
            ++functions;
        }
    }
    EXPECT_EQ(functions, 8);

    EXPECT_EQ(l.at("P0"), std::vector<std::string>{"0000"});
    EXPECT_EQ(l.at("P1"), std::vector<std::string>{"0001"});
    EXPECT_EQ(l.at("P2"), std::vector<std::string>{"0000"});
    EXPECT_TRUE(m.stray_calls().empty());
    EXPECT_TRUE(m.anomalies().empty());
    EXPECT_TRUE(m.unhandled_dos_calls().empty());
    EXPECT_TRUE(m.dos_file("READY01.TXT").has_value()) << "no READY file for the host";
}

}  // namespace
