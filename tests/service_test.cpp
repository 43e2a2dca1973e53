// The service interrupt INT 61h of the real KORVE.COM: the function table
// over every value of AX, the register and flag contract, function 0's
// vectors, function 3's INT 23h, and the interrupt flag kept off throughout.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "handler_helpers.h"
#include "korve_fixture.h"

namespace {

constexpr uint8_t SERVICE_VECTOR = 0x61;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint8_t BREAK_VECTOR = 0x23;

constexpr uint16_t KEEP = 0xFFFF;   // in the table: BX unchanged
constexpr uint16_t BLOCK = 0xFFFE;  // in the table: AX = the block's segment

// Function number -> AX and BX on return.
struct Function {
    uint16_t ax;
    uint16_t ax_out;  // BLOCK, or a value
    uint16_t bx_out;  // KEEP, or a value
};
// Function 1 (the count) is answered from the block at the time of the call.
const Function FUNCTIONS[] = {
    {0, 0xFFFF, KEEP},  {2, BLOCK, 0x0008}, {3, 0x0003, KEEP},
    {4, BLOCK, 0x0016}, {5, BLOCK, 0x001A}, {6, BLOCK, 0x000C},
};

class Service : public Installed {
protected:
    pcm::Entry call(const pcm::Regs& ctx) { return m.call_int(ctx, SERVICE_VECTOR); }
    pcm::Entry call(uint16_t ax, uint16_t bx = 0x5A5A)
    {
        pcm::Regs ctx = pcm::Machine::client_context();
        pcm::Regs::set16(ctx.eax, ax);
        pcm::Regs::set16(ctx.ebx, bx);
        return call(ctx);
    }

    // What the caller must find: its registers with AX and BX as the table says.
    pcm::Regs expected(const pcm::Regs& ctx, const pcm::Entry& e) const
    {
        pcm::Regs r = ctx;
        r.cs = e.before.cs;
        r.ss = e.before.ss;
        r.eip = e.before.eip;
        const uint16_t ax = ctx.ax();
        if (ax == 1) {
            const uint32_t count = korve.dword(field::tick_count);
            pcm::Regs::set16(r.eax, static_cast<uint16_t>(count >> 16));
            pcm::Regs::set16(r.ebx, static_cast<uint16_t>(count));
        }
        for (const Function& f : FUNCTIONS) {
            if (f.ax == ax) {
                pcm::Regs::set16(r.eax, f.ax_out == BLOCK ? korve.block_segment() : f.ax_out);
                if (f.bx_out != KEEP) {
                    pcm::Regs::set16(r.ebx, f.bx_out);
                }
            }
        }
        return r;
    }

    bool manager_vectors() const
    {
        return m.vector(0x23) == korve.handler("break_handler") &&
               m.vector(0x05) == korve.handler("print_screen_handler") &&
               m.vector(0x24) == korve.handler("critical_error_handler") &&
               m.vector(0x09) == korve.handler("keyboard_handler");
    }
};

pcm::Regs random_context(std::mt19937& rng, uint16_t ax)
{
    constexpr uint32_t ARITHMETIC = 0x0001 | 0x0004 | 0x0010 | 0x0040 | 0x0080 | 0x0800;
    pcm::Regs r;
    r.eax = (rng() & 0xFFFF0000u) | ax;
    r.ebx = rng();
    r.ecx = rng();
    r.edx = rng();
    r.esi = rng();
    r.edi = rng();
    r.ebp = rng();
    // SP even and with room below it for the frame; the upper half patterned.
    r.esp = (rng() & 0xFFFF0000u) | ((0x0200 + rng() % 0xFD00) & 0xFFFEu);
    r.ds = static_cast<uint16_t>(rng());
    r.es = static_cast<uint16_t>(rng());
    r.fs = static_cast<uint16_t>(rng());
    r.gs = static_cast<uint16_t>(rng());
    r.eflags = 0x0002 | (rng() & (ARITHMETIC | pcm::FLAG_IF | pcm::FLAG_DF));
    return r;
}

// Every AX with random registers and flags: 7 to FFFFh change nothing,
// 0 to 6 change AX and BX only, as the table says.
TEST_F(Service, EveryFunctionNumberWithRandomRegisters)
{
    korve.set_dword(field::tick_count, 0x12345678u);
    call(0);  // break_handler on INT 23h, for function 3
    ASSERT_TRUE(manager_vectors());
    m.clear_traces();

    std::mt19937 rng(0x61616161);
    int failures = 0;
    uint32_t flag_mix = 0;
    for (uint32_t ax = 0; ax <= 0xFFFF && failures < 10; ++ax) {
        const pcm::Regs ctx = random_context(rng, static_cast<uint16_t>(ax));
        flag_mix |= 1u << ((ctx.eflags & pcm::FLAG_CF) ? 0 : 1);
        flag_mix |= 1u << ((ctx.eflags & pcm::FLAG_IF) ? 2 : 3);
        flag_mix |= 1u << ((ctx.eflags & pcm::FLAG_DF) ? 4 : 5);
        const pcm::Entry e = call(ctx);
        const std::string diff = expected(ctx, e).diff(e.after);
        if (!diff.empty()) {
            ADD_FAILURE() << "AX=" << std::hex << ax << ": " << diff;
            ++failures;
        }
        if (ax % 4096 == 4095) {
            m.clear_traces();  // keeps the traces small; nothing of them is checked here
        }
    }
    EXPECT_EQ(flag_mix, 0x3Fu);
    EXPECT_TRUE(manager_vectors());
    EXPECT_EQ(korve.dword(field::tick_count), 0x12345678u);
    EXPECT_TRUE(m.stray_calls().empty());
    EXPECT_TRUE(m.unhandled_dos_calls().empty());
    EXPECT_TRUE(m.anomalies().empty());
}

TEST_F(Service, GetTicksGivesHighWordInAxLowWordInBx)
{
    const std::pair<uint32_t, std::pair<uint16_t, uint16_t>> cases[] = {
        {0x0001FFFFu, {0x0001, 0xFFFF}},
        {0xFFFF0000u, {0xFFFF, 0x0000}},
        {0x00000000u, {0x0000, 0x0000}},
    };
    for (const auto& [count, answer] : cases) {
        SCOPED_TRACE(count);
        korve.set_dword(field::tick_count, count);
        const pcm::Entry e = call(1, 0x1111);
        EXPECT_EQ(e.after.ax(), answer.first);
        EXPECT_EQ(e.after.bx(), answer.second);
        EXPECT_EQ(e.after.edx, e.before.edx);  // not DX:AX
    }
}

TEST_F(Service, PresentSetsTheFourVectorsInOrderAndAgain)
{
    const pcm::FarPtr order[] = {korve.handler("break_handler"), korve.handler("print_screen_handler"),
                                 korve.handler("critical_error_handler"), korve.handler("keyboard_handler")};
    const uint8_t vectors[] = {0x23, 0x05, 0x24, 0x09};
    // DOS gave INT 23h and 24h back to their owners when the installer went resident.
    ASSERT_FALSE(manager_vectors());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first call" : "second call");
        m.clear_traces();
        const pcm::Entry e = call(0, 0xBEEF);
        EXPECT_EQ(e.after.ax(), 0xFFFF);
        EXPECT_EQ(e.after.bx(), 0xBEEF);
        std::vector<pcm::VectorWrite> writes;
        for (const pcm::VectorWrite& w : m.vector_trace()) {
            if (w.source == pcm::VectorWrite::Source::Dos25) {
                writes.push_back(w);
            }
        }
        ASSERT_EQ(writes.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(writes[i].vector, vectors[i]);
            EXPECT_EQ(writes[i].value, order[i]);
        }
        EXPECT_TRUE(manager_vectors());
    }

}

// Function 0 sets INT 09h again but never reads it: old_keyboard_vector stays
// as the installer found it. So a TSR that hooked INT 09h after the manager,
// and passes every byte on to it, is out of the keyboard chain once a client
// calls function 0, and every byte still reaches the previous handler once.
TEST_F(Service, PresentDropsAKeyboardHandlerHookedInFrontAndKeepsTheOldVector)
{
    const uint32_t old_keyboard = korve.dword(field::old_keyboard_vector);
    ASSERT_EQ(old_keyboard, uint32_t(m.bios_keyboard_handler().seg) << 16 | m.bios_keyboard_handler().off);
    const pcm::FarPtr manager = korve.handler("keyboard_handler");
    // inc word [cs:count]; jmp far [cs:next]; count dw 0; next dd keyboard_handler
    std::vector<uint8_t> code = {0x2E, 0xFF, 0x06, 0, 0, 0x2E, 0xFF, 0x2E, 0, 0, 0, 0,
                                 static_cast<uint8_t>(manager.off), static_cast<uint8_t>(manager.off >> 8),
                                 static_cast<uint8_t>(manager.seg), static_cast<uint8_t>(manager.seg >> 8)};
    const pcm::FarPtr tsr = m.place_code(code);
    const uint16_t count_at = tsr.off + 10, next_at = tsr.off + 12;
    m.poke16(tsr.seg, tsr.off + 3, count_at);
    m.poke16(tsr.seg, tsr.off + 8, next_at);
    m.set_vector(0x09, tsr);

    struct Step {
        const char* what;
        bool call_present;   // a client calls function 0 first
        uint8_t byte;
        uint16_t tsr_calls;  // the TSR's count after the byte
    };
    const Step steps[] = {
        {"TSR in front", false, 0x1E, 1},
        {"after function 0", true, 0x30, 1},
        {"after function 0 again", true, 0x9E, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.call_present) {
            EXPECT_EQ(call(0).after.ax(), 0xFFFF);
            EXPECT_EQ(m.vector(0x09), manager);
        }
        EXPECT_EQ(korve.dword(field::old_keyboard_vector), old_keyboard);
        const size_t bios_before = m.bios_keyboard_bytes().size();
        const pcm::Entry e = m.key_interrupt(pcm::Machine::client_context(), st.byte);
        EXPECT_TRUE(e.returned);
        EXPECT_EQ(e.before.diff(e.after), "");
        EXPECT_EQ(e.handler, st.call_present ? manager : tsr);
        EXPECT_EQ(m.peek16(tsr.seg, count_at), st.tsr_calls);
        EXPECT_EQ(korve.word(field::last_scan_code), st.byte);
        EXPECT_EQ(e.bios_keyboard_calls, 1u);
        ASSERT_EQ(m.bios_keyboard_bytes().size(), bios_before + 1);
        EXPECT_EQ(m.bios_keyboard_bytes().back(), st.byte);
        EXPECT_EQ(e.eois, 1u);
    }
    EXPECT_TRUE(m.anomalies().empty());
}

TEST_F(Service, RaiseBreakIssuesInt23WithInterruptsOff)
{
    call(0);
    ASSERT_EQ(m.vector(BREAK_VECTOR), korve.handler("break_handler"));

    // With break_handler in place: nothing changes.
    m.clear_traces();
    pcm::Regs ctx = pcm::Machine::client_context();
    pcm::Regs::set16(ctx.eax, 3);
    pcm::Entry e = call(ctx);
    EXPECT_EQ(expected(ctx, e).diff(e.after), "");
    auto breaks = entries_of(m, BREAK_VECTOR);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].handler, korve.handler("break_handler"));
    EXPECT_EQ(breaks[0].before.eflags & pcm::FLAG_IF, 0u);
    EXPECT_TRUE(m.stray_calls().empty());

    // Another handler: inc word [cs:count]; pushf; pop word [cs:flags]; iret.
    std::vector<uint8_t> code = {0x2E, 0xFF, 0x06, 0, 0, 0x9C, 0x2E, 0x8F, 0x06, 0, 0, 0xCF, 0, 0, 0, 0};
    const pcm::FarPtr handler = m.place_code(code);
    const uint16_t count_at = handler.off + 12, flags_at = handler.off + 14;
    m.poke16(handler.seg, handler.off + 3, count_at);
    m.poke16(handler.seg, handler.off + 9, flags_at);
    m.set_vector(BREAK_VECTOR, handler);
    for (uint16_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        e = call(ctx);
        EXPECT_EQ(m.peek16(handler.seg, count_at), n);
        EXPECT_EQ(m.peek16(handler.seg, flags_at) & pcm::FLAG_IF, 0u);
        EXPECT_EQ(expected(ctx, e).diff(e.after), "");
    }
}

// INT 23h handlers of DOS programs use the registers freely. Whatever the
// handler on INT 23h leaves in them, function 3 returns the caller's own,
// with AX = 3 and BX as it was.
TEST_F(Service, RaiseBreakGivesBackTheCallersRegistersWhateverTheHandlerLeaves)
{
    auto mov16 = [](uint8_t opcode, uint16_t v) {
        return std::vector<uint8_t>{opcode, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    };
    auto mov32 = [](uint8_t opcode, uint32_t v) {
        return std::vector<uint8_t>{0x66, opcode, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    const std::vector<uint8_t> loads_segments = {0x8E, 0xD8, 0x8E, 0xC0, 0xF9};  // mov ds,ax; mov es,ax; stc
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> body;  // between the call counter and the IRET
    };
    const Case cases[] = {
        {"AX BX CX DX", {mov16(0xB8, 0x1111), mov16(0xBB, 0x2222), mov16(0xB9, 0x3333), mov16(0xBA, 0x4444)}},
        {"every general register in full",
         {mov32(0xB8, 0x11111111), mov32(0xBB, 0x22222222), mov32(0xB9, 0x33333333), mov32(0xBA, 0x44444444),
          mov32(0xBE, 0x55555555), mov32(0xBF, 0x66666666), mov32(0xBD, 0x77777777)}},
        {"AX BX CX DX, DS, ES and the flags",
         {mov16(0xB8, 0x0000), mov16(0xBB, 0xFFFF), mov16(0xB9, 0x0003), mov16(0xBA, 0x0006), loads_segments}},
    };
    call(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // inc word [cs:count]; body; iret; count
        std::vector<uint8_t> code = {0x2E, 0xFF, 0x06, 0, 0};
        for (const auto& part : c.body) {
            code.insert(code.end(), part.begin(), part.end());
        }
        code.push_back(0xCF);
        const uint16_t count_offset = static_cast<uint16_t>(code.size());
        code.insert(code.end(), {0, 0});
        const pcm::FarPtr handler = m.place_code(code);
        m.poke16(handler.seg, handler.off + 3, static_cast<uint16_t>(handler.off + count_offset));
        m.set_vector(BREAK_VECTOR, handler);
        for (const uint32_t flags : {0x0002u | pcm::FLAG_IF | pcm::FLAG_CF, 0x0002u | 0x08D4u | pcm::FLAG_DF}) {
            pcm::Regs ctx = pcm::Machine::client_context();
            ctx.eflags = flags;
            pcm::Regs::set16(ctx.eax, KORVE_SVC_RAISE_BREAK);
            const uint16_t before = m.peek16(handler.seg, handler.off + count_offset);
            const pcm::Entry e = call(ctx);
            EXPECT_EQ(m.peek16(handler.seg, handler.off + count_offset), before + 1) << "the handler did not run";
            EXPECT_EQ(expected(ctx, e).diff(e.after), "");
        }
    }
}

// IRQ 0 pending at INT 61h with IF clear: the service takes no timer
// interrupt, whatever the function, and leaves IF clear.
TEST_F(Service, NoTimerInterruptInsideTheServiceWhenPendingOnEntry)
{
    korve.set_dword(field::tick_count, 0x00020003u);
    for (uint16_t ax : {0, 1, 2, 3, 4, 5, 6, 7, 0x100, 0xFFFF}) {
        SCOPED_TRACE(ax);
        pcm::Regs ctx = pcm::Machine::client_context();
        ctx.eflags &= ~pcm::FLAG_IF;
        pcm::Regs::set16(ctx.eax, ax);
        m.clear_traces();
        m.raise_irq(0);
        const pcm::Entry e = call(ctx);
        EXPECT_TRUE(entries_of(m, TIMER_VECTOR).empty());
        EXPECT_TRUE(m.pending(0));
        EXPECT_EQ(korve.dword(field::tick_count), 0x00020003u);
        EXPECT_EQ(expected(ctx, e).diff(e.after), "");
        m.reset_pic();
    }
}

// IRQ 0 raised while the CPU is inside the service: taken right after the
// service's IRET when the caller had IF set, after the caller's STI when not.
TEST_F(Service, TimerInterruptRaisedInsideTheServiceWaitsForTheCaller)
{
    struct Case {
        const char* caller;
        std::vector<uint8_t> body;  // from 100h
        uint16_t taken_at;          // the client's IP when IRQ 0 is taken
    };
    // mov ax, 1; int 61h at 101h..105h; the return lands at 106h.
    const Case cases[] = {
        {"IF set", {0xFB, 0xB8, 0x01, 0x00, 0xCD, 0x61, 0x90, 0x90, 0x90}, 0x106},
        // cli ...; nop; sti; nop: the STI shadow lets the NOP at 108h run first.
        {"IF clear", {0xFA, 0xB8, 0x01, 0x00, 0xCD, 0x61, 0x90, 0xFB, 0x90, 0x90, 0x90}, 0x109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        korve.set_dword(field::tick_count, 0x0004FFFFu);
        m.clear_traces();
        const pcm::Program client = m.load_com_bytes(client_image(c.body), "CLIENT.COM");
        bool raised = false;
        std::vector<uint32_t> service_flags;
        bool returned = false;
        const pcm::Schedule s = probe_each_instruction(m.instructions(), 200, [&](uint64_t) {
            const pcm::Regs r = m.regs();
            returned |= r.cs == client.psp && r.ip() >= 0x106;
            if (r.cs == korve.code_segment() && !returned) {
                service_flags.push_back(r.eflags);
                if (!raised) {
                    raised = true;
                    m.raise_irq(0);
                }
            }
        });
        ASSERT_EQ(m.run_program(client, s).kind, pcm::ExitKind::Terminate);
        ASSERT_TRUE(raised);
        EXPECT_TRUE(std::none_of(service_flags.begin(), service_flags.end(),
                                 [](uint32_t f) { return (f & pcm::FLAG_IF) != 0; }));

        const auto services = entries_of(m, SERVICE_VECTOR);
        const auto timer = entries_of(m, TIMER_VECTOR);
        ASSERT_EQ(services.size(), 1u);
        ASSERT_EQ(timer.size(), 1u);
        EXPECT_EQ(timer[0].before.cs, client.psp);
        EXPECT_EQ(timer[0].before.ip(), c.taken_at);
        // The service answered the count from before the tick.
        EXPECT_EQ(services[0].after.ax(), 0x0004);
        EXPECT_EQ(services[0].after.bx(), 0xFFFF);
        EXPECT_EQ(korve.dword(field::tick_count), 0x00050000u);
        EXPECT_TRUE(m.anomalies().empty());
    }
}

}  // namespace
