// resident_block: the manager's state, at offset 0 of its own segment (the
// data segment of the compiled code, so DS holds it whenever manager code
// runs). Its layout is the clients' (korve.h); the installer's console texts
// follow it at +5Eh.
#pragma once

#include <cstdint>

#include "korve.h"

extern korve_block resident_block;

// The handlers write fields that clients read at any moment: they store
// through this view so that every store happens, in program order.
inline volatile korve_block& live_block()
{
    return resident_block;
}

// A word of the block by offset, for stores whose order matters.
inline volatile uint16_t& block_word(uint16_t offset)
{
    return *reinterpret_cast<volatile uint16_t*>(reinterpret_cast<char*>(&resident_block) + offset);
}
