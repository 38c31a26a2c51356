// A small application on the framework, run as a program of its own by
// the program tests: the real start-up, frame loop, clean-up and exit codes.
// It clears the frame and draws a 32x32 red quad whose place follows the
// clocks: x = 40 pixels per whole second of the global timer (rounded);
// y = 100 + 10 pixels per second of the clock past 01:35:25 on 2022-08-01
// (the testing-mode clock), or 0 on any other date. Its log "FrameworkTestApp.log" is written to the working
// folder, and so are the testing-mode screenshots.
//
// Switches besides the framework's own:
//   --frames=N            close the window after N frames
//   --lose-device-at=N    the device reports itself lost after frame N
//   --screenshot-at=N     asks for a screenshot (as the P key does) at frame N
//   --monitor-timeout=S   the system's monitor time-out, in seconds
//   --input-after-off     a key press once the monitor was switched off
//   --fail=initapp|device|outofvideomemory|objects
//   --no-direct3d, --no-adapters
// Power calls that would suspend the machine or switch its monitor off are
// logged and refused; message boxes are written to the log.
#include "Engine/D3DApplication.h"
#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"

#include "Direct3DFakes.h"

#include <mmsystem.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// The whole command line with the program's own path in front. main fills it before anything else,
// because the switch lookups below and in the hooks read it at any later time.
std::string g_strCommandLine;

// Plain, case-sensitive text search, not a split into arguments: a name also matches as the start
// of a longer word, so no switch tested here may be the beginning of another.
bool HasSwitch(const char* name)
{
    return g_strCommandLine.find(name) != std::string::npos;
}

// The name has to carry its "=": the number is read from the character right behind it.
// "--frames=12 --no-adapters" gives 12 for "--frames=". The fallback stands in only for an absent
// switch; one without digits gives 0, as atoi does.
int SwitchValue(const char* name, int fallback)
{
    size_t at = g_strCommandLine.find(name);
    if (at == std::string::npos)
        return fallback;
    return std::atoi(g_strCommandLine.c_str() + at + std::strlen(name));
}

// Power interface that main puts in the seams before Create. Calls that only ask go on to
// CPowerApi, except where the monitor time-out is replaced.
class CGuardedPowerApi : public CPowerApi
{
public:
    int m_iMonitorTimeout = -1;  // -1: the system's

    BOOL SystemParametersInfo(UINT action, UINT param, void* value, UINT winIni) override
    {
        // A time-out of 0 from the switch is handed on too; just a negative value leaves the
        // question to the system.
        if (action == SPI_GETPOWEROFFTIMEOUT && m_iMonitorTimeout >= 0)
        {
            *static_cast<int*>(value) = m_iMonitorTimeout;
            return TRUE;
        }
        return CPowerApi::SystemParametersInfo(action, param, value, winIni);
    }
    BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* global, POWER_POLICY* policy) override
    {
        // With a replaced time-out the real policies must not answer as well, or the machine's own
        // values would stand beside the one from the switch.
        if (m_iMonitorTimeout >= 0)
        {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return CPowerApi::GetCurrentPowerPolicies(global, policy);
    }
    // Refused the way Windows refuses, with FALSE and a last error, so the caller takes its normal
    // failure path.
    BOOLEAN SetSuspendState(BOOLEAN, BOOLEAN, BOOLEAN) override
    {
        LogPrintf("Test program: suspend refused\n");
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL SetSystemPowerState(BOOL, BOOL) override
    {
        LogPrintf("Test program: system power state refused\n");
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    void BroadcastMonitorOff() override { LogPrintf("Test program: monitor power broadcast refused\n"); }
};

// Answers IDOK at once, since nobody is there to press a button and a real box would hold the
// program up.
int WINAPI LogMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT)
{
    LogPrintf("Message box \"%s\": %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
    return IDOK;
}

// Both objects live at file scope because CreateDirect3D hands out plain pointers to them: they
// must outlast the application, and main frees them after it is gone.
std::unique_ptr<CDirect3DProxy> g_pProxy;
std::unique_ptr<CFakeDirect3D> g_pFake;

// Stands in for Direct3DCreate9 through the seams. The switches are looked at when the application
// calls it, and the first two return before the real Direct3D is touched.
IDirect3D9* WINAPI CreateDirect3D(UINT version)
{
    if (HasSwitch("--no-direct3d"))
        return nullptr;
    if (HasSwitch("--no-adapters"))
    {
        g_pFake = std::make_unique<CFakeDirect3D>();
        g_pFake->m_Adapters.push_back(TFakeAdapter::Make(0));
        // The list still holds one adapter; it is the adapter that has no display format to offer.
        g_pFake->m_Adapters[0].DisplayFormats.clear();
        return g_pFake.get();
    }
    IDirect3D9* real = Direct3DCreate9(version);
    if (!real)
        return nullptr;
    g_pProxy = std::make_unique<CDirect3DProxy>(real);
    // The failure is stored in the proxy and so comes at device creation, after the object itself
    // was made. If both switches are given, the video memory error is set last and stays.
    if (HasSwitch("--fail=device"))
        g_pProxy->m_hrCreateDevice = D3DERR_NOTAVAILABLE;
    if (HasSwitch("--fail=outofvideomemory"))
        g_pProxy->m_hrCreateDevice = D3DERR_OUTOFVIDEOMEMORY;
    return g_pProxy.get();
}

class CProgramApplication : public CD3DApplication
{
public:
    using CD3DApplication::CD3DApplication;
    // What the program's entry sets and logs.
    using CD3DApplication::m_dwTotalFrames;
    using CD3DApplication::m_strWindowTitle;

    // Raised at the start of OnFrameEnd, so the first finished frame is 1 and a target of 0 below
    // never matches.
    int m_iFrames = 0;
    int m_iCloseAfter = 0;
    int m_iLoseDeviceAt = 0;
    int m_iScreenshotAt = 0;
    // Milliseconds of timeGetTime, taken at frame ends: six frames span five intervals between the
    // first and the last time.
    DWORD m_dwFirstFrameTime = 0;
    DWORD m_dwLastFrameTime = 0;
    int m_iPresentsAtFirstFrame = 0;

    HRESULT InitApplication() override
    {
        LogPrintf("Test program: InitApplication\n");
        if (m_bTestingMode)
            LogPrintf("Test program: testing mode, %d screenshots, the first after %d s, then every %d s\n",
                      m_iScreenshotCount, m_iFirstScreenshotDelay, m_iScreenshotInterval);
        return HasSwitch("--fail=initapp") ? E_ABORT : S_OK;
    }
    HRESULT InitDeviceObjects() override { return HasSwitch("--fail=objects") ? E_OUTOFMEMORY : S_OK; }
    HRESULT RestoreDeviceObjects() override
    {
        // The global timer stands still while the device is lost. Without Resume after the reset
        // the quad would stay where it was.
        if (ResetDevice())
        {
            LogPrintf("Test program: device reset\n");
            m_pGlobalTimer->Resume();
        }
        return 0;
    }
    HRESULT RenderScene() override
    {
        SYSTEMTIME now;
        ClockGetLocalTime(&now);
        // Rounding to the nearest second keeps the picture the same when a frame comes a little
        // early or late: 1.98 s and 2.02 s both give x = 80.
        float x = 40.0f * std::floor(static_cast<float>(m_pGlobalTimer->GetTime()) + 0.5f);
        bool testingDate = now.wYear == 2022 && now.wMonth == 8 && now.wDay == 1 && now.wHour == 1 &&
                           now.wMinute == 35;
        // Only the minute was checked, so any second of 01:35 gets here: 25 gives 100, 30 gives
        // 150, and 0 gives -150, above the top edge.
        float y = testingDate ? 100.0f + 10.0f * static_cast<float>(static_cast<int>(now.wSecond) - 25) : 0.0f;
        struct TVertex
        {
            // The order and types must match the vertex format set below: x, y, z and rhw, then
            // the diffuse colour.
            float x, y, z, rhw;
            D3DCOLOR color;
        };
        const D3DCOLOR red = 0xFFE02020;
        // Direct3D 9 has pixel centres at whole coordinates. Edges at x - 0.5 and x + 31.5
        // therefore cover exactly the pixels x to x + 31, with no doubtful edge.
        const TVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, red},
                                 {x + 31.5f, y - 0.5f, 0, 1, red},
                                 {x - 0.5f, y + 31.5f, 0, 1, red},
                                 {x + 31.5f, y + 31.5f, 0, 1, red}};
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203060, 1.0f, 0);
        m_pd3dDevice->BeginScene();
        CRenderStateManager* states = CRenderStateManager::Instance();
        states->SetRenderState(D3DRS_ZENABLE, FALSE);
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Selecting the diffuse colour alone brings the vertex red to the screen unchanged, so a
        // screenshot can be compared with a known colour.
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pd3dDevice->SetTexture(0, nullptr);
        m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
        m_pd3dDevice->EndScene();
        return 0;
    }
    HRESULT DeleteDeviceObjects() override
    {
        CRenderStateManager::Instance()->NotifyLostDevice();
        return 0;
    }
    // Drives the run by frame number. The first frame sets the starting point for the closing log
    // line, so loading time stays out of the measured rate.
    void OnFrameEnd() override
    {
        ++m_iFrames;
        m_dwLastFrameTime = timeGetTime();
        if (m_iFrames == 1)
        {
            m_dwFirstFrameTime = m_dwLastFrameTime;
            m_iPresentsAtFirstFrame = Presents();
        }
        if (m_iFrames == m_iScreenshotAt)
            RequestScreenshot();
        if (m_iFrames == m_iLoseDeviceAt && g_pProxy && !g_pProxy->m_Devices.empty())
        {
            LogPrintf("Test program: device lost at frame %d\n", m_iFrames);
            // Each frame's check of the device takes the next level: two frames find it lost, the
            // third may reset it.
            g_pProxy->m_Devices.back()->m_CooperativeLevels = {D3DERR_DEVICELOST, D3DERR_DEVICELOST,
                                                               D3DERR_DEVICENOTRESET};
        }
        if (m_iFrames == m_iCloseAfter)
        {
            LogPrintf("Test program: %d frames, %d presents in %u ms, cap %.0f\n", m_iFrames,
                      Presents() - m_iPresentsAtFirstFrame, static_cast<unsigned>(m_dwLastFrameTime - m_dwFirstFrameTime),
                      static_cast<double>(m_fFrameRateCap));
            // Posted, not sent, so the window closes from the message loop and not in the middle
            // of this frame's end.
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
    }
    void OnMonitorPower(bool on) override
    {
        LogPrintf("Test program: monitor %s\n", on ? "on" : "off");
        // Posted so that the key arrives after this call has returned, as input from a user would.
        if (!on && HasSwitch("--input-after-off"))
            PostMessageA(m_hWnd, WM_KEYDOWN, 'K', 0);
    }
    std::string GetApplicationName() override { return "FrameworkTestApp"; }

    // Count of the newest device; 0 when there is no proxy, as with --no-adapters, or no device
    // yet.
    int Presents() const
    {
        return g_pProxy && !g_pProxy->m_Devices.empty() ? g_pProxy->m_Devices.back()->m_iPresents : 0;
    }
};
}

// The log comes first so that later steps can write to it, and the seams are set before the
// application is built.
int main()
{
    g_strCommandLine = GetCommandLineA();
    g_Log.Open("FrameworkTestApp.log");
    LogPrintf("Test program: %s\n", g_strCommandLine.c_str());

    CGuardedPowerApi power;
    power.m_iMonitorTimeout = SwitchValue("--monitor-timeout=", -1);
    g_D3DAppSeams.pPowerApi = &power;
    g_D3DAppSeams.pfnMessageBoxW = LogMessageBox;
    g_D3DAppSeams.pfnDirect3DCreate9 = CreateDirect3D;

    int result = 0;
    {
        // The inner block ends the application's life before the Direct3D objects it used are
        // freed below.
        CProgramApplication app(g_strCommandLine);
        app.m_strWindowTitle = "Framework test program";
        app.m_iCloseAfter = SwitchValue("--frames=", 0);
        app.m_iLoseDeviceAt = SwitchValue("--lose-device-at=", 0);
        app.m_iScreenshotAt = SwitchValue("--screenshot-at=", 0);
        HRESULT hr = app.Create(GetModuleHandleA(nullptr));
        if (FAILED(hr))
        {
            LogPrintf("Test program: Create failed (0x%08X)\n", static_cast<unsigned>(hr));
            // The HRESULT itself becomes the exit code, so whoever started the program can tell
            // one failure from another.
            return static_cast<int>(hr);
        }
        result = app.Run();
        LogPrintf("Test program: Run returned %d after %u frames\n", result, static_cast<unsigned>(app.m_dwTotalFrames));
    }
    g_D3DAppSeams.pPowerApi = GetRealPowerApi();
    g_pProxy.reset();
    g_pFake.reset();
    return result;
}
