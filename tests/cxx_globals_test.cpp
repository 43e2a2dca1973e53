// A C++ client's global objects on the kit's start-up (CTORS.COM, built
// with the reference's g++ line on kit/crt0.s and kit/com.ld) in the PC
// model: the constructors run before main, in order, after .bss is zeroed,
// and may call the kit; the destructors never run.
#include <string>

#include "client_run.h"

namespace {

TEST(CxxGlobals, ConstructorsRunBeforeMainAndDestructorsNever)
{
    struct Case {
        const char* what;
        bool manager;
        const char* output;
    };
    const Case cases[] = {
        {"with the manager", true,
         "Global constructors: 2 ran, in order 1, 2; KORVE resident before main.\r\n"},
        {"without it", false,
         "Global constructors: 2 ran, in order 1, 2; KORVE not resident before main.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcm::Machine m;
        KorveCopy korve(m);
        if (c.manager) {
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        }
        const ClientRun r = run_client(m, "CTORS.COM", "");
        ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, 0);
        EXPECT_EQ(r.output, c.output) << "(\"A destructor ran.\" would mean a destructor ran)";
        EXPECT_TRUE(m.anomalies().empty());
    }
}

}  // namespace
