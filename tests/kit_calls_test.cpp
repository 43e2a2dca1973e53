// The kit's presence test without side effects (korve_installed), the
// bounded wait (korve_wait_ticks when the count stops) and the rate check
// (korve_check_rate, korve_rate_class) on the real KORVE.COM in the PC
// model, inside KITCLI.COM.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client_run.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;

std::vector<uint8_t> vector_table(const pcm::Machine& m)
{
    return m.peek_bytes(0, 0, 1024);
}

// A program that sets timer channel 0 to `divisor` and ends, as a game does.
ClientRun set_divisor(pcm::Machine& m, uint16_t divisor)
{
    const std::vector<uint8_t> code = {0xB0, 0x36, 0xE6, 0x43,                               // mov al,36h; out 43h,al
                                       0xB0, uint8_t(divisor), 0xE6, 0x40,                   // low byte
                                       0xB0, uint8_t(divisor >> 8), 0xE6, 0x40,              // high byte
                                       0xB8, 0x00, 0x4C, 0xCD, 0x21};                        // mov ax,4C00h; int 21h
    ClientRun r;
    r.program = m.load_com_bytes(code, "SETDIV.COM");
    r.exit = m.run_program(r.program);
    return r;
}

// korve_installed: no vector, a bare IRET, a foreign owner that answers
// function 2 with a pointer of its own, the manager. It answers, and no
// vector and no byte of the manager changes.
TEST(KitInstalled, AnswersWithoutChangingAnything)
{
    // cmp ax,2; jne iret; mov ax,C000h; mov bx,0008h; iret
    const std::vector<uint8_t> foreign = {0x3D, 0x02, 0x00, 0x75, 0x06, 0xB8, 0x00, 0xC0, 0xBB, 0x08, 0x00, 0xCF};
    enum class Owner { Null, BareIret, Foreign, Manager };
    struct Case {
        const char* what;
        Owner owner;
        const char* answer;
    };
    const Case cases[] = {
        {"null INT 61h vector", Owner::Null, "00000000"},
        {"INT 61h a bare IRET", Owner::BareIret, "00000000"},
        {"a foreign owner answering function 2 with BX = 0008h", Owner::Foreign, "00000000"},
        {"the manager", Owner::Manager, "00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcm::Config config;
        if (c.owner != Owner::Null) {
            config.null_vectors.clear();
        }
        pcm::Machine m(config);
        std::vector<uint8_t> image;
        uint16_t manager = 0;
        if (c.owner == Owner::Foreign) {
            m.set_vector(0x61, m.place_code(foreign));
        } else if (c.owner == Owner::Manager) {
            KorveCopy korve(m);
            const pcm::Exit e = korve.run();
            ASSERT_EQ(e.kind, pcm::ExitKind::Resident);
            manager = korve.code_segment();
            image = m.peek_bytes(manager, 0, size_t(e.paragraphs) * 16);
        }
        const std::vector<uint8_t> before = vector_table(m);
        m.clear_traces();
        const ClientRun r = run_client(m, "KITCLI.COM", " I");
        ASSERT_EQ(r.exit.status, 0) << r.output;
        EXPECT_EQ(lines_of(r.output).at("INSTALLED"), std::vector<std::string>{c.answer}) << r.output;
        EXPECT_EQ(vector_table(m), before) << "a vector changed";
        for (const pcm::DosCall& d : m.dos_calls()) {
            EXPECT_NE(d.ah, 0x25) << "INT 21h function 25h";
        }
        if (c.owner == Owner::Manager) {
            EXPECT_EQ(m.peek_bytes(manager, 0, image.size()), image)
                << "a byte of the manager changed";
        }
        // Function 0 is never issued; function 2 only through a non-null vector.
        std::vector<uint16_t> functions;
        for (const pcm::Entry& e : m.entries()) {
            if (e.vector == 0x61) {
                functions.push_back(e.before.ax());
            }
        }
        for (const pcm::StrayCall& s : m.stray_calls()) {
            if (s.vector == 0x61) {
                functions.push_back(s.regs.ax());
            }
        }
        EXPECT_EQ(functions, c.owner == Owner::Null ? std::vector<uint16_t>{} : std::vector<uint16_t>{2});
    }
}

class KitWait : public Installed {};

// The count stopped: INT 08h back at the BIOS's handler, as a program that
// gives back the vector it found leaves it. The wait ends STALLED after 3
// BIOS ticks instead of waiting for ever, with the caller's interrupt flag.
TEST_F(KitWait, EndsStalledAfterThreeBiosTicksWhenTheCountStops)
{
    m.set_vector(TIMER_VECTOR, m.bios_timer_handler());
    for (const char* tail : {" W 28", " W 28 1"}) {
        SCOPED_TRACE(tail);
        const uint32_t bios = m.bios_ticks();
        pcm::Schedule s;
        s.irq0_every = 5000;
        const ClientRun r = run_client(m, "KITCLI.COM", tail, s);
        ASSERT_EQ(r.exit.status, 0) << r.output;
        const auto l = lines_of(r.output);
        EXPECT_EQ(hex(l.at("RESULT")[0]), static_cast<uint32_t>(KORVE_WAIT_STALLED));
        EXPECT_EQ(hex(l.at("E")[0]), 0u);
        EXPECT_EQ(m.bios_ticks() - bios, 3u) << "every timer interrupt of the run fell in the wait";
        EXPECT_EQ(l.at("IF"), std::vector<std::string>{std::string(tail).size() > 5 ? "00000000" : "00000001"});
    }
}

// How long a wait on a stopped count lasts: the BIOS now gets every timer
// interrupt, so its third tick is the third interrupt: 2 to 3 timer
// periods, about 10 to 15 ms at the 200.03 Hz the timer keeps after a
// program put INT 08h back, 110 to 165 ms if the timer is at 18.2 Hz too.
// The model's timer counts one clock an instruction; the run's start-up and
// reports take a few hundred instructions beside the wait.
TEST(KitWaitStalled, LastsTwoToThreeTimerPeriods)
{
    for (const uint16_t divisor : {uint16_t(5965), uint16_t(0)}) {
        SCOPED_TRACE(divisor);
        pcm::Machine mm;
        KorveCopy korve(mm);
        ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        set_divisor(mm, divisor);
        mm.set_vector(TIMER_VECTOR, mm.bios_timer_handler());
        const uint32_t period = divisor ? divisor : 65536u;
        pcm::Schedule s;
        s.irq0_from_pit = true;
        const uint64_t start = mm.instructions();
        const ClientRun r = run_client(mm, "KITCLI.COM", " W 28", s);
        const uint64_t took = mm.instructions() - start;
        ASSERT_EQ(r.exit.status, 0) << r.output;
        EXPECT_EQ(lines_of(r.output).at("RESULT"), std::vector<std::string>{"00000001"});
        EXPECT_GT(took, 2u * period);
        EXPECT_LT(took, 3u * period + 2000u);
        std::printf("wait on a stopped count at divisor %u: %.1f ms of the timer's clock (whole run)\n",
                    unsigned(divisor), double(took) * 1000.0 / KORVE_PIT_HZ);
    }
}

// The rate check against channel 2 at the timer's input clock (one per
// instruction in the model), IRQ 0 at channel 0's rate: the manager's
// divisor, the BIOS's, a game's 1000 Hz, and a count that has stopped.
// Port 61h comes back as it was; so does the caller's interrupt flag.
TEST(KitRate, ClassifiesTheRateAgainstChannel2)
{
    struct Case {
        const char* what;
        uint16_t divisor;   // written by a program before the check (0: 65536)
        bool stopped;       // INT 08h given back to the BIOS
        int rate;
        uint32_t centihertz;  // 0 when stopped
    };
    const Case cases[] = {
        {"200.03 Hz as installed", 5965, false, KORVE_RATE_OK, 20003},
        {"divisor 0: 18.2 Hz", 0, false, KORVE_RATE_STANDARD, 1820},
        {"divisor 1193: 1000 Hz", 1193, false, KORVE_RATE_OTHER, 100015},
        {"the count stopped", 5965, true, KORVE_RATE_STOPPED, 0},
    };
    for (const Case& c : cases) {
        for (const char* tail : {" R", " R 1"}) {
            SCOPED_TRACE(std::string(c.what) + tail);
            pcm::Machine mm;
            KorveCopy korve(mm);
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
            set_divisor(mm, c.divisor);
            if (c.stopped) {
                mm.set_vector(TIMER_VECTOR, mm.bios_timer_handler());
            }
            const uint8_t port61 = mm.port61();
            pcm::Schedule s;
            s.irq0_from_pit = true;
            const uint64_t start = mm.instructions();
            const ClientRun r = run_client(mm, "KITCLI.COM", tail, s);
            ASSERT_EQ(r.exit.status, 0) << r.output;
            const auto l = lines_of(r.output);
            EXPECT_EQ(hex(l.at("RATE")[0]), static_cast<uint32_t>(c.rate)) << r.output;
            const uint32_t chz = hex(l.at("CHZ")[0]);
            EXPECT_NEAR(double(chz), double(c.centihertz), c.centihertz * 0.002) << r.output;
            EXPECT_EQ(mm.port61(), port61) << "port 61h as found";
            EXPECT_EQ(l.at("IF"), std::vector<std::string>{std::string(tail).size() > 2 ? "00000000" : "00000001"});
            // 0.1 s to 0.25 s of channel 2's clock, one clock an instruction.
            EXPECT_LT(mm.instructions() - start, 298295u + 70000u);
            EXPECT_TRUE(mm.anomalies().empty());
        }
    }
}

// korve_rate_class at the edges of each class.
TEST(KitRate, ClassesAtTheirEdges)
{
    pcm::Machine m;
    const std::pair<uint32_t, int> cases[] = {
        {0, KORVE_RATE_STOPPED},      {1, KORVE_RATE_OTHER},        {1749, KORVE_RATE_OTHER},
        {1750, KORVE_RATE_STANDARD},  {1820, KORVE_RATE_STANDARD},  {1900, KORVE_RATE_STANDARD},
        {1901, KORVE_RATE_OTHER},     {19799, KORVE_RATE_OTHER},    {19800, KORVE_RATE_OK},
        {20003, KORVE_RATE_OK},       {20200, KORVE_RATE_OK},       {20201, KORVE_RATE_OTHER},
    };
    std::vector<uint32_t> rates;
    for (const auto& [chz, rate] : cases) {
        rates.push_back(chz);
    }
    const std::vector<uint32_t> classes = kitcli_map(m, 'C', rates);
    for (size_t i = 0; i < classes.size(); ++i) {
        EXPECT_EQ(classes[i], static_cast<uint32_t>(cases[i].second)) << "centihertz " << cases[i].first;
    }
}

}  // namespace
