#pragma once
// The clock's arithmetic, apart from the scene: which objects turn, the
// angles they show for a local calendar time, and the time base the second
// hand counts from. A full turn is 6.28 rad throughout, as the dial artwork
// was laid out for it.

#include <cstdint>
#include <ctime>

// The turned objects, in the order they are looked up and written.
enum EClockObject
{
    CLOCK_HOUR = 0,
    CLOCK_MINUTE,
    CLOCK_SECOND,
    CLOCK_DATE,
    CLOCK_WEEKDAY,
    CLOCK_HOUR_SHADOW,
    CLOCK_MINUTE_SHADOW,
    CLOCK_SECOND_SHADOW,
    CLOCK_MOON,
    kClockObjectCount
};

// Scene name of each object and the log line when it is missing.
const char* ClockObjectName(int index);
const char* ClockObjectMissingText(int index);

constexpr float kClockHourStep = 6.28f / 12.0f;    // radians per hour
constexpr float kClockMinuteStep = 6.28f / 60.0f;  // per minute, per second, per day of moon age
constexpr float kClockDateStep = 6.28f / 31.0f;    // per day of the month
constexpr float kClockWeekdayStep = 6.28f / 7.0f;  // per weekday

// 1..19, the year's place in the Metonic cycle (1994 is 19).
int GoldenNumber(int year);

struct SClockAngles
{
    float fHour = 0.0f;
    float fMinute = 0.0f;
    float fSecond = 0.0f;
    float fDate = 0.0f;
    float fWeekday = 0.0f;
    float fMoon = 0.0f;
};

// The angles for the calendar fields and the seconds within the minute
// (with fraction). Hands turn clockwise, i.e. by the negated angle about z;
// the moon disk by the positive one.
SClockAngles ComputeClockAngles(const std::tm& local, float secondsInMinute);

// The angle each object turns by (the shadows follow their hands).
float ClockObjectAngle(const SClockAngles& angles, int index);

// The time base of the second hand. It follows the calendar clock: each
// time the calendar second is seen to change, the display is set 0.05 s
// past that second and runs on from there with the application clock, so
// that it beats five times a second between the changes and is back in
// step with the minute hand at the first frame after any pause. Until the
// first change the fraction of the second is unknown and counts from 0.
// Application times are doubles, so it stays precise at any run length.
class CClockState
{
public:
    bool IsStarted() const { return m_bStarted; }
    // The calendar time (seconds) and its local fields at the first update.
    void Start(double appTime, int64_t calendarTime, const std::tm& local);
    // Seconds within the current minute, with fraction, for the application
    // time, the calendar time and its seconds field now.
    float Advance(double appTime, int64_t calendarTime, int calendarSecond);
    bool IsSynchronised() const { return m_bSynchronised; }

private:
    bool m_bStarted = false;
    bool m_bSynchronised = false;
    int64_t m_llCalendar = 0;   // the calendar second last seen
    int m_iSecond = 0;          // its seconds field
    double m_dSince = 0.0;      // application time when it was first seen
    double m_dFraction = 0.0;   // the display's fraction at that moment
};

// The local calendar fields of a calendar time (false when the C library
// cannot convert it).
bool LocalCalendarTime(int64_t time, std::tm* out);
