#pragma once
// One running instance per mode (screensaver, wallpaper). A new instance asks
// the running one of its mode to quit through that instance's named event and
// ends it by force when it does not go away in time. A screensaver instance
// also sets the wallpaper's pause event, so that a running wallpaper pauses
// while the screensaver is shown.

#include <windows.h>

#include <atomic>
#include <string>

// The kernel object names of one mode (no namespace prefix).
struct SingleInstanceNames
{
    std::string strMutex;
    std::string strQuitEvent;
    // The wallpaper's pause event: kept by a wallpaper instance, set once by
    // a screensaver instance.
    std::string strPauseEvent;
};

extern const char* const kScreensaverMutexName;         // "Quorvane Screensaver mutex"
extern const char* const kWallpaperMutexName;           // "Quorvane Animated Wallpaper mutex"
extern const char* const kScreensaverQuitEventName;     // "Quorvane Screensaver event"
extern const char* const kWallpaperQuitEventName;       // "Quorvane Animated Wallpaper event"
extern const char* const kWallpaperPauseEventName;      // "Quorvane Animated Wallpaper pause event"

SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode);

// The handles an instance keeps (null when not made).
struct SingleInstanceHandles
{
    HANDLE hMutex = nullptr;       // held until the process ends
    HANDLE hQuitEvent = nullptr;   // auto-reset; another instance sets it
    HANDLE hPauseEvent = nullptr;  // wallpaper mode only
};

// Ends the processes of other renderer instances (exit code 9). Only
// processes whose executable file name equals this program's own file name
// (compared without regard to case) are ended.
void TerminateOtherInstances();
// The same for a given executable file name (no folder); the own process is
// never ended. Returns how many processes were ended.
int TerminateProcessesNamed(const std::string& exeFileName);

// Claims the instance of a mode: creates the mutex, displacing a running
// instance of the same mode (quit request, 1000 ms, then by force and up to
// ten more tries 500 ms apart, each sleep bracketed by timeBeginPeriod with
// timerResolution), then the quit event and, by mode, the pause event.
// E_FAIL when another instance still holds the mutex.
HRESULT ClaimSingleInstance(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                            SingleInstanceHandles* handles);

// Asks the instance owning a quit event to quit (when it exists); true when
// the event existed.
bool SignalNamedEvent(const std::string& name);

// The claim of a running instance, held by a thread of its own. The thread
// makes the mutex (so that it is the mutex's owner) and watches the quit
// event: when another instance asks this one to quit, the claim is given up
// at once, whatever the main thread is busy with (a long frame, a slow
// release of the device or the sound), and the main thread is told through
// TakeQuitRequest. Without this a busy instance answers too late and is
// ended by force.
class CInstanceClaim
{
public:
    CInstanceClaim() = default;
    ~CInstanceClaim();
    CInstanceClaim(const CInstanceClaim&) = delete;
    CInstanceClaim& operator=(const CInstanceClaim&) = delete;

    // ClaimSingleInstance on the claim's thread; the handles are the caller's
    // (the mutex handle stays the thread's and is not handed out).
    HRESULT Claim(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                  SingleInstanceHandles* handles);
    // True once after another instance asked this one to quit.
    bool TakeQuitRequest() { return m_bQuitRequested.exchange(false); }
    // Lets go of the mutex now (before a restart starts the next instance);
    // also done when the claim is destroyed.
    void GiveUp();
    // The claim has its thread, which watches the quit event (otherwise the
    // idle poll must).
    bool IsWatching() const { return m_hThread != nullptr; }

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Hold();

    SingleInstanceNames m_Names;
    bool m_bWallpaperMode = false;
    UINT m_uTimerResolution = 0;
    HRESULT m_hrClaim = E_FAIL;
    SingleInstanceHandles m_Handles;
    HANDLE m_hThread = nullptr;
    HANDLE m_hClaimed = nullptr;  // set when the claim's result is known
    HANDLE m_hGiveUp = nullptr;   // set to make the thread let go
    HANDLE m_hWatchedQuit = nullptr;  // the thread's own handle to the quit event
    std::atomic<bool> m_bQuitRequested{false};
};
