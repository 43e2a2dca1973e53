// Every software interrupt that the manager's compiled code issues, and the
// one rule they all follow (the console's INT 10h calls, in 8086 code,
// follow it too: platform/console.S).
//
// The rule: compiled code relies on DS, ES and EBP across a call, so each
// call puts back every one of them that it loads or that the service may
// change; every general register that the service may change is an output
// or declared clobbered; nothing else is assumed. What a service may change
// is its contract, one of two:
//   - DOS (INT 21h) keeps every register but those it answers in;
//   - a foreign handler (the mouse driver, whatever holds INT 23h or INT 61h)
//     may change every general register, DS, ES, BP and the flags.
#pragma once

#include <cstdint>

#include "far.h"

// ---- DOS ----

// INT 21h function 35h: the vector from ES:BX.
[[gnu::always_inline]] inline far_ptr get_vector(uint8_t n)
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

// INT 21h function 25h with DS:DX = handler.
[[gnu::always_inline]] inline void set_vector(uint8_t n, far_ptr handler)
{
    asm volatile("pushw %%ds\n\t"
                 "movw %w2, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(static_cast<uint16_t>(0x2500 | n)), "d"(handler.offset), "r"(handler.segment)
                 : "memory");
}

// INT 21h functions that end the program (4Ch, 31h): AX and DX in, no return.
[[noreturn, gnu::always_inline]] inline void dos_end(uint16_t ax, uint16_t dx)
{
    asm volatile("int $0x21" : : "a"(ax), "d"(dx) : "memory");
    __builtin_unreachable();
}

// ---- foreign handlers ----

// INT n with AX = ax in, AX as the handler left it out.
template <uint8_t N>
[[gnu::always_inline]] inline uint16_t raise_interrupt(uint16_t ax)
{
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "int %1\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "i"(N)
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
    return ax;
}

// INT n with AX, CX, DX and ES = es in; AX and BX as the handler left them out.
struct int_answer {
    uint16_t ax;
    uint16_t bx;
};

template <uint8_t N>
[[gnu::always_inline]] inline int_answer raise_interrupt(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t es)
{
    int_answer r;
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushl %%ebp\n\t"
                 "movw %w4, %%es\n\t"
                 "int %5\n\t"
                 "popl %%ebp\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "=a"(r.ax), "=b"(r.bx), "+c"(cx), "+d"(dx)
                 : "b"(es), "i"(N), "a"(ax)
                 : "esi", "edi", "cc", "memory");
    return r;
}
