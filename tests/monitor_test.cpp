// KORVEMON.COM in the PC model: without a manager it says so and ends with
// status 1, drawing nothing; with one, its timed run (/T 1, timed on timer
// channel 2, which the model counts down) shows what the manager's state
// says: its INT 61h address and block segment in the title, each mouse
// button, the position and the pause flag, on the colour screen and on the
// monochrome one at B000h. (How it leaves the screen after a run is checked
// on both emulators, e2e/groups/kit.py, and what it advises when the rate is
// wrong in e2e/groups/clients.py.)
#include <string>
#include <vector>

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

std::string hex4(uint32_t v)
{
    return hex8(v).substr(4);
}

struct MonitorCase {
    const char* name;
    uint8_t mode;   // 03h colour, 07h monochrome
    uint16_t left, middle, right, x, y, pause;
    const char* buttons;   // the value of the button row
    bool no_read_back = false;   // a timer that ignores the read-back command
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class MonitorScreen : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorScreen, ShowsTheManagersState)
{
    const MonitorCase& c = GetParam();
    pcm::Config cfg;
    cfg.video_mode = c.mode;
    cfg.pit_clocks_per_instruction = 64;   // the monitor's second in about 19000 instructions
    cfg.pit_ignores_readback = c.no_read_back;
    pcm::Machine m(cfg);
    KorveCopy k(m);
    ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);
    k.set_word(field::button_left, c.left);
    k.set_word(field::button_middle, c.middle);
    k.set_word(field::button_right, c.right);
    k.set_word(field::mouse_x, c.x);
    k.set_word(field::mouse_y, c.y);
    k.set_word(field::pause_flag, c.pause);
    m.clear_traces();
    pcm::Schedule ticking;
    ticking.irq0_every = 3000;
    const ClientRun r = run_client(m, "KORVEMON.COM", " /T 1", ticking);
    ASSERT_EQ(r.exit.status, 0);
    // The count as the monitor last drew it: one the manager had counted.
    const std::string ticks_row = m.screen_row(3);
    ASSERT_EQ(ticks_row.substr(0, 24), "  tick_count" + std::string(12, ' '));
    const uint32_t shown = static_cast<uint32_t>(std::stoul(ticks_row.substr(24)));
    EXPECT_GT(shown, 0u);
    EXPECT_LE(shown, k.dword(field::tick_count));
    EXPECT_EQ(ticks_row, "  tick_count" + std::string(12, ' ') + std::to_string(shown) + "  (" + hex8(shown) + "h)");

    const pcm::FarPtr service = m.vector(0x61);
    EXPECT_EQ(m.screen_row(0), " KORVE monitor    INT 61h at " + hex4(service.seg) + ":" + hex4(service.off) +
                                   "    state block at " + hex4(k.block_segment()) + ":0000");
    EXPECT_EQ(m.screen_row(9), "  mouse position" + std::string(8, ' ') + "x " + std::to_string(c.x) + "   y " +
                                   std::to_string(c.y));
    EXPECT_EQ(m.screen_row(10), "  mouse buttons" + std::string(9, ' ') + c.buttons);
    EXPECT_EQ(m.screen_row(12), "  pause flag" + std::string(12, ' ') +
                                    (c.pause ? "1  Pause was pressed: a key that types clears it" : "0"));
    // The phase row: a stamp's clocks into the tick, or that there are none.
    const std::string phase_row = m.screen_row(5);
    ASSERT_EQ(phase_row.substr(0, 24), "  timer phase" + std::string(11, ' '));
    if (c.no_read_back) {
        EXPECT_EQ(phase_row.substr(24), "none: no read-back from this timer (whole ticks)");
    } else {
        const uint32_t clocks = static_cast<uint32_t>(std::stoul(phase_row.substr(24)));
        EXPECT_LT(clocks, 5965u);
        EXPECT_EQ(phase_row.substr(24), std::to_string(clocks) + " clocks into the tick (of 5965, 0.838 us each)");
    }
    EXPECT_EQ(m.screen_attr(0, 0), 0x1F);
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;   // text memory outside the screen of the mode
    }
    EXPECT_TRUE(m.stray_calls().empty());
}

// The counts per BIOS tick across midnight, where a PC BIOS puts its count
// back to 0: near the manager's 11 as an hour after midnight, not a
// difference taken through 0. (The two runs draw numbers of other lengths,
// so they sample the count at other moments: near, not equal.)
TEST(Monitor, CountsPerBiosTickHoldAcrossMidnight)
{
    std::string rows[2];
    for (const bool midnight : {false, true}) {
        SCOPED_TRACE(midnight ? "the BIOS count goes back to 0" : "no midnight");
        pcm::Config cfg;
        cfg.pit_clocks_per_instruction = 64;
        cfg.bios_midnight = true;
        pcm::Machine m(cfg);
        KorveCopy k(m);
        ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);
        // Eight BIOS ticks before midnight, or an hour after it.
        const uint32_t start = midnight ? 0x1800A8u : 0x10000u;
        m.poke16(0x40, 0x6C, uint16_t(start));
        m.poke16(0x40, 0x6E, uint16_t(start >> 16));
        pcm::Schedule ticking;
        ticking.irq0_every = 300;
        const ClientRun r = run_client(m, "KORVEMON.COM", " /T 4", ticking);
        ASSERT_EQ(r.exit.status, 0);
        if (midnight) {
            ASSERT_LT(m.bios_ticks(), start) << "the run did not reach midnight";
        }
        rows[midnight] = m.screen_row(7);
    }
    for (const std::string& row : rows) {
        ASSERT_EQ(row.substr(0, 24), "  counts per BIOS tick  ");
        EXPECT_NEAR(std::stod(row.substr(24)), 11.0, 0.1) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, MonitorScreen,
    ::testing::Values(MonitorCase{"NoButton", 0x03, 0, 0, 0, 0, 0, 0, "left up     middle up     right up"},
                      MonitorCase{"Left", 0x03, 1, 0, 0, 320, 100, 0, "left DOWN   middle up     right up"},
                      MonitorCase{"Middle", 0x03, 0, 1, 0, 639, 199, 1, "left up     middle DOWN   right up"},
                      MonitorCase{"Right", 0x03, 0, 0, 1, 8, 16, 0, "left up     middle up     right DOWN"},
                      MonitorCase{"MonochromeAllButtons", 0x07, 1, 1, 1, 17, 3, 1,
                                  "left DOWN   middle DOWN   right DOWN"},
                      MonitorCase{"TimerWithoutReadBack", 0x03, 0, 0, 0, 0, 0, 0,
                                  "left up     middle up     right up", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
