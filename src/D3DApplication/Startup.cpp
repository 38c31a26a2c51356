// The application object: construction, start-up (Create), clean-up and
// destruction.
#include "Engine/D3DApplication.h"

#include "Engine/Analytics.h"
#include "Engine/CommandLineSwitches.h"
#include "Engine/Diagnostics.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"
#include "Engine/SpeedUps.h"

#include <mmsystem.h>

#include <algorithm>
#include <climits>
#include <cstring>

// Takes the application from its command line to a ready Direct3D 9 device and back down again.
// The constructor reads the switches and picks the clock; Create then works in a fixed order: log,
// Direct3D object, adapter list, monitors, main window, InitApplication, InitDevice, power set-up,
// with m_bReady set last. Clean-up can come through CleanupDevice, CleanupDeviceAndWindow or the
// destructor, which share ReleaseDeviceAndSwapChains. Pointers are set to null once released, so
// one clean-up path can follow another.
CD3DApplication* g_pD3DApp = nullptr;
// Set at the start of Create; while it is null, RegisterWindowClass uses the handle of the running
// module instead.
HINSTANCE g_hAppInstance = nullptr;
D3DAppErrorHook g_pfnErrorHook = nullptr;

namespace
{
// These names must match the outside manager's events letter for letter, because the constructor
// only opens events and creates none.
const char* const kStopTimerEvent = "Quorvane screensaver manager event stop timer";
const char* const kStartTimerEvent = "Quorvane screensaver manager event start timer";
const char* const kRestartTimerEvent = "Quorvane screensaver manager event restart timer";
const char* const kMonitorPowerOffEvent = "Quorvane screensaver manager event monitor power off";
}

// Multiples of 25 get 25 frames a second and the rest 30: 50, 75 and 100 Hz give 25, while 60 and
// 85 Hz give 30. At 50 and 60 Hz each frame thus spans two refreshes. A rate of 0 also divides
// evenly and gives 25.
float FrameRateCapForRefreshRate(DWORD refreshRate)
{
    return refreshRate % 25 == 0 ? 25.0f : 30.0f;
}

bool UseDwmChildWindow(const OSVERSIONINFOA& version, bool compositionEnabled)
{
    // Major and minor version are folded into one number for the comparison: 6.0 gives 600 and
    // fails, 6.1 gives 601 and passes, 10.0 gives 1000 and passes.
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion >= 601 && compositionEnabled;
}

CD3DApplication::CD3DApplication(const std::string& commandLine)
{
    g_pD3DApp = this;
    // A null hMonitor or hWnd marks an unused entry; CreateMainWindow and the destructor rely on
    // that.
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));

    CCommandLineSwitches switches(commandLine);
    int testing[3];
    // The screenshot count gets no real limit here, since it is cut further down with a message of
    // its own; the two times share kTestingMaxSeconds.
    const int testingMaxima[3] = {INT_MAX, kTestingMaxSeconds, kTestingMaxSeconds};
    std::string cut;
    if (switches.ReadNumbers("TESTINGMODE", 3, testing, testingMaxima))
    {
        m_bTestingMode = true;
        m_iScreenshotCount = testing[0];
        m_iFirstScreenshotDelay = testing[1];
        m_iScreenshotInterval = testing[2];
        // Every screenshot is a file: a count past reason would fill the disk.
        if (m_iScreenshotCount > kTestingMaxScreenshots)
        {
            cut = FormatString("Command line: /TESTINGMODE= asks for %d screenshots; only the first %d are taken",
                               m_iScreenshotCount, kTestingMaxScreenshots);
            m_iScreenshotCount = kTestingMaxScreenshots;
        }
    }
    // Forced device resets count only in testing mode.
    int resets = 0;
    // At this point only /TESTINGMODE can have turned testing mode on in this constructor. The
    // benchmark switch does so further down, so it does not by itself enable resets.
    if (switches.ReadNumbers("TESTRESETS", 1, &resets, &kTestingMaxResets) && m_bTestingMode)
        m_iTestingResets = resets;
    // The hand-over between instances is tested with instances that run as
    // the user's do: these act in the normal frame loop too, whose idle
    // steps answer a quit request (the testing mode's loop does not).
    switches.ReadNumbers("TESTSLOWFRAMES", 1, &m_iTestSlowFrameMs, &kTestMaxSlowMs);
    switches.ReadNumbers("TESTFREEZE", 1, &m_iTestFreezeFrame);
    switches.ReadNumbers("TESTSLOWSHUTDOWN", 1, &m_iTestSlowShutdownMs, &kTestMaxSlowMs);
    // The reference frame of the picture tests: the plain way to the same
    // picture.
    if (switches.Has("REFERENCEFRAME"))
        SpeedUps::SetEnabled(false);
    // The benchmark runs like the testing mode (fixed-step clock, no exit on
    // input) with its own loop.
    if (switches.ReadNumbers("BENCHMARK", 1, &m_iBenchmarkFrames) && m_iBenchmarkFrames > 0)
        m_bTestingMode = true;
    // The log is not open yet: what did not read is logged by Create.
    m_SwitchProblems = switches.GetProblems();
    // Has to follow the assignment above, which replaces the whole list and would drop the
    // message.
    if (!cut.empty())
        m_SwitchProblems.push_back(cut);
    // Before anything asks for the global timer: testing mode replaces it
    // with the fixed-step clock.
    if (m_bTestingMode)
        SetTestingTimerMode();
    m_pGlobalTimer = GetGlobalTimer();

    // The outside screensaver manager's events; a missing one stays null and
    // every use checks for that.
    m_hMonitorPowerTimerStopEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopTimerEvent);
    m_hMonitorPowerTimerStartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStartTimerEvent);
    m_hMonitorPowerTimerRestartEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, kRestartTimerEvent);
    // Opened with SYNCHRONIZE, so this program can wait for the event but not set it; the three
    // above are opened with the right to signal them.
    m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, kMonitorPowerOffEvent);
}

// Works after a start-up that stopped at any step, because each resource is tested before it is
// put back. Device-related members go before the device, the device before the Direct3D object,
// and the windows last.
CD3DApplication::~CD3DApplication()
{
    // The loop runs over the addresses of the members, so that the members themselves become null
    // and not copies of them.
    for (HANDLE* event : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                          &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent})
        if (*event)
        {
            CloseHandle(*event);
            *event = nullptr;
        }
    CPowerApi* power = g_D3DAppSeams.pPowerApi;
    // A run that ended without WM_CLOSE (testing mode) must not leave the
    // system believing that a screensaver still runs.
    if (m_bScreensaverRunningSet)
        power->SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    if (m_hPowerNotify && power->UnregisterPowerSettingNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    // A failed open can leave either null or INVALID_HANDLE_VALUE, and neither may be closed.
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
        power->CloseMonitorDevice(m_hMonitorDevice);
    m_pAnalytics.reset();
    m_pWallpaperTexture = nullptr;
    m_pWallpaperLockableTexture = nullptr;
    m_pRenderToDesktop.reset();
    delete m_pSplash;
    m_pSplash = nullptr;

    // What a start-up that ended early or a clean-up that found no device
    // left behind.
    ReleaseDeviceAndSwapChains();
    if (m_bTimerResolutionRaised)
    {
        // Windows pairs this call with timeBeginPeriod by value, so m_uTimerResolution must not
        // change between the two.
        timeEndPeriod(m_uTimerResolution);
        m_bTimerResolutionRaised = false;
    }
    if (m_pD3D)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    // The main window's handle is stored both in its monitor entry and in m_hWnd, so it is skipped
    // here and destroyed below. IsWindow covers entries whose window is already gone:
    // CleanupDeviceAndWindow clears m_hWnd but leaves the monitor entry as it was.
    for (DWORD i = 0; i < m_dwNumMonitors && i < kMaxMonitors; ++i)
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd && IsWindow(m_Monitors[i].hWnd))
            DestroyWindow(m_Monitors[i].hWnd);
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    // Another application object may have taken over the global pointer; it is cleared only if it
    // still names this one.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Only reports: the caller decides whether start-up goes on. The loop moves the name past every
// slash of either kind, so "src/D3DApplication/Startup.cpp" is logged as "Startup.cpp", and a name
// without folders is logged whole.
void CD3DApplication::ReportFailedStep(const char* file, unsigned line)
{
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    LogPrintf("Error in %s, line %u\n", name, line);
    if (g_pfnErrorHook)
        g_pfnErrorHook();
}

void CD3DApplication::ExitOnStartupFailure(HRESULT code)
{
    // The exit code is the failure's own code, so that whoever started the
    // program sees a failure; a code of 0 would read as success.
    UINT exitCode = code ? static_cast<UINT>(code) : static_cast<UINT>(E_FAIL);
    // The exit function is replaceable and might return; the direct call after it still ends the
    // process, so callers may count on not coming back. The stack is not unwound, so what needs an
    // orderly release must be released before.
    g_D3DAppSeams.pfnExitProcess(exitCode);
    ::ExitProcess(exitCode);
}

void CD3DApplication::SleepWithTimerResolution(DWORD milliseconds)
{
    // The resolution is raised for the run (Create).
    Sleep(milliseconds);
}

// Gives the folder with its closing backslash, so a file name can be appended directly:
// "C:\Apps\saver.scr" becomes "C:\Apps\". On failure the result is an empty string; a null buffer
// or a size of 0 is left untouched.
void CD3DApplication::GetModuleDirectory(char* buffer, DWORD size)
{
    if (!buffer || !size)
        return;
    DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    // GetModuleFileNameA returns the buffer size when the path did not fit, so a length equal to
    // size already means a cut path.
    if (length == 0 || length >= size)
    {
        // A path cut by the buffer would name another folder.
        buffer[0] = '\0';
        return;
    }
    char* slash = std::strrchr(buffer, '\\');
    if (slash)
        slash[1] = '\0';
    else
        buffer[0] = '\0';
}

// Returns 0 when everything is ready and E_FAIL when there is no Direct3D or no wallpaper parent
// window. Failures of InitApplication and InitDevice do not return at all but end the process with
// their own code.
HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hAppInstance = instance;
    CPowerApi* power = g_D3DAppSeams.pPowerApi;
    for (const std::string& problem : m_SwitchProblems)
        LogPrintf("%s\n", problem.c_str());

    // Idle time since the last input: the power countdowns start from it.
    LASTINPUTINFO lastInput = {};
    lastInput.cbSize = sizeof(lastInput);
    // The difference is taken in 32-bit unsigned arithmetic, so it stays right when the tick
    // counter wraps after about 49.7 days: last input at 0xFFFFFF00 and now at 0x100 give 512 ms,
    // or 0.512 seconds.
    if (power->GetLastInputInfo(&lastInput))
        m_fIdleSeconds = static_cast<float>(static_cast<DWORD>(power->GetTickCount() - lastInput.dwTime) * 0.001);
    else
        LogPrintf("PM: GetLastInputInfo call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));

    TIMECAPS caps = {};
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    {
        m_uTimerResolution = caps.wPeriodMin;
        LogPrintf("Multimedia timer resolution: %u\n", m_uTimerResolution);
        // Raised once for the whole run (put back by the destructor): the
        // frame loop sleeps 1 ms at a time and reads the clock every frame,
        // and raising it around each call cost thousands of calls a second.
        if (!m_bTimerResolutionRaised && timeBeginPeriod(m_uTimerResolution) == TIMERR_NOERROR)
            m_bTimerResolutionRaised = true;
    }
    else
        m_uTimerResolution = 0;

    LogSystemInformation();

    m_pD3D = g_D3DAppSeams.pfnDirect3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        ShowError(ErrNoDirect3D);
        return E_FAIL;
    }

    // Only ErrNoCompatibleDevices ends the program here, after a list of the adapters found has
    // gone into the log. Other failures take the branch with D3DAPP_FAILED_STEP.
    HRESULT hr = BuildAdapterList();
    if (hr == ErrNoCompatibleDevices)
    {
        LogPrintf("\nNo hardware-accelerated Direct3D devices");
        UINT count = m_pD3D->GetAdapterCount();
        for (UINT i = 0; i < count; ++i)
        {
            LogPrintf("\n");
            LogPrintf("\nDevice %u:", i);
            LogPrintf("\n");
            // Zeroed for each adapter, so a failed query logs empty texts and zeros and not the
            // data of the adapter before it.
            D3DADAPTER_IDENTIFIER9 identifier = {};
            m_pD3D->GetAdapterIdentifier(i, 0, &identifier);
            LogAdapterIdentifier(identifier);
        }
        // Released by hand, because ExitOnStartupFailure does not come back and the destructor
        // gets no turn.
        m_pD3D->Release();
        m_pD3D = nullptr;
        ShowError(ErrNoHardwareDevice);
        ExitOnStartupFailure(ErrNoHardwareDevice);
    }
    else if (FAILED(hr))
        D3DAPP_FAILED_STEP(this);

    // Has to run before the check of m_iSelectedAdapter and before CreateMainWindow, which both
    // work from the monitor list.
    EnumerateMonitors();
    // The first device of adapter 0 supplies the capabilities for the multi-head check below and
    // for the log.
    if (m_dwNumAdapters > 0 && m_Adapters[0].dwNumDevices > 0)
        m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    // Must be settled before CreateMainWindow, which reads m_bDwmWallpaper to choose between a
    // child window of the desktop and a popup. Without the child window the wallpaper is tied to
    // adapter 0. Either way it uses neither multi-head nor a window on every monitor.
    if (m_bWallpaperMode)
    {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof(version);
        BOOL composition = FALSE;
        // Both the call and the flag must agree: a failed call counts as no composition.
        const bool composing = SUCCEEDED(g_D3DAppSeams.pfnDwmIsCompositionEnabled(&composition)) && composition;
        m_bDwmWallpaper = GetVersionExA(&version) && UseDwmChildWindow(version, composing);
        if (!m_bDwmWallpaper)
            m_iSelectedAdapter = 0;
        m_bMultiHead = false;
        m_bWindowOnEveryMonitor = false;
    }
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bMultiHead = false;
    // A number out of range falls back to 0, for example 2 when there are two monitors.
    // CreateMainWindow might otherwise match no monitor and create no window.
    if (m_iSelectedAdapter < 0 || static_cast<DWORD>(m_iSelectedAdapter) >= m_dwNumMonitors)
        m_iSelectedAdapter = 0;

    if (!m_hWnd && FAILED(CreateMainWindow()))
        return E_FAIL;

    if (m_pD3D)
    {
        LogPrintf("\n");
        if (m_dwNumAdapters > 0)
            LogAdapterIdentifier(m_Adapters[0].d3dAdapterIdentifier);
        LogDeviceCaps(m_d3dCaps);
    }

    m_hWndFocus = m_hWnd;
    // CreateMainWindow also returns S_OK when no monitor matched or when the window could not be
    // created, so the handle itself has to be tested.
    if (!m_hWnd)
    {
        LogPrintf("Failed to create window.\n");
        ExitOnStartupFailure(E_FAIL);
    }
    // Read back from the window and not taken from the requested values, which Windows may have
    // adjusted.
    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    hr = InitApplication();
    if (FAILED(hr))
    {
        if (m_pD3D)
        {
            m_pD3D->Release();
            m_pD3D = nullptr;
        }
        D3DAPP_FAILED_STEP(this);
        ExitOnStartupFailure(hr);
    }

    hr = InitDevice();
    if (FAILED(hr))
    {
        // Takes a device that exists out of full-screen mode, so that the error message below can
        // be seen.
        m_d3dpp.Windowed = TRUE;
        if (m_pd3dDevice)
            m_pd3dDevice->Reset(&m_d3dpp);
        // CloseWindow minimizes the window; it does not destroy it.
        CloseWindow(m_hWnd);
        // Lack of memory is shown to the user, a lost device exits without a report, and the rest
        // is reported as a failed step.
        if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
            ShowError(hr);
        else if (hr != D3DERR_DEVICELOST)
            D3DAPP_FAILED_STEP(this);
        ExitOnStartupFailure(hr);
    }

    if (!IsAnalyticsDisabled())
        StartAnalyticsSession(this);

    if (m_bWallpaperMode)
        SetupWallpaperPower();
    else
        SetupScreensaverPower();

    // Started after the slow set-up steps, just before the application is marked ready.
    DXUtil::AppClock().Start();
    m_bReady = true;
    return 0;
}

void CD3DApplication::RegisterWindowClass()
{
    HINSTANCE instance = g_hAppInstance ? g_hAppInstance : GetModuleHandleA(nullptr);
    WNDCLASSA existing = {};
    // A class can be registered only once per module, so a second call ends here.
    if (GetClassInfoA(instance, "Direct3D Window", &existing))
        return;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    // Black until the first frame is drawn. A stock brush belongs to the system and must not be
    // deleted.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Direct3D Window";
    RegisterClassA(&windowClass);
}

// Creates one window, on the first monitor that belongs to m_iSelectedAdapter; once m_hWnd is set,
// the loop skips the others. The window covers the monitor, except in a windowed run on adapter 0,
// which uses the creation size.
HRESULT CD3DApplication::CreateMainWindow()
{
    RegisterWindowClass();

    // A wallpaper that cannot be a desktop child starts without WS_VISIBLE, so its popup does not
    // appear over the desktop.
    m_dwWindowStyle = (m_bWallpaperMode && !m_bDwmWallpaper) ? WS_POPUP : WS_POPUP | WS_VISIBLE;
    RECT creation = {0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    AdjustWindowRect(&creation, m_dwWindowStyle, FALSE);

    // Finds the top left corner of the whole desktop, which is negative when a monitor lies left
    // of or above the primary one.
    LONG originX = 0, originY = 0;
    if (m_bDwmWallpaper)
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
            if (m_Monitors[i].hMonitor)
            {
                originX = std::min(originX, m_Monitors[i].rcMonitor.left);
                originY = std::min(originY, m_Monitors[i].rcMonitor.top);
            }

    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        D3DMonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor || monitor.iAdapter != m_iSelectedAdapter || m_hWnd)
            continue;
        RECT rect = monitor.rcMonitor;
        if (monitor.iAdapter == 0 && m_bWindowed && !m_bWallpaperMode)
        {
            rect.right = rect.left + (creation.right - creation.left);
            rect.bottom = rect.top + (creation.bottom - creation.top);
        }

        m_fFrameRateCap = FrameRateCapForRefreshRate(monitor.dwRefreshRate);
        m_fRefreshRate = static_cast<float>(monitor.dwRefreshRate);

        DWORD exStyle = 0;
        DWORD style = m_dwWindowStyle;
        HWND parent = nullptr;
        // The wallpaper branch is reached only with m_bWindowed set; a run that is not windowed
        // gets a topmost window.
        if (!m_bWindowed)
            exStyle = WS_EX_TOPMOST;
        else if (m_bDwmWallpaper)
        {
            FindWallpaperWindow(false);
            // Windows refuses to create a WS_CHILD window without a parent.
            if (!m_hWallpaperParent)
            {
                ShowError(ErrWallpaperInit);
                return E_FAIL;
            }
            parent = m_hWallpaperParent;
            style = WS_CHILD | WS_VISIBLE;
            m_dwWindowStyle = style;
            exStyle = m_bLayeredChild ? WS_EX_LAYERED : 0;
            // Child coordinates count from the parent's corner and not from the primary monitor.
            // With a second monitor at -1920, originX is -1920: that monitor moves to 0 and the
            // primary one to 1920.
            OffsetRect(&rect, -originX, -originY);
        }

        HWND window = CreateWindowExA(exStyle, "Direct3D Window", m_strWindowTitle.c_str(), style, rect.left,
                                      rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                      g_hAppInstance, nullptr);
        // Stored before the test for null, so a failed creation leaves m_hWnd empty and a later
        // monitor of the same adapter can still be tried.
        monitor.hWnd = window;
        m_hWnd = window;
        m_rcWindow = rect;
        if (!window)
            continue;

        if (m_bLayeredChild)
        {
            // A layered window stays invisible until its attributes are set; 255 makes it fully
            // opaque.
            SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
            HWND defView = FindWindowExA(parent, nullptr, "SHELLDLL_DefView", nullptr);
            // Puts the window directly behind the view that holds the desktop icons. If that view
            // is not found, the null handle means HWND_TOP.
            SetWindowPos(window, defView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            // A null window stands for the whole desktop, so what was drawn there before is erased
            // and repainted at once.
            RedrawWindow(nullptr, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        }
        SendMessageA(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(GetClassLongPtrA(window, GCLP_HICON)));
        DWORD videoMemory = 0;
        QueryAdapterMemoryWmi(monitor.hMonitor, &videoMemory);
        m_dwVideoMemory = videoMemory;
    }
    return S_OK;
}

// The ready flags are cleared before anything is released. The window is hidden but not destroyed
// here. FinalCleanup runs even if there was no device, and its result is returned.
HRESULT CD3DApplication::CleanupDevice()
{
    g_Log.SetLineLimit(-1);
    m_bDeviceObjectsReady = false;
    m_bReady = false;
    if (m_pd3dDevice)
    {
        ReleaseDeviceObjects();
        DeleteDeviceObjects();
        ReleaseDeviceAndDirect3D(&m_d3dpp);
    }
    LogPrintf("FinalCleanup\n");
    return FinalCleanup();
}

void CD3DApplication::CleanupDeviceAndWindow()
{
    ReleaseDeviceAndDirect3D(m_pPresentParams);
    if (m_bDwmWallpaper)
        NotifyProgman();
    if (m_hWnd)
    {
        HWND window = m_hWnd;
        // Cleared first, because DestroyWindow calls the window procedure before it returns, and
        // code run from there must not find a window that is going away.
        m_hWnd = nullptr;
        DestroyWindow(window);
    }
}

// The order matters: a reset needs the living device, and the Direct3D object goes after the
// device it created. A null resetParams skips the reset, whatever m_bResetOnCleanup says.
void CD3DApplication::ReleaseDeviceAndDirect3D(D3DPRESENT_PARAMETERS* resetParams)
{
    if (m_bResetOnCleanup && m_pd3dDevice && resetParams)
        m_pd3dDevice->Reset(resetParams);
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    LogPrintf("Release m_pd3dDevice\n");
    ReleaseDeviceAndSwapChains();
    LogPrintf("Release m_pD3D\n");
    if (m_pD3D)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
}

void CD3DApplication::ReleaseDeviceAndSwapChains()
{
    // The extra swap chains hold the device: they go first.
    ReleaseAdditionalSwapChains();
    m_AdditionalSwapChainEntries.clear();
    // Stands before the test of the device, so the picture is released even when there is no
    // device.
    if (m_pSplashPicture)
    {
        m_pSplashPicture->Release();
        m_pSplashPicture = nullptr;
    }
    if (!m_pd3dDevice)
        return;
    // The render-state manager keeps no reference: it must not call a
    // released device.
    if (CRenderStateManager* manager = CRenderStateManager::InstanceIfExists())
        if (manager->GetDevice() == m_pd3dDevice)
            manager->SetDevice(nullptr);
    // Gives up this object's reference; the device itself disappears only when no one else holds
    // one.
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
}
