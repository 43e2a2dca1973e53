// The console as KORVE.COM writes its texts: never through standard output,
// in the attribute found under the cursor, with wrap, scroll and the
// control characters, in text and graphics modes, cursor set at the end.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "install_helpers.h"

namespace {

using namespace texts;

std::string padded(std::string s, int cols, char fill = FILL)
{
    s.resize(static_cast<size_t>(cols), fill);
    return s;
}

// Output of a first start with a mouse driver, from the top left corner.
std::string first_start_output(const KorveCopy& k)
{
    return T8 + T9 + notice_text(k) + T11 + T12;
}

TEST(Console, NothingThroughStandardOutput)
{
    pcm::Machine m;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "first start" : "second start");
        KorveCopy k(m);
        m.clear_traces();
        k.run();
        EXPECT_FALSE(m.screen_trace().empty());
        EXPECT_EQ(m.dos_output(), "");
        // Vector reads and writes and the two ends: no output function at all.
        for (const pcm::DosCall& d : m.dos_calls()) {
            EXPECT_TRUE(d.ah == 0x35 || d.ah == 0x25 || d.ah == 0x31 || d.ah == 0x4C)
                << "INT 21h function " << std::hex << int(d.ah);
        }
    }
}

struct AttrCase {
    const char* name;
    ScreenStart start;     // text mode 03h or 07h, display page, cursor
    uint8_t screen_attr;   // every cell
    int cursor_cell_attr;  // attribute poked under the cursor, -1: none
    uint8_t written;
};

class ConsoleAttribute : public ::testing::TestWithParam<AttrCase> {};

TEST_P(ConsoleAttribute, CellUnderTheCursorWithoutBlink)
{
    const AttrCase& c = GetParam();
    pcm::Config cfg;
    cfg.screen_attr = c.screen_attr;
    pcm::Machine m(with_screen(cfg, c.start));
    KorveCopy k(m);
    if (c.cursor_cell_attr >= 0) {
        set_attr_under_cursor(m, static_cast<uint8_t>(c.cursor_cell_attr));
    }
    m.clear_traces();
    k.run();
    ASSERT_EQ(m.screen_trace().size(), cells_of(first_start_output(k)));
    for (const pcm::CellWrite& w : m.screen_trace()) {
        EXPECT_EQ(w.attr, c.written) << "cell " << int(w.row) << "," << int(w.col);
        EXPECT_FALSE(w.bios);
    }
    // Text 8 starts with CR LF: the output begins on the row below the cursor.
    EXPECT_EQ(m.screen_row(c.start.row + 2), "KORVE Real Mode Interrupt Manager installed.");
    EXPECT_EQ(m.screen_attr(24, 79), c.screen_attr);
    EXPECT_EQ(m.cursor(), std::make_pair(c.start.row + 6, 0));
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;   // text memory outside the active page
    }
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleAttribute,
                         ::testing::Values(AttrCase{"BlinkBitCleared", {0x03, 0, 0, 0}, 0x9E, -1, 0x1E},
                                           AttrCase{"FromTheCursorCell", {0x03, 0, 3, 5}, 0x07, 0xC4, 0x44},
                                           AttrCase{"Monochrome", {0x07, 0, 10, 20}, 0x07, 0x89, 0x09},
                                           AttrCase{"DisplayPage5", {0x03, 5, 2, 0}, 0x17, 0xF2, 0x72}),
                         [](const auto& info) { return std::string(info.param.name); });

// Console texts changed in the loaded image before the run, to reach what
// the fixed texts cannot. The installer starts each text at a fixed offset,
// so a patch stays within the text's own bytes (its NUL included) and every
// other text keeps its place.
struct PatchCase {
    const char* name;
    std::vector<std::pair<unsigned, std::string>> patches;  // text number, new bytes (NUL added)
    std::vector<std::string> rows;                          // first rows; the rest keep the fill
    std::pair<int, int> cursor;
    uint64_t bells;
};

const std::string A52(52, 'A');
const std::string B28(28, 'B');

const PatchCase PATCH_CASES[] = {
    // Texts 8 and 9 together make one line of exactly 80 characters and a
    // CR LF: the line wraps before the CR LF, which then leaves row 1 empty.
    {"LineAsWideAsTheScreen",
     {{8, A52}, {9, B28 + "\r\n"}},
     {A52 + B28, std::string(80, FILL), "<notice>", DASHES_48, "Microsoft compatible mouse driver found."},
     {5, 0},
     0},
    // Text 9 with backspaces at the left column, a bell, a backspace over a
    // character and a TAB, which is written like any other byte.
    {"ControlCharacters",
     {{9, "\b\bX\aY\bZ\tQ\r\n"}},
     {std::string(80, FILL), DASHES_48, "XZ\tQ", "<notice>", DASHES_48, "Microsoft compatible mouse driver found."},
     {6, 0},
     1},
    // A lone LF goes one row down and keeps the column.
    {"LineFeedKeepsTheColumn",
     {{9, "AB\nCD\r\n"}},
     {std::string(80, FILL), DASHES_48, "AB", std::string(2, FILL) + "CD", "<notice>", DASHES_48,
      "Microsoft compatible mouse driver found."},
     {7, 0},
     0},
};

class ConsolePatched : public ::testing::TestWithParam<PatchCase> {};

TEST_P(ConsolePatched, Layout)
{
    const PatchCase& c = GetParam();
    pcm::Machine m;
    KorveCopy k(m);
    // Where the texts start, taken before any of them changes.
    const std::string notice = notice_text(k);
    std::vector<uint16_t> at;
    for (const auto& [n, bytes] : c.patches) {
        at.push_back(console_text_offset(k, n));
        ASSERT_LE(bytes.size(), k.text(at.back()).size()) << "patch must fit in text " << n;
    }
    for (size_t p = 0; p < at.size(); ++p) {
        const std::string& bytes = c.patches[p].second;
        for (size_t i = 0; i <= bytes.size(); ++i) {
            m.poke8(k.block_segment(), static_cast<uint16_t>(at[p] + i), i < bytes.size() ? uint8_t(bytes[i]) : 0);
        }
    }
    fill_text_screen(m);
    ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);

    for (int r = 0; r < m.screen_rows(); ++r) {
        std::string want(80, FILL);
        if (r < static_cast<int>(c.rows.size())) {
            const std::string& row = c.rows[static_cast<size_t>(r)];
            want = padded(row == "<notice>" ? notice.substr(0, notice.size() - 2) : row, 80);
        }
        EXPECT_EQ(full_row(m, r), want) << "row " << r;
    }
    EXPECT_EQ(m.cursor(), c.cursor);
    EXPECT_EQ(m.bell_count(), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsolePatched, ::testing::ValuesIn(PATCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// From the bottom row every line end scrolls: earlier content moves up with
// its attributes, the new bottom row is blank in the console attribute.
// A BIOS before the EGA keeps no row count at 0040:0084h (it reads 0):
// the screen then has 25 rows, as with the count.
class ConsoleScroll : public ::testing::TestWithParam<bool> {};

TEST_P(ConsoleScroll, FromTheBottomRow)
{
    pcm::Config cfg;
    cfg.cursor_row = 24;
    pcm::Machine m(cfg);
    KorveCopy k(m);
    if (!GetParam()) {
        m.poke8(pcm::BIOS_DATA_SEGMENT, 0x84, 0);
    }
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            m.poke8(pcm::COLOUR_TEXT_SEGMENT, static_cast<uint16_t>((r * 80 + c) * 2), static_cast<uint8_t>('a' + r));
            m.poke8(pcm::COLOUR_TEXT_SEGMENT, static_cast<uint16_t>((r * 80 + c) * 2 + 1), static_cast<uint8_t>(0x10 + r));
        }
    }
    constexpr uint8_t ATTR = 0x2F;
    m.poke8(pcm::COLOUR_TEXT_SEGMENT, static_cast<uint16_t>((24 * 80) * 2 + 1), ATTR);
    const std::string notice = notice_text(k);
    ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);

    // Six line ends: rows 6..24 moved up by six, the five lines below them.
    for (int r = 0; r <= 18; ++r) {
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(m.screen_char(r, c), 'a' + r + 6) << r << "," << c;
            ASSERT_EQ(m.screen_attr(r, c), (r == 18 && c == 0) ? ATTR : 0x10 + r + 6) << r << "," << c;
        }
    }
    const std::vector<std::string> lines = {DASHES_48, "KORVE Real Mode Interrupt Manager installed.",
                                            notice.substr(0, notice.size() - 2), DASHES_48,
                                            "Microsoft compatible mouse driver found."};
    for (int r = 19; r < 25; ++r) {
        const std::string want = padded(r < 24 ? lines[static_cast<size_t>(r - 19)] : "", 80, ' ');
        EXPECT_EQ(full_row(m, r), want) << "row " << r;
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(m.screen_attr(r, c), ATTR) << r << "," << c;
        }
    }
    EXPECT_EQ(m.cursor(), std::make_pair(24, 0));
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleScroll, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithTheBiosRowCount" : "WithoutARowCount"; });

// The console's contract played on a host grid: what the texts must leave on
// the active page of a text screen, from any cursor, with wrap and scroll.
struct TextScreen {
    int rows, cols;
    std::vector<std::pair<char, uint8_t>> cells;
    int row, col;

    std::pair<char, uint8_t>& at(int r, int c) { return cells[static_cast<size_t>(r * cols + c)]; }
    void line_feed(uint8_t attr)
    {
        if (++row < rows) {
            return;
        }
        cells.erase(cells.begin(), cells.begin() + cols);
        cells.insert(cells.end(), static_cast<size_t>(cols), {' ', attr});
        row = rows - 1;
    }
    void write(const std::string& text, uint8_t attr)
    {
        for (char ch : text) {
            if (ch == '\r') {
                col = 0;
            } else if (ch == '\n') {
                line_feed(attr);
            } else if (ch == '\b') {
                col -= col > 0;
            } else if (ch != '\a') {
                at(row, col) = {ch, attr};
                if (++col == cols) {
                    col = 0;
                    line_feed(attr);
                }
            }
        }
    }
};

struct TextScreenCase {
    const char* name;
    ScreenStart start;
    std::vector<std::pair<unsigned, std::string>> patches;  // text number, new bytes (NUL added)
};

const TextScreenCase TEXT_SCREEN_CASES[] = {
    // Six line ends from the bottom row: the scroll moves page 3, not page 0.
    {"Page3FromTheBottomRow", {0x03, 3, 24, 0}, {}},
    // 40 columns: the dash lines wrap; every cell address uses 40 columns.
    {"Columns40", {0x01, 0, 0, 0}, {}},
    {"Columns40Page6FromTheBottomRow", {0x00, 6, 24, 0}, {}},
    {"Columns40Page2FromMidRow", {0x01, 2, 23, 30}, {}},
    // A line exactly as wide as the screen on the bottom row: the wrap past
    // its last column scrolls, as a line feed there does.
    {"WrapAtTheEndOfTheBottomRow", {0x03, 0, 24, 0}, {{8, A52}, {9, B28 + "C\r\n"}}},
    {"Page7WrapAtTheEndOfTheBottomRow", {0x03, 7, 24, 0}, {{8, A52}, {9, B28 + "\r\n"}}},
};

class ConsoleTextScreen : public ::testing::TestWithParam<TextScreenCase> {};

TEST_P(ConsoleTextScreen, ActivePageAsTheContractSays)
{
    const TextScreenCase& c = GetParam();
    pcm::Machine m(with_screen({}, c.start));
    KorveCopy k(m);
    const int rows = m.screen_rows(), cols = m.screen_cols();
    const uint16_t page_bytes = m.peek16(pcm::BIOS_DATA_SEGMENT, 0x4C);
    ASSERT_EQ(cols, c.start.mode <= 1 ? 40 : 80);
    ASSERT_EQ(m.peek8(pcm::BIOS_DATA_SEGMENT, 0x62), c.start.page);

    std::vector<uint16_t> at;
    for (unsigned n = 8; n <= 12; ++n) {
        at.push_back(console_text_offset(k, n));
    }
    for (const auto& [n, bytes] : c.patches) {
        const uint16_t o = at[n - 8];
        ASSERT_LE(bytes.size(), k.text(o).size()) << "patch must fit in text " << n;
        for (size_t i = 0; i <= bytes.size(); ++i) {
            m.poke8(k.block_segment(), static_cast<uint16_t>(o + i), i < bytes.size() ? uint8_t(bytes[i]) : 0);
        }
    }
    std::string output;
    for (uint16_t o : at) {
        output += k.text(o);
    }
    // Every page of text memory: a letter per page, an attribute per row.
    for (int p = 0; p < 8; ++p) {
        for (int i = 0; i < rows * cols; ++i) {
            const uint16_t off = static_cast<uint16_t>(p * page_bytes + 2 * i);
            m.poke8(pcm::COLOUR_TEXT_SEGMENT, off, static_cast<uint8_t>('a' + p));
            m.poke8(pcm::COLOUR_TEXT_SEGMENT, off + 1, static_cast<uint8_t>(0x10 + i / cols));
        }
    }
    constexpr uint8_t ATTR = 0x2F;
    set_attr_under_cursor(m, ATTR);
    const std::vector<uint8_t> before = m.peek_bytes(pcm::COLOUR_TEXT_SEGMENT, 0, 8u * page_bytes);

    TextScreen want{rows, cols, {}, c.start.row, c.start.col};
    for (int i = 0; i < rows * cols; ++i) {
        want.cells.push_back({static_cast<char>('a' + c.start.page), static_cast<uint8_t>(0x10 + i / cols)});
    }
    want.at(c.start.row, c.start.col).second = ATTR;
    want.write(output, ATTR);

    ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);
    for (int r = 0; r < rows; ++r) {
        std::string chars, want_chars;
        for (int col = 0; col < cols; ++col) {
            chars += m.screen_char(r, col);
            want_chars += want.at(r, col).first;
            EXPECT_EQ(m.screen_attr(r, col), want.at(r, col).second) << "attribute at " << r << "," << col;
        }
        EXPECT_EQ(chars, want_chars) << "row " << r;
    }
    EXPECT_EQ(m.cursor(), std::make_pair(want.row, want.col));
    const std::vector<uint8_t> after = m.peek_bytes(pcm::COLOUR_TEXT_SEGMENT, 0, 8u * page_bytes);
    for (size_t i = 0; i < after.size(); ++i) {
        if (i / page_bytes != c.start.page) {
            ASSERT_EQ(after[i], before[i]) << "page " << i / page_bytes << " changed at offset " << i % page_bytes;
        }
    }
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleTextScreen, ::testing::ValuesIn(TEXT_SCREEN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Graphics modes: every character through INT 10h 02h/09h, none into text
// memory; wrap and scroll on the mode's own grid.
struct GraphicsCase {
    const char* name;
    uint8_t mode;
    uint8_t page;                   // the active display page
    uint8_t cursor_row;
    int first_row;                  // where the expected rows start
    std::vector<std::string> rows;  // "<n1>", "<n2>": the notice's two halves on 40 columns, "<n>": whole
    std::pair<int, int> cursor;
    int fill_row;                   // a row that scrolled in and holds no text, -1: none
};

const std::vector<std::string> ROWS_ON_40_COLUMNS = {
    "", std::string(40, '-'), std::string(8, '-'), "KORVE Real Mode Interrupt Manager instal", "led.", "<n1>", "<n2>",
    std::string(40, '-'), std::string(8, '-'), "Microsoft compatible mouse driver found.", "", ""};
const std::vector<std::string> ROWS_ON_80_COLUMNS = {
    "", DASHES_48, "KORVE Real Mode Interrupt Manager installed.", "<n>", DASHES_48,
    "Microsoft compatible mouse driver found.", ""};

const GraphicsCase GRAPHICS_CASES[] = {
    // 40 columns: the dash lines and longer texts wrap; text 12 is exactly 40
    // characters and leaves an empty row before the cursor.
    {"Mode13h40Columns", 0x13, 0, 0, 0, ROWS_ON_40_COLUMNS, {11, 0}, -1},
    // 80x30, from the bottom row: the scroll goes through INT 10h 06h.
    {"Mode12hFromTheBottomRow", 0x12, 0, 29, 23, ROWS_ON_80_COLUMNS, {29, 0}, 29},
    // EGA modes with several pages, a page other than 0 active: every INT 10h
    // call names it (the model refuses a write to another page, and the
    // cursor of another page would put the text elsewhere).
    {"Mode0DhPage5", 0x0D, 5, 0, 0, ROWS_ON_40_COLUMNS, {11, 0}, -1},
    {"Mode0EhPage3FromTheBottomRow", 0x0E, 3, 24, 18, ROWS_ON_80_COLUMNS, {24, 0}, 24},
    {"Mode10hPage1FromTheBottomRow", 0x10, 1, 24, 18, ROWS_ON_80_COLUMNS, {24, 0}, 24},
};

class ConsoleGraphics : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(ConsoleGraphics, ThroughTheBios)
{
    const GraphicsCase& c = GetParam();
    pcm::Config cfg;
    cfg.video_mode = c.mode;
    cfg.display_page = c.page;
    cfg.cursor_row = c.cursor_row;
    pcm::Machine m(cfg);
    KorveCopy k(m);
    ASSERT_EQ(m.video_mode(), c.mode);
    ASSERT_EQ(m.peek8(pcm::BIOS_DATA_SEGMENT, 0x62), c.page);
    const std::string notice = notice_text(k);
    const std::string line = notice.substr(0, notice.size() - 2);
    m.clear_traces();
    ASSERT_EQ(k.run().kind, pcm::ExitKind::Resident);

    if (m.screen_cols() == 40) {
        ASSERT_GT(line.size(), 40u) << "the expected rows split the notice in two";
        ASSERT_LT(line.size(), 80u);
    }
    EXPECT_EQ(m.screen_trace().size(), cells_of(first_start_output(k)));
    for (const pcm::CellWrite& w : m.screen_trace()) {
        ASSERT_TRUE(w.bios) << "direct write at " << int(w.row) << "," << int(w.col);
        // No attribute can be read from a graphics screen: the texts are
        // written in 07h, never in the colour 0 the BIOS answers (invisible).
        ASSERT_EQ(w.attr, 0x07) << "cell " << int(w.row) << "," << int(w.col);
    }
    for (const pcm::Anomaly& a : m.anomalies()) {
        ADD_FAILURE() << a.what;
    }
    for (int r = 0; r < m.screen_rows(); ++r) {
        std::string want;
        const int i = r - c.first_row;
        if (i >= 0 && i < static_cast<int>(c.rows.size())) {
            want = c.rows[static_cast<size_t>(i)];
            if (want == "<n1>") {
                want = line.substr(0, 40);
            } else if (want == "<n2>") {
                want = line.substr(40);
            } else if (want == "<n>") {
                want = line;
            }
        }
        EXPECT_EQ(m.screen_row(r), want) << "row " << r;
    }
    EXPECT_EQ(m.cursor(), c.cursor);
    // A line that scrolls in is blank: the background colour, not a grey band.
    for (int col = 0; c.fill_row >= 0 && col < m.screen_cols(); ++col) {
        ASSERT_EQ(m.screen_attr(c.fill_row, col), 0) << "colour of the new line at column " << col;
    }
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleGraphics, ::testing::ValuesIn(GRAPHICS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
