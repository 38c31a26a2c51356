// The second hand over long runs: five beats a second, in step with the
// calendar clock at every run length and again right after a pause of the
// application clock (device loss, the monitor's night, a paused wallpaper).

#include "ClockAngles.h"
#include "LongRunSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace LongRun;

namespace
{
// A calendar clock whose seconds start 0.37 s after the application clock's
// whole seconds, and an application clock that can be paused.
class CClockRun
{
public:
    explicit CClockRun(int day) : m_dApp(day * kSecondsPerDay + 0.5), m_dCalendar(1700000000.0 + 0.37) {}

    // One frame: the seconds the hand shows, and the calendar's exact
    // seconds within the minute at that moment.
    void Frame(double length)
    {
        m_dApp += length;
        m_dCalendar += length;
        Update();
    }
    // The application clock stands still while the calendar goes on.
    void Pause(double seconds) { m_dCalendar += seconds; }

    float Shown() const { return m_fShown; }
    double CalendarSeconds() const { return std::fmod(m_dCalendar, 60.0); }
    // The hand's position after its beat (0.2 s steps).
    float Beat() const { return m_fShown - std::fmod(m_fShown, 0.2f); }

private:
    void Update()
    {
        const int64_t calendar = static_cast<int64_t>(std::floor(m_dCalendar));
        std::tm local = {};
        local.tm_sec = static_cast<int>(calendar % 60);
        if (!m_State.IsStarted())
            m_State.Start(m_dApp, calendar, local);
        m_fShown = m_State.Advance(m_dApp, calendar, local.tm_sec);
    }

    CClockState m_State;
    double m_dApp;
    double m_dCalendar;
    float m_fShown = 0.0f;
};

// How far the hand is ahead of the calendar, within half a minute.
double Lead(const CClockRun& run)
{
    return std::remainder(run.Shown() - run.CalendarSeconds(), 60.0);
}
}  // namespace

TEST(LongRunClock, TheSecondHandBeatsFiveTimesASecondInStepWithTheCalendar)
{
    for (int day : kDays)
        for (double fps : {1.0, 60.0, 240.0})
        {
            CClockRun run(day);
            const double frame = 1.0 / fps;
            // Until the calendar's second first changes the fraction is unknown.
            for (int i = 0; i < static_cast<int>(fps) + 1; ++i)
                run.Frame(frame);
            std::set<float> beats;
            for (int i = 0; i < static_cast<int>(10 * fps); ++i)
            {
                run.Frame(frame);
                beats.insert(run.Beat());
                // Set 0.05 s past each calendar second when it is seen, at
                // most a frame late.
                EXPECT_GE(Lead(run), 0.05 - frame - 1e-4) << "day " << day << " at " << fps << " fps";
                EXPECT_LE(Lead(run), 0.05 + 1e-4) << "day " << day << " at " << fps << " fps";
            }
            if (fps >= 60.0)
                EXPECT_NEAR(static_cast<double>(beats.size()), 50.0, 1.0) << "day " << day << " at " << fps << " fps";
        }
}

TEST(LongRunClock, AfterAnHourPausedTheSecondHandIsInStepAgain)
{
    for (int day : kDays)
    {
        CClockRun run(day);
        for (int i = 0; i < 120; ++i)
            run.Frame(1.0 / 60.0);
        run.Pause(3600.0);
        // From the first frame on, the whole second is the calendar's (the
        // hand may lead by its 0.05 s).
        for (int i = 0; i < 60; ++i)
        {
            run.Frame(1.0 / 60.0);
            const double lead = Lead(run);
            EXPECT_GT(lead, -1.0) << "day " << day << " frame " << i;
            EXPECT_LE(lead, 0.05 + 1e-4) << "day " << day << " frame " << i;
            const int shown = static_cast<int>(std::floor(run.Beat() + 1e-4f)) % 60;
            const int calendar = static_cast<int>(std::floor(run.CalendarSeconds() + 0.05)) % 60;
            const int calendarBefore = static_cast<int>(std::floor(run.CalendarSeconds())) % 60;
            EXPECT_TRUE(shown == calendar || shown == calendarBefore)
                << "day " << day << " frame " << i << ": " << shown << " against " << calendarBefore;
        }
        // Once the calendar's second has changed the fraction is exact again.
        for (int i = 0; i < 60; ++i)
        {
            run.Frame(1.0 / 60.0);
            EXPECT_GE(Lead(run), 0.05 - 1.0 / 60.0 - 1e-4) << "day " << day;
            EXPECT_LE(Lead(run), 0.05 + 1e-4) << "day " << day;
        }
    }
}
