/*
 * Renders a Report twice in one pass, as Markdown collected in memory and as aligned text on
 * standard output. Before that, previous_figures() reads the values of an earlier Markdown file,
 * so that each figure row can show what it was last time. Reader and writer depend on the same
 * table layout: a row starts with a bar and a space, with the figure in the first cell and its
 * value in the second.
 */
#include "report.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "bench_util.h"

namespace bench {

namespace {

// Figure -> value of a BENCHMARKS.md written earlier.
std::map<std::string, std::string> previous_figures(const std::string& path)
{
    // A file that cannot be opened gives an empty map, and every figure then counts as new.
    std::map<std::string, std::string> prev;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        // True unless the line starts with "| ". Separator lines such as "|---|---|" have no space
        // there and are skipped; header rows pass and become entries that are only found by a
        // figure of the same name.
        if (line.rfind("| ", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        // Dropping the first bar keeps an empty piece from becoming cell 0: "| a | 12 |" gives "a"
        // and "12".
        std::stringstream in(line.substr(1));
        std::string cell;
        while (std::getline(in, cell, '|')) {
            const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        // The first entry for a name wins. The figures table is written before the cycle and mix
        // tables, so their rows cannot replace a figure's value.
        if (cells.size() >= 2 && !prev.count(cells[0])) {
            prev[cells[0]] = cells[1];
        }
    }
    return prev;
}

}  // namespace

void publish(const Report& rep, const std::string& write_path)
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::string rev = shell("git -C '" + options.source_dir + "' rev-parse --short HEAD 2>/dev/null");
    // Porcelain output is empty when nothing changed. Only these four directories are asked about,
    // so a rewritten BENCHMARKS.md does not mark the revision.
    if (!shell("git -C '" + options.source_dir + "' status --porcelain -- platform resident installer bench 2>/dev/null").empty()) {
        rev += " with uncommitted changes";
    }
    // Has to be read before the end of this function, where opening the same file for writing
    // empties it.
    const auto prev = previous_figures(write_path.empty() ? options.source_dir + "/BENCHMARKS.md" : write_path);

    std::ostringstream md;
    md << "# KORVE benchmarks\n\n"
       << "Measured " << date << " at " << rev << " by `korve-bench` (`cmake --build <dir> --target bench`),\n"
       << "on the real KORVE.COM in the PC model. Instructions are emulated instructions from the entry\n"
       << "to the return; \"outside\" counts those run in the previous handler, DOS or the model's\n"
       << "routines. Stack bytes are the handler's use of the interrupted stack beyond the processor's\n"
       << "frame (6 bytes; 4 for the driver's far call); where it calls a previous handler, the figure\n"
       << "in brackets adds that handler's pushes. Goals are compared, never enforced.\n\n"
       << "| Figure | Value | Goal | Verdict | Previous |\n|---|---|---|---|---|\n";
    std::printf("KORVE benchmarks, %s, %s\n\n", date, rev.c_str());
    for (const Row& r : rep.rows) {
        const auto p = prev.find(r.figure);
        // The whole value text is compared, so a change in the outside count alone also shows the
        // old value.
        const std::string was = p == prev.end() ? "-" : p->second == r.value ? "same" : p->second;
        md << "| " << r.figure << " | " << r.value << " | " << r.goal << " | " << r.verdict << " | " << was << " |\n";
        std::printf("%-92s %-34s %-10s %-10s %s\n", r.figure.c_str(), r.value.c_str(), r.goal.c_str(),
                    r.verdict.c_str(), p == prev.end() ? "" : (was == "same" ? was : "was " + was).c_str());
    }
    // 200.03 / 11 is about 18.18 groups of eleven ticks a second. With 100 clocks acknowledged and
    // 210 chained, a group takes 1210 clocks, or about 22000 a second: 0.07 % at 33 MHz.
    md << "\n## Cycle estimates per path (real mode, no wait states)\n\n"
       << "From the instructions each path executed and the clock counts in `bench/cycle_table.h`\n"
       << "(Intel 386/486 reference figures as recalled; an estimate). The processor's interrupt\n"
       << "entry is included for hardware and software interrupts (not for the mouse driver's far call).\n"
       << "CPU share = 200.03 / 11 x (10 x acknowledged + 1 x chained) / clock rate, the previous\n"
       << "handler's own work counted apart.\n\n"
       << "| Path | 386 clocks | 486 clocks | outside (386 / 486) |\n|---|---|---|---|\n";
    std::printf("\nCycle estimates (386 / 486 clocks; outside = previous handler, DOS or model)\n");
    // Each inner vector must hold at least four strings, here and in rep.mix below.
    for (const auto& c : rep.cycles) {
        md << "| " << c[0] << " | " << c[1] << " | " << c[2] << " | " << c[3] << " |\n";
        std::printf("  %-40s %6s %6s   %s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
    }
    md << "\n## Instruction mix of the timer's acknowledged path\n\n"
       << "| Class | Count | 386 clocks | 486 clocks |\n|---|---|---|---|\n";
    std::printf("\nInstruction mix, timer acknowledged path (class, count, 386, 486 clocks)\n");
    for (const auto& c : rep.mix) {
        md << "| " << c[0] << " | " << c[1] << " | " << c[2] << " | " << c[3] << " |\n";
        std::printf("  %-26s %3s %6s %4s\n", c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
    }
    // Notes start with "- ", so previous_figures() passes over them in the next run.
    if (!rep.notes.empty()) {
        md << "\n## Notes\n\n";
        std::printf("\n");
        for (const std::string& n : rep.notes) {
            md << "- " << n << "\n";
            std::printf("note: %s\n", n.c_str());
        }
    }
    if (!write_path.empty()) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // message is printed.
        std::ofstream(write_path) << md.str();
        std::printf("\nwritten to %s\n", write_path.c_str());
    }
}

}  // namespace bench
