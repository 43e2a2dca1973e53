// The report: rows of figures with their goals, the cycle-estimate and
// instruction-mix tables and the notes, printed and written as Markdown
// beside the values of the previous BENCHMARKS.md.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string figure, value, goal, verdict;
};

// A goal is compared, never enforced.
inline std::string verdict(bool met) { return met ? "goal met" : "over goal"; }

struct Report {
    std::vector<Row> rows;
    std::vector<std::string> notes;
    std::vector<std::vector<std::string>> cycles;  // per-path estimate table
    std::vector<std::vector<std::string>> mix;     // timer's acknowledged path, by class
};

// Prints the report and, with a path, writes it there as Markdown; the
// "Previous" column comes from what that file held before.
void publish(const Report& rep, const std::string& write_path);

}  // namespace bench
