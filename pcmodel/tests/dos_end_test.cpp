// The model DOS ends a program as DOS does, on every path: INT 22h, 23h and
// 24h back from the PSP, then on to the PSP's termination address (INT
// 22h), on DOS's stack with interrupts on; a Ctrl-Break is an INT 23h at
// the next console call, continued or ending by the carry flag it comes
// back with; a critical error answered Abort ends the program the same way.
// ENDTEST.COM points its termination address at its own routine, which
// notes what it finds there.
#include "pcmodel/machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pcm::ExitKind;
using pcm::FarPtr;
using pcm::Machine;

constexpr uint16_t AREA = 0x40;   // 0040:00F0, where ENDTEST notes what it sees

struct EndCase {
    const char* what;
    char job;
    bool press_break;
    ExitKind kind;
    uint8_t status;
    int break_calls;       // runs of its INT 23h handler
    int critical_calls;    // runs of its INT 24h handler
    const char* output;    // what it wrote after the break
};

const EndCase END_CASES[] = {
    {"INT 21h 4Ch", 'A', false, ExitKind::Terminate, 5, 0, 0, ""},
    {"INT 21h 00h", 'B', false, ExitKind::Terminate, 0, 0, 0, ""},
    {"INT 20h", 'C', false, ExitKind::Int20, 0, 0, 0, ""},
    {"INT 21h 31h", 'D', false, ExitKind::Resident, 0, 0, 0, ""},
    {"Ctrl-Break, IRET: the call again", 'E', true, ExitKind::Terminate, 0, 1, 0, "xxx"},
    {"Ctrl-Break, STC IRET: IRET gives CF back clear", 'F', true, ExitKind::Terminate, 0, 1, 0, "xxx"},
    {"Ctrl-Break, CLC RETF (flags left)", 'G', true, ExitKind::Terminate, 0, 1, 0, "xxx"},
    {"Ctrl-Break, STC RETF (flags left): DOS ends it", 'H', true, ExitKind::Break, 0, 1, 0, ""},
    {"Ctrl-Break, STC RETF 2: DOS ends it", 'I', true, ExitKind::Break, 0, 1, 0, ""},
    {"Ctrl-Break, the shell's INT 23h: DOS ends it", 'J', true, ExitKind::Break, 0, 0, 0, ""},
    {"critical error answered Abort", 'K', false, ExitKind::CriticalAbort, 0, 0, 1, ""},
};

TEST(DosEnd, EveryEndRestoresTheVectorsAndContinuesAtTheTerminationAddress)
{
    for (const EndCase& c : END_CASES) {
        SCOPED_TRACE(c.what);
        pcm::Config cfg;
        cfg.write_protected_drive = 0;
        cfg.shell_ends_on_break = c.job == 'J';
        Machine m(cfg);
        const FarPtr v22 = m.vector(0x22), v23 = m.vector(0x23), v24 = m.vector(0x24);
        EXPECT_EQ(v22, m.shell_return_address());
        pcm::Program p = m.load_com(ENDTEST_COM, std::string(" ") + c.job);
        if (c.press_break) {
            m.press_break();
        }
        const pcm::Exit e = m.run_program(p);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(m.peek16(AREA, 0xF0), 1) << "the termination address ran once";
        EXPECT_EQ(m.peek16(AREA, 0xF2), pcm::MODEL_BIOS_SEGMENT) << "on DOS's stack, not the program's";
        EXPECT_NE(m.peek16(AREA, 0xF8) & pcm::FLAG_IF, 0) << "with interrupts on";
        EXPECT_EQ((FarPtr{m.peek16(AREA, 0xF4), m.peek16(AREA, 0xF6)}), v23)
            << "INT 23h back from the PSP before the termination address runs";
        EXPECT_EQ(m.peek16(AREA, 0xFA), c.break_calls);
        EXPECT_EQ(m.peek16(AREA, 0xFE), c.critical_calls);
        if (c.break_calls) {
            EXPECT_EQ(m.peek16(AREA, 0xFC), 0x0200 | uint8_t(c.job)) << "INT 23h gets the caller's AX";
        }
        EXPECT_EQ(m.dos_output(), c.output);
        EXPECT_EQ(m.vector(0x22), (FarPtr{m.peek16(p.psp, 0x0A), p.psp}))
            << "INT 22h is the PSP's termination address, the program's own routine";
        EXPECT_EQ(m.vector(0x23), v23);
        EXPECT_EQ(m.vector(0x24), v24);
    }
}

// DOS looks at its Ctrl-C flag only in console calls when BREAK is off: a
// break pressed before other calls waits for the first console call.
TEST(DosEnd, BreakWaitsForAConsoleCall)
{
    Machine m;
    const FarPtr handler = m.place_code({0xF9, 0xCA, 0x02, 0x00});   // stc; retf 2
    m.set_vector(0x23, handler);
    // mov ah,30h; int 21h (DOS version); mov ah,2Ch; int 21h (time);
    // mov dl,'y'; mov ah,02h; int 21h; mov ax,4C01h; int 21h
    pcm::Program p = m.load_com_bytes({0xB4, 0x30, 0xCD, 0x21, 0xB4, 0x2C, 0xCD, 0x21, 0xB2, 'y', 0xB4, 0x02,
                                       0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21},
                                      "BRK.COM");
    m.press_break();
    const pcm::Exit e = m.run_program(p);
    EXPECT_EQ(e.kind, ExitKind::Break);
    EXPECT_EQ(m.dos_output(), "") << "ended at the console call, before its output";
    ASSERT_EQ(m.dos_calls().size(), 3u);
    EXPECT_EQ(m.dos_calls()[2].ah, 0x02);
}

}  // namespace
