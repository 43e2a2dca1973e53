// The model DOS's date and time: INT 21h functions 2Ah to 2Dh. The time of
// day is the BIOS tick count at 0040:006Ch, 1193180 / 65536 ticks a second,
// as DOS keeps it; the date is DOS's own, from Config at the start.
#include "impl.h"

namespace pcm {

namespace {

constexpr uint64_t PIT_INPUT = 1193180, TICK_CLOCKS = 65536;

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in(unsigned y, unsigned m)
{
    static const unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

// 0 Sunday to 6 Saturday (Zeller's congruence, for the Gregorian calendar).
uint8_t weekday(unsigned y, unsigned m, unsigned d)
{
    if (m < 3) {
        m += 12;
        --y;
    }
    const unsigned h = (d + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7;  // 0 Saturday
    return uint8_t((h + 6) % 7);
}

}  // namespace

bool Machine::Impl::clock_call(Regs& r, uint8_t ah) {
    const uint8_t ch = uint8_t(r.cx() >> 8), cl = uint8_t(r.cx());
    const uint8_t dh = uint8_t(r.dx() >> 8), dl = uint8_t(r.dx());
    switch (ah) {
        case 0x2A:   // get date: CX year, DH month, DL day, AL weekday
            Regs::set16(r.ecx, dos_year);
            Regs::set16(r.edx, uint16_t(dos_month << 8 | dos_day));
            Regs::set16(r.eax, uint16_t(0x2A00 | weekday(dos_year, dos_month, dos_day)));
            break;
        case 0x2B: {  // set date: AL 00h, or FFh when not a date from 1980 to 2099
            const bool valid = r.cx() >= 1980 && r.cx() <= 2099 && dh >= 1 && dh <= 12 && dl >= 1 &&
                               dl <= days_in(r.cx(), dh);
            if (valid) {
                dos_year = r.cx();
                dos_month = dh;
                dos_day = dl;
            }
            Regs::set16(r.eax, uint16_t(0x2B00 | (valid ? 0x00 : 0xFF)));
            break;
        }
        case 0x2C: {  // get time: CH hours, CL minutes, DH seconds, DL hundredths
            const uint32_t ticks = uint32_t(r16(0x46C)) | uint32_t(r16(0x46E)) << 16;
            const uint64_t centi = uint64_t(ticks) * TICK_CLOCKS * 100 / PIT_INPUT;
            Regs::set16(r.ecx, uint16_t(centi / 360000 % 24 << 8 | centi / 6000 % 60));
            Regs::set16(r.edx, uint16_t(centi / 100 % 60 << 8 | centi % 100));
            break;
        }
        case 0x2D: {  // set time: AL 00h, or FFh when not a time of day
            const bool valid = ch <= 23 && cl <= 59 && dh <= 59 && dl <= 99;
            if (valid && !cfg.dos_ignores_set_time) {
                const uint64_t centi = uint64_t(ch) * 360000 + cl * 6000u + dh * 100u + dl;
                const uint32_t ticks = uint32_t(centi * PIT_INPUT / (TICK_CLOCKS * 100));
                w16(0x46C, uint16_t(ticks));
                w16(0x46E, uint16_t(ticks >> 16));
            }
            Regs::set16(r.eax, uint16_t(0x2D00 | (valid ? 0x00 : 0xFF)));
            break;
        }
        default:
            return false;
    }
    write_regs(r);
    return true;
}

}  // namespace pcm
