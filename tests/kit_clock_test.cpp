// The DOS clock set from the real-time clock by the kit: korve.h's
// korve_time_from_rtc in CLOCKG.COM (gcc), CLOCKB.COM (bcc) and the Open
// Watcom builds of the same source (WCLKT.COM, WCLKS/C/M/L.EXE), on the
// model's BIOS (INT 1Ah) and DOS (INT 21h 2Ah to 2Dh). No manager is
// needed for it.
#include <cstdint>
#include <string>
#include <vector>

#include "client_run.h"
#include "clock_cases.h"

namespace {

TEST(KitClock, SetsTheDosClockFromTheRealTimeClock)
{
    std::vector<std::string> programs = {"CLOCKG.COM", "CLOCKB.COM"};
    for (const std::string& w : watcom_builds("WCLK")) {
        programs.push_back(w);
    }
    for (const std::string& program : programs) {
        for (const ClockCase& c : CLOCK_CASES) {
            SCOPED_TRACE(std::string(program) + ": " + c.what);
            pcm::Machine m(c.config());
            set_dos_time(m, c.dos_before);
            const ClientRun r = run_client(m, program, "");
            ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            const auto l = lines_of(r.output);
            EXPECT_EQ(l.at("RESULT"), std::vector<std::string>{std::to_string(c.result)}) << r.output;
            expect_dos_clock(l.at("TIME"), l.at("DATE"), c);
        }
    }
}

}  // namespace
