#pragma once
// Waiting for what another thread or another program brings about. A wait
// ends when the thing happens, when the program it waits on has ended, or
// when that program has stopped making progress; otherwise only at a limit
// so long that only a hang reaches it. Never at a few seconds of wall time:
// a busy machine can spend them on anything (CTest's time-outs stay the
// backstop for a hang of the test itself).

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <set>
#include <vector>

namespace TestCommon
{
// A program that has used no processor time at all for this long (neither
// it nor a process it started) is taken to hang. Longer than any wait of the
// programs themselves (the renderer waits up to a minute for the settings
// program it started, using none meanwhile).
constexpr DWORD kStallLimitMs = 120000;
// A wait that has no program to watch (a thread of the test's own process,
// a condition of the machine), or one whose program keeps busy without ever
// bringing the thing about, gives up only at this limit.
constexpr DWORD kHangLimitMs = 600000;

// Waits for a condition, polling every 20 ms, until the hang limit; false
// when it ran out first.
template <class F> bool WaitFor(F condition)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > kHangLimitMs)
            return condition();
        Sleep(20);
    }
    return true;
}

// Polls a condition up to a time limit: only for checks that something does
// NOT happen within a time (a busy machine can then only make the check
// weaker, never fail it); false when the time ran out first.
template <class F> bool WaitFor(DWORD milliseconds, F condition)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(20);
    }
    return true;
}

// The processor time (user and kernel, in 100 ns units) each running thread
// of the process and of the processes it started (and they started) has
// used, by thread id. Wine reads another process's thread times from the
// system; its process times it does not report.
inline std::map<DWORD, ULONGLONG> ProgramThreadTimes(DWORD processId)
{
    std::map<DWORD, ULONGLONG> times;
    std::set<DWORD> tree = {processId};
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return times;
    std::vector<PROCESSENTRY32> processes;
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof(process);
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process))
        processes.push_back(process);
    // Down the tree: a child may be listed before its parent.
    for (bool grown = true; grown;)
    {
        grown = false;
        for (const PROCESSENTRY32& entry : processes)
            if (entry.th32ProcessID != GetCurrentProcessId() && tree.count(entry.th32ParentProcessID) &&
                tree.insert(entry.th32ProcessID).second)
                grown = true;
    }
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
    {
        if (!tree.count(thread.th32OwnerProcessID))
            continue;
        HANDLE handle = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, thread.th32ThreadID);
        if (!handle)
            continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(handle, &created, &exited, &kernel, &user))
            times[thread.th32ThreadID] = (ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
                                         (ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime);
        CloseHandle(handle);
    }
    CloseHandle(snapshot);
    return times;
}

// Whether a program (with the processes it started) still makes progress:
// a thread of it used processor time, or its threads changed (one started
// or ended), within the stall limit. Read at most every half second.
class CProgressWatch
{
public:
    explicit CProgressWatch(DWORD processId, DWORD stallLimitMs = kStallLimitMs)
        : m_dwProcessId(processId), m_dwStallLimitMs(stallLimitMs), m_dwStart(GetTickCount()),
          m_dwLastProgress(m_dwStart), m_dwLastRead(m_dwStart - 1000)
    {
    }

    // False once the program has made no progress for the stall limit, or
    // the wait has lasted the hang limit.
    bool Progressing()
    {
        const DWORD now = GetTickCount();
        if (now - m_dwLastRead >= 500)
        {
            m_dwLastRead = now;
            std::map<DWORD, ULONGLONG> times = ProgramThreadTimes(m_dwProcessId);
            if (times != m_Times)
                m_dwLastProgress = now;
            m_Times.swap(times);
        }
        return now - m_dwLastProgress < m_dwStallLimitMs && now - m_dwStart < kHangLimitMs;
    }

private:
    DWORD m_dwProcessId;
    DWORD m_dwStallLimitMs;
    DWORD m_dwStart;
    DWORD m_dwLastProgress;
    DWORD m_dwLastRead;
    std::map<DWORD, ULONGLONG> m_Times;
};

// Waits for a condition that a program brings about: true when it holds;
// false when the program ended, or stopped making progress, without it
// (the condition is asked once more then: the program may have brought it
// about as it ended). Between polls, pause() waits a little (20 ms by
// default; a test that owns windows pumps its messages there).
template <class F, class P> bool WaitForProgram(HANDLE process, F condition, P pause)
{
    CProgressWatch watch(GetProcessId(process));
    for (;;)
    {
        if (condition())
            return true;
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT || !watch.Progressing())
            return condition();
        pause();
    }
}
template <class F> bool WaitForProgram(HANDLE process, F condition)
{
    return WaitForProgram(process, condition, [] { Sleep(20); });
}

// Waits for a program to end: true when it ended, false when it stopped
// making progress (or kept busy for the hang limit) first.
inline bool WaitForProgramEnd(HANDLE process)
{
    CProgressWatch watch(GetProcessId(process));
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT)
        if (!watch.Progressing())
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    return true;
}
}
