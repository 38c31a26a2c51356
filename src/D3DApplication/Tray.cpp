// The wallpaper's notification-area icon, its menu (on a thread of its own
// per right click), the start-with-Windows value, the settings launches (the
// tray's "Settings..." and the settings key's after the screensaver ended)
// and the restart in wallpaper mode.
#include "Engine/ScreensaverApp.h"

#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/Log.h"
#include "Engine/SystemUtils.h"
#include "Engine/Wallpaper.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwchar>
#include <memory>

namespace
{
constexpr UINT kTrayIconId = 15;
constexpr UINT kTrayCallbackMessage = WM_USER + 1000;  // 2024
const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kRunValue = "QuorvaneAnimatedWallpaper";

enum TrayCommand : UINT
{
    kCmdExit = 1001,
    kCmdStart = 1002,
    kCmdStop = 1003,
    kCmdSettings = 1004,
    kCmdAutorun = 1006,
    kCmdRestart = 1007,
    kCmdSounds = 1008,
    kCmdMusic = 1009,
};

std::string ModulePath()
{
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path) - 1);
    return path;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Into a fixed wide field of the tray icon data, cut to fit.
void CopyText(wchar_t* dest, size_t size, const std::wstring& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::wmemcpy(dest, text.data(), n);
    dest[n] = L'\0';
}

// The places looked at, for a log line.
std::string JoinPlaces(const std::vector<std::string>& places)
{
    std::string joined;
    for (const std::string& place : places)
        joined += (joined.empty() ? "" : ", ") + place;
    return joined;
}

// Starts a command line; 0 when it started, else the system error (logged).
DWORD StartProcess(std::string commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        const DWORD error = GetLastError();
        LogPrintf("failed (%u)\n", static_cast<unsigned>(error));
        return error ? error : ERROR_GEN_FAILURE;
    }
    LogPrintf("succeeded\n");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
}  // namespace

SettingsProgramSearch FindSettingsProgram(const std::string& screensaverTitle)
{
    char fileSystem[2048] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    const bool ntfs = Lowered(fileSystem) == "ntfs";
    char system[2048] = {};
    GetSystemDirectoryA(system, sizeof(system));
    const std::string name = screensaverTitle + ".scr";
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    const std::string folder = std::string(system) + "\\";

    SettingsProgramSearch search;
    if (ntfs && Exists(folder + underscored))
    {
        search.strPath = folder + underscored;
        search.places = {search.strPath};
        return search;
    }
    search.places = {folder + name};
    const std::string module = ModulePath();
    const std::string beside = module.substr(0, module.rfind('\\') + 1) + name;
    if (Lowered(beside) != Lowered(folder + name))
        search.places.push_back(beside);
    for (const std::string& place : search.places)
    {
        if (Exists(place))
        {
            search.strPath = place;
            break;
        }
    }
    return search;
}

// ---- the icon ------------------------------------------------------------------------------

void CScreensaverApp::AddTrayIcon()
{
    std::memset(&m_TrayIcon, 0, sizeof(m_TrayIcon));
    m_TrayIcon.cbSize = sizeof(m_TrayIcon);
    m_TrayIcon.hWnd = m_hWnd;
    m_TrayIcon.uID = kTrayIconId;
    m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIcon.uCallbackMessage = kTrayCallbackMessage;
    m_TrayIcon.hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    CopyText(m_TrayIcon.szTip, ARRAYSIZE(m_TrayIcon.szTip), AnsiToWide(m_strWindowTitle));
    m_TrayIcon.uTimeout = 3;
    Shell_NotifyIconW(NIM_ADD, &m_TrayIcon);
    m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
}

void CScreensaverApp::RemoveTrayIcon()
{
    Shell_NotifyIconW(NIM_DELETE, &m_TrayIcon);
}

void CScreensaverApp::RefreshTrayIcon()
{
    if (!Shell_NotifyIconW(NIM_MODIFY, &m_TrayIcon))
        Shell_NotifyIconW(NIM_ADD, &m_TrayIcon);
}

void CScreensaverApp::SetTrayTip(const std::string& text, float seconds)
{
    NOTIFYICONDATAW balloon = m_TrayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    CopyText(balloon.szInfoTitle, ARRAYSIZE(balloon.szInfoTitle), AnsiToWide(m_strWindowTitle));
    CopyText(balloon.szInfo, ARRAYSIZE(balloon.szInfo), GetLocalizedTextW(text));
    Shell_NotifyIconW(NIM_MODIFY, &balloon);
}

// ---- messages and the menu ------------------------------------------------------------------

CScreensaverApp::TrayMenuSnapshot CScreensaverApp::TakeTrayMenuSnapshot(HWND owner)
{
    TrayMenuSnapshot shown;
    shown.hOwner = owner;
    shown.bRunning = m_bDeviceObjectsReady;
    shown.bSoundsOption = HasSoundsOption();
    shown.bSounds = GetSoundsInWallpaper();
    shown.bMusicOption = HasMusicOption();
    shown.bMusic = GetMusicInWallpaper();
    shown.bAutorun = m_bAutorunEnabled;
    shown.strStart = GetLocalizedTextW("Start");
    shown.strStop = GetLocalizedTextW("Stop");
    shown.strRestart = GetLocalizedTextW("Restart");
    shown.strSounds = GetLocalizedTextW("Enable sounds");
    shown.strMusic = GetLocalizedTextW("Enable music");
    shown.strSettings = GetLocalizedTextW("Settings...");
    shown.strAutorun = GetLocalizedTextW("Run at Windows startup");
    shown.strExit = GetLocalizedTextW("Exit");
    return shown;
}

LRESULT CScreensaverApp::OnTrayMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        if (m_bDeviceObjectsReady && MonitorDesktopWallpaper())
        {
            StopWallpaper();
            SetTrayTip("Wallpaper has been stopped.", 3.0f);
        }
        return 0;
    }
    if (message == WM_DISPLAYCHANGE)
        return -1;
    if (message == kTrayCallbackMessage)
    {
        if (lParam == WM_RBUTTONUP)
        {
            m_hMenuOwner = hWnd;
            // The thread gets a copy of all it shows and of the window to
            // answer: it never touches the application, whose settings the
            // main thread uses every frame and which may be gone before the
            // user has chosen.
            auto snapshot = std::make_unique<TrayMenuSnapshot>(TakeTrayMenuSnapshot(hWnd));
            HANDLE thread = CreateThread(nullptr, 0, &CScreensaverApp::TrayMenuThread, snapshot.get(), 0, nullptr);
            if (thread)
            {
                snapshot.release();  // the thread's now
                CloseHandle(thread);
            }
        }
        return 0;
    }
    if (m_uTaskbarCreatedMessage && message == m_uTaskbarCreatedMessage)
    {
        RefreshTrayIcon();
        return -1;
    }
    return -1;
}

DWORD WINAPI CScreensaverApp::TrayMenuThread(void* snapshot)
{
    std::unique_ptr<TrayMenuSnapshot> menuState(static_cast<TrayMenuSnapshot*>(snapshot));
    const TrayMenuSnapshot& shown = *menuState;
    HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    HMENU menu = CreatePopupMenu();
    if (!menu)
    {
        if (window)
            DestroyWindow(window);
        return 0;
    }
    // Wide items: the translations read right whatever the system's code page.
    AppendMenuW(menu, MF_STRING | (shown.bRunning ? MF_GRAYED | MF_DISABLED : 0), kCmdStart, shown.strStart.c_str());
    AppendMenuW(menu, MF_STRING | (shown.bRunning ? 0 : MF_GRAYED | MF_DISABLED), kCmdStop, shown.strStop.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kCmdRestart, shown.strRestart.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (shown.bSoundsOption)
        AppendMenuW(menu, MF_STRING | (shown.bSounds ? MF_CHECKED : 0), kCmdSounds, shown.strSounds.c_str());
    if (shown.bMusicOption)
        AppendMenuW(menu, MF_STRING | (shown.bMusic ? MF_CHECKED : 0), kCmdMusic, shown.strMusic.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kCmdSettings, shown.strSettings.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (shown.bAutorun ? MF_CHECKED : 0), kCmdAutorun, shown.strAutorun.c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kCmdExit, shown.strExit.c_str());

    POINT cursor = {};
    if (window && GetCursorPos(&cursor) && SetForegroundWindow(window))
    {
        const UINT command = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN,
                                                              cursor.x, cursor.y, 0, window, nullptr));
        PostMessageA(window, WM_NULL, 0, 0);
        // To the window of the click: when it is gone (the program ended
        // while the menu was open) the post fails and nothing happens.
        PostMessageA(shown.hOwner, WM_COMMAND, command, 0);
    }
    DestroyMenu(menu);
    if (window)
        DestroyWindow(window);
    return 0;
}

// ---- start with Windows -----------------------------------------------------------------------

std::string CScreensaverApp::GetAutorunCommand()
{
    return "\"" + ModulePath() + "\" /w";
}

void CScreensaverApp::IsAutorunEnabled()
{
    std::string value;
    if (FAILED(RegistryReadString(HKEY_CURRENT_USER, kRunKey, kRunValue, &value, true)))
        return;
    m_bAutorunEnabled = !value.empty() && Lowered(value) == Lowered(GetAutorunCommand());
}

void CScreensaverApp::SetAutorun()
{
    if (!m_bAutorunChanged)
        return;
    const std::string data = m_bAutorunEnabled ? GetAutorunCommand() : std::string();
    HKEY key = nullptr;
    const REGSAM access = KEY_SET_VALUE | (IsWindows64Bit() ? KEY_WOW64_64KEY : 0);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size()));
    RegFlushKey(key);
    RegCloseKey(key);
}

// ---- other programs ----------------------------------------------------------------------------

void CScreensaverApp::LaunchSettings()
{
    const SettingsProgramSearch search = FindSettingsProgram(m_strScreensaverTitle);
    if (search.strPath.empty())
    {
        LogPrintf("Opening settings: not found in %s\n", JoinPlaces(search.places).c_str());
        ShowSettingsError(search, ERROR_FILE_NOT_FOUND);
        return;
    }
    // Quoted: the path holds blanks, and an unquoted one could start another
    // program whose name is a prefix of it.
    const std::string command = "\"" + search.strPath + "\" /c";
    LogPrintf("Opening settings: %s ... ", command.c_str());
    if (const DWORD error = StartProcess(command))
        ShowSettingsError(search, error);
}

void CScreensaverApp::StartSettingsProgram()
{
    const SettingsProgramSearch search = FindSettingsProgram(m_strScreensaverTitle);
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (search.strPath.empty())
    {
        LogPrintf("Opening settings window: not found in %s\n", JoinPlaces(search.places).c_str());
    }
    else
    {
        LogPrintf("Opening settings window: %s ... ", search.strPath.c_str());
        // The program is named both as the module and, quoted, as the command
        // line, so that the blanks of its name cannot select another program.
        std::string commandLine = "\"" + search.strPath + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(search.strPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process))
        {
            LogPrintf("succeeded\n");
            WaitForSettingsProgram(process.hThread);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return;
        }
        error = GetLastError();
        LogPrintf("failed (%u)\n", static_cast<unsigned>(error));
    }
    // The page an installation may keep in the Windows folder; without one
    // the user is told, since the screensaver has already ended.
    char windows[260] = {};
    GetWindowsDirectoryA(windows, sizeof(windows));
    const std::string page = std::string(windows) + "\\" + m_strScreensaverTitle + ".html";
    if (reinterpret_cast<INT_PTR>(ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr,
                                                SW_SHOWNORMAL)) > 32)
        return;
    ShowSettingsError(search, error);
}

void CScreensaverApp::WaitForSettingsProgram(HANDLE thread)
{
    // This instance has shut down its display but still holds its claim: a
    // new instance started meanwhile asks it to quit, and it goes at once
    // (the settings program stays open). Until then each slice of the wait
    // is progress, so that it is not taken for a frozen instance.
    constexpr DWORD kWaitMs = 60000;
    constexpr DWORD kSliceMs = 500;
    HANDLE waits[2] = {thread, m_pInstanceClaim->GetQuitRequestedEvent()};
    const DWORD count = waits[1] ? 2 : 1;
    const DWORD start = GetTickCount();
    for (DWORD waited = 0; waited < kWaitMs; waited = GetTickCount() - start)
    {
        m_pInstanceClaim->Beat();
        const DWORD result = WaitForMultipleObjects(count, waits, FALSE, std::min(kSliceMs, kWaitMs - waited));
        if (result == WAIT_OBJECT_0 + 1)
        {
            LogPrintf("Asked to quit while waiting for the settings program; the settings program stays open\n");
            return;
        }
        if (result != WAIT_TIMEOUT)
            return;
    }
}

void CScreensaverApp::ShowSettingsError(const SettingsProgramSearch& search, DWORD error)
{
    // The menu item and the settings key must not seem to do nothing: the
    // user is told what is missing, and where it was looked for, or what
    // went wrong.
    std::wstring text;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    {
        text = GetLocalizedTextW("Can't find the settings program! Please reinstall screensaver.") + L"\n";
        for (const std::string& place : search.places)
            text += L"\n" + AnsiToWide(place);
    }
    else
    {
        text = GetLocalizedTextW("Can't start the settings program!") + L"\n\n" + AnsiToWide(search.strPath) + L" (" +
               std::to_wstring(error) + L")";
    }
    g_D3DAppSeams.pfnMessageBoxW(nullptr, text.c_str(), GetLocalizedTextW("Error!").c_str(), MB_ICONERROR);
}

void CScreensaverApp::RestartSelf()
{
    // The new instance saves the desktop it finds as the user's: the user's
    // desktop goes back first.
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
        m_pRenderToDesktop->RestoreWallpaper();
    // The claim stays: the new instance, asking this one to quit as any new
    // instance does, waits for its shutdown and takes over the log, the tray
    // and the desktop only once this one has given them back.
    const std::string command = GetAutorunCommand();
    LogPrintf("Restarting %s ... ", command.c_str());
    if (StartProcess(command) != 0)
        ShellExecuteA(GetDesktopWindow(), "open", ModulePath().c_str(), "/w", nullptr, SW_SHOWNORMAL);
    g_Log.Close();
    PostClose();
}

bool CScreensaverApp::IsWallpaperStopped() const
{
    return !m_bDeviceObjectsReady;
}

void CScreensaverApp::PostClose()
{
    m_bDeviceObjectsReady = false;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
