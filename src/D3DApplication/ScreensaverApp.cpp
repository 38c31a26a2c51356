// CScreensaverApp: construction from the command line, names, version and
// build hash, the command-line and process helpers, the message-list alpha
// and the text scale.
#include "Engine/ScreensaverApp.h"
#include "LoadingScreen.h"

#include "Engine/Log.h"
#include "Engine/MessageList.h"
#include "Engine/ScreensaverSettings.h"

#include <tlhelp32.h>
#include <winver.h>

#include <cstring>
#include <vector>

namespace
{
// "%u.%u" of the program file's version (major, minor); empty when the file
// carries no version information.
std::string ReadFileVersionText()
{
    char path[260] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends a path that was
    // cut off.
    if (GetModuleFileNameA(nullptr, path, 259) == 0)
        return std::string();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0)
        return std::string();
    std::vector<char> buffer(size + 1);
    if (!GetFileVersionInfoA(path, 0, size, buffer.data()))
        return std::string();
    // VerQueryValueA returns a pointer into buffer, not a copy, so the text must be formatted
    // while buffer lives. A high part of 0x00020005 gives "2.5".
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(buffer.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::string();
    char text[64];
    snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned>(LOWORD(info->dwFileVersionMS)));
    return text;
}
}  // namespace

ScreensaverCommandLine ParseScreensaverCommandLine(const std::string& commandLine)
{
    ScreensaverCommandLine result;
    // Both switches are found as case-sensitive text at any position, independently of each other,
    // so one command line can set both.
    result.bWallpaperMode = commandLine.find("/w") != std::string::npos;
    result.bAutorun = commandLine.find("/a") != std::string::npos;
    return result;
}

SpecialStart GetSpecialStart(const std::string& processCommandLine)
{
    // The order decides when both words are present: ShowNoRes wins.
    if (processCommandLine.find("/SHOWNORES") != std::string::npos)
        return SpecialStart::ShowNoRes;
    if (processCommandLine.find("/SHOWEXCEPTION") != std::string::npos)
        return SpecialStart::ShowException;
    return SpecialStart::None;
}

std::string BuildLogFilePath(const std::string& logsRootDir, const std::string& systemFolder,
                             const std::string& applicationName, const std::string& mode)
{
    // The system folder serves only when no logs root is given. A separator is added only if
    // missing, so "C:\Logs" and "C:\Logs\" lead to the same file.
    std::string folder = logsRootDir.empty() ? systemFolder : logsRootDir;
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + LogFileName(applicationName, mode);
}

bool IsStartedByExplorer()
{
    // Walks a snapshot of the running processes and compares this process's parent id with
    // Explorer's id.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD ownId = GetCurrentProcessId();
    bool ownSeen = false;
    DWORD parentId = 0;
    bool explorerSeen = false;
    DWORD explorerId = 0;
    bool result = false;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == ownId)
        {
            ownSeen = true;
            parentId = entry.th32ParentProcessID;
        }
        if (_stricmp(entry.szExeFile, "explorer.exe") == 0)
        {
            explorerSeen = true;
            explorerId = entry.th32ProcessID;
        }
        // The two entries can come in either order, so the comparison waits until both have been
        // seen. If one never appears, the result stays false.
        if (ownSeen && explorerSeen)
        {
            result = parentId == explorerId;
            break;
        }
    }
    CloseHandle(snapshot);
    return result;
}

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_AppClock(1.0f, 0.0, GetGlobalTimer())
{
    m_Text.SetFont(&m_Font);

    const ScreensaverCommandLine parsed = ParseScreensaverCommandLine(commandLine);
    m_bWallpaperMode = parsed.bWallpaperMode;
    m_bAutorunSwitch = parsed.bAutorun;

    m_dwCreationWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
    if (m_bWallpaperMode)
        m_fFrameRateCap = 25.0f;

    // In wallpaper mode this is true whatever the developer switch says, and the switch isn't even
    // read.
    m_bFDisabled = m_bWallpaperMode || !ScreensaverSettings::IsDeveloperSwitchOn(ScreensaverSettings::kEnableShowFPS);

    std::string vsync;
    // Without a stored value m_bVSync keeps its earlier setting; with one, only the exact text "1"
    // turns it on.
    if (ScreensaverSettings::ReadMakerValue(ScreensaverSettings::kEnableVSync, &vsync))
        m_bVSync = vsync == "1";

    m_strVersion = ReadFileVersionText();
    if (m_strVersion.empty())
    {
        // Without version information "/a" has no effect either.
        m_strVersion = "0.0";
        return;
    }
    if (m_bWallpaperMode && m_bAutorunSwitch)
    {
        // The two flags are raised just for the SetAutorun call and lowered afterwards, so later
        // code doesn't take this start for a pending autorun change.
        m_bAutorunEnabled = true;
        m_bAutorunChanged = true;
        SetAutorun();
        m_bAutorunEnabled = false;
        m_bAutorunChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp()
{
    // Normally gone with the device objects; a run that ended early or a
    // caller that kept the device leaves them here.
    ReleaseWallpaperCopies();
}

std::string CScreensaverApp::GetApplicationName() { return m_strApplicationName; }
std::string CScreensaverApp::GetApplicationShortName() { return m_strShortName; }
std::string CScreensaverApp::GetVersionString() { return m_strVersion; }

std::string CScreensaverApp::GetBuildHash()
{
    // The hash is read from the resource once and then kept. An empty result isn't remembered as
    // final, so the next call looks again.
    if (!m_strBuildHash.empty())
        return m_strBuildHash;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "BUILDHASH", MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!resource)
        return m_strBuildHash;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return m_strBuildHash;
    // The text ends at its NUL or at the end of the resource, whichever
    // comes first.
    const void* end = std::memchr(data, 0, size);
    // Resource data need not end with a NUL, so the search is bounded by size: 40 bytes without a
    // NUL give all 40 characters, and a NUL at offset 32 gives 32.
    m_strBuildHash.assign(data, end ? static_cast<const char*>(end) - data : size);
    return m_strBuildHash;
}

int CScreensaverApp::DrawMessages() { return CMessageList::Instance()->GetFirstAlpha(); }

float CScreensaverApp::GetTextScale() const
{
    // The scale is worked out from the current back buffer width on each call, so a changed width
    // takes effect without any stored scale to update.
    return TextScaleForWidth(m_d3dsdBackBuffer.Width, m_TextScaleFactors);
}
