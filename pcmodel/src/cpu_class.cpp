// Processor-class rules: what an 8086 or a 286 does not have, and what it does
// differently. Unicorn runs every instruction as a 386 would; the code hook
// asks here first and stops the run with a fault before an instruction the
// modelled processor lacks, and applies the class's own effects (PUSH SP on
// the 8086, FLAGS bits 12-15 on the 286) after those that need them.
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


// Before the instruction at addr runs: true, with the fault's text in
// `missing`, when the modelled class lacks it.
bool Machine::Impl::lacks_instruction(uint32_t addr) {
    uint8_t code[8];
    for (uint32_t i = 0; i < sizeof code; i++) {
        code[i] = r8(addr + i);
    }
    std::string what = missing_instruction(cfg.cpu, code);
    if (what.empty()) {
        return false;
    }
    std::string bytes;
    for (int i = 0; i < 6; i++) {
        bytes += (i ? " " : "") + hex(code[i], 2);
    }
    missing = (cfg.cpu == Cpu::i8086 ? "the 8086 has no " : "the 286 has no ") + what + " (bytes " + bytes + ")";
    return true;
}

// As the instruction at addr runs: the effects of the class that differ from
// Unicorn's 386, applied once it has executed (apply_fixups).
void Machine::Impl::note_class_effects(uint32_t addr) {
    uint32_t a = addr;
    bool opsize = false;
    while (is_prefix(r8(a)) && a < addr + 4) {
        opsize |= r8(a) == 0x66;
        a++;
    }
    uint8_t op = r8(a);
    if (cfg.cpu == Cpu::i8086 && op == 0x54 && !opsize) {
        fix_push_sp = true;
    }
    if (cfg.cpu == Cpu::i286 && (op == 0x9D || op == 0xCF)) {
        fix_flags = true;
    }
}

// Processor-class effects, applied once the instruction that needs them ran.
void Machine::Impl::apply_fixups() {
    if (fix_push_sp) {
        fix_push_sp = false;
        uint16_t sp = uint16_t(reg(UC_X86_REG_SP));
        w16(linear(uint16_t(reg(UC_X86_REG_SS)), sp), sp);   // 8086: the decremented SP
    }
    if (fix_flags) {
        uint32_t fl = reg(UC_X86_REG_EFLAGS);
        if ((fl & 0xF000) == 0) {
            fix_flags = false;
        } else if (stop == Stop::Fixup) {
            // 286 real mode: bits 12-15 never stick. EFLAGS is written only with
            // the emulator stopped.
            set_reg(UC_X86_REG_EFLAGS, fl & ~0xF000u);
            fix_flags = false;
        } else {
            stop = Stop::Fixup;
        }
    }
}

}  // namespace pcm
