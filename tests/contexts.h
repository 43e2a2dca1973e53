// The interrupted program's registers that the suites hand to a handler,
// one pattern in three flag settings. The values come from the model's
// client context: upper halves patterned, DS, ES, FS and GS distinct.
//   loud_context():  CF, IF and every other arithmetic flag and DF set, so a
//                    handler that clears DF or leaves a comparison's flags
//                    behind is caught;
//   quiet_context(): IF alone;
//   shut_context():  IF and CF clear (a caller with interrupts off), every
//                    other arithmetic flag, DF, IOPL and NT set, other values
//                    in the general registers.
#pragma once

#include "pcmodel/machine.h"

inline constexpr uint32_t ARITHMETIC_FLAGS = 0x0001 | 0x0004 | 0x0010 | 0x0040 | 0x0080 | 0x0800;  // CF PF AF ZF SF OF

inline pcm::Regs loud_context()
{
    pcm::Regs r = pcm::Machine::client_context();
    r.eflags = 0x0002 | ARITHMETIC_FLAGS | pcm::FLAG_DF | pcm::FLAG_IF;
    return r;
}

inline pcm::Regs quiet_context()
{
    pcm::Regs r = pcm::Machine::client_context();
    r.eflags = 0x0002 | pcm::FLAG_IF;
    return r;
}

inline pcm::Regs shut_context()
{
    pcm::Regs r = pcm::Machine::client_context();
    r.eax = 0x12345678;
    r.ebx = 0x9ABCDEF0;
    r.ecx = 0x0F1E2D3C;
    r.edx = 0x4B5A6978;
    r.esi = 0x8796A5B4;
    r.edi = 0xC3D2E1F0;
    r.ebp = 0x13579BDF;
    r.eflags = 0x0002 | (ARITHMETIC_FLAGS & ~pcm::FLAG_CF) | pcm::FLAG_DF | 0x3000 | 0x4000;  // IOPL 3, NT
    return r;
}
