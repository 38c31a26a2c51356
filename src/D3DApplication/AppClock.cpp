// The framework clock.
#include "Engine/AppClock.h"

#include <windows.h>
#include <mmsystem.h>

namespace DXUtil
{
namespace
{
int64_t PerformanceCounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t MultimediaNow()
{
    return static_cast<int64_t>(timeGetTime());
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
    m_llBase += now - m_llStop;
    m_llStop = 0;
    m_llLast = now;
}

void CAppClock::Stop()
{
    if (m_llStop == 0)
        m_llStop = Now();
    m_llLast = m_llStop;
}

float CAppClock::GetTime() const
{
    int64_t now = m_llStop != 0 ? m_llStop : Now();
    return static_cast<float>(static_cast<double>(now - m_llBase) / static_cast<double>(m_llFrequency));
}

CAppClock& AppClock()
{
    static CAppClock clock;
    return clock;
}
}
