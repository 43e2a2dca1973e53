// KORVEMON.COM in the PC model: without a manager it says so and ends with
// status 1, drawing nothing. (How it leaves the screen after a run is
// checked on both emulators, e2e/groups/kit.py, and what it advises when the
// rate is wrong in e2e/groups/clients.py: the model has no INT 16h for the
// monitor's loop.)
#include <string>

#include "client_run.h"

namespace {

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
        const AbsentRun a = run_without_manager({}, c.null_vector, "KORVEMON.COM", "");
        const ClientRun& r = a.run;
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, 1);
        EXPECT_EQ(r.output, std::string("KORVEMON: no KORVE manager is resident ") + c.reason +
                                ".\r\nStart KORVE.COM first.\r\n");
        EXPECT_TRUE(a.machine->screen_trace().empty()) << "the monitor drew its screen";
    }
}

}  // namespace
