// Software interrupts issued by the manager's own code.
#pragma once

#include <cstdint>

// raise_interrupt: INT n with AX = ax in, AX as the handler left it out.
// The handler may change any other register: DS, ES and EBP are kept by the
// call itself, the rest are declared clobbered.
template <uint8_t N>
inline uint16_t raise_interrupt(uint16_t ax)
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
