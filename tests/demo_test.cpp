// DEMO.COM on the real KORVE.COM in the PC model, IRQ 0 at channel 0's
// rate: what it says without the manager and when the rate is wrong, and,
// from the screenshot its /S option saves (DEMO0000.BMP and .TXT), where it
// places the markers, what its charts show and where its mouse cross
// stands, across the wrap of the count and the BIOS clock's midnight, and
// that Pause holds the markers while the count runs on. (In both emulators:
// e2e/groups/demo.py, with real keys and mouse.)
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint32_t PIT_HZ = 1193182;
constexpr uint32_t BIOS_TICKS_A_DAY = 0x1800B0;
constexpr uint64_t TICK_INSTRUCTIONS = 5965;   // IRQ 0 at the manager's divisor, one clock an instruction

// The screen's layout and the demo's arithmetic, from its description.
constexpr int W = 320, H = 200;
constexpr int MARKER_W = 8, MARKER_H = 12, TRACK_X = 48, TRACK = W - TRACK_X - MARKER_W + 1, LAP_MS = 2000;
constexpr int BIOS_LANE_Y = 2, KORVE_LANE_Y = 18;
// The charts: columns CHART_X to W - 1, a bar of n ms n + 1 pixels up from the 0 ms line.
constexpr int CHART_X = 24, CHART_W = W - CHART_X, CHART_H = 56, CHART_GAP = 4;
constexpr int KORVE_CHART_ZERO = 107, BIOS_CHART_ZERO = 179;
constexpr uint8_t BLACK = 0, DARK_GREY = 8, GREEN = 10, RED = 12, MAGENTA = 13, WHITE = 15;
constexpr int ROW_APART = 4, ROW_KORVE_CHART = 5, ROW_BIOS_CHART = 14, COL_NUMBERS = 16, ROW_KEYS = 24;
constexpr int MOUSE_RANGE = 200;

uint32_t korve_ms(uint64_t ticks) { return uint32_t(ticks * 5965 * 1000 / PIT_HZ); }
uint32_t bios_ms(uint64_t ticks) { return uint32_t(ticks * 65536 * 1000 / PIT_HZ); }
int lane_x(uint32_t ms) { return TRACK_X + int(ms % LAP_MS) * TRACK / LAP_MS; }
// The chart column `back` frames before the newest (the sweep wraps to CHART_X).
int chart_back(int newest, int back) { return CHART_X + ((newest - CHART_X - back) % CHART_W + CHART_W) % CHART_W; }

// A screenshot: the BMP's pixels top row first and the report's numbers.
struct Shot {
    std::vector<uint8_t> px;
    std::map<std::string, uint32_t> at;

    uint8_t pixel(int x, int y) const { return px[size_t(y) * W + size_t(x)]; }
    // The first column of the track where the colour fills most of the lane.
    int marker_x(int lane_y, uint8_t colour) const
    {
        for (int x = TRACK_X; x < W; ++x) {
            int n = 0;
            for (int y = lane_y; y < lane_y + MARKER_H; ++y) {
                n += pixel(x, y) == colour;
            }
            if (n >= MARKER_H / 2) {
                return x;
            }
        }
        return -1;
    }
    // Height and colour of a chart column's bar, from the 0 ms line up to
    // the background (black, or the lines' dark grey); the cross's white skipped.
    std::pair<int, uint8_t> bar(int x, int zero) const
    {
        int h = 0;
        uint8_t colour = BLACK;
        for (int i = 0; i < CHART_H; ++i) {
            const uint8_t c = pixel(x, zero - i);
            if (c == WHITE) {
                continue;
            }
            if (c == BLACK || c == DARK_GREY || (colour != BLACK && c != colour)) {
                break;
            }
            h = i + 1;
            colour = c;
        }
        return {h, colour};
    }
    // The white cross's centre: its fullest column and row.
    std::pair<int, int> cross() const
    {
        std::vector<int> cols(W), rows(H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                cols[size_t(x)] += pixel(x, y) == WHITE;
                rows[size_t(y)] += pixel(x, y) == WHITE;
            }
        }
        return {int(std::max_element(cols.begin(), cols.end()) - cols.begin()),
                int(std::max_element(rows.begin(), rows.end()) - rows.begin())};
    }
    uint32_t korve_run() const { return at.at("tick_count") - at.at("start_tick_count") - at.at("paused_ticks"); }
    uint32_t bios_run() const
    {
        const uint32_t seen = at.at("bios_ticks") >= at.at("start_bios_ticks")
                                  ? at.at("bios_ticks") - at.at("start_bios_ticks")
                                  : at.at("bios_ticks") + BIOS_TICKS_A_DAY - at.at("start_bios_ticks");
        return seen - at.at("paused_bios_ticks");
    }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

std::optional<Shot> load_shot(const pcm::Machine& m, const std::string& stem)
{
    const auto bmp = m.dos_file(stem + ".BMP");
    const auto txt = m.dos_file(stem + ".TXT");
    if (!bmp || !txt) {
        ADD_FAILURE() << "no " << stem << ".BMP and .TXT";
        return std::nullopt;
    }
    Shot s;
    const size_t offset = le32(*bmp, 10);
    EXPECT_EQ(bmp->size(), offset + size_t(W) * H);
    EXPECT_EQ(le32(*bmp, 2), bmp->size());
    EXPECT_EQ(le32(*bmp, 18), uint32_t(W));
    EXPECT_EQ(le32(*bmp, 22), uint32_t(H));
    if (bmp->size() != offset + size_t(W) * H) {
        return std::nullopt;
    }
    for (int y = H - 1; y >= 0; --y) {   // rows from the bottom up
        s.px.insert(s.px.end(), bmp->begin() + long(offset + size_t(y) * W), bmp->begin() + long(offset + size_t(y + 1) * W));
    }
    std::istringstream in(std::string(txt->begin(), txt->end()));
    std::string name, value;
    while (in >> name >> value) {
        if (name != "image") {
            s.at[name] = uint32_t(std::stoul(value));
        }
    }
    return s;
}

// The markers where the frame's clocks put them.
void expect_markers_placed(const Shot& s)
{
    EXPECT_EQ(s.marker_x(KORVE_LANE_Y, GREEN), lane_x(korve_ms(s.korve_run()))) << s.korve_run() << " counts run";
    EXPECT_EQ(s.marker_x(BIOS_LANE_Y, RED), lane_x(bios_ms(s.bios_run()))) << s.bios_run() << " BIOS ticks run";
}

// A machine with KORVE resident, IRQ 0 at the channel's rate, and the BIOS
// clock going back to 0 at midnight as a BIOS does (the model's own INT 08h
// only counts).
struct DemoMachine {
    pcm::Machine m;
    KorveCopy korve{m};
    pcm::Schedule s;

    DemoMachine()
    {
        EXPECT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        s.irq0_from_pit = true;
    }
    void midnight_for(double seconds)
    {
        const uint64_t from = m.instructions();
        for (uint64_t t = 1; t < uint64_t(seconds * PIT_HZ / TICK_INSTRUCTIONS); ++t) {
            s.actions.push_back({from + t * TICK_INSTRUCTIONS, [this] {
                                     if (m.bios_ticks() >= BIOS_TICKS_A_DAY) {
                                         m.poke32(0x40, 0x6C, m.bios_ticks() - BIOS_TICKS_A_DAY);
                                         m.poke8(0x40, 0x70, 1);
                                     }
                                 }});
        }
    }
    uint64_t at_seconds(double t) const { return m.instructions() + uint64_t(t * PIT_HZ); }
};

TEST(Demo, SaysNoManagerIsResident)
{
    for (bool null_vector : {true, false}) {
        SCOPED_TRACE(null_vector ? "null INT 61h vector" : "INT 61h a bare IRET");
        const AbsentRun a = run_without_manager({}, null_vector, "DEMO.COM", "");
        EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(a.run.exit.status, 1);
        EXPECT_EQ(a.run.output, "DEMO: KORVE is not resident. Start KORVE.COM first.\r\n");
        EXPECT_EQ(a.machine->video_mode(), 0x03);
        EXPECT_TRUE(a.machine->screen_trace().empty()) << "DEMO drew";
        EXPECT_TRUE(a.machine->mouse_calls().empty()) << "DEMO called the mouse driver";
    }
}

TEST(Demo, AnswersItsOptions)
{
    struct Case {
        const char* tail;
        int status;
    };
    const Case cases[] = {{" /?", 0}, {" /X", 4}, {" /T", 4}, {" /T 0", 4}, {" T 5", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        DemoMachine d;
        d.m.clear_traces();
        const ClientRun r = run_client(d.m, "DEMO.COM", c.tail, d.s);
        EXPECT_EQ(r.exit.status, c.status);
        EXPECT_EQ(r.output.rfind("DEMO [/T n] [/S]: ", 0), 0u) << r.output;
        EXPECT_TRUE(d.m.screen_trace().empty()) << "DEMO drew";
    }
}

TEST(Demo, SaysWhatToDoWhenTheRateIsWrong)
{
    struct Case {
        const char* what;
        uint16_t divisor;  // set by a program after KORVE (0: 65536)
        bool stopped;      // INT 08h given back to the BIOS's handler
        int status;
        const char* said;  // from the rate on (or the whole text when stopped)
    };
    const Case cases[] = {
        {"divisor 0", 0, false, 2,
         " Hz, not 200.03 Hz.\r\n"
         "DEMO: a program set the BIOS's 18.2 Hz again; the BIOS clock runs slow.\r\n"
         "Start KORVE again: it sets 200.03 Hz.\r\n"},
        {"divisor 1193", 1193, false, 2,
         " Hz, not 200.03 Hz.\r\n"
         "DEMO: a program changed the timer's rate; the BIOS clock is wrong too.\r\n"
         "Start KORVE again: it sets 200.03 Hz.\r\n"},
        {"count stopped", 5965, true, 3,
         "DEMO: tick_count has stopped: the timer interrupt no longer reaches KORVE\r\n"
         "(a program put INT 08h back). Restart the machine, and never start KORVE\r\n"
         "from another program's DOS shell.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoMachine d;
        d.m.run_program(d.m.load_com_bytes({0xB0, 0x36, 0xE6, 0x43, 0xB0, uint8_t(c.divisor), 0xE6, 0x40, 0xB0,
                                            uint8_t(c.divisor >> 8), 0xE6, 0x40, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                           "SETDIV.COM"));
        if (c.stopped) {
            d.m.set_vector(TIMER_VECTOR, d.m.bios_timer_handler());
        }
        d.m.clear_traces();
        const ClientRun r = run_client(d.m, "DEMO.COM", "", d.s);
        EXPECT_EQ(r.exit.status, c.status) << r.output;
        const std::string rate = "DEMO: the timer runs at ";
        if (c.stopped) {
            EXPECT_EQ(r.output, c.said);
        } else {
            ASSERT_EQ(r.output.rfind(rate, 0), 0u) << r.output;
            const size_t end = r.output.find(" Hz");
            // the model's polls set the last digits
            const double hz = PIT_HZ / (c.divisor ? c.divisor : 65536.0);
            EXPECT_NEAR(std::stod(r.output.substr(rate.size(), end - rate.size())), hz, hz * 0.002) << r.output;
            EXPECT_EQ(r.output.substr(end), c.said);
        }
        EXPECT_TRUE(d.m.screen_trace().empty()) << "DEMO drew before it knew the rate";
        EXPECT_EQ(d.m.video_mode(), 0x03);
    }
}

// The text row as INT 10h last wrote it in mode 13h (the colour `only`, or any).
std::string row_text(const pcm::Machine& m, int row, int only = -1)
{
    std::string text(40, ' ');
    for (const pcm::CellWrite& c : m.screen_trace()) {
        if (c.row == row && c.col < text.size()) {
            text[c.col] = only < 0 || c.attr == only ? char(c.ch) : ' ';
        }
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The count starts 256 below its wrap to 0 and the BIOS clock 12 ticks before
// midnight; the mouse moves once. The run lasts 6 s, 400 frames: the charts'
// sweep goes round once and more, so its last column and its first are both
// on the screenshot. Then a second run, whose screenshot takes the next free
// number.
TEST(Demo, PlacesTheMarkersFromBothClocksAcrossTheWraps)
{
    DemoMachine d;
    d.korve.set_dword(field::tick_count, 0xFFFFFF00u);
    d.m.poke32(0x40, 0x6C, BIOS_TICKS_A_DAY - 12);
    d.midnight_for(7.0);
    d.s.actions.push_back({d.at_seconds(1.0), [&d] { d.m.mouse_event(0x01, 0, 120, 40); }});
    d.m.clear_traces();
    const ClientRun r = run_client(d.m, "DEMO.COM", " /T 6 /S", d.s);
    ASSERT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
    ASSERT_EQ(r.exit.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(d.m.video_mode(), 0x03);
    EXPECT_TRUE(d.m.anomalies().empty());
    // The mouse driver: the manager's ranges back after each mode set, and no polling.
    std::vector<std::vector<uint16_t>> calls;
    for (const pcm::MouseCall& c : d.m.mouse_calls()) {
        calls.push_back({c.ax, c.cx, c.dx});
    }
    const std::vector<std::vector<uint16_t>> ranges = {{7, 0, 200}, {8, 0, 200}, {7, 0, 200}, {8, 0, 200}};
    EXPECT_EQ(calls, ranges);

    const std::optional<Shot> shot = load_shot(d.m, "DEMO0000");
    ASSERT_TRUE(shot);
    const Shot& s = *shot;
    // Both clocks went across: the count past 2^32, the BIOS clock past midnight.
    EXPECT_GT(s.at.at("start_tick_count"), 0xFFFFFF00u);
    EXPECT_LT(s.at.at("tick_count"), 0x500u);
    EXPECT_GT(s.at.at("start_bios_ticks"), BIOS_TICKS_A_DAY - 12);
    EXPECT_LT(s.at.at("bios_ticks"), 120u);
    EXPECT_GE(korve_ms(s.korve_run()), 6000u);
    EXPECT_LT(korve_ms(s.korve_run()), 6020u);
    EXPECT_EQ(s.at.at("paused"), 0u);
    expect_markers_placed(s);
    EXPECT_NEAR(double(s.bios_run()), s.korve_run() / 11.0, 1.0);
    // Every frame on time: one each 3 counts from the first to the last.
    EXPECT_EQ(s.at.at("frames"), (s.at.at("tick_count") - s.at.at("start_tick_count")) / 3 + 1);
    EXPECT_EQ(s.at.at("frames_late"), 0u);

    // The charts, newest column back: each frame 3 counts after the one
    // before (14 ms), a BIOS bar of 54 ms exactly where the manager passed a
    // count to the BIOS (every multiple of 11, 2^32 being none), else one of
    // 0 ms (the 0 ms line's pixel in red). The columns ahead of the sweep
    // are blank.
    uint32_t count = s.at.at("tick_count");
    const int frames = int(s.at.at("frames")) - 1;
    const int newest = int(s.at.at("chart_column"));
    ASSERT_GT(frames, CHART_W) << "the sweep did not go round";
    std::vector<bool> checked(W);
    for (int back = 0; back < CHART_W - CHART_GAP; ++back) {
        const int x = chart_back(newest, back);
        SCOPED_TRACE("chart column " + std::to_string(x) + ", count " + std::to_string(count));
        EXPECT_EQ(s.bar(x, KORVE_CHART_ZERO), std::make_pair(int(korve_ms(3)) + 1, GREEN));
        int chained = 0;
        for (uint32_t c = count - 2; c != count + 1; ++c) {
            chained += c % 11 == 0;
        }
        EXPECT_EQ(s.bar(x, BIOS_CHART_ZERO), std::make_pair(int(bios_ms(chained)) + 1, RED));
        checked[size_t(x)] = true;
        count -= 3;
    }
    EXPECT_TRUE(checked[W - 1] && checked[CHART_X]) << "the sweep's last or first column is in its gap";
    for (int ahead = 1; ahead <= CHART_GAP; ++ahead) {
        const int x = chart_back(newest, -ahead);
        EXPECT_EQ(s.bar(x, KORVE_CHART_ZERO).first + s.bar(x, BIOS_CHART_ZERO).first, 0) << "column " << x;
    }
    // The numbers over the charts, and how far apart the markers are.
    std::ostringstream korve_numbers, apart;
    korve_numbers << "now " << korve_ms(3) << "  low " << korve_ms(3) << "  high " << korve_ms(3);
    EXPECT_EQ(row_text(d.m, ROW_KORVE_CHART).substr(COL_NUMBERS), korve_numbers.str());
    const std::string bios_numbers = row_text(d.m, ROW_BIOS_CHART).substr(COL_NUMBERS);
    EXPECT_TRUE(bios_numbers == "now 0  low 0  high 54" || bios_numbers == "now 54  low 0  high 54") << bios_numbers;
    const uint32_t k = korve_ms(s.korve_run()), b = bios_ms(s.bios_run());
    apart << "markers " << (k > b ? k - b : b - k) << " ms apart" << (k > b ? ", green ahead" : k < b ? ", red ahead" : "");
    EXPECT_EQ(row_text(d.m, ROW_APART), apart.str());
    // The mouse event's position, 0..200 on both axes, spread over the screen.
    EXPECT_EQ(s.at.at("mouse_x"), 120u);
    EXPECT_EQ(s.at.at("mouse_y"), 40u);
    EXPECT_EQ(s.cross(), std::make_pair(120 * (W - 1) / MOUSE_RANGE, 40 * (H - 1) / MOUSE_RANGE));

    const std::vector<uint8_t> first = *d.m.dos_file("DEMO0000.BMP");
    pcm::Schedule s2;
    s2.irq0_from_pit = true;
    const ClientRun again = run_client(d.m, "DEMO.COM", " /S /T 1", s2);
    EXPECT_EQ(again.exit.status, 0) << again.output;
    EXPECT_EQ(*d.m.dos_file("DEMO0000.BMP"), first) << "the second run wrote over the first screenshot";
    EXPECT_TRUE(d.m.dos_file("DEMO0001.BMP") && d.m.dos_file("DEMO0001.TXT"));
}

// Pause (its key bytes through the manager's keyboard handler) 1 s into a
// 2 s run: the last frame, saved while held, shows the markers where the
// count stood at the Pause, the count itself a second on, and the pause
// row. The model has no BIOS keyboard buffer, so no key lets it go here.
TEST(Demo, PauseHoldsTheMarkersWhileTheCountRunsOn)
{
    DemoMachine d;
    const uint64_t pause_at = d.at_seconds(1.2);
    for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) {
        d.s.keys.push_back({pause_at, b});
    }
    d.m.clear_traces();
    const ClientRun r = run_client(d.m, "DEMO.COM", " /T 2 /S", d.s);
    ASSERT_EQ(r.exit.status, 0) << r.output;
    const std::optional<Shot> shot = load_shot(d.m, "DEMO0000");
    ASSERT_TRUE(shot);
    const Shot& s = *shot;
    EXPECT_EQ(s.at.at("paused"), 1u);
    expect_markers_placed(s);
    // About 1 s ran before the Pause (after the 0.1 to 0.25 s rate check), the rest was held.
    const uint32_t since_start = s.at.at("tick_count") - s.at.at("start_tick_count");
    EXPECT_GE(korve_ms(since_start), 2000u);
    EXPECT_GT(s.at.at("paused_ticks"), 100u);
    EXPECT_LT(s.at.at("paused_ticks"), 250u);
    EXPECT_EQ(s.korve_run() + s.at.at("paused_ticks"), since_start);
    EXPECT_NEAR(double(s.at.at("paused_bios_ticks")), s.at.at("paused_ticks") / 11.0, 1.0);
    // The keys' row as INT 10h last wrote it in mode 13h: the banner in magenta.
    EXPECT_EQ(row_text(d.m, ROW_KEYS, MAGENTA), "PAUSED: any key goes on");
}

}  // namespace
