// One ordered account of a run, merged from the model's traces by their
// instruction counts: INT 21h calls, port accesses, INT 33h calls, software
// interrupts through vectors that are not the model's own services, and the
// screen output (each uninterrupted run of cells one step, its characters
// joined). Steps are readable lines, so a test compares the whole sequence
// with a table and a failure shows where the order went wrong.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pcmodel/machine.h"

namespace steps {

inline std::string hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
    return b;
}

inline std::string hex4(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04Xh", v & 0xFFFF);
    return b;
}

inline std::string get(uint8_t vector) { return "get " + hex2(vector); }
inline std::string set(uint8_t vector, const std::string& handler) { return "set " + hex2(vector) + " " + handler; }
inline std::string out(uint16_t port, uint8_t value) { return "out " + hex2(port) + " " + hex2(value); }
inline std::string in(uint16_t port) { return "in " + hex2(port); }
inline std::string text(const std::string& s)
{
    std::string cells;
    for (char c : s) {
        if (c != '\r' && c != '\n') {
            cells += c;
        }
    }
    return "text \"" + cells + "\"";
}
inline std::string mouse(uint16_t ax, const std::string& args = "") { return "mouse " + hex4(ax) + args; }
inline std::string mouse_range(uint16_t ax, uint16_t min, uint16_t max)
{
    return mouse(ax, " " + std::to_string(min) + ".." + std::to_string(max));
}
inline std::string interrupt(uint8_t vector, uint16_t ax_in, uint16_t ax_out)
{
    return "int " + hex2(vector) + " ax " + hex4(ax_in) + " -> " + hex4(ax_out);
}
inline std::string stay_resident(uint8_t status, uint16_t paragraphs)
{
    return "stay resident status " + std::to_string(status) + " keeping " + std::to_string(paragraphs);
}
inline std::string end(uint8_t status) { return "end status " + std::to_string(status); }

// Joins adjacent text steps, as the screen trace cannot tell where one
// console text ends and the next begins when nothing else happens between.
inline std::vector<std::string> joined(const std::vector<std::string>& in)
{
    std::vector<std::string> v;
    const std::string open = "text \"";
    for (const std::string& s : in) {
        if (!v.empty() && s.rfind(open, 0) == 0 && v.back().rfind(open, 0) == 0) {
            v.back() = v.back().substr(0, v.back().size() - 1) + s.substr(open.size());
        } else {
            v.push_back(s);
        }
    }
    return v;
}

// The run's steps since the last clear_traces(). `name` names a far pointer
// (a handler of the program) or returns "" for one it does not know.
inline std::vector<std::string> of_run(const pcm::Machine& m, const std::function<std::string(pcm::FarPtr)>& name)
{
    struct Step {
        uint64_t icount;
        std::string what;
    };
    std::vector<Step> v;
    auto named = [&](pcm::FarPtr p) {
        const std::string n = name(p);
        return n.empty() ? p.str() : n;
    };
    for (const pcm::DosCall& d : m.dos_calls()) {
        std::string s;
        switch (d.ah) {
        case 0x35: s = get(d.al); break;
        case 0x25: s = set(d.al, named({d.regs.dx(), d.regs.ds})); break;
        case 0x31: s = stay_resident(d.al, d.regs.dx()); break;
        case 0x4C: s = end(d.al); break;
        default: s = "int 21h ah " + hex2(d.ah); break;
        }
        v.push_back({d.icount, s});
    }
    for (const pcm::PortAccess& p : m.port_trace()) {
        v.push_back({p.icount, p.write ? out(p.port, static_cast<uint8_t>(p.value)) : in(p.port)});
    }
    for (const pcm::MouseCall& c : m.mouse_calls()) {
        std::string s;
        switch (c.ax) {
        case 0x0C: s = mouse(c.ax, " mask " + hex2(c.cx) + " " + named({c.dx, c.es})); break;
        case 0x07:
        case 0x08: s = mouse_range(c.ax, c.cx, c.dx); break;
        default: s = mouse(c.ax); break;
        }
        v.push_back({c.icount, s});
    }
    for (const pcm::Entry& e : m.entries()) {
        if (e.kind == pcm::Entry::Kind::Soft && e.vector != 0x21 && e.vector != 0x10 && e.vector != 0x33) {
            v.push_back({e.icount, interrupt(e.vector, e.before.ax(), e.after.ax())});
        }
    }
    for (const pcm::CellWrite& c : m.screen_trace()) {
        v.push_back({c.icount, text(std::string(1, static_cast<char>(c.ch)))});
    }
    std::stable_sort(v.begin(), v.end(), [](const Step& a, const Step& b) { return a.icount < b.icount; });
    std::vector<std::string> out;
    for (const Step& s : v) {
        out.push_back(s.what);
    }
    return joined(out);
}

// Compares step by step, so that a failure names the first step out of place.
inline void expect_sequence(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    const std::vector<std::string> w = joined(want);
    for (size_t i = 0; i < std::max(got.size(), w.size()); ++i) {
        const std::string g = i < got.size() ? got[i] : "(nothing)";
        const std::string e = i < w.size() ? w[i] : "(nothing)";
        if (g != e) {
            std::string all;
            for (const std::string& s : got) {
                all += "\n  " + s;
            }
            ADD_FAILURE() << "step " << i << ": got  " << g << "\n        want " << e << "\nwhole run:" << all;
            return;
        }
    }
}

}  // namespace steps
