// One running instance per mode, through named mutexes and events.
#include "Engine/SingleInstance.h"

#include <mmsystem.h>
#include <tlhelp32.h>

#include <cstring>

const char* const kScreensaverMutexName = "Quorvane Screensaver mutex";
const char* const kWallpaperMutexName = "Quorvane Animated Wallpaper mutex";
const char* const kScreensaverQuitEventName = "Quorvane Screensaver event";
const char* const kWallpaperQuitEventName = "Quorvane Animated Wallpaper event";
const char* const kWallpaperPauseEventName = "Quorvane Animated Wallpaper pause event";

SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode)
{
    SingleInstanceNames names;
    names.strMutex = wallpaperMode ? kWallpaperMutexName : kScreensaverMutexName;
    names.strQuitEvent = wallpaperMode ? kWallpaperQuitEventName : kScreensaverQuitEventName;
    names.strPauseEvent = kWallpaperPauseEventName;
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
}  // namespace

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
                            SingleInstanceHandles* handles)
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
        // Another instance of this mode runs: ask it to quit and give it a
        // second to let go of the mutex.
        SignalNamedEvent(names.strQuitEvent);
        if (mutex)
        {
            WaitForSingleObject(mutex, 1000);
            CloseHandle(mutex);
        }
        mutex = createMutex();
        if (error == ERROR_ALREADY_EXISTS)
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
                              SingleInstanceHandles* handles)
{
    if (m_hThread)
        return E_FAIL;
    m_Names = names;
    m_bWallpaperMode = wallpaperMode;
    m_uTimerResolution = timerResolution;
    m_hClaimed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hGiveUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_hClaimed && m_hGiveUp)
        m_hThread = CreateThread(nullptr, 0, &CInstanceClaim::ThreadMain, this, 0, nullptr);
    if (!m_hThread)
    {
        // No thread to hold it: the claim is made here and held by this
        // thread until the process ends, answering only at the idle poll.
        return ClaimSingleInstance(names, wallpaperMode, timerResolution, handles);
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
    m_hrClaim = ClaimSingleInstance(m_Names, m_bWallpaperMode, m_uTimerResolution, &m_Handles);
    // A handle of its own: the main thread closes its quit event while it
    // shuts down, and a request that comes then must still be seen.
    if (SUCCEEDED(m_hrClaim) && m_Handles.hQuitEvent)
        DuplicateHandle(GetCurrentProcess(), m_Handles.hQuitEvent, GetCurrentProcess(), &m_hWatchedQuit, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    HANDLE mutex = m_Handles.hMutex;
    SetEvent(m_hClaimed);
    if (FAILED(m_hrClaim))
        return;

    HANDLE waits[2] = {m_hGiveUp, m_hWatchedQuit};
    const DWORD count = m_hWatchedQuit ? 2 : 1;
    if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        m_bQuitRequested = true;
    // The handle goes while the mutex is still owned; the end of this thread
    // then lets go of it. A new instance waiting on the mutex wakes only
    // after this process holds no handle to it, so that it can create the
    // mutex anew instead of finding it still there.
    if (mutex)
        CloseHandle(mutex);
    if (m_hWatchedQuit)
    {
        CloseHandle(m_hWatchedQuit);
        m_hWatchedQuit = nullptr;
    }
}

void CInstanceClaim::GiveUp()
{
    if (!m_hThread)
        return;
    SetEvent(m_hGiveUp);
    WaitForSingleObject(m_hThread, INFINITE);
}
