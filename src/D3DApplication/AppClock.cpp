// The framework clock.
#include "Engine/AppClock.h"

#include <windows.h>
#include <mmsystem.h>

namespace DXUtil
{
namespace
{
// Measures time in seconds from a tick source picked once: the performance counter, or the
// multimedia timer at 1000 ticks a second when there is none. Time is now minus m_llBase, divided
// by the frequency. m_llStop holds the tick of a stop, and 0 there means the clock runs; Start
// belongs after a Stop or on a fresh clock.
int64_t PerformanceCounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t MultimediaNow()
{
    // The millisecond count wraps after 49.7 days: its unsigned steps are
    // summed into 64 bits (the clock is read every frame, on the main thread).
    static uint32_t last = timeGetTime();
    static int64_t total = last;
    const uint32_t now = timeGetTime();
    total += static_cast<uint32_t>(now - last);
    last = now;
    return total;
}
}

CAppClock::CAppClock()
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart)
    {
        m_pfnNow = PerformanceCounterNow;
        m_llFrequency = frequency.QuadPart;
    }
    else
    {
        m_pfnNow = MultimediaNow;
        m_llFrequency = 1000;
    }
}

CAppClock::CAppClock(int64_t (*now)(), int64_t frequency)
    : m_pfnNow(now), m_llFrequency(frequency > 0 ? frequency : 1)
{
}

int64_t CAppClock::Now() const
{
    return m_pfnNow();
}

void CAppClock::Start()
{
    int64_t now = Now();
    // Moves the base past the pause: stopped at tick 500 and started at 800, it advances by 300
    // and the time goes on where it stood.
    m_llBase += now - m_llStop;
    m_llStop = 0;
    m_llLast = now;
}

void CAppClock::Stop()
{
    // A second Stop keeps the first moment.
    if (m_llStop == 0)
        m_llStop = Now();
    m_llLast = m_llStop;
}

double CAppClock::GetTime() const
{
    int64_t now = m_llStop != 0 ? m_llStop : Now();
    return static_cast<double>(now - m_llBase) / static_cast<double>(m_llFrequency);
}

CAppClock& AppClock()
{
    static CAppClock clock;
    return clock;
}
}
