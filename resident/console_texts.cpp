#include "console_texts.h"

namespace {

constexpr unsigned text_length(console_text_name n)
{
    unsigned i = console_text_offset(n);
    unsigned length = 0;
    while (CONSOLE_TEXTS_LITERAL[i + length] != '\0') {
        ++length;
    }
    return length;
}

static_assert(text_length(TEXT_CPU_RULE_TOP) == 53 && text_length(TEXT_PRESENT_RULE_TOP) == 53,
              "CR LF, 49 dashes, CR LF");
static_assert(text_length(TEXT_CPU_RULE_BOTTOM) == 51 && text_length(TEXT_PRESENT_RULE_BOTTOM) == 51,
              "49 dashes, CR LF");
static_assert(text_length(TEXT_BANNER_RULE_TOP) == 52 && text_length(TEXT_BANNER_RULE_BOTTOM) == 50,
              "CR LF, 48 dashes, CR LF; 48 dashes, CR LF");
static_assert(text_length(TEXT_PRESENT) == 49, "two spaces after KORVE, one before the line end");

}  // namespace

extern "C" [[gnu::section(".resident_texts")]] const char console_texts[sizeof CONSOLE_TEXTS_LITERAL] =
    KORVE_CONSOLE_TEXTS;
