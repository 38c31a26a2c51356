// One running instance per mode, through named mutexes and events.
#include "Engine/SingleInstance.h"

#include <mmsystem.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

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

bool Acquired(DWORD wait)
{
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// Waits for the holder of the mutex to let go after it was asked to quit
// (at `asked`): the first second in any case, then as long as its main
// thread makes progress, up to the shutdown limit. The result of the last
// wait.
DWORD WaitForHolder(HANDLE mutex, const SingleInstanceNames& names, const SingleInstanceTimes& times, DWORD asked)
{
    DWORD wait = WaitForSingleObject(mutex, times.dwQuitRequestMs);
    while (wait == WAIT_TIMEOUT)
    {
        // A holder without a record keeps no heartbeat: it cannot be told
        // from a frozen one.
        DWORD age = 0;
        if (!ReadHeartbeatAge(names.strHeartbeat, &age) || age > times.dwLivenessMs)
            break;
        const DWORD waited = GetTickCount() - asked;
        if (waited >= times.dwShutdownLimitMs)
            break;
        // Asked again: when another new instance took the mutex over from
        // the one asked first, the request reaches it once it has made its
        // quit event.
        SignalNamedEvent(names.strQuitEvent);
        wait = WaitForSingleObject(mutex, std::min(kWaitSliceMs, times.dwShutdownLimitMs - waited));
    }
    return wait;
}
}  // namespace

bool ReadHeartbeatAge(const std::string& heartbeatName, DWORD* ageMs)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, heartbeatName.c_str());
    if (!mapping)
        return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(LONG));
    if (view)
    {
        // An aligned 32-bit value: read whole, as the holder writes it. The
        // tick counts of two processes may differ by a tick: a beat a little
        // ahead of this one's count is a fresh one.
        const DWORD beat = static_cast<DWORD>(*static_cast<const volatile LONG*>(view));
        const LONG age = static_cast<LONG>(GetTickCount() - beat);
        *ageMs = age > 0 ? static_cast<DWORD>(age) : 0;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return view != nullptr;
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

int TerminateProcessesNamed(const std::string& exeFileName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD ownId = GetCurrentProcessId();
    int ended = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == ownId || _stricmp(FileNameOf(entry.szExeFile).c_str(), exeFileName.c_str()) != 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        if (TerminateProcess(process, 9))
            ++ended;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return ended;
}

void TerminateOtherInstances()
{
    // Only this program's own executable is matched: a process of another
    // program whose name merely contains ours is not ours to end.
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return;
    TerminateProcessesNamed(FileNameOf(path));
}

HRESULT ClaimSingleInstance(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                            SingleInstanceHandles* handles, const SingleInstanceTimes& times)
{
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
        SignalNamedEvent(names.strQuitEvent);
        const DWORD asked = GetTickCount();
        // A mutex let go of is this thread's from the wait on: it is kept.
        // Made again, it could still be found existing while the process
        // that let go of it ends.
        if (!mutex || !Acquired(WaitForHolder(mutex, names, times, asked)))
        {
            if (mutex)
                CloseHandle(mutex);
            mutex = nullptr;
            TerminateOtherInstances();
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
            // Creations that failed for another reason let the start go on
            // without a mutex.
            if (error == ERROR_ALREADY_EXISTS)
                return E_FAIL;
        }
    }
    handles->hMutex = mutex;
    handles->hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, names.strQuitEvent.c_str());
    if (wallpaperMode)
        handles->hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, names.strPauseEvent.c_str());
    else
        SignalNamedEvent(names.strPauseEvent);
    return S_OK;
}

// ---- the claim's thread ------------------------------------------------------------------

CInstanceClaim::~CInstanceClaim()
{
    GiveUp();
    for (HANDLE* handle : {&m_hThread, &m_hClaimed, &m_hGiveUp})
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
    if (m_hClaimed && m_hGiveUp)
        m_hThread = CreateThread(nullptr, 0, &CInstanceClaim::ThreadMain, this, 0, nullptr);
    HRESULT hr;
    if (!m_hThread)
    {
        // No thread to hold it: the claim is made here and held by this
        // thread until the process ends, answering only at the idle poll.
        hr = ClaimSingleInstance(names, wallpaperMode, timerResolution, handles, times);
    }
    else
    {
        WaitForSingleObject(m_hClaimed, INFINITE);
        handles->hMutex = nullptr;
        handles->hQuitEvent = m_Handles.hQuitEvent;
        handles->hPauseEvent = m_Handles.hPauseEvent;
        hr = m_hrClaim;
    }
    if (SUCCEEDED(hr))
        OpenHeartbeat();
    return hr;
}

DWORD WINAPI CInstanceClaim::ThreadMain(void* self)
{
    static_cast<CInstanceClaim*>(self)->Hold();
    return 0;
}

void CInstanceClaim::Hold()
{
    m_hrClaim = ClaimSingleInstance(m_Names, m_bWallpaperMode, m_uTimerResolution, &m_Handles, m_Times);
    // A handle of its own: the main thread closes its quit event while it
    // shuts down, and a request that comes then must still be seen.
    if (SUCCEEDED(m_hrClaim) && m_Handles.hQuitEvent)
        DuplicateHandle(GetCurrentProcess(), m_Handles.hQuitEvent, GetCurrentProcess(), &m_hWatchedQuit, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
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
        m_bQuitRequested = true;
    // The handle goes while the mutex is still owned; the end of this thread
    // then lets go of it, and this process holds no handle to it any more.
    if (mutex)
        CloseHandle(mutex);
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
    // (another instance reading it holds it open): it is written over.
    m_hHeartbeat = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                      m_Names.strHeartbeat.c_str());
    if (!m_hHeartbeat)
        return;
    m_pHeartbeat = static_cast<volatile LONG*>(MapViewOfFile(m_hHeartbeat, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!m_pHeartbeat)
    {
        CloseHandle(m_hHeartbeat);
        m_hHeartbeat = nullptr;
        return;
    }
    Beat();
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
    // The record goes first: the next holder makes its own.
    CloseHeartbeat();
    if (!m_hThread)
        return;
    SetEvent(m_hGiveUp);
    WaitForSingleObject(m_hThread, INFINITE);
}
