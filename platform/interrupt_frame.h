// The frame every KORVE interrupt handler pushes on the interrupted stack:
// AX, BX, CX, DX, ES, DS, SI, DI, BP in this order, the general registers in
// their full 32-bit forms so that an interrupted 386 program finds the upper
// halves intact. The struct is the frame as it lies in memory from SP up,
// followed by the processor's own IP, CS, FLAGS.
#pragma once

#include <cstddef>
#include <cstdint>

union reg32 {
    uint32_t e;
    uint16_t x;
    struct {
        uint8_t l;
        uint8_t h;
    } b;
};
static_assert(sizeof(reg32) == 4);

struct [[gnu::packed]] interrupt_frame {
    reg32 bp;
    reg32 di;
    reg32 si;
    uint16_t ds;
    uint16_t es;
    reg32 dx;
    reg32 cx;
    reg32 bx;
    reg32 ax;
    // pushed by the processor
    uint16_t ip;
    uint16_t cs;
    uint16_t flags;
};

// Bytes the handler itself pushes, beyond the processor's 6-byte frame.
inline constexpr std::size_t FRAME_BYTES = offsetof(interrupt_frame, ip);
static_assert(FRAME_BYTES == 7 * 4 + 2 * 2);
static_assert(offsetof(interrupt_frame, ax) == FRAME_BYTES - 4);
static_assert(sizeof(interrupt_frame) == FRAME_BYTES + 6);
