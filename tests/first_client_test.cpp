// The first client of docs/interface.md (kit/first.c, built by gcc as
// FIRSTG.COM and by bcc as FIRSTB.COM; kit/first.asm, FIRSTA.COM) on the
// real KORVE.COM in the PC model: the lines the document shows, without
// the manager, with it, and with its count stopped.
#include <cstdint>
#include <string>

#include "client_run.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;

const char* const FIRST[] = {"FIRSTG.COM", "FIRSTB.COM", "FIRSTA.COM"};

TEST(FirstClient, SaysWhenNoManagerIsResident)
{
    for (const char* program : FIRST) {
        for (bool null_vector : {true, false}) {
            SCOPED_TRACE(std::string(program) + (null_vector ? ", null vector" : ", bare IRET"));
            const AbsentRun a = run_without_manager({}, null_vector, program, "");
            EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
            EXPECT_EQ(a.run.exit.status, 1);
            EXPECT_EQ(a.run.output, "KORVE is not resident.\r\n");
        }
    }
}

// 500 ms are 101 ticks, and the wait asks for one more: 102 ticks, which
// korve_ticks_to_ms gives as 509 ms; with the count stopped the wait ends
// STALLED and the program says so (status 2). The count starts at 0, and
// where neither word of the first read is 0 and the low word's carry or
// the wrap falls inside the wait: a program that swaps the two reads, or a
// read's two words, then prints another figure.
TEST(FirstClient, WaitsAtLeast500MsAndSaysHowLong)
{
    struct Case {
        const char* what;
        bool stopped;
        uint32_t start;  // tick_count when the client starts
        int status;
        const char* output;
    };
    const char* const TOOK = "A wait for at least 500 ms took 102 ticks, 509 ms.\r\n";
    const Case cases[] = {
        {"counting from 0", false, 0, 0, TOOK},
        {"counting across the low word's carry", false, 0x0003FFD0u, 0, TOOK},
        {"counting across the wrap", false, 0xFFFFFFD0u, 0, TOOK},
        {"count stopped", true, 0x00012345u, 2, "KORVE's count has stopped: restart the machine.\r\n"},
    };
    for (const char* program : FIRST) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ", " + c.what);
            pcm::Machine m;
            KorveCopy korve(m);
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
            korve.set_dword(field::tick_count, c.start);
            if (c.stopped) {
                m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
            }
            m.clear_traces();
            pcm::Schedule s;
            s.irq0_from_pit = true;
            const ClientRun r = run_client(m, program, "", s);
            ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
            EXPECT_EQ(r.exit.status, c.status);
            EXPECT_EQ(r.output, c.output);
            EXPECT_TRUE(m.anomalies().empty());
        }
    }
}

}  // namespace
