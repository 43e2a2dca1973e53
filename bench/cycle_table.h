// Real-mode clock counts of the instructions that the handlers execute, for
// an estimate of their cost on a 386 and a 486.
//
// Source: the "Clocks" columns (real-address mode) of the instruction-set
// chapters of Intel's 80386 Programmer's Reference Manual and i486
// Microprocessor Programmer's Reference Manual, as recalled here: not
// re-read from the manuals, so a figure may be off by a clock. For operands
// already in the cache or memory without wait states. The 386 adds m to
// transfers of control, m being the number of components of the next
// instruction executed (each prefix and opcode byte, the ModR/M and SIB
// bytes, the whole displacement and the whole immediate count one each);
// the benchmark takes m from the next instruction actually executed. The
// 486 is charged one clock per prefix byte (66h, 67h, segment override), the
// 386 none. Address-generation interlocks, cache misses, prefetch stalls and
// wait states are not modelled: the result is an estimate, not a measurement.
#pragma once

#include <string_view>

namespace bench {

struct Clocks {
    std::string_view cls;  // instruction class, as the decoder names it
    int i386;
    bool plus_m;           // 386: + m (components of the next instruction)
    int i486;
};

inline constexpr Clocks CLOCK_TABLE[] = {
    // class                    386  +m   486
    {"push r32/r16",              2, false, 1},
    {"push sreg",                 2, false, 3},
    {"pop r32/r16",               4, false, 1},
    {"pop sreg",                  7, false, 3},
    {"pushf",                     4, false, 4},
    {"popf",                      5, false, 9},
    {"mov sreg, mem",             5, false, 3},
    {"mov sreg, reg",             2, false, 3},
    {"mov reg, sreg",             2, false, 3},
    {"mov mem, sreg",             2, false, 3},
    {"mov reg, reg",              2, false, 1},
    {"mov reg, mem",              4, false, 1},
    {"mov mem, reg",              2, false, 1},
    {"mov reg, imm",              2, false, 1},
    {"mov mem, imm",              2, false, 1},
    {"movzx reg, reg",            3, false, 3},
    {"movzx reg, mem",            6, false, 3},
    {"lea",                       2, false, 1},
    {"alu reg, reg",              2, false, 1},
    {"alu reg, imm",              2, false, 1},
    {"alu reg, mem",              6, false, 2},
    {"alu mem, reg",              7, false, 3},
    {"alu mem, imm",              7, false, 3},
    {"cmp reg, reg",              2, false, 1},
    {"cmp reg, imm",              2, false, 1},
    {"cmp reg, mem",              6, false, 2},
    {"cmp mem, reg",              5, false, 2},
    {"cmp mem, imm",              5, false, 2},
    {"test reg, reg",             2, false, 1},
    {"test reg, imm",             2, false, 1},
    {"test mem, reg",             5, false, 2},
    {"test mem, imm",             5, false, 2},
    {"inc/dec reg",               2, false, 1},
    {"inc/dec mem",               6, false, 3},
    {"shift reg, imm",            3, false, 2},
    {"shift reg, 1",              3, false, 3},
    {"shift mem, imm",            7, false, 4},
    {"shld/shrd reg, reg, imm",   3, false, 2},
    {"div r8",                   14, false, 16},
    {"div r16",                  22, false, 24},
    {"div r32",                  38, false, 40},
    {"div m32",                  41, false, 40},
    {"xchg reg, reg",             3, false, 3},
    {"cbw/cwd",                   3, false, 3},
    {"call near",                 7, true, 3},
    {"call near indirect",       10, true, 5},
    {"lcall m16:16",             22, true, 17},
    {"ret near",                 10, true, 5},
    {"lret",                     18, true, 13},
    {"iret",                     22, true, 15},
    {"jmp short/near",            7, true, 3},
    {"jmp near indirect",        10, true, 5},
    {"jcc taken",                 7, true, 3},
    {"jcc not taken",             3, false, 1},
    {"in al, imm8",              12, false, 14},
    {"in al, dx",                13, false, 14},
    {"out imm8, al",             10, false, 16},
    {"out dx, al",               11, false, 16},
    {"cli",                       3, false, 5},
    {"sti",                       3, false, 5},
    {"cld/std/clc/stc",           2, false, 2},
    {"nop",                       3, false, 1},
    {"int n",                    37, false, 30},
    // Not an instruction: the processor's own entry through the vector
    // table on a hardware interrupt, charged like INT n.
    {"interrupt entry",          37, false, 30},
};

inline const Clocks* clocks_of(std::string_view cls)
{
    for (const Clocks& c : CLOCK_TABLE) {
        if (c.cls == cls) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace bench
