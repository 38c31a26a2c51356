#pragma once
// Every clock of the renderer. Times are seconds as doubles. The global
// timer is the frame clock that drives animation; in testing mode it is a
// fixed-step clock and the clock functions below report a fixed start date
// plus that clock, so that a testing run renders the same pictures each time.

#include <windows.h>

#include <cstdint>
#include <ctime>

class CTimer
{
public:
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0.0; }
    virtual void Tick() {}
    virtual double GetTime() = 0;
    virtual void SetTime(double) {}
    virtual double GetFrameTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}

protected:
    ~CTimer() = default;  // timers are deleted through their own type
};

// Raw clock over the multimedia timer (milliseconds). It runs on across the
// wrap of the 32-bit millisecond count as long as it is read at least once
// every 49 days.
class CMultimediaTimer : public CTimer
{
public:
    CMultimediaTimer();
    double GetTime() override;
    void SetTime(double x) override;
    void SetSpeed(float x) override;
    double GetSpeed() override { return m_fSpeed; }

private:
    uint32_t Now() const;

    uint32_t m_dwStart = 0;
    uint32_t m_dwPeriod = 1;
    double m_dOffset = 0.0;
    float m_fSpeed = 1.0f;
    uint32_t m_dwLast = 0;     // the reading before, for the wrap of the count
    int64_t m_llElapsed = 0;   // milliseconds since the start, never wrapping
};

// Raw clock over the performance counter.
class CQueryPerformanceTimer : public CTimer
{
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(double x) override;

private:
    int64_t m_llStart = 0;
    int64_t m_llFrequency = 1;
    double m_dInvFrequency = 1.0;
    double m_dOffset = 0.0;
};

// Frame clock over a raw clock: advances once per Tick, can be paused.
template <class TRaw>
class CGlobalRealTimer : public CTimer
{
public:
    CGlobalRealTimer() : m_dLastRaw(m_Raw.GetTime()) {}

    void Tick() override
    {
        if (m_bPaused)
            return;
        double now = m_Raw.GetTime();
        ++m_dwFrames;
        m_dFrameTime = (now - m_dLastRaw) * m_dSpeed;
        m_dLastRaw = now;
        m_dTime += m_dFrameTime;
    }
    double GetTime() override { return m_dTime; }
    double GetFrameTime() override { return m_dFrameTime; }
    double GetSpeed() override { return m_dSpeed; }
    void SetSpeed(float x) override { m_dSpeed = x; }
    void SetFrameTime(float x) override { m_dFrameTime = x; }
    void SetTime(double x) override
    {
        m_dTime = m_dBaseTime = x;
        m_dFrameTime = 0.0;
        m_dLastRaw = m_Raw.GetTime();
        m_dwFrames = 0;
        m_dPauseStart = 0.0;
    }
    double GetAverageFrameTime() override
    {
        return m_dwFrames ? (m_dTime - m_dBaseTime) / m_dwFrames : 0.0;
    }
    void Pause() override
    {
        m_bPaused = true;
        m_dFrameTime = 0.0;
        m_dPauseStart = m_Raw.GetTime();
    }
    void Resume() override
    {
        m_bPaused = false;
        m_dLastRaw = m_Raw.GetTime();
    }
    bool IsPaused() const { return m_bPaused; }

private:
    double m_dSpeed = 1.0;
    double m_dTime = 0.0;
    TRaw m_Raw;
    double m_dLastRaw;
    double m_dFrameTime = 0.0;
    double m_dPauseStart = 0.0;
    bool m_bPaused = false;
    uint32_t m_dwFrames = 0;
    double m_dBaseTime = 0.0;
};

// The testing-mode frame clock: a fixed step per Tick; it cannot be paused.
class CGlobalDebugTimer : public CTimer
{
public:
    void Tick() override { m_dTime += m_dStep; }
    double GetTime() override { return m_dTime; }
    void SetTime(double x) override { m_dTime = x; }
    double GetFrameTime() override { return m_dStep; }
    void SetSpeed(float x) override { m_dStep = x; }

private:
    double m_dStep = 0.01f;
    double m_dTime = 0.0;
};

// A clock running at its own speed off a parent. It advances only while it
// is read, so it stands still while its parent is paused.
class CLocalTimer : public CTimer
{
public:
    CLocalTimer(float speed, double startTime, CTimer* parent);
    double GetTime() override;
    void SetTime(double x) override;
    void SetSpeed(float x) override;
    double GetSpeed() override { return m_fSpeed; }
    double GetFrameTime() override { return m_pParent->GetFrameTime() * m_fSpeed; }
    double GetAverageFrameTime() override { return m_pParent->GetAverageFrameTime() * m_fSpeed; }

protected:
    float m_fSpeed;
    double m_dTime;
    double m_dLastParent;
    CTimer* m_pParent;
};

// Like CLocalTimer, but a new speed applies to the whole span since the last
// reading (the time jumps), and time can be added.
class CAdjustableLocalTimer : public CLocalTimer
{
public:
    explicit CAdjustableLocalTimer(CTimer* parent) : CLocalTimer(1.0f, 0.0, parent) {}
    void SetSpeed(float x) override { m_fSpeed = x; }
    double GetAverageFrameTime() override { return 0.0; }
    void AddTime(float x) { m_dTime += x; }
};

enum ETimerMode
{
    TIMER_MODE_NORMAL = 0,
    TIMER_MODE_TESTING = 1,
};

CTimer* GetGlobalTimer();
void SetTestingTimerMode();
int GetTimerMode();

// The Windows time calls, or in testing mode the fixed start date
// 2022-08-01 01:35:25.000 (local time) plus the global timer's time.
void ClockGetLocalTime(SYSTEMTIME* st);
void ClockGetSystemTime(SYSTEMTIME* st);
int64_t ClockTime();
DWORD ClockTimeGetTime();
void ClockGetSystemTimeAsFileTime(FILETIME* ft);
BOOL ClockQueryPerformanceCounter(LARGE_INTEGER* count);
BOOL ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency);
