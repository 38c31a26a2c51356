// The framework's window procedure: full-screen behaviour, user input that
// restarts the power countdowns, power broadcasts and the close.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"

#include <windowsx.h>

#include <cstring>

// {02731015-4510-4526-99E6-E5A17EBD1AEA}
extern const GUID kGuidMonitorPowerOn;
// WM_POWERBROADCAST compares a setting's GUID with this one byte for byte. The extern declaration
// above gives it external linkage, which a const at namespace scope lacks by default in C++.
const GUID kGuidMonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// Windows takes a plain function pointer, so this static procedure passes each message on to the
// object in g_pD3DApp. While that pointer is null, messages get default handling.
LRESULT CALLBACK CD3DApplication::StaticWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_pD3DApp)
        return g_pD3DApp->WindowProc(hWnd, message, wParam, lParam);
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// The device is cleaned up while its window still exists, then the window goes, then the message
// loop is told to quit. Returning 0 keeps the default WM_CLOSE handling from destroying the window
// a second time.
LRESULT CD3DApplication::OnClose(HWND hWnd)
{
    CleanupDevice();
    g_D3DAppSeams.pPowerApi->SystemParametersInfo(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    m_bScreensaverRunningSet = false;
    DestroyWindow(hWnd);
    // DestroyWindow sends its destroy messages before it returns, so m_hWnd still holds the handle
    // while they are handled. It is cleared only if the closed window was that one.
    if (hWnd == m_hWnd)
        m_hWnd = nullptr;
    PostQuitMessage(0);
    return 0;
}

// The wallpaper window of the DWM child-window mode must never take focus
// or input from the desktop.
LRESULT CD3DApplication::DwmWallpaperWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCPAINT:
        return 0;
    case WM_PAINT:
        // Without this the update region stays non-empty and Windows keeps generating WM_PAINT.
        ValidateRect(hWnd, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero reports the background as erased, so no class brush is painted over the picture.
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        // The system reads this structure back after the return, so flags added here take effect:
        // moves and sizes pass, changes of z-order and activation do not.
        if (lParam)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_CLOSE:
        return OnClose(hWnd);
    default:
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
}

LRESULT CD3DApplication::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_bDwmWallpaper)
        return DwmWallpaperWindowProc(hWnd, message, wParam, lParam);

    switch (message)
    {
    case WM_SETCURSOR:
        // TRUE ends the cursor handling. In wallpaper mode, or when the cursor is to show, the
        // current shape is left as it is.
        if (m_bDeviceObjectsReady && m_bReady && !m_bWindowed)
        {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        // Full screen, every point counts as client area, so no border or caption can start a
        // drag.
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        // Compared whole, low four bits included.
        switch (wParam)
        {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            if (!m_bWindowed)
                return TRUE;
            break;
        case SC_MONITORPOWER:
            LogPrintf("SC_MONITORPOWER received.\n");
            // The message still goes on to DefWindowProcA. The next input that OnUserInput accepts
            // puts the full timeout back.
            m_fMonitorPowerOffCountdown = -1.0f;
            break;
        }
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
        OnUserInput(message, lParam);
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND)
        {
            OnResumeFromSuspend();
            return TRUE;
        }
        if (wParam == PBT_POWERSETTINGCHANGE && lParam)
        {
            const POWERBROADCAST_SETTING* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
            if (std::memcmp(&setting->PowerSetting, &kGuidMonitorPowerOn, sizeof(GUID)) == 0 &&
                setting->DataLength >= 1)
            {
                // The payload has a variable length. With one to three bytes the first byte
                // counts; with four or more a whole DWORD is copied, without relying on alignment.
                // Bytes 01 00 00 00 and a lone 01 both give 1.
                DWORD data = setting->Data[0];
                if (setting->DataLength >= sizeof(DWORD))
                    std::memcpy(&data, setting->Data, sizeof(DWORD));
                // Only a change of state is acted on: a report that matches m_bMonitorOn, or a
                // value other than 0 and 1, falls through.
                if (data == 0 && m_bMonitorOn)
                {
                    LogPrintf("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
                    SetMonitorOn(false);
                    OnMonitorPower(false);
                }
                else if (data == 1 && !m_bMonitorOn)
                {
                    LogPrintf("PBT_POWERSETTINGCHANGE received: Monitor On\n");
                    SetMonitorOn(true);
                    OnMonitorPower(true);
                }
            }
        }
        break;
    case WM_CLOSE:
        return OnClose(hWnd);
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

void CD3DApplication::OnUserInput(UINT message, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE)
    {
        // The halves of lParam are signed: 0xFFF6 means -10, not 65526.
        short x = static_cast<short>(GET_X_LPARAM(lParam));
        short y = static_cast<short>(GET_Y_LPARAM(lParam));
        if (!m_bMousePositionKnown)
        {
            // The first report only says where the mouse is.
            m_bMousePositionKnown = true;
            m_sMouseX = x;
            m_sMouseY = y;
            return;
        }
        // Windows can send WM_MOUSEMOVE without any movement; such a report must not restart the
        // countdowns.
        if (x == m_sMouseX && y == m_sMouseY)
            return;
        m_sMouseX = x;
        m_sMouseY = y;
    }
    m_fSleepCountdown = static_cast<float>(m_iSleepTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_iMonitorPowerOffTimeout);
    // Input while the monitor counts as off wakes the program. The state is reset before
    // SendMessageA, which returns only after the window procedure has handled WM_USER, so that
    // handler already sees the monitor as on.
    if (m_iMonitorOff)
    {
        LogPrintf("PM: monitor power on\n");
        m_bDeviceObjectsReady = true;
        m_iMonitorOff = 0;
        if (m_hWnd)
            SendMessageA(m_hWnd, WM_USER, 0, 0);
        DXUtil::AppClock().Start();
        m_pGlobalTimer->Resume();
        if (m_hMonitorPowerTimerStartEvent)
            SetEvent(m_hMonitorPowerTimerStartEvent);
    }
    else if (m_hMonitorPowerTimerRestartEvent)
        SetEvent(m_hMonitorPowerTimerRestartEvent);
}
