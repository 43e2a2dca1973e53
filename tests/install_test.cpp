// Installation sequence on the real KORVE.COM: the presence check, the texts
// on the screen, the hooks and their order, what lasts after each exit, the
// state block as installed, the start-up stack and the mouse set-up.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "install_helpers.h"
#include "sequence_helpers.h"

namespace {

using pcm::FarPtr;
using pcm::VectorWrite;

constexpr uint16_t RESIDENT_PARAGRAPHS = 3000;
constexpr uint8_t EXIT_VECTORS[] = {0x00, 0x04, 0x05, 0x06};

std::map<uint8_t, FarPtr> vectors_of(const pcm::Machine& m, std::initializer_list<uint8_t> ns)
{
    std::map<uint8_t, FarPtr> v;
    for (uint8_t n : ns) {
        v[n] = m.vector(n);
    }
    return v;
}

// ---- presence check and the installation sequence ---------------------------

// A handler found on INT 61h before the start, and the AX it answers function 0 with.
struct Foreign {
    std::vector<uint8_t> code;
    uint16_t answer;
};

// The FFFFh handler answers only a call with AX = 0, so a probe with another
// function number would read as a foreign owner.
const Foreign ANSWERS_FFFF = {{0x85, 0xC0, 0x75, 0x03, 0xB8, 0xFF, 0xFF, 0xCF}, 0xFFFF};  // test ax,ax; jnz +3; mov ax,FFFFh; iret
const Foreign LEAVES_AX = {{0xCF}, 0x0000};                                                // iret
const Foreign ANSWERS_OTHER = {{0xB8, 0x34, 0x12, 0xCF}, 0x1234};                          // mov ax,1234h; iret
// Leaves AX but changes every other register a DOS program may use, segments and flags included.
const Foreign CHANGES_REGISTERS = {{0x66, 0xBB, 0x11, 0x11, 0x11, 0x11, 0x66, 0xB9, 0x22, 0x22, 0x22, 0x22,
                                    0x66, 0xBA, 0x33, 0x33, 0x33, 0x33, 0x66, 0xBE, 0x44, 0x44, 0x44, 0x44,
                                    0x66, 0xBF, 0x55, 0x55, 0x55, 0x55, 0x66, 0xBD, 0x66, 0x66, 0x66, 0x66,
                                    0xBB, 0x34, 0x12,              // mov bx,1234h
                                    0x8E, 0xDB, 0x8E, 0xC3,        // mov ds,bx; mov es,bx
                                    0x8E, 0xE3, 0x8E, 0xEB,        // mov fs,bx; mov gs,bx
                                    0xF9, 0xFD, 0xCF},             // stc; std; iret
                                   0x0000};

struct PresenceCase {
    const char* name;
    const Foreign* int61;  // null: the INT 61h vector is null
    bool installs;
    pcm::MouseDriver mouse = pcm::MouseDriver::Present;
    // Where the INT 61h handler is put. Only 0000:0000 is the null vector: a
    // handler at offset 0 or in segment 0 is a handler like any other.
    FarPtr at = {0x0100, 0xC000};
};

const PresenceCase PRESENCE_CASES[] = {
    {"NullVector", nullptr, true},
    {"AnswersFFFF", &ANSWERS_FFFF, false},
    {"LeavesAxZero", &LEAVES_AX, true},
    {"AnswersSomethingElse", &ANSWERS_OTHER, true},
    {"LeavesAxChangesTheRest", &CHANGES_REGISTERS, true},
    {"MouseResetAnswersZero", &LEAVES_AX, true, pcm::MouseDriver::Zero},
    {"MouseVectorNull", nullptr, true, pcm::MouseDriver::None},
    {"AnswersFFFFAtOffset0", &ANSWERS_FFFF, false, pcm::MouseDriver::Present, {0x0000, 0xC000}},
    {"AnswersFFFFInSegment0", &ANSWERS_FFFF, false, pcm::MouseDriver::Present, {0x0600, 0x0000}},
    {"LeavesAxAtOffset0", &LEAVES_AX, true, pcm::MouseDriver::Present, {0x0000, 0xC000}},
    {"LeavesAxInSegment0", &LEAVES_AX, true, pcm::MouseDriver::Present, {0x0600, 0x0000}},
};

class PresenceCheck : public ::testing::TestWithParam<PresenceCase> {};

// The whole start on a 386 as one ordered trace (below the 386 the start
// ends after the warning: processor_class_test.cpp): the start-up's vector
// reads, the two vector saves, the three timer writes, the read
// of INT 61h and the presence call, the texts, the six hooks, the mouse
// set-up, the exit processing and the exit. Moving any step past another
// fails here.
TEST_P(PresenceCheck, TextsVectorsAndExit)
{
    const PresenceCase& c = GetParam();
    pcm::Config cfg;
    cfg.mouse = c.mouse;
    pcm::Machine m(cfg);
    KorveCopy korve(m);
    if (c.int61) {
        m.poke_bytes(c.at.seg, c.at.off, c.int61->code);
        m.set_vector(0x61, c.at);
    }
    const auto before = vectors_of(m, {0x00, 0x04, 0x05, 0x06, 0x08, 0x09, 0x23, 0x24, 0x61});
    fill_text_screen(m);
    m.clear_traces();

    const pcm::Exit exit = korve.run();

    const std::string notice = notice_text(korve);
    ASSERT_GE(notice.size(), 3u);
    EXPECT_EQ(notice.substr(notice.size() - 2), "\r\n");
    using namespace texts;
    const bool mouse_found = c.mouse == pcm::MouseDriver::Present;
    std::string output;
    if (!c.installs) {
        output = T4 + T5 + T6;
    } else {
        output = (c.int61 ? T7 : "") + T8 + T9 + notice + T11 + (mouse_found ? T12 : T13);
    }
    expect_screen(m, output);

    // Steps 2 and 3 run on every start.
    EXPECT_EQ(korve.word(field::old_timer_vector), before.at(0x08).off);
    EXPECT_EQ(korve.word(field::old_timer_vector + 2), before.at(0x08).seg);
    EXPECT_EQ(korve.word(field::old_keyboard_vector), before.at(0x09).off);
    EXPECT_EQ(korve.word(field::old_keyboard_vector + 2), before.at(0x09).seg);

    std::vector<std::string> want = {steps::get(0x00), steps::get(0x04), steps::get(0x05), steps::get(0x06)};
    for (const std::string& s : {steps::get(0x08), steps::get(0x09), steps::out(0x43, 0x36), steps::out(0x40, 0x4D),
                                 steps::out(0x40, 0x17), steps::get(0x61)}) {
        want.push_back(s);
    }
    if (c.int61) {
        want.push_back(steps::interrupt(0x61, 0x0000, c.int61->answer));
    }
    if (!c.installs) {
        want.push_back(steps::text(T4 + T5 + T6));
    } else {
        want.push_back(steps::text((c.int61 ? T7 : "") + T8 + T9 + notice + T11));
        for (const char* h : {"timer_handler", "service_handler", "break_handler", "print_screen_handler",
                              "critical_error_handler", "keyboard_handler"}) {
            static const std::map<std::string, uint8_t> vector_of = {
                {"timer_handler", 0x08},        {"service_handler", 0x61},
                {"break_handler", 0x23},        {"print_screen_handler", 0x05},
                {"critical_error_handler", 0x24}, {"keyboard_handler", 0x09}};
            want.push_back(steps::set(vector_of.at(h), h));
        }
        want.push_back(steps::get(0x33));
        if (c.mouse != pcm::MouseDriver::None) {
            want.push_back(steps::mouse(0x0000));
        }
        if (mouse_found) {
            want.push_back(steps::text(T12));
            want.push_back(steps::mouse(0x000C, " mask 7Fh mouse_event_handler"));
            want.push_back(steps::mouse_range(0x0007, 0, 200));
            want.push_back(steps::mouse_range(0x0008, 0, 200));
        } else {
            want.push_back(steps::text(T13));
        }
    }
    // Exit processing: the four vectors of the start-up put back, at either exit.
    for (uint8_t n : EXIT_VECTORS) {
        want.push_back(steps::set(n, before.at(n).str()));
    }
    want.push_back(c.installs ? steps::stay_resident(0, RESIDENT_PARAGRAPHS) : steps::end(1));
    const std::vector<std::string> handlers = {"timer_handler",         "service_handler",  "break_handler",
                                               "print_screen_handler",  "keyboard_handler", "mouse_event_handler",
                                               "critical_error_handler"};
    steps::expect_sequence(steps::of_run(m, [&](FarPtr p) {
                               for (const std::string& h : handlers) {
                                   if (p == korve.handler(h)) {
                                       return h;
                                   }
                               }
                               return std::string();
                           }),
                           want);
    for (const pcm::DosCall& d : m.dos_calls()) {
        EXPECT_EQ(d.caller.seg, korve.code_segment()) << "INT 21h function " << std::hex << int(d.ah);
    }

    for (uint8_t n : {0x00, 0x04, 0x05, 0x06, 0x23, 0x24}) {
        EXPECT_EQ(m.vector(n), before.at(n)) << "INT " << int(n);
    }
    if (c.installs) {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.paragraphs, RESIDENT_PARAGRAPHS);
        EXPECT_EQ(korve.word(field::installed_flag), 1);
        EXPECT_EQ(m.vector(0x08), korve.handler("timer_handler"));
        EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));
        EXPECT_EQ(m.vector(0x61), korve.handler("service_handler"));
        // The foreign INT 61h handler is not reached any more: it would leave AX at 0.
        pcm::Regs ctx = pcm::Machine::client_context();
        pcm::Regs::set16(ctx.eax, 0);
        EXPECT_EQ(m.call_int(ctx, 0x61).after.ax(), 0xFFFF);
    } else {
        EXPECT_EQ(exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(exit.status, 1);  // the documented "already resident" status
        EXPECT_EQ(korve.word(field::installed_flag), 0);
        for (uint8_t n : {0x08, 0x09, 0x61}) {
            EXPECT_EQ(m.vector(n), before.at(n)) << "INT " << int(n);
        }
        EXPECT_TRUE(m.resident().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Install, PresenceCheck, ::testing::ValuesIn(PRESENCE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- exit processing: INT 00h, 04h, 05h, 06h -------------------------------

// The vectors are hooked before the start and changed again while the program
// runs (after its start-up has saved them): both exits must put back the
// values found at the start.
TEST(Install, BothExitsPutBackTheStartupVectors)
{
    for (bool second_start : {false, true}) {
        SCOPED_TRACE(second_start ? "already installed" : "resident exit");
        pcm::Machine m;
        if (second_start) {
            KorveCopy first(m);
            ASSERT_EQ(first.run().kind, pcm::ExitKind::Resident);
        }
        KorveCopy korve(m);
        std::map<uint8_t, FarPtr> before;
        for (uint8_t n : EXIT_VECTORS) {
            before[n] = m.place_code({0xCF});
            m.set_vector(n, before[n]);
        }
        const FarPtr intruder = m.place_code({0xCF});
        // Once the start-up has read the four vectors (its first four DOS
        // calls), something else takes them.
        bool changed = false;
        pcm::Schedule s;
        for (uint64_t k = 0; k < 5000; ++k) {
            s.actions.push_back({m.instructions() + k, [&] {
                                     if (!changed && m.dos_calls().size() >= 4) {
                                         for (uint8_t n : EXIT_VECTORS) {
                                             m.set_vector(n, intruder);
                                         }
                                         changed = true;
                                     }
                                 }});
        }
        m.clear_traces();
        const pcm::Exit exit = korve.run(s);
        ASSERT_TRUE(changed) << exit.instructions << " instructions, " << m.dos_calls().size() << " DOS calls";
        ASSERT_GE(m.dos_calls().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m.dos_calls()[i].ah, 0x35);
            EXPECT_EQ(m.dos_calls()[i].al, EXIT_VECTORS[i]);
        }
        EXPECT_EQ(exit.kind, second_start ? pcm::ExitKind::Terminate : pcm::ExitKind::Resident);
        for (uint8_t n : EXIT_VECTORS) {
            EXPECT_EQ(m.vector(n), before.at(n)) << "INT " << int(n);
        }
    }
}

// ---- the state block as installed ------------------------------------------

class InstalledBlock : public Installed {};

TEST_F(InstalledBlock, FieldsAndTextsAtTheirLoadValues)
{
    const uint16_t seg = korve.block_segment();
    EXPECT_EQ(korve.word(field::heap_length), 1024);
    EXPECT_EQ(korve.word(field::stack_length), 528);
    EXPECT_EQ(korve.word(field::installed_flag), 1);
    EXPECT_EQ(korve.word(field::signature_ptr), 0x0028);
    EXPECT_EQ(korve.word(field::signature_ptr + 2), seg);
    EXPECT_EQ(korve.word(field::ident_ptr), 0x0043);
    EXPECT_EQ(korve.word(field::ident_ptr + 2), seg);
    EXPECT_EQ(korve.word(field::old_timer_vector), m.bios_timer_handler().off);
    EXPECT_EQ(korve.word(field::old_timer_vector + 2), m.bios_timer_handler().seg);
    EXPECT_EQ(korve.word(field::old_keyboard_vector), m.bios_keyboard_handler().off);
    EXPECT_EQ(korve.word(field::old_keyboard_vector + 2), m.bios_keyboard_handler().seg);
    for (uint16_t o : {field::tick_count, uint16_t(field::tick_count + 2), field::pause_flag, field::last_scan_code,
                       field::mouse_x, field::mouse_y, field::button_left, field::button_middle, field::button_right}) {
        EXPECT_EQ(korve.word(o), 0) << "+" << std::hex << o;
    }

    for (uint16_t o : {field::signature_text, field::ident_text}) {
        SCOPED_TRACE("text at +" + std::to_string(o));
        const std::string t = korve.text(o);
        EXPECT_EQ(t.size(), 26u);
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; })) << t;
    }
    // The pointers address the texts.
    EXPECT_EQ(m.peek8(seg, korve.word(field::signature_ptr)), m.peek8(seg, field::signature_text));

    // The console texts from +5Eh, in table order, byte for byte.
    using namespace texts;
    const std::string notice = notice_text(korve);
    ASSERT_GE(notice.size(), 3u);
    EXPECT_EQ(notice.substr(notice.size() - 2), "\r\n");
    EXPECT_TRUE(std::all_of(notice.begin(), notice.end() - 2, [](char ch) { return ch >= 0x20 && ch < 0x7F; }));
    std::string want;
    for (const std::string& t : {T1, T2, T3, T4, T5, T6, T7, T8, T9, notice, T11, T12, T13, T14}) {
        want += t;
        want += '\0';
    }
    const std::vector<uint8_t> got = m.peek_bytes(seg, field::console_texts, want.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), want);
}

// ---- the resident part -----------------------------------------------------

// Every routine the vectors and the mouse driver reach lies whole in the
// resident code, ahead of the transient installer, and the resident code in
// the resident paragraphs.
TEST(Install, EveryEntryPointLiesInTheResidentCode)
{
    pcm::Machine m;
    KorveCopy korve(m);
    const uint32_t from = korve.symbol("resident_code_start"), to = korve.symbol("resident_code_end");
    for (const char* name : {"timer_handler", "keyboard_handler", "service_handler", "mouse_event_handler",
                             "break_handler", "print_screen_handler", "critical_error_handler"}) {
        SCOPED_TRACE(name);
        const uint32_t at = korve.symbol(name), size = korve.symbol_size(name);
        EXPECT_GT(size, 0u);
        EXPECT_GE(at, from);
        EXPECT_LE(at + size, to);
    }
    EXPECT_LE(to, RESIDENT_PARAGRAPHS * 16u);
}

// ---- the start-up stack ----------------------------------------------------

struct StackCase {
    uint16_t at_load;
    uint16_t stored;
};

class StartupStack : public ::testing::TestWithParam<StackCase> {};

// stack_length as the start-up leaves it, and the stack the program runs on:
// in the data segment, (value / 16 + 1) paragraphs after .bss, SP at its top.
TEST_P(StartupStack, SizedFromStackLength)
{
    const StackCase& c = GetParam();
    pcm::Machine m;
    KorveCopy korve(m);
    korve.set_word(field::stack_length, c.at_load);
    const pcm::Exit exit = korve.run();
    ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);
    EXPECT_EQ(korve.word(field::stack_length), c.stored);

    const pcm::Symbols syms(dos_file("KORVE.sym"));
    const uint32_t top = syms["stack_base"] + c.stored;
    EXPECT_GE(syms["stack_base"], syms["bss_end"]);
    EXPECT_EQ(syms["stack_base"] % 16, 0u) << "the stack is whole paragraphs";
    EXPECT_LE((korve.block_segment() - korve.program().psp) * 16u + top, RESIDENT_PARAGRAPHS * 16u);
    ASSERT_FALSE(m.dos_calls().empty());
    uint32_t highest = 0;
    for (const pcm::DosCall& d : m.dos_calls()) {
        EXPECT_EQ(d.regs.ss, korve.block_segment());
        EXPECT_LT(d.regs.sp(), top);
        EXPECT_GE(d.regs.sp(), top - c.stored);
        highest = std::max<uint32_t>(highest, d.regs.sp());
    }
    // The first DOS calls come from a shallow nesting right below the top.
    EXPECT_GT(highest, top - 64);
    EXPECT_EQ(m.dos_calls().front().regs.esp >> 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Install, StartupStack,
                         ::testing::Values(StackCase{512, 528}, StackCase{0, 528}, StackCase{100, 528},
                                           StackCase{511, 528}, StackCase{527, 528}, StackCase{528, 544},
                                           StackCase{1000, 1008}, StackCase{0x7FFF, 0x8000},
                                           // unsigned: 8000h and above are large stacks, not small ones
                                           StackCase{0x8000, 0x8010}, StackCase{0x9000, 0x9010}),
                         [](const auto& info) { return std::to_string(info.param.at_load); });

// ---- a second start ---------------------------------------------------------

class SecondStart : public Installed {};

TEST_F(SecondStart, ReportsAndHooksNothing)
{
    ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);
    const uint16_t psp = korve.program().psp;
    const std::vector<uint8_t> resident_before = m.peek_bytes(psp, 0, RESIDENT_PARAGRAPHS * 16u);
    // A shell's own handlers on the three vectors, as when the second start comes.
    for (uint8_t n : {0x05, 0x23, 0x24}) {
        m.set_vector(n, m.place_code({0xCF}));
    }
    const auto before = vectors_of(m, {0x00, 0x04, 0x05, 0x06, 0x08, 0x09, 0x23, 0x24, 0x61});
    KorveCopy second(m);
    fill_text_screen(m);
    m.poke16(pcm::BIOS_DATA_SEGMENT, 0x50, 0);  // cursor home
    m.clear_traces();

    const pcm::Exit again = second.run();

    EXPECT_EQ(again.kind, pcm::ExitKind::Terminate);
    EXPECT_EQ(again.status, 1);
    using namespace texts;
    expect_screen(m, T4 + T5 + T6);

    // The copy itself only puts back the start-up vectors; the resident
    // manager's function 0 rehooks INT 23h, 05h, 24h and 09h.
    std::vector<uint8_t> own;
    std::vector<uint8_t> by_resident;
    for (const VectorWrite& w : dos25_writes(m)) {
        if (w.at.seg == second.code_segment()) {
            own.push_back(w.vector);
            EXPECT_EQ(w.value, before.at(w.vector)) << "INT " << int(w.vector);
        } else {
            EXPECT_EQ(w.at.seg, korve.code_segment());
            by_resident.push_back(w.vector);
        }
    }
    EXPECT_EQ(own, (std::vector<uint8_t>{0x00, 0x04, 0x05, 0x06}));
    EXPECT_EQ(by_resident, (std::vector<uint8_t>{0x23, 0x05, 0x24, 0x09}));

    EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));
    for (uint8_t n : {0x00, 0x04, 0x05, 0x06, 0x08, 0x23, 0x24, 0x61}) {
        EXPECT_EQ(m.vector(n), before.at(n)) << "INT " << int(n);
    }
    // The copy wrote its own block only.
    EXPECT_EQ(second.word(field::installed_flag), 0);
    EXPECT_EQ(second.word(field::old_keyboard_vector), korve.handler("keyboard_handler").off);
    const std::vector<uint8_t> resident_after = m.peek_bytes(psp, 0, RESIDENT_PARAGRAPHS * 16u);
    size_t differing = 0;
    for (size_t i = 0; i < resident_before.size(); ++i) {
        if (resident_before[i] != resident_after[i] && differing++ < 8) {
            ADD_FAILURE() << "resident byte PSP:" << std::hex << i << " changed";
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(m.resident().size(), 1u);
}

// ---- output against hooking -------------------------------------------------

// With a foreign INT 61h owner and a mouse driver, every text of steps 5
// and 7 is on the screen before the first hook, text 12 only after the
// sixth and before the mouse event handler is registered.
TEST(Install, TextsBeforeHooksAndMouseTextAfter)
{
    pcm::Config cfg;
    uint64_t total = 0;
    {
        pcm::Machine probe(cfg);
        KorveCopy k(probe);
        probe.set_vector(0x61, probe.place_code({0xCF}));
        total = k.run().instructions;
    }
    pcm::Machine m(cfg);
    KorveCopy korve(m);
    m.set_vector(0x61, m.place_code({0xCF}));
    m.clear_traces();
    std::vector<TraceSample> samples;
    const pcm::Exit exit = korve.run(sample_every_instruction(m, total, samples));
    ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);
    ASSERT_EQ(exit.instructions, total);
    ASSERT_EQ(samples.size(), total);

    using namespace texts;
    const size_t early = cells_of(T7 + T8 + T9 + notice_text(korve) + T11);
    const size_t all = early + cells_of(T12);
    EXPECT_EQ(m.screen_trace().size(), all);

    // The state of the traces when the trace entry `i` of `which` appeared.
    auto when = [&](size_t TraceSample::*which, size_t i) {
        for (const TraceSample& s : samples) {
            if (s.*which > i) {
                return s;
            }
        }
        return TraceSample{m.screen_trace().size(), m.vector_trace().size(), m.mouse_calls().size(),
                           m.dos_calls().size()};
    };
    const std::vector<uint8_t> hook_order = {0x08, 0x61, 0x23, 0x05, 0x24, 0x09};
    size_t hooks = 0;
    for (size_t i = 0; i < m.vector_trace().size() && hooks < hook_order.size(); ++i) {
        const VectorWrite& w = m.vector_trace()[i];
        if (w.source != VectorWrite::Source::Dos25) {
            continue;
        }
        SCOPED_TRACE("hook of INT " + std::to_string(w.vector));
        EXPECT_EQ(w.vector, hook_order[hooks]);
        const TraceSample s = when(&TraceSample::vectors, i);
        EXPECT_EQ(s.cells, early);
        EXPECT_EQ(s.mouse, 0u);
        ++hooks;
    }
    EXPECT_EQ(hooks, hook_order.size());
    ASSERT_GE(m.mouse_calls().size(), 2u);
    EXPECT_EQ(m.mouse_calls()[1].ax, 0x0C);
    EXPECT_EQ(when(&TraceSample::mouse, 0).cells, early);  // reset before text 12
    EXPECT_EQ(when(&TraceSample::mouse, 1).cells, all);    // registration after it
}

// ---- mouse set-up -----------------------------------------------------------

struct MouseCase {
    const char* name;
    pcm::MouseDriver driver;
    uint16_t buttons;
    bool found;
};

const MouseCase MOUSE_CASES[] = {
    {"TwoButtons", pcm::MouseDriver::Present, 2, true},
    {"ThreeButtons", pcm::MouseDriver::Present, 3, true},
    {"FFFFhButtons", pcm::MouseDriver::Present, 0xFFFF, true},
    {"NullVector", pcm::MouseDriver::None, 0, false},   // INT 33h through it would be a fault
    {"BareIret", pcm::MouseDriver::Unchanged, 0, false},
    {"ResetAnswersZero", pcm::MouseDriver::Zero, 0, false},
    {"NoButtons", pcm::MouseDriver::Present, 0, false},
};

class MouseSetup : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseSetup, DriverCallsAndText)
{
    const MouseCase& c = GetParam();
    pcm::Config cfg;
    cfg.mouse = c.driver;
    cfg.mouse_buttons = c.buttons;
    pcm::Machine m(cfg);
    KorveCopy korve(m);
    fill_text_screen(m);
    const pcm::Exit exit = korve.run();
    ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);

    using namespace texts;
    expect_screen(m, T8 + T9 + notice_text(korve) + T11 + (c.found ? T12 : T13));

    const auto& calls = m.mouse_calls();
    size_t strays_33 = static_cast<size_t>(std::count_if(m.stray_calls().begin(), m.stray_calls().end(),
                                                         [](const pcm::StrayCall& s) { return s.vector == 0x33; }));
    if (c.found) {
        const FarPtr routine = korve.handler("mouse_event_handler");
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].ax, 0x00);
        EXPECT_EQ(calls[1].ax, 0x0C);
        EXPECT_EQ(calls[1].cx, 0x7F);
        EXPECT_EQ(calls[1].dx, routine.off);
        EXPECT_EQ(calls[1].es, routine.seg);
        EXPECT_EQ(calls[2].ax, 0x07);
        EXPECT_EQ(calls[2].cx, 0);
        EXPECT_EQ(calls[2].dx, 200);
        EXPECT_EQ(calls[3].ax, 0x08);
        EXPECT_EQ(calls[3].cx, 0);
        EXPECT_EQ(calls[3].dx, 200);
        EXPECT_EQ(m.mouse_routine(), routine);
        EXPECT_EQ(m.mouse_event_mask(), 0x7F);
    } else {
        // At most the reset, and nothing after it.
        const size_t resets = c.driver == pcm::MouseDriver::None ? 0 : 1;
        EXPECT_EQ(calls.size() + strays_33, resets);
        for (const pcm::MouseCall& call : calls) {
            EXPECT_EQ(call.ax, 0x00);
        }
        EXPECT_TRUE(m.mouse_routine().null());
        EXPECT_FALSE(m.mouse_event(0x7F, 1, 10, 20).has_value());
        for (uint16_t o : {field::mouse_x, field::mouse_y, field::button_left, field::button_middle,
                           field::button_right}) {
            EXPECT_EQ(korve.word(o), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Install, MouseSetup, ::testing::ValuesIn(MOUSE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
