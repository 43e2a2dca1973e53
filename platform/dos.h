// The DOS services the manager uses: get and set an interrupt vector, end the
// program, end and stay resident, and the exit processing that puts back the
// vectors which the start-up saved (INT 00h, 04h, 05h, 06h).
#pragma once

#include <cstdint>

#include "far.h"

// INT 21h function 35h: the vector from ES:BX. ES is given back.
inline far_ptr get_vector(uint8_t n)
{
    far_ptr v;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %w1\n\t"
                 "popw %%es"
                 : "=b"(v.offset), "=r"(v.segment)
                 : "a"(static_cast<uint16_t>(0x3500 | n))
                 : "memory");
    return v;
}

// INT 21h function 25h with DS:DX = handler. DS is given back.
inline void set_vector(uint8_t n, far_ptr handler)
{
    asm volatile("pushw %%ds\n\t"
                 "movw %w2, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | n)), "d"(handler.offset), "r"(handler.segment)
                 : "memory");
}

// Saves INT 00h, 04h, 05h and 06h for the exit processing.
void save_exit_vectors();

// Exit processing, then INT 21h function 4Ch.
[[noreturn]] void exit_program(uint8_t status);

// Exit processing, then INT 21h function 31h keeping `paragraphs` from the
// program segment prefix on. DOS restores INT 22h, 23h and 24h from the prefix.
[[noreturn]] void stay_resident(uint8_t status, uint16_t paragraphs);
