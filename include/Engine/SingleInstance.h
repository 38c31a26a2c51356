#pragma once
// One running instance per mode (screensaver, wallpaper). A new instance asks
// the running one of its mode to quit through that instance's named event and
// ends it by force when it does not go away in time. A screensaver instance
// also sets the wallpaper's pause event, so that a running wallpaper pauses
// while the screensaver is shown.

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

// The kernel object names of one mode (no namespace prefix).
struct SingleInstanceNames
{
    std::string strMutex;
    std::string strQuitEvent;
    // The wallpaper's pause event: kept by a wallpaper instance, set once by
    // a screensaver instance.
    std::string strPauseEvent;
    // The record in which the holder of the mutex notes when its main thread
    // last made progress (see CInstanceClaim).
    std::string strHeartbeat;
};

extern const char* const kScreensaverMutexName;         // "Quorvane Screensaver mutex"
extern const char* const kWallpaperMutexName;           // "Quorvane Animated Wallpaper mutex"
extern const char* const kScreensaverQuitEventName;     // "Quorvane Screensaver event"
extern const char* const kWallpaperQuitEventName;       // "Quorvane Animated Wallpaper event"
extern const char* const kWallpaperPauseEventName;      // "Quorvane Animated Wallpaper pause event"
extern const char* const kScreensaverHeartbeatName;     // "Quorvane Screensaver heartbeat"
extern const char* const kWallpaperHeartbeatName;       // "Quorvane Animated Wallpaper heartbeat"

SingleInstanceNames GetSingleInstanceNames(bool wallpaperMode);

// The handles an instance keeps (null when not made).
struct SingleInstanceHandles
{
    HANDLE hMutex = nullptr;       // held until the instance has shut down
    HANDLE hQuitEvent = nullptr;   // auto-reset; another instance sets it
    HANDLE hPauseEvent = nullptr;  // wallpaper mode only
};

// The exit code of an instance that another start ended by force.
constexpr DWORD kForcedEndExitCode = 9;

// Ends the instance that holds the claim a new instance could not get: the
// process given, a handle opened when the holder's heartbeat record first
// named it (so that the process judged is the one ended, whatever the record
// names by now, and its id cannot have been reused), with kForcedEndExitCode, and
// waits a little for it to be gone (its handles, the log file's among them,
// close with it). Only a process of this program's own executable file name
// (compared without regard to case) is ended, and never the own process: the
// other mode's instance runs on beside a forced end. True when the process
// was ended. The handle needs PROCESS_TERMINATE, SYNCHRONIZE and
// PROCESS_QUERY_LIMITED_INFORMATION.
bool TerminateOtherInstance(HANDLE holderProcess);

// How long a new instance gives the running one. The running instance is
// asked to quit and given a second; when it has not let go by then, it is
// ended by force unless its main thread is making progress (a frame or an
// idle step within the liveness time: a frame of a loaded software
// rasteriser can take seconds). A live instance is shutting down, or will
// at its next idle step: it is given until the shutdown limit, counted from
// the request, to finish and let go, and ended by force when its progress
// stops for the liveness time meanwhile or the limit passes. The limit
// covers a slow last frame and the sound driver's release of the device
// (up to three seconds) with room to spare.
struct SingleInstanceTimes
{
    DWORD dwQuitRequestMs = 1000;
    DWORD dwLivenessMs = 10000;
    DWORD dwShutdownLimitMs = 20000;
};

// What a claim found of another instance of its mode, for the new
// instance's log (which is opened only after the claim).
struct SingleInstanceHandOver
{
    // How the wait for the holder ended.
    enum class Verdict
    {
        LetGo,          // it let go of the claim
        NoProgress,     // it showed no progress for the liveness time: given up on
        ShutdownLimit,  // it kept making progress but had not let go at the shutdown limit: given up on
    };
    bool bOtherInstance = false;  // one held the claim and was asked to quit
    // The holder judged: the process its record last named while this claim
    // waited (0: no record named one). A holder that changed meanwhile (one
    // let go, another start took the claim first) is followed.
    DWORD dwProcessId = 0;
    DWORD dwWaitedMs = 0;  // from the first request until it let go or was ended, or until the claim failed
    Verdict verdict = Verdict::LetGo;
    bool bEnded = false;   // this start ended the judged holder (kForcedEndExitCode)
    // It ended without letting go of the claim (ended by force, by this
    // start or another, or a crash), with that exit code (STILL_ACTIVE: its
    // end was not seen).
    bool bEndedWithoutLettingGo = false;
    DWORD dwExitCode = STILL_ACTIVE;
    // The claim failed: the process whose record names it the holder now
    // (another start that took it first; 0: none named).
    DWORD dwTakenBy = 0;

    bool GivenUpOn() const { return verdict != Verdict::LetGo; }
};

// The new instance's log lines (without line ends) about what its claim
// found: how the holder went, and, when the claim failed (not claimed), why
// this start gives up. Mode: "screensaver" or "wallpaper". None when no
// other instance held the claim.
std::vector<std::string> DescribeHandOver(const SingleInstanceHandOver& handOver, const char* mode, bool claimed);

// Claims the instance of a mode: creates the mutex, displacing a running
// instance of the same mode (quit request, then the waits above, then the
// forced end of the holder and up to ten more tries 500 ms apart, each
// sleep bracketed by timeBeginPeriod with timerResolution), then the quit
// event and, by mode, the pause event. The mutex is this thread's when the
// claim succeeds. E_FAIL when another instance still holds the mutex.
HRESULT ClaimSingleInstance(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                            SingleInstanceHandles* handles, const SingleInstanceTimes& times = {},
                            SingleInstanceHandOver* handOver = nullptr);

// A holder's heartbeat record as another instance reads it.
struct SingleInstanceHeartbeat
{
    DWORD dwAgeMs = 0;      // since its main thread last noted progress
    DWORD dwProcessId = 0;  // the holder's process
};
// False when there is no such record.
bool ReadHeartbeat(const std::string& heartbeatName, SingleInstanceHeartbeat* heartbeat);

// Asks the instance owning a quit event to quit (when it exists); true when
// the event existed.
bool SignalNamedEvent(const std::string& name);

// The claim of a running instance, held by a thread of its own. The thread
// makes the mutex (so that it is the mutex's owner) and the heartbeat record
// that names this process, watches the quit event and tells the main thread
// of a request through TakeQuitRequest, whatever the main thread is busy
// with. The mutex stays held until the instance has shut down and given
// back what a new instance would take over (the log, the desktop, the tray
// icon, the sound device): GiveUp, or the end of the process. Meanwhile the
// main thread notes its progress in the heartbeat record (Beat), by which a
// new instance tells an instance that is slow or shutting down from a
// frozen one. A live holder is never without its record: the record is made
// before the claim is reported and goes only after the mutex.
class CInstanceClaim
{
public:
    CInstanceClaim() = default;
    ~CInstanceClaim();
    CInstanceClaim(const CInstanceClaim&) = delete;
    CInstanceClaim& operator=(const CInstanceClaim&) = delete;

    // ClaimSingleInstance on the claim's thread, then the heartbeat record;
    // the handles are the caller's (the mutex handle stays the thread's and
    // is not handed out).
    HRESULT Claim(const SingleInstanceNames& names, bool wallpaperMode, UINT timerResolution,
                  SingleInstanceHandles* handles, const SingleInstanceTimes& times = {});
    // What the claim found of the instance it displaced.
    const SingleInstanceHandOver& GetHandOver() const { return m_HandOver; }
    // True once after another instance asked this one to quit.
    bool TakeQuitRequest() { return m_bQuitRequested.exchange(false); }
    // Signalled (for good) once another instance has asked this one to quit;
    // null without the claim's thread. For waits that must end on a request.
    HANDLE GetQuitRequestedEvent() const { return m_hQuitRequested; }
    // The main thread made progress (a frame, an idle step, a step of its
    // shutdown). Called by the thread that made the claim only.
    void Beat();
    // Lets go of the mutex and then of the heartbeat record, now; also done
    // when the claim is destroyed. Called by the thread that made the claim.
    void GiveUp();
    // The claim has its thread, which watches the quit event (otherwise the
    // idle poll must).
    bool IsWatching() const { return m_hThread != nullptr; }

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Hold();
    void OpenHeartbeat();
    void CloseHeartbeat();

    SingleInstanceNames m_Names;
    bool m_bWallpaperMode = false;
    UINT m_uTimerResolution = 0;
    SingleInstanceTimes m_Times;
    HRESULT m_hrClaim = E_FAIL;
    SingleInstanceHandles m_Handles;
    SingleInstanceHandOver m_HandOver;
    HANDLE m_hThread = nullptr;
    HANDLE m_hClaimed = nullptr;  // set when the claim's result is known
    HANDLE m_hGiveUp = nullptr;   // set to make the thread let go
    HANDLE m_hWatchedQuit = nullptr;  // the thread's own handle to the quit event
    HANDLE m_hQuitRequested = nullptr;  // manual-reset: a request has come
    std::atomic<bool> m_bQuitRequested{false};
    HANDLE m_hHeartbeat = nullptr;  // the record's file mapping
    // Its view: GetTickCount of the last progress, then the process id.
    volatile LONG* m_pHeartbeat = nullptr;
};
