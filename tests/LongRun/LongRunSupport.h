#pragma once
// What the long-run tests share: the run lengths they check, and the global
// frame clock in testing mode, which they set and step by hand so that a
// year of running takes no real time.

#include "Engine/Timer.h"

#include <cmath>

namespace LongRun
{
// Days of continuous running at which every value is checked.
constexpr int kDays[] = {0, 1, 7, 30, 365};
constexpr double kSecondsPerDay = 86400.0;

inline CTimer* Clock()
{
    static CTimer* clock = [] {
        SetTestingTimerMode();
        return GetGlobalTimer();
    }();
    return clock;
}

inline void SetClockToDay(int day)
{
    Clock()->SetTime(day * kSecondsPerDay);
}

// Steps the clock by one frame of the given length.
inline void Frame(double seconds)
{
    Clock()->SetSpeed(static_cast<float>(seconds));
    Clock()->Tick();
}

// The signed change from one angle to the next, taken within half a turn.
inline double AngleStep(double from, double to)
{
    return std::remainder(to - from, 2.0 * 3.14159265358979323846);
}
}  // namespace LongRun
