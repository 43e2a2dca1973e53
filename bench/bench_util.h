// What every part of korve-bench shares: its options and a few helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Options {
    std::string dos_dir = KORVE_DOS_DIR;        // KORVE.COM, its symbols, the reference
    std::string source_dir = KORVE_SOURCE_DIR;  // for the revision in the report
    bool print_steps = false;                   // --steps: every traced instruction with its class
};
extern Options options;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::vector<uint8_t> read_file(const std::string& path);
std::string shell(const std::string& cmd);   // its output, trailing blanks removed

}  // namespace bench
