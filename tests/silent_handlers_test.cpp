// The silent handlers of KORVE.COM: not in force until a client calls
// function 0; then INT 23h and 05h come back with every register and flag as
// they went in, and INT 24h with AL = 3 (Fail) and everything else as it went
// in, nested too; a client's write that meets a critical error fails with an
// error it can read; and when the client ends, DOS gives INT 23h and 24h back
// while INT 05h stays silent.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contexts.h"
#include "client_run.h"
#include "handler_helpers.h"
#include "korve_fixture.h"

namespace {

constexpr uint8_t SILENT_VECTORS[] = {0x23, 0x05, 0x24};

const char* handler_of(uint8_t vector)
{
    switch (vector) {
    case 0x23:
        return "break_handler";
    case 0x05:
        return "print_screen_handler";
    default:
        return "critical_error_handler";
    }
}

size_t strays(const pcm::Machine& m, uint8_t vector)
{
    size_t n = 0;
    for (const pcm::StrayCall& s : m.stray_calls()) {
        n += s.vector == vector;
    }
    return n;
}

// Interrupted contexts: the model's pattern (CF and IF set), and one with
// interrupts off and every other flag set.
std::vector<pcm::Regs> contexts()
{
    return {pcm::Machine::client_context(), shut_context()};
}

constexpr uint8_t FAIL = 3;             // INT 24h action codes: 0 Ignore, 1 Retry, 2 Abort, 3 Fail
constexpr uint32_t HANDLER_STACK_GOAL = 40;   // bytes beyond the processor's frame, as for every handler

// The registers a silent handler gives back for `before`: INT 24h answers
// Fail in AL; nothing else changes.
pcm::Regs answered(pcm::Regs before, uint8_t vector)
{
    if (vector == 0x24) {
        before.eax = (before.eax & ~0xFFu) | FAIL;
    }
    return before;
}

class SilentHandlers : public Installed {
protected:
    // Service function 0, as a client calls it.
    pcm::Entry present()
    {
        pcm::Regs ctx = pcm::Machine::client_context();
        pcm::Regs::set16(ctx.eax, KORVE_SVC_PRESENT);
        pcm::Entry e = m.call_int(ctx, 0x61);
        EXPECT_EQ(e.after.ax(), 0xFFFF);
        return e;
    }

    // One silent interrupt: its own handler, and nothing changed but the
    // critical-error answer.
    void expect_silent(const pcm::Regs& ctx, uint8_t vector)
    {
        const size_t before = strays(m, vector);
        const pcm::Entry e = m.call_int(ctx, vector);
        EXPECT_TRUE(e.returned);
        EXPECT_EQ(e.handler, korve.handler(handler_of(vector)));
        EXPECT_EQ(e.after.diff(answered(e.before, vector)), "");
        EXPECT_EQ(strays(m, vector), before) << "the earlier handler was reached";
    }
};

TEST_F(SilentHandlers, NotInForceBeforeFunctionZero)
{
    for (uint8_t n : SILENT_VECTORS) {
        SCOPED_TRACE("INT " + std::to_string(n));
        EXPECT_EQ(m.vector(n), m.default_handler(n));
        const pcm::Entry e = m.call_int(pcm::Machine::client_context(), n);
        EXPECT_EQ(e.handler, m.default_handler(n));
        EXPECT_EQ(strays(m, n), 1u);
    }
}

TEST_F(SilentHandlers, BreakAndPrintScreenChangeNothing)
{
    present();
    for (uint8_t n : SILENT_VECTORS) {
        EXPECT_EQ(m.vector(n), korve.handler(handler_of(n))) << "INT " << int(n);
    }
    for (const pcm::Regs& ctx : contexts()) {
        for (uint8_t n : {0x23, 0x05}) {
            SCOPED_TRACE("INT " + std::to_string(n) + " from " + ctx.str());
            expect_silent(ctx, n);
        }
    }
}

// DOS reads AL back as the action; the drive number it passes in would
// mean Ignore on A: and Retry on B:. Every AL, and AH as DOS sets it for a
// disk write with every answer allowed, a disk read that allows no Fail, an
// error under DOS before 3.1 (no bit allowed) and a character device error.
TEST_F(SilentHandlers, CriticalErrorAnswersFailAndKeepsTheRest)
{
    present();
    const std::vector<pcm::Regs> ctxs = contexts();
    for (uint8_t ah : {0x3F, 0x16, 0x00, 0xB9}) {
        for (unsigned al = 0; al < 256; ++al) {
            pcm::Regs ctx = ctxs[al % 2];
            pcm::Regs::set16(ctx.eax, static_cast<uint16_t>(ah << 8 | al));
            SCOPED_TRACE("AX=" + std::to_string(ah) + ":" + std::to_string(al));
            const pcm::Entry e = m.call_int(ctx, 0x24);
            EXPECT_EQ(e.handler, korve.handler("critical_error_handler"));
            ASSERT_EQ(uint8_t(e.after.eax), FAIL);
            ASSERT_EQ(e.after.diff(answered(e.before, 0x24)), "");
            ASSERT_LE(e.handler_stack(), HANDLER_STACK_GOAL);
        }
    }
}

// Entered inside another interrupt handler, one inside the other's return
// path, and after a repeated function 0: still nothing changes.
TEST_F(SilentHandlers, NestedAndRepeatedChangeNothing)
{
    present();
    const std::vector<pcm::VectorWrite> trace_before = m.vector_trace();
    present();
    for (size_t i = trace_before.size(); i < m.vector_trace().size(); ++i) {
        const pcm::VectorWrite& w = m.vector_trace()[i];
        EXPECT_EQ(w.value, m.vector(w.vector)) << "INT " << int(w.vector);
    }
    for (uint8_t n : SILENT_VECTORS) {
        EXPECT_EQ(m.vector(n), korve.handler(handler_of(n))) << "INT " << int(n);
    }
    EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));

    // A handler on INT F0h that raises all three, then INT 23h twice more.
    m.set_vector(0xF0, m.place_code({0xCD, 0x24, 0xCD, 0x23, 0xCD, 0x05, 0xCD, 0x23, 0xCD, 0x23, 0xCF}));
    for (const pcm::Regs& ctx : contexts()) {
        const pcm::Entry e = m.call_int(ctx, 0xF0);
        EXPECT_TRUE(e.returned);
        EXPECT_EQ(e.after.diff(answered(e.before, 0x24)), "");
    }
    for (uint8_t n : SILENT_VECTORS) {
        EXPECT_EQ(strays(m, n), 0u);
    }
    expect_silent(contexts()[1], 0x24);
}

// A client calls function 0, raises all three and ends. Its INT 23h and 24h
// were a shell's counting handlers when it started: DOS gives those back;
// INT 05h keeps the manager's handler.
TEST_F(SilentHandlers, ClientEndGivesBackBreakAndCriticalError)
{
    // push ds; push ax; mov ax,40h; mov ds,ax; inc word [counter]; pop ax; pop ds; iret
    // Counters in the BIOS data area's inter-application bytes at 0040:00F0.
    auto counting = [&](uint8_t counter) {
        return m.place_code({0x1E, 0x50, 0xB8, 0x40, 0x00, 0x8E, 0xD8, 0xFF, 0x06, counter, 0x00, 0x58, 0x1F, 0xCF});
    };
    const pcm::FarPtr shell_23 = counting(0xF0);
    const pcm::FarPtr shell_05 = counting(0xF2);
    const pcm::FarPtr shell_24 = counting(0xF4);
    m.set_vector(0x23, shell_23);
    m.set_vector(0x05, shell_05);
    m.set_vector(0x24, shell_24);
    auto count = [&](uint16_t off) { return m.peek16(0x40, off); };

    // mov ax,0; int 61h; int 23h; int 24h; int 05h; mov ax,4C00h; int 21h
    const pcm::Program client = m.load_com_bytes(
        {0xB8, 0x00, 0x00, 0xCD, 0x61, 0xCD, 0x23, 0xCD, 0x24, 0xCD, 0x05, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, "CLIENT.COM");
    m.clear_traces();
    const pcm::Exit exit = m.run_program(client);
    EXPECT_EQ(exit.kind, pcm::ExitKind::Terminate);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(count(0xF0), 0) << "INT 23h reached the shell's handler while the client ran";
    EXPECT_EQ(count(0xF2), 0) << "INT 05h reached the shell's handler while the client ran";
    EXPECT_EQ(count(0xF4), 0) << "INT 24h reached the shell's handler while the client ran";

    EXPECT_EQ(m.vector(0x23), shell_23);
    EXPECT_EQ(m.vector(0x24), shell_24);
    EXPECT_EQ(m.vector(0x05), korve.handler("print_screen_handler"));
    EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));

    m.call_int(pcm::Machine::client_context(), 0x23);
    m.call_int(pcm::Machine::client_context(), 0x24);
    EXPECT_EQ(count(0xF0), 1);
    EXPECT_EQ(count(0xF4), 1);
    expect_silent(pcm::Machine::client_context(), 0x05);
    EXPECT_EQ(count(0xF2), 0);
}

// CRITCLI.COM creates a file on a write-protected floppy, writes to it and
// closes it, then reports what each call answered on standard output ("name
// value" lines). Under the manager's handler the create fails with the error
// a program can read (83, "fail on INT 24h", also from 59h), nothing is
// written, and the program goes on to write its report. The rows without
// the manager show what the answer AL = drive meant: Ignore on A: (success
// reported, nothing written) and Retry for ever on B:.
struct CriticalCase {
    const char* name;
    bool manager;               // KORVE resident; the client calls function 0
    std::vector<uint8_t> int24; // else: the INT 24h handler the client starts with
    int drive;                  // the write-protected drive, A: = 0
    uint8_t allows;             // AH bits 3-5 DOS sets: Fail, Retry, Ignore
    pcm::ExitKind end;
    std::map<std::string, std::string> report;
    bool retries_for_ever;
};

const std::map<std::string, std::string> FAILED = {{"P", "FFFF"}, {"CCF", "0001"}, {"CAX", "0053"}, {"E", "0053"}};

const std::vector<CriticalCase> CRITICAL_CASES = {
    {"manager, A:", true, {}, 0, 0x38, pcm::ExitKind::Terminate, FAILED, false},
    {"manager, B:", true, {}, 1, 0x38, pcm::ExitKind::Terminate, FAILED, false},
    {"manager, DOS allows no Fail: DOS aborts", true, {}, 0, 0x30, pcm::ExitKind::CriticalAbort, {{"P", "FFFF"}}, false},
    {"AL as DOS passed it, A: (Ignore)", false, {0xCF}, 0, 0x38, pcm::ExitKind::Terminate,
     {{"P", "0000"}, {"CCF", "0000"}, {"CAX", "0005"}, {"WCF", "0000"}, {"WAX", "0005"}, {"KCF", "0000"}, {"E", "0000"}},
     false},
    {"AL as DOS passed it, B: (Retry)", false, {0xCF}, 1, 0x38, pcm::ExitKind::Terminate, {}, true},
};

TEST(CriticalError, AWriteToAProtectedDriveFailsAndTheClientGoesOn)
{
    for (const CriticalCase& c : CRITICAL_CASES) {
        SCOPED_TRACE(c.name);
        pcm::Config cfg;
        cfg.write_protected_drive = c.drive;
        cfg.critical_error_allows = c.allows;
        pcm::Machine m(cfg);
        std::optional<KorveCopy> korve;
        if (c.manager) {
            korve.emplace(m);
            ASSERT_EQ(korve->run().kind, pcm::ExitKind::Resident);
        } else {
            m.set_vector(0x24, m.place_code(c.int24));
        }
        const std::string target = std::string(1, char('A' + c.drive)) + ":\\CRIT.TXT";
        const pcm::Program client = m.load_com(dos_file("CRITCLI.COM"), " " + target);
        if (c.retries_for_ever) {
            EXPECT_THROW(m.run_program(client), pcm::Fault);
            continue;
        }
        const pcm::Exit exit = m.run_program(client);
        EXPECT_EQ(exit.kind, c.end);
        EXPECT_FALSE(m.dos_file(target).has_value()) << "the protected drive holds the file";
        const std::vector<pcm::Entry> calls = entries_of(m, 0x24);
        ASSERT_FALSE(calls.empty());
        if (c.manager) {
            EXPECT_EQ(calls.size(), 1u) << "INT 24h more than once: DOS retried";
            EXPECT_EQ(calls[0].handler, korve->handler("critical_error_handler"));
            EXPECT_EQ(uint8_t(calls[0].after.eax), FAIL);
            EXPECT_EQ(calls[0].after.diff(answered(calls[0].before, 0x24)), "");
        }
        std::map<std::string, std::string> got;
        for (const auto& [name, values] : lines_of(m.dos_output())) {
            got[name] = values.empty() ? "" : values[0];
        }
        EXPECT_EQ(got, c.report) << (c.end == pcm::ExitKind::CriticalAbort ? "the program went on after DOS aborted it"
                                                                            : "what the client's calls answered");
    }
}

}  // namespace
