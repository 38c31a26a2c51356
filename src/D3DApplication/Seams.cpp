// The real platform calls behind the framework's seams.
#include "Engine/D3DAppSeams.h"

#include <dwmapi.h>

// Puts the real Win32, Direct3D and DWM calls behind a table of function pointers and a power
// object, so code that goes through g_D3DAppSeams reaches the system without naming it. The
// CPowerApi methods pass results straight back, so failures are reported the Win32 way and nothing
// is logged or retried here. The leading :: matters in a method named like its API function:
// without it the method would call itself.
BOOL CPowerApi::GetLastInputInfo(LASTINPUTINFO* info)
{
    return ::GetLastInputInfo(info);
}

DWORD CPowerApi::GetTickCount()
{
    // The count wraps to 0 after about 49.7 days, so compare two readings by unsigned subtraction.
    return ::GetTickCount();
}

BOOL CPowerApi::SystemParametersInfo(UINT action, UINT param, void* value, UINT winIni)
{
    return ::SystemParametersInfoA(action, param, value, winIni);
}

BOOLEAN CPowerApi::GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* global, POWER_POLICY* policy)
{
    return ::GetCurrentPowerPolicies(global, policy);
}

BOOL CPowerApi::GetSystemPowerStatus(SYSTEM_POWER_STATUS* status)
{
    return ::GetSystemPowerStatus(status);
}

BOOLEAN CPowerApi::SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled)
{
    return ::SetSuspendState(hibernate, force, wakeupEventsDisabled);
}

BOOL CPowerApi::SetSystemPowerState(BOOL suspend, BOOL force)
{
    return ::SetSystemPowerState(suspend, force);
}

BOOL CPowerApi::GetDevicePowerState(HANDLE device, BOOL* on)
{
    return ::GetDevicePowerState(device, on);
}

HPOWERNOTIFY CPowerApi::RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags)
{
    return ::RegisterPowerSettingNotification(recipient, setting, flags);
}

BOOL CPowerApi::UnregisterPowerSettingNotification(HPOWERNOTIFY notification)
{
    return ::UnregisterPowerSettingNotification(notification);
}

HANDLE CPowerApi::OpenMonitorDevice()
{
    // Failure comes back as INVALID_HANDLE_VALUE, not as null, so a null test does not detect it.
    return ::CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL CPowerApi::CloseMonitorDevice(HANDLE device)
{
    return ::CloseHandle(device);
}

void CPowerApi::BroadcastMonitorOff()
{
    ::SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

namespace
{
CPowerApi g_RealPowerApi;
}

CPowerApi* GetRealPowerApi()
{
    return &g_RealPowerApi;
}

namespace
{
void RealExitProcess(UINT code)
{
    ::ExitProcess(code);
}
}

// Filled by position: the entries must keep the order in which D3DAppSeams declares its members.
D3DAppSeams g_D3DAppSeams = {
    ::Direct3DCreate9, ::EnumDisplayDevicesA, ::EnumDisplaySettingsA, ::MonitorFromRect, ::DwmIsCompositionEnabled,
    ::MessageBoxW,     RealExitProcess,       &g_RealPowerApi,
};
