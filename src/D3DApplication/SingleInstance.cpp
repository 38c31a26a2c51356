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
