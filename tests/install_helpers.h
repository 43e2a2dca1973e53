// Helpers for the installation and console tests: the console texts as the
// installer must write them, the screen as rows of characters, the texts as
// they lie in a loaded image, and a per-instruction log of a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "korve_fixture.h"

namespace texts {
// Text n of tests/console_texts.txt, the oracle that the end-to-end checks
// read too.
inline const std::string& oracle(unsigned n)
{
    static const std::map<unsigned, std::string> all = [] {
        std::map<unsigned, std::string> t;
        std::ifstream in(CONSOLE_TEXTS_FILE);
        if (!in) {
            throw std::runtime_error("cannot read " CONSOLE_TEXTS_FILE);
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            const size_t space = line.find(' ');
            std::string text;
            for (size_t i = space + 1; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'r' || line[i + 1] == 'n')) {
                    text += line[++i] == 'r' ? '\r' : '\n';
                } else {
                    text += line[i];
                }
            }
            t[static_cast<unsigned>(std::stoul(line.substr(0, space)))] = text;
        }
        return t;
    }();
    return all.at(n);
}
inline const std::string DASHES_48(48, '-');
inline const std::string T1 = oracle(1), T2 = oracle(2), T3 = oracle(3), T4 = oracle(4), T5 = oracle(5),
                         T6 = oracle(6), T7 = oracle(7), T8 = oracle(8), T9 = oracle(9);
// Text 10, the notice line, is the maker's own: read it from the image.
inline const std::string T11 = oracle(11), T12 = oracle(12), T13 = oracle(13), T14 = oracle(14);
}  // namespace texts

// Offset in the block of console text n (1..14) of a loaded copy: the texts
// follow one another from +5Eh, each ended by a NUL.
inline uint16_t console_text_offset(const KorveCopy& k, unsigned n)
{
    uint16_t o = field::console_texts;
    for (unsigned i = 1; i < n; ++i) {
        o = static_cast<uint16_t>(o + k.text(o).size() + 1);
    }
    return o;
}

inline std::string notice_text(const KorveCopy& k)
{
    return k.text(console_text_offset(k, 10));
}

// Cell character used to fill the screen before a run, so that cells the
// console did not write (and written blanks) show.
constexpr char FILL = '~';

inline void fill_text_screen(pcm::Machine& m, char ch = FILL)
{
    for (int r = 0; r < m.screen_rows(); ++r) {
        for (int c = 0; c < m.screen_cols(); ++c) {
            const pcm::FarPtr cell = m.text_cell(r, c);
            m.poke8(cell.seg, cell.off, static_cast<uint8_t>(ch));
        }
    }
}

// Where the console starts: the video mode, the display page, the cursor.
struct ScreenStart {
    uint8_t mode = 0x03;
    uint8_t page = 0;
    uint8_t row = 0, col = 0;
};

inline pcm::Config with_screen(pcm::Config cfg, const ScreenStart& s)
{
    cfg.video_mode = s.mode;
    cfg.display_page = s.page;
    cfg.cursor_row = s.row;
    cfg.cursor_col = s.col;
    return cfg;
}

// The attribute of the text cell under the cursor of the active page.
inline void set_attr_under_cursor(pcm::Machine& m, uint8_t attr)
{
    const auto [row, col] = m.cursor();
    const pcm::FarPtr cell = m.text_cell(row, col);
    m.poke8(cell.seg, static_cast<uint16_t>(cell.off + 1), attr);
}

// One full row as characters, trailing blanks kept.
inline std::string full_row(const pcm::Machine& m, int row)
{
    std::string s;
    for (int c = 0; c < m.screen_cols(); ++c) {
        s += m.screen_char(row, c);
    }
    return s;
}

// The rows that texts written from the top left corner of a screen filled
// with `fill` must leave, for output whose lines are all narrower than the
// screen (no wrap, no scroll): each CR LF ends a row; the rest of a row keeps
// the fill.
inline std::vector<std::string> expected_rows(const std::string& output, int rows, int cols, char fill = FILL)
{
    std::vector<std::string> v(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), fill));
    size_t row = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = output.find("\r\n", start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LT(line.size(), static_cast<size_t>(cols)) << "oracle covers short lines only";
        EXPECT_LT(row, v.size()) << "oracle covers output without scrolling";
        if (row < v.size()) {
            v[row].replace(0, line.size(), line);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
        ++row;
    }
    return v;
}

// Compares the whole screen with what `output` must leave; the cursor must
// end at the start of the row after its last CR LF.
inline void expect_screen(const pcm::Machine& m, const std::string& output, char fill = FILL)
{
    const auto want = expected_rows(output, m.screen_rows(), m.screen_cols(), fill);
    for (int r = 0; r < m.screen_rows(); ++r) {
        EXPECT_EQ(full_row(m, r), want[static_cast<size_t>(r)]) << "row " << r;
    }
    int lines = 0;
    for (size_t p = output.find("\r\n"); p != std::string::npos; p = output.find("\r\n", p + 2)) {
        ++lines;
    }
    EXPECT_EQ(m.cursor(), std::make_pair(lines, 0));
}

// Per-instruction log of the next `n` instructions of a run: how far each trace had grown when each
// instruction was about to execute, so that events of different traces can
// be put in one order.
struct TraceSample {
    size_t cells;
    size_t vectors;
    size_t mouse;
    size_t dos;
};

inline pcm::Schedule sample_every_instruction(pcm::Machine& m, uint64_t n, std::vector<TraceSample>& out)
{
    pcm::Schedule s;
    out.clear();
    out.reserve(n);
    const uint64_t from = m.instructions();  // schedules count absolute instructions
    for (uint64_t k = 0; k < n; ++k) {
        s.actions.push_back({from + k, [&m, &out] {
                                 out.push_back({m.screen_trace().size(), m.vector_trace().size(),
                                                m.mouse_calls().size(), m.dos_calls().size()});
                             }});
    }
    return s;
}

// Vector writes made through INT 21h function 25h, in order.
inline std::vector<pcm::VectorWrite> dos25_writes(const pcm::Machine& m)
{
    std::vector<pcm::VectorWrite> v;
    for (const pcm::VectorWrite& w : m.vector_trace()) {
        if (w.source == pcm::VectorWrite::Source::Dos25) {
            v.push_back(w);
        }
    }
    return v;
}

// Printable characters of some output: one screen cell each.
inline size_t cells_of(const std::string& s)
{
    size_t n = 0;
    for (char c : s) {
        n += c != '\r' && c != '\n';
    }
    return n;
}

// A start that ended at once, before installing: one DOS call, the end;
// nothing else reached DOS, the ports, the mouse driver or the vector table
// (vectors_before: the table as it was before the run).
inline void expect_only_the_end(const pcm::Machine& m, const std::vector<uint8_t>& vectors_before)
{
    ASSERT_EQ(m.dos_calls().size(), 1u);
    EXPECT_EQ(m.dos_calls()[0].ah, 0x4C);
    for (const pcm::VectorWrite& w : m.vector_trace()) {
        EXPECT_EQ(w.source, pcm::VectorWrite::Source::DosExit) << "INT " << std::hex << int(w.vector);
    }
    EXPECT_EQ(m.peek_bytes(0, 0, 0x400), vectors_before);
    EXPECT_TRUE(m.port_trace().empty());
    EXPECT_EQ(m.pit_count(), 65536u);
    EXPECT_TRUE(m.mouse_calls().empty());
    EXPECT_TRUE(m.stray_calls().empty());
}
