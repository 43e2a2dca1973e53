// Tracing one handler entry on the real binary: a small client program in
// the PC model sets the entry off, a scheduled action before every
// instruction records CS:IP and SP, and the entry's own instructions are cut
// out of that record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcmodel/machine.h"

namespace bench {

struct Step {
    uint16_t cs = 0, ip = 0, sp = 0;
};

// What sets the entry off inside the traced client program.
struct Trigger {
    enum class Kind { Irq0, Key, SoftInt, Mouse } kind = Kind::Irq0;
    uint8_t byte = 0;        // key byte, or the INT number
    uint16_t ax = 0;         // AX for INT n
    uint16_t mask = 0, x = 0, y = 0;
};

struct Traced {
    pcm::Entry entry;
    std::vector<Step> steps;     // the entry's instructions, in order
    Step back;                   // the client instruction after the return
    std::string problem;         // non-empty when the trace does not line up
};

// The last entry of `handler` that `t` sets off, with its steps.
Traced trace(pcm::Machine& m, const Trigger& t, pcm::FarPtr handler);

}  // namespace bench
