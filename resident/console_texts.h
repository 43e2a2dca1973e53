// The installer's console texts, stored in the resident block from +5Eh in
// table order, each NUL-terminated: texts 1 to 13 of the installation, then
// text 14, which the start-up writes when its memory block cannot hold it.
#pragma once

#include <array>
#include <cstdint>

#define KORVE_DASHES_48 "------------------------------------------------"
#define KORVE_DASHES_49 KORVE_DASHES_48 "-"

// One literal, the texts joined by their NULs; its own final NUL ends text 14.
#define KORVE_CONSOLE_TEXTS                                              \
    "\r\n" KORVE_DASHES_49 "\r\n" "\0"                                   \
    "This software must run on 386 or higher processor.\r\n" "\0"       \
    KORVE_DASHES_49 "\r\n" "\0"                                          \
    "\r\n" KORVE_DASHES_49 "\r\n" "\0"                                   \
    "KORVE  Interrupt Manager previously installed. \r\n" "\0"          \
    KORVE_DASHES_49 "\r\n" "\0"                                          \
    "WARNING: Interrupt number previously used.\r\n" "\0"               \
    "\r\n" KORVE_DASHES_48 "\r\n" "\0"                                   \
    "KORVE Real Mode Interrupt Manager installed.\r\n" "\0"             \
    "Copyright (C) 2026 The KORVE developers. Clients: INT 61h.\r\n" "\0" \
    KORVE_DASHES_48 "\r\n" "\0"                                          \
    "Microsoft compatible mouse driver found.\r\n" "\0"                 \
    "WARNING: Microsoft compatible mouse driver not found.\r\n" "\0"    \
    "Not enough memory for KORVE: nothing was installed.\r\n"

inline constexpr char CONSOLE_TEXTS_LITERAL[] = KORVE_CONSOLE_TEXTS;

// The texts by name, numbered in table order. KORVE_CONSOLE_TEXT_NAMES
// carries the names to the generated offsets: CONSOLE_TEXT_<name> for the
// start-up's assembly.
#define KORVE_CONSOLE_TEXT_NAMES(X)                                               \
    X(CPU_RULE_TOP)      /*  1  above the processor warning */                  \
    X(CPU_WARNING)       /*  2  "This software must run on 386 ..." */          \
    X(CPU_RULE_BOTTOM)   /*  3 */                                               \
    X(PRESENT_RULE_TOP)  /*  4  above "... previously installed." */            \
    X(PRESENT)           /*  5  a manager is already resident */                \
    X(PRESENT_RULE_BOTTOM) /* 6 */                                              \
    X(VECTOR_USED)       /*  7  INT 61h held by another program */              \
    X(BANNER_RULE_TOP)   /*  8 */                                               \
    X(BANNER)            /*  9  "... Interrupt Manager installed." */           \
    X(NOTICE)            /* 10  the maker's notice line */                      \
    X(BANNER_RULE_BOTTOM) /* 11 */                                              \
    X(MOUSE_FOUND)       /* 12 */                                               \
    X(MOUSE_MISSING)     /* 13 */                                               \
    X(SMALL_BLOCK)       /* 14  the memory block cannot hold the start-up */

#define KORVE_TEXT_ENUMERATOR(name) TEXT_##name,
enum console_text_name : unsigned {
    TEXT_NONE = 0,
    KORVE_CONSOLE_TEXT_NAMES(KORVE_TEXT_ENUMERATOR)
    TEXT_END
};
#undef KORVE_TEXT_ENUMERATOR
inline constexpr unsigned CONSOLE_TEXT_COUNT = TEXT_END - 1;

extern "C" const char console_texts[sizeof CONSOLE_TEXTS_LITERAL];

// Offsets of texts 1 to 14 within console_texts.
inline constexpr std::array<uint16_t, CONSOLE_TEXT_COUNT> CONSOLE_TEXT_OFFSETS = [] {
    std::array<uint16_t, CONSOLE_TEXT_COUNT> offsets{};
    unsigned n = 1;
    for (unsigned i = 0; i + 1 < sizeof CONSOLE_TEXTS_LITERAL; ++i) {
        if (CONSOLE_TEXTS_LITERAL[i] == '\0') {
            offsets[n++] = static_cast<uint16_t>(i + 1);  // past 14 texts: not a constant
        }
    }
    return offsets;
}();
static_assert(CONSOLE_TEXT_OFFSETS[CONSOLE_TEXT_COUNT - 1] != 0, "14 console texts");

// Offset of a text within console_texts.
constexpr uint16_t console_text_offset(console_text_name n)
{
    return CONSOLE_TEXT_OFFSETS[n - 1];
}

inline const char* console_text(console_text_name n)
{
    return console_texts + console_text_offset(n);
}
