/*
 * Checks the timers in layers. A global timer reads a raw clock on Tick and adds the elapsed time
 * multiplied by its speed; a local timer derives its time from a parent. Most tests replace the
 * raw clock or the parent with one moved by hand, so the expected times are exact. The last ones
 * run on real clocks and compare against bounds.
 */
#include "Engine/Timer.h"

#include <gtest/gtest.h>

#include <windows.h>
// WIN32_LEAN_AND_MEAN leaves out the multimedia clock.
#include <mmsystem.h>

#include <cmath>

namespace
{
// A raw clock the test moves by hand.
double g_fakeNow = 0.0;
// All instances share g_fakeNow, so each test sets it before it builds a timer, which takes that
// reading as its start.
struct FakeRaw : CTimer
{
    double GetTime() override { return g_fakeNow; }
};

struct FakeParent : CTimer
{
    double now = 0.0;
    double frame = 0.1;
    double GetTime() override { return now; }
    double GetFrameTime() override { return frame; }
};
}

TEST(GlobalRealTimer, TicksAdvanceByTheRawClockTimesSpeed)
{
    g_fakeNow = 10.0;
    CGlobalRealTimer<FakeRaw> t;
    EXPECT_EQ(0.0, t.GetAverageFrameTime());  // no frame yet
    g_fakeNow = 10.5;
    t.Tick();
    EXPECT_DOUBLE_EQ(0.5, t.GetTime());
    // The speed scales the next span: 0.5 raw seconds become 1.0. The total is 1.5 over two
    // frames, hence the average of 0.75.
    t.SetSpeed(2.0f);
    g_fakeNow = 11.0;
    t.Tick();
    EXPECT_DOUBLE_EQ(1.0, t.GetFrameTime());
    EXPECT_DOUBLE_EQ(1.5, t.GetTime());
    EXPECT_DOUBLE_EQ(0.75, t.GetAverageFrameTime());
}

TEST(GlobalRealTimer, PausedSpanIsLeftOut)
{
    g_fakeNow = 0.0;
    CGlobalRealTimer<FakeRaw> t;
    g_fakeNow = 1.0;
    t.Tick();
    t.Pause();
    EXPECT_EQ(0.0, t.GetFrameTime());
    // 15 raw seconds pass while paused. The ticks add neither time nor frames, and after Resume
    // just the new 0.25 counts.
    for (int i = 0; i < 5; ++i)
    {
        g_fakeNow += 3.0;
        t.Tick();
        EXPECT_EQ(0.0, t.GetFrameTime());
        EXPECT_DOUBLE_EQ(1.0, t.GetTime());
    }
    t.Resume();
    g_fakeNow += 0.25;
    t.Tick();
    EXPECT_DOUBLE_EQ(0.25, t.GetFrameTime());
    EXPECT_DOUBLE_EQ(1.25, t.GetTime());
    EXPECT_DOUBLE_EQ(1.25 / 2, t.GetAverageFrameTime());  // two frames counted
}

TEST(GlobalRealTimer, SetTimeRestartsTheAverage)
{
    g_fakeNow = 0.0;
    CGlobalRealTimer<FakeRaw> t;
    g_fakeNow = 2.0;
    t.Tick();
    // The raw reading of 2.0 stays the reference, so the next tick adds 0.5 to the 5.0 set. The
    // average counts that one frame alone.
    t.SetTime(5.0f);
    EXPECT_EQ(0.0, t.GetAverageFrameTime());
    EXPECT_EQ(0.0, t.GetFrameTime());
    g_fakeNow = 2.5;
    t.Tick();
    EXPECT_DOUBLE_EQ(5.5, t.GetTime());
    EXPECT_DOUBLE_EQ(0.5, t.GetAverageFrameTime());
}

TEST(LocalTimer, SpeedChangeKeepsTheTimeReached)
{
    FakeParent parent;
    CLocalTimer local(1.0f, 0.0, &parent);
    parent.now = 5.0;
    // The 5 seconds reached are kept and only later parent time is doubled: 5 + 1 * 2 = 7. The
    // parent's frame time of 0.1 is scaled as well.
    local.SetSpeed(2.0f);
    EXPECT_DOUBLE_EQ(5.0, local.GetTime());
    parent.now = 6.0;
    EXPECT_DOUBLE_EQ(7.0, local.GetTime());
    EXPECT_DOUBLE_EQ(0.2, local.GetFrameTime());
    local.SetTime(1.0f);
    parent.now = 6.5;
    EXPECT_DOUBLE_EQ(2.0, local.GetTime());
}

TEST(LocalTimer, AdjustableTimerJumpsAndAddsTime)
{
    FakeParent parent;
    CAdjustableLocalTimer local(&parent);
    parent.now = 5.0;
    local.SetSpeed(2.0f);  // applies to the whole span since the last reading
    EXPECT_DOUBLE_EQ(10.0, local.GetTime());
    local.AddTime(1.5f);
    EXPECT_DOUBLE_EQ(11.5, local.GetTime());
    EXPECT_EQ(0.0, local.GetAverageFrameTime());
}

TEST(LocalTimer, StandsStillWhileTheParentIsPaused)
{
    g_fakeNow = 0.0;
    CGlobalRealTimer<FakeRaw> parent;
    CLocalTimer local(1.0f, 0.0, &parent);
    g_fakeNow = 1.0;
    parent.Tick();
    parent.Pause();
    g_fakeNow = 9.0;
    parent.Tick();
    EXPECT_DOUBLE_EQ(1.0, local.GetTime());
}

// Each Tick adds exactly the speed, whatever the real time and in spite of Pause. Before any
// SetSpeed the step is 0.01f.
TEST(DebugTimer, FixedStepAndNoPause)
{
    CGlobalDebugTimer t;
    EXPECT_DOUBLE_EQ(0.009999999776482582, t.GetFrameTime());
    t.SetSpeed(0.04f);
    t.Pause();  // testing mode: device loss does not stop the clock
    t.Tick();
    t.Tick();
    EXPECT_DOUBLE_EQ(2 * static_cast<double>(0.04f), t.GetTime());
}

namespace
{
// The system's own millisecond count, in seconds since the reading given.
double SecondsSince(DWORD milliseconds)
{
    // The subtraction is unsigned, so it stays right when the millisecond count wraps around.
    return (timeGetTime() - milliseconds) / 1000.0;
}
}

// Readings of real clocks are bracketed by the system's own clock read
// before and after them: however long a busy machine holds the test up in
// between, a clock may not have run further than the bracket.
TEST(RawTimers, RealClocksAdvance)
{
    const DWORD made = timeGetTime();
    CMultimediaTimer mm;
    CQueryPerformanceTimer qpc;
    Sleep(30);
    const double run = mm.GetTime();
    // The lower bound is half of the sleep, because system clocks can advance in coarse steps.
    EXPECT_GT(run, 0.015);
    EXPECT_LT(run, SecondsSince(made) + 0.01);
    EXPECT_GT(qpc.GetTime(), 0.015);
    // At speed 0 the time reached is kept and stands still.
    mm.SetSpeed(0.0f);
    double frozen = mm.GetTime();
    Sleep(20);
    EXPECT_NEAR(frozen, mm.GetTime(), 1e-6);
    const DWORD set = timeGetTime();
    qpc.SetTime(100.0f);
    const double now = qpc.GetTime();
    EXPECT_GT(now, 100.0 - 0.01);
    EXPECT_LT(now, 100.0 + SecondsSince(set) + 0.01);
}

TEST(Clock, NormalModeUsesTheSystemClocks)
{
    EXPECT_EQ(TIMER_MODE_NORMAL, GetTimerMode());
    const int64_t before = time(nullptr);
    const int64_t clock = ClockTime();
    const int64_t after = time(nullptr);
    // One second of slack on either side allows for the clocks rounding differently.
    EXPECT_GE(clock, before - 1);
    EXPECT_LE(clock, after + 1);
    SYSTEMTIME a, b;
    ClockGetLocalTime(&a);
    GetLocalTime(&b);
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wDay, b.wDay);
    LARGE_INTEGER f;
    EXPECT_TRUE(ClockQueryPerformanceFrequency(&f));
    EXPECT_GT(f.QuadPart, 1000);
    CTimer* g = GetGlobalTimer();
    EXPECT_EQ(g, GetGlobalTimer());
    g->SetTime(0.0f);
    Sleep(20);
    g->Tick();
    EXPECT_GT(g->GetTime(), 0.01);
}
