// The client kit on the real KORVE.COM in the PC model: korve.inc against
// korve.h, the fine-timer helpers of korve.h in a client built with the
// target toolchain (KITCLI.COM), the NASM client (ASMCLI.COM) and KORVEMON
// without a manager.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "handler_helpers.h"
#include "korve_fixture.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t SERVICE_VECTOR = 0x61;
constexpr uint8_t HLT = 0xF4;

// A client program's run: how it ended and what it wrote to standard output.
struct ClientRun {
    pcm::Program program;
    pcm::Exit exit;
    std::string output;
};

ClientRun run_client(pcm::Machine& m, const std::string& name, const std::string& tail, const pcm::Schedule& s = {})
{
    const size_t from = m.dos_output().size();
    ClientRun r;
    r.program = m.load_com(dos_file(name), tail);
    r.exit = m.run_program(r.program, s);
    r.output = m.dos_output().substr(from);
    return r;
}

// "NAME v v ..." lines of a client's output, by name (the last line wins).
std::map<std::string, std::vector<std::string>> lines_of(const std::string& output)
{
    std::map<std::string, std::vector<std::string>> v;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, w;
        words >> name;
        std::vector<std::string> rest;
        while (words >> w) {
            rest.push_back(w);
        }
        if (!name.empty()) {
            v[name] = rest;
        }
    }
    return v;
}

uint32_t hex(const std::string& s)
{
    return static_cast<uint32_t>(std::stoul(s, nullptr, 16));
}

std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Timer interrupts of this run taken in the client's own code.
std::vector<pcm::Entry> timer_entries_in(const pcm::Machine& m, const pcm::Program& p)
{
    std::vector<pcm::Entry> v;
    for (const pcm::Entry& e : entries_of(m, TIMER_VECTOR)) {
        if (e.before.cs == p.psp) {
            v.push_back(e);
        }
    }
    return v;
}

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

// ---- the fine-timer helpers, in KITCLI.COM above the resident manager ----

class TimerHelpers : public Installed {};

// korve_wait_ticks from a count just below a carry or the wrap: it returns
// right after the n-th tick, korve_elapsed gives n across the wrap, and
// every timer interrupt of the wait found the client halted.
TEST_F(TimerHelpers, WaitHaltsForExactlyNTicksAcrossTheWrap)
{
    struct Case {
        uint32_t start;
        uint32_t n;
    };
    const Case cases[] = {
        {0xFFFFFFF0u, 0x28},  // the 32-bit wrap
        {0x0001FFFCu, 0x10},  // the carry into the high word
        {0x00000005u, 0x01},
        {0x12345678u, 0x00},  // nothing to wait for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex8(c.start) + " + " + std::to_string(c.n));
        korve.set_dword(field::tick_count, c.start);
        m.clear_traces();
        pcm::Schedule s;
        s.irq0_every = 5000;
        const ClientRun r = run_client(m, "KITCLI.COM", " W " + hex8(c.n), s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        ASSERT_TRUE(l.count("T0") && l.count("T1") && l.count("E")) << r.output;
        const uint32_t t0 = hex(l.at("T0")[0]);
        EXPECT_EQ(t0, c.start) << "the first tick comes 5000 instructions after the start";
        EXPECT_EQ(hex(l.at("T1")[0]), c.start + c.n);
        EXPECT_EQ(hex(l.at("E")[0]), c.n);
        EXPECT_EQ(l.at("IF"), std::vector<std::string>{"00000001"});

        const auto ticks = timer_entries_in(m, r.program);
        EXPECT_EQ(ticks.size(), c.n);
        for (const pcm::Entry& e : ticks) {
            EXPECT_EQ(m.peek8(e.before.cs, static_cast<uint16_t>(e.before.ip() - 1)), HLT)
                << "tick taken at " << std::hex << e.before.ip() << ", not after a HLT";
        }
        EXPECT_TRUE(m.anomalies().empty());
        EXPECT_TRUE(m.stray_calls().empty());
    }
}

// Ticks so close together that they land at every point of the wait's
// loop, the caller's interrupts off around it: the count is compared with
// interrupts off and STI HLT follows, so no tick slips between the
// comparison and the halt (the wait would then last a tick too long), and
// the caller gets its interrupts back off.
TEST_F(TimerHelpers, WaitNeverOversleepsWhereverTheTickFalls)
{
    for (uint64_t every = 60; every < 140; ++every) {
        SCOPED_TRACE("IRQ 0 every " + std::to_string(every) + " instructions");
        pcm::Schedule s;
        s.irq0_every = every;
        const ClientRun r = run_client(m, "KITCLI.COM", " W 6 1", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("E")[0]), 6u);
        EXPECT_EQ(l.at("IF"), std::vector<std::string>{"00000000"});
        m.clear_traces();
    }
}

// Milliseconds at 1193182/5965 Hz exactly, rounded down; FFFFFFFFh where
// the result no longer fits 32 bits.
TEST_F(TimerHelpers, TicksToMillisecondsAtTheExactRate)
{
    auto exact = [](uint32_t t) -> uint32_t {
        const uint64_t ms = uint64_t(t) * 5965000u / 1193182u;
        return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ms);
    };
    // 200 ticks are 999 ms, not the 1000 of a 200 Hz timer.
    EXPECT_EQ(exact(200), 999u);
    std::vector<uint32_t> ticks = {0,         1,         2,          199,        200,        201,
                                   596590,    596591,    596592,     1193182,    200030,     12345678,
                                   859124503, 859124504, 859124505,  0x3FFFFFFF, 0x40000000, 0xFFFFFFFF};
    std::mt19937 rng(5965);
    for (int i = 0; i < 36; ++i) {
        ticks.push_back(i % 2 ? rng() : rng() % 859124505u);
    }
    // Twelve numbers fit one command tail.
    for (size_t at = 0; at < ticks.size(); at += 12) {
        std::string tail = " M";
        std::vector<uint32_t> part;
        for (size_t i = at; i < ticks.size() && i < at + 12; ++i) {
            tail += " " + hex8(ticks[i]);
            part.push_back(ticks[i]);
        }
        const ClientRun r = run_client(m, "KITCLI.COM", tail);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        std::istringstream in(r.output);
        std::string word, t, ms;
        size_t n = 0;
        while (in >> word >> t >> ms) {
            ASSERT_EQ(word, "MS");
            ASSERT_LT(n, part.size());
            EXPECT_EQ(hex(t), part[n]);
            EXPECT_EQ(hex(ms), exact(part[n])) << "ticks " << part[n];
            ++n;
        }
        EXPECT_EQ(n, part.size()) << r.output;
    }
}

// korve_pause_pressed polled for 40 ticks while real key bytes reach the
// manager's keyboard handler: once per Pause, the flag left at 0.
TEST_F(TimerHelpers, PausePressedOncePerPauseAndClears)
{
    const std::vector<uint8_t> PAUSE = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};  // make and break, as sent on press
    struct Case {
        const char* what;
        std::vector<uint64_t> at;  // instructions after the start of each Pause
        uint32_t pressed;
    };
    const Case cases[] = {
        {"no key", {}, 0},
        {"one Pause", {30000}, 1},
        {"three Pauses, ticks apart", {30000, 90000, 150000}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcm::Schedule s;
        s.irq0_every = 5000;
        const uint64_t base = m.instructions();
        for (uint64_t when : c.at) {
            for (uint8_t b : PAUSE) {
                s.keys.push_back({base + when, b});
            }
        }
        m.clear_traces();
        const ClientRun r = run_client(m, "KITCLI.COM", " P 28", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("PRESSED")[0]), c.pressed) << r.output;
        EXPECT_EQ(hex(l.at("FLAG")[0]), 0u);
        EXPECT_EQ(korve.word(field::pause_flag), 0);
        EXPECT_EQ(m.bios_keyboard_bytes().size(), 4 * c.at.size()) << "the non-E1h bytes reach the BIOS";
    }
}

// One E1h byte at each instruction of a stretch of the polling loop: the
// read and the clear are one XCHG, so the press is reported exactly once
// wherever it lands (a read followed by a separate write of 0 loses it).
TEST_F(TimerHelpers, PausePressedLosesNoPauseWhereverItLands)
{
    for (uint64_t offset = 0; offset < 80; ++offset) {
        SCOPED_TRACE("E1h at instruction " + std::to_string(20000 + offset));
        pcm::Schedule s;
        s.irq0_every = 5000;
        s.keys.push_back({m.instructions() + 20000 + offset, 0xE1});
        const ClientRun r = run_client(m, "KITCLI.COM", " P 8", s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        ASSERT_EQ(hex(l.at("PRESSED")[0]), 1u) << r.output;
        EXPECT_EQ(hex(l.at("FLAG")[0]), 0u);
        m.clear_traces();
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
    struct Case {
        const char* what;
        pcm::Cpu cpu;
        bool null_vector;
    };
    const Case cases[] = {
        {"null INT 61h vector, 386", pcm::Cpu::i386, true},
        {"null INT 61h vector, 8086", pcm::Cpu::i8086, true},
        {"INT 61h a bare IRET, 8086", pcm::Cpu::i8086, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcm::Config config = asm_config();
        config.cpu = c.cpu;
        if (!c.null_vector) {
            config.null_vectors.clear();
        }
        pcm::Machine m(config);
        const ClientRun r = run_client(m, "ASMCLI.COM", " P");
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, 1);
        EXPECT_EQ(r.output, "ABSENT\r\n");
        ASSERT_EQ(m.stray_calls().size(), c.null_vector ? 0u : 1u) << "INT 61h issued only through a handler";
        if (!c.null_vector) {
            EXPECT_EQ(m.stray_calls()[0].vector, SERVICE_VECTOR);
            EXPECT_EQ(m.stray_calls()[0].regs.ax(), 0) << "function 0";
        }
    }
}

class AsmClientInstalled : public Installed {
protected:
    AsmClientInstalled() : Installed(asm_config()) {}
};

// The whole client above the manager, a Pause key sent once it has written
// its READY file: presence, pointers, ticks, the stack it measured for
// every function (the model's own measure of the same calls), the flag.
TEST_F(AsmClientInstalled, PresenceTicksPointersStackAndPause)
{
    korve.set_dword(field::tick_count, 0x0000FFF0u);  // the wait crosses the carry
    m.clear_traces();
    pcm::Schedule s;
    s.irq0_every = 2000;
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
    EXPECT_EQ(t1 - t0, 20u) << "the wait ends at the 20th tick";
    const uint32_t wakes = hex(l.at("W")[0]);
    EXPECT_GE(wakes, 20u);
    EXPECT_LT(wakes, 2000u);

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
    std::set<uint8_t> unhandled;
    for (const pcm::DosCall& d : m.unhandled_dos_calls()) {
        unhandled.insert(d.ah);
    }
    EXPECT_EQ(unhandled, (std::set<uint8_t>{DOS_CREATE, DOS_WRITE, DOS_CLOSE}));
}

// ---- KORVEMON without a manager ----

TEST(Monitor, SaysNoManagerIsResidentAndEndsWithStatus1)
{
    struct Case {
        bool null_vector;
        const char* reason;
    };
    const Case cases[] = {
        {true, "(the INT 61h vector is null)"},
        {false, "(INT 61h does not answer FFFFh)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        pcm::Config config;
        if (!c.null_vector) {
            config.null_vectors.clear();
        }
        pcm::Machine m(config);
        const ClientRun r = run_client(m, "KORVEMON.COM", "");
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, 1);
        EXPECT_EQ(r.output, std::string("KORVEMON: no KORVE manager is resident ") + c.reason +
                                ".\r\nStart KORVE.COM first.\r\n");
        EXPECT_TRUE(m.screen_trace().empty()) << "the monitor drew its screen";
    }
}

}  // namespace
