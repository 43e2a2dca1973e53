// Mouse tracking on the real binary: what KORVE.COM asks of the INT 33h
// driver at installation, for every kind of answer, and what its event
// routine makes of the driver's calls.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "handler_helpers.h"
#include "input_helpers.h"
#include "install_helpers.h"
#include "korve_fixture.h"

namespace {

constexpr uint8_t MOUSE_INT = 0x33;
constexpr uint16_t MOUSE_EVENT_MASK = 0x7F;
constexpr uint16_t MOUSE_RANGE_MAX = 200;
const std::string DRIVER_FOUND = "Microsoft compatible mouse driver found.";
const std::string DRIVER_NOT_FOUND = "WARNING: Microsoft compatible mouse driver not found.";

// The five mouse fields, +16h to +1Fh.
constexpr uint16_t MOUSE_FIELDS_BYTES = field::button_right + 2 - field::mouse_x;

struct DriverCase {
    const char* name;
    pcm::MouseDriver driver;
    uint16_t buttons;
    bool present;
};

const DriverCase DRIVER_CASES[] = {
    {"answers_ax_0", pcm::MouseDriver::Zero, 2, false},
    {"no_buttons", pcm::MouseDriver::Present, 0, false},
    {"two_buttons", pcm::MouseDriver::Present, 2, true},
    {"three_buttons", pcm::MouseDriver::Present, 3, true},
    {"ffff_buttons", pcm::MouseDriver::Present, 0xFFFF, true},
    {"null_vector", pcm::MouseDriver::None, 2, false},
    {"ax_unchanged", pcm::MouseDriver::Unchanged, 2, false},
};

pcm::Config with_driver(const DriverCase& c)
{
    pcm::Config config;
    config.mouse = c.driver;
    config.mouse_buttons = c.buttons;
    return config;
}

int rows_equal_to(const pcm::Machine& m, const std::string& text)
{
    int n = 0;
    for (int row = 0; row < m.screen_rows(); ++row) {
        n += m.screen_row(row) == text;
    }
    return n;
}

size_t stray_mouse_calls(const pcm::Machine& m)
{
    size_t n = 0;
    for (const auto& s : m.stray_calls()) {
        n += s.vector == MOUSE_INT;
    }
    return n;
}

class MouseDriverContract : public ::testing::TestWithParam<DriverCase> {};

// A driver counts as present only when it answers AX != 0 with a non-zero
// button count; only then are the event routine and the ranges set, in
// that order. Nothing is issued through a null INT 33h vector.
TEST_P(MouseDriverContract, InstallationAsksTheDriverAccordingToItsAnswer)
{
    const DriverCase& c = GetParam();
    pcm::Machine m(with_driver(c));
    KorveCopy korve(m);
    pcm::Exit exit;
    ASSERT_NO_THROW(exit = korve.run());
    EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
    EXPECT_EQ(exit.status, 0);

    EXPECT_EQ(rows_equal_to(m, DRIVER_FOUND), c.present ? 1 : 0);
    EXPECT_EQ(rows_equal_to(m, DRIVER_NOT_FOUND), c.present ? 0 : 1);

    const std::vector<pcm::MouseCall>& calls = m.mouse_calls();
    if (c.present) {
        const pcm::FarPtr routine = korve.handler("mouse_event_handler");
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].ax, 0x0000);
        EXPECT_EQ(calls[1].ax, 0x000C);
        EXPECT_EQ(calls[1].cx, MOUSE_EVENT_MASK);
        EXPECT_EQ(calls[1].es, routine.seg);
        EXPECT_EQ(calls[1].dx, routine.off);
        EXPECT_EQ(calls[2].ax, 0x0007);
        EXPECT_EQ(calls[2].cx, 0);
        EXPECT_EQ(calls[2].dx, MOUSE_RANGE_MAX);
        EXPECT_EQ(calls[3].ax, 0x0008);
        EXPECT_EQ(calls[3].cx, 0);
        EXPECT_EQ(calls[3].dx, MOUSE_RANGE_MAX);
        EXPECT_EQ(m.mouse_routine(), routine);
        EXPECT_EQ(m.mouse_event_mask(), MOUSE_EVENT_MASK);
    } else {
        // The reset is the only call a driver that answers gets; a bare IRET
        // sees it as a stray INT 33h; a null vector sees nothing at all.
        const size_t model_calls = c.driver == pcm::MouseDriver::Zero || c.driver == pcm::MouseDriver::Present;
        ASSERT_EQ(calls.size(), model_calls);
        if (model_calls) {
            EXPECT_EQ(calls[0].ax, 0x0000);
        }
        EXPECT_EQ(stray_mouse_calls(m), c.driver == pcm::MouseDriver::Unchanged ? 1u : 0u);
        EXPECT_TRUE(m.mouse_routine().null());
    }
    EXPECT_TRUE(m.anomalies().empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, MouseDriverContract, ::testing::ValuesIn(DRIVER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A driver is reached through any vector but 0000:0000: one whose entry
// lies at offset 0 or in segment 0 is found and set up like any other.
class MouseVectorHalves : public ::testing::TestWithParam<pcm::FarPtr> {};

TEST_P(MouseVectorHalves, DriverAtAnyNonNullAddressIsFound)
{
    const pcm::FarPtr at = GetParam();
    pcm::Machine m;
    const pcm::FarPtr driver = m.vector(MOUSE_INT);
    ASSERT_FALSE(driver.null());
    // jmp far to the model driver's entry
    m.poke_bytes(at.seg, at.off,
                 {0xEA, static_cast<uint8_t>(driver.off), static_cast<uint8_t>(driver.off >> 8),
                  static_cast<uint8_t>(driver.seg), static_cast<uint8_t>(driver.seg >> 8)});
    m.set_vector(MOUSE_INT, at);
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    EXPECT_EQ(rows_equal_to(m, DRIVER_FOUND), 1);
    ASSERT_EQ(m.mouse_calls().size(), 4u);
    EXPECT_EQ(m.mouse_calls()[0].ax, 0x0000);
    EXPECT_EQ(m.mouse_calls()[1].ax, 0x000C);
    EXPECT_EQ(m.mouse_routine(), korve.handler("mouse_event_handler"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, MouseVectorHalves,
                         ::testing::Values(pcm::FarPtr{0x0000, 0xC000}, pcm::FarPtr{0x0600, 0x0000},
                                           pcm::FarPtr{0x0100, 0xC000}),
                         [](const auto& info) {
                             char b[16];
                             std::snprintf(b, sizeof b, "at_%04X_%04X", info.param.seg, info.param.off);
                             return std::string(b);
                         });

// A driver may come back from any function with registers changed that carry
// no answer (everything but AX and BX), segments included: the set-up still
// makes the same four calls with the same arguments, and the installation
// goes on to the same end.
TEST(MouseDriverRegisters, DriverThatChangesTheOtherRegistersIsSetUpAlike)
{
    pcm::Machine m;
    const pcm::FarPtr driver = m.vector(MOUSE_INT);
    auto imm32 = [](uint8_t opcode, uint32_t v) {
        return std::vector<uint8_t>{0x66, opcode, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    // pushf; call far driver; then new ECX EDX ESI EDI EBP, DS ES FS GS; stc; iret
    std::vector<uint8_t> code = {0x9C, 0x9A, static_cast<uint8_t>(driver.off), static_cast<uint8_t>(driver.off >> 8),
                                 static_cast<uint8_t>(driver.seg), static_cast<uint8_t>(driver.seg >> 8)};
    for (const auto& part : {imm32(0xB9, 0x11112222), imm32(0xBA, 0x33334444), imm32(0xBE, 0x55556666),
                             imm32(0xBF, 0x77778888), imm32(0xBD, 0x9999AAAA)}) {
        code.insert(code.end(), part.begin(), part.end());
    }
    // push ax; mov ax,1234h; mov ds,ax; mov es,ax; mov fs,ax; mov gs,ax; pop ax; stc; iret
    code.insert(code.end(), {0x50, 0xB8, 0x34, 0x12, 0x8E, 0xD8, 0x8E, 0xC0, 0x8E, 0xE0, 0x8E, 0xE8, 0x58, 0xF9, 0xCF});
    m.set_vector(MOUSE_INT, m.place_code(code));
    KorveCopy korve(m);
    fill_text_screen(m);
    const pcm::Exit exit = korve.run();
    EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.paragraphs, 3000);
    using namespace texts;
    expect_screen(m, T8 + T9 + notice_text(korve) + T11 + T12);
    const pcm::FarPtr routine = korve.handler("mouse_event_handler");
    const std::vector<std::vector<uint16_t>> want = {
        {0x0000}, {0x000C, MOUSE_EVENT_MASK, routine.off, routine.seg}, {0x0007, 0, MOUSE_RANGE_MAX}, {0x0008, 0, MOUSE_RANGE_MAX}};
    ASSERT_EQ(m.mouse_calls().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const pcm::MouseCall& c = m.mouse_calls()[i];
        std::vector<uint16_t> got = {c.ax};
        if (c.ax == 0x000C) {
            got.insert(got.end(), {c.cx, c.dx, c.es});
        } else if (c.ax != 0x0000) {
            got.insert(got.end(), {c.cx, c.dx});
        }
        EXPECT_EQ(got, want[i]) << "call " << i;
    }
    EXPECT_EQ(m.mouse_routine(), routine);
    EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));
    for (uint8_t n : {0x00, 0x04, 0x05, 0x06}) {
        EXPECT_EQ(m.vector(n), m.default_handler(n)) << "INT " << int(n);
    }
    EXPECT_TRUE(m.anomalies().empty());
}

// Without a usable driver the five fields stay 0 whatever else happens:
// timer ticks, keys (Pause among them), and a driver event that has no
// routine to reach.
class NoMouse : public ::testing::TestWithParam<DriverCase> {};

TEST_P(NoMouse, FieldsStayZero)
{
    pcm::Machine m(with_driver(GetParam()));
    KorveCopy korve(m);
    ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
    const std::vector<uint8_t> zeros(MOUSE_FIELDS_BYTES, 0);
    const std::vector<uint8_t> keys = {0x1E, 0x9E, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0xE0, 0x48, 0xE0, 0xC8};
    const pcm::Regs ctx = loud_context();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m.interrupt(ctx, 0);
        m.key_interrupt(ctx, keys[round % keys.size()]);
        EXPECT_FALSE(m.mouse_event(0x7F, 7, 123, 45).has_value());
        ASSERT_EQ(m.peek_bytes(korve.block_segment(), field::mouse_x, MOUSE_FIELDS_BYTES), zeros);
    }
    EXPECT_EQ(korve.dword(field::tick_count), 60u);
}

std::vector<DriverCase> absent_cases()
{
    std::vector<DriverCase> v;
    for (const DriverCase& c : DRIVER_CASES) {
        if (!c.present) {
            v.push_back(c);
        }
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Drivers, NoMouse, ::testing::ValuesIn(absent_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the event routine ------------------------------------------------

struct Button {
    const char* name;
    uint16_t pressed, released;  // condition bits
    uint16_t offset;             // its flag in the block
    uint16_t state_bit;          // its bit in the driver's BX
};

const Button BUTTONS[] = {
    {"left", 0x02, 0x04, field::button_left, 0x1},
    {"right", 0x08, 0x10, field::button_right, 0x2},
    {"middle", 0x20, 0x40, field::button_middle, 0x4},
};

const Button BUTTONS_IN_STORE_ORDER[] = {BUTTONS[0], BUTTONS[2], BUTTONS[1]};

const uint16_t POSITIONS[] = {0, 200, 0x7FFF, 0x8000, 0xFFFF};
const uint16_t DRIVER_FLAGS[] = {0x0002, 0x0CD7, 0x0246, 0x0ED7};

using MouseEvents = Installed;

// Every condition mask from every start state of the flags: a press sets
// the flag, a release without a press of the same button clears it,
// anything else leaves it. The position is stored as passed; the button
// state in BX is ignored (it always says the opposite of the expected
// flags); nothing else in the block changes; the driver gets every
// register and its flags back. Mask 0 is left out: a driver never calls
// with no condition (the model does not either).
TEST_F(MouseEvents, EveryConditionMaskFromBothFlagStates)
{
    ASSERT_EQ(m.mouse_routine(), korve.handler("mouse_event_handler"));
    constexpr uint16_t BLOCK_FIELDS_BYTES = field::signature_text;
    m.watch_memory(korve.block_segment(), 0, BLOCK_FIELDS_BYTES);
    const uint32_t block_base = uint32_t(korve.block_segment()) * 16;
    unsigned n = 0;
    for (uint16_t start : {0, 1}) {
        for (uint16_t mask = 1; mask <= 0x7F; ++mask, ++n) {
            SCOPED_TRACE("mask " + std::to_string(mask) + " from flags " + std::to_string(start));
            for (const Button& b : BUTTONS) {
                korve.set_word(b.offset, start);
            }
            const uint16_t x = POSITIONS[n % 5];
            const uint16_t y = POSITIONS[(n / 5 + 1) % 5];
            std::vector<uint8_t> expected = m.peek_bytes(korve.block_segment(), 0, BLOCK_FIELDS_BYTES);
            auto put = [&expected](uint16_t offset, uint16_t v) {
                expected[offset] = static_cast<uint8_t>(v);
                expected[offset + 1] = static_cast<uint8_t>(v >> 8);
            };
            put(field::mouse_x, x);
            put(field::mouse_y, y);
            uint16_t bx = static_cast<uint16_t>(0xFFF8u & (n * 0x9E37u));
            for (const Button& b : BUTTONS) {
                const uint16_t flag = (mask & b.pressed) ? 1 : (mask & b.released) ? 0 : start;
                put(b.offset, flag);
                if (!flag) {
                    bx |= b.state_bit;
                }
            }

            // The stores, each one 16-bit word: x, then y, then the flags of the
            // buttons this call reports, left, middle, right.
            std::vector<std::pair<uint32_t, uint32_t>> stores = {{field::mouse_x, x}, {field::mouse_y, y}};
            for (const Button& b : BUTTONS_IN_STORE_ORDER) {
                if (mask & (b.pressed | b.released)) {
                    stores.emplace_back(b.offset, (mask & b.pressed) ? 1 : 0);
                }
            }
            const size_t stores_before = m.memory_writes().size();

            const auto e = m.mouse_event(mask, bx, x, y, static_cast<uint16_t>(n * 3), static_cast<uint16_t>(-n),
                                         DRIVER_FLAGS[n % 4]);
            ASSERT_TRUE(e.has_value());
            std::vector<std::pair<uint32_t, uint32_t>> made;
            for (size_t i = stores_before; i < m.memory_writes().size(); ++i) {
                const pcm::MemoryWrite& w = m.memory_writes()[i];
                EXPECT_EQ(w.size, 2) << "field +" << std::hex << w.linear - block_base << " not one word store";
                made.emplace_back(w.linear - block_base, w.value);
            }
            EXPECT_EQ(made, stores);
            EXPECT_EQ(e->handler, korve.handler("mouse_event_handler"));
            expect_returned_whole(*e);
            EXPECT_EQ(e->eois, 0u);
            EXPECT_EQ(m.peek_bytes(korve.block_segment(), 0, BLOCK_FIELDS_BYTES), expected);
        }
    }
    EXPECT_TRUE(m.anomalies().empty());
}

// The driver may call the routine with interrupts enabled or disabled; the
// routine neither enables nor disables them. A timer interrupt raised at
// any instruction of the routine is taken right there when the driver's
// flags have IF set, and only after the return to the driver when they have
// it clear; either way the event and the tick are both recorded and the
// driver gets its registers back.
TEST_F(MouseEvents, TickInsideTheRoutineFollowsTheDriversInterruptFlag)
{
    const std::vector<uint8_t> body = {0xFB};  // sti, then a stretch of NOPs for the client to be in
    std::vector<uint8_t> code = body;
    const auto stretch = nops(600);
    code.insert(code.end(), stretch.begin(), stretch.end());
    const pcm::FarPtr routine = korve.handler("mouse_event_handler");
    constexpr uint16_t MASK = 0x0A;  // left and right pressed
    uint64_t length = 0;
    {
        const auto e = m.mouse_event(MASK, 0, 1, 2);
        ASSERT_TRUE(e.has_value());
        length = e->instructions;
    }
    ASSERT_GT(length, 4u);

    for (const bool driver_if : {true, false}) {
        for (uint64_t k = 1; k < length; ++k) {
            SCOPED_TRACE(std::string(driver_if ? "IF set" : "IF clear") + ", IRQ 0 raised at instruction " +
                         std::to_string(k) + " of " + std::to_string(length));
            const pcm::Program client = m.load_com_bytes(client_image(code), "CLIENT.COM");
            const uint32_t ticks = korve.dword(field::tick_count);
            const uint16_t x = static_cast<uint16_t>(10 + k), y = static_cast<uint16_t>(300 - k);
            const size_t first = m.entries().size();
            const uint64_t t0 = m.instructions() + 50;
            std::optional<pcm::Entry> event;
            pcm::Schedule s;
            s.actions.push_back({t0, [&] {
                                     event = m.mouse_event(MASK, 3, x, y, 0, 0,
                                                           driver_if ? 0x0202 | 0x0CD5 : 0x0002 | 0x0CD5);
                                 }});
            s.actions.push_back({t0 + k, [&] { m.raise_irq(0); }});
            ASSERT_EQ(m.run_program(client, s).kind, pcm::ExitKind::Terminate);

            ASSERT_TRUE(event.has_value());
            expect_returned_whole(*event);
            EXPECT_EQ(event->handler, routine);
            const pcm::Entry* tick = nullptr;
            for (size_t i = first; i < m.entries().size(); ++i) {
                if (m.entries()[i].kind == pcm::Entry::Kind::Irq && m.entries()[i].irq == 0) {
                    ASSERT_EQ(tick, nullptr) << "more than one timer entry";
                    tick = &m.entries()[i];
                }
            }
            ASSERT_NE(tick, nullptr);
            EXPECT_TRUE(tick->returned);
            EXPECT_EQ(tick->before.diff(tick->after), "");
            if (driver_if) {
                EXPECT_EQ(tick->before.cs, routine.seg) << "not taken inside the routine";
                EXPECT_EQ(tick->icount, t0 + k) << "held off by the routine";
                EXPECT_EQ(event->bios_timer_calls, tick->bios_timer_calls);
            } else {
                EXPECT_EQ(tick->before.cs, client.psp) << "taken inside the routine";
                EXPECT_GT(tick->icount, event->icount + event->instructions - 1);
            }
            EXPECT_EQ(korve.dword(field::tick_count), ticks + 1);
            EXPECT_EQ(korve.word(field::mouse_x), x);
            EXPECT_EQ(korve.word(field::mouse_y), y);
            EXPECT_EQ(korve.word(field::button_left), 1u);
            EXPECT_EQ(korve.word(field::button_right), 1u);
            korve.set_word(field::button_left, 0);
            korve.set_word(field::button_right, 0);
            m.clear_traces();
        }
    }
    EXPECT_TRUE(m.anomalies().empty());
}

}  // namespace
