// Helpers for handler tests: small client programs that run under a
// schedule, and per-instruction probes of the machine while they run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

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

// Entries of one vector, in order of delivery; with `in_segment`, only those
// that interrupted code in that segment (a client program's own).
inline std::vector<pcm::Entry> entries_of(const pcm::Machine& m, uint8_t vector,
                                          std::optional<uint16_t> in_segment = std::nullopt)
{
    std::vector<pcm::Entry> v;
    for (const pcm::Entry& e : m.entries()) {
        if (e.vector == vector && (!in_segment || e.before.cs == *in_segment)) {
            v.push_back(e);
        }
    }
    return v;
}

// The timer interrupts that a program's run took in its own code: `ticks` of
// them, every one taken in a HLT (the byte before its return address).
inline void expect_ticks_taken_halted(const pcm::Machine& m, const pcm::Program& p, size_t ticks)
{
    constexpr uint8_t TIMER = 0x08, HLT = 0xF4;
    const std::vector<pcm::Entry> taken = entries_of(m, TIMER, p.psp);
    EXPECT_EQ(taken.size(), ticks);
    for (const pcm::Entry& e : taken) {
        EXPECT_EQ(m.peek8(e.before.cs, static_cast<uint16_t>(e.before.ip() - 1)), HLT)
            << "tick taken at " << std::hex << e.before.ip() << ", not after a HLT";
    }
}
