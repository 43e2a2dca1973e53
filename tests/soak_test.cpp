// Soak: a long random mix of timer and keyboard interrupts, service calls
// and mouse events against one installed manager, every entry checked:
// the interrupted program's registers and flags, exactly one end of
// interrupt per hardware interrupt, the chain cadence, a 64-byte client
// stack with a canary below it, and at the end a resident image that only
// the handlers' own fields have changed in.
//
// By default 10^6 timer and 10^5 keyboard interrupts (about 17 s here);
// KORVE_SOAK_SCALE multiplies the counts (0.1 for a quick run, 10 for a
// long one) and KORVE_SOAK_SEED changes the random sequence.
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "korve_fixture.h"

namespace {

constexpr uint64_t FULL_TIMER_IRQS = 1'000'000;
constexpr uint64_t FULL_KEYBOARD_IRQS = 100'000;
constexpr double DEFAULT_SCALE = 1.0;
constexpr uint64_t DEFAULT_SEED = 20240611;

constexpr uint16_t CLIENT_SP = 0x1040;      // 64 bytes of stack above the canary
constexpr uint16_t CLIENT_STACK_BYTES = 64;
constexpr uint16_t CANARY_BYTES = 256;  // from CLIENT_SP - 64 - 256 up to CLIENT_SP - 64
constexpr uint32_t RESIDENT_BYTES = 3000 * 16;

// Flags the client may hold: CF PF AF ZF SF DF OF, IOPL and NT; IF is
// always set so the interrupt is taken, TF always clear.
constexpr uint32_t RANDOM_FLAGS = 0x7CD5;

double soak_scale()
{
    const char* s = std::getenv("KORVE_SOAK_SCALE");
    return s ? std::atof(s) : DEFAULT_SCALE;
}

uint64_t soak_seed()
{
    const char* s = std::getenv("KORVE_SOAK_SEED");
    return s ? std::strtoull(s, nullptr, 0) : DEFAULT_SEED;
}

std::vector<uint8_t> canary_pattern()
{
    std::vector<uint8_t> v(CANARY_BYTES);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
    }
    return v;
}

class Soak : public Installed {
protected:
    const uint64_t seed = soak_seed();
    std::mt19937_64 rng{seed};

    uint32_t r32() { return static_cast<uint32_t>(rng()); }

    // A client with every register random, upper halves included, SP fixed
    // 64 bytes above the canary.
    pcm::Regs random_client()
    {
        pcm::Regs r;
        r.eax = r32(); r.ebx = r32(); r.ecx = r32(); r.edx = r32();
        r.esi = r32(); r.edi = r32(); r.ebp = r32();
        r.esp = (r32() & 0xFFFF0000u) | CLIENT_SP;
        r.eflags = 0x0002u | pcm::FLAG_IF | (r32() & RANDOM_FLAGS);
        r.ds = static_cast<uint16_t>(r32()); r.es = static_cast<uint16_t>(r32());
        r.fs = static_cast<uint16_t>(r32()); r.gs = static_cast<uint16_t>(r32());
        return r;
    }

    void check_canary(const std::vector<uint8_t>& pattern, const char* what, uint64_t n)
    {
        const auto now = m.peek_bytes(pcm::IDLE_STACK_SEGMENT, CLIENT_SP - CLIENT_STACK_BYTES - CANARY_BYTES, CANARY_BYTES);
        if (now != pattern) {
            size_t deepest = 0;
            for (size_t i = 0; i < now.size(); ++i) {
                if (now[i] != pattern[i]) {
                    deepest = CANARY_BYTES - i;
                    break;
                }
            }
            FAIL() << what << " #" << n << " wrote " << deepest << " bytes below the 64-byte client stack";
        }
    }
};

uint16_t low(uint32_t v) { return static_cast<uint16_t>(v); }
uint32_t with_low(uint32_t v, uint16_t w) { return (v & 0xFFFF0000u) | w; }

TEST_F(Soak, RandomInterruptsLeaveEveryRegisterAndTheResidentImageIntact)
{
    ASSERT_EQ(exit.kind, pcm::ExitKind::Resident);
    const double scale = soak_scale();
    const uint64_t timer_irqs = static_cast<uint64_t>(FULL_TIMER_IRQS * scale);
    const uint64_t keyboard_irqs = static_cast<uint64_t>(FULL_KEYBOARD_IRQS * scale);
    const uint64_t service_calls = timer_irqs / 20;
    const uint64_t mouse_events = timer_irqs / 20;
    std::printf("[ soak     ] %llu timer, %llu keyboard interrupts, %llu service calls, %llu mouse events"
                "  (KORVE_SOAK_SCALE=%g, seed %llu)\n",
                static_cast<unsigned long long>(timer_irqs), static_cast<unsigned long long>(keyboard_irqs),
                static_cast<unsigned long long>(service_calls), static_cast<unsigned long long>(mouse_events),
                scale, static_cast<unsigned long long>(seed));

    const uint16_t psp = korve.program().psp;
    const uint16_t block = korve.block_segment();
    // The handlers' own fields: everything else of the resident memory must stay.
    const uint32_t block_base = (uint32_t(block) - psp) * 16;
    std::vector<bool> owned(RESIDENT_BYTES, false);
    auto own = [&](uint16_t offset, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            owned[block_base + offset + i] = true;
        }
    };
    own(field::tick_count, 4);
    own(field::pause_flag, 2);
    own(field::last_scan_code, 2);
    for (uint16_t f : {field::mouse_x, field::mouse_y, field::button_left, field::button_middle, field::button_right}) {
        own(f, 2);
    }

    // Function 0 first, so the silent handlers and the keyboard trap are in place.
    pcm::Regs first = random_client();
    first.eax = with_low(first.eax, 0);
    const pcm::Entry present = m.call_int(first, 0x61);
    ASSERT_EQ(present.after.ax(), 0xFFFF);
    const auto image = m.peek_bytes(psp, 0, RESIDENT_BYTES);

    const auto pattern = canary_pattern();
    m.poke_bytes(pcm::IDLE_STACK_SEGMENT, CLIENT_SP - CLIENT_STACK_BYTES - CANARY_BYTES, pattern);

    uint64_t timers = 0, keys = 0, calls = 0, mice = 0;
    uint64_t chained = 0;
    uint16_t pause = 0, mx = 0, my = 0, left = 0, middle = 0, right = 0;
    const uint64_t bios_ticks0 = m.bios_ticks();

    auto registers_intact = [&](const pcm::Entry& e, const pcm::Regs& expect, const char* what, uint64_t n) {
        if (!e.returned || e.after != expect) {
            ADD_FAILURE() << what << " #" << n << ": " << expect.diff(e.after);
            return false;
        }
        return true;
    };

    while (timers < timer_irqs || keys < keyboard_irqs || calls < service_calls || mice < mouse_events) {
        const uint64_t left_t = timer_irqs - timers, left_k = keyboard_irqs - keys;
        const uint64_t left_s = service_calls - calls, left_m = mouse_events - mice;
        uint64_t pick = rng() % (left_t + left_k + left_s + left_m);
        const size_t anomalies = m.anomalies().size();
        std::string what;

        if (pick < left_t) {
            ++timers;
            what = "timer interrupt";
            const pcm::Entry e = m.interrupt(random_client(), 0);
            const bool chain = (timers % 11) == 0;
            chained += chain;
            if (!registers_intact(e, e.before, "timer", timers) ||
                e.eois != 1 || e.bios_timer_calls != (chain ? 1u : 0u) || m.in_service(0)) {
                FAIL() << "timer #" << timers << ": " << e.eois << " ends of interrupt, "
                       << e.bios_timer_calls << " BIOS calls";
            }
            if (korve.dword(field::tick_count) != timers) {
                FAIL() << "timer #" << timers << ": tick_count " << korve.dword(field::tick_count);
            }
        } else if ((pick -= left_t) < left_k) {
            ++keys;
            const uint8_t byte = static_cast<uint8_t>(rng());
            what = "keyboard byte " + std::to_string(byte);
            const size_t bios_bytes = m.bios_keyboard_bytes().size();
            const pcm::Entry e = m.key_interrupt(random_client(), byte);
            const bool trapped = byte == 0xE1;
            if (trapped) {
                pause = 1;
            }
            if (!registers_intact(e, e.before, "keyboard", keys) || e.eois != 1 ||
                e.bios_keyboard_calls != (trapped ? 0u : 1u) || m.in_service(1) ||
                m.bios_keyboard_bytes().size() != bios_bytes + (trapped ? 0 : 1) ||
                (!trapped && m.bios_keyboard_bytes().back() != byte)) {
                FAIL() << "keyboard #" << keys << " byte " << int(byte) << ": " << e.eois
                       << " ends of interrupt, " << e.bios_keyboard_calls << " BIOS calls";
            }
            if (korve.word(field::last_scan_code) != byte || korve.word(field::pause_flag) != pause) {
                FAIL() << "keyboard #" << keys << " byte " << int(byte) << ": last_scan_code "
                       << korve.word(field::last_scan_code) << ", pause_flag " << korve.word(field::pause_flag);
            }
            // Now and then a client sees the Pause and clears the flag.
            if (pause && rng() % 4 == 0) {
                korve.set_word(field::pause_flag, 0);
                pause = 0;
            }
        } else if ((pick -= left_k) < left_s) {
            ++calls;
            // Mostly 1, 2, 4, 5, 6 and numbers above 6; 0 and 3 now and then.
            static constexpr uint16_t common[] = {1, 2, 4, 5, 6};
            const unsigned kind = rng() % 64;
            uint16_t fn = kind == 0 ? 0 : kind == 1 ? 3 : kind < 40 ? common[kind % 5]
                                                       : static_cast<uint16_t>(7 + rng() % 0xFFF9);
            what = "service function " + std::to_string(fn);
            pcm::Regs ctx = random_client();
            ctx.eax = with_low(ctx.eax, fn);
            if (fn == 3) {
                // Function 3 nests INT 23h and its frame inside its own: two
                // nine-register frames and two processor frames already pass
                // 64 bytes, so it gets a client stack of 128.
                ctx.esp = with_low(ctx.esp, CLIENT_SP + CLIENT_STACK_BYTES);
            }
            const pcm::Entry e = m.call_int(ctx, 0x61);
            pcm::Regs expect = e.before;
            const uint32_t ticks = korve.dword(field::tick_count);
            switch (fn) {
            case 0: expect.eax = with_low(expect.eax, 0xFFFF); break;
            case 1: expect.eax = with_low(expect.eax, uint16_t(ticks >> 16));
                    expect.ebx = with_low(expect.ebx, uint16_t(ticks)); break;
            case 2: expect.eax = with_low(expect.eax, block); expect.ebx = with_low(expect.ebx, field::tick_count); break;
            case 4: expect.eax = with_low(expect.eax, block); expect.ebx = with_low(expect.ebx, field::mouse_x); break;
            case 5: expect.eax = with_low(expect.eax, block); expect.ebx = with_low(expect.ebx, field::button_left); break;
            case 6: expect.eax = with_low(expect.eax, block); expect.ebx = with_low(expect.ebx, field::pause_flag); break;
            default: break;  // 3 and above 6: nothing changes
            }
            if (!registers_intact(e, expect, "service call", calls) || e.eois != 0) {
                FAIL() << "service function " << fn;
            }
        } else {
            ++mice;
            const uint16_t mask = static_cast<uint16_t>(1 + rng() % 0x7F);
            const uint16_t x = low(r32()), y = low(r32());
            what = "mouse event";
            const auto e = m.mouse_event(mask, low(r32()), x, y, low(r32()), low(r32()),
                                         static_cast<uint16_t>(r32() & RANDOM_FLAGS));
            ASSERT_TRUE(e.has_value());
            mx = x;
            my = y;
            left = mask & 0x02 ? 1 : mask & 0x04 ? 0 : left;
            middle = mask & 0x20 ? 1 : mask & 0x40 ? 0 : middle;
            right = mask & 0x08 ? 1 : mask & 0x10 ? 0 : right;
            if (!registers_intact(*e, e->before, "mouse event", mice)) {
                FAIL() << "mouse mask " << mask;
            }
            if (korve.word(field::mouse_x) != mx || korve.word(field::mouse_y) != my ||
                korve.word(field::button_left) != left || korve.word(field::button_middle) != middle ||
                korve.word(field::button_right) != right) {
                FAIL() << "mouse event #" << mice << " mask " << mask << ": fields not as the events left them";
            }
        }
        if (m.anomalies().size() != anomalies) {
            FAIL() << "model anomaly: " << m.anomalies().back().what;
        }
        check_canary(pattern, what.c_str(), timers + keys + calls + mice);
        if (HasFatalFailure()) {
            return;
        }
        // Keep the recorded entries from growing without bound.
        if (m.entries().size() > 4096) {
            m.clear_traces();
        }
    }

    EXPECT_EQ(chained, timer_irqs / 11);
    EXPECT_EQ(m.bios_ticks() - bios_ticks0, chained);
    EXPECT_EQ(korve.dword(field::tick_count), timer_irqs);
    const auto after = m.peek_bytes(psp, 0, RESIDENT_BYTES);
    for (uint32_t i = 0; i < RESIDENT_BYTES; ++i) {
        if (!owned[i] && after[i] != image[i]) {
            FAIL() << "resident byte PSP:" << std::hex << i << " changed from " << int(image[i]) << " to "
                   << int(after[i]);
        }
    }
}

}  // namespace
