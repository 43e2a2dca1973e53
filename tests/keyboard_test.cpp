// The Pause key trap: KORVE.COM's INT 09h handler in the PC model, driven
// byte by byte. Every byte is stored in last_scan_code; E1h alone is
// acknowledged here (port 61h pulse, end of interrupt) and raises
// pause_flag; every other byte reaches the previous handler (the model
// BIOS, which reads port 60h again and ends the interrupt itself).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input_helpers.h"
#include "korve_fixture.h"
#include "sequence_helpers.h"

namespace {

constexpr uint8_t PAUSE_PREFIX = 0xE1;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
constexpr uint16_t KEYBOARD_CONTROL_PORT = 0x61;

const std::vector<uint8_t> PAUSE_MAKE = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
const std::vector<uint8_t> PAUSE_CHAINED = {0x1D, 0x45, 0x9D, 0xC5};
const std::vector<uint8_t> CTRL_PAUSE = {0xE0, 0x46, 0xE0, 0xC6};

pcm::Config with_port61(uint8_t value)
{
    pcm::Config c;
    c.port61_initial = value;
    return c;
}

class KeyboardTrap : public Installed {
protected:
    explicit KeyboardTrap(pcm::Config config = {}) : Installed(config) {}

    void SetUp() override
    {
        ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);
        ASSERT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));
        m.watch_memory(korve.block_segment(), 0, field::signature_text);
    }

    // A store into the block's fields as a step: its width, field and value.
    std::string store_step(const pcm::MemoryWrite& w) const
    {
        const uint32_t offset = w.linear - uint32_t(korve.block_segment()) * 16;
        return std::string(w.size == 2 ? "word" : w.size == 1 ? "byte" : "dword") + " +" + steps::hex2(offset) +
               " = " + steps::hex4(w.value);
    }
    static std::string word_step(uint16_t offset, uint16_t value)
    {
        return "word +" + steps::hex2(offset) + " = " + steps::hex4(value);
    }

    void TearDown() override
    {
        for (const auto& a : m.anomalies()) {
            ADD_FAILURE() << "anomaly: " << a.what << " at " << std::hex << a.at.seg << ":" << a.at.off;
        }
    }

    // One byte through the manager's INT 09h as a hardware interrupt of the
    // idle client. Checks what holds for every byte: registers, flags and
    // the interrupted stack come back whole, the byte is stored whole, one
    // end of interrupt is sent in all, and the byte is either trapped here
    // or chained once, never both.
    void press(uint8_t byte)
    {
        SCOPED_TRACE("byte " + std::to_string(byte));
        const pcm::Regs ctx = loud_context();
        const auto stack = fill_client_stack(m, ctx);
        const size_t ports_before = m.port_trace().size();
        const size_t stores_before = m.memory_writes().size();
        const std::vector<uint8_t> bios_before = m.bios_keyboard_bytes();
        const uint16_t pause_before = korve.word(field::pause_flag);
        const uint8_t port61_before = m.port61();

        const pcm::Entry e = m.key_interrupt(ctx, byte);

        expect_returned_whole(e);
        EXPECT_EQ(client_stack(m, ctx), stack) << "the interrupted stack above SP was written";
        EXPECT_EQ(e.handler, korve.handler("keyboard_handler"));
        EXPECT_EQ(e.eois, 1u);
        EXPECT_FALSE(m.in_service(1));
        EXPECT_EQ(korve.word(field::last_scan_code), byte);

        // Everything the entry did at the ports and in the block, in order:
        // port 60h read once with no status read, the byte stored whole, and
        // for E1h the read of 61h, the pulse, the end of interrupt, then the flag.
        std::vector<std::pair<uint64_t, std::string>> events;
        for (size_t i = ports_before; i < m.port_trace().size(); ++i) {
            const pcm::PortAccess& p = m.port_trace()[i];
            const std::string who = p.at.seg == korve.code_segment()       ? ""
                                    : p.at.seg == m.bios_keyboard_handler().seg ? "previous handler: "
                                                                              : "elsewhere: ";
            events.emplace_back(p.icount, who + (p.write ? steps::out(p.port, static_cast<uint8_t>(p.value))
                                                         : steps::in(p.port)));
        }
        for (size_t i = stores_before; i < m.memory_writes().size(); ++i) {
            events.emplace_back(m.memory_writes()[i].icount, store_step(m.memory_writes()[i]));
        }
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> got;
        for (const auto& ev : events) {
            got.push_back(ev.second);
        }
        std::vector<std::string> want = {steps::in(KEYBOARD_DATA_PORT), word_step(field::last_scan_code, byte)};
        if (byte == PAUSE_PREFIX) {
            for (const std::string& s :
                 {steps::in(KEYBOARD_CONTROL_PORT), steps::out(KEYBOARD_CONTROL_PORT, port61_before | 0x80),
                  steps::out(KEYBOARD_CONTROL_PORT, port61_before & 0x7F), steps::out(PIC_COMMAND_PORT, 0x20),
                  word_step(field::pause_flag, 1)}) {
                want.push_back(s);
            }
        } else {
            want.push_back("previous handler: " + steps::in(KEYBOARD_DATA_PORT));
            want.push_back("previous handler: " + steps::out(PIC_COMMAND_PORT, 0x20));
        }
        steps::expect_sequence(got, want);

        if (byte == PAUSE_PREFIX) {
            EXPECT_EQ(e.bios_keyboard_calls, 0u) << "E1h reached the previous handler";
            EXPECT_EQ(m.bios_keyboard_bytes(), bios_before);
            EXPECT_EQ(korve.word(field::pause_flag), 1u);
        } else {
            EXPECT_EQ(e.bios_keyboard_calls, 1u) << "byte not chained exactly once";
            std::vector<uint8_t> bios_expected = bios_before;
            bios_expected.push_back(byte);
            EXPECT_EQ(m.bios_keyboard_bytes(), bios_expected);
            EXPECT_EQ(korve.word(field::pause_flag), pause_before);
        }
    }

    void press_all(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) {
            press(b);
        }
    }
};

// The Pause make code with port 61h starting from several values, bit 7
// set among them: both E1h bytes are trapped, the four others reach the
// previous handler in order.
class PauseKey : public KeyboardTrap, public ::testing::WithParamInterface<uint8_t> {
protected:
    PauseKey() : KeyboardTrap(with_port61(GetParam())) {}
};

TEST_P(PauseKey, TrapsBothPrefixBytesAndChainsTheRest)
{
    ASSERT_EQ(m.port61(), GetParam());
    ASSERT_EQ(korve.word(field::pause_flag), 0u);
    const size_t bios_before = m.bios_keyboard_bytes().size();

    for (uint8_t b : PAUSE_MAKE) {
        press(b);
        if (b == PAUSE_PREFIX) {
            // Until the next byte arrives the trapped one is what is stored.
            EXPECT_EQ(korve.word(field::last_scan_code), 0x00E1u);
            EXPECT_EQ(korve.word(field::pause_flag), 1u);
        }
    }

    const std::vector<uint8_t> chained(m.bios_keyboard_bytes().begin() + bios_before, m.bios_keyboard_bytes().end());
    EXPECT_EQ(chained, PAUSE_CHAINED);
    EXPECT_EQ(korve.word(field::last_scan_code), 0x00C5u);
    EXPECT_EQ(korve.word(field::pause_flag), 1u);
    EXPECT_EQ(m.port61(), GetParam() & 0x7F) << "bit 7 ends clear, the other bits as they were";
    EXPECT_EQ(m.port_writes(KEYBOARD_CONTROL_PORT).size(), 4u) << "two pulses, one per E1h";
}

INSTANTIATE_TEST_SUITE_P(Port61, PauseKey, ::testing::Values(0x30, 0xB0, 0x00, 0xFF, 0x4C, 0x80),
                         [](const auto& info) { return "port61_" + std::to_string(info.param); });

using KeyboardChain = KeyboardTrap;

// Ctrl+Pause sends no E1h: all of it goes on, and the flag keeps whatever
// value it had.
TEST_F(KeyboardChain, CtrlPausePassesWholeAndLeavesTheFlag)
{
    for (uint16_t start : {0, 1}) {
        SCOPED_TRACE("pause_flag " + std::to_string(start));
        korve.set_word(field::pause_flag, start);
        const size_t bios_before = m.bios_keyboard_bytes().size();
        press_all(CTRL_PAUSE);
        const std::vector<uint8_t> chained(m.bios_keyboard_bytes().begin() + bios_before,
                                           m.bios_keyboard_bytes().end());
        EXPECT_EQ(chained, CTRL_PAUSE);
        EXPECT_EQ(korve.word(field::pause_flag), start);
        EXPECT_EQ(korve.word(field::last_scan_code), 0x00C6u);
    }
}

// Every byte value: E1h alone is trapped, every other one is chained once,
// and the whole word is rewritten each time (a high byte left from before
// shows a byte store).
TEST_F(KeyboardChain, EveryByteValueIsStoredWholeAndOnlyE1hIsTrapped)
{
    std::vector<uint8_t> expected_chain = m.bios_keyboard_bytes();
    for (unsigned v = 0; v < 256; ++v) {
        SCOPED_TRACE("byte " + std::to_string(v));
        const uint8_t b = static_cast<uint8_t>(v);
        korve.set_word(field::last_scan_code, static_cast<uint16_t>(0xA500 | (b ^ 0xFF)));
        korve.set_word(field::pause_flag, 0);
        press(b);
        EXPECT_EQ(korve.word(field::last_scan_code), b);
        EXPECT_EQ(korve.word(field::pause_flag), b == PAUSE_PREFIX ? 1u : 0u);
        if (b != PAUSE_PREFIX) {
            expected_chain.push_back(b);
        }
    }
    EXPECT_EQ(m.bios_keyboard_bytes(), expected_chain);
}

// Only a client clears the flag, through the pointer of function 6; more
// presses before that leave it at 1.
TEST_F(KeyboardChain, FlagStaysSetUntilAClientClearsIt)
{
    press_all(PAUSE_MAKE);
    ASSERT_EQ(korve.word(field::pause_flag), 1u);
    press_all(PAUSE_MAKE);
    press_all({0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8});
    press_all(PAUSE_MAKE);
    EXPECT_EQ(korve.word(field::pause_flag), 1u);

    pcm::Regs ctx = loud_context();
    pcm::Regs::set16(ctx.eax, KORVE_SVC_PAUSE_PTR);
    const pcm::Entry svc = m.call_int(ctx, 0x61);
    ASSERT_TRUE(svc.returned);
    const uint16_t seg = svc.after.ax(), off = svc.after.bx();
    EXPECT_EQ(seg, korve.block_segment());
    EXPECT_EQ(off, field::pause_flag);
    EXPECT_EQ(m.peek16(seg, off), 1u);

    m.poke16(seg, off, 0);
    press_all({0x1E, 0x9E, 0x1D, 0x45, 0x9D, 0xC5});
    EXPECT_EQ(korve.word(field::pause_flag), 0u) << "the manager set the flag without an E1h";
    press(PAUSE_PREFIX);
    EXPECT_EQ(m.peek16(seg, off), 1u);
}

// A previous INT 09h handler of the test's own, hooked before the manager is
// installed: it stores the flags it is entered with at 0000:04F0 and goes on
// to the model BIOS handler.
constexpr uint16_t FLAGS_SLOT = 0x04F0;

std::vector<uint8_t> flag_recorder(pcm::FarPtr next)
{
    return {
        0x9C,                    // pushf
        0x1E,                    // push ds
        0x50,                    // push ax
        0x53,                    // push bx
        0x89, 0xE3,              // mov bx, sp
        0x36, 0x8B, 0x47, 0x06,  // mov ax, ss:[bx+6]   the flags pushed first
        0x31, 0xDB,              // xor bx, bx
        0x8E, 0xDB,              // mov ds, bx
        0xA3, static_cast<uint8_t>(FLAGS_SLOT), static_cast<uint8_t>(FLAGS_SLOT >> 8),  // mov [04F0h], ax
        0x5B,                    // pop bx
        0x58,                    // pop ax
        0x1F,                    // pop ds
        0x9D,                    // popf
        0xEA, static_cast<uint8_t>(next.off), static_cast<uint8_t>(next.off >> 8),      // jmp far next
        static_cast<uint8_t>(next.seg), static_cast<uint8_t>(next.seg >> 8),
    };
}

// The previous handler is entered with the flags of the interrupt: IF clear
// (and TF), whatever the interrupted program had.
TEST(KeyboardInterruptFlag, PreviousHandlerIsEnteredWithInterruptsDisabled)
{
    pcm::Machine m;
    const pcm::FarPtr recorder = m.place_code(flag_recorder(m.bios_keyboard_handler()));
    m.set_vector(0x09, recorder);
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    ASSERT_EQ(korve.dword(field::old_keyboard_vector), (uint32_t(recorder.seg) << 16) | recorder.off);

    for (uint32_t extra : {0u, pcm::FLAG_DF | pcm::FLAG_ZF, pcm::FLAG_CF | pcm::FLAG_DF | 0x08D4u}) {
        for (uint8_t b : {0x1D, 0xE0, 0xC5, 0x00, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(b) + " flags " + std::to_string(extra));
            pcm::Regs ctx = pcm::Machine::client_context();
            ctx.eflags = 0x0002u | pcm::FLAG_IF | extra;
            m.poke16(0, FLAGS_SLOT, 0xFFFF);
            const pcm::Entry e = m.key_interrupt(ctx, b);
            expect_returned_whole(e);
            const uint16_t seen = m.peek16(0, FLAGS_SLOT);
            ASSERT_NE(seen, 0xFFFFu) << "the previous handler did not run";
            EXPECT_EQ(seen & pcm::FLAG_IF, 0u) << "interrupts enabled before the chain";
            EXPECT_EQ(seen & pcm::FLAG_TF, 0u);
        }
    }
    EXPECT_TRUE(m.anomalies().empty());
}

// A client that enables interrupts and loops 3000 times, for a key byte to
// arrive while it runs.
const std::vector<uint8_t> LOOPING_CLIENT = {
    0xFB,              // sti
    0xB9, 0xB8, 0x0B,  // mov cx, 3000
    0x49,              // dec cx
    0x75, 0xFD,        // jnz $-1
    0xCD, 0x20,        // int 20h
};

// A timer interrupt that becomes pending at any point while a keyboard byte
// is handled, on the trapped and on the chained path, is taken only after
// the handler's return to the interrupted program: nothing enables
// interrupts on the way.
TEST(KeyboardInterruptFlag, NoInterruptIsTakenInsideTheHandler)
{
    pcm::Machine m;
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    const std::vector<uint8_t>& client = LOOPING_CLIENT;
    constexpr uint64_t KEY_AT = 100;  // instructions into the client's loop

    for (uint8_t byte : {PAUSE_PREFIX, uint8_t{0x1D}}) {
        uint64_t handler_length = 0;
        for (uint64_t d = 1; d == 1 || d <= handler_length + 2; ++d) {
            SCOPED_TRACE("byte " + std::to_string(byte) + ", IRQ 0 raised " + std::to_string(d) +
                         " instructions after the key");
            const pcm::Program p = m.load_com_bytes(client, "LOOP.COM");
            const size_t first = m.entries().size();
            const uint64_t t0 = m.instructions();
            pcm::Schedule s;
            s.keys.push_back({t0 + KEY_AT, byte});
            s.actions.push_back({t0 + KEY_AT + d, [&m] { m.raise_irq(0); }});
            ASSERT_EQ(m.run_program(p, s).kind, pcm::ExitKind::Int20);

            const pcm::Entry* key = nullptr;
            const pcm::Entry* timer = nullptr;
            for (size_t i = first; i < m.entries().size(); ++i) {
                const pcm::Entry& e = m.entries()[i];
                if (e.kind == pcm::Entry::Kind::Irq && e.irq == 1) {
                    key = &e;
                } else if (e.kind == pcm::Entry::Kind::Irq && e.irq == 0) {
                    timer = &e;
                }
            }
            ASSERT_NE(key, nullptr);
            ASSERT_NE(timer, nullptr);
            ASSERT_TRUE(key->returned);
            EXPECT_EQ(key->before.diff(key->after), "");
            handler_length = key->instructions;
            EXPECT_EQ(timer->before.cs, p.psp) << "timer interrupt taken inside the keyboard handler";
            EXPECT_EQ(korve.word(field::last_scan_code), byte);
            if (d <= handler_length) {
                // Pending at the keyboard handler's return: taken before the
                // client's next instruction.
                EXPECT_EQ(timer->before.ecx, key->after.ecx);
            }
        }
    }
    EXPECT_TRUE(m.anomalies().empty());
}

// A handler hooked in front of the manager may enable interrupts and call it
// as an interrupt (STI, PUSHF, far call). The manager leaves the flag as it
// finds it: a timer interrupt raised at any instruction of its keyboard
// handler is then taken at that very instruction, on both paths.
TEST(KeyboardInterruptFlag, EnteredWithInterruptsEnabledTheyStayEnabled)
{
    pcm::Machine m;
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    const pcm::FarPtr manager = korve.handler("keyboard_handler");
    // sti; pushf; call far keyboard_handler; iret
    m.set_vector(0x09, m.place_code({0xFB, 0x9C, 0x9A, static_cast<uint8_t>(manager.off),
                                     static_cast<uint8_t>(manager.off >> 8), static_cast<uint8_t>(manager.seg),
                                     static_cast<uint8_t>(manager.seg >> 8), 0xCF}));
    const std::vector<uint8_t>& client = LOOPING_CLIENT;
    constexpr uint64_t KEY_AT = 100;

    for (uint8_t byte : {PAUSE_PREFIX, uint8_t{0x1D}}) {
        int inside = 0;
        for (uint64_t d = 1; d < 80; ++d) {
            SCOPED_TRACE("byte " + std::to_string(byte) + ", IRQ 0 raised " + std::to_string(d) +
                         " instructions after the key");
            const pcm::Program p = m.load_com_bytes(client, "LOOP.COM");
            const size_t first = m.entries().size();
            const uint64_t t0 = m.instructions();
            std::optional<uint64_t> raised;
            pcm::Schedule s;
            s.keys.push_back({t0 + KEY_AT, byte});
            s.actions.push_back({t0 + KEY_AT + d, [&] {
                                     if (m.regs().cs == manager.seg) {
                                         raised = m.instructions();
                                         m.raise_irq(0);
                                     }
                                 }});
            ASSERT_EQ(m.run_program(p, s).kind, pcm::ExitKind::Int20);
            EXPECT_EQ(korve.word(field::last_scan_code), byte);
            if (!raised) {
                continue;  // outside the manager's code: in the front handler, the previous one or the client
            }
            ++inside;
            const pcm::Entry* timer = nullptr;
            for (size_t i = first; i < m.entries().size(); ++i) {
                if (m.entries()[i].kind == pcm::Entry::Kind::Irq && m.entries()[i].irq == 0) {
                    timer = &m.entries()[i];
                }
            }
            ASSERT_NE(timer, nullptr);
            EXPECT_EQ(timer->before.cs, manager.seg) << "not taken inside the keyboard handler";
            EXPECT_EQ(timer->icount, *raised) << "held off by the keyboard handler";
            EXPECT_TRUE(timer->returned);
            EXPECT_EQ(timer->before.diff(timer->after), "");
        }
        EXPECT_GT(inside, 20) << "too few instructions of the handler probed";
    }
    EXPECT_TRUE(m.anomalies().empty());
}

}  // namespace
