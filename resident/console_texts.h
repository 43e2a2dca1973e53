// The installer's 13 console texts, stored in the resident block from +5Eh in
// this order, each NUL-terminated.
#pragma once

#include <cstdint>

extern "C" const char console_texts[];

// Offset of text n (1 to 13) within console_texts.
uint16_t console_text_offset(unsigned n);

inline const char* console_text(unsigned n)
{
    return console_texts + console_text_offset(n);
}
