// The clock's angles for local times: hands, date and weekday pointers,
// the moon disk, and the second hand's time base.
#include "ClockAngles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Takes calendar numbers and shifts them to what std::tm holds: years since 1900 and months from
// 0, so August 2022 becomes 122 and 7. The weekday (0 is Sunday) is stored as given, not worked
// out from the date.
std::tm Local(int year, int month, int day, int weekday, int hour, int minute, int second)
{
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Gives the float's exact bit pattern, so a step that is off in its last bit fails. Copying the
// bytes avoids reading a float through a pointer of another type.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
}  // namespace

// The full turn is 6.28, not a closer value of two pi. Divided by 12, 60, 31 and 7 it gives about
// 0.52333, 0.10467, 0.20258 and 0.89714.
TEST(ClockAngles, StepsAreTheQuotientsOfTheFullTurnUsedByTheDials)
{
    EXPECT_EQ(0x3F05F92Du, Bits(kClockHourStep));
    EXPECT_EQ(0x3DD65B7Bu, Bits(kClockMinuteStep));
    EXPECT_EQ(0x3E4F714Du, Bits(kClockDateStep));
    EXPECT_EQ(0x3F65AB28u, Bits(kClockWeekdayStep));
}

TEST(ClockAngles, HandsAndPointersForLocalTimes)
{
    // The seconds come in twice: tm_sec moves the minute hand, while the separate float places the
    // second hand. At 3:15:30 with 30.1 the minute hand stands at 15.5 steps and the second hand
    // at 30.0. The hour hand takes whole minutes: 3.25 * 0.52333 + 0.04 = 1.74083. The 0.04 and
    // 0.03 are fixed offsets of the hour and minute hands.
    struct Case
    {
        const char* what;
        std::tm local;
        float seconds;
        float hour, minute, second, date, weekday;
    } cases[] = {
        {"midnight, Sunday the 1st", Local(2022, 8, 1, 0, 0, 0, 0), 0.0f, 0.04f, 0.03f, 0.0f, 0.20258065f, 0.0f},
        {"3:15:30, Wednesday the 14th", Local(2024, 2, 14, 3, 3, 15, 30), 30.1f,
         (3.0f + 0.25f) * kClockHourStep + 0.04f, (15.0f + 0.5f) * kClockMinuteStep + 0.03f,
         30.0f * kClockMinuteStep, 14.0f * kClockDateStep, 3.0f * kClockWeekdayStep},
        {"3:15:00 of the worked example", Local(2024, 2, 14, 3, 3, 15, 0), 0.0f, 1.74083f, 1.60f, 0.0f, 2.83613f,
         2.69143f},
        {"the 31st, a Saturday", Local(2024, 8, 31, 6, 23, 59, 59), 59.9f, (23.0f + 59.0f / 60.0f) * kClockHourStep + 0.04f,
         (59.0f + 59.0f / 60.0f) * kClockMinuteStep + 0.03f, 59.8f * kClockMinuteStep, 6.28f, 6.0f * kClockWeekdayStep},
        {"the 28th of February", Local(2023, 2, 28, 2, 12, 0, 0), 0.0f, 12.0f * kClockHourStep + 0.04f, 0.03f, 0.0f,
         28.0f * kClockDateStep, 2.0f * kClockWeekdayStep},
        {"the 30th of April", Local(2023, 4, 30, 0, 6, 30, 0), 0.0f, 6.5f * kClockHourStep + 0.04f,
         30.0f * kClockMinuteStep + 0.03f, 0.0f, 30.0f * kClockDateStep, 0.0f},
    };
    for (const Case& c : cases)
    {
        const SClockAngles a = ComputeClockAngles(c.local, c.seconds);
        EXPECT_NEAR(c.hour, a.fHour, 1e-4f) << c.what;
        EXPECT_NEAR(c.minute, a.fMinute, 1e-4f) << c.what;
        EXPECT_NEAR(c.second, a.fSecond, 1e-4f) << c.what;
        EXPECT_NEAR(c.date, a.fDate, 1e-4f) << c.what;
        EXPECT_NEAR(c.weekday, a.fWeekday, 1e-4f) << c.what;
    }
}

// The seconds are cut down to a multiple of 0.2 before they become an angle: 12.39 gives 12.2, and
// 12.2 * 0.10467 = 1.27693.
TEST(ClockAngles, SecondHandBeatsFiveTimesASecond)
{
    std::tm local = Local(2024, 1, 1, 1, 0, 0, 12);
    EXPECT_NEAR(12.2f * kClockMinuteStep, ComputeClockAngles(local, 12.39f).fSecond, 1e-4f);
    EXPECT_NEAR(1.27693f, ComputeClockAngles(local, 12.39f).fSecond, 1e-4f);
    // Both times fall in the beat from 12.2 to 12.4, so the angles must be exactly equal; 12.45 is
    // in the next beat.
    EXPECT_EQ(ComputeClockAngles(local, 12.25f).fSecond, ComputeClockAngles(local, 12.35f).fSecond);
    EXPECT_NEAR(0.2f * kClockMinuteStep,
                ComputeClockAngles(local, 12.45f).fSecond - ComputeClockAngles(local, 12.35f).fSecond, 1e-4f);
}

TEST(ClockAngles, MidnightAndTwelveShowTheSameHourPlace)
{
    const float midnight = ComputeClockAngles(Local(2024, 1, 2, 2, 0, 0, 0), 0.0f).fHour;
    const float noon = ComputeClockAngles(Local(2024, 1, 2, 2, 12, 0, 0), 0.0f).fHour;
    EXPECT_NEAR(6.28f, noon - midnight, 1e-4f);
    // The 59 seconds must not count here: they would move the hour hand by about 0.0086, well past
    // the tolerance.
    const float before = ComputeClockAngles(Local(2024, 1, 1, 1, 23, 59, 59), 59.0f).fHour;
    // The hours run 0-23: a minute before midnight is two turns on, less
    // a sixtieth of an hour step.
    EXPECT_NEAR(12.56f - kClockHourStep / 60.0f, before - midnight, 1e-3f);
}

// The golden number is the year's remainder by 19, plus one. The age is (11 * golden + month from
// 0 + day - 13) % 30, and the disk turns one minute step per day of it. For 1 August 2022: golden
// 9, 99 + 7 + 1 - 13 = 94, age 4.
TEST(ClockAngles, MoonAgeFromTheGoldenNumber)
{
    struct Case
    {
        int year, month, day;
        int golden;
        float moon;
    } cases[] = {
        {2004, 1, 1, 10, 8 * kClockMinuteStep},
        {1995, 1, 1, 1, -1 * kClockMinuteStep},  // the C remainder keeps the sign
        {2013, 6, 15, 19, ((11 * 19 + 5 + 15 - 13) % 30) * kClockMinuteStep},
        {1994, 3, 31, 19, ((11 * 19 + 2 + 31 - 13) % 30) * kClockMinuteStep},
        {1980, 12, 31, 5, ((11 * 5 + 11 + 31 - 13) % 30) * kClockMinuteStep},
        {2022, 8, 1, 9, 4 * kClockMinuteStep},
    };
    for (const Case& c : cases)
    {
        // Checked apart from the angle, so a failure tells a wrong year term from a wrong month or
        // day term.
        EXPECT_EQ(c.golden, GoldenNumber(c.year)) << c.year;
        const SClockAngles a = ComputeClockAngles(Local(c.year, c.month, c.day, 0, 0, 0, 0), 0.0f);
        EXPECT_NEAR(c.moon, a.fMoon, 1e-5f) << c.year << "-" << c.month << "-" << c.day;
    }
}

// Objects 5 to 7 repeat the hour, minute and second angles of objects 0 to 2. The values all
// differ, so a mixed-up index shows.
TEST(ClockAngles, HandsTurnClockwiseAndTheMoonDiskTheOtherWay)
{
    SClockAngles a;
    a.fHour = 1.0f;
    a.fMinute = 2.0f;
    a.fSecond = 3.0f;
    a.fDate = 4.0f;
    a.fWeekday = 5.0f;
    a.fMoon = 0.5f;
    const float expected[kClockObjectCount] = {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -1.0f, -2.0f, -3.0f, 0.5f};
    for (int i = 0; i < kClockObjectCount; ++i)
        EXPECT_EQ(expected[i], ClockObjectAngle(a, i)) << ClockObjectName(i);
}

// Advance takes the application clock, the wall clock in whole seconds and the second of the
// minute. Until the wall clock changes, the display is the start second plus application time: 30
// + 0.4 = 30.4. A tick then sets it to the new second plus 0.05, and application time adds the
// fraction.
TEST(ClockState, SecondsCountFromTheStartSecondUntilTheWallClockTicks)
{
    CClockState state;
    state.Start(10.0, 1000, Local(2024, 1, 1, 1, 1, 2, 30));
    EXPECT_NEAR(30.0f, state.Advance(10.0, 1000, 30), 1e-3f);
    EXPECT_NEAR(30.4f, state.Advance(10.4, 1000, 30), 1e-3f);
    EXPECT_FALSE(state.IsSynchronised());
    // The wall clock's second changes at 10.6: the display stands 1.05 s
    // after the start second from then on.
    EXPECT_NEAR(31.05f, state.Advance(10.6, 1001, 31), 1e-3f);
    EXPECT_TRUE(state.IsSynchronised());
    EXPECT_NEAR(31.45f, state.Advance(11.0, 1001, 31), 1e-3f);
    // A change seen late: the display waits at the end of the second.
    EXPECT_NEAR(32.05f, state.Advance(11.6, 1001, 31), 1e-3f);
    // Without the limit of one second past the last tick, this would read 32.15.
    EXPECT_NEAR(32.05f, state.Advance(11.7, 1001, 31), 1e-3f);
    // Past the minute the seconds wrap.
    EXPECT_NEAR(1.05f, state.Advance(40.6, 1030, 1), 1e-2f);
}

// Application time moves just 0.1 s while the wall clock jumps 3607 s. The display must take the
// passed second, 28, plus 0.05 instead of catching up gradually.
TEST(ClockState, AfterAPauseTheSecondsFollowTheCalendarAtOnce)
{
    CClockState state;
    state.Start(0.0, 5000, Local(2024, 1, 1, 1, 1, 2, 20));
    state.Advance(0.5, 5001, 21);
    // The application clock stood still for an hour and 7 s.
    EXPECT_NEAR(28.05f, state.Advance(0.6, 5001 + 3607, 28), 1e-3f);
    // The jump also restarts the fraction: 0.4 s later the display has moved from 28.05 to 28.45.
    EXPECT_NEAR(28.45f, state.Advance(1.0, 5001 + 3607, 28), 1e-3f);
}
