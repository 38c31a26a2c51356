// The clock's arithmetic (see ClockAngles.h).
#include "ClockAngles.h"

#include <algorithm>
#include <cmath>

namespace
{
struct SClockObjectText
{
    const char* pName;
    const char* pMissing;
};

const SClockObjectText kObjects[kClockObjectCount] = {
    {"Arrow_hour01", "Hour pointer object not found.\n"},
    {"Arrow_min01", "Minute pointer object not found.\n"},
    {"Arrow_sec01", "Second pointer object not found.\n"},
    {"Arrow_data01", "Date pointer object not found.\n"},
    {"Arrow_day01", "Day of week pointer object not found.\n"},
    {"Arrow_hour01shadow", "Hour pointer shadow object not found.\n"},
    {"Arrow_min01shadow", "Minute pointer shadow object not found.\n"},
    {"Arrow_sec_shadow01", "Second pointer shadow object not found.\n"},
    {"W_moondisk01", "Moon disk pointer object not found.\n"},
};
}  // namespace

const char* ClockObjectName(int index)
{
    return index >= 0 && index < kClockObjectCount ? kObjects[index].pName : "";
}

const char* ClockObjectMissingText(int index)
{
    return index >= 0 && index < kClockObjectCount ? kObjects[index].pMissing : "";
}

int GoldenNumber(int year)
{
    if (year == 1994)
        return 19;
    int r = (year - 1994) % 19;
    if (year < 1994)
        return r + 19;
    return r == 0 ? 19 : r;
}

SClockAngles ComputeClockAngles(const std::tm& local, float secondsInMinute)
{
    SClockAngles a;
    a.fHour = static_cast<float>(
        static_cast<double>((static_cast<float>(local.tm_hour) + static_cast<float>(local.tm_min) / 60.0f) *
                            kClockHourStep) +
        0.04);
    a.fMinute = static_cast<float>(
        static_cast<double>((static_cast<float>(local.tm_min) + static_cast<float>(local.tm_sec) / 60.0f) *
                            kClockMinuteStep) +
        0.03);
    // Five beats a second: the hand stands for 0.2 s, then jumps.
    a.fSecond = (secondsInMinute - std::fmod(secondsInMinute, 0.2f)) * kClockMinuteStep;
    a.fDate = static_cast<float>(local.tm_mday) * kClockDateStep;
    a.fWeekday = static_cast<float>(local.tm_wday) * kClockWeekdayStep;
    // Moon age from the golden number (the C remainder keeps the sign of
    // the dividend: early January of a cycle's first year gives -1).
    const int golden = GoldenNumber(local.tm_year + 1900);
    const int age = (11 * golden + local.tm_mon + local.tm_mday - 13) % 30;
    a.fMoon = static_cast<float>(age) * kClockMinuteStep;
    return a;
}

float ClockObjectAngle(const SClockAngles& angles, int index)
{
    switch (index)
    {
    case CLOCK_HOUR:
    case CLOCK_HOUR_SHADOW:
        return -angles.fHour;
    case CLOCK_MINUTE:
    case CLOCK_MINUTE_SHADOW:
        return -angles.fMinute;
    case CLOCK_SECOND:
    case CLOCK_SECOND_SHADOW:
        return -angles.fSecond;
    case CLOCK_DATE:
        return -angles.fDate;
    case CLOCK_WEEKDAY:
        return -angles.fWeekday;
    case CLOCK_MOON:
        return angles.fMoon;
    default:
        return 0.0f;
    }
}

namespace
{
// Where the display stands within a second when that second is first seen.
constexpr double kFractionAtChange = 0.05;
}

void CClockState::Start(double appTime, int64_t calendarTime, const std::tm& local)
{
    m_bStarted = true;
    m_bSynchronised = false;
    m_llCalendar = calendarTime;
    m_iSecond = local.tm_sec;
    m_dSince = appTime;
    m_dFraction = 0.0;
}

float CClockState::Advance(double appTime, int64_t calendarTime, int calendarSecond)
{
    if (calendarTime != m_llCalendar)
    {
        // A new calendar second, after a frame or after a pause of any
        // length: the display starts it afresh.
        m_bSynchronised = true;
        m_llCalendar = calendarTime;
        m_iSecond = calendarSecond;
        m_dSince = appTime;
        m_dFraction = kFractionAtChange;
    }
    // Between the changes the application clock gives the fraction. It may
    // run a little fast or the change come a frame late: the display waits
    // at the end of the second rather than run into the next one.
    const double elapsed = std::clamp(appTime - m_dSince, 0.0, 1.0);
    const double seconds = std::fmod(m_iSecond + m_dFraction + elapsed, 60.0);
    return static_cast<float>(seconds);
}

bool LocalCalendarTime(int64_t time, std::tm* out)
{
    const __time64_t value = time;
    return _localtime64_s(out, &value) == 0;
}
