// The client kit's promises about interrupts, on built clients (KITPROM.COM
// for korve.h, its jobs by Open Watcom in WPROMT.COM, WPROMS.EXE and
// WPROML.EXE, KPROM.COM for korve.inc) on the real KORVE.COM, with an
// interrupt at each instruction of a client's run (the processor takes it
// at the next one where IF allows).
//   - A tick between the two word reads of the count, at the moment the low
//     word carries: the reader sees the count before or after, never a mix.
//   - A Pause key inside the read-and-clear of the flag: two takes and the
//     flag left behind report it exactly once.
//   - The interrupt flag comes back as the caller had it; the macros that
//     keep the flags keep CF.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "client_run.h"

namespace {

// The registers of the client's final INT 21h function 4Ch.
pcm::Regs end_regs(const pcm::Machine& m)
{
    for (auto d = m.dos_calls().rbegin(); d != m.dos_calls().rend(); ++d) {
        if (d->ah == 0x4C) {
            return d->regs;
        }
    }
    ADD_FAILURE() << "no INT 21h function 4Ch";
    return {};
}

using Prepare = std::function<void(KorveCopy&)>;
using Event = std::function<void(pcm::Machine&, pcm::Schedule&, uint64_t when)>;

// One run of a client's job on a freshly installed manager: `prepare` sets
// the block up, `event` goes into the schedule at instruction `at` of the
// client's run.
struct Job {
    pcm::Machine m;
    KorveCopy korve{m};
    ClientRun run;
    pcm::Regs regs;

    Job(const std::string& file, const std::string& tail, const Prepare& prepare, const Event& event,
        std::optional<uint64_t> at)
    {
        EXPECT_EQ(korve.run().kind, pcm::ExitKind::Resident);
        prepare(korve);
        pcm::Schedule s;
        if (at) {
            event(m, s, m.instructions() + *at);
        }
        run = run_client(m, file, tail, s);
        EXPECT_EQ(run.exit.status, 0) << file << tail;
        regs = end_regs(m);
    }
};

// The clean run, then one run per instruction of it with the event there;
// the last is the INT 21h that ends the program, after which no interrupt
// reaches the client.
void sweep(const std::string& file, const std::string& tail, const Prepare& prepare, const Event& event,
           const std::function<void(const Job&, uint64_t at)>& check)
{
    const Job clean(file, tail, prepare, event, std::nullopt);
    ASSERT_EQ(clean.run.exit.status, 0);
    check(clean, ~0ull);
    for (uint64_t at = 0; at + 1 < clean.run.exit.instructions && !::testing::Test::HasFatalFailure(); ++at) {
        SCOPED_TRACE("event at instruction " + std::to_string(at) + " of " +
                     std::to_string(clean.run.exit.instructions));
        const Job j(file, tail, prepare, event, at);
        check(j, at);
    }
}

struct ClientCase {
    const char* name;
    const char* file;
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class KitPromise : public ::testing::TestWithParam<ClientCase> {};

// The count at 0001FFFFh: the tick makes the low word carry into the high.
TEST_P(KitPromise, TickBetweenTheTwoWordsIsNeverTorn)
{
    constexpr uint32_t BEFORE = 0x0001FFFF, AFTER = 0x00020000;
    int saw_after = 0;
    sweep(
        GetParam().file, " T", [](KorveCopy& k) { k.set_dword(field::tick_count, BEFORE); },
        [](pcm::Machine& m, pcm::Schedule& s, uint64_t when) { s.actions.push_back({when, [&m] { m.raise_irq(0); }}); },
        [&](const Job& j, uint64_t) {
            const uint32_t seen = uint32_t(j.regs.cx()) << 16 | j.regs.bx();
            ASSERT_TRUE(seen == BEFORE || seen == AFTER) << "read " << hex8(seen);
            saw_after += seen == AFTER;
        });
    EXPECT_GT(saw_after, 0) << "no run took the tick before the read";
}

// Pause (its E1h prefix) at any instruction of two takes: reported by the
// first, by the second, or left in the flag; once.
TEST_P(KitPromise, PauseDuringTheTakeIsReportedOnce)
{
    int by_second = 0;
    sweep(
        GetParam().file, " P", [](KorveCopy& k) { k.set_word(field::pause_flag, 0); },
        [](pcm::Machine&, pcm::Schedule& s, uint64_t when) { s.keys.push_back({when, 0xE1}); },
        [&](const Job& j, uint64_t at) {
            const unsigned left = j.korve.word(field::pause_flag);
            ASSERT_LE(j.regs.bx(), 1u);
            ASSERT_LE(j.regs.cx(), 1u);
            ASSERT_EQ(j.regs.bx() + j.regs.cx() + left, at == ~0ull ? 0u : 1u)
                << "first " << j.regs.bx() << ", second " << j.regs.cx() << ", flag left " << left;
            by_second += j.regs.cx();
        });
    EXPECT_GT(by_second, 0) << "no run put the key between the two takes";
}

const ClientCase PROMISERS[] = {
    {"C", "KITPROM.COM"},
    {"Nasm", "KPROM.COM"},
#ifdef KORVE_WATCOM  // KITPROM's jobs on the Open Watcom layer (wprom.c)
    {"WatcomTiny", "WPROMT.COM"},
    {"WatcomSmall", "WPROMS.EXE"},
    {"WatcomLarge", "WPROML.EXE"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Kit, KitPromise, ::testing::ValuesIn(PROMISERS),
                         [](const auto& info) { return std::string(info.param.name); });

// korve_read_ticks and korve_pause_pressed give IF back as the caller had
// it: g++'s KITPROM and the Watcom builds of its jobs.
TEST(KitFlags, CHelpersGiveTheInterruptFlagBack)
{
    for (const ClientCase& c : PROMISERS) {
        if (std::string(c.name) == "Nasm") {
            continue;  // its own test below
        }
        SCOPED_TRACE(c.file);
        const Job j(c.file, " F", [](KorveCopy&) {}, {}, std::nullopt);
        EXPECT_EQ(j.regs.bx() & pcm::FLAG_IF, 0u) << "korve_read_ticks with IF 0";
        EXPECT_EQ(j.regs.cx() & pcm::FLAG_IF, 0u) << "korve_pause_pressed with IF 0";
        EXPECT_NE(j.regs.si() & pcm::FLAG_IF, 0u) << "korve_read_ticks with IF 1";
        EXPECT_NE(j.regs.di() & pcm::FLAG_IF, 0u) << "korve_pause_pressed with IF 1";
    }
}

// KORVE_READ_TICKS and KORVE_TAKE_PAUSE keep every flag, KORVE_CALL and
// KORVE_DETECT keep IF; each under the four settings of IF and CF.
TEST(KitFlags, NasmMacrosKeepTheFlagsTheyPromise)
{
    const Job j("KPROM.COM", " F", [](KorveCopy&) {}, {}, std::nullopt);
    const uint16_t table = 0x102;
    const struct {
        const char* macro;
        bool keeps_cf;
    } macros[] = {
        {"KORVE_READ_TICKS", true}, {"KORVE_TAKE_PAUSE", true}, {"KORVE_CALL", false}, {"KORVE_DETECT", false}};
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned n = 0; n < 4; ++n) {
            const uint16_t f = j.m.peek16(j.run.program.psp, static_cast<uint16_t>(table + 2 * (4 * i + n)));
            const bool if_set = n & 2, cf_set = n & 1;
            SCOPED_TRACE(std::string(macros[i].macro) + (if_set ? " with IF 1" : " with IF 0") +
                         (cf_set ? ", CF 1" : ", CF 0"));
            EXPECT_EQ((f & pcm::FLAG_IF) != 0, if_set);
            if (macros[i].keeps_cf) {
                EXPECT_EQ((f & pcm::FLAG_CF) != 0, cf_set);
            }
        }
    }
}

}  // namespace
