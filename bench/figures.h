// The figures of one handler path: instructions in the handler and outside
// it, the stack it uses, and the instruction mix with its 386/486 clock
// estimate (cycle_table.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pcmodel/machine.h"
#include "trace.h"

namespace bench {

struct Mix {
    double c386 = 0, c486 = 0;
    std::map<std::string, int> classes;
    std::vector<std::string> unknown;
};

struct PathFigures {
    std::string name;
    uint64_t instructions = 0;   // all, the previous handler's included
    uint64_t outside = 0;        // in the previous handler (or DOS, or the model)
    int64_t before_chain = -1;   // instructions before the previous handler is entered
    uint32_t stack_total = 0;    // Entry::handler_stack()
    uint32_t stack_own = 0;      // the handler's own pushes (previous handler's excluded)
    uint32_t model_stack = 0;    // Entry::handler_stack() as the model records it
    Mix own, outer;
    std::string problem;
    uint64_t own_instructions() const { return instructions - outside; }
};

PathFigures figures(pcm::Machine& m, const std::string& name, const Trigger& t, pcm::FarPtr handler);

}  // namespace bench
