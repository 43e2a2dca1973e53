#include "console_texts.h"

namespace {

constexpr unsigned text_length(unsigned n)
{
    unsigned i = CONSOLE_TEXT_OFFSETS[n - 1];
    unsigned length = 0;
    while (CONSOLE_TEXTS_LITERAL[i + length] != '\0') {
        ++length;
    }
    return length;
}

static_assert(text_length(1) == 53 && text_length(4) == 53, "CR LF, 49 dashes, CR LF");
static_assert(text_length(3) == 51 && text_length(6) == 51, "49 dashes, CR LF");
static_assert(text_length(8) == 52 && text_length(11) == 50, "CR LF, 48 dashes, CR LF; 48 dashes, CR LF");
static_assert(text_length(5) == 49, "two spaces after KORVE, one before the line end");

}  // namespace

extern "C" [[gnu::section(".resident_texts")]] const char console_texts[sizeof CONSOLE_TEXTS_LITERAL] =
    KORVE_CONSOLE_TEXTS;
