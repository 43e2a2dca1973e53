// EXAMPLE.COM (and its Open Watcom builds, EXWT.COM to EXWL.EXE) on the
// real KORVE.COM in the PC model, IRQ 0 at channel 0's
// rate: what it says about the rate at the manager's divisor, after a
// program set another one, and when the count has stopped. And EXASM.COM,
// the kit's NASM example (kit/example.asm, shipped as its source): what
// it reports, with and without a Pause key, and without a manager.
#include <regex>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;

std::string tail_from(const std::string& output, const std::string& marker)
{
    const size_t at = output.find(marker);
    return at == std::string::npos ? "(no " + marker + ")\n" + output : output.substr(at);
}

TEST(Example, SaysWhatTheRateIsAndWhatToDo)
{
    struct Case {
        const char* what;
        uint16_t divisor;  // set by a program after KORVE (0: 65536)
        bool stopped;      // INT 08h given back to the BIOS's handler
        const char* wait;  // what EXAMPLE says after its wait ("" for nothing)
        double hz;         // on the "timer rate:" line (0: none)
        const char* said;  // after that line, or from the stopped advice on
    };
    const Case cases[] = {
        {"as installed", 5965, false, "", 200.03, " Hz, as KORVE sets it\r\n"},
        {"divisor 0", 0, false, "", 18.21,
         " Hz, not 200.03 Hz\r\n"
         "EXAMPLE: a program set the BIOS's 18.2 Hz again; the BIOS clock runs slow.\r\n"
         "Start KORVE again: it sets 200.03 Hz.\r\n"},
        {"divisor 1193", 1193, false, "", 1000.15,
         " Hz, not 200.03 Hz\r\n"
         "EXAMPLE: a program changed the timer's rate; the BIOS clock is wrong too.\r\n"
         "Start KORVE again: it sets 200.03 Hz.\r\n"},
        {"count stopped", 5965, true, "EXAMPLE: the wait for 20 ticks ended without them.\r\n", 0,
         "EXAMPLE: tick_count has stopped: the timer interrupt no longer reaches KORVE\r\n"
         "(a program put INT 08h back). Restart the machine, and never start KORVE\r\n"
         "from another program's DOS shell.\r\n"},
    };
    // EXAMPLE.COM by g++, and the same source by Open Watcom in each model.
    std::vector<std::string> programs = {"EXAMPLE.COM"};
    for (const std::string& w : watcom_builds("EXW")) {
        programs.push_back(w);
    }
    for (const std::string& program : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(program + ", " + c.what);
            pcm::Machine m;
            KorveCopy korve(m);
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
            // A program that reprograms channel 0 and ends, as a game does.
            m.run_program(m.load_com_bytes({0xB0, 0x36, 0xE6, 0x43, 0xB0, uint8_t(c.divisor), 0xE6, 0x40, 0xB0,
                                            uint8_t(c.divisor >> 8), 0xE6, 0x40, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                           "SETDIV.COM"));
            if (c.stopped) {
                m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
            }
            pcm::Schedule s;
            s.irq0_from_pit = true;
            const ClientRun r = run_client(m, program, "", s);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            EXPECT_EQ(r.output.rfind("EXAMPLE: KORVE is resident.\r\n", 0), 0u) << r.output;
            const bool waited_out = r.output.find("EXAMPLE: the wait for 20 ticks ended without them.") != std::string::npos;
            EXPECT_EQ(waited_out, *c.wait != 0) << r.output;
            std::string said = tail_from(r.output, c.hz ? "timer rate:" : "EXAMPLE: tick_count has stopped");
            if (c.hz) {
                // "timer rate:" and blanks, the rate with two decimals (the model's polls set the last digit).
                const size_t digits = said.find_first_of("0123456789"), end = said.find(" Hz");
                ASSERT_NE(end, std::string::npos) << said;
                EXPECT_NEAR(std::stod(said.substr(digits, end - digits)), c.hz, c.hz * 0.002) << said;
                said = said.substr(end);
            }
            EXPECT_EQ(said, c.said);
        }
    }
}

// EXASM: the pointer of KORVE_INSTALLED, the count before and after its
// wait of 20 ticks, the ticks between in milliseconds, and the Pause check;
// on a stopped count the wait ends and it says so (status 2).
TEST(ExampleAsm, ReportsTheCountTheWaitAndThePause)
{
    struct Case {
        const char* what;
        bool pause;    // an E1h byte during the wait
        bool stopped;  // INT 08h given back to the BIOS's handler
    };
    for (const Case& c : {Case{"no Pause", false, false}, Case{"a Pause", true, false},
                          Case{"count stopped", false, true}}) {
        SCOPED_TRACE(c.what);
        pcm::Machine m;
        KorveCopy korve(m);
        ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        if (c.stopped) {
            m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
        }
        pcm::Schedule s;
        s.irq0_from_pit = true;
        if (c.pause) {
            s.keys.push_back({20000, 0xE1});
        }
        const ClientRun r = run_client(m, "EXASM.COM", "", s);
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%04X:0008", korve.block_segment());
        const std::string head = std::string("KORVE is resident; tick_count is at ") + pointer + ".\r\n";
        ASSERT_EQ(r.output.substr(0, head.size()), head) << r.output;
        const std::string rest = r.output.substr(head.size());
        std::smatch got;
        if (c.stopped) {
            EXPECT_EQ(r.exit.status, 2) << r.output;
            EXPECT_TRUE(std::regex_match(rest, got,
                                         std::regex("tick_count now: [0-9]+\r\nThe count has stopped: restart "
                                                    "the PC and start KORVE again\\.\r\n")))
                << r.output;
            continue;
        }
        EXPECT_EQ(r.exit.status, 0) << r.output;
        ASSERT_TRUE(std::regex_match(rest, got,
                                     std::regex("tick_count now: ([0-9]+)\r\nafter a wait:   ([0-9]+) \\(([0-9]+) "
                                                "ticks, ([0-9]+) ms\\)\r\nPause pressed since the last look: "
                                                "(yes|no)\r\n")))
            << r.output;
        const uint64_t t0 = std::stoull(got[1]), t1 = std::stoull(got[2]), ticks = std::stoull(got[3]);
        EXPECT_GE(t1 - t0, 20u);
        EXPECT_LE(t1 - t0, 21u) << "the wait ends at its 20th tick";
        EXPECT_EQ(ticks, t1 - t0);
        EXPECT_EQ(std::stoull(got[4]), ticks * 5965000 / 1193182);
        EXPECT_EQ(got[5], c.pause ? "yes" : "no");
    }
}

TEST(ExampleAsm, SaysNotResidentOnAnyPc)
{
    for (const AbsentCase& c : ABSENT_ON_ANY_PC) {
        SCOPED_TRACE(c.what);
        pcm::Config config;
        config.cpu = c.cpu;
        const AbsentRun a = run_without_manager(config, c.null_vector, "EXASM.COM", "");
        EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(a.run.exit.status, 1);
        EXPECT_EQ(a.run.output, "KORVE is not resident.\r\n");
    }
}

}  // namespace
