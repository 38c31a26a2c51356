#include "Engine/Timer.h"

#include <mmsystem.h>

#include <cmath>

namespace
{
int g_iTimerMode = TIMER_MODE_NORMAL;

SYSTEMTIME TestingStartDate()
{
    SYSTEMTIME st = {};
    st.wYear = 2022;
    st.wMonth = 8;
    st.wDayOfWeek = 1;  // a Monday
    st.wDay = 1;
    st.wHour = 1;
    st.wMinute = 35;
    st.wSecond = 25;
    return st;
}

uint64_t ToUInt64(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint32_t TestingMilliseconds()
{
    // Wraps after 49.7 days like timeGetTime (a double beyond 32 bits must
    // not be converted to 32 bits directly).
    const double ms = std::trunc(GetGlobalTimer()->GetTime() * 1000.0);
    return static_cast<uint32_t>(static_cast<uint64_t>(ms > 0.0 ? ms : 0.0));
}
}

// --- Raw clocks -----------------------------------------------------------

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps = {};
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR && caps.wPeriodMin)
        m_dwPeriod = caps.wPeriodMin;
    m_dwStart = m_dwLast = Now();
}

uint32_t CMultimediaTimer::Now() const
{
    // Raising the system timer resolution around a single reading does not
    // make that reading finer; the renderer raises it once for its run.
    return ClockTimeGetTime();
}

double CMultimediaTimer::GetTime()
{
    // The millisecond count wraps after 49.7 days (and a signed difference
    // from the start turned negative after 24.8): the unsigned step since the
    // last reading is summed into 64 bits, so the clock runs on for as long
    // as it is read at least once in 49 days.
    const uint32_t now = Now();
    m_llElapsed += static_cast<uint32_t>(now - m_dwLast);
    m_dwLast = now;
    return static_cast<double>(m_llElapsed) * 0.001 * m_fSpeed + m_dOffset;
}

void CMultimediaTimer::SetTime(double x)
{
    m_dwStart = m_dwLast = Now();
    m_llElapsed = 0;
    m_dOffset = x;
}

void CMultimediaTimer::SetSpeed(float x)
{
    double t = GetTime();
    m_fSpeed = x;
    SetTime(t);
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER v;
    if (ClockQueryPerformanceFrequency(&v) && v.QuadPart > 0)
        m_llFrequency = v.QuadPart;
    m_dInvFrequency = 1.0 / static_cast<double>(m_llFrequency);
    ClockQueryPerformanceCounter(&v);
    m_llStart = v.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
    LARGE_INTEGER now;
    ClockQueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - m_llStart) * m_dInvFrequency + m_dOffset;
}

void CQueryPerformanceTimer::SetTime(double x)
{
    LARGE_INTEGER now;
    ClockQueryPerformanceCounter(&now);
    m_llStart = now.QuadPart;
    m_dOffset = x;
}

// --- Local timers ---------------------------------------------------------

CLocalTimer::CLocalTimer(float speed, double startTime, CTimer* parent)
    : m_fSpeed(speed), m_dTime(startTime), m_dLastParent(parent->GetTime()), m_pParent(parent)
{
}

double CLocalTimer::GetTime()
{
    double p = m_pParent->GetTime();
    m_dTime += (p - m_dLastParent) * m_fSpeed;
    m_dLastParent = p;
    return m_dTime;
}

void CLocalTimer::SetTime(double x)
{
    m_dTime = x;
    m_dLastParent = m_pParent->GetTime();
}

void CLocalTimer::SetSpeed(float x)
{
    GetTime();
    m_fSpeed = x;
}

// --- The global timer -----------------------------------------------------

CTimer* GetGlobalTimer()
{
    // Both clocks live to the end of the process and are never destroyed:
    // nothing can read a dead clock during shutdown.
    if (g_iTimerMode == TIMER_MODE_TESTING)
    {
        static CGlobalDebugTimer* debugTimer = new CGlobalDebugTimer();
        return debugTimer;
    }
    static CTimer* realTimer = []() -> CTimer* {
        LARGE_INTEGER f;
        if (QueryPerformanceFrequency(&f) && f.QuadPart)
            return new CGlobalRealTimer<CQueryPerformanceTimer>();
        return new CGlobalRealTimer<CMultimediaTimer>();
    }();
    return realTimer;
}

void SetTestingTimerMode()
{
    g_iTimerMode = TIMER_MODE_TESTING;
}

int GetTimerMode()
{
    return g_iTimerMode;
}

// --- Clock functions ------------------------------------------------------

void ClockGetLocalTime(SYSTEMTIME* st)
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
    {
        GetLocalTime(st);
        return;
    }
    SYSTEMTIME start = TestingStartDate();
    FILETIME ft;
    SystemTimeToFileTime(&start, &ft);
    double t = GetGlobalTimer()->GetTime();
    uint64_t v = static_cast<uint64_t>(static_cast<double>(ToUInt64(ft)) + t * 10000000.0);
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    FileTimeToSystemTime(&ft, st);
}

void ClockGetSystemTime(SYSTEMTIME* st)
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
        GetSystemTime(st);
    else
        ClockGetLocalTime(st);
}

int64_t ClockTime()
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
        return static_cast<int64_t>(_time64(nullptr));
    tm start = {};
    start.tm_year = 122;
    start.tm_mon = 7;
    start.tm_mday = 1;
    start.tm_hour = 1;
    start.tm_min = 35;
    start.tm_sec = 25;
    // The zone's own rule decides whether summer time applies, so that the
    // clock shows the same local time as ClockGetLocalTime.
    start.tm_isdst = -1;
    int64_t t = _mktime64(&start);
    int64_t ms = static_cast<int64_t>(std::trunc(GetGlobalTimer()->GetTime() * 1000.0));
    return (t * 10000000 + ms * 10000) / 10000000;
}

DWORD ClockTimeGetTime()
{
    return g_iTimerMode != TIMER_MODE_TESTING ? timeGetTime() : TestingMilliseconds();
}

void ClockGetSystemTimeAsFileTime(FILETIME* ft)
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
    {
        GetSystemTimeAsFileTime(ft);
        return;
    }
    SYSTEMTIME st;
    ClockGetLocalTime(&st);
    SystemTimeToFileTime(&st, ft);
}

BOOL ClockQueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
        return QueryPerformanceCounter(count);
    count->QuadPart = TestingMilliseconds();
    return TRUE;
}

BOOL ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (g_iTimerMode != TIMER_MODE_TESTING)
        return QueryPerformanceFrequency(frequency);
    frequency->QuadPart = 1000;
    return TRUE;
}
