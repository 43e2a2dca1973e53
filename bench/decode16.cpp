/*
 * Turns raw instruction bytes into a class name, a length and a 386 component count. A cursor runs
 * over the prefixes, the opcode and then whatever operands that opcode has, and each part read
 * moves the cursor and adds to the count. The helpers for ModR/M and immediates share this state,
 * so a branch has to call them in the order of the encoding and before it looks at mod or reg.
 * Apart from jcc, which the caller completes, class strings must match the clock table letter for
 * letter, because costs are looked up by text.
 */
#include "decode16.h"

#include <cstdio>

namespace bench {

namespace {

// The leading question mark keeps the name from matching a clock table entry, so the caller lists
// it instead of charging it. A group opcode adds its reg field: FFh with reg 5 gives ?FF/5. A
// two-byte opcode gives, for instance, ?0FA2.
std::string unknown(int op, int ext = -1)
{
    char s[16];
    if (ext < 0) {
        std::snprintf(s, sizeof s, "?%02X", op);
    } else {
        std::snprintf(s, sizeof s, "?%02X/%d", op, ext);
    }
    return s;
}

}  // namespace

Decoded decode16(const uint8_t* b)
{
    Decoded d;
    int i = 0;
    bool op32 = false;
    bool addr32 = false;
    // Prefixes may come in any order; the loop ends at the first byte that is not one. Just 66h
    // and 67h change the decoding, but each prefix counts as a component and, through d.prefixes,
    // as a 486 clock.
    for (;;) {
        const uint8_t p = b[i];
        if (p == 0x26 || p == 0x2E || p == 0x36 || p == 0x3E || p == 0x64 || p == 0x65 || p == 0xF0 ||
            p == 0xF2 || p == 0xF3) {
        } else if (p == 0x66) {
            op32 = true;
        } else if (p == 0x67) {
            addr32 = true;
        } else {
            break;
        }
        ++d.prefixes;
        ++i;
    }
    int comps = d.prefixes;
    int mod = 0, reg = 0;
    // Reads ModR/M, plus SIB and displacement if present, and leaves mod and reg for the branch. A
    // displacement is one component whatever its size: 8B 46 04 has mod 1 and rm 6, so one byte is
    // skipped, giving length 3 and 3 components.
    auto modrm = [&] {
        const uint8_t m = b[i++];
        ++comps;
        mod = m >> 6;
        reg = (m >> 3) & 7;
        const int rm = m & 7;
        int disp = 0;
        if (mod != 3) {
            if (addr32) {
                if (rm == 4) {
                    const uint8_t sib = b[i++];
                    ++comps;
                    // With mod 0, a SIB base of 5 means a 32-bit displacement and no base
                    // register; mod 1 and 2 set their size below.
                    if ((sib & 7) == 5 && mod == 0) {
                        disp = 4;
                    }
                }
                if (mod == 0 && rm == 5) {
                    disp = 4;
                } else if (mod == 1) {
                    disp = 1;
                } else if (mod == 2) {
                    disp = 4;
                }
            } else if (mod == 0 && rm == 6) {
                // In 16-bit addressing, mod 0 with rm 6 is a bare 16-bit address instead of [bp].
                disp = 2;
            } else if (mod == 1) {
                disp = 1;
            } else if (mod == 2) {
                disp = 2;
            }
        }
        if (disp) {
            i += disp;
            ++comps;
        }
    };
    auto imm = [&](int n) {
        i += n;
        ++comps;
    };
    // Immediates and relative offsets widen with the operand-size prefix: 66 B9 takes four more
    // bytes, giving length 6 and 3 components, while B9 without it takes two, giving length 3 and
    // 2 components.
    const int v = op32 ? 4 : 2;
    auto rm_is_reg = [&] { return mod == 3; };

    const uint8_t op = b[i++];
    ++comps;
    std::string& c = d.cls;
    if (op == 0x0F) {
        const uint8_t op2 = b[i++];
        ++comps;
        if (op2 >= 0x80 && op2 <= 0x8F) {
            imm(v);
            c = "jcc";
            // The bytes cannot tell whether the jump is taken, and a bare jcc has no clock entry.
            d.conditional = true;
        } else if (op2 == 0xB6 || op2 == 0xB7 || op2 == 0xBE || op2 == 0xBF) {
            modrm();
            c = rm_is_reg() ? "movzx reg, reg" : "movzx reg, mem";
        } else if (op2 == 0xA0 || op2 == 0xA8) {
            c = "push sreg";
        } else if (op2 == 0xA1 || op2 == 0xA9) {
            c = "pop sreg";
        } else if (op2 == 0xA4 || op2 == 0xAC) {
            modrm();
            imm(1);
            c = "shld/shrd reg, reg, imm";
        } else if (op2 == 0xA5 || op2 == 0xAD) {
            modrm();
            c = "shld/shrd reg, reg, imm";
        } else {
            c = unknown(0x0F00 | op2);
        }
    } else if (op < 0x40 && (op & 7) < 6) {
        // Below 40h, bits 3 to 5 select the operation and the low three bits the operand form.
        // Operation 7 is CMP, which has classes of its own because it writes no result back.
        const bool is_cmp = (op >> 3) == 7;
        const std::string x = is_cmp ? "cmp " : "alu ";
        switch (op & 7) {
        case 0:
        case 1: modrm(); c = x + (rm_is_reg() ? "reg, reg" : "mem, reg"); break;
        case 2:
        case 3: modrm(); c = x + (rm_is_reg() ? "reg, reg" : "reg, mem"); break;
        case 4: imm(1); c = x + "reg, imm"; break;
        default: imm(v); c = x + "reg, imm"; break;
        }
    } else if (op == 0x06 || op == 0x0E || op == 0x16 || op == 0x1E) {
        c = "push sreg";
    } else if (op == 0x07 || op == 0x17 || op == 0x1F) {
        c = "pop sreg";
    } else if (op >= 0x40 && op <= 0x4F) {
        c = "inc/dec reg";
    } else if (op >= 0x50 && op <= 0x57) {
        c = "push r32/r16";
    } else if (op >= 0x58 && op <= 0x5F) {
        c = "pop r32/r16";
    } else if (op == 0x68 || op == 0x6A) {
        imm(op == 0x68 ? v : 1);
        c = "push r32/r16";
    } else if (op >= 0x70 && op <= 0x7F) {
        imm(1);
        c = "jcc";
        d.conditional = true;
    } else if (op >= 0x80 && op <= 0x83) {
        // The operation is in reg, so modrm() has to run before the class is chosen. Only 81h
        // carries a full-width immediate.
        modrm();
        imm(op == 0x81 ? v : 1);
        c = std::string(reg == 7 ? "cmp " : "alu ") + (rm_is_reg() ? "reg, imm" : "mem, imm");
    } else if (op == 0x84 || op == 0x85) {
        modrm();
        c = rm_is_reg() ? "test reg, reg" : "test mem, reg";
    } else if (op == 0x86 || op == 0x87) {
        modrm();
        c = "xchg reg, reg";
    } else if (op == 0x88 || op == 0x89) {
        modrm();
        c = rm_is_reg() ? "mov reg, reg" : "mov mem, reg";
    } else if (op == 0x8A || op == 0x8B) {
        modrm();
        c = rm_is_reg() ? "mov reg, reg" : "mov reg, mem";
    } else if (op == 0x8C) {
        modrm();
        c = rm_is_reg() ? "mov reg, sreg" : "mov mem, sreg";
    } else if (op == 0x8D) {
        modrm();
        c = "lea";
    } else if (op == 0x8E) {
        modrm();
        c = rm_is_reg() ? "mov sreg, reg" : "mov sreg, mem";
    } else if (op == 0x8F) {
        modrm();
        c = "pop r32/r16";
    } else if (op == 0x90) {
        c = "nop";
    } else if (op >= 0x91 && op <= 0x97) {
        c = "xchg reg, reg";
    } else if (op == 0x98 || op == 0x99) {
        c = "cbw/cwd";
    } else if (op == 0x9C) {
        c = "pushf";
    } else if (op == 0x9D) {
        c = "popf";
    } else if (op >= 0xA0 && op <= 0xA3) {
        imm(addr32 ? 4 : 2);  // the offset: a displacement
        c = op < 0xA2 ? "mov reg, mem" : "mov mem, reg";
    } else if (op == 0xA8 || op == 0xA9) {
        imm(op == 0xA8 ? 1 : v);
        c = "test reg, imm";
    } else if (op >= 0xB0 && op <= 0xBF) {
        imm(op < 0xB8 ? 1 : v);
        c = "mov reg, imm";
    } else if (op == 0xC0 || op == 0xC1) {
        modrm();
        imm(1);
        c = rm_is_reg() ? "shift reg, imm" : "shift mem, imm";
    } else if (op >= 0xD0 && op <= 0xD3) {
        modrm();
        c = "shift reg, 1";
    } else if (op == 0xC2 || op == 0xC3) {
        if (op == 0xC2) {
            imm(2);
        }
        c = "ret near";
    } else if (op == 0xC6 || op == 0xC7) {
        modrm();
        imm(op == 0xC6 ? 1 : v);
        c = rm_is_reg() ? "mov reg, imm" : "mov mem, imm";
    } else if (op == 0xCA || op == 0xCB) {
        if (op == 0xCA) {
            imm(2);
        }
        c = "lret";
    } else if (op == 0xCC || op == 0xCD) {
        if (op == 0xCD) {
            imm(1);
        }
        c = "int n";
    } else if (op == 0xCF) {
        c = "iret";
    } else if (op == 0xE4 || op == 0xE5) {
        imm(1);
        c = "in al, imm8";
    } else if (op == 0xEC || op == 0xED) {
        c = "in al, dx";
    } else if (op == 0xE6 || op == 0xE7) {
        imm(1);
        c = "out imm8, al";
    } else if (op == 0xEE || op == 0xEF) {
        c = "out dx, al";
    } else if (op == 0xE8) {
        imm(v);
        c = "call near";
    } else if (op == 0xE9 || op == 0xEB) {
        imm(op == 0xE9 ? v : 1);
        c = "jmp short/near";
    } else if (op == 0xF6 || op == 0xF7) {
        modrm();
        // TEST is the one operation of this group with an immediate; reading one for the others
        // would make the length too long.
        if (reg == 0 || reg == 1) {
            imm(op == 0xF6 ? 1 : v);
            c = rm_is_reg() ? "test reg, imm" : "test mem, imm";
        } else if (reg == 6 || reg == 7) {
            c = op == 0xF6 ? "div r8" : !op32 ? "div r16" : rm_is_reg() ? "div r32" : "div m32";
        } else {
            c = unknown(op, reg);
        }
    } else if (op == 0xFA) {
        // CLI and STI lie inside the F8h to FDh range tested below, so they have to be matched
        // first.
        c = "cli";
    } else if (op == 0xFB) {
        c = "sti";
    } else if (op >= 0xF8 && op <= 0xFD) {
        c = "cld/std/clc/stc";
    } else if (op == 0xFE || op == 0xFF) {
        modrm();
        switch (reg) {
        case 0:
        case 1: c = rm_is_reg() ? "inc/dec reg" : "inc/dec mem"; break;
        case 2: c = "call near indirect"; break;
        case 3: c = "lcall m16:16"; break;
        case 4: c = "jmp near indirect"; break;
        case 6: c = "push r32/r16"; break;
        default: c = unknown(op, reg); break;
        }
    } else {
        c = unknown(op);
    }
    d.length = i;
    d.components = comps;
    return d;
}

}  // namespace bench
