// Processor-class rules: what an 8086 or a 286 does not have. Unicorn runs
// every instruction as a 386 would; the code hook asks here first and stops
// the run with a fault before an instruction the modelled processor lacks.
#include "impl.h"

namespace pcm {

namespace {

bool is_8086_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

const char* prefix_386(uint8_t b) {
    switch (b) {
        case 0x64: return "FS segment prefix 64h";
        case 0x65: return "GS segment prefix 65h";
        case 0x66: return "operand-size prefix 66h";
        case 0x67: return "address-size prefix 67h";
        default: return nullptr;
    }
}

// The 80186 additions to the 8086 instruction set.
const char* addition_186(uint8_t op) {
    switch (op) {
        case 0x60: return "PUSHA";
        case 0x61: return "POPA";
        case 0x62: return "BOUND";
        case 0x68: case 0x6A: return "PUSH immediate";
        case 0x69: case 0x6B: return "IMUL with an immediate";
        case 0x6C: case 0x6D: return "INS";
        case 0x6E: case 0x6F: return "OUTS";
        case 0xC0: case 0xC1: return "shift or rotate by an immediate count";
        case 0xC8: return "ENTER";
        case 0xC9: return "LEAVE";
        default: return nullptr;
    }
}

}  // namespace

std::string missing_instruction(Cpu cpu, const uint8_t* code) {
    if (cpu == Cpu::i386) {
        return {};
    }
    // Prefixes first: the 386's own stop the run wherever they stand.
    size_t i = 0;
    for (; i < 4; i++) {
        if (const char* p = prefix_386(code[i])) {
            return p;
        }
        if (!is_8086_prefix(code[i])) {
            break;
        }
    }
    const uint8_t op = code[i];
    if (op == 0x0F) {
        // The 286 has its system instructions under 0Fh 00h and 0Fh 01h.
        if (cpu == Cpu::i286 && (code[i + 1] == 0x00 || code[i + 1] == 0x01)) {
            return {};
        }
        return "opcode 0Fh " + hex(code[i + 1], 2) + "h";
    }
    if (cpu == Cpu::i8086) {
        if (const char* a = addition_186(op)) {
            return a;
        }
    }
    return {};
}

}  // namespace pcm
