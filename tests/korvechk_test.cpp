// KORVECHK.COM, the checking program for DOS users, on the real KORVE.COM in
// the PC model: its line and exit status for each state of the manager, and
// that asking changed nothing. IRQ 0 every D instructions is the timer at
// divisor D against the model's channel 2 (one clock an instruction).
#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "client_run.h"
#include "clock_cases.h"
#include "handler_helpers.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08, SERVICE_VECTOR = 0x61;

const std::string ABSENT = "KORVE is not resident.\r\n";
const char* const WRONG_END =
    " Hz instead of 200.03 Hz.\r\n"
    "A program has reprogrammed the timer: start KORVE again to restore it.\r\n";
const std::string STOPPED =
    "KORVE is resident but its count has stopped: a program took back the\r\n"
    "timer interrupt (INT 08h). Restart the machine and start KORVE again.\r\n";

// Without a manager, on an 8086 too: a null vector is never called through,
// a bare IRET is not a manager.
TEST(KorveChk, SaysNotResidentAndEndsWithStatus1)
{
    for (const AbsentCase& c : ABSENT_ON_ANY_PC) {
        SCOPED_TRACE(c.what);
        pcm::Config config;
        config.cpu = c.cpu;
        const AbsentRun a = run_without_manager(config, c.null_vector, "KORVECHK.COM", "");
        EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(a.run.exit.status, 1);
        EXPECT_EQ(a.run.output, ABSENT);
        ASSERT_EQ(a.machine->stray_calls().size(), c.null_vector ? 0u : 1u);
        if (!c.null_vector) {
            EXPECT_EQ(a.machine->stray_calls()[0].regs.ax(), KORVE_SVC_TICKS_PTR) << "function 2, not function 0";
        }
        EXPECT_TRUE(a.machine->vector_trace().empty() ||
                    a.machine->vector_trace().back().source == pcm::VectorWrite::Source::DosExit);
    }
}

class KorveChkInstalled : public Installed {};

// The manager's 48000 bytes, tick_count zeroed: the count runs; the rest must not change.

std::vector<uint8_t> manager_image(const pcm::Machine& m, const KorveCopy& korve)
{
    auto b = m.peek_bytes(korve.code_segment(), 0, 48000);
    const size_t ticks = (korve.block_segment() - korve.code_segment()) * 16u + field::tick_count;
    std::fill(b.begin() + ticks, b.begin() + ticks + 4, 0);
    return b;
}

// With the manager, at its own rate, at the BIOS's, at another, and with its
// count stopped: the line, the rate measured, the status; no vector and no
// byte of the manager changed, only function 2 issued.
TEST_F(KorveChkInstalled, AnswersEachStateWithItsStatus)
{
    struct Case {
        const char* what;
        uint64_t divisor;  // 0: INT 08h back to the BIOS's handler, the count stopped
        int status;
        const char* line;  // before the rate / after it
        const char* end;
        double hz;
    };
    const Case cases[] = {
        {"divisor 5965", 5965, 0, "KORVE is resident, counting at ", " Hz.\r\n", 200.03},
        {"divisor 0", 65536, 2, "KORVE is resident but counts at ", WRONG_END,
         18.20},
        {"divisor 1193", 1193, 2, "KORVE is resident but counts at ", WRONG_END,
         1000.15},
        {"count stopped", 0, 3, nullptr, nullptr, 0},
    };
    const pcm::FarPtr timer = m.vector(TIMER_VECTOR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.set_vector(TIMER_VECTOR, c.divisor ? timer : m.bios_timer_handler());
        m.clear_traces();
        const auto vectors = m.peek_bytes(0, 0, 1024);
        korve.set_dword(field::tick_count, 0x0000FFF8u);  // the low word's carry falls inside
        const auto image = [&] { return manager_image(m, korve); };
        const auto before = image();
        pcm::Schedule s;
        s.irq0_every = c.divisor ? c.divisor : 5965;
        const ClientRun r = run_client(m, "KORVECHK.COM", "", s);
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, c.status) << r.output;
        if (c.line) {
            const std::string head = c.line, tail = c.end;
            ASSERT_GT(r.output.size(), head.size() + tail.size()) << r.output;
            EXPECT_EQ(r.output.substr(0, head.size()), head);
            EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
            const std::string rate = r.output.substr(head.size(), r.output.size() - head.size() - tail.size());
            ASSERT_TRUE(std::regex_match(rate, std::regex("[1-9][0-9]*\\.[0-9]{2}"))) << rate;
            const double hz = std::stod(rate);
            EXPECT_NEAR(hz, c.hz, c.hz * 0.0005) << r.output;
            std::printf("KORVECHK, %s, status %d:\n%s", c.what, r.exit.status, r.output.c_str());
        } else {
            EXPECT_EQ(r.output, STOPPED);
        }
        EXPECT_EQ(m.peek_bytes(0, 0, 1024), vectors) << "a vector changed";
        EXPECT_EQ(image(), before) << "the manager changed";
        for (const pcm::Entry& e : entries_of(m, SERVICE_VECTOR)) {
            EXPECT_EQ(e.before.ax(), KORVE_SVC_TICKS_PTR) << "only function 2";
        }
        EXPECT_EQ(entries_of(m, SERVICE_VECTOR).size(), 1u);
        EXPECT_EQ(m.port61(), m.config().port61_initial) << "port 61h given back";
        EXPECT_TRUE(m.stray_calls().empty());
        EXPECT_TRUE(m.anomalies().empty());
    }
}

// The command tail, read whole before anything else: /? gives the usage
// and the version (status 4), a word that is not an option is named
// (status 5, whatever else the tail holds), blanks alone are no option.
// Neither of the first two asks the manager, touches a port or a vector.
TEST_F(KorveChkInstalled, ReadsItsOptionsBeforeAskingAnything)
{
    const std::string unknown_end = "\r\nType KORVECHK /? for its options.\r\n";
    struct Case {
        const char* tail;
        int status;
        const char* word;  // named as unknown (status 5)
    };
    const Case cases[] = {
        {" /?", 4, nullptr},     {"/?", 4, nullptr},         {"\t /?  ", 4, nullptr},
        {" /?/?", 4, nullptr},   {" /? /?", 4, nullptr},     {" /X", 5, "/X"},
        {" /x", 5, "/x"},        {" FOO", 5, "FOO"},         {" /", 5, "/"},
        {" /?X", 5, "/?X"},      {" /? /Z", 5, "/Z"},        {" /Z /?", 5, "/Z"},
        {" ?", 5, "?"},          {"   ", 0, nullptr},         {" /T /?", 4, nullptr},
        {" /?/t", 4, nullptr},   {" /TX", 5, "/TX"},         {" /T /Z", 5, "/Z"},
    };
    const auto vectors = m.peek_bytes(0, 0, 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
        m.clear_traces();
        const auto image = manager_image(m, korve);
        pcm::Schedule s;
        s.irq0_every = 5965;
        const ClientRun r = run_client(m, "KORVECHK.COM", c.tail, s);
        EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(r.exit.status, c.status) << r.output;
        EXPECT_EQ(m.peek_bytes(0, 0, 1024), vectors) << "a vector changed";
        EXPECT_TRUE(m.stray_calls().empty());
        if (c.status == 0) {
            EXPECT_EQ(r.output.substr(0, 31), "KORVE is resident, counting at ") << r.output;
            EXPECT_EQ(entries_of(m, SERVICE_VECTOR).size(), 1u) << "blanks alone: the check runs";
            continue;
        }
        EXPECT_TRUE(entries_of(m, SERVICE_VECTOR).empty()) << "the manager was asked";
        EXPECT_TRUE(m.port_trace().empty()) << "a port was touched";
        EXPECT_EQ(manager_image(m, korve), image) << "the manager changed";
        if (c.word) {
            EXPECT_EQ(r.output, std::string("KORVECHK: unknown option: ") + c.word + unknown_end);
            continue;
        }
        // The usage: the name and the release's version first, each status
        // named, every line whole on an 80-column screen.
        const std::string head = std::string("KORVECHK ") + KORVE_VERSION + ": ";
        EXPECT_EQ(r.output.substr(0, head.size()), head) << r.output;
        for (const char* named : {"/?", "/T", "0 resident", "1 not resident", "2 resident", "3 resident",
                                  "4 this help", "5 an unknown option", "0 the clock set", "6 no real-time clock",
                                  "7 DOS refused", "8 DOS did not keep"}) {
            EXPECT_NE(r.output.find(named), std::string::npos) << named << " missing in\n" << r.output;
        }
        size_t at = 0;
        while (at < r.output.size()) {
            const size_t end = r.output.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "a line without CR LF in\n" << r.output;
            EXPECT_LE(end - at, 79u) << r.output.substr(at, end - at);
            at = end + 2;
        }
    }
}

// No manager, on an 8086 too: /? answers the same and issues no INT 61h,
// not even through a vector that is not null.
TEST(KorveChk, AnswersItsUsageOnAnyPcWithoutAskingTheManager)
{
    for (const AbsentCase& c : ABSENT_ON_ANY_PC) {
        SCOPED_TRACE(c.what);
        pcm::Config config;
        config.cpu = c.cpu;
        const AbsentRun a = run_without_manager(config, c.null_vector, "KORVECHK.COM", " /?");
        EXPECT_EQ(a.run.exit.kind, pcm::ExitKind::Terminate);
        EXPECT_EQ(a.run.exit.status, 4) << a.run.output;
        EXPECT_EQ(a.run.output.substr(0, 9), "KORVECHK ");
        EXPECT_TRUE(a.machine->stray_calls().empty()) << "INT 61h issued";
        EXPECT_TRUE(a.machine->port_trace().empty());
    }
}

// KORVECHK /T: the DOS clock set from the real-time clock, on the cases of
// the kit's helper, in either case of the letter: its status (0, or 6 to
// 8 for KORVE_TIME_NO_RTC, _REFUSED, _IGNORED), its text with the clock's
// time (for a DOS clock that already agreed, a text that says so), DOS's
// clock after it (read by KITCLI), and the manager not asked.
TEST(KorveChkTime, SetsTheDosClockFromTheRealTimeClock)
{
    const char* const TEXTS[] = {
        "The DOS clock is set from the real-time clock: @.\r\n",
        "The real-time clock does not answer: the DOS clock was not set.\r\n",
        "DOS refused the real-time clock's time (@) or its date:\r\nthe DOS clock was not set.\r\n",
        "DOS did not keep the time it was given (@):\r\nthis DOS does not let a program set its clock.\r\n",
    };
    const char* const ALREADY = "The DOS clock already kept the real-time clock's time: @.\r\n";
    for (const char* tail : {" /T", "/t"}) {
        for (const ClockCase& c : CLOCK_CASES) {
            SCOPED_TRACE(std::string(tail) + ": " + c.what);
            pcm::Machine m(c.config());
            KorveCopy korve(m);
            ASSERT_EQ(korve.run().kind, pcm::ExitKind::Resident);
            set_dos_time(m, c.dos_before);
            m.clear_traces();
            const ClientRun r = run_client(m, "KORVECHK.COM", tail);
            EXPECT_EQ(r.exit.kind, pcm::ExitKind::Terminate);
            EXPECT_EQ(r.exit.status, c.result == KORVE_TIME_SET ? 0 : 5 + c.result) << r.output;
            char time[16];
            std::snprintf(time, sizeof time, "%02u:%02u:%02u", c.rtc.hour, c.rtc.minute, c.rtc.second);
            // Set, and DOS's clock was less than a second from it before:
            // KORVECHK says that nothing needed changing (status 0).
            const bool already = c.result == KORVE_TIME_SET &&
                                 c.dos_before.seconds() == ClockTime{c.rtc.hour, c.rtc.minute, c.rtc.second}.seconds();
            std::string want = already ? ALREADY : TEXTS[c.result];
            if (const size_t at = want.find('@'); at != std::string::npos) {
                want.replace(at, 1, time);
            }
            EXPECT_EQ(r.output, want);
            EXPECT_TRUE(entries_of(m, SERVICE_VECTOR).empty()) << "the manager was asked";
            const ClientRun d = run_client(m, "KITCLI.COM", " D");
            const auto l = lines_of(d.output);
            expect_dos_clock(l.at("TIME"), l.at("DATE"), c);
        }
    }
}

// /T needs no manager, and runs on an 8086 too: a day's drift set right.
TEST(KorveChkTime, SetsTheClockOnAnyPcWithoutTheManager)
{
    const ClockCase& c = CLOCK_CASES[0];
    pcm::Config config = c.config();
    config.cpu = pcm::Cpu::i8086;
    pcm::Machine m(config);
    set_dos_time(m, c.dos_before);
    const ClientRun r = run_client(m, "KORVECHK.COM", " /T");
    EXPECT_EQ(r.exit.status, 0) << r.output;
    EXPECT_EQ(r.output, "The DOS clock is set from the real-time clock: 12:34:56.\r\n");
    EXPECT_TRUE(m.stray_calls().empty()) << "INT 61h issued";
    const uint32_t ticks = uint32_t(m.peek16(0x40, 0x6C)) | uint32_t(m.peek16(0x40, 0x6E)) << 16;
    EXPECT_EQ(uint64_t(ticks) * 65536 / 1193180, c.dos_after.seconds() - 1) << "a tick's rounding down";
}

}  // namespace
