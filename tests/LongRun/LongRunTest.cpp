// Weeks and a year of continuous running, simulated through the testing-mode
// frame clock: the wheels turn at their tuned speeds, the camera shake stays
// smooth, the water drips at its tuned rate and the millisecond timers run
// on across the 32-bit wraps, at every run length and at frame rates from 1
// to 240 per second.

#include "DownCamera.h"
#include "LongRunSupport.h"

#include "Engine/D3DApplication.h"
#include "Engine/GearsModifier.h"
#include "Engine/NoiseModifier.h"
#include "Engine/Object.h"
#include "Engine/Camera.h"
#include "WaterSurface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

using namespace LongRun;

namespace
{
// Every clock below runs off the testing-mode frame clock, which must be
// chosen before the first of them is made.
[[maybe_unused]] const bool g_bTestingClock = (Clock(), true);

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kFrameRates[] = {1.0, 60.0, 240.0};

// Wheels of the shipped tuning: the slowest and the fastest continuous
// ones, the slowest stepping one and a balance wheel.
struct SWheel
{
    const char* pName;
    float fDegreesPerSecond;
    float fStepInterval;
    bool bOscillator;
};
const SWheel kWheels[] = {
    {"Cogwheel_barrel01", 2.7778f, 0.0f, false},
    {"Cogwheel_dayarrow03", 40.0f, 0.0f, false},
    {"Cogwheel_03", 0.1042f, 1.0f, false},
    {"Cogwheel_minarrow01", 5.0f, 1.0f, false},
    {"Balancewheel_01", 100.0f, 1.0f, true},
};

// A wheel that has been turning since the clock stood at 0: brought to the
// day in frames of an hour, so that everything that grows with the run has
// grown as in a real run.
struct CTurningWheel
{
    Object object{"Wheel"};
    GearsModifier gears;
    explicit CTurningWheel(const SWheel& wheel, int day)
    {
        SetClockToDay(0);
        gears.GetTimer().SetTime(0.0);
        gears.SetAngleSpeed(static_cast<float>(-wheel.fDegreesPerSecond * kDegree));
        gears.SetStepInterval(wheel.fStepInterval);
        gears.SetOscillator(wheel.bOscillator);
        gears.Apply(&object);
        for (int hour = 0; hour < day * 24; ++hour)
        {
            Frame(3600.0);
            gears.Apply(&object);
        }
    }
    double Step(double frame)
    {
        Frame(frame);
        const double before = gears.GetAngle();
        gears.Apply(&object);
        return AngleStep(before, gears.GetAngle());
    }
};

double FrameLength(double fps)
{
    // The clock steps by what a float holds of the frame length.
    return static_cast<double>(static_cast<float>(1.0 / fps));
}
}  // namespace

TEST(LongRunGears, ContinuousWheelsTurnAtTheirTunedSpeed)
{
    for (const SWheel& wheel : kWheels)
    {
        if (wheel.fStepInterval > 0.0f)
            continue;
        for (int day : kDays)
            for (double fps : kFrameRates)
            {
                CTurningWheel w(wheel, day);
                const double frame = FrameLength(fps);
                const int frames = static_cast<int>(20 * fps);
                double turned = 0.0;
                for (int i = 0; i < frames; ++i)
                    turned += w.Step(frame);
                const double speed = turned / (frames * frame);
                const double tuned = -wheel.fDegreesPerSecond * kDegree;
                EXPECT_NEAR(speed, tuned, std::fabs(tuned) * 0.001)
                    << wheel.pName << " day " << day << " at " << fps << " fps";
                EXPECT_GE(w.gears.GetAngle(), 0.0f);
                EXPECT_LT(w.gears.GetAngle(), 6.2832f) << "kept within one turn";
            }
    }
}

TEST(LongRunGears, SteppingWheelsKeepTheirRate)
{
    for (const SWheel& wheel : kWheels)
    {
        if (wheel.fStepInterval <= 0.0f || wheel.bOscillator)
            continue;
        for (int day : kDays)
            for (double fps : kFrameRates)
            {
                CTurningWheel w(wheel, day);
                const double frame = FrameLength(fps);
                // From the first step seen to the fiftieth after it.
                double t = 0.0, start = -1.0, turned = 0.0;
                int steps = 0;
                for (int i = 0; i < static_cast<int>(200 * fps) && steps < 50; ++i)
                {
                    const double d = w.Step(frame);
                    t += frame;
                    if (d == 0.0)
                        continue;
                    if (start < 0.0)
                        start = t;
                    else
                    {
                        turned += d;
                        ++steps;
                    }
                }
                ASSERT_EQ(50, steps) << wheel.pName << " day " << day << " at " << fps << " fps";
                const double tuned = -wheel.fDegreesPerSecond * kDegree;
                EXPECT_NEAR(turned / (t - start), tuned, std::fabs(tuned) * 0.001)
                    << wheel.pName << " day " << day << " at " << fps << " fps";
            }
    }
}

TEST(LongRunGears, TheBalanceWheelSwingsSmoothly)
{
    const SWheel& wheel = kWheels[4];
    ASSERT_TRUE(wheel.bOscillator);
    const double amplitude = wheel.fStepInterval * wheel.fDegreesPerSecond * kDegree * 0.5;
    for (int day : kDays)
    {
        CTurningWheel w(wheel, day);
        // A whole number of days is a whole number of swings: the swing
        // starts again from its middle.
        const double frame = FrameLength(60.0);
        std::set<float> angles;
        for (int i = 1; i <= 120; ++i)
        {
            w.Step(frame);
            const double phase = std::fmod(i * frame, 1.0);
            const double expected = -std::sin(2.0 * 3.14159265358979323846 * phase) * amplitude;
            EXPECT_NEAR(w.gears.GetAngle(), expected, amplitude * 0.001) << "day " << day << " frame " << i;
            angles.insert(w.gears.GetAngle());
        }
        EXPECT_GT(angles.size(), 110u) << "day " << day << ": not stepped";
    }
}

namespace
{
// Sets the clock to 0 before the members that read it are made.
struct CClockAtZero
{
    CClockAtZero() { SetClockToDay(0); }
};

// The renderer's camera shake, made while the clock stands at 0.
struct CCameraShake : CClockAtZero
{
    CNoiseTranslation shake;
    explicit CCameraShake(float timeOffset)
    {
        shake.SetAmplitude(100.0f, 100.0f, 0.0f);
        shake.SetSpeed(0.1f, 0.1f, 0.0f);
        shake.SetTimeOffset(timeOffset, timeOffset, timeOffset);
        shake.Evaluate();
    }
};
}  // namespace

TEST(LongRunCameraShake, MovesAfterAYearAsOnTheFirstDay)
{
    // The noise repeats every 256 of its units: the shake at a day is the
    // shake of the first minutes started at the same place in that period.
    constexpr float kOffset = 37.0f;
    for (int day : kDays)
        for (double fps : kFrameRates)
        {
            const double phase = std::fmod(day * kSecondsPerDay * static_cast<double>(0.1f), kNoisePeriod);
            CCameraShake reference(static_cast<float>(kOffset + phase));
            std::vector<D3DXVECTOR3> expected;
            const double frame = FrameLength(fps);
            for (int i = 0; i < 120; ++i)
            {
                Frame(frame);
                expected.push_back(reference.shake.Evaluate());
            }

            CCameraShake run(kOffset);
            SetClockToDay(day);
            run.shake.Evaluate();
            for (int i = 0; i < 120; ++i)
            {
                Frame(frame);
                const D3DXVECTOR3 v = run.shake.Evaluate();
                ASSERT_NEAR(v.x, expected[i].x, 0.01f) << "day " << day << " at " << fps << " fps, frame " << i;
                ASSERT_NEAR(v.y, expected[i].y, 0.01f) << "day " << day << " at " << fps << " fps, frame " << i;
                EXPECT_EQ(0.0f, v.z);
            }
        }
}

namespace
{
using TestCommon::CDownCamera;

// Drops of the first shipped wave source (2 to 3 s apart) over two minutes
// at 60 frames a second, starting at the day.
int DropsInTwoMinutes(int day)
{
    SetClockToDay(0);
    CDownCamera anchor;
    WaterSurface water;
    water.SetAnchorCamera(&anchor.camera);
    water.OnExtentsChanged(0, 0, 0, 0);
    water.OnSizeChanged(100, 100, 10);
    water.SetViscosity(0.1f);
    water.SetUpdatesPerSecond(30.0f);
    water.SetZScale(2.0f);
    srand(11);
    water.AddWaveSource(2.0f, 4.0f, 2.0f, 3.0f, {});
    // The surface's clock has run since the start.
    const double start = day * kSecondsPerDay;
    water.GetClockTimer().SetTime(start);
    water.GetWaveSources()[0].dNextDropTime += start;
    water.SetLastClockTime(start);
    int drops = 0;
    double next = water.GetWaveSources()[0].dNextDropTime;
    for (int i = 0; i < 120 * 60; ++i)
    {
        Frame(FrameLength(60.0));
        water.Update();
        const double now = water.GetWaveSources()[0].dNextDropTime;
        drops += now != next;
        next = now;
    }
    const double clock = water.GetClockTimer().GetTime();
    EXPECT_GT(next, clock) << "day " << day << ": the next drop lies ahead";
    EXPECT_LE(next, clock + 3.0) << "day " << day;
    return drops;
}
}  // namespace

TEST(LongRunWater, DropsFallAtTheTunedRate)
{
    const int first = DropsInTwoMinutes(0);
    EXPECT_NEAR(first, 48, 6);  // 2.5 s apart on average
    for (int day : kDays)
        EXPECT_NEAR(DropsInTwoMinutes(day), first, 1) << "day " << day;
}

TEST(LongRunTimers, TheMultimediaTimerRunsOnAcrossTheWraps)
{
    // Read once a day (the frame loop reads it every frame), through the
    // sign change at 24.8 days and the wrap at 49.7 days.
    SetClockToDay(0);
    CMultimediaTimer timer;
    for (int day = 1; day <= 365; ++day)
    {
        SetClockToDay(day);
        const double t = timer.GetTime();
        ASSERT_NEAR(t, day * kSecondsPerDay, 0.002) << "day " << day;
    }
}

TEST(LongRunTimers, TheFrameRateTimerMeasuresFramesAtEveryRunLength)
{
    // Started at each day, and just below the two 32-bit limits of the
    // millisecond count (2^31 and 2^32 ms), for two seconds at 60 fps.
    std::vector<double> starts;
    for (int day : kDays)
        starts.push_back(day * kSecondsPerDay);
    starts.push_back(2147483.648 - 1.0);
    starts.push_back(4294967.296 - 1.0);
    for (double start : starts)
    {
        Clock()->SetTime(start);
        CMultimediaTimer fps;
        fps.SetTime(0.0f);
        CGlobalRealTimer<CMultimediaTimer> frames;
        frames.SetTime(0.0f);
        const double frame = FrameLength(60.0);
        for (int i = 1; i <= 120; ++i)
        {
            Frame(frame);
            frames.Tick();
            ASSERT_NEAR(frames.GetFrameTime(), frame, 0.0011) << "start " << start << " frame " << i;
        }
        EXPECT_NEAR(fps.GetTime(), 120 * frame, 0.002) << "start " << start;
        EXPECT_NEAR(frames.GetTime(), 120 * frame, 0.002) << "start " << start;
    }
}

TEST(LongRunTimers, TheAnalyticsKeepAliveFollowsTheTimerAfterAYear)
{
    const double year = 365 * kSecondsPerDay;
    EXPECT_EQ(0, AnalyticsKeepAliveKind(year + 299.0, year));
    EXPECT_EQ(1, AnalyticsKeepAliveKind(year + 301.0, year));
    EXPECT_EQ(2, AnalyticsKeepAliveKind(year + 1801.0, year));
}
