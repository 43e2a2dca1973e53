// The bench's stack clients (KITSTK, STMPSTK, HOOKSTK): KORVE resident,
// then the client run with the timer ticking from the PIT, every write of
// its memory watched; between two marks (OUT 80h with SP, OUT 81h with SS)
// lies one call, whose instructions and stack the figures are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcmodel/machine.h"

namespace bench {

struct Mark {
    uint64_t icount;
    uint32_t sp, ss;
};

// Installs KORVE.COM and runs `program` of the dos folder to its end
// (status 0, or it throws); the INT 08h vector as KORVE left it.
pcm::FarPtr run_stack_client(pcm::Machine& m, const std::string& program);

// The marks of the run, in order.
std::vector<Mark> marks_of(const pcm::Machine& m);

// Whether the instruction at `icount` ran inside a hardware interrupt.
bool in_irq(const pcm::Machine& m, uint64_t icount);

// The deepest byte written below the SP of `from` between it and `to`,
// hardware interrupts left out (their use is the manager's and the
// BIOS's), within 4 KiB.
uint32_t deepest_write(const pcm::Machine& m, const Mark& from, uint64_t to);

}  // namespace bench
