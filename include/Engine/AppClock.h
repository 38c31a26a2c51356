#pragma once
// The framework clock: application seconds that can be stopped and started
// again (the monitor power-off stops it). It counts performance-counter
// ticks, or timeGetTime milliseconds when there is no performance counter.

#include <cstdint>

namespace DXUtil
{
class CAppClock
{
public:
    // Reads the tick source once for its frequency.
    CAppClock();
    // For tests: a tick source of their own (ticks, frequency per second).
    CAppClock(int64_t (*now)(), int64_t frequency);

    // Counts on from where it stopped; the first start makes the time 0.
    void Start();
    // Holds the time; a second stop keeps the first stop reading.
    void Stop();
    // Seconds since the first start, less the time spent stopped.
    double GetTime() const;
    bool IsStopped() const { return m_llStop != 0; }

private:
    int64_t Now() const;

    int64_t (*m_pfnNow)() = nullptr;
    int64_t m_llFrequency = 1000;
    int64_t m_llBase = 0;
    int64_t m_llStop = 0;
    int64_t m_llLast = 0;
};

// The process-wide framework clock.
CAppClock& AppClock();
}
