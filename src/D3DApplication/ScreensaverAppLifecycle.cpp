// CScreensaverApp: start-up (Create), the run tail, the shutdown of the
// device objects and the device restore.
#include "Engine/ScreensaverApp.h"

#include "Engine/Analytics.h"
#include "Engine/BufferManager.h"
#include "Engine/CrashReport.h"
#include "Engine/EffectManager.h"
#include "Engine/Localization.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SoundDevice.h"
#include "Engine/SystemUtils.h"

#include "Engine/MusicPlayer.h"

#include <mmsystem.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>

namespace
{
std::string GetSystemFolder()
{
    char folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? std::string(folder, length) : std::string();
}

// "error <code>: <the system's text for it>"
std::string DescribeSystemError(DWORD code)
{
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof(text), nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    return "error " + std::to_string(code) + (length > 0 ? ": " + std::string(text, length) : std::string());
}
}  // namespace

HRESULT CScreensaverApp::ClaimInstance()
{
    // The claim comes before the framework's start-up, which measures the
    // timer resolution; the sleeps between tries want it already.
    UINT resolution = m_uTimerResolution;
    TIMECAPS caps = {};
    if (resolution == 0 && timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
        resolution = caps.wPeriodMin;
    SingleInstanceHandles handles;
    HRESULT hr = m_pInstanceClaim->Claim(GetSingleInstanceNames(m_bWallpaperMode), m_bWallpaperMode, resolution, &handles);
    m_hQuitEvent = handles.hQuitEvent;
    m_hPauseEvent = handles.hPauseEvent;
    return hr;
}

std::string CScreensaverApp::BuildWindowTitle() const
{
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    const std::string& title = m_bWallpaperMode ? m_strWallpaperTitle : m_strScreensaverTitle;
    char notice[64];
    snprintf(notice, sizeof(notice), " (c) %u Quorvane", static_cast<unsigned>(now.wYear));
    return title + notice;
}

bool CScreensaverApp::OpenLogFileIn(const std::string& root, const std::string& systemFolder, bool claimed)
{
    const std::string usual = BuildLogFilePath(root, systemFolder, m_strApplicationName);
    // A start that gives up leaves the usual file to the instances that
    // claim: truncated, it could hold the log of one that has just ended.
    if (claimed)
    {
        if (g_Log.Open(usual.c_str()))
            return true;
        if (g_Log.GetOpenError() != ERROR_SHARING_VIOLATION)
            return false;
    }
    // The other mode's instance, running beside this one, writes the usual
    // file: this one writes a file of its own, and says so at its top.
    const std::string own = BuildLogFilePath(root, systemFolder, m_strApplicationName, LogModeName());
    if (!g_Log.Open(own.c_str()))
        return false;
    if (claimed)
        LogPrintf("Log file \"%s\" is in use by another instance of the program running beside this one; this %s "
                  "writes its log to \"%s\"\n",
                  usual.c_str(), LogModeName(), own.c_str());
    else
        LogPrintf("This %s start could not take the claim from the instance that holds it: it writes its log to "
                  "\"%s\", and \"%s\" is left to the instance that runs\n",
                  LogModeName(), own.c_str(), usual.c_str());
    return true;
}

const char* CScreensaverApp::LogModeName() const
{
    return m_bWallpaperMode ? "wallpaper" : "screensaver";
}

void CScreensaverApp::OpenLogFile(bool claimed)
{
    if (ScreensaverSettings::IsDeveloperSwitchOn(ScreensaverSettings::kDisableLogging))
        return;
    std::string root;
    ScreensaverSettings::ReadMakerValue(ScreensaverSettings::kLogsRootDir, &root);
    const std::string systemFolder = GetSystemFolder();
    if (OpenLogFileIn(root, systemFolder, claimed) || root.empty())
        return;
    // A folder that cannot take the log (missing, a file, read-only, too
    // long a path, an absent share, or the file's name taken by a folder)
    // must not cost the log: the system folder's file takes it, and its
    // first line says why.
    const DWORD error = g_Log.GetOpenError();
    const std::string path = BuildLogFilePath(root, systemFolder, m_strApplicationName);
    OpenLogFileIn(std::string(), systemFolder, claimed);
    LogPrintf("Log folder \"%s\" (LogsRootDir) cannot take the log file \"%s\" (%s); the log is written to the "
              "system folder instead\n",
              root.c_str(), path.c_str(), DescribeSystemError(error).c_str());
}

void CScreensaverApp::LogHandOver(bool claimed) const
{
    for (const std::string& line : DescribeHandOver(m_pInstanceClaim->GetHandOver(), LogModeName(), claimed))
        LogPrintf("%s\n", line.c_str());
}

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    SetCrashReportTitle(m_strScreensaverTitle);
    g_pfnOnReportSend = &SaveReportDay;

    switch (GetSpecialStart(GetCommandLineA()))
    {
    case SpecialStart::ShowNoRes:
        g_D3DAppSeams.pfnMessageBoxW(
            nullptr, GetLocalizedTextW("Can't find the resource file! Please reinstall screensaver.").c_str(),
            GetLocalizedTextW("Error!").c_str(), MB_ICONERROR);
        std::exit(0);
    case SpecialStart::ShowException:
        ReadSettings();
        HandleShowException(m_strApplicationName, GetCommandLineA());
    case SpecialStart::None:
        break;
    }

    const bool claimed = SUCCEEDED(ClaimInstance());
    if (claimed && !m_bTestingMode)
        srand(static_cast<unsigned>(time(nullptr)));

    m_strWindowTitle = BuildWindowTitle();
    // A start that gives up writes a log too: what it found of the instance
    // that holds the claim, and why it gives up.
    OpenLogFile(claimed);

    WriteLogHeader(&g_Log, (m_bWallpaperMode ? m_strWallpaperTitle : m_strScreensaverTitle).c_str(),
                   m_strVersion.c_str(), __DATE__, __TIME__, GetBuildHash().c_str());
    LogHandOver(claimed);
    if (!claimed)
        return E_FAIL;

    InstallCrashHandler();
    g_pfnErrorHook = &OnUnhandledException;

    m_Tuning.LoadResource();

    std::string appPath;
    RegistryReadString(HKEY_LOCAL_MACHINE, ScreensaverSettings::GetSettingsKey(m_strScreensaverTitle),
                       ScreensaverSettings::kAppPath, &appPath, true);
    LogPrintf("Installation directory: %s\n", appPath.c_str());

    m_Tuning.SetChangeHandler(this);
    ReadSettings();
    CopySettingsToFramework();

    if (m_bWallpaperMode && IsStartedByExplorer())
    {
        LogPrintf("Autorun\n");
        SleepWithTimerResolution(5000);
    }

    HRESULT hr = CD3DApplication::Create(instance);
    return FAILED(hr) ? hr : 0;
}

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();

    // Each step of the shutdown is progress for a new instance waiting.
    m_pInstanceClaim->Beat();
    if (m_bWallpaperMode && m_bRenderToWallpaperTarget)
    {
        SetAutorun();
        RemoveTrayIcon();
        EndWallpaperPresentation();
    }
    if (m_bSettingsRequested)
        StartSettingsProgram();
    return result;
}

void CScreensaverApp::ShutdownDisplay()
{
    m_pInstanceClaim->Beat();
    if (m_pd3dDevice && m_bResetOnCleanup)
        m_pd3dDevice->Reset(&m_d3dpp);
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    if (m_bWallpaperMode && m_bDwmWallpaper)
        NotifyProgman();
    LogPrintf("Release m_pd3dDevice\n");
    if (m_pd3dDevice)
        ReleaseDeviceAndSwapChains();
    LogPrintf("Release m_pD3D\n");
    if (m_pD3D)
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    if (m_hWnd)
    {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

HRESULT CScreensaverApp::DeleteDeviceObjects()
{
    m_pInstanceClaim->Beat();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);

    const float now = static_cast<float>(m_AppClock.GetTime());
    if (m_iFrameCount > 0 && now > m_fStatsStartTime)
    {
        LogPrintf("\n");
        LogPrintf("Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                  static_cast<double>(static_cast<float>(m_iFrameCount) / (now - m_fStatsStartTime)),
                  static_cast<double>(m_fLowestFPS), static_cast<double>(m_fHighestFPS));
        LogPrintf("\n");
    }

    if (m_bShowFPSChanged)
        ScreensaverSettings::WriteIntValue(m_strScreensaverTitle, ScreensaverSettings::kShowFPS, m_iShowFPS != 0);
    if (m_bWidescreenChanged)
        ScreensaverSettings::WriteIntValue(m_strScreensaverTitle, ScreensaverSettings::kWidescreenMode,
                                           m_bWidescreen ? 1u : 0u);

    LogPrintf("Deleting resources...\n");
    ReleaseSceneDeviceObjects();
    LogPrintf("Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;

    LogPrintf("Delete sounds\n");
    FreeSounds();

    // The test switch's pause stands in for a sound driver slow to let go.
    PauseShutdownForTest();
    LogPrintf("Releasing DirectSound\n");
    ReleaseDirectSound();
    m_pInstanceClaim->Beat();

    LogPrintf("Releasing managers\n");
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    EffectManager::DestroyInstance();
    if (CRenderStateManager* manager = CRenderStateManager::InstanceIfExists())
        manager->NotifyLostDevice();
    // The wallpaper's system-memory copy and its conversion shader hold the
    // device: they go before it is released.
    ReleaseWallpaperCopies();
    if (m_pOverlayShader)
    {
        m_pOverlayShader->Release();
        m_pOverlayShader = nullptr;
    }

    LogPrintf("Deleting resources completed\n");
    if (m_hQuitEvent)
    {
        CloseHandle(m_hQuitEvent);
        m_hQuitEvent = nullptr;
    }
    if (m_hPauseEvent)
    {
        CloseHandle(m_hPauseEvent);
        m_hPauseEvent = nullptr;
    }
    if (m_hDesktopChangeEvent)
    {
        CloseHandle(m_hDesktopChangeEvent);
        m_hDesktopChangeEvent = nullptr;
    }
    if (m_hDesktopKey)
    {
        RegCloseKey(m_hDesktopKey);
        m_hDesktopKey = nullptr;
    }
    return 0;
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    if (ResetDevice() && m_pGlobalTimer)
        m_pGlobalTimer->Resume();
    ApplyTextureSettings();
    return 0;
}
