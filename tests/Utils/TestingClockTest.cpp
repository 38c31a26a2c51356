/*
 * Checks that in testing mode the wall clock, the millisecond clocks and the raw timers all derive
 * from the global timer, counted from a fixed date. The mode and the speed are set once for the
 * suite, and each test starts again at time 0. Time then moves only through Tick or SetTime, so
 * the results are exact.
 */
#include "Engine/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

// Testing mode is process-wide, so it has a program of its own.
class TestingClock : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SetTestingTimerMode();
        GetGlobalTimer()->SetSpeed(0.04f);
    }
    void SetUp() override { GetGlobalTimer()->SetTime(0.0f); }
};

TEST_F(TestingClock, StartsAtTheFixedDateAndFollowsTheFrameClock)
{
    SYSTEMTIME st;
    ClockGetLocalTime(&st);
    EXPECT_EQ(2022, st.wYear);
    EXPECT_EQ(8, st.wMonth);
    EXPECT_EQ(1, st.wDay);
    EXPECT_EQ(1, st.wDayOfWeek);
    EXPECT_EQ(1, st.wHour);
    EXPECT_EQ(35, st.wMinute);
    EXPECT_EQ(25, st.wSecond);
    EXPECT_EQ(0, st.wMilliseconds);
    // 100 ticks of 0.04 make 4 seconds, which takes the clock from 25 to 29.
    for (int i = 0; i < 100; ++i)
        GetGlobalTimer()->Tick();
    ClockGetLocalTime(&st);
    EXPECT_EQ(29, st.wSecond);
    EXPECT_EQ(0, st.wMilliseconds);
    SYSTEMTIME sys;
    ClockGetSystemTime(&sys);  // no time-zone shift in testing mode
    EXPECT_EQ(st.wHour, sys.wHour);
}

TEST_F(TestingClock, ClockTimeDropsFractionalSeconds)
{
    int64_t start = ClockTime();
    tm local = {};
    time_t t = static_cast<time_t>(start);
    local = *localtime(&t);
    // tm_year counts from 1900 and tm_mon from 0, so this is August 2022.
    EXPECT_EQ(122, local.tm_year);
    EXPECT_EQ(7, local.tm_mon);
    EXPECT_EQ(35, local.tm_min);
    GetGlobalTimer()->SetTime(2.999f);
    EXPECT_EQ(start + 2, ClockTime());
}

TEST_F(TestingClock, ClockTimeShowsTheFixedLocalTimeWhereSummerTimeApplies)
{
    // Central European time: summer time applies on the 1st of August.
    const char* saved = getenv("TZ");
    // Copied because _putenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    _putenv("TZ=CET-1CEST");
    _tzset();
    // Both conversions must run before the zone is put back.
    time_t t = static_cast<time_t>(ClockTime());
    tm local = *localtime(&t);
    _putenv(("TZ=" + previous).c_str());
    _tzset();
    EXPECT_EQ(1, local.tm_isdst);
    EXPECT_EQ(1, local.tm_hour);
    EXPECT_EQ(35, local.tm_min);
    EXPECT_EQ(25, local.tm_sec);
    SYSTEMTIME st;
    ClockGetLocalTime(&st);
    EXPECT_EQ(st.wHour, local.tm_hour);
}

TEST_F(TestingClock, MillisecondClocksFollowTheFrameClock)
{
    GetGlobalTimer()->SetTime(1.5f);
    EXPECT_EQ(1500u, ClockTimeGetTime());
    LARGE_INTEGER v;
    EXPECT_TRUE(ClockQueryPerformanceCounter(&v));
    EXPECT_EQ(1500, v.QuadPart);
    // 1000 counts per second make the counter above a millisecond count.
    EXPECT_TRUE(ClockQueryPerformanceFrequency(&v));
    EXPECT_EQ(1000, v.QuadPart);
    // Raw clocks run on the frame clock too.
    CQueryPerformanceTimer qpc;
    CMultimediaTimer mm;
    GetGlobalTimer()->Tick();
    // Raw readings are whole milliseconds of the frame clock: 1.5 + 0.04f
    // is just below 1.540.
    EXPECT_NEAR(0.039, qpc.GetTime(), 1e-9);
    EXPECT_NEAR(0.039, mm.GetTime(), 1e-6);
    FILETIME ft;
    ClockGetSystemTimeAsFileTime(&ft);
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    // 25 seconds at the start plus 1.54.
    EXPECT_EQ(26, st.wSecond);
    EXPECT_EQ(540, st.wMilliseconds);
}
