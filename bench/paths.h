// The handler paths that korve-bench measures, each with its goals, and the
// rows of figures they give.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "figures.h"
#include "report.h"
#include "trace.h"

namespace bench {

// The installed manager that the paths run against.
struct Manager {
    pcm::Machine& m;
    uint16_t code_segment;
    uint16_t block_segment;
};

struct HandlerPath {
    std::string name;
    Trigger trigger;
    const char* handler;                          // the entry symbol
    std::function<void(Manager&)> setup = {};     // before the run
    std::function<void(Manager&)> restore = {};   // after it
    std::optional<uint64_t> instruction_goal = {};   // the handler's own instructions
    bool before_chain_row = false;                   // a row for the instructions before chaining
    std::optional<int64_t> before_chain_goal = {};
    std::optional<uint32_t> stack_goal = {};         // the handler's own stack bytes
};

// Every path, in the order of the report.
std::vector<HandlerPath> handler_paths();

// The rows of one measured path, and notes where its trace did not line up.
void path_rows(const HandlerPath& path, const PathFigures& f, Report& rep);

}  // namespace bench
