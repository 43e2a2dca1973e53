#include "console_texts.h"

#include <array>

#define DASHES_48 "------------------------------------------------"
#define DASHES_49 DASHES_48 "-"

// One literal, the texts joined by their NULs; its own final NUL ends text 13.
#define KORVE_CONSOLE_TEXTS                                          \
    "\r\n" DASHES_49 "\r\n" "\0"                                     \
    "This software must run on 386 or higher processor.\r\n" "\0"   \
    DASHES_49 "\r\n" "\0"                                            \
    "\r\n" DASHES_49 "\r\n" "\0"                                     \
    "KORVE  Interrupt Manager previously installed. \r\n" "\0"      \
    DASHES_49 "\r\n" "\0"                                            \
    "WARNING: Interrupt number previously used.\r\n" "\0"           \
    "\r\n" DASHES_48 "\r\n" "\0"                                     \
    "KORVE Real Mode Interrupt Manager installed.\r\n" "\0"         \
    "Copyright (C) 2026 The KORVE developers. Clients: INT 61h.\r\n" "\0" \
    DASHES_48 "\r\n" "\0"                                            \
    "Microsoft compatible mouse driver found.\r\n" "\0"             \
    "WARNING: Microsoft compatible mouse driver not found.\r\n"

namespace {

constexpr unsigned TEXT_COUNT = 13;
constexpr char ALL_TEXTS[] = KORVE_CONSOLE_TEXTS;

constexpr std::array<uint16_t, TEXT_COUNT> find_offsets()
{
    std::array<uint16_t, TEXT_COUNT> offsets{};
    unsigned n = 0;
    offsets[n++] = 0;
    for (unsigned i = 0; i + 1 < sizeof ALL_TEXTS; ++i) {
        if (ALL_TEXTS[i] == '\0') {
            offsets[n++] = static_cast<uint16_t>(i + 1);
        }
    }
    return offsets;
}

constexpr unsigned count_texts()
{
    unsigned n = 1;
    for (char c : ALL_TEXTS) {
        n += c == '\0';
    }
    return n - 1;  // the literal's own final NUL ends the last text
}
static_assert(count_texts() == TEXT_COUNT);

constexpr std::array<uint16_t, TEXT_COUNT> TEXT_OFFSETS = find_offsets();

constexpr unsigned text_length(unsigned n)
{
    unsigned i = TEXT_OFFSETS[n - 1];
    unsigned length = 0;
    while (ALL_TEXTS[i + length] != '\0') {
        ++length;
    }
    return length;
}

static_assert(text_length(1) == 53 && text_length(4) == 53, "CR LF, 49 dashes, CR LF");
static_assert(text_length(3) == 51 && text_length(6) == 51, "49 dashes, CR LF");
static_assert(text_length(8) == 52 && text_length(11) == 50, "48 dashes");

}  // namespace

extern "C" [[gnu::section(".resident_texts")]] const char console_texts[sizeof ALL_TEXTS] = KORVE_CONSOLE_TEXTS;

uint16_t console_text_offset(unsigned n)
{
    return TEXT_OFFSETS[n - 1];
}
