// A small decoder of 16-bit real-mode x86 code, enough to name the class of
// each instruction that the handlers (and the model's previous handlers)
// execute, its length and its 386 component count. Bytes come from the
// model's memory at the traced CS:IP, so what is classified is the code that
// ran. An opcode outside the subset decodes as class "?XX".
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct Decoded {
    std::string cls;       // a class of CLOCK_TABLE, or "?<opcode>"
    int length = 1;        // bytes
    int components = 1;    // 386 "m" components (prefixes, opcode bytes, ModR/M, SIB, disp, imm)
    int prefixes = 0;      // 66h, 67h, segment overrides
    bool conditional = false;  // Jcc: taken or not is decided by the caller
};

// Decodes the instruction at b (at least 16 bytes readable).
Decoded decode16(const uint8_t* b);

}  // namespace bench
