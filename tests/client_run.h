// Helpers of the client-program suites: a client .COM run above whatever
// the machine holds, and the "NAME value ..." lines it writes to standard
// output, numbers in hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korve_fixture.h"

// A client program's run: how it ended and what it wrote to standard output.
struct ClientRun {
    pcm::Program program;
    pcm::Exit exit;
    std::string output;
};

inline ClientRun run_client(pcm::Machine& m, const std::string& name, const std::string& tail, const pcm::Schedule& s = {})
{
    const size_t from = m.dos_output().size();
    ClientRun r;
    r.program = m.load_com(dos_file(name), tail);
    r.exit = m.run_program(r.program, s);
    r.output = m.dos_output().substr(from);
    return r;
}

// The Open Watcom builds of a test client source (stem + model letter): tiny
// (.COM), small, compact, medium and large (.EXE); none when the build has
// no Open Watcom (configure says so).
inline std::vector<std::string> watcom_builds(const std::string& stem)
{
#ifdef KORVE_WATCOM
    return {stem + "T.COM", stem + "S.EXE", stem + "C.EXE", stem + "M.EXE", stem + "L.EXE"};
#else
    (void)stem;
    return {};
#endif
}

// A code segment of the program: a .COM's PSP, an .EXE's segments from its
// PSP to the end of its module and minimum allocation.
inline bool in_program(const pcm::Program& p, uint16_t cs)
{
    return p.exe ? cs >= p.psp && cs < p.min_end : cs == p.psp;
}

// "NAME v v ..." lines of a client's output, by name (the last line wins).
inline std::map<std::string, std::vector<std::string>> lines_of(const std::string& output)
{
    std::map<std::string, std::vector<std::string>> v;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, w;
        words >> name;
        std::vector<std::string> rest;
        while (words >> w) {
            rest.push_back(w);
        }
        if (!name.empty()) {
            v[name] = rest;
        }
    }
    return v;
}

inline uint32_t hex(const std::string& s)
{
    return static_cast<uint32_t>(std::stoul(s, nullptr, 16));
}

inline std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// A client on a machine without the manager: INT 61h null, or (null_vector
// false) the model's bare IRET, which leaves AX as it was.
struct AbsentRun {
    std::unique_ptr<pcm::Machine> machine;
    ClientRun run;
};

// The machines without a manager that the NASM programs (8086 code) must
// tell apart from one: a null INT 61h vector, never to be called through,
// on a 386 and an 8086, and the model's bare IRET on INT 61h on an 8086.
struct AbsentCase {
    const char* what;
    pcm::Cpu cpu;
    bool null_vector;
};
inline constexpr AbsentCase ABSENT_ON_ANY_PC[] = {
    {"null INT 61h vector, 386", pcm::Cpu::i386, true},
    {"null INT 61h vector, 8086", pcm::Cpu::i8086, true},
    {"INT 61h a bare IRET, 8086", pcm::Cpu::i8086, false},
};

inline AbsentRun run_without_manager(pcm::Config config, bool null_vector, const std::string& name,
                                     const std::string& tail)
{
    if (!null_vector) {
        config.null_vectors.clear();
    }
    AbsentRun a{std::make_unique<pcm::Machine>(config), {}};
    a.run = run_client(*a.machine, name, tail);
    return a;
}

// KITCLI's mapping jobs ("C" rate classes, "M" milliseconds): the numbers in
// one command tail (twelve fit), the answers of its "name n f(n)" lines in
// order; a line for another number, or a missing one, fails the test.
inline std::vector<uint32_t> kitcli_map(pcm::Machine& m, char job, const std::vector<uint32_t>& numbers)
{
    std::string tail = std::string(" ") + job;
    for (uint32_t n : numbers) {
        tail += " " + hex8(n);
    }
    const ClientRun r = run_client(m, "KITCLI.COM", tail);
    EXPECT_EQ(r.exit.status, 0) << r.output;
    std::istringstream in(r.output);
    std::string name, n, f;
    std::vector<uint32_t> answers;
    while (in >> name >> n >> f) {
        if (answers.size() >= numbers.size() || hex(n) != numbers[answers.size()]) {
            ADD_FAILURE() << "KITCLI " << job << " answered for " << n << ":\n" << r.output;
            break;
        }
        answers.push_back(hex(f));
    }
    EXPECT_EQ(answers.size(), numbers.size()) << r.output;
    return answers;
}
