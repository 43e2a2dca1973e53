/*
 * Holds the one options object and wraps formatting, whole-file reads and command output in
 * standard types for the rest of the benchmark.
 */
#include "bench_util.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

Options options;

std::string fmt(const char* f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    // Text beyond 511 characters is cut, since vsnprintf keeps the last byte for the terminator.
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string shell(const std::string& cmd)
{
    std::string out;
    // If popen fails, the result is an empty string, with no exception.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) {
            out += buf;
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

}  // namespace bench
