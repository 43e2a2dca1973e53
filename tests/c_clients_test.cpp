// One C client of korve.h (tests/clients/bcccli.c) built by bcc (dev86) as
// BCCCLI.COM, by gcc -m16 as strict C89 as C89CLI.COM, and by Open Watcom in
// each memory model (WCLIT.COM, WCLIS/C/M/L.EXE), on
// the real KORVE.COM in the PC model: the presence test without side
// effects, the ticks by call and by pointer, the wait, the rate check, the
// pointers; and without a manager. BCCCLI is 8086 code, so it answers on
// the 286 and the 8086 too, without a fault; C89CLI, like every program
// gcc -m16 compiles, needs a 386.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;

// The same source by bcc, gcc and Open Watcom (every memory model).
std::vector<std::string> clients()
{
    std::vector<std::string> v = {"BCCCLI.COM", "C89CLI.COM"};
    for (const std::string& w : watcom_builds("WCLI")) {
        v.push_back(w);
    }
    return v;
}

TEST(CClient, ReportsAnAbsentManager)
{
    struct Case {
        std::string program;
        pcm::Cpu cpu;
        bool null_vector;
    };
    std::vector<Case> cases = {
        {"BCCCLI.COM", pcm::Cpu::i386, true},  {"BCCCLI.COM", pcm::Cpu::i386, false},
        {"BCCCLI.COM", pcm::Cpu::i286, true},  {"BCCCLI.COM", pcm::Cpu::i286, false},
        {"BCCCLI.COM", pcm::Cpu::i8086, true}, {"BCCCLI.COM", pcm::Cpu::i8086, false},
        {"C89CLI.COM", pcm::Cpu::i386, true},  {"C89CLI.COM", pcm::Cpu::i386, false},
    };
    // Watcom's 16-bit code is 8086 code by default: on a 386 and an 8086.
    for (const std::string& w : watcom_builds("WCLI")) {
        for (pcm::Cpu cpu : {pcm::Cpu::i386, pcm::Cpu::i8086}) {
            cases.push_back({w, cpu, true});
            cases.push_back({w, cpu, false});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.null_vector ? ", null vector, " : ", bare IRET, ") +
                     (c.cpu == pcm::Cpu::i386 ? "386" : c.cpu == pcm::Cpu::i286 ? "286" : "8086"));
        pcm::Config config;
        config.cpu = c.cpu;
        const AbsentRun a = run_without_manager(config, c.null_vector, c.program, "");
        EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(a.run.exit.status, 1);
        EXPECT_EQ(a.run.output, "INSTALLED 00000000\r\n");
        // Function 2 only, and only through a handler; never function 0.
        ASSERT_EQ(a.machine->stray_calls().size(), c.null_vector ? 0u : 1u);
        if (!c.null_vector) {
            EXPECT_EQ(a.machine->stray_calls()[0].regs.ax(), KORVE_SVC_TICKS_PTR);
        }
    }
}

// With the manager, IRQ 0 at channel 0's rate (the manager's 200.03 Hz);
// then with the count stopped (INT 08h back at the BIOS's handler).
TEST(CClient, FindsTheManagerReadsTicksWaitsAndMeasures)
{
    struct Case {
        const char* what;
        bool stopped;
        uint32_t elapsed;
        int result;
        int rate;
        uint32_t centihertz;
    };
    const Case cases[] = {
        {"counting", false, 0x14, KORVE_WAIT_DONE, KORVE_RATE_OK, 20003},
        {"count stopped", true, 0, KORVE_WAIT_STALLED, KORVE_RATE_STOPPED, 0},
    };
    for (const std::string& program : clients()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ", " + c.what);
            pcm::Machine m;
            KorveCopy korve(m);
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
            if (c.stopped) {
                m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
            }
            korve.set_dword(field::tick_count, 0x0000FFF8u);  // the wait crosses the carry
            m.clear_traces();
            // The client starts on a rising edge of the timer, so that its
            // first tick is a whole period away and function 1 comes before it.
            m.step_clock(m.pit_next_rise() - m.instructions());
            pcm::Schedule s;
            s.irq0_from_pit = true;
            const ClientRun r = run_client(m, program, "", s);
            ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            const auto l = lines_of(r.output);
            EXPECT_EQ(l.at("INSTALLED"), std::vector<std::string>{"00000001"});
            EXPECT_EQ(l.at("PRESENT"), std::vector<std::string>{"0000FFFF"});
            const uint32_t f1 = hex(l.at("F1")[0]), t0 = hex(l.at("T0")[0]), t1 = hex(l.at("T1")[0]);
            EXPECT_EQ(f1, 0x0000FFF8u) << "function 1 before the first tick";
            EXPECT_EQ(t0, f1);
            EXPECT_EQ(t1 - t0, c.elapsed);
            EXPECT_EQ(hex(l.at("E")[0]), c.elapsed);
            EXPECT_EQ(hex(l.at("RESULT")[0]), static_cast<uint32_t>(c.result));
            EXPECT_EQ(hex(l.at("RATE")[0]), static_cast<uint32_t>(c.rate));
            EXPECT_NEAR(double(hex(l.at("CHZ")[0])), double(c.centihertz), c.centihertz * 0.002);

            std::vector<std::string> pointers;
            std::istringstream in(r.output);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("PTR ", 0) == 0) {
                    pointers.push_back(line.substr(4, 11));
                }
            }
            char seg[8];
            std::snprintf(seg, sizeof seg, "%04X", korve.block_segment());
            const std::string sg(seg);
            EXPECT_EQ(pointers, (std::vector<std::string>{"2 " + sg + ":0008", "4 " + sg + ":0016", "5 " + sg + ":001A",
                                                          "6 " + sg + ":000C"}));
            EXPECT_TRUE(m.anomalies().empty());
        }
    }
}

// bcc drops prototypes and pushes an int as one word: the kit's calls with
// 32-bit arguments, given ints, with FFFFh in the word above them on the
// stack (BCCARGS), must still read the values given: the arithmetic, a wait
// of 21 ticks through the pointer and one of 3 through the _at form; and
// korve_ms_to_ticks in bcc's 32-bit code at two edges, korve_print_dec.
TEST(CClient, BccCallsWithIntArgumentsReadTheirValues)
{
    pcm::Machine m;
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    m.clear_traces();
    pcm::Schedule s;
    s.irq0_from_pit = true;
    const ClientRun r = run_client(m, "BCCARGS.COM", "", s);
    ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate) << r.output;
    ASSERT_EQ(r.exit.status, 0) << r.output;
    const auto l = lines_of(r.output);
    EXPECT_EQ(hex(l.at("MS")[0]), 999u) << "korve_ticks_to_ms(200)";
    EXPECT_EQ(hex(l.at("EL")[0]), 21u) << "korve_elapsed(5, 26)";
    EXPECT_EQ(hex(l.at("MD")[0]), 428u) << "korve_mul_div(1000, 3, 7)";
    EXPECT_EQ(hex(l.at("RC")[0]), static_cast<uint32_t>(KORVE_RATE_OK)) << "korve_rate_class(20003)";
    EXPECT_EQ(hex(l.at("MT")[0]), 201u) << "korve_ms_to_ticks(1000)";
    EXPECT_EQ(hex(l.at("MTP")[0]), 596592u) << "korve_ms_to_ticks(2982501)";
    EXPECT_EQ(hex(l.at("MTX")[0]), 859124505u) << "korve_ms_to_ticks(0xFFFFFFFF)";
    EXPECT_EQ(l.at("DEC"), (std::vector<std::string>{"1000", "4294967295"})) << "korve_print_dec";
    EXPECT_EQ(hex(l.at("W")[0]), static_cast<uint32_t>(KORVE_WAIT_DONE));
    EXPECT_EQ(hex(l.at("T1")[0]) - hex(l.at("T0")[0]), 21u) << "korve_wait_ticks(ticks, 21)";
    EXPECT_EQ(hex(l.at("WA")[0]), static_cast<uint32_t>(KORVE_WAIT_DONE));
    EXPECT_EQ(hex(l.at("T3")[0]) - hex(l.at("T2")[0]), 3u) << "korve_wait_ticks_at(segment, offset, 3)";
    EXPECT_TRUE(m.anomalies().empty());
}

}  // namespace
