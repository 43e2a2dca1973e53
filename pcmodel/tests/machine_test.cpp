// The PC model's own suite: the test program exercises loading, DOS calls,
// vectoring, the IF rule, ports and processor classes; small machine-code
// handlers show that each instrument catches the fault it exists for.
#include "pcmodel/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using pcm::Cpu;
using pcm::Entry;
using pcm::Exit;
using pcm::ExitKind;
using pcm::FarPtr;
using pcm::Fault;
using pcm::Machine;
using pcm::Regs;
using Bytes = std::vector<uint8_t>;

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

std::vector<uint32_t> values(const std::vector<pcm::PortAccess>& v) {
    std::vector<uint32_t> r;
    for (auto& a : v) {
        r.push_back(a.value);
    }
    return r;
}

// ---- the test program ------------------------------------------------------

TEST(TestProgram, LoadsCallsDosVectorsInterruptsAndDrivesPorts) {
    Machine m;
    FarPtr bios08 = m.vector(0x08), bios09 = m.vector(0x09), v60 = m.vector(0x60);
    FarPtr v22 = m.vector(0x22);
    pcm::Schedule s;
    s.irq0_every = 2000;
    s.keys = {{400000, 0xE1}, {400010, 0x1D}, {400020, 0x45}};
    pcm::Program p = m.load_com(PCMTEST_COM, " T");
    Exit e = m.run_program(p, s);
    ASSERT_EQ(e.status, 0) << "failed check " << int(e.status);
    EXPECT_EQ(e.kind, ExitKind::Terminate);

    EXPECT_EQ(values(m.port_writes(0x43)), (std::vector<uint32_t>{0x36}));
    EXPECT_EQ(values(m.port_writes(0x40)), (std::vector<uint32_t>{0x4D, 0x17}));
    EXPECT_EQ(m.pit_divisor(), 5965);
    EXPECT_NEAR(m.pit_rate_hz(), 200.0305, 0.0001);
    EXPECT_EQ(values(m.port_writes(0x61)), (std::vector<uint32_t>{0xB0, 0x30}));

    // The program's keyboard handler chained every byte to the BIOS routine.
    EXPECT_EQ(m.bios_keyboard_bytes(), (Bytes{0xE1, 0x1D, 0x45}));
    EXPECT_GE(m.bios_timer_calls(), 4u);
    EXPECT_EQ(m.bios_ticks(), m.bios_timer_calls());

    // Vectors it set through 25h, and its own restores.
    std::vector<uint8_t> set;
    for (auto& w : m.vector_trace()) {
        if (w.source == pcm::VectorWrite::Source::Dos25) {
            set.push_back(w.vector);
        }
    }
    EXPECT_EQ(set, (Bytes{0x60, 0x60, 0x08, 0x08, 0x09, 0x09}));
    EXPECT_EQ(m.vector(0x08), bios08);
    EXPECT_EQ(m.vector(0x09), bios09);
    EXPECT_EQ(m.vector(0x60), v60);
    EXPECT_EQ(m.vector(0x22), v22);
    EXPECT_TRUE(m.unhandled_dos_calls().empty());
    EXPECT_TRUE(m.stray_calls().empty());
    EXPECT_TRUE(m.anomalies().empty());
    // Every hardware interrupt came back to where it was taken.
    for (auto& en : m.entries()) {
        if (en.kind == Entry::Kind::Irq) {
            EXPECT_TRUE(en.returned);
        }
    }
}

// ---- processor classes -------------------------------------------------------

// The processor class test in 8086 machine code; exit status = class & FFh.
const Bytes CLASS_PROBE = {
    0x89, 0xE0,        // mov ax, sp
    0x54,              // push sp
    0x5B,              // pop bx
    0x39, 0xC3,        // cmp bx, ax
    0x75, 0x13,        // jne is_8086
    0x9C,              // pushf
    0x58,              // pop ax
    0x0D, 0x00, 0xF0,  // or ax, F000h
    0x50,              // push ax
    0x9D,              // popf
    0x9C,              // pushf
    0x58,              // pop ax
    0x25, 0x00, 0xF0,  // and ax, F000h
    0x74, 0x0A,        // jz is_286
    0xB8, 0x82, 0x4C,  // mov ax, 4C82h        386
    0xCD, 0x21,        // int 21h
    0xB8, 0x56, 0x4C,  // is_8086: mov ax, 4C56h   86
    0xCD, 0x21,        // int 21h
    0xB8, 0x1E, 0x4C,  // is_286: mov ax, 4C1Eh    286
    0xCD, 0x21,        // int 21h
};

struct ClassCase {
    Cpu cpu;
    int expected;
};

class ProcessorClass : public testing::TestWithParam<ClassCase> {};

TEST_P(ProcessorClass, ProbeSeesTheModelledProcessor) {
    pcm::Config c;
    c.cpu = GetParam().cpu;
    Machine m(c);
    pcm::Program p = m.load_com_bytes(CLASS_PROBE, "CLASS.COM");
    Exit e = m.run_program(p);
    EXPECT_EQ(e.status, GetParam().expected & 0xFF);
}

INSTANTIATE_TEST_SUITE_P(All, ProcessorClass,
                         testing::Values(ClassCase{Cpu::i8086, 86}, ClassCase{Cpu::i286, 286},
                                         ClassCase{Cpu::i386, 386}),
                         [](const auto& info) { return "i" + std::to_string(info.param.expected); });

// Instructions that the older classes lack, each run as the first
// instruction of a program that then ends with status 0.
struct MissingCase {
    const char* name;
    Bytes code;
    Cpu first_with_it;     // the oldest class that runs it
};

const MissingCase MISSING_CASES[] = {
    {"OperandSizePrefix", {0x66, 0x40}, Cpu::i386},                 // inc eax
    {"AddressSizePrefix", {0x67, 0x8D, 0x00}, Cpu::i386},           // lea ax, [eax]
    {"FsPrefix", {0x64, 0x8A, 0x07}, Cpu::i386},                    // mov al, fs:[bx]
    {"GsPrefixAfterRep", {0xF3, 0x65, 0x8A, 0x07}, Cpu::i386},      // rep gs: mov al, [bx]
    {"MovzxUnder0Fh", {0x0F, 0xB6, 0xC0}, Cpu::i386},               // movzx ax, al
    {"SmswUnder0Fh01h", {0x0F, 0x01, 0xE0}, Cpu::i286},             // smsw ax
    {"PushImmediate", {0x6A, 0x05, 0x58}, Cpu::i286},               // push 5; pop ax
    {"ImulImmediate", {0x6B, 0xC0, 0x03}, Cpu::i286},               // imul ax, ax, 3
    {"ShiftByImmediate", {0xC1, 0xE0, 0x04}, Cpu::i286},            // shl ax, 4
    {"PushaPopa", {0x60, 0x61}, Cpu::i286},                         // pusha; popa
    {"EnterLeave", {0xC8, 0x04, 0x00, 0x00, 0xC9}, Cpu::i286},      // enter 4, 0; leave
    {"Only8086", {0x2E, 0x8A, 0x07, 0x83, 0xC0, 0x05}, Cpu::i8086}, // mov al, cs:[bx]; add ax, 5
};

class MissingInstruction : public testing::TestWithParam<MissingCase> {};

// On a class that lacks it the run stops before the instruction, with a
// fault naming CS:IP and its bytes; from the first class that has it on,
// the program runs to its end.
TEST_P(MissingInstruction, FaultsBelowTheClassThatHasIt) {
    const MissingCase& c = GetParam();
    Bytes image = c.code;
    image.insert(image.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});   // mov ax, 4C00h; int 21h
    for (Cpu cpu : {Cpu::i8086, Cpu::i286, Cpu::i386}) {
        SCOPED_TRACE(cpu == Cpu::i8086 ? "8086" : cpu == Cpu::i286 ? "286" : "386");
        pcm::Config cfg;
        cfg.cpu = cpu;
        Machine m(cfg);
        pcm::Program p = m.load_com_bytes(image, "PROBE.COM");
        if (cpu < c.first_with_it) {
            try {
                m.run_program(p);
                ADD_FAILURE() << "ran on a class that lacks it";
            } catch (const Fault& f) {
                EXPECT_EQ(f.cs, p.psp);
                EXPECT_EQ(f.ip, 0x100);
                char first[8];
                std::snprintf(first, sizeof first, "%02X %02X", c.code[0], c.code[1]);
                EXPECT_NE(std::string(f.what()).find(first), std::string::npos) << f.what();
                EXPECT_NE(std::string(f.what()).find(hex4(p.psp) + ":0100"), std::string::npos) << f.what();
            }
        } else {
            EXPECT_EQ(m.run_program(p).status, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, MissingInstruction, testing::ValuesIn(MISSING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestProgram, ResidentThenClientAboveItAndSecondCopy) {
    Machine m;
    pcm::Program r = m.load_com(PCMTEST_COM, " R");
    Exit e = m.run_program(r);
    EXPECT_EQ(e.kind, ExitKind::Resident);
    EXPECT_EQ(e.paragraphs, 0x100);
    EXPECT_EQ(m.next_free_segment(), r.psp + 0x100);
    EXPECT_EQ(m.vector(0x60).seg, r.psp);   // the resident handler stays hooked

    pcm::Program q = m.load_com(PCMTEST_COM, " Q");
    EXPECT_GE(q.env_seg, r.psp + 0x100);
    EXPECT_EQ(m.run_program(q).status, 0);   // INT 60h reached the resident copy

    pcm::Program r2 = m.load_com(PCMTEST_COM, " R");
    EXPECT_EQ(r2.psp, q.psp);                // the client's memory was freed
    EXPECT_EQ(m.run_program(r2).kind, ExitKind::Resident);
    EXPECT_EQ(m.resident().size(), 2u);
}

TEST(Dos, ProgramEndRestoresInt22To24FromThePsp) {
    Machine m;
    FarPtr v23 = m.vector(0x23), v24 = m.vector(0x24);
    // mov ax,2523h; mov dx,1234h; int 21h; mov ax,2524h; int 21h; mov ax,4C05h; int 21h
    Bytes code = {0xB8, 0x23, 0x25, 0xBA, 0x34, 0x12, 0xCD, 0x21, 0xB8, 0x24, 0x25,
                  0xCD, 0x21, 0xB8, 0x05, 0x4C, 0xCD, 0x21};
    pcm::Program p = m.load_com_bytes(code, "SET23.COM");
    EXPECT_EQ(m.peek16(p.psp, 0x0E), v23.off);
    EXPECT_EQ(m.peek16(p.psp, 0x10), v23.seg);
    Exit e = m.run_program(p);
    EXPECT_EQ(e.status, 5);
    EXPECT_EQ(m.vector(0x23), v23);
    EXPECT_EQ(m.vector(0x24), v24);
    auto& t = m.vector_trace();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].value, (FarPtr{0x1234, p.psp}));
    EXPECT_EQ(t.back().source, pcm::VectorWrite::Source::DosExit);
}

// Function 4Ah resizes the program's block up to the memory top at PSP:0002;
// a larger request fails with CF, AX = 08h and BX = the most it can have.
TEST(Dos, ResizeGrantsUpToTheMemoryTop) {
    Machine m;
    Bytes code = {0xB4, 0x4A, 0xBB, 0x00, 0x10,    // mov ah,4Ah; mov bx,1000h
                  0xCD, 0x21, 0x9C,                // int 21h; pushf
                  0x8F, 0x06, 0x00, 0x02,          // pop word [0200h]
                  0xB4, 0x4A, 0xBB, 0xFF, 0xFF,    // mov ah,4Ah; mov bx,FFFFh
                  0xCD, 0x21, 0x9C,                // int 21h; pushf
                  0x8F, 0x06, 0x02, 0x02,          // pop word [0202h]
                  0xA3, 0x04, 0x02,                // mov [0204h],ax
                  0x89, 0x1E, 0x06, 0x02,          // mov [0206h],bx
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};   // mov ax,4C00h; int 21h
    pcm::Program p = m.load_com_bytes(code, "RESIZE.COM");
    ASSERT_EQ(m.run_program(p).kind, ExitKind::Terminate);
    EXPECT_EQ(m.peek16(p.psp, 0x200) & pcm::FLAG_CF, 0) << "1000h paragraphs fit";
    EXPECT_EQ(m.peek16(p.psp, 0x202) & pcm::FLAG_CF, pcm::FLAG_CF) << "FFFFh paragraphs do not";
    EXPECT_EQ(m.peek16(p.psp, 0x204), 0x0008);
    EXPECT_EQ(m.peek16(p.psp, 0x206), m.peek16(p.psp, 0x02) - p.psp);
}

// ---- faults ---------------------------------------------------------------

struct FaultCase {
    const char* name;
    Bytes code;
    uint16_t at;          // offset of the faulting instruction in the program
    const char* message;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, StopTheRunNamingAddressAndCall) {
    pcm::Config c;
    c.max_instructions = 100000;
    Machine m(c);
    pcm::Program p = m.load_com_bytes(GetParam().code, "F.COM");
    try {
        m.run_program(p);
        FAIL() << "no fault";
    } catch (const Fault& f) {
        std::string msg = f.what();
        EXPECT_NE(msg.find(GetParam().message), std::string::npos) << msg;
        if (GetParam().at) {
            EXPECT_NE(msg.find(hex4(p.psp) + ":" + hex4(GetParam().at)), std::string::npos) << msg;
            EXPECT_EQ(f.ip, GetParam().at);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, Faults,
    testing::Values(
        FaultCase{"UnknownDos", {0x90, 0xB4, 0x19, 0xCD, 0x21}, 0x103, "INT 21h function 19h"},
        FaultCase{"InvalidOpcode", {0x90, 0x0F, 0x0B}, 0x101, "invalid opcode"},
        FaultCase{"NullVector", {0xCD, 0x61}, 0x100, "null vector 61h"},
        FaultCase{"OutsideMemory", {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA1, 0x20, 0x00}, 0x105,
                  "outside memory"},
        FaultCase{"UnknownVideo", {0xB4, 0x4F, 0xCD, 0x10}, 0, "INT 10h function 4Fh"},
        FaultCase{"UnknownMouse", {0xB8, 0x24, 0x00, 0xCD, 0x33}, 0, "INT 33h function 0024h"},
        FaultCase{"Bound", {0xEB, 0xFE}, 0x100, "instruction bound"},
        FaultCase{"HaltForever", {0xFB, 0xF4}, 0x101, "HLT with no interrupt to come"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, HltWaitsForTheNextScheduledInterrupt) {
    Machine m;
    pcm::Schedule s;
    s.irq0_every = 500;
    Bytes code = {0xFB, 0xF4, 0xB8, 0x00, 0x4C, 0xCD, 0x21};   // sti; hlt; exit
    Exit e = m.run_program(m.load_com_bytes(code, "H.COM"), s);
    EXPECT_EQ(e.kind, ExitKind::Terminate);
    EXPECT_EQ(m.bios_timer_calls(), 1u);
    EXPECT_GE(e.instructions, 500u);   // the wait counts as time
}

// An interrupt already pending when HLT runs (raised while IF was clear,
// enabled by the STI before the HLT) wakes it at once, not at the next event.
TEST(Timer, HltWakesAtOnceForAPendingInterrupt) {
    Machine m;
    Bytes code = {0xFA,                      // cli
                  0x90,                      // nop         (IRQ 0 raised here)
                  0xFB,                      // sti
                  0xF4,                      // hlt
                  0xB8, 0x00, 0x4C,          // mov ax, 4C00h
                  0xCD, 0x21};               // int 21h
    pcm::Program p = m.load_com_bytes(code, "H.COM");
    pcm::Schedule s;
    const uint64_t start = m.instructions();
    s.actions.push_back({start + 1, [&] { m.raise_irq(0); }});
    s.actions.push_back({start + 1'000'000, [] {}});   // a later event HLT must not wait for
    Exit e = m.run_program(p, s);
    EXPECT_EQ(m.bios_timer_calls(), 1u);
    EXPECT_LT(e.instructions, 100u);
}

// A host action that raises no interrupt does not end a HLT: the processor
// halts on to the interrupt, and the program sees one wake, not two.
TEST(Timer, HltWaitsThroughEventsThatRaiseNoInterrupt) {
    Machine m;
    Bytes code = {0xFB,                      // sti
                  0xF4,                      // hlt
                  0xB8, 0x00, 0x4C,          // mov ax, 4C00h
                  0xCD, 0x21};               // int 21h
    pcm::Program p = m.load_com_bytes(code, "H.COM");
    pcm::Schedule s;
    const uint64_t start = m.instructions();
    int poked = 0;
    s.actions.push_back({start + 100, [&] { ++poked; }});
    s.actions.push_back({start + 200, [&] { ++poked; }});
    s.actions.push_back({start + 5000, [&] { m.raise_irq(0); }});
    Exit e = m.run_program(p, s);
    EXPECT_EQ(poked, 2);
    EXPECT_EQ(m.bios_timer_calls(), 1u) << "the HLT ended at the action, before the interrupt";
    EXPECT_GE(e.instructions, 5000u);
}

// Channel 2 counts one clock per instruction from the moment its count is
// in, with the gate up; a latch command holds the count of its moment for
// the two reads that follow.
TEST(Timer, Channel2CountsInstructionsThroughLatches) {
    Machine m;
    const Bytes latch_to = {0xB0, 0x80, 0xE6, 0x43,     // mov al,80h; out 43h,al
                            0xE4, 0x42, 0x88, 0xC3,     // in al,42h; mov bl,al
                            0xE4, 0x42, 0x88, 0xC7};    // in al,42h; mov bh,al
    Bytes code = {0xE4, 0x61, 0x0C, 0x01, 0xE6, 0x61,   // in al,61h; or al,1; out 61h,al
                  0xB0, 0xB4, 0xE6, 0x43,               // channel 2, lobyte/hibyte, mode 2
                  0xB0, 0x00, 0xE6, 0x42, 0xE6, 0x42};  // count 0 (65536)
    code.insert(code.end(), latch_to.begin(), latch_to.end());
    code.insert(code.end(), {0x89, 0x1E, 0x00, 0x02});  // mov [0200h],bx
    code.insert(code.end(), 100, 0x90);
    code.insert(code.end(), latch_to.begin(), latch_to.end());
    code.insert(code.end(), {0x89, 0x1E, 0x02, 0x02, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    pcm::Program p = m.load_com_bytes(code, "CH2.COM");
    ASSERT_EQ(m.run_program(p).kind, ExitKind::Terminate);
    const uint16_t first = m.peek16(p.psp, 0x200), second = m.peek16(p.psp, 0x202);
    EXPECT_EQ(first, 65536 - 2) << "two instructions after the count was loaded";
    EXPECT_EQ(first - second, 107) << "the instructions between the two latches";
}

// With irq0_from_pit, IRQ 0 comes at channel 0's rising edges: every 65536
// instructions before the program sets a count; a control word stops the
// counter, and the count 1000 starts it again, with its edges 1000 apart.
TEST(Timer, Irq0AtChannel0sRate) {
    Machine m;
    Bytes code = {0xB0, 0x36, 0xE6, 0x43,               // channel 0, lobyte/hibyte, mode 3
                  0xB0, 0xE8, 0xE6, 0x40, 0xB0, 0x03, 0xE6, 0x40,   // count 1000
                  0xFB, 0xF4, 0xF4, 0xF4, 0xF4,         // sti; four halts
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    pcm::Schedule s;
    s.irq0_from_pit = true;
    Exit e = m.run_program(m.load_com_bytes(code, "PIT.COM"), s);
    EXPECT_EQ(m.bios_timer_calls(), 4u);
    const uint64_t loaded = m.port_writes(0x40).back().icount;
    std::vector<uint64_t> irqs;
    for (const auto& en : m.entries()) {
        irqs.push_back(en.icount);
    }
    ASSERT_EQ(irqs.size(), 4u);
    for (size_t i = 0; i < irqs.size(); i++) {
        EXPECT_EQ(irqs[i], loaded + 1000 * (i + 1)) << "IRQ 0 " << i;
    }
    EXPECT_LT(e.instructions, loaded + 4 * 1000 + 100);
}

// A .COM in a memory block of a given size: PSP offset 02h holds the segment
// past it, SP starts at its top (or at FFFEh when DOS does so whatever the
// block) with a 0 word there, and a block that cannot hold the image is refused.
struct BlockCase {
    const char* name;
    uint16_t block;     // paragraphs, 0: all memory
    bool always_fffe;
    uint16_t sp;        // SP at the program's first instruction
};

class ComBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(ComBlock, PspTopAndStack) {
    const BlockCase& c = GetParam();
    pcm::Config cfg;
    cfg.com_stack_always_fffe = c.always_fffe;
    Machine m(cfg);
    Bytes code = {0x89, 0xE3,                // mov bx, sp
                  0x8B, 0x0F,                // mov cx, [bx]
                  0xB8, 0x00, 0x4C,          // mov ax, 4C00h
                  0xCD, 0x21};               // int 21h
    pcm::Program p = m.load_com_bytes(code, "B.COM", "", c.block);
    const uint16_t end = c.block ? uint16_t(p.psp + c.block) : 0xA000;
    EXPECT_EQ(p.block_end, end);
    EXPECT_EQ(m.peek16(p.psp, 2), end);
    m.poke16(p.psp, c.sp, 0x1234);           // the model must write the 0 word itself
    m.run_program(p);
    ASSERT_EQ(m.dos_calls().size(), 1u);
    EXPECT_EQ(m.dos_calls()[0].regs.bx(), c.sp);
    EXPECT_EQ(m.dos_calls()[0].regs.cx(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dos, ComBlock,
                         testing::Values(BlockCase{"AllMemory", 0, false, 0xFFFE},
                                         BlockCase{"SixtyFourKiB", 0x1000, false, 0xFFFE},
                                         BlockCase{"Small", 0x20, false, 0x01FE},
                                         BlockCase{"SmallSpAtFFFE", 0x20, true, 0xFFFE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dos, ComBlockThatCannotHoldTheImageIsRefused) {
    Machine m;
    Bytes code(0x100 - 1, 0x90);             // with the PSP, exactly 32 paragraphs
    code.push_back(0xC3);
    EXPECT_NO_THROW(m.load_com_bytes(code, "FITS.COM", "", 0x20));
    code.push_back(0x90);
    EXPECT_THROW(m.load_com_bytes(code, "LONG.COM", "", 0x20), std::length_error);
}

// A small .EXE: a header of 3 paragraphs with two relocations, a module of
// a data paragraph (a word 0003h, relocated) and code at 0001:0000 that
// loads a relocated segment (0002h), reads DS, SS, SP, ES and CS into
// registers and ends; SS:SP 0004:0080 lies in its minimum allocation. After
// the file's length (1 page, 84 bytes) come 16 bytes that are not loaded.
Bytes small_exe(uint16_t min_alloc, uint16_t max_alloc) {
    Bytes h = {'M', 'Z', 84, 0, 1, 0,     // 84 bytes on the last (only) page
               2, 0, 3, 0,                // 2 relocations, 3 header paragraphs
               uint8_t(min_alloc), uint8_t(min_alloc >> 8), uint8_t(max_alloc), uint8_t(max_alloc >> 8),
               0x04, 0x00, 0x80, 0x00,    // SS 0004h, SP 0080h
               0, 0, 0x00, 0x00, 0x01, 0x00,   // checksum, IP 0000h, CS 0001h
               0x1C, 0x00, 0, 0,          // relocations at 1Ch, overlay 0
               0x00, 0x00, 0x00, 0x00,    // 0000:0000, the data word
               0x01, 0x00, 0x01, 0x00};   // 0001:0001, the code's immediate
    h.resize(0x30, 0);
    Bytes data = {0x03, 0x00};
    data.resize(16, 0);
    const Bytes code = {0xB8, 0x02, 0x00,   // mov ax, 0002h (relocated)
                        0x89, 0xC5,         // mov bp, ax
                        0x8C, 0xDB,         // mov bx, ds
                        0x8C, 0xD1,         // mov cx, ss
                        0x89, 0xE2,         // mov dx, sp
                        0x8C, 0xC6,         // mov si, es
                        0x8C, 0xCF,         // mov di, cs
                        0xB8, 0x00, 0x4C,   // mov ax, 4C00h
                        0xCD, 0x21};        // int 21h
    Bytes image = h;
    image.insert(image.end(), data.begin(), data.end());
    image.insert(image.end(), code.begin(), code.end());
    EXPECT_EQ(image.size(), 84u);
    image.resize(image.size() + 16, 0xEE);   // past the file's length: not loaded
    return image;
}

// Loaded as DOS loads it (whatever its name): the module at PSP+10h, both
// relocations applied, SS:SP and CS:IP from the header, DS = ES = PSP, the
// bytes past the file's length not loaded, the minimum allocation cleared.
TEST(Dos, ExeIsLoadedRelocatedAndEnteredAsItsHeaderSays) {
    Machine m;
    const uint16_t at = m.next_free_segment();
    for (uint32_t off = 0; off < 0x10000; off += 2) {
        m.poke16(at, uint16_t(off), 0xEEEE);   // stale memory where the program goes
    }
    pcm::Program p = m.load_com_bytes(small_exe(0x10, 0xFFFF), "SMALL.COM", " TAIL");
    const uint16_t start = uint16_t(p.psp + 0x10);
    EXPECT_TRUE(p.exe);
    EXPECT_EQ(p.cs, start + 1);
    EXPECT_EQ(p.ss, start + 4);
    EXPECT_EQ(m.peek16(start, 0), start + 3) << "the data word's relocation";
    EXPECT_EQ(m.peek8(start, 0x24), 0) << "a byte past the file's length was loaded, or stale memory left";
    EXPECT_EQ(m.peek16(start + 4, 0x7E), 0) << "the minimum allocation (the stack) not cleared";
    EXPECT_EQ(m.peek8(p.psp, 0x80), 5);
    EXPECT_EQ(m.peek8(p.psp, 0x81), ' ');
    const pcm::Exit e = m.run_program(p);
    EXPECT_EQ(e.kind, pcm::ExitKind::Terminate);
    ASSERT_EQ(m.dos_calls().size(), 1u);
    const pcm::Regs& r = m.dos_calls()[0].regs;
    EXPECT_EQ(r.bp(), start + 2) << "the code's relocation";
    EXPECT_EQ(r.bx(), p.psp) << "DS";
    EXPECT_EQ(r.si(), p.psp) << "ES";
    EXPECT_EQ(r.cx(), start + 4) << "SS";
    EXPECT_EQ(r.dx(), 0x0080) << "SP";
    EXPECT_EQ(r.di(), start + 1) << "CS";
    EXPECT_EQ(m.dos_calls()[0].caller, (pcm::FarPtr{0x0014, uint16_t(start + 1)}));
}

// The memory an .EXE gets: the free memory below A000h (or the block
// given), cut to its module and maximum allocation, never below its minimum;
// a minimum that does not fit, or a header that does not match the file,
// is refused. PSP:0002 is the block's end.
TEST(Dos, ExeBlockFollowsItsMinimumAndMaximumAllocation) {
    struct Case {
        const char* what;
        uint16_t min_alloc, max_alloc, block;
        int paragraphs;   // -1: refused
    };
    const Case cases[] = {
        {"maximum FFFFh: all free memory", 0x10, 0xFFFF, 0, 0},
        {"maximum 20h", 0x10, 0x20, 0, 0x10 + 3 + 0x20},
        {"maximum below the minimum", 0x10, 0x00, 0, 0x10 + 3 + 0x10},
        {"a block of 30h paragraphs", 0x10, 0xFFFF, 0x30, 0x30},
        {"a minimum past the block", 0x40, 0xFFFF, 0x30, -1},
        {"a minimum past A000h", 0xF000, 0xFFFF, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        if (c.paragraphs < 0) {
            EXPECT_THROW(m.load_com_bytes(small_exe(c.min_alloc, c.max_alloc), "E.EXE", "", c.block),
                         std::length_error);
            continue;
        }
        pcm::Program p = m.load_com_bytes(small_exe(c.min_alloc, c.max_alloc), "E.EXE", "", c.block);
        const uint16_t end = c.paragraphs ? uint16_t(p.psp + c.paragraphs) : 0xA000;
        EXPECT_EQ(p.block_end, end);
        EXPECT_EQ(m.peek16(p.psp, 2), end);
        EXPECT_EQ(m.run_program(p).kind, pcm::ExitKind::Terminate);
    }
    Machine m;
    Bytes bad = small_exe(0x10, 0xFFFF);
    bad[4] = 2;                              // 2 pages: longer than the file
    EXPECT_THROW(m.load_com_bytes(bad, "BAD.EXE"), std::length_error);
}

TEST(Dos, AllowedUnknownFunctionIsRecordedAndStrayInterruptShows) {
    pcm::Config c;
    c.allowed_dos_functions = {0x19};
    Machine m(c);
    // mov ah,19h; int 21h; int 62h; mov ax,4C00h; int 21h
    Bytes code = {0xB4, 0x19, 0xCD, 0x21, 0xCD, 0x62, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(m.run_program(m.load_com_bytes(code, "A.COM")).status, 0);
    ASSERT_EQ(m.unhandled_dos_calls().size(), 1u);
    EXPECT_EQ(m.unhandled_dos_calls()[0].ah, 0x19);
    ASSERT_EQ(m.stray_calls().size(), 1u);
    EXPECT_EQ(m.stray_calls()[0].vector, 0x62);
}

// ---- instruments ------------------------------------------------------------

class Instruments : public testing::Test {
protected:
    Machine m;
    Regs ctx = Machine::client_context();

    void hook(uint8_t vec, const Bytes& code) { m.set_vector(vec, m.place_code(code)); }
};

// mov al,20h; out 20h,al with AX saved around it.
const Bytes EOI = {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (auto& p : parts) {
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}

// The BIOS's midnight: with bios_midnight the tick count goes from 1800AFh
// back to 0 and sets the flag at 0040:0070h; without, it counts on.
TEST(BiosMidnight, TheCountGoesBackToZeroAfter24Hours) {
    struct Case {
        bool midnight;
        uint32_t before, after;
        uint8_t flag;
    };
    const Case cases[] = {
        {true, 0x0000FFFF, 0x00010000, 0},
        {true, 0x001800AE, 0x001800AF, 0},
        {true, 0x001800AF, 0x00000000, 1},
        {true, 0x000000AF, 0x000000B0, 0},   // low word B0h alone is no midnight
        {false, 0x001800AF, 0x001800B0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before << (c.midnight ? " midnight" : ""));
        pcm::Config cfg;
        cfg.bios_midnight = c.midnight;
        Machine m(cfg);
        m.poke16(0x40, 0x6C, uint16_t(c.before));
        m.poke16(0x40, 0x6E, uint16_t(c.before >> 16));
        Regs ctx = Machine::client_context();
        Entry e = m.interrupt(ctx, 0);
        EXPECT_EQ(e.before.diff(e.after), "");
        EXPECT_EQ(e.eois, 1u);
        EXPECT_EQ(m.bios_ticks(), c.after);
        EXPECT_EQ(m.peek8(0x40, 0x70), c.flag);
    }
}

TEST_F(Instruments, BiosTimerPathIsCountedAndLeavesEveryRegister) {
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.before.diff(e.after), "");
    EXPECT_EQ(e.instructions, 11u);
    EXPECT_EQ(e.stack_depth, 10u);      // frame + AX + DS
    EXPECT_EQ(e.handler_stack(), 4u);
    EXPECT_EQ(e.eois, 1u);
    EXPECT_EQ(e.bios_timer_calls, 1u);
    EXPECT_EQ(m.bios_ticks(), 1u);
    EXPECT_FALSE(m.in_service(0));
    // The interrupted program is apart from every segment in play.
    EXPECT_NE(e.before.ss, e.before.ds);
    EXPECT_NE(e.before.ss, e.before.cs);
}

TEST_F(Instruments, ChainedBiosHandlerIsCountedOutsideTheHandlerSegment) {
    // pushf; call far cs:[ptr]; iret; ptr: BIOS INT 08h
    FarPtr bios = m.bios_timer_handler();
    FarPtr h = m.place_code({0x9C, 0x2E, 0xFF, 0x1E, 0x00, 0x00, 0xCF, 0x00, uint8_t(bios.off),
                             uint8_t(bios.off >> 8), uint8_t(bios.seg), uint8_t(bios.seg >> 8)});
    m.poke16(h.seg, uint16_t(h.off + 4), uint16_t(h.off + 8));
    m.set_vector(0x08, h);
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.outside_instructions, 11u);
    EXPECT_EQ(e.instructions, 14u);
    EXPECT_EQ(e.bios_timer_calls, 1u);
    EXPECT_EQ(e.eois, 1u);
    EXPECT_EQ(e.stack_depth, 6u + 6u + 4u);
}

TEST_F(Instruments, HandlerThatClobbersAnUpperHalfIsCaught) {
    // xor eax,eax between push ax / pop ax: AX survives, the upper half does not.
    hook(0x08, cat({EOI, {0x50, 0x66, 0x31, 0xC0, 0x58, 0xCF}}));
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.after.ax(), e.before.ax());
    EXPECT_NE(e.after.eax, e.before.eax);
    EXPECT_EQ(e.before.diff(e.after), "EAX=A1A10000->00000000");
}

TEST_F(Instruments, HandlerThatSendsNoEoiIsCaught) {
    hook(0x08, {0xCF});
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.eois, 0u);
    EXPECT_TRUE(m.in_service(0));
    try {
        m.interrupt(ctx, 0);
        FAIL() << "IRQ 0 taken while still in service";
    } catch (const Fault& f) {
        EXPECT_NE(std::string(f.what()).find("still in service"), std::string::npos) << f.what();
    }
}

TEST_F(Instruments, SecondEoiIsAnAnomaly) {
    hook(0x08, cat({EOI, EOI, {0xCF}}));
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.eois, 2u);
    ASSERT_EQ(m.anomalies().size(), 1u);
    EXPECT_EQ(m.anomalies()[0].what, "EOI with no IRQ in service");
}

TEST_F(Instruments, HandlerThatUses200BytesOfStackIsMeasured) {
    Bytes code = EOI;
    code.insert(code.end(), 100, 0x50);   // push ax x100
    code.insert(code.end(), 100, 0x58);   // pop ax x100
    code.push_back(0xCF);
    hook(0x08, code);
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(e.handler_stack(), 200u);
    EXPECT_EQ(e.stack_depth, 206u);
    EXPECT_EQ(e.before.diff(e.after), "");
}

TEST_F(Instruments, InterruptsAreTakenOnlyWithIfSet) {
    ctx.eflags &= ~pcm::FLAG_IF;
    EXPECT_THROW(m.interrupt(ctx, 0), Fault);
    EXPECT_FALSE(m.pending(0));
    EXPECT_EQ(m.bios_timer_calls(), 0u);
}

TEST_F(Instruments, HandlerRunsOnTheInterruptedStack) {
    // mov cs:[slot],ss; mov cs:[slot+2],sp; EOI; iret
    FarPtr h = m.place_code(cat({{0x2E, 0x8C, 0x16, 0, 0, 0x2E, 0x89, 0x26, 0, 0}, EOI, {0xCF}}));
    uint16_t slot = uint16_t(h.off + 0x40);
    m.poke16(h.seg, uint16_t(h.off + 3), slot);
    m.poke16(h.seg, uint16_t(h.off + 8), uint16_t(slot + 2));
    m.set_vector(0x08, h);
    ctx.esp = 0x12340200;
    Entry e = m.interrupt(ctx, 0);
    EXPECT_EQ(m.peek16(h.seg, slot), e.before.ss);
    EXPECT_EQ(m.peek16(h.seg, uint16_t(slot + 2)), 0x0200 - 6);
    EXPECT_EQ(e.after.esp, 0x12340200u);
}

TEST_F(Instruments, SoftwareInterruptGoesThroughTheTable) {
    hook(0x61, {0xB8, 0x34, 0x12, 0xF9, 0xCF});   // mov ax,1234h; stc; iret
    ctx.eflags &= ~pcm::FLAG_CF;
    Entry e = m.call_int(ctx, 0x61);
    EXPECT_EQ(e.after.ax(), 0x1234);
    EXPECT_EQ(e.after.eflags, e.before.eflags);   // IRET gives the caller its flags back
    EXPECT_EQ(e.stack_depth, 6u);
    EXPECT_EQ(e.instructions, 3u);
}

TEST_F(Instruments, KeyByteIsLatchedAtPort60AndChained) {
    Entry e = m.key_interrupt(ctx, 0x1E);
    EXPECT_EQ(e.bios_keyboard_calls, 1u);
    EXPECT_EQ(m.bios_keyboard_bytes(), (Bytes{0x1E}));
    EXPECT_EQ(e.eois, 1u);
    EXPECT_EQ(e.before.diff(e.after), "");
}

TEST_F(Instruments, LowerIrqWaitsForTheEoiOfAHigherOne) {
    // IRQ 0 handler that raises nothing itself but sends its EOI late: the key
    // byte queued meanwhile (IRQ 1) is taken only after that EOI.
    hook(0x08, cat({{0xFB, 0x90, 0x90}, EOI, {0x90, 0xCF}}));   // sti; nop; nop; EOI; nop; iret
    m.queue_keys({0x2A});
    m.reset_pic();            // the key's IRQ 1 is pending again, below IRQ 0
    m.raise_irq(1);
    Entry e = m.interrupt(ctx, 0);
    // IRQ 1 came inside the IRQ 0 handler, after its EOI (out 20h is the 5th
    // instruction, IF set since the sti).
    ASSERT_EQ(m.entries().size(), 2u);
    const Entry& k = m.entries()[1];
    EXPECT_EQ(k.irq, 1);
    EXPECT_EQ(k.before.cs, e.handler.seg);
    EXPECT_EQ(k.before.ip(), e.handler.off + 8);   // just past the EOI's out
    EXPECT_EQ(m.bios_keyboard_bytes(), (Bytes{0x2A}));
    EXPECT_EQ(e.bios_keyboard_calls, 1u);
    EXPECT_EQ(e.eois, 2u);
}

TEST_F(Instruments, StiHoldsOffAnInterruptForOneInstruction) {
    // Interrupted code: cli; sti; mov ax,1; (IRQ here); mov ax,2; int 61h
    // The IRQ is pending throughout; the processor takes it after the
    // instruction that follows the sti.
    hook(0x08, cat({EOI, {0x2E, 0xA3, 0x40, 0x00, 0xCF}}));   // EOI; mov cs:[40h],ax; iret
    hook(0x61, {0xCF});
    FarPtr client = m.place_code({0xFA, 0xFB, 0xB8, 0x01, 0x00, 0xB8, 0x02, 0x00, 0xCF});
    // Run the client code as a software interrupt handler entered with IF clear.
    m.set_vector(0x62, client);
    ctx.eflags &= ~pcm::FLAG_IF;   // else the IRQ is taken before the int 62h
    m.raise_irq(0);
    m.call_int(ctx, 0x62);
    FarPtr timer = m.vector(0x08);
    EXPECT_EQ(m.peek16(timer.seg, 0x40), 1);   // AX when the IRQ was taken
    ASSERT_EQ(m.entries().size(), 2u);
    EXPECT_EQ(m.entries()[1].before.ip(), client.off + 5);
}

TEST_F(Instruments, WatchedStoresAreTracedWithWidthAndOrder) {
    // A handler storing into 0000:0500-0507 a word, a byte and a dword (one
    // record each, in program order) and a word just past the range:
    //   push ds; xor ax,ax; mov ds,ax; mov word [502h],1234h; mov byte [500h],56h;
    //   mov dword [504h],89ABCDEFh; mov word [508h],1; pop ds; iret
    hook(0x62, {0x1E, 0x31, 0xC0, 0x8E, 0xD8,
                0xC7, 0x06, 0x02, 0x05, 0x34, 0x12,
                0xC6, 0x06, 0x00, 0x05, 0x56,
                0x66, 0xC7, 0x06, 0x04, 0x05, 0xEF, 0xCD, 0xAB, 0x89,
                0xC7, 0x06, 0x08, 0x05, 0x01, 0x00,
                0x1F, 0xCF});
    m.watch_memory(0, 0x500, 8);
    const uint64_t start = m.instructions();
    Entry e = m.call_int(ctx, 0x62);
    const auto& w = m.memory_writes();
    ASSERT_EQ(w.size(), 3u);
    const std::pair<uint32_t, uint8_t> want[] = {{0x502, 2}, {0x500, 1}, {0x504, 4}};
    const uint32_t values[] = {0x1234, 0x56, 0x89ABCDEF};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i].linear, want[i].first);
        EXPECT_EQ(w[i].size, want[i].second);
        EXPECT_EQ(w[i].value, values[i]);
        EXPECT_EQ(w[i].at.seg, e.handler.seg);
        EXPECT_GT(w[i].icount, i ? w[i - 1].icount : e.icount);
    }
    EXPECT_GE(e.icount, start);
    m.clear_traces();
    EXPECT_TRUE(m.memory_writes().empty());
    m.call_int(ctx, 0x62);
    EXPECT_EQ(m.memory_writes().size(), 3u) << "the watch outlives clear_traces";
}

TEST(TestProgram, EveryTraceRecordCarriesItsInstructionCount) {
    Machine m;
    // mov ax,3508h; int 21h; mov dx,0; mov ax,2562h; int 21h; out 43h,al; mov ax,4C00h; int 21h
    Bytes code = {0xB8, 0x08, 0x35, 0xCD, 0x21, 0xBA, 0x00, 0x00, 0xB8, 0x62, 0x25, 0xCD, 0x21,
                  0xE6, 0x43, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    m.run_program(m.load_com_bytes(code, "T.COM"));
    ASSERT_EQ(m.dos_calls().size(), 3u);
    std::vector<pcm::VectorWrite> dos25;
    for (const auto& v : m.vector_trace()) {
        if (v.source == pcm::VectorWrite::Source::Dos25) {
            dos25.push_back(v);
        }
    }
    ASSERT_EQ(dos25.size(), 1u);
    ASSERT_EQ(m.port_trace().size(), 1u);
    EXPECT_LT(m.dos_calls()[0].icount, m.dos_calls()[1].icount);
    EXPECT_EQ(dos25[0].icount, m.dos_calls()[1].icount);
    EXPECT_LT(m.dos_calls()[1].icount, m.port_trace()[0].icount);
    EXPECT_LT(m.port_trace()[0].icount, m.dos_calls()[2].icount);
}

// ---- mouse driver -----------------------------------------------------------

struct DriverCase {
    pcm::MouseDriver driver;
    uint16_t buttons;
    uint16_t ax, bx;   // after function 00h
};

std::string driver_name(const DriverCase& c) {
    const char* d[] = {"None", "Unchanged", "Zero", "Present"};
    return std::string(d[int(c.driver)]) + hex4(c.buttons);
}

class MouseReset : public testing::TestWithParam<DriverCase> {};

TEST_P(MouseReset, Function0AnswersAsConfigured) {
    pcm::Config c;
    c.mouse = GetParam().driver;
    c.mouse_buttons = GetParam().buttons;
    Machine m(c);
    Regs r = Machine::client_context();
    r.eax = 0xA1A10000;
    r.ebx = 0xB2B27777;
    Entry e = m.call_int(r, 0x33);
    EXPECT_EQ(e.after.ax(), GetParam().ax);
    EXPECT_EQ(e.after.bx(), GetParam().bx);
    EXPECT_EQ(e.after.eax >> 16, 0xA1A1u);
}

INSTANTIATE_TEST_SUITE_P(
    All, MouseReset,
    testing::Values(DriverCase{pcm::MouseDriver::Unchanged, 2, 0x0000, 0x7777},
                    DriverCase{pcm::MouseDriver::Zero, 2, 0x0000, 0x0000},
                    DriverCase{pcm::MouseDriver::Present, 0, 0xFFFF, 0x0000},
                    DriverCase{pcm::MouseDriver::Present, 2, 0xFFFF, 0x0002},
                    DriverCase{pcm::MouseDriver::Present, 3, 0xFFFF, 0x0003},
                    DriverCase{pcm::MouseDriver::Present, 0xFFFF, 0xFFFF, 0xFFFF}),
    [](const auto& info) { return driver_name(info.param); });

TEST(Mouse, NoDriverIsANullVector) {
    pcm::Config c;
    c.mouse = pcm::MouseDriver::None;
    Machine m(c);
    EXPECT_TRUE(m.vector(0x33).null());
    EXPECT_THROW(m.call_int(Machine::client_context(), 0x33), Fault);
}

TEST(Mouse, EventCallsTheRegisteredRoutineWithTheDriversRegisters) {
    Machine m;
    // Routine: stores AX, BX, CX, DX, SI, DS, SS at cs:slot.. then RETF.
    Bytes code;
    const uint8_t movs[][2] = {{0x89, 0x06}, {0x89, 0x1E}, {0x89, 0x0E}, {0x89, 0x16},
                               {0x89, 0x36}, {0x8C, 0x1E}, {0x8C, 0x16}};
    for (auto& mv : movs) {
        code.insert(code.end(), {0x2E, mv[0], mv[1], 0, 0});
    }
    code.push_back(0xCB);
    FarPtr r = m.place_code(code);
    uint16_t slot = uint16_t(r.off + 0x80);
    for (int i = 0; i < 7; i++) {
        m.poke16(r.seg, uint16_t(r.off + 5 * i + 3), uint16_t(slot + 2 * i));
    }
    Regs reg = Machine::client_context();
    Regs::set16(reg.eax, 0x0C);
    Regs::set16(reg.ecx, 0x7F);
    Regs::set16(reg.edx, r.off);
    reg.es = r.seg;
    m.call_int(reg, 0x33);
    EXPECT_EQ(m.mouse_routine(), r);
    EXPECT_EQ(m.mouse_event_mask(), 0x7F);

    std::optional<Entry> e = m.mouse_event(0x03, 1, 150, 40, 7, 9);
    ASSERT_TRUE(e);
    std::vector<uint16_t> seen;
    for (int i = 0; i < 7; i++) {
        seen.push_back(m.peek16(r.seg, uint16_t(slot + 2 * i)));
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x03, 1, 150, 40, 7, e->before.ds, e->before.ss}));
    EXPECT_NE(e->before.ds, r.seg);
    EXPECT_NE(e->before.ss, e->before.ds);
    EXPECT_NE(e->before.eax >> 16, 0u);
    EXPECT_EQ(e->stack_depth, 4u);
    EXPECT_EQ(e->instructions, 8u);
    EXPECT_FALSE(m.mouse_event(0x80, 0, 0, 0));   // outside the event mask: not called
    ASSERT_EQ(m.mouse_calls().size(), 1u);
    EXPECT_EQ(m.mouse_calls()[0].ax, 0x0C);
}

TEST(Mouse, EventWhileAProgramRunsUsesTheDriversStack) {
    Machine m;
    // mov ax,0Ch; mov cx,7Fh; mov dx,119h; push cs; pop es; int 33h
    // wait: cmp byte [11Fh],0; jz wait; mov ax,4C00h; int 21h
    // routine (119h): mov cs:[11Fh],cl; retf        flag (11Fh): db 0
    Bytes code = {0xB8, 0x0C, 0x00, 0xB9, 0x7F, 0x00, 0xBA, 0x19, 0x01, 0x0E, 0x07, 0xCD, 0x33,
                  0x80, 0x3E, 0x1F, 0x01, 0x00, 0x74, 0xF9, 0xB8, 0x00, 0x4C, 0xCD, 0x21,
                  0x2E, 0x88, 0x0E, 0x1F, 0x01, 0xCB, 0x00};
    pcm::Program p = m.load_com_bytes(code, "MEV.COM");
    std::optional<Entry> seen;
    pcm::Schedule s;
    s.actions = {{1000, [&] { seen = m.mouse_event(0x01, 0, 33, 44); }}};
    Exit e = m.run_program(p, s);
    EXPECT_EQ(e.kind, ExitKind::Terminate);
    EXPECT_EQ(m.peek8(p.psp, 0x11F), 33);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->returned);
    EXPECT_NE(seen->before.ss, p.psp);
    EXPECT_NE(seen->before.ds, p.psp);
    EXPECT_GE(e.instructions, 1000u);
}

// ---- video ------------------------------------------------------------------

Entry video(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r = Machine::client_context();
    Regs::set16(r.eax, ax);
    Regs::set16(r.ebx, bx);
    Regs::set16(r.ecx, cx);
    Regs::set16(r.edx, dx);
    return m.call_int(r, 0x10);
}

TEST(Video, TeletypeWrapsAndScrollsTheTextScreen) {
    Machine m;
    EXPECT_EQ(m.peek8(0x40, 0x49), 0x03);
    EXPECT_EQ(m.peek16(0x40, 0x4A), 80);
    EXPECT_EQ(m.peek8(0x40, 0x84), 24);
    video(m, 0x0200, 0, 0, 0x1800 + 78);           // row 24, col 78
    for (char c : std::string("XYZ")) {
        video(m, uint16_t(0x0E00 | uint8_t(c)));
    }
    // X, Y fill row 24; Z wraps to a new bottom row after the scroll.
    EXPECT_EQ(m.screen_row(23), std::string(78, ' ') + "XY");
    EXPECT_EQ(m.screen_row(24), "Z");
    EXPECT_EQ(m.cursor(), std::make_pair(24, 1));
    Entry e = video(m, 0x0300);
    EXPECT_EQ(e.after.dx(), 0x1801);
    video(m, 0x0200, 0, 0, 0x1700 + 79);
    EXPECT_EQ(video(m, 0x0800).after.ax(), 0x0700 | 'Y');
    EXPECT_EQ(video(m, 0x0F00).after.ax(), 0x5003);
}

TEST(Video, GraphicsModeKeepsAGridAndFlagsDirectTextWrites) {
    pcm::Config c;
    c.video_mode = 0x12;
    Machine m(c);
    EXPECT_EQ(m.screen_rows(), 30);
    EXPECT_EQ(m.peek8(0x40, 0x84), 29);
    video(m, 0x0200, 0, 0, 0x0205);
    video(m, 0x0941, 0x000E, 3);                    // 'A' x3, colour 0Eh
    EXPECT_EQ(m.screen_row(2), "     AAA");
    EXPECT_EQ(m.screen_attr(2, 6), 0x0E);
    EXPECT_EQ(m.cursor(), std::make_pair(2, 5));    // 09h leaves the cursor
    // A program that writes B800 directly in graphics mode is recorded.
    Bytes code = {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41,
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    m.run_program(m.load_com_bytes(code, "B8.COM"));
    ASSERT_EQ(m.anomalies().size(), 1u);
    EXPECT_NE(m.anomalies()[0].what.find("graphics mode"), std::string::npos);
    EXPECT_EQ(m.screen_char(0, 0), ' ');
}

TEST(Video, DirectTextWritesAreTraced) {
    Machine m;
    // mov ax,B800h; mov es,ax; mov word es:[00A2h],1E41h; mov ax,4C00h; int 21h
    Bytes code = {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0xA2, 0x00, 0x41, 0x1E,
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    m.run_program(m.load_com_bytes(code, "T.COM"));
    ASSERT_EQ(m.screen_trace().size(), 1u);
    auto& w = m.screen_trace()[0];
    EXPECT_EQ(w.row, 1);
    EXPECT_EQ(w.col, 1);
    EXPECT_EQ(w.ch, 'A');
    EXPECT_EQ(w.attr, 0x1E);
    EXPECT_EQ(m.screen_row(1), " A");
}

pcm::Config screen(uint8_t mode, uint8_t page) {
    pcm::Config c;
    c.video_mode = mode;
    c.display_page = page;
    return c;
}

// 40-column text: 2 KiB pages, cells at (row * 40 + col) * 2 of the page.
TEST(Video, FortyColumnTextPages) {
    Machine m(screen(0x01, 3));
    EXPECT_EQ(m.screen_cols(), 40);
    EXPECT_EQ(m.peek16(0x40, 0x4A), 40);
    EXPECT_EQ(m.peek16(0x40, 0x4C), 0x0800);
    EXPECT_EQ(m.peek16(0x40, 0x4E), 3 * 0x0800);
    EXPECT_EQ(m.text_cell(2, 5), (FarPtr{uint16_t(3 * 0x0800 + (2 * 40 + 5) * 2), 0xB800}));
    EXPECT_EQ(video(m, 0x0F00).after.ax(), 0x2801);
    EXPECT_EQ(video(m, 0x0F00).after.bx() >> 8, 3);
}

// EGA graphics with pages: a grid per page; 09h on the active page only.
TEST(Video, MultiPageGraphicsKeepsAGridPerPage) {
    Machine m(screen(0x10, 1));
    EXPECT_EQ(m.screen_rows(), 25);
    video(m, 0x0200, 0x0100, 0, 0x0304);            // page 1, row 3, col 4
    video(m, 0x0942, 0x010C, 2);                    // 'B' x2 on page 1
    EXPECT_EQ(m.screen_row(3), "    BB");
    EXPECT_EQ(m.screen_attr(3, 4), 0x0C);
    video(m, 0x0501);                               // page 1 again: the grid stays
    EXPECT_EQ(m.screen_row(3), "    BB");
    video(m, 0x0500);                               // page 0 is its own grid
    EXPECT_EQ(m.screen_row(3), "");
    EXPECT_THROW(video(m, 0x0943, 0x010C, 1), Fault);   // page 1 is not active now
}

// INT 16h 01h answers "no keystroke" (ZF set); channel 2 counts down at
// the configured clocks per instruction, read through the latch command.
TEST(Hardware, Int16HasNoKeyAndChannel2CountsDown) {
    pcm::Config c;
    c.pit_clocks_per_instruction = 10;
    Machine m(c);
    Bytes code = {
        0xE4, 0x61, 0x0C, 0x01, 0xE6, 0x61,   // in al, 61h; or al, 1; out 61h, al   (gate on)
        0xB0, 0xB4, 0xE6, 0x43,        // mov al, B4h; out 43h, al    (counter 2, lo/hi, mode 2)
        0xB0, 0x00, 0xE6, 0x42,        // mov al, 0; out 42h, al
        0xE6, 0x42,                    // out 42h, al                 (count 65536)
        0x90, 0x90, 0x90, 0x90,        // 4 x nop
        0xB0, 0x80, 0xE6, 0x43,        // mov al, 80h; out 43h, al    (latch counter 2)
        0xE4, 0x42, 0x88, 0xC3,        // in al, 42h; mov bl, al
        0xE4, 0x42, 0x88, 0xC7,        // in al, 42h; mov bh, al
        0xB4, 0x01, 0xCD, 0x16,        // mov ah, 1; int 16h
        0x9C, 0x59,                    // pushf; pop cx
        0xB8, 0x00, 0x4C, 0xCD, 0x21,  // mov ax, 4C00h; int 21h
    };
    m.run_program(m.load_com_bytes(code, "C2.COM"));
    const pcm::DosCall& end = m.dos_calls().back();
    EXPECT_EQ(end.regs.bx(), uint16_t(65536 - 10 * 6));   // from the count's last byte to the latch: 6 instructions
    EXPECT_NE(end.regs.cx() & pcm::FLAG_ZF, 0u);
    EXPECT_TRUE(m.stray_calls().empty());
}

}  // namespace

// Channel 2 counts down one clock an instruction in mode 2 while port 61h's
// gate bit is on, its latch holds the count for the next two reads, and
// with the gate off it holds still.
TEST(Timer, Channel2CountsInstructionsWhileGatedAndLatches) {
    Machine m;
    Bytes code = {0xE4, 0x61, 0x0C, 0x01, 0xE6, 0x61,   // in al, 61h; or al, 1; out 61h, al: gate on
                  0xB0, 0xB4, 0xE6, 0x43,               // channel 2, low then high byte, mode 2
                  0xB0, 0xE8, 0xE6, 0x42,               // count 1000 (03E8h): low byte,
                  0xB0, 0x03, 0xE6, 0x42,               // high byte: counting starts
                  0x90, 0x90,                           // two instructions
                  0xB0, 0x80, 0xE6, 0x43,               // latch channel 2
                  0x90, 0x90, 0x90,                     // the latch holds meanwhile
                  0xE4, 0x42, 0xE4, 0x42,               // the latched count, low and high
                  0xE4, 0x42, 0xE4, 0x42,               // the count as it runs
                  0xE4, 0x61, 0x24, 0xFE, 0xE6, 0x61,   // gate off
                  0x90,
                  0xE4, 0x42, 0xE4, 0x42,               // held
                  0x90, 0x90,
                  0xE4, 0x42, 0xE4, 0x42,               // still held
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    m.run_program(m.load_com_bytes(code, "C2.COM"));
    std::vector<pcm::PortAccess> reads;
    uint64_t started = 0, latched = 0, gated_off = 0;
    for (const pcm::PortAccess& a : m.port_trace()) {
        if (a.write && a.port == 0x42) {
            started = a.icount;
        } else if (a.write && a.port == 0x43 && a.value == 0x80) {
            latched = a.icount;
        } else if (a.write && a.port == 0x61 && !(a.value & 1)) {
            gated_off = a.icount;
        } else if (!a.write && a.port == 0x42) {
            reads.push_back(a);
        }
    }
    ASSERT_EQ(reads.size(), 8u);
    auto count_at = [&](uint64_t t) { return uint32_t(1000 - (t - started) % 1000); };
    auto word = [&](size_t i) { return reads[i].value | reads[i + 1].value << 8; };
    EXPECT_EQ(word(0), count_at(latched)) << "the latched count";
    EXPECT_EQ(reads[2].value, count_at(reads[2].icount) & 0xFF) << "running: each byte from its own moment";
    EXPECT_EQ(reads[3].value, count_at(reads[3].icount) >> 8);
    EXPECT_LT(count_at(reads[2].icount), word(0));
    EXPECT_EQ(word(4), count_at(gated_off)) << "the gate off holds the count";
    EXPECT_EQ(word(6), word(4));
    EXPECT_EQ(m.port61() & 1, 0);
}
