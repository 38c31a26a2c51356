#pragma once
// Worker threads of the music back ends. A thread is created suspended and
// runs only once its owner resumes it. It pauses itself by waiting on its
// wake event (never by SuspendThread from outside, which could freeze it
// inside a lock it holds), and it is ended by asking it to stop at its next
// safe point; only a thread that does not come to one within the time given
// is terminated.

#include <windows.h>

#include <atomic>

template <int Kind> class CThreadT;

template <> class CThreadT<1>
{
public:
    CThreadT()
    {
        m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    virtual ~CThreadT()
    {
        if (m_hThread)
            CloseHandle(m_hThread);
        if (m_hWake)
            CloseHandle(m_hWake);
        if (m_hStopEvent)
            CloseHandle(m_hStopEvent);
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() { return m_hThread; }

    // Asks the thread to end at its next safe point and waits for it; a
    // thread that does not end within the time is terminated.
    void Terminate(DWORD waitMilliseconds = 2000)
    {
        if (!m_hThread)
            return;
        m_bStop = true;
        if (m_hStopEvent)
            SetEvent(m_hStopEvent);
        const DWORD start = GetTickCount();
        for (;;)
        {
            // Wakes a thread that was never started as well as one that
            // paused itself. A failed call returns (DWORD)-1, which is not
            // a suspend count: it ends the loop too.
            for (DWORD count = ResumeThread(m_hThread); count != static_cast<DWORD>(-1) && count > 1;
                 count = ResumeThread(m_hThread))
            {
            }
            SetEvent(m_hWake);
            if (WaitForSingleObject(m_hThread, 10) == WAIT_OBJECT_0)
                return;
            if (GetTickCount() - start >= waitMilliseconds)
                break;
        }
        TerminateThread(m_hThread, 0);
        WaitForSingleObject(m_hThread, INFINITE);
    }
    // Pausing from outside is left to the thread itself: see PauseSelf.
    void Suspend() { m_bPauseRequested = true; }
    void Resume()
    {
        m_bPauseRequested = false;
        if (m_hThread)
            ResumeThread(m_hThread);  // the first start; afterwards a no-op
        SetEvent(m_hWake);
    }
    bool IsStopRequested() const { return m_bStop; }
    bool IsPauseRequested() const { return m_bPauseRequested; }
    // True when the thread ended (or was never made).
    bool HasEnded() const { return !m_hThread || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0; }

protected:
    // Called by the thread itself: waits until resumed or asked to stop.
    // False when it must stop.
    bool PauseSelf()
    {
        while (!m_bStop)
        {
            if (WaitForSingleObject(m_hWake, 50) == WAIT_OBJECT_0 && !m_bPauseRequested)
                return !m_bStop;
        }
        return false;
    }
    // Sleeps, but returns at once when asked to stop. False when it must.
    // (Music tracks end their threads at every change of track, on the main
    // thread: that must not wait out a sleep.)
    bool SleepSafely(DWORD milliseconds)
    {
        if (m_bStop)
            return false;
        if (m_hStopEvent)
            WaitForSingleObject(m_hStopEvent, milliseconds);
        else
            Sleep(milliseconds);
        return !m_bStop;
    }

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HANDLE m_hWake = nullptr;
    // Set, for good, when the thread is asked to stop.
    HANDLE m_hStopEvent = nullptr;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bPauseRequested{false};
};

template <class T, class Base = CThreadT<1>> class CThreadImpl : public Base
{
public:
    CThreadImpl()
    {
        this->m_hThread = CreateThread(nullptr, 0, &CThreadImpl::Entry, this, CREATE_SUSPENDED, &this->m_dwThreadId);
    }

private:
    static DWORD WINAPI Entry(LPVOID parameter)
    {
        auto* self = static_cast<CThreadImpl*>(parameter);
        if (self->m_bStop)
            return 0;
        return static_cast<T*>(self)->Run();
    }
};
