// Far addresses: a segment and an offset, as clients and the vector table
// keep them, and the segments of this program.
#pragma once

#include <cstdint>

#include "korve.h"

using far_ptr = korve_far_ptr;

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
