// The cases on which the kit's and KORVECHK's setting of the DOS clock from
// the real-time clock is checked, and what DOS's clock must read after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcmodel/machine.h"
#include "korve_fixture.h"

struct ClockTime {
    unsigned hour, minute, second;
    unsigned seconds() const { return (hour * 60 + minute) * 60 + second; }
};

struct ClockDate {
    unsigned year, month, day;
};

struct ClockCase {
    const char* what;
    pcm::Config::Rtc rtc;
    bool dos_ignores_set_time;
    ClockTime dos_before;      // DOS's clock before (its date: 2027-01-01)
    int result;                // KORVE_TIME_...
    ClockTime dos_after;       // what DOS's clock reads after, to the second
    ClockDate date_after;

    pcm::Config config() const
    {
        pcm::Config c;
        c.rtc = rtc;
        c.dos_year = 2027;
        c.dos_month = 1;
        c.dos_day = 1;
        c.dos_ignores_set_time = dos_ignores_set_time;
        return c;
    }
};

const ClockCase CLOCK_CASES[] = {
    // The BIOS clock behind by 104 s, the drift of a day: set, date kept.
    {"a day's drift", {true, 12, 34, 56, 2027, 1, 1}, false, {12, 33, 12}, KORVE_TIME_SET, {12, 34, 56}, {2027, 1, 1}},
    // DOS still before midnight, the clock after it: time and date.
    {"across midnight", {true, 0, 0, 30, 2027, 1, 2}, false, {23, 59, 20}, KORVE_TIME_SET, {0, 0, 30}, {2027, 1, 2}},
    // Across midnight, a clock whose date DOS cannot take (year 0000, month
    // 13): refused, nothing set.
    {"across midnight, year 0", {true, 0, 0, 30, 0, 1, 2}, false, {23, 59, 20}, KORVE_TIME_REFUSED, {23, 59, 20},
     {2027, 1, 1}},
    {"across midnight, month 13", {true, 0, 0, 30, 2027, 13, 2}, false, {23, 59, 20}, KORVE_TIME_REFUSED,
     {23, 59, 20}, {2027, 1, 1}},
    // DOS 12 hours later or less: the same day, the date left.
    {"DOS 12 hours ahead", {true, 0, 0, 30, 0, 1, 2}, false, {12, 0, 30}, KORVE_TIME_SET, {0, 0, 30}, {2027, 1, 1}},
    {"no real-time clock", {false, 12, 34, 56, 2027, 1, 1}, false, {12, 33, 12}, KORVE_TIME_NO_RTC, {12, 33, 12},
     {2027, 1, 1}},
    // An hour of 25 in the clock: DOS answers AL = FFh, its clock unchanged.
    {"a time DOS refuses", {true, 25, 0, 0, 2027, 1, 1}, false, {12, 33, 12}, KORVE_TIME_REFUSED, {12, 33, 12},
     {2027, 1, 1}},
    // DOS says AL = 00h and keeps its own time, as DOSBox 0.74 does.
    {"DOS ignores the time", {true, 12, 34, 56, 2027, 1, 1}, true, {10, 0, 0}, KORVE_TIME_IGNORED, {10, 0, 0},
     {2027, 1, 1}},
    // DOS 2 s ahead: more than a second apart, so set (a second is what
    // the setting can do: it gives whole seconds).
    {"DOS 2 s ahead", {true, 12, 34, 56, 2027, 1, 1}, false, {12, 34, 58}, KORVE_TIME_SET, {12, 34, 56},
     {2027, 1, 1}},
    // A DOS that keeps its own clock and has not drifted: the time it
    // already had (KORVECHK says so).
    {"DOS ignores the time, no drift", {true, 12, 34, 56, 2027, 1, 1}, true, {12, 34, 56}, KORVE_TIME_SET,
     {12, 34, 56}, {2027, 1, 1}},
    // The date's turn (DOS more than 12 hours past the clock, so the date
    // is read and kept aside first) with every later exit: the time
    // refused (minute 60), the time ignored, the date refused after the
    // time was set (30 February). Each comes back with SP as it went in.
    {"across midnight, a time DOS refuses", {true, 0, 60, 0, 2027, 1, 2}, false, {23, 59, 20}, KORVE_TIME_REFUSED,
     {23, 59, 20}, {2027, 1, 1}},
    {"across midnight, DOS ignores the time", {true, 0, 0, 30, 2027, 1, 2}, true, {23, 59, 20}, KORVE_TIME_IGNORED,
     {23, 59, 20}, {2027, 1, 1}},
    {"across midnight, a date DOS refuses", {true, 0, 0, 30, 2027, 2, 30}, false, {23, 59, 20}, KORVE_TIME_REFUSED,
     {0, 0, 30}, {2027, 1, 1}},
};

// DOS's time of day through the BIOS tick count, as DOS keeps it.
inline void set_dos_time(pcm::Machine& m, const ClockTime& t)
{
    const uint32_t ticks = uint32_t(uint64_t(t.seconds()) * 1193180 / 65536);
    m.poke16(0x40, 0x6C, uint16_t(ticks));
    m.poke16(0x40, 0x6E, uint16_t(ticks >> 16));
}

// TIME h m s c and DATE y m d lines (decimal) against the case: the time to
// the second (a tick's rounding may put it a hundredth of a second before).
inline void expect_dos_clock(const std::vector<std::string>& time, const std::vector<std::string>& date,
                             const ClockCase& c)
{
    ASSERT_EQ(time.size(), 4u);
    ASSERT_EQ(date.size(), 3u);
    const unsigned got = (std::stoul(time[0]) * 60 + std::stoul(time[1])) * 60 + std::stoul(time[2]);
    const unsigned want = c.dos_after.seconds();
    EXPECT_TRUE(got == want || got + 1 == want) << "DOS time " << time[0] << ":" << time[1] << ":" << time[2]
                                                << "." << time[3] << ", want " << c.dos_after.hour << ":"
                                                << c.dos_after.minute << ":" << c.dos_after.second;
    EXPECT_EQ(std::stoul(date[0]), c.date_after.year);
    EXPECT_EQ(std::stoul(date[1]), c.date_after.month);
    EXPECT_EQ(std::stoul(date[2]), c.date_after.day);
}
