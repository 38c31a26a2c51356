#pragma once
// Platform calls of the application framework that tests replace: the
// creation of the Direct3D object (fakes stand in for several adapters, an
// adapter group or a failing device), the display-device enumeration, the
// message box of a fatal error, the end of the process and the power
// management calls. Each starts as the real call; a test swaps a pointer
// and puts it back afterwards.

#include <windows.h>

#include <d3d9.h>
#include <powrprof.h>

// Power, idle-time and screensaver-state calls. Tests put a recording fake
// in place, so that no test ever suspends the machine or powers the monitor
// off. Failing calls leave their error in GetLastError, as the real ones do.
class CPowerApi
{
public:
    virtual ~CPowerApi() = default;
    virtual BOOL GetLastInputInfo(LASTINPUTINFO* info);
    virtual DWORD GetTickCount();
    // SPI_SETSCREENSAVERRUNNING, SPI_GETSCREENSAVERRUNNING, SPI_GETPOWEROFFTIMEOUT.
    virtual BOOL SystemParametersInfo(UINT action, UINT param, void* value, UINT winIni);
    virtual BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* global, POWER_POLICY* policy);
    virtual BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);
    virtual BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
    virtual BOOL SetSystemPowerState(BOOL suspend, BOOL force);
    virtual BOOL GetDevicePowerState(HANDLE device, BOOL* on);
    virtual HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags);
    virtual BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY notification);
    // CreateFileA("\\.\LCD", GENERIC_READ, FILE_SHARE_READ, ...).
    virtual HANDLE OpenMonitorDevice();
    virtual BOOL CloseMonitorDevice(HANDLE device);
    // SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2).
    virtual void BroadcastMonitorOff();
};

struct D3DAppSeams
{
    IDirect3D9*(WINAPI* pfnDirect3DCreate9)(UINT sdkVersion);
    BOOL(WINAPI* pfnEnumDisplayDevicesA)(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD flags);
    BOOL(WINAPI* pfnEnumDisplaySettingsA)(LPCSTR device, DWORD mode, DEVMODEA* info);
    HMONITOR(WINAPI* pfnMonitorFromRect)(LPCRECT rect, DWORD flags);
    // Whether desktop composition is on (the wallpaper's window kind).
    HRESULT(WINAPI* pfnDwmIsCompositionEnabled)(BOOL* enabled);
    // Wide: the translated texts reach the box whatever the system's ANSI
    // code page.
    int(WINAPI* pfnMessageBoxW)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
    // Ends the process. A replacement must not return (a test throws).
    void (*pfnExitProcess)(UINT code);
    CPowerApi* pPowerApi;
};

// Starts with the real calls.
extern D3DAppSeams g_D3DAppSeams;
// The real power calls.
CPowerApi* GetRealPowerApi();
