// The message box of a fatal start-up failure.
#include "Engine/D3DApplication.h"

#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/ProductInfo.h"

// Turns a fatal start-up code into a message box and hands the same code back to the caller.
// ShowError gets UTF-8 text from GetErrorText, widens it for the box and then, if a window exists,
// stops the drawing and queues the window's close. GetErrorText picks one text per code and ends
// each with the same closing sentence. GetLocalizedTextW only widens the string it is given, so
// texts sent through it are narrowed again before they join the rest.
std::wstring CD3DApplication::GetLocalizedTextW(const std::string& text)
{
    return AnsiToWide(text);
}

std::string CD3DApplication::GetErrorText(HRESULT code)
{
    // Built in UTF-8 from the wide translations.
    std::string text;
    // Failure codes are negative as HRESULT, so the value and the labels are both cast to DWORD to
    // compare alike: E_OUTOFMEMORY is matched as 0x8007000E, not as -2147024882.
    switch (static_cast<DWORD>(code))
    {
    case static_cast<DWORD>(ErrNoDirect3D):
        text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
               "correctly installed on your\nsystem";
        break;
    case static_cast<DWORD>(ErrNoCompatibleDevices):
        text = WideToUtf8(GetLocalizedTextW(
            std::string("Could not find any compatible Direct3D devices.\nPlease refer to ") + kMakerHelpPage));
        break;
    case static_cast<DWORD>(ErrNoWindowableDevice):
        text = "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change "
               "your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
        break;
    case static_cast<DWORD>(ErrNoHardwareDevice):
        text = WideToUtf8(GetLocalizedTextW(
            std::string("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") + kMakerHelpPage));
        break;
    case static_cast<DWORD>(ErrHalNotCompatible):
        text = "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
        break;
    case static_cast<DWORD>(ErrNoWindowedHal):
        text = "Your Direct3D hardware accelerator cannot\nrender into a window.\n";
        break;
    case static_cast<DWORD>(ErrNoDesktopHal):
        text = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\n";
        break;
    case static_cast<DWORD>(ErrNoHalThisMode):
        text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
               "with the current desktop display\nsettings.\n";
        break;
    case static_cast<DWORD>(ErrNonZeroRefCount):
        text = "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
        break;
    case static_cast<DWORD>(ErrMediaNotFound):
        text = "Could not load required media.";
        break;
    case static_cast<DWORD>(ErrResetFailed):
        text = "Could not reset the Direct3D device.";
        break;
    case static_cast<DWORD>(ErrWallpaperInit):
        text = WideToUtf8(GetLocalizedTextW(
            std::string("Could not initialize wallpaper mode. Please write us at ") + kMakerSupportMail));
        break;
    case static_cast<DWORD>(E_OUTOFMEMORY):
        text = WideToUtf8(GetLocalizedTextW("Not enough memory."));
        break;
    case static_cast<DWORD>(D3DERR_OUTOFVIDEOMEMORY):
        text = WideToUtf8(GetLocalizedTextW("Not enough video memory for selected mode."));
        break;
    // Codes without a case of their own end here, so the box has a reason to show even for an
    // unexpected HRESULT.
    default:
        text = "Generic application error. Enable\ndebug output for detailed information.";
        break;
    }
    // Added after the switch so that the closing sentence follows the default text too. Texts that
    // already end in a line break get one more blank line than the others.
    text += "\n\n";
    text += WideToUtf8(GetLocalizedTextW("This screensaver will now exit."));
    return text;
}

HRESULT CD3DApplication::ShowError(HRESULT code)
{
    const std::wstring text = Utf8ToWide(GetErrorText(code));
    // The box has no owner window because the failure may come before m_hWnd exists. The temporary
    // wide title lives until the call returns.
    g_D3DAppSeams.pfnMessageBoxW(nullptr, text.c_str(), AnsiToWide(m_strWindowTitle).c_str(), MB_ICONERROR);
    if (m_hWnd)
    {
        // Run draws only while this flag is set, so no further frame starts while the close waits
        // in the queue. WM_CLOSE is posted, not sent, so this method returns before the window
        // handles it.
        m_bDeviceObjectsReady = false;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}
