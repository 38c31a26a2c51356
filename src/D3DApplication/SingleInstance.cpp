// One running instance per mode, through named mutexes and events.
#include "Engine/SingleInstance.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

const char* const kScreensaverMutexName = "Quorvane Screensaver mutex";
const char* const kWallpaperMutexName = "Quorvane Animated Wallpaper mutex";
const char* const kScreensaverQuitEventName = "Quorvane Screensaver event";
const char* const kWallpaperQuitEventName = "Quorvane Animated Wallpaper event";
const char* const kWallpaperPauseEventName = "Quorvane Animated Wallpaper pause event";
const char* const kScreensaverHeartbeatName = "Quorvane Screensaver heartbeat";
const char* const kWallpaperHeartbeatName = "Quorvane Animated Wallpaper heartbeat";

SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode)
{
    SingleInstanceNames names;
    names.strMutex = wallpaperMode ? kWallpaperMutexName : kScreensaverMutexName;
    names.strQuitEvent = wallpaperMode ? kWallpaperQuitEventName : kScreensaverQuitEventName;
    names.strPauseEvent = kWallpaperPauseEventName;
    names.strHeartbeat = wallpaperMode ? kWallpaperHeartbeatName : kScreensaverHeartbeatName;
    return names;
}

namespace
{
// The file name part of a path.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SleepWithResolution(DWORD milliseconds, UINT resolution)
{
    if (resolution)
        timeBeginPeriod(resolution);
    Sleep(milliseconds);
    if (resolution)
        timeEndPeriod(resolution);
}

// The waits on the mutex after the quit request, in slices between which
// the holder's heartbeat is read again.
constexpr DWORD kWaitSliceMs = 250;
// How long a holder ended by force is given to be gone, with its handles.
constexpr DWORD kForcedEndWaitMs = 5000;
// How long a holder that left its mutex abandoned is given to be seen ended,
// for its exit code (the mutex is let go of as its threads end, just before
// the process counts as ended).
constexpr DWORD kEndedHolderWaitMs = 1000;
// The record: the tick count of the holder's last progress, then its process.
constexpr DWORD kHeartbeatBytes = 2 * sizeof(LONG);

bool Acquired(DWORD wait)
{
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// The process a holder's record names, held open from the moment the record
// first named it: the holder judged is the one ended (never one that took
// the claim since), and its id cannot be reused meanwhile.
class CHolderProcess
{
public:
    CHolderProcess() = default;
    ~CHolderProcess() { Close(); }
    CHolderProcess(const CHolderProcess&) = delete;
    CHolderProcess& operator=(const CHolderProcess&) = delete;

    // True when the record names another process than before.
    bool Follow(DWORD processId)
    {
        if (processId == m_dwProcessId)
            return false;
        Close();
        m_dwProcessId = processId;
        // A claim made in this process (by another thread) is no process to
        // end or to wait for.
        if (processId != GetCurrentProcessId())
            m_hProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     processId);
        return true;
    }
    DWORD ProcessId() const { return m_dwProcessId; }
    HANDLE Handle() const { return m_hProcess; }
    // Its exit code once it has ended within the time; STILL_ACTIVE when it
    // has not, or cannot be told.
    DWORD ExitCodeWithin(DWORD milliseconds) const
    {
        DWORD code = STILL_ACTIVE;
        if (m_hProcess && WaitForSingleObject(m_hProcess, milliseconds) == WAIT_OBJECT_0 &&
            !GetExitCodeProcess(m_hProcess, &code))
            code = STILL_ACTIVE;
        return code;
    }

private:
    void Close()
    {
        if (m_hProcess)
            CloseHandle(m_hProcess);
        m_hProcess = nullptr;
    }

    DWORD m_dwProcessId = 0;
    HANDLE m_hProcess = nullptr;
};

// Waits for the holder of the mutex to let go after it was asked to quit:
// the first second in any case, then as long as its main thread makes
// progress, up to the shutdown limit counted from the request. A holder that
// changes meanwhile (it let go, and another start took the mutex first) is
// asked in its turn and given the same times from then. The result of the
// last wait; the verdict when the holder was given up on.
DWORD WaitForHolder(HANDLE mutex, const SingleInstanceNames& names, const SingleInstanceTimes& times,
                    CHolderProcess* holder, SingleInstanceHandOver::Verdict* verdict)
{
    using Verdict = SingleInstanceHandOver::Verdict;
    DWORD asked = GetTickCount();
    DWORD wait = WaitForSingleObject(mutex, times.dwQuitRequestMs);
    bool missing = false;
    DWORD missingSince = 0;
    while (wait == WAIT_TIMEOUT)
    {
        const DWORD now = GetTickCount();
        SingleInstanceHeartbeat heartbeat;
        if (ReadHeartbeat(names.strHeartbeat, &heartbeat))
        {
            missing = false;
            if (holder->Follow(heartbeat.dwProcessId))
                asked = now;
            else if (heartbeat.dwAgeMs > times.dwLivenessMs)
            {
                *verdict = Verdict::NoProgress;
                break;
            }
        }
        else if (!missing)
        {
            // A holder is without its record only for the moment between
            // making the mutex and the record: look again. One that never
            // makes one shows no progress either.
            missing = true;
            missingSince = now;
        }
        else if (now - missingSince > times.dwLivenessMs)
        {
            *verdict = Verdict::NoProgress;
            break;
        }
        const DWORD waited = now - asked;
        if (waited >= times.dwShutdownLimitMs)
        {
            *verdict = Verdict::ShutdownLimit;
            break;
        }
        // Asked again: when another new instance took the mutex over from
        // the one asked first, the request reaches it once it has made its
        // quit event.
        SignalNamedEvent(names.strQuitEvent);
        wait = WaitForSingleObject(mutex, std::min(kWaitSliceMs, times.dwShutdownLimitMs - waited));
    }
    return wait;
}

std::string OwnFileName()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return length == 0 || length >= sizeof(path) ? std::string() : FileNameOf(path);
}

// Whether the process runs this program (by its executable's file name).
bool RunsThisProgram(HANDLE process)
{
    char image[MAX_PATH] = {};
    DWORD size = sizeof(image);
    const std::string own = OwnFileName();
    return !own.empty() && QueryFullProcessImageNameA(process, 0, image, &size) &&
           _stricmp(FileNameOf(image).c_str(), own.c_str()) == 0;
}
}  // namespace

bool ReadHeartbeat(const std::string& heartbeatName, SingleInstanceHeartbeat* heartbeat)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, heartbeatName.c_str());
    if (!mapping)
        return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kHeartbeatBytes);
    bool made = false;
    if (view)
    {
        // Aligned 32-bit values: read whole, as the holder writes them. The
        // holder writes its first beat before its process id: a record
        // without the id is one just made, not yet written (it would read as
        // a beat of long ago), and counts as none yet. The tick counts of
        // two processes may differ by a tick: a beat a little ahead of this
        // one's count is a fresh one.
        const volatile LONG* record = static_cast<const volatile LONG*>(view);
        heartbeat->dwProcessId = static_cast<DWORD>(record[1]);
        made = heartbeat->dwProcessId != 0;
        const DWORD beat = static_cast<DWORD>(record[0]);
        const LONG age = static_cast<LONG>(GetTickCount() - beat);
        heartbeat->dwAgeMs = age > 0 ? static_cast<DWORD>(age) : 0;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return made;
}

bool SignalNamedEvent(const std::string& name)
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event)
        return false;
    SetEvent(event);
    CloseHandle(event);
    return true;
}

bool TerminateOtherInstance(HANDLE holderProcess)
{
    if (!holderProcess || GetProcessId(holderProcess) == GetCurrentProcessId())
        return false;
    // The record is the holder's word: a process of another program is not
    // ours to end, whatever a record named.
    if (!RunsThisProgram(holderProcess) || !TerminateProcess(holderProcess, kForcedEndExitCode))
        return false;
    // Its mutex and its files (the log) are let go of as it goes.
    WaitForSingleObject(holderProcess, kForcedEndWaitMs);
    return true;
}

HRESULT ClaimSingleInstance(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                            SingleInstanceHandles* handles, const SingleInstanceTimes& times,
                            SingleInstanceHandOver* handOver)
{
    SingleInstanceHandOver found;
    DWORD error = 0;
    auto createMutex = [&]() {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, names.strMutex.c_str());
        error = GetLastError();
        return mutex;
    };
    HANDLE mutex = createMutex();
    if (error == ERROR_ALREADY_EXISTS)
    {
        // Another instance of this mode runs: ask it to quit and wait for
        // it to shut down and let go of the mutex.
        found.bOtherInstance = true;
        CHolderProcess holder;
        SingleInstanceHeartbeat heartbeat;
        if (ReadHeartbeat(names.strHeartbeat, &heartbeat))
            holder.Follow(heartbeat.dwProcessId);
        SignalNamedEvent(names.strQuitEvent);
        const DWORD asked = GetTickCount();
        // A mutex let go of is this thread's from the wait on: it is kept.
        // Made again, it could still be found existing while the process
        // that let go of it ends.
        const DWORD wait = mutex ? WaitForHolder(mutex, names, times, &holder, &found.verdict) : WAIT_FAILED;
        if (Acquired(wait))
        {
            error = ERROR_SUCCESS;
            // A holder lets go of the mutex by itself; one that ended
            // without letting go (ended by force by another start, or a
            // crash) leaves it abandoned, and its exit code tells how.
            if (wait == WAIT_ABANDONED)
            {
                found.bEndedWithoutLettingGo = true;
                found.dwExitCode = holder.ExitCodeWithin(kEndedHolderWaitMs);
            }
        }
        else
        {
            if (mutex)
                CloseHandle(mutex);
            mutex = nullptr;
            // Given up on: the holder judged is ended, and only that one.
            found.bEnded = TerminateOtherInstance(holder.Handle());
            // Not ended here: another start may have ended it first.
            if (!found.bEnded)
            {
                found.dwExitCode = holder.ExitCodeWithin(kEndedHolderWaitMs);
                found.bEndedWithoutLettingGo = found.dwExitCode != STILL_ACTIVE;
            }
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                mutex = createMutex();
                if (mutex && error != ERROR_ALREADY_EXISTS)
                    break;
                if (mutex)
                    CloseHandle(mutex);
                mutex = nullptr;
                SleepWithResolution(500, timerResolution);
            }
            // Still held: another start took the claim first (named, not
            // judged: it was never asked).
            if (error == ERROR_ALREADY_EXISTS && ReadHeartbeat(names.strHeartbeat, &heartbeat))
                found.dwTakenBy = heartbeat.dwProcessId;
        }
        found.dwProcessId = holder.ProcessId();
        found.dwWaitedMs = GetTickCount() - asked;
    }
    if (handOver)
        *handOver = found;
    // Creations that failed for another reason let the start go on without
    // a mutex.
    if (error == ERROR_ALREADY_EXISTS)
        return E_FAIL;
    handles->hMutex = mutex;
    handles->hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, names.strQuitEvent.c_str());
    // The quit event outlives the instance before this one while a process
    // still holds it (that instance as it ends, or a start that asked it): a
    // request left in it was meant for that instance (this start's own among
    // them, made again at every slice of its wait), not for this one. A later
    // start asks again at every slice of its own wait.
    if (handles->hQuitEvent)
        ResetEvent(handles->hQuitEvent);
    if (wallpaperMode)
        handles->hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, names.strPauseEvent.c_str());
    else
        SignalNamedEvent(names.strPauseEvent);
    return S_OK;
}

std::vector<std::string> DescribeHandOver(const SingleInstanceHandOver& handOver, const char* mode, bool claimed)
{
    using Verdict = SingleInstanceHandOver::Verdict;
    std::vector<std::string> lines;
    if (!handOver.bOtherInstance)
        return lines;
    const std::string waited = std::to_string(handOver.dwWaitedMs) + " ms";
    const std::string forcedCode = "(exit code " + std::to_string(kForcedEndExitCode) + ")";
    // The process is named only when a record named it.
    std::string line = std::string("Another ") + mode + " instance" +
                       (handOver.dwProcessId ? " (process " + std::to_string(handOver.dwProcessId) + ")" : "");
    const bool endedByAnother = handOver.bEndedWithoutLettingGo && handOver.dwExitCode == kForcedEndExitCode;
    if (!handOver.GivenUpOn())
    {
        line += " was asked to quit and ";
        if (!handOver.bEndedWithoutLettingGo)
            line += "shut down by itself in " + waited;
        else if (endedByAnother)
            line += "was ended by force by another start " + forcedCode + " after " + waited;
        else if (handOver.dwExitCode != STILL_ACTIVE)
            line += "ended without letting go (exit code " + std::to_string(handOver.dwExitCode) + ") after " + waited;
        else
            line += "ended without letting go after " + waited;
    }
    else
    {
        line += handOver.verdict == Verdict::ShutdownLimit
                    ? " kept making progress but had not shut down at the shutdown limit after the quit request"
                    : " made no progress after the quit request";
        if (handOver.bEnded)
            line += ": it was ended by force " + forcedCode + " after " + waited;
        else if (endedByAnother)
            line += ": it was ended by force by another start " + forcedCode + " after " + waited;
        else
        {
            line += handOver.dwProcessId ? " and could not be ended"
                                         : ", and no record named its process: none was ended";
            if (claimed)
                line += "; it let go after " + waited;
        }
    }
    lines.push_back(line);
    if (claimed)
        return lines;
    const std::string givesUp = std::string("This ") + mode + " start gives up (exit code 1): ";
    if (handOver.dwTakenBy && handOver.dwTakenBy != handOver.dwProcessId)
        lines.push_back(givesUp + "another start (process " + std::to_string(handOver.dwTakenBy) +
                        ") took the claim first");
    else if (handOver.dwTakenBy)
        lines.push_back(givesUp + "that instance still holds the claim");
    else
        lines.push_back(givesUp + "the claim is still held " + waited +
                        " after the quit request, and no record names its holder");
    return lines;
}

// ---- the claim's thread ------------------------------------------------------------------

CInstanceClaim::~CInstanceClaim()
{
    GiveUp();
    for (HANDLE* handle : {&m_hThread, &m_hClaimed, &m_hGiveUp, &m_hQuitRequested})
        if (*handle)
        {
            CloseHandle(*handle);
            *handle = nullptr;
        }
}

HRESULT CInstanceClaim::Claim(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                              SingleInstanceHandles* handles, const SingleInstanceTimes& times)
{
    if (m_hThread)
        return E_FAIL;
    m_Names = names;
    m_bWallpaperMode = wallpaperMode;
    m_uTimerResolution = timerResolution;
    m_Times = times;
    m_hClaimed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hGiveUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hQuitRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_hClaimed && m_hGiveUp && m_hQuitRequested)
        m_hThread = CreateThread(nullptr, 0, &CInstanceClaim::ThreadMain, this, 0, nullptr);
    if (!m_hThread)
    {
        // No thread to hold it: the claim is made here and held by this
        // thread until the process ends, answering only at the idle poll.
        if (m_hQuitRequested)
        {
            CloseHandle(m_hQuitRequested);
            m_hQuitRequested = nullptr;
        }
        const HRESULT hr = ClaimSingleInstance(names, wallpaperMode, timerResolution, handles, times, &m_HandOver);
        if (SUCCEEDED(hr))
            OpenHeartbeat();
        return hr;
    }
    WaitForSingleObject(m_hClaimed, INFINITE);
    handles->hMutex = nullptr;
    handles->hQuitEvent = m_Handles.hQuitEvent;
    handles->hPauseEvent = m_Handles.hPauseEvent;
    return m_hrClaim;
}

DWORD WINAPI CInstanceClaim::ThreadMain(void* self)
{
    static_cast<CInstanceClaim*>(self)->Hold();
    return 0;
}

void CInstanceClaim::Hold()
{
    m_hrClaim =
        ClaimSingleInstance(m_Names, m_bWallpaperMode, m_uTimerResolution, &m_Handles, m_Times, &m_HandOver);
    if (SUCCEEDED(m_hrClaim))
    {
        // The record before the claim is reported: from now on a new
        // instance finds it beside the mutex.
        OpenHeartbeat();
        // A handle of its own: the main thread closes its quit event while
        // it shuts down, and a request that comes then must still be seen.
        if (m_Handles.hQuitEvent)
            DuplicateHandle(GetCurrentProcess(), m_Handles.hQuitEvent, GetCurrentProcess(), &m_hWatchedQuit, 0,
                            FALSE, DUPLICATE_SAME_ACCESS);
    }
    HANDLE mutex = m_Handles.hMutex;
    SetEvent(m_hClaimed);
    if (FAILED(m_hrClaim))
        return;

    // A quit request is passed on and the claim kept: the new instance
    // waits for this one's shutdown (or ends it when its main thread has
    // stopped).
    HANDLE waits[2] = {m_hGiveUp, m_hWatchedQuit};
    const DWORD count = m_hWatchedQuit ? 2 : 1;
    while (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
    {
        m_bQuitRequested = true;
        SetEvent(m_hQuitRequested);
    }
    // Let go of, not left to the end of this thread: a new instance then
    // tells a holder that let go from one that ended without letting go
    // (ended by force, or a crash), whose mutex it finds abandoned.
    if (mutex)
    {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    if (m_hWatchedQuit)
    {
        CloseHandle(m_hWatchedQuit);
        m_hWatchedQuit = nullptr;
    }
}

void CInstanceClaim::OpenHeartbeat()
{
    if (m_Names.strHeartbeat.empty())
        return;
    // The record of an instance that let go a moment ago may still exist
    // (it lets go of the mutex first, or another instance reading it holds
    // it open): it is written over.
    m_hHeartbeat = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHeartbeatBytes,
                                      m_Names.strHeartbeat.c_str());
    if (!m_hHeartbeat)
        return;
    m_pHeartbeat = static_cast<volatile LONG*>(MapViewOfFile(m_hHeartbeat, FILE_MAP_WRITE, 0, 0, kHeartbeatBytes));
    if (!m_pHeartbeat)
    {
        CloseHandle(m_hHeartbeat);
        m_hHeartbeat = nullptr;
        return;
    }
    // The beat before the process id: a reader takes a record without the
    // id for one not yet written, and one with it never shows this process
    // with a beat older than the earlier holder's last.
    Beat();
    InterlockedExchange(m_pHeartbeat + 1, static_cast<LONG>(GetCurrentProcessId()));
}

void CInstanceClaim::CloseHeartbeat()
{
    if (m_pHeartbeat)
    {
        UnmapViewOfFile(const_cast<LONG*>(m_pHeartbeat));
        m_pHeartbeat = nullptr;
    }
    if (m_hHeartbeat)
    {
        CloseHandle(m_hHeartbeat);
        m_hHeartbeat = nullptr;
    }
}

void CInstanceClaim::Beat()
{
    if (m_pHeartbeat)
        InterlockedExchange(m_pHeartbeat, static_cast<LONG>(GetTickCount()));
}

void CInstanceClaim::GiveUp()
{
    // The mutex goes first, the record after it: while this instance still
    // holds the claim, a new one always finds its record.
    if (m_hThread)
    {
        SetEvent(m_hGiveUp);
        WaitForSingleObject(m_hThread, INFINITE);
    }
    CloseHeartbeat();
}
