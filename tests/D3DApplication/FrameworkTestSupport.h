/*
 * Runs the framework's application class under a test's control, with its system calls answered
 * from plain members. A test holds a CFrameworkSeams, which swaps the global seams when built and
 * restores them when destroyed, so it should be declared before the application and outlive it.
 * UseDirect3D has to come before the application's Create. From then on the framework calls the
 * hooks of CTestApplication, which count each call and return results the test has set, while
 * power calls end in CFakePowerApi. The recorded message boxes and the Direct3D pointer are static
 * and shared, so two CFrameworkSeams must not be in use at once.
 */
#pragma once
// Test support of the application framework: a recording power interface,
// the seams put in place for one test (message boxes recorded, the end of
// the process thrown as an exception, a fake Direct3D object), and a small
// application class that clears and draws a quad.

#include "Engine/D3DApplication.h"
#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/RenderStateManager.h"

#include "Direct3DFakes.h"
#include "LogText.h"

#include <string>
#include <vector>

// Power, idle time and screensaver state as the test sets them. Nothing
// reaches the real power management.
class CFakePowerApi : public CPowerApi
{
public:
    // Recorded calls in order, some with their arguments in the text. Reading the tick count, the
    // power status or a SystemParametersInfo value leaves no entry.
    std::vector<std::string> m_Calls;

    // The "Ok" flags choose between an answer and a failure of the matching call.
    bool m_bLastInputOk = true;
    // Idle time is the distance between this and the last input: with 200000 here and 140000
    // below, the user has been away for 60 seconds.
    DWORD m_dwTickCount = 200000;
    DWORD m_dwLastInputTime = 200000;  // no idle time
    bool m_bPowerOffTimeoutOk = true;
    int m_iPowerOffTimeout = 0;
    bool m_bScreenSaverRunning = false;
    // Off from the start, so a test that wants m_UserPolicy to be read must set this too.
    bool m_bPoliciesOk = false;
    USER_POWER_POLICY m_UserPolicy = {};
    bool m_bPowerStatusOk = true;
    // As in SYSTEM_POWER_STATUS: 1 is mains power, 0 is battery.
    BYTE m_byACLineStatus = 1;
    bool m_bSuspendOk = true;
    bool m_bSystemPowerStateOk = true;
    bool m_bDevicePowerStateOk = true;
    BOOL m_bDeviceOn = TRUE;
    // Null is what a failed registration returns; a test sets another value to have it succeed.
    HPOWERNOTIFY m_hNotify = nullptr;
    // The value Windows uses for a device that could not be opened.
    HANDLE m_hMonitorDevice = INVALID_HANDLE_VALUE;
    DWORD m_dwError = ERROR_NOT_SUPPORTED;  // what failing calls leave in GetLastError

    // Compares the whole text, so arguments must be spelled as recorded: "SetSuspendState(0,1,0)"
    // is not found by the name alone.
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : m_Calls)
            n += c == call;
        return n;
    }

    BOOL GetLastInputInfo(LASTINPUTINFO* info) override
    {
        // Noted before the outcome is decided, here and in the other recorded calls, so failed
        // attempts count as well.
        m_Calls.push_back("GetLastInputInfo");
        if (!m_bLastInputOk)
            return Fail();
        info->dwTime = m_dwLastInputTime;
        return TRUE;
    }
    DWORD GetTickCount() override { return m_dwTickCount; }
    BOOL SystemParametersInfo(UINT action, UINT param, void* value, UINT) override
    {
        switch (action)
        {
        // The new state comes in param, and value is not used. m_bScreenSaverRunning stays as the
        // test set it, so setting and asking are independent here.
        case SPI_SETSCREENSAVERRUNNING:
            m_Calls.push_back(param ? "ScreenSaverRunning(TRUE)" : "ScreenSaverRunning(FALSE)");
            return TRUE;
        case SPI_GETSCREENSAVERRUNNING:
            *static_cast<BOOL*>(value) = m_bScreenSaverRunning;
            return TRUE;
        case SPI_GETPOWEROFFTIMEOUT:
            if (!m_bPowerOffTimeoutOk)
                return Fail();
            *static_cast<int*>(value) = m_iPowerOffTimeout;
            return TRUE;
        }
        // Any other action fails instead of reaching the real system, which keeps the result the
        // same on every machine.
        return Fail();
    }
    BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY*, POWER_POLICY* policy) override
    {
        m_Calls.push_back("GetCurrentPowerPolicies");
        if (!m_bPoliciesOk)
            return Fail();
        // Only the user part is filled in; the global policy and the rest of this one keep what
        // the caller had in them.
        policy->user = m_UserPolicy;
        return TRUE;
    }
    BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) override
    {
        if (!m_bPowerStatusOk)
            return Fail();
        // The one field written. Battery level and the others stay as the caller left them.
        status->ACLineStatus = m_byACLineStatus;
        return TRUE;
    }
    BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled) override
    {
        // The flags are written as numbers: TRUE, FALSE, FALSE is recorded as
        // "SetSuspendState(1,0,0)".
        m_Calls.push_back("SetSuspendState(" + std::to_string(hibernate) + "," + std::to_string(force) + "," +
                          std::to_string(wakeupEventsDisabled) + ")");
        return m_bSuspendOk ? TRUE : Fail();
    }
    BOOL SetSystemPowerState(BOOL suspend, BOOL force) override
    {
        m_Calls.push_back("SetSystemPowerState(" + std::to_string(suspend) + "," + std::to_string(force) + ")");
        return m_bSystemPowerStateOk ? TRUE : Fail();
    }
    BOOL GetDevicePowerState(HANDLE, BOOL* on) override
    {
        m_Calls.push_back("GetDevicePowerState");
        if (!m_bDevicePowerStateOk)
            return Fail();
        *on = m_bDeviceOn;
        return TRUE;
    }
    HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE, const GUID*, DWORD) override
    {
        m_Calls.push_back("RegisterPowerSettingNotification");
        return m_hNotify;
    }
    BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY) override
    {
        m_Calls.push_back("UnregisterPowerSettingNotification");
        return TRUE;
    }
    HANDLE OpenMonitorDevice() override
    {
        m_Calls.push_back("OpenMonitorDevice");
        return m_hMonitorDevice;
    }
    BOOL CloseMonitorDevice(HANDLE) override
    {
        m_Calls.push_back("CloseMonitorDevice");
        return TRUE;
    }
    void BroadcastMonitorOff() override { m_Calls.push_back("BroadcastMonitorOff"); }

private:
    // Common end of the failing calls: sets the last error as Windows would, so code that logs
    // GetLastError sees m_dwError.
    BOOL Fail()
    {
        SetLastError(m_dwError);
        return FALSE;
    }
};

// What a replaced ExitProcess throws.
struct CProcessExit
{
    // The exit code that was passed, for the test that catches the exception.
    UINT Code;
};

// A message box's texts in UTF-8.
struct TMessageBox
{
    std::string Text;
    std::string Caption;
    // The MB_ flags of the box: its buttons and icon.
    UINT Type;
};

// The seams for one test; everything is put back at its end.
class CFrameworkSeams
{
public:
    // m_Saved is copied before the body runs and so holds the seams as they were. Direct3D
    // creation is left alone until UseDirect3D is called.
    CFrameworkSeams() : m_Saved(g_D3DAppSeams)
    {
        // Static data outlives the test before, so both are cleared here.
        s_MessageBoxes.clear();
        s_pFake = nullptr;
        g_D3DAppSeams.pfnMessageBoxW = RecordMessageBox;
        // ExitProcess never returns, and its callers rely on that. Throwing leaves them just as
        // surely but keeps the test process alive.
        g_D3DAppSeams.pfnExitProcess = [](UINT code) { throw CProcessExit{code}; };
        g_D3DAppSeams.pPowerApi = &m_Power;
    }
    ~CFrameworkSeams()
    {
        g_D3DAppSeams = m_Saved;
        s_pFake = nullptr;
    }
    // A copy would put the saved seams back a second time, perhaps over those of a later test.
    CFrameworkSeams(const CFrameworkSeams&) = delete;
    CFrameworkSeams& operator=(const CFrameworkSeams&) = delete;

    // Create takes this object (null: "Direct3DCreate9 failed").
    void UseDirect3D(IDirect3D9* d3d)
    {
        // Only the pointer is kept, without a reference of its own: the object must live as long
        // as the application may create or use it.
        s_pFake = d3d;
        g_D3DAppSeams.pfnDirect3DCreate9 = [](UINT) -> IDirect3D9* {
            // The caller of Direct3DCreate9 owns one reference and releases it. Adding one for
            // each call keeps the test's own object from being released too often.
            if (s_pFake)
                s_pFake->AddRef();
            return s_pFake;
        };
    }

    // Public so that a test can set the answers before a step and read the calls after it.
    CFakePowerApi m_Power;
    // Static because the recording function is reached through a plain function pointer and has no
    // object to write to.
    static inline std::vector<TMessageBox> s_MessageBoxes;

private:
    // Kept in UTF-8.
    static int WINAPI RecordMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type)
    {
        // A null text or caption is recorded as an empty string, since both may be null in a
        // MessageBox call.
        s_MessageBoxes.push_back({WideToUtf8(text ? text : L""), WideToUtf8(caption ? caption : L""), type});
        return IDOK;
    }

    D3DAppSeams m_Saved;
    static inline IDirect3D9* s_pFake = nullptr;
};

// An application that clears to a colour and draws a red quad, with the
// device reset and clean-up the framework expects of it.
class CTestApplication : public CD3DApplication
{
public:
    explicit CTestApplication(const std::string& commandLine = std::string()) : CD3DApplication(commandLine) {}

    // Access for the framework's tests: the steps they drive and the state
    // they set up and check.
    using CD3DApplication::AdapterIndexFromOrdinal;
    using CD3DApplication::BuildAdapterList;
    using CD3DApplication::ChooseDepthStencilFormat;
    using CD3DApplication::CleanupDevice;
    using CD3DApplication::CleanupDeviceAndWindow;
    using CD3DApplication::CopyToOtherMonitors;
    using CD3DApplication::EnumerateMonitors;
    using CD3DApplication::FindLargestModeIndex;
    using CD3DApplication::FindModeIndex;
    using CD3DApplication::GetD3DFormatName;
    using CD3DApplication::GetErrorText;
    using CD3DApplication::GetModuleDirectory;
    using CD3DApplication::GetTotalVideoMemory;
    using CD3DApplication::GetWindowsVersionString;
    using CD3DApplication::InitDevice;
    using CD3DApplication::IsDepthStencilFormatSupported;
    using CD3DApplication::IsTextureFormatSupported;
    using CD3DApplication::KeepSplashPicture;
    using CD3DApplication::LogAdapterIdentifier;
    using CD3DApplication::LogDeviceCaps;
    using CD3DApplication::LogSupportedDepthStencilFormats;
    using CD3DApplication::LogSupportedTextureFormats;
    using CD3DApplication::LogSystemInformation;
    using CD3DApplication::MonitorOfAdapter;
    using CD3DApplication::MonitorPowerStep;
    using CD3DApplication::PresentFrame;
    using CD3DApplication::RenderFrame;
    using CD3DApplication::ShowError;
    using CD3DApplication::SleepStep;
    using CD3DApplication::TestingResetsBefore;
    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_AppTimer;
    using CD3DApplication::m_FadeColor;
    using CD3DApplication::m_FrameCapTimer;
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_bAnimate;
    using CD3DApplication::m_bDeviceObjectsReady;
    using CD3DApplication::m_bDwmWallpaper;
    using CD3DApplication::m_bMonitorOn;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bReady;
    using CD3DApplication::m_bRenderToWallpaperTarget;
    using CD3DApplication::m_bRequireVertexShader;
    using CD3DApplication::m_bResetOnCleanup;
    using CD3DApplication::m_bSingleStep;
    using CD3DApplication::m_bTestingMode;
    using CD3DApplication::m_bUseDepthBuffer;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_bWindowOnEveryMonitor;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_d3dsdBackBuffer;
    using CD3DApplication::m_dwCreateFlags;
    using CD3DApplication::m_dwMinDepthBits;
    using CD3DApplication::m_dwMinStencilBits;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_dwTotalFrames;
    using CD3DApplication::m_dwVideoMemory;
    using CD3DApplication::m_dwWindowStyle;
    using CD3DApplication::m_fFadeLevel;
    using CD3DApplication::m_fFrameRateCap;
    using CD3DApplication::m_fIdleSeconds;
    using CD3DApplication::m_fMonitorPowerOffCountdown;
    using CD3DApplication::m_fRefreshRate;
    using CD3DApplication::m_fScaleX;
    using CD3DApplication::m_fScaleY;
    using CD3DApplication::m_fSleepCountdown;
    using CD3DApplication::m_hMonitorDevice;
    using CD3DApplication::m_hMonitorPowerOffEvent;
    using CD3DApplication::m_hMonitorPowerTimerRestartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStartEvent;
    using CD3DApplication::m_hMonitorPowerTimerStopEvent;
    using CD3DApplication::m_hPowerNotify;
    using CD3DApplication::m_hWnd;
    using CD3DApplication::m_hWndFocus;
    using CD3DApplication::m_iAntialiasingLevel;
    using CD3DApplication::m_iAntialiasingMode;
    using CD3DApplication::m_iBenchmarkFrames;
    using CD3DApplication::m_iDisableMonitorSleep;
    using CD3DApplication::m_iMinPixelShaderVersion;
    using CD3DApplication::m_iMonitorOff;
    using CD3DApplication::m_iMonitorPowerOffTimeout;
    using CD3DApplication::m_iScreenshotCount;
    using CD3DApplication::m_iSelectedAdapter;
    using CD3DApplication::m_iSleepTimeout;
    using CD3DApplication::m_iTestingResets;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pRenderToDesktop;
    using CD3DApplication::m_pSplash;
    using CD3DApplication::m_pSplashPicture;
    using CD3DApplication::m_pWallpaperTexture;
    using CD3DApplication::m_pd3dDevice;
    using CD3DApplication::m_rcWindowClient;
    using CD3DApplication::m_strDeviceStats;
    using CD3DApplication::m_strWindowTitle;
    using CD3DApplication::m_wNumAdditionalSwapChains;

    // Results the hooks below return. A test can change them between frames to make one step fail.
    HRESULT m_hrInitApplication = S_OK;
    HRESULT m_hrInitDeviceObjects = S_OK;
    HRESULT m_hrUpdateScene = S_OK;
    HRESULT m_hrRenderScene = S_OK;
    // Each counter goes up on entry to its hook, so a call that returns a failure is counted too.
    int m_iInitApplicationCalls = 0;
    int m_iInitDeviceObjectsCalls = 0;
    int m_iRestoreCalls = 0;
    int m_iUpdateCalls = 0;
    int m_iRenderCalls = 0;
    int m_iFrameEndCalls = 0;
    int m_iReleaseCalls = 0;
    int m_iDeleteCalls = 0;
    int m_iFinalCleanupCalls = 0;
    // One entry for each notice, in order: true for on, false for off.
    std::vector<bool> m_MonitorPowerCalls;
    std::vector<WPARAM> m_UserMessages;
    D3DCOLOR m_ClearColor = 0xFF203060;
    // Screen rectangle of the quad (empty: none).
    RECT m_Quad = {};
    // Posts WM_CLOSE after this many frames (0: never).
    int m_iCloseAfterFrames = 0;

    HRESULT InitApplication() override
    {
        ++m_iInitApplicationCalls;
        return m_hrInitApplication;
    }
    HRESULT InitDeviceObjects() override
    {
        ++m_iInitDeviceObjectsCalls;
        return m_hrInitDeviceObjects;
    }
    HRESULT RestoreDeviceObjects() override
    {
        // Counts every call, while the timer goes on only if ResetDevice reports a reset. If the
        // timer were not resumed, animation time would stand still after a device loss.
        ++m_iRestoreCalls;
        if (ResetDevice())
            m_pGlobalTimer->Resume();
        return 0;
    }
    HRESULT UpdateScene() override
    {
        ++m_iUpdateCalls;
        return m_hrUpdateScene;
    }
    HRESULT RenderScene() override
    {
        ++m_iRenderCalls;
        // A failure leaves the frame undrawn, so the target keeps its earlier contents.
        if (FAILED(m_hrRenderScene))
            return m_hrRenderScene;
        // The depth buffer is not cleared, which does no harm because the quad is drawn with the
        // depth test off.
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, m_ClearColor, 1.0f, 0);
        // The width alone decides: the zeroed default has right equal to left and gives a frame
        // that is only cleared.
        if (m_Quad.right > m_Quad.left)
        {
            m_pd3dDevice->BeginScene();
            DrawQuad(m_pd3dDevice, m_Quad, 0xFFE02020);
            m_pd3dDevice->EndScene();
        }
        return 0;
    }
    HRESULT ReleaseDeviceObjects() override
    {
        ++m_iReleaseCalls;
        return 0;
    }
    HRESULT DeleteDeviceObjects() override
    {
        ++m_iDeleteCalls;
        // The state manager is a single shared object that goes on after this device, so it has to
        // be told that the device is going.
        CRenderStateManager::Instance()->NotifyLostDevice();
        return 0;
    }
    HRESULT FinalCleanup() override
    {
        ++m_iFinalCleanupCalls;
        return 0;
    }
    void OnFrameEnd() override
    {
        ++m_iFrameEndCalls;
        // Equality makes the request once. Posting it lets the current frame finish before the
        // window goes.
        if (m_iCloseAfterFrames && m_iFrameEndCalls == m_iCloseAfterFrames)
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    void OnMonitorPower(bool on) override { m_MonitorPowerCalls.push_back(on); }
    LRESULT WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Noted on the way through; the framework still gets the message.
        if (message == WM_USER)
            m_UserMessages.push_back(wParam);
        return CD3DApplication::WindowProc(hWnd, message, wParam, lParam);
    }
    std::string GetApplicationName() override { return "FrameworkTest"; }
    void OnResumeFromSuspend() override { ++m_iResumeCalls; }
    int m_iResumeCalls = 0;

    // A window of the framework's class for tests that skip Create.
    HWND CreateFrameworkWindow()
    {
        // The class has to be registered first, as CreateWindowExA finds it by name. The handle is
        // kept in m_hWnd so that the framework's own steps work on this window; it is null if
        // creation failed.
        RegisterWindowClass();
        m_hWnd = CreateWindowExA(0, "Direct3D Window", "Framework test", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        return m_hWnd;
    }

    // An untextured quad in screen pixels.
    static void DrawQuad(IDirect3DDevice9* device, const RECT& r, D3DCOLOR color)
    {
        struct TVertex
        {
            // The layout the vertex format below describes: a position already in screen pixels,
            // rhw, then the colour.
            float x, y, z, rhw;
            D3DCOLOR color;
        };
        // The half pixel puts the edges between pixel centres, and right and bottom are left out
        // as usual for a RECT: {10, 20, 50, 60} fills columns 10 to 49 and rows 20 to 59, so pixel
        // (50, 40) keeps the clear colour.
        const float l = r.left - 0.5f, t = r.top - 0.5f, rr = r.right - 0.5f, b = r.bottom - 0.5f;
        // Strip order, with the first triangle clockwise on the screen, so Direct3D's default
        // culling does not drop it.
        const TVertex v[4] = {{l, t, 0, 1, color}, {rr, t, 0, 1, color}, {l, b, 0, 1, color}, {rr, b, 0, 1, color}};
        CRenderStateManager* states = CRenderStateManager::Instance();
        // Paired with PopStates at the end, so the states set in between do not leak into what the
        // framework draws next, such as its fade.
        states->PushStates();
        states->SetRenderState(D3DRS_ZENABLE, FALSE);
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTexture(0, nullptr);
        // Without shaders the fixed pipeline draws the quad, and only then do the texture stage
        // settings above take effect.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
        states->PopStates();
    }
};
