#pragma once
// CD3DApplication: the base class of the renderer's one application object.
//
// It owns the window, the IDirect3D9 object and the device, the lists of
// adapters and monitors, the present parameters, the frame clocks, the power
// state and the handles of an outside screensaver manager. It runs the
// start-up (Create), the frame loop (Run), the window procedure, the testing
// mode and the clean-up, and calls a fixed set of virtual hooks that the
// application class overrides to load, update and draw its scene.
//
// The process entry builds the object on its stack, calls Create and, when
// that succeeds, Run. Exactly one instance exists at a time: the constructor
// publishes it in g_pD3DApp, through which the registered window procedure
// reaches it.
//
// Everything here runs on the main thread.
//
// Platform calls that cannot be made for real in tests (several adapters,
// failing devices, power management, the message box of a fatal error, the
// end of the process) go through the seams of D3DAppSeams.h.

#include "Engine/AppClock.h"
#include "Engine/D3DAppSeams.h"
#include "Engine/RefCounter.h"
#include "Engine/Timer.h"

#include <d3d9.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CManagedTexture;
class CRenderToTexture;
class GoogleAnalytics4;
class RenderToDesktop;
struct IDirectInputDevice8A;

// ---- error codes of the start-up ---------------------------------------------
constexpr HRESULT ErrNoDirect3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT ErrNoCompatibleDevices = static_cast<HRESULT>(0x82000003);
constexpr HRESULT ErrNoWindowableDevice = static_cast<HRESULT>(0x82000004);
constexpr HRESULT ErrNoHardwareDevice = static_cast<HRESULT>(0x82000005);
constexpr HRESULT ErrHalNotCompatible = static_cast<HRESULT>(0x82000006);
constexpr HRESULT ErrNoWindowedHal = static_cast<HRESULT>(0x82000007);
constexpr HRESULT ErrNoDesktopHal = static_cast<HRESULT>(0x82000008);
constexpr HRESULT ErrNoHalThisMode = static_cast<HRESULT>(0x82000009);
constexpr HRESULT ErrNonZeroRefCount = static_cast<HRESULT>(0x8200000A);
constexpr HRESULT ErrMediaNotFound = static_cast<HRESULT>(0x8200000B);
constexpr HRESULT ErrResetFailed = static_cast<HRESULT>(0x8200000C);
constexpr HRESULT ErrWallpaperInit = static_cast<HRESULT>(0x8200000D);

// ---- fixed list sizes -------------------------------------------------------
constexpr DWORD kMaxAdapters = 10;
constexpr DWORD kMaxDevicesPerAdapter = 5;
constexpr DWORD kMaxModesPerDevice = 150;
constexpr DWORD kMaxCollectedModes = 100;  // distinct display modes per adapter
constexpr DWORD kMaxMonitors = 9;
constexpr DWORD kMaxAdditionalSwapChains = 10;

// One usable full-screen mode of a device.
struct D3DModeInfo
{
    DWORD Width;
    DWORD Height;
    D3DFORMAT Format;            // back-buffer format
    DWORD dwBehavior;            // D3DCREATE_HARDWARE_ / SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat;  // 0 when no depth buffer is wanted
};

// The one device kind of an adapter (the hardware device).
struct D3DDeviceInfo
{
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    DWORD bCanDoWindowed;  // the adapter's desktop format is usable
    DWORD dwNumModes;
    D3DModeInfo modes[kMaxModesPerDevice];
    DWORD dwCurrentMode;  // chosen by SetupDisplayModes
    DWORD bWindowed;      // set and cleared with bCanDoWindowed
    DWORD dwReserved;
};

struct D3DAdapterInfo
{
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    D3DDeviceInfo devices[kMaxDevicesPerAdapter];
    DWORD dwCurrentDevice;
    // The Direct3D adapter ordinal. Adapters without a usable device are
    // left out of the list, so the list index and the ordinal can differ:
    // every Direct3D call takes this value, while the rest of the framework
    // (selected adapter, monitor records) counts in list indices.
    UINT uOrdinal;
};

// A monitor attached to the desktop.
struct D3DMonitorInfo
{
    char strAdapter[128];  // the display device's DeviceString
    char strMonitor[128];  // the DeviceString of its first monitor
    HMONITOR hMonitor;     // null for a record never attached
    RECT rcMonitor;        // desktop coordinates
    int iAdapter;          // index into the adapter list, -1 when none matches
    HWND hWnd;             // the window made on this monitor
    DWORD dwRefreshRate;   // Hz
};

// Process-wide values of the framework.
class CD3DApplication;
extern CD3DApplication* g_pD3DApp;
// The module instance, published by Create (the DirectInput mouse needs it).
extern HINSTANCE g_hAppInstance;
// The error hook: called after every "Error in %s, line %u" message of the
// start-up. The application installs its crash-report routine, which ends
// the process; while none is installed start-up goes on after the message.
using D3DAppErrorHook = void (*)();
extern D3DAppErrorHook g_pfnErrorHook;

// The frame-rate cap for a display refresh rate: 25 frames per second when
// the rate is a multiple of 25, else 30.
float FrameRateCapForRefreshRate(DWORD refreshRate);
// Whether a wallpaper is a child window of the desktop's wallpaper window:
// on Windows 7 (NT 6.1) or later with desktop composition on.
bool UseDwmChildWindow(const OSVERSIONINFOA& version, bool compositionEnabled);
// The analytics keep-alive decision: 0 nothing, 1 the "supportSession"
// event, 2 a new screen view.
int AnalyticsKeepAliveKind(double now, double lastEventTime);
// The centred part of a source back buffer with the target's aspect ratio
// (the copy of the main picture to another monitor).
RECT ComputeAspectCropRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight);

class CD3DApplication
{
public:
    explicit CD3DApplication(const std::string& commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // ---- hooks, in slot order (the application overrides them) ---------------
    // After each rendered frame, after the splash step.
    virtual void OnFrameEnd() {}
    // First step of device creation; the result is ignored.
    virtual HRESULT OnBeforeDeviceCreation() { return 0; }
    // Asked by the adapter enumeration for every display format, first with
    // hardware, then with software vertex processing; a failure rejects it.
    virtual HRESULT IsDeviceAcceptable(D3DCAPS9* caps, DWORD behavior, D3DFORMAT adapterFormat)
    {
        return S_OK;
    }
    // Once, after the window exists and before the device: reads settings,
    // sets the windowed flag and calls SetupDisplayModes for the selected
    // adapter. A negative result ends the start-up.
    virtual HRESULT InitApplication() { return 0; }
    // At the end of device creation; a negative result releases the device.
    virtual HRESULT InitDeviceObjects() { return 0; }
    // On D3DERR_DEVICENOTRESET: resets the device with m_d3dpp through the
    // render-state manager and resumes the global timer when that worked.
    virtual HRESULT RestoreDeviceObjects() { return 0; }
    virtual HRESULT UpdateScene() { return S_OK; }
    // Draws one frame including BeginScene and EndScene.
    virtual HRESULT RenderScene() { return 0; }
    virtual HRESULT ReleaseDeviceObjects() { return 0; }
    virtual HRESULT DeleteDeviceObjects() { return 0; }
    // The clean-up's result.
    virtual HRESULT FinalCleanup() { return 0; }
    // ---- framework operations that share the slot order -----------------------
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void ReservedHookA() {}
    // Every loop pass that found no message.
    virtual void OnIdle() {}
    // Chooses the current device and display mode of one adapter record.
    virtual void SetupDisplayModes(DWORD adapterIndex) {}
    // Start-up; an override prepares and then calls this one. 0 on success,
    // E_FAIL after a reported failure; fatal failures end the process.
    virtual HRESULT Create(HINSTANCE instance);
    // The frame loop; the wParam of WM_QUIT (or the testing mode's result).
    virtual int Run();
    virtual int RunTestingMode();
    // Benchmark mode: timed runs on the fixed-step clock; writes its figures
    // to "benchmark.txt" in the current folder.
    int RunBenchmark();
    virtual LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void ReservedHookB(DWORD) {}
    // Declared here so that the virtual table keeps the hooks' order.
    virtual ~CD3DApplication();
    // Translates an English message text.
    virtual std::string GetLocalizedText(const std::string& text) { return text; }
    // The framework switched the monitor off (false), or a power
    // notification reported it off or on.
    virtual void OnMonitorPower(bool on) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetApplicationName() { return "Undefined"; }
    virtual std::string GetApplicationShortName() { return "Undefined"; }
    virtual std::string GetVersionString() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    // ---- application services the framework calls ------------------------------
    // The wallpaper presentation belongs to the application; these defaults
    // keep a framework without it safe. FindWallpaperWindow sets
    // m_hWallpaperParent (and may set m_bLayeredChild); without it the DWM
    // child-window wallpaper cannot start.
    virtual void FindWallpaperWindow(bool force) {}
    virtual HRESULT InitWallpaperMode() { return E_NOTIMPL; }
    virtual HRESULT PresentToDesktop() { return E_FAIL; }
    // Reads the current render target back into system memory and hands it
    // to the sink as rows of exactly the back buffer's width (the wallpaper
    // presenters' input).
    virtual HRESULT ReadBackFrame(const std::function<void(const DWORD*)>& sink) { return E_NOTIMPL; }
    // The benchmark's baseline frame: the scene drawn once, without the
    // passes that only serve the water and the post effects.
    virtual void SetBaselineFrame(bool baseline) {}
    // The DirectInput system mouse (null when there is none); device
    // creation sets its data format and acquires it.
    virtual IDirectInputDevice8A* GetSystemMouseDevice() { return nullptr; }
    // An English message text translated for the window system (message
    // boxes, menus, the tray): UTF-16, so that it reads right whatever the
    // system's ANSI code page. The bitmap fonts take GetLocalizedText.
    virtual std::wstring GetLocalizedTextW(const std::string& text);

    // ---- desktop helpers the wallpaper code shares --------------------------------
    // Asks the shell's "Progman" window to redraw the desktop wallpaper.
    static void NotifyProgman();
    // DWM composition on or off through dwmapi's ordinal 102; false when it
    // is already in that state.
    static bool SetDwmComposition(bool enable);
    static bool IsDwmCompositionEnabled();

    // Everything below belongs to the framework and the application classes
    // built on it; tests reach what they check through their own subclasses.
protected:
    // The analytics session start fills the client from the application's
    // window, monitors and clock.
    friend void StartAnalyticsSession(CD3DApplication* application);

    // ---- start-up and clean-up ---------------------------------------------------
    // Releases the application's device objects, the device and the
    // Direct3D object; the result of FinalCleanup.
    HRESULT CleanupDevice();
    // A clean-up that leaves the application's device objects alone: resets
    // the device with the present parameters in use when the reset-on-clean-up
    // switch is set, hides the main window, lets the shell redraw the desktop
    // in the DWM child-window wallpaper mode, releases the device and the
    // Direct3D object and destroys the main window. The frame loop does not
    // use it.
    void CleanupDeviceAndWindow();
    // Releases the extra swap chains (they hold the device) and the device,
    // and takes the device from the render-state manager first.
    void ReleaseDeviceAndSwapChains();

    // ---- device reset --------------------------------------------------------------
    // Resets the device with the present parameters in use (one block per
    // head of a group device) through the render-state manager, releasing
    // the extra swap chains of the multi-monitor fallback before and making
    // them again after, and setting the multi-head depth surface and render
    // target again. False when Reset failed (the next try starts over).
    bool ResetDevice();
    // Releases the extra swap chains and remembers which to make again.
    void ReleaseAdditionalSwapChains();
    // Makes the remembered extra swap chains again; the last failure or S_OK.
    HRESULT RestoreAdditionalSwapChains();
    // The multi-head depth surface and the selected head's render target;
    // the failure of the depth surface (logged) or S_OK.
    HRESULT SetUpMultiHeadTargets();
    // Copies the splash target's picture to system memory, where a device
    // reset cannot lose it (called once the last loading frame is in it).
    void KeepSplashPicture();
    // Puts the kept picture into a splash texture made again after a reset.
    void RestoreSplashPicture();
    // Forced resets of a testing-mode run ("/TESTRESETS=count"): the number
    // of resets before the global frame index, spread evenly over frames.
    static int TestingResetsBefore(long long frame, long long totalFrames, int resets);
    // The test switches of the hand-over between instances, in any mode:
    // "/TESTSLOWFRAMES=ms" makes every frame that much longer (a loaded
    // software rasteriser), "/TESTFREEZE=n" stops the main thread for good
    // after frame n (a hung driver call), "/TESTSLOWSHUTDOWN=ms" pauses the
    // shutdown before the sound device goes (a driver slow to let go of it);
    // the two pauses up to kTestMaxSlowMs each.
    // Each logs a line when it takes effect.
    void ApplyTestFrameSwitches();
    void PauseShutdownForTest();
    // The message box of an error code; asks the window to close.
    HRESULT ShowError(HRESULT code);
    // The module's path up to its last backslash.
    void GetModuleDirectory(char* buffer, DWORD size);
    // Sleep; the timer resolution is raised for the whole run.
    void SleepWithTimerResolution(DWORD milliseconds);

    // ---- adapters, monitors and formats ------------------------------------------
    HRESULT BuildAdapterList();
    void EnumerateMonitors();
    bool ChooseDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                  D3DFORMAT* depthStencilFormat);
    // Adapter list index; the refresh rate is not compared. 0 when absent.
    DWORD FindModeIndex(DWORD adapterIndex, const D3DDISPLAYMODE& mode);
    DWORD FindLargestModeIndex(DWORD adapterIndex);
    DWORD GetTotalVideoMemory();
    static const char* GetD3DFormatName(D3DFORMAT format);
    int LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogSupportedDepthStencilFormats(D3DFORMAT adapterFormat);
    bool IsDepthStencilFormatSupported(D3DFORMAT adapterFormat, D3DFORMAT format);
    bool IsTextureFormatSupported(DWORD usage, D3DFORMAT adapterFormat, D3DFORMAT format);
    // The list index of a Direct3D adapter ordinal, -1 when it is not listed.
    int AdapterIndexFromOrdinal(UINT ordinal) const;
    // The monitor record of an adapter list index (the first one), or null.
    D3DMonitorInfo* MonitorOfAdapter(int adapterIndex);

    // ---- device --------------------------------------------------------------------
    HRESULT InitDevice();

    // ---- frame loop ------------------------------------------------------------------
    HRESULT RenderFrame();
    // Presents the frame; a screenshot that was asked for is taken first,
    // from the back buffer that holds the frame just drawn.
    HRESULT PresentFrame();
    // Asks for a screenshot into the pictures folder, taken inside the next
    // frame after it is drawn and before it is presented.
    void RequestScreenshot() { m_bScreenshotRequested = true; }
    HRESULT CopyToOtherMonitors();
    void DrawFadeQuad(IDirect3DDevice9* device, const float color[4], float width, float height);

    // ---- system information and messages -----------------------------------------------
    void LogSystemInformation();
    void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier);
    static void LogDeviceCaps(const D3DCAPS9& caps);
    static std::string GetWindowsVersionString();
    static bool GetWindowsVersionName(char* buffer, size_t size);
    // The text of ShowError for a code, with the exit line appended (UTF-8).
    std::string GetErrorText(HRESULT code);

    // ---- members -------------------------------------------------------------------------
    // Mode flags.
    bool m_bWallpaperMode = false;          // set by the application before Create
    bool m_bDwmWallpaper = false;           // the wallpaper is a child of the desktop's wallpaper window
    bool m_bRenderToWallpaperTarget = false;
    bool m_bLayeredChild = false;
    // Wallpaper objects (made by the application's wallpaper mode).
    RefPtr<CManagedTexture> m_pWallpaperTexture;
    RefPtr<CManagedTexture> m_pWallpaperLockableTexture;
    std::shared_ptr<RenderToDesktop> m_pRenderToDesktop;
    HWND m_hWallpaperParent = nullptr;

    // Frame counters and rates.
    DWORD m_dwTotalFrames = 0;
    float m_fRefreshRate = 30.0f;
    float m_fFrameRateCap = 100000.0f;  // no cap until Create sets 25 or 30
    bool m_bVSync = true;
    int m_iMinPixelShaderVersion = 0;  // major * 10 + minor
    int m_iAntialiasingMode = 0;       // 0 none, 1 non-maskable with a quality level, 2 sample count
    int m_iAntialiasingLevel = 0;

    // Clocks: the global (animation) timer and the application timer.
    CTimer* m_pGlobalTimer = nullptr;
    CMultimediaTimer m_AppTimer;

    // Adapters.
    D3DAdapterInfo m_Adapters[kMaxAdapters];
    DWORD m_dwNumAdapters = 0;
    DWORD m_dwAdapter = 0;

    // Readiness.
    bool m_bDeviceObjectsReady = false;  // the frame loop may draw
    bool m_bReady = false;               // start-up finished
    bool m_bWindowed = false;

    // Monitors.
    D3DMonitorInfo m_Monitors[kMaxMonitors];
    DWORD m_dwNumMonitors = 0;

    // Output selection (adapter list index).
    int m_iSelectedAdapter = 0;
    bool m_bWindowOnEveryMonitor = true;
    bool m_bMultiHead = false;

    DWORD m_dwVideoMemory = 0xFFFFFFFF;  // not yet measured

    bool m_bAnimate = true;
    bool m_bSingleStep = false;

    // Power management.
    int m_iMonitorPowerOffTimeout = 0;  // seconds
    float m_fMonitorPowerOffCountdown = 0.0f;
    int m_iMonitorOff = 0;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    // The monitor device polled by CheckMonitorPower; INVALID_HANDLE_VALUE
    // while there is none, so that the poll stays idle.
    HANDLE m_hMonitorDevice = INVALID_HANDLE_VALUE;
    bool m_bMonitorOn = true;
    int m_iSleepTimeout = 0;  // seconds
    float m_fSleepCountdown = 0.0f;
    int m_iDisableMonitorSleep = 0;
    bool m_bResetOnCleanup = false;
    // The system was told that a screensaver runs; told otherwise on close.
    bool m_bScreensaverRunningSet = false;

    // Window.
    RECT m_rcWindow = {};
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    DWORD m_dwCreationWidth = 400;
    DWORD m_dwCreationHeight = 300;
    std::string m_strWindowTitle = "D3D9 Application";
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;

    UINT m_uTimerResolution = 0;  // timeGetDevCaps wPeriodMin
    bool m_bTimerResolutionRaised = false;  // timeBeginPeriod for the run

    // Testing mode ("/TESTINGMODE=count,delay,interval"). A delay or
    // interval past an hour of simulated time leaves the switch unread; a
    // count past the limit is cut to it, with a log line.
    static constexpr int kTestingMaxSeconds = 3600;
    static constexpr int kTestingMaxScreenshots = 1000;
    // Forced resets ("/TESTRESETS=count") past this many leave the switch
    // unread: each reset takes a good part of a second.
    static constexpr int kTestingMaxResets = 1000;
    // The test switches' longest slow frame and slow shutdown (a minute):
    // a longer one would look like a program that never ends.
    static constexpr int kTestMaxSlowMs = 60000;
    bool m_bTestingMode = false;
    int m_iScreenshotCount = 0;
    int m_iFirstScreenshotDelay = 0;  // seconds
    int m_iScreenshotInterval = 0;    // seconds
    bool m_bScreenshotRequested = false;  // the P key: taken by the next PresentFrame
    int m_iBenchmarkFrames = 0;       // measured frames per configuration; 0 off
    int m_iTestingResets = 0;         // forced device resets over the run
    int m_iTestSlowFrameMs = 0;       // "/TESTSLOWFRAMES="; 0 off
    int m_iTestFreezeFrame = 0;       // "/TESTFREEZE="; 0 off
    int m_iTestSlowShutdownMs = 0;    // "/TESTSLOWSHUTDOWN="; 0 off
    // Command-line switches whose values did not read: logged by Create.
    std::vector<std::string> m_SwitchProblems;

    // Direct3D.
    D3DPRESENT_PARAMETERS m_d3dpp = {};
    D3DPRESENT_PARAMETERS* m_pPresentParams = &m_d3dpp;  // m_d3dpp or the group's array
    std::vector<D3DPRESENT_PARAMETERS> m_GroupPresentParams;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_d3dCaps = {};
    D3DSURFACE_DESC m_d3dsdBackBuffer = {};
    DWORD m_dwCreateFlags = 0;
    WORD m_wNumAdditionalSwapChains = 0;
    IDirect3DSwapChain9* m_pAdditionalSwapChains[kMaxAdditionalSwapChains] = {};
    // The group entry (index into m_GroupPresentParams) of each extra swap
    // chain, kept while a reset has them released.
    std::vector<size_t> m_AdditionalSwapChainEntries;
    char m_strDeviceStats[256] = {};
    float m_fScaleX = 0.0f;  // back-buffer width / 1024
    float m_fScaleY = 0.0f;  // back-buffer height / 768

    // Depth buffer and cursor wishes.
    bool m_bUseDepthBuffer = true;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    bool m_bRequireVertexShader = true;  // for hardware vertex processing
    bool m_bShowCursorWhenFullscreen = false;

    float m_fFPS = 0.0f;

    // Splash picture and start-up fade.
    CRenderToTexture* m_pSplash = nullptr;  // owned
    IDirect3DTexture9* m_pSplashPicture = nullptr;  // system-memory copy, owned
    float m_FadeColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fFadeLevel = 1.0f;  // 1: fully faded in

    // Analytics.
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    double m_dLastAnalyticsEventTime = 0.0;  // application timer, seconds
    std::string m_strAnalyticsScreenName;

    // ---- frame-loop and power state kept from call to call --------------------------
    bool m_bPresentedLastPass = true;
    bool m_bFirstFrame = true;
    bool m_bFrameCapTimerStarted = false;
    CMultimediaTimer m_FrameCapTimer;
    bool m_bFpsTimerStarted = false;
    CMultimediaTimer m_FpsTimer;
    DWORD m_dwFpsFrames = 0;
    double m_dLastFpsTime = 0.0;
    bool m_bMonitorStepStarted = false;
    double m_dLastMonitorStepTime = 0.0;
    bool m_bSleepStepStarted = false;
    DWORD m_dwLastSleepStepTime = 0;
    bool m_bMousePositionKnown = false;
    short m_sMouseX = 0;
    short m_sMouseY = 0;
    float m_fIdleSeconds = 0.0f;  // since the last input, measured by Create

    // ---- steps of the frame loop and the start-up (also driven by tests) --------------
    // The monitor power-off step with the framework clock's reading t.
    void MonitorPowerStep(double t);
    // The sleep step with the multimedia clock's reading (ms).
    void SleepStep(DWORD now);
    // Keys, mouse buttons and moving mouse: restart the countdowns.
    void OnUserInput(UINT message, LPARAM lParam);
    void AnalyticsKeepAlive();
    // The power values of a screensaver run (start-up step 18).
    void SetupScreensaverPower();
    // The power notification of wallpaper mode (start-up step 17).
    void SetupWallpaperPower();
    // "Error in %s, line %u\n" and the error hook.
    void ReportFailedStep(const char* file, unsigned line);

    HRESULT CreateMainWindow();
    // The class "Direct3D Window" of the main and the monitor windows.
    void RegisterWindowClass();
    HRESULT CreateFallbackDevices(HRESULT lastError, HWND focus, UINT ordinal, D3DDEVTYPE type, DWORD behavior);
    HRESULT CreateMultiHeadFallback(HWND* focusWindow, UINT ordinal, D3DDEVTYPE deviceType,
                                    DWORD* behavior, HRESULT firstResult);
    HRESULT FinishDeviceCreation(D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT CallCreateDevice(UINT ordinal, D3DDEVTYPE type, HWND focus, DWORD behavior,
                             D3DPRESENT_PARAMETERS* params);
    void RenderSplashOrFade();
    // The end of both clean-ups: the reset (when the switch is set) with the
    // given present parameters, the main window hidden, the device and the
    // Direct3D object released with their log lines.
    void ReleaseDeviceAndDirect3D(D3DPRESENT_PARAMETERS* resetParams);
    // One testing-mode screenshot; false (logged) when it could not be saved.
    bool TakeTestingScreenshot(const std::string& fileName);
    // Saves the back buffer as a JPEG (Screenshot); false, with the error
    // logged, when it could not be saved.
    bool SaveScreenshot(UINT adapter, bool perAdapterSwapChain, const char* namePrefix, const char* fileName);
    void SetMonitorOn(bool on);
    void SwitchMonitorOff();
    // Ends the process after a fatal start-up failure; the exit code is the
    // failure's code, never 0.
    [[noreturn]] void ExitOnStartupFailure(HRESULT code);

    static LRESULT CALLBACK StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DwmWallpaperWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(HWND hWnd);
};

namespace DXUtil
{
// Makes a Windows cursor the device cursor (an A8R8G8B8 surface with the
// cursor's AND mask as transparency).
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor);
}

// The "Error in %s, line %u" report of a failed start-up step.
#define D3DAPP_FAILED_STEP(app) (app)->ReportFailedStep(__FILE__, __LINE__)
