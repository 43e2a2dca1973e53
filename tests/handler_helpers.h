// Helpers for handler tests: small client programs that run under a
// schedule, and per-instruction probes of the machine while they run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pcmodel/machine.h"

// A client .COM: `body`, then INT 21h function 4Ch with status 0.
inline std::vector<uint8_t> client_image(std::vector<uint8_t> body)
{
    body.insert(body.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
    return body;
}

// `n` one-byte NOPs: a stretch of client code for interrupts to fall into.
inline std::vector<uint8_t> nops(size_t n)
{
    return std::vector<uint8_t>(n, 0x90);
}

// A schedule that calls probe(k) before each of the `n` instructions that
// follow instruction count `from` (k = 0 .. n-1), the machine stopped.
inline pcm::Schedule probe_each_instruction(uint64_t from, uint64_t n, const std::function<void(uint64_t)>& probe)
{
    pcm::Schedule s;
    for (uint64_t k = 0; k < n; ++k) {
        s.actions.push_back({from + k, [probe, k] { probe(k); }});
    }
    return s;
}

// Entries of one vector, in order of delivery.
inline std::vector<pcm::Entry> entries_of(const pcm::Machine& m, uint8_t vector)
{
    std::vector<pcm::Entry> v;
    for (const pcm::Entry& e : m.entries()) {
        if (e.vector == vector) {
            v.push_back(e);
        }
    }
    return v;
}
