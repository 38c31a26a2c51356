// Power management: as a screensaver the renderer switches the monitor off
// and suspends the computer after the system's time-outs, counted from the
// last input; an outside screensaver manager may take the monitor decision
// over through its events. As a wallpaper it stops drawing while the
// monitor is off.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"

#include <dwmapi.h>

// Runs the power behaviour of both modes. For a screensaver, setup turns the system's time-outs
// into countdowns in seconds, which the monitor and sleep steps then run down until they switch
// the monitor off or suspend the computer. For a wallpaper, setup registers for power
// notifications or, failing that, opens a monitor device to be polled, and monitor changes stop or
// restart the clocks and drawing. A time-out of zero disables its step. The setup must run before
// the steps or the polling, which work on the members it fills.
extern const GUID kGuidMonitorPowerOn;

namespace
{
unsigned LastError()
{
    return static_cast<unsigned>(GetLastError());
}
}

void CD3DApplication::SetupScreensaverPower()
{
    CPowerApi* power = g_D3DAppSeams.pPowerApi;
    power->SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    m_bScreensaverRunningSet = true;

    const float idle = m_fIdleSeconds;
    int monitorTimeout = 0;
    if (!power->SystemParametersInfo(SPI_GETPOWEROFFTIMEOUT, 0, &monitorTimeout, 0))
        monitorTimeout = 0;
    m_iMonitorPowerOffTimeout = monitorTimeout;
    // The idle time already passed counts against the time-out: 600 seconds with 45 idle leaves
    // 555. The result is negative when the user has been idle for longer, so the first step can
    // already act.
    m_fMonitorPowerOffCountdown = monitorTimeout ? static_cast<float>(monitorTimeout) - idle : 0.0f;
    LogPrintf("PM: current idle timeout: %f\n", idle);
    LogPrintf("PM: MonitorPowerOffTimeOut: %i\n", monitorTimeout);
    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf("PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf("PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf("PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf("PM: Found m_hMonitorPowerOffEvent\n");

    // The power policy, when it can be read, replaces the time-out found above. When it can't,
    // that earlier value stays and the sleep members are left as they were.
    GLOBAL_POWER_POLICY global = {};
    POWER_POLICY policy = {};
    if (power->GetCurrentPowerPolicies(&global, &policy))
    {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf("PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf("PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf("PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf("PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf("PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf("PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf("PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf("PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf("PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf("PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        // The mains values are the default; the battery values replace them only when the line
        // status is 0, so an unknown status or a failed query keeps mains.
        m_iMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutAc);
        m_iSleepTimeout = static_cast<int>(user.IdleTimeoutAc);
        SYSTEM_POWER_STATUS status = {};
        if (power->GetSystemPowerStatus(&status))
        {
            LogPrintf("PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            if (status.ACLineStatus == 0)
            {
                m_iMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutDc);
                m_iSleepTimeout = static_cast<int>(user.IdleTimeoutDc);
            }
        }
        else
            LogPrintf("PM: GetSystemPowerStatus call failed! Error code: %u\n", LastError());
        m_fMonitorPowerOffCountdown =
            m_iMonitorPowerOffTimeout ? static_cast<float>(m_iMonitorPowerOffTimeout) - idle : 0.0f;
        m_fSleepCountdown = m_iSleepTimeout ? static_cast<float>(m_iSleepTimeout) - idle : 0.0f;
    }
    else
        LogPrintf("PM: GetCurrentPowerPolicies call failed! Error code: %u\n", LastError());

    // This comes after both sources of the time-out, so neither can bring it back. The sleep
    // countdown isn't touched, and the computer can still be suspended.
    if (m_iDisableMonitorSleep)
    {
        m_iMonitorPowerOffTimeout = 0;
        m_fMonitorPowerOffCountdown = 0.0f;
        LogPrintf("PM: Disabling monitor sleep mode\n");
    }
}

void CD3DApplication::SetupWallpaperPower()
{
    CPowerApi* power = g_D3DAppSeams.pPowerApi;
    // The notifications arrive as messages to m_hWnd, so the window must exist by now. The monitor
    // device below is opened only when registration fails.
    m_hPowerNotify = power->RegisterPowerSettingNotification(m_hWnd, &kGuidMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_hPowerNotify)
    {
        LogPrintf("Register power setting notifications SUCCESSFUL\n");
        return;
    }
    LogPrintf("Register power setting notifications FAILED\n");
    m_hMonitorDevice = power->OpenMonitorDevice();
    if (m_hMonitorDevice != INVALID_HANDLE_VALUE && m_hMonitorDevice)
        LogPrintf("Get monitor device handle SUCCESSFUL\n");
    else
    {
        // Folds a null handle into INVALID_HANDLE_VALUE, leaving one value for "no device".
        m_hMonitorDevice = INVALID_HANDLE_VALUE;
        LogPrintf("Get monitor device handle FAILED\n");
    }
}

void CD3DApplication::MonitorPowerStep(double t)
{
    if (m_iMonitorPowerOffTimeout == 0)
        return;
    // The first call only sets the time base: its difference is zero, so time before it isn't
    // charged to the countdown.
    if (!m_bMonitorStepStarted)
    {
        m_bMonitorStepStarted = true;
        m_dLastMonitorStepTime = t;
    }
    // With the event present, elapsed time plays no part: signaled sets -1, which passes the test
    // below, and not signaled sets 1, which doesn't. A failed wait leaves the countdown as it was.
    if (m_hMonitorPowerOffEvent)
    {
        // The manager alone decides while its event exists.
        DWORD state = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
        if (state == WAIT_OBJECT_0)
        {
            m_fMonitorPowerOffCountdown = -1.0f;
            LogPrintf("PM: m_hMonitorPowerOffEvent is signaling\n");
        }
        else if (state == WAIT_TIMEOUT)
            m_fMonitorPowerOffCountdown = 1.0f;
    }
    else
        m_fMonitorPowerOffCountdown -= static_cast<float>(t - m_dLastMonitorStepTime);
    m_dLastMonitorStepTime = t;
    // m_iMonitorOff keeps the switch-off from being repeated on each later step while the
    // countdown stays below zero.
    if (!m_iMonitorOff && m_fMonitorPowerOffCountdown < 0.0f)
        SwitchMonitorOff();
}

void CD3DApplication::SwitchMonitorOff()
{
    LogPrintf("PM: sending SC_MONITORPOWER\n");
    m_iMonitorOff = 1;
    if (m_pd3dDevice)
    {
        // Black on the screen before it goes dark.
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (m_bMultiHead)
            CopyToOtherMonitors();
        // GetSwapChain adds a reference, hence the Release. Present returns at once while the GPU
        // is busy, so it is retried after a 1 ms sleep; another result, success or failure, ends
        // the loop.
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)) && chain)
        {
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                SleepWithTimerResolution(1);
            chain->Release();
        }
    }
    if (m_hWnd)
        SendMessageA(m_hWnd, WM_USER, 1, 0);
    DXUtil::AppClock().Stop();
    m_pGlobalTimer->Pause();
    g_D3DAppSeams.pPowerApi->BroadcastMonitorOff();
    m_bDeviceObjectsReady = false;
    // Tells an outside holder of the event that the monitor countdown has ended here; without the
    // event nothing is signaled.
    if (m_hMonitorPowerTimerStopEvent)
        SetEvent(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

void CD3DApplication::SleepStep(DWORD now)
{
    if (m_iSleepTimeout == 0)
        return;
    if (!m_bSleepStepStarted)
    {
        m_bSleepStepStarted = true;
        m_dwLastSleepStepTime = now;
    }
    // Unsigned subtraction survives the wrap of the millisecond counter: from 0xFFFFFFFB to 5
    // gives 10 ms, or 0.01 seconds.
    m_fSleepCountdown -= static_cast<float>(static_cast<DWORD>(now - m_dwLastSleepStepTime)) * 0.001f;
    m_dwLastSleepStepTime = now;
    if (m_fSleepCountdown >= 0.0f)
        return;
    m_bDeviceObjectsReady = false;
    // Posted rather than sent, so the close waits in the queue and this function goes on to
    // request the suspend first.
    if (m_hWnd)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrintf("PM: executing SetSuspendState\n");
    CPowerApi* power = g_D3DAppSeams.pPowerApi;
    if (power->SetSuspendState(FALSE, FALSE, FALSE))
        return;
    LogPrintf("PM: SetSuspendState call failed! Error code: %u\n", LastError());
    // The older call is tried only after the first fails. If both fail, the zero time-out below
    // ends further attempts.
    if (power->SetSystemPowerState(FALSE, FALSE))
        return;
    LogPrintf("PM: SetSystemPowerState call failed! Error code: %u\n", LastError());
    m_iSleepTimeout = 0;
}

void CD3DApplication::SetMonitorOn(bool on)
{
    m_bMonitorOn = on;
    if (on)
    {
        DXUtil::AppClock().Start();
        m_pGlobalTimer->Resume();
    }
    else
    {
        DXUtil::AppClock().Stop();
        m_pGlobalTimer->Pause();
    }
    m_bDeviceObjectsReady = on;
}

void CD3DApplication::CheckMonitorPower()
{
    // Polling is only the substitute for notifications: it does nothing when registration
    // succeeded or no device could be opened.
    if (m_hPowerNotify || m_hMonitorDevice == INVALID_HANDLE_VALUE || !m_hMonitorDevice)
        return;
    BOOL on = TRUE;
    if (!g_D3DAppSeams.pPowerApi->GetDevicePowerState(m_hMonitorDevice, &on))
        return;
    // Acts only when the state differs from m_bMonitorOn, so repeated polls don't stop or start
    // the clocks again.
    if (!on && m_bMonitorOn)
    {
        SetMonitorOn(false);
        LogPrintf("GetDevicePowerState: Monitor Off\n");
    }
    else if (on && !m_bMonitorOn)
    {
        SetMonitorOn(true);
        LogPrintf("GetDevicePowerState: Monitor On\n");
    }
}

bool CD3DApplication::IsDwmCompositionEnabled()
{
    // A failed query counts as composition being off.
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

bool CD3DApplication::SetDwmComposition(bool enable)
{
    if (IsDwmCompositionEnabled() == enable)
        return false;
    typedef HRESULT(WINAPI * EnableCompositionFunction)(UINT);
    HMODULE library = LoadLibraryA("dwmapi.dll");
    if (library)
    {
        // The function is looked up by ordinal, so a null result must be expected; the library is
        // released only after the call.
        auto function = reinterpret_cast<EnableCompositionFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(102))));
        if (function)
            function(enable ? 1 : 0);
        FreeLibrary(library);
    }
    return true;
}
