// The NASM side of the client kit: kit/korve.inc against korve.h, and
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
    {"KORVE_OFF_SIGNATURE_PTR", KORVE_OFF_SIGNATURE_PTR},
    {"KORVE_OFF_HEAP_LENGTH", KORVE_OFF_HEAP_LENGTH},
    {"KORVE_OFF_STACK_LENGTH", KORVE_OFF_STACK_LENGTH},
    {"KORVE_OFF_TICK_COUNT", KORVE_OFF_TICK_COUNT},
    {"KORVE_OFF_PAUSE_FLAG", KORVE_OFF_PAUSE_FLAG},
    {"KORVE_OFF_INSTALLED_FLAG", KORVE_OFF_INSTALLED_FLAG},
    {"KORVE_OFF_IDENT_PTR", KORVE_OFF_IDENT_PTR},
    {"KORVE_OFF_LAST_SCAN_CODE", KORVE_OFF_LAST_SCAN_CODE},
    {"KORVE_OFF_MOUSE_X", KORVE_OFF_MOUSE_X},
    {"KORVE_OFF_MOUSE_Y", KORVE_OFF_MOUSE_Y},
    {"KORVE_OFF_BUTTON_LEFT", KORVE_OFF_BUTTON_LEFT},
    {"KORVE_OFF_BUTTON_MIDDLE", KORVE_OFF_BUTTON_MIDDLE},
    {"KORVE_OFF_BUTTON_RIGHT", KORVE_OFF_BUTTON_RIGHT},
    {"KORVE_OFF_OLD_TIMER_VECTOR", KORVE_OFF_OLD_TIMER_VECTOR},
    {"KORVE_OFF_OLD_KEYBOARD_VECTOR", KORVE_OFF_OLD_KEYBOARD_VECTOR},
    {"KORVE_OFF_SIGNATURE_TEXT", KORVE_OFF_SIGNATURE_TEXT},
    {"KORVE_OFF_IDENT_TEXT", KORVE_OFF_IDENT_TEXT},
    {"KORVE_OFF_CONSOLE_TEXTS", KORVE_OFF_CONSOLE_TEXTS},
    {"KORVE_TEXT_BYTES", KORVE_TEXT_BYTES},
    {"KORVE_PIT_HZ", KORVE_PIT_HZ},
    {"KORVE_TIMER_DIVISOR", KORVE_TIMER_DIVISOR},
    {"KORVE_WAIT_DONE", KORVE_WAIT_DONE},
    {"KORVE_WAIT_STALLED", KORVE_WAIT_STALLED},
    {"KORVE_RATE_OK", KORVE_RATE_OK},
    {"KORVE_RATE_STANDARD", KORVE_RATE_STANDARD},
    {"KORVE_RATE_OTHER", KORVE_RATE_OTHER},
    {"KORVE_RATE_STOPPED", KORVE_RATE_STOPPED},
    {"KORVE_TIME_SET", KORVE_TIME_SET},
    {"KORVE_TIME_NO_RTC", KORVE_TIME_NO_RTC},
    {"KORVE_TIME_REFUSED", KORVE_TIME_REFUSED},
    {"KORVE_TIME_IGNORED", KORVE_TIME_IGNORED},
    {"KORVE_STAMP_TOO_LONG", KORVE_STAMP_TOO_LONG},
    {"KORVE_STAMP_BYTES", KORVE_STAMP_BYTES},
    {"KORVE_HOOK_OK", KORVE_HOOK_OK},
    {"KORVE_HOOK_BAD_RATE", KORVE_HOOK_BAD_RATE},
    {"KORVE_HOOK_ALREADY", KORVE_HOOK_ALREADY},
    {"KORVE_HOOK_CHAINED", KORVE_HOOK_CHAINED},
    {"KORVE_HOOK_NOT_IN", KORVE_HOOK_NOT_IN},
    {"KORVE_HOOK_STACK_BYTES", KORVE_HOOK_STACK_BYTES},
    {"KORVE_PACE_STALLED", KORVE_PACE_STALLED},
};

// The texts of both kits (the C text with its NUL).
const std::map<std::string, std::string> C_TEXTS = {
    {"KORVE_IDENT_TEXT", std::string(KORVE_IDENT_TEXT, sizeof KORVE_IDENT_TEXT)},
};

// KINC.BIN as NASM assembled it: per constant name, NUL, DWORD value; per
// text (a name of C_TEXTS) name, NUL, DWORD length, the bytes.
struct IncTable {
    std::map<std::string, uint32_t> constants;
    std::map<std::string, std::string> texts;
};

IncTable read_kinc()
{
    std::ifstream f(dos_file("KINC.BIN"), std::ios::binary);
    EXPECT_TRUE(f) << "KINC.BIN not built";
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), {}};
    IncTable t;
    for (size_t i = 0; i < b.size();) {
        std::string name;
        while (i < b.size() && b[i]) {
            name += static_cast<char>(b[i++]);
        }
        if (i + 5 > b.size()) {
            ADD_FAILURE() << "KINC.BIN ends inside " << name;
            break;
        }
        const uint32_t v = b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | static_cast<uint32_t>(b[i + 4]) << 24;
        i += 5;
        if (C_TEXTS.count(name)) {
            t.texts[name] = std::string(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(std::min(i + v, b.size())));
            i += v;
        } else {
            t.constants[name] = v;
        }
    }
    return t;
}

TEST(KorveInc, EveryConstantEqualsTheCHeaders)
{
    const IncTable nasm = read_kinc();
    for (const auto& [name, value] : C_CONSTANTS) {
        ASSERT_TRUE(nasm.constants.count(name)) << name << " is not in korve.inc's table";
        EXPECT_EQ(nasm.constants.at(name), value) << name;
    }
    EXPECT_EQ(nasm.constants.size(), C_CONSTANTS.size());
    ASSERT_EQ(nasm.texts.size(), C_TEXTS.size());
    for (const auto& [name, text] : C_TEXTS) {
        // NASM's text has no NUL; a client adds it with its db.
        EXPECT_EQ(nasm.texts.at(name) + '\0', text) << name;
    }

    // Every EQU and %define of korve.inc is in a table, so none escapes the comparison.
    std::ifstream inc(KORVE_INC);
    ASSERT_TRUE(inc) << KORVE_INC;
    const std::regex equ(R"(^\s*(KORVE_\w+)\s+equ\b)", std::regex::icase);
    const std::regex define(R"(^\s*%define\s+(KORVE_\w+)\s)", std::regex::icase);
    std::string line;
    size_t equs = 0, defines = 0;
    while (std::getline(inc, line)) {
        std::smatch mt;
        if (std::regex_search(line, mt, equ)) {
            ++equs;
            EXPECT_TRUE(C_CONSTANTS.count(mt[1])) << mt[1] << " in korve.inc has no C counterpart here";
        } else if (std::regex_search(line, mt, define)) {
            ++defines;
            EXPECT_TRUE(C_TEXTS.count(mt[1])) << mt[1] << " in korve.inc has no C counterpart here";
        }
    }
    EXPECT_EQ(equs, C_CONSTANTS.size());
    EXPECT_EQ(defines, C_TEXTS.size());
}

// The shared values against the real KORVE.COM: the ident text where the
// block keeps it, the pointers of functions 2, 4, 5 and 6 at their offsets.
// (The other offsets are the suites' field constants, checked on the
// binary by install_test and service_test.)
TEST(KorveInc, SharedValuesMatchTheRealManager)
{
    pcm::Machine m;
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    EXPECT_EQ(korve.text(KORVE_OFF_IDENT_TEXT) + '\0', C_TEXTS.at("KORVE_IDENT_TEXT"));
    EXPECT_EQ(korve.word(KORVE_OFF_IDENT_PTR), KORVE_OFF_IDENT_TEXT);
    EXPECT_EQ(korve.word(KORVE_OFF_SIGNATURE_PTR), KORVE_OFF_SIGNATURE_TEXT);
    EXPECT_EQ(korve.text(KORVE_OFF_SIGNATURE_TEXT).size() + 1, static_cast<size_t>(KORVE_TEXT_BYTES));
    const std::pair<uint16_t, uint16_t> pointers[] = {{KORVE_SVC_TICKS_PTR, KORVE_OFF_TICK_COUNT},
                                                      {KORVE_SVC_MOUSE_PTR, KORVE_OFF_MOUSE_X},
                                                      {KORVE_SVC_BUTTONS_PTR, KORVE_OFF_BUTTON_LEFT},
                                                      {KORVE_SVC_PAUSE_PTR, KORVE_OFF_PAUSE_FLAG}};
    for (const auto& [function, offset] : pointers) {
        pcm::Regs ctx = pcm::Machine::client_context();
        pcm::Regs::set16(ctx.eax, function);
        const pcm::Entry e = m.call_int(ctx, KORVE_SERVICE_INT);
        EXPECT_EQ(e.after.bx(), offset) << "function " << function;
        EXPECT_EQ(e.after.ax(), korve.block_segment()) << "function " << function;
    }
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
