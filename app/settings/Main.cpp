// The screensaver file's entry: one mode per run, exit code 0 in every case.
#include "CommandLine.h"
#include "Launcher.h"
#include "PreviewWnd.h"
#include "SettingsDlg.h"

#include <commctrl.h>
#include <objbase.h>
#include <windows.h>

namespace
{
void StartWindowModes()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
    // The trackbar's class set, and the list view and link classes of the
    // dialogs' templates: a dialog whose control class is not registered
    // cannot be created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                     ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

int RunPreview(HWND parent)
{
    RECT rect = {};
    GetClientRect(parent, &rect);
    AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    CPreviewWnd& preview = GetPreviewWindow();
    if (!IsWindow(parent) || !preview.Create(parent, rect, "", WS_CHILD | WS_VISIBLE, 0, 0))
        return 0;
    preview.LoadPicture();
    ShowWindow(preview.m_hWnd, SW_SHOW);

    MSG message;
    for (;;)
    {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1)
            continue;
        if (got == 0)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

void ChangePassword()
{
    HMODULE mpr = LoadLibraryA("MPR.DLL");
    if (!mpr)
        return;
    using PwdChangePassword = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    if (auto change = reinterpret_cast<PwdChangePassword>(
            reinterpret_cast<void*>(GetProcAddress(mpr, "PwdChangePasswordA"))))
        change("SCRSAVE", nullptr, 0, nullptr);
    FreeLibrary(mpr);
}
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* commandLine = GetCommandLineA();
    const ScreensaverMode mode = ParseScreensaverCommandLine(commandLine ? commandLine : "");
    // The number is a window handle that Windows (or the renderer) passes; a
    // handle is sign-extended from its 32 bits, as Windows does.
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(mode.window));
    switch (mode.mode)
    {
    case ScreensaverMode::Settings:
        StartWindowModes();
        // A number that names no window would make the dialog fail to
        // appear; it then opens without an owner.
        GetSettingsDialog().Run(mode.window && IsWindow(window) ? window : nullptr);
        CoUninitialize();
        return 0;
    case ScreensaverMode::Preview:
        StartWindowModes();
        RunPreview(window);
        CoUninitialize();
        return 0;
    case ScreensaverMode::Run:
        return RunRenderer();
    case ScreensaverMode::Nothing:
        return 0;
    case ScreensaverMode::Password:
        ChangePassword();
        return 0;
    }
    return 0;
}
