#include "resident_block.h"

#include <cstddef>

namespace {

constexpr char SIGNATURE_TEXT[] = "KORVE REAL MODE INTERRUPTS";
constexpr char IDENT_TEXT[] = "KORVE v1.0 for 386+ in DOS";
static_assert(sizeof SIGNATURE_TEXT == KORVE_TEXT_BYTES, "26 characters and a NUL");
static_assert(sizeof IDENT_TEXT == KORVE_TEXT_BYTES, "26 characters and a NUL");

template <std::size_t N>
constexpr void copy_text(char (&to)[N], const char (&from)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        to[i] = from[i];
    }
}

constexpr korve_block initial_block()
{
    korve_block b{};
    // The segment words are the block's own segment, written by the start-up.
    b.signature_ptr = {offsetof(korve_block, signature_text), 0};
    b.heap_length = 1024;
    b.stack_length = 512;
    b.ident_ptr = {offsetof(korve_block, ident_text), 0};
    copy_text(b.signature_text, SIGNATURE_TEXT);
    copy_text(b.ident_text, IDENT_TEXT);
    return b;
}

}  // namespace

[[gnu::section(".resident_block")]] korve_block resident_block = initial_block();
