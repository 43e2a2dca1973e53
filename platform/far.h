// Far memory: a segment and an offset, reached only through these accessors,
// which load FS and use an override. Compiled code never uses FS itself.
#pragma once

#include <cstdint>

#include "korve.h"

using far_ptr = korve_far_ptr;

inline uint8_t far_peek8(uint16_t segment, uint16_t offset)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(v) : "r"(segment), "b"(offset) : "memory");
    return v;
}

inline uint16_t far_peek16(uint16_t segment, uint16_t offset)
{
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %w0" : "=r"(v) : "r"(segment), "b"(offset) : "memory");
    return v;
}

inline void far_poke16(uint16_t segment, uint16_t offset, uint16_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%w1)" : : "r"(segment), "b"(offset), "r"(value) : "memory");
}

inline uint16_t code_segment()
{
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    return cs;
}

inline uint16_t data_segment()
{
    uint16_t ds;
    asm("movw %%ds, %w0" : "=r"(ds));
    return ds;
}

// The far address of a routine of this program's code segment.
inline far_ptr code_address(void (*routine)())
{
    return far_ptr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine)), code_segment()};
}
