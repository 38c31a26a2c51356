// The device-object set-up of the screensaver application: tuning bindings,
// letterbox, font, gamma, command keys, frame-rate limit, tray icon, the
// loading target, the scene behind the loading screen and the sounds.
#include "AppStartup.h"
#include "LoadingScreen.h"

#include "Engine/DXUtil.h"
#include "Engine/DebugInfo.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"
#include "Engine/ScreensaverApp.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SystemUtils.h"

#include "Engine/Mesh.h"
#include "Engine/Material.h"
#include "Engine/MusicPlayer.h"

#include <cstdlib>
#include <functional>

namespace
{
// The gamma curve as the ramp helper wants it.
int GammaRampEntry(uint16_t entry, double gamma)
{
    return GammaCurveEntry(entry, static_cast<float>(gamma));
}

// A settings value as an int when it is stored as one.
bool ReadIntSetting(Node& settings, const char* name, int* value)
{
    if (!settings.HasValue(name, NodeValue::TYPE_INT))
        return false;
    *value = settings.Get(name).GetInt();
    return true;
}

void SetDebugVectorLength(float length)
{
    Mesh::SetDebugVectorLength(length);
}

void SetDepthBiasOfExtraPasses(float bias)
{
    SetMultipassDepthBias(bias);
}
}  // namespace

HRESULT CScreensaverApp::InitDeviceObjects()
{
    // 1-2. Debug overlay and the tuning bindings.
    CDebugInfo* debugInfo = CDebugInfo::Instance();
    m_Tuning.Bind3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                   [debugInfo](float x, float y, float lineHeight) {
                       debugInfo->SetConsole(static_cast<int>(x), static_cast<int>(y), static_cast<int>(lineHeight));
                   });
    m_Tuning.Bind("Debug.VectorsLength", std::function<void(float)>(&SetDebugVectorLength));
    m_Tuning.Bind("Debug.TimerSpeed", [this](float speed) {
        if (m_iRecording && m_pGlobalTimer)
            m_pGlobalTimer->SetSpeed(speed);
    });
    m_Tuning.GetFloat("MultipassDepthBias", -0.00001f);
    m_Tuning.Bind("MultipassDepthBias", std::function<void(float)>(&SetDepthBiasOfExtraPasses));

    // 3. Sound decoding redraws the loading screen as well.
    SoundObject::SetLoadingProgressHandler(this);

    // 4. The letterbox.
    if (m_pd3dDevice)
        m_pd3dDevice->GetViewport(&m_FullViewport);
    const float monitorAspect = GetMonitorAspectRatio();
    const LetterboxLayout letterbox = ComputeLetterbox(m_FullViewport, monitorAspect);
    m_LetterboxViewport = letterbox.letterbox;
    m_fWidescreenAspect = letterbox.fWidescreenAspect;
    m_bLetterboxForced = letterbox.bForced;

    // 5-7. Widescreen emulation and the W key.
    int widescreenMode = 0;
    int aspectSetting = 0;
    ReadIntSetting(m_Settings, ScreensaverSettings::kWidescreenMode, &widescreenMode);
    const bool aspectPresent = ReadIntSetting(m_Settings, ScreensaverSettings::kMonitorAspectRatio, &aspectSetting);
    float desktopAspect = 0.0f;
    if (aspectPresent && aspectSetting == 4)
    {
        int curMonitor = 0;
        ReadIntSetting(m_Settings, ScreensaverSettings::kCurMonitor, &curMonitor);
        if (curMonitor >= 0 && static_cast<DWORD>(curMonitor) < m_dwNumAdapters)
        {
            const D3DDISPLAYMODE& mode = m_Adapters[curMonitor].d3ddmDesktop;
            if (mode.Height != 0)
                desktopAspect = static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
        }
    }
    m_bWidescreen = ChooseWidescreenAtStart(m_bWallpaperMode, widescreenMode, aspectPresent, aspectSetting, desktopAspect);
    m_fCurrentAspect = (m_bWidescreen || m_bLetterboxForced) ? m_fWidescreenAspect : monitorAspect;
    m_bWDisabled = static_cast<double>(monitorAspect) > 1.599999;

    // 8-9. Font and the render-state manager.
    LoadFonts();
    m_pRenderStateManager = CRenderStateManager::Instance();

    // 10. Gamma.
    int gammaControl = 0;
    ReadIntSetting(m_Settings, ScreensaverSettings::kGammaControl, &gammaControl);
    m_fGamma = GammaFromControl(gammaControl);
    if (gammaControl != 50 && m_pd3dDevice)
        DXUtil::SetGammaRamp(m_pd3dDevice, &GammaRampEntry, m_fGamma);

    // 11-12. Texture quality.
    int quality = 0;
    if (ReadIntSetting(m_Settings, ScreensaverSettings::kGraphicsQuality, &quality))
        m_iHighQualityTextures = quality >= 2 ? 1 : 0;
    else
        m_iHighQualityTextures = m_Settings.Get(ScreensaverSettings::kHighQualityTextures).GetInt();
    Map::SetTextureSizeModifier(this);

    // 13-14. Cursor and texture states.
    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
        SetCursor(nullptr);
    ApplyTextureSettings();

    // 15. Command keys.
    CommandKeyAvailability availability;
    availability.bWDisabled = m_bWDisabled;
    availability.bFDisabled = m_bFDisabled;
    availability.bWallpaperMode = m_bWallpaperMode;
    availability.bVideoRecording = ScreensaverSettings::IsDeveloperSwitchOn(ScreensaverSettings::kEnableVideoRecording);
    for (const CommandKey& key : GetCommandKeys(availability))
        RegisterKeyBinding(key.iKey, 0, WM_KEYDOWN, key.szName, GetLocalizedText(key.szDescription),
                           std::bind(&CScreensaverApp::OnCommandKey, this, std::placeholders::_1), key.iKey);

    // 16. A frame-rate limit of the developer's own.
    std::string limitText;
    if (!m_bWallpaperMode && ScreensaverSettings::ReadMakerValue(ScreensaverSettings::kCustomFPSLimit, &limitText))
    {
        int limit = 0;
        if (!ParseFpsLimitText(limitText, &limit))
            LogPrintf("CustomFPSLimit \"%s\" is not a number; ignored\n", limitText.c_str());
        else if (limit > 0)
            m_fFrameRateCap = static_cast<float>(limit);
        else
            m_fFrameRateCap = m_fRefreshRate;
    }

    // 17. Wallpaper mode: desktop picture, tray icon, wallpaper watch.
    if (m_bWallpaperMode && m_bRenderToWallpaperTarget)
    {
        IsAutorunEnabled();
        AddTrayIcon();
        RegistryReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &m_strDesktopWallpaper, false);
        m_hDesktopChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS)
            m_hDesktopKey = nullptr;
        if (m_hDesktopKey && m_hDesktopChangeEvent)
            RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hDesktopChangeEvent, TRUE);
    }

    // 18. The target the last loading frame is drawn into, for the fade.
    if (m_bCreateLoadingTarget && m_pd3dDevice)
    {
        CRenderToTexture* target = new CRenderToTexture;
        if (FAILED(target->Create(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, false, true,
                                  D3DFMT_UNKNOWN)))
            delete target;
        else
        {
            delete m_pSplash;
            m_pSplash = target;
        }
    }

    // 19-21. Scene and sounds.
    LoadScene();
    if (m_bSoundEnabled || m_bMusicEnabled)
    {
        LogPrintf("Sound initialization...\n");
        InitSound();
        LogPrintf("Sound initialization completed\n");
    }
    if (m_bWallpaperMode && m_bSoundsReady && !GetSoundsInWallpaper())
        SoundObject::ToggleMuteAll();
    if (m_bWallpaperMode && m_bMusicReady && m_pMusicPlayer && !GetMusicInWallpaper())
        m_pMusicPlayer->ToggleMute();

    // 22-24. Frame rate display, loading check and the final loading frame.
    int showFPS = 0;
    ReadIntSetting(m_Settings, ScreensaverSettings::kShowFPS, &showFPS);
    m_iShowFPS = (!m_bFDisabled && showFPS != 0) ? 1 : 0;
    if (m_uLoadingIndex != m_uLoadingTotal)
        LogPrintf("%s", FormatString("Loading index: %u of %u (diff. %i)\n", m_uLoadingIndex, m_uLoadingTotal,
                                     static_cast<int>(m_uLoadingIndex - m_uLoadingTotal))
                            .c_str());
    DrawLoadingScreen(100000);
    return 0;
}

void CScreensaverApp::OnLoadingProgress(int32_t, int32_t)
{
    // Loading is progress too: a new instance waits for it.
    m_pInstanceClaim->Beat();
    // A screensaver asked to quit (by a new instance, or the run's Ctrl-C)
    // does not make it wait for the rest of the loading. A wallpaper has
    // changed the desktop and added its tray icon by now: it quits once
    // loaded, through the shutdown that gives them back.
    if (!m_bWallpaperMode && TakeQuitRequest())
        EndWhileLoading("Asked to quit while loading\n");
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_CLOSE)
            EndWhileLoading("Closed while loading\n");
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::EndWhileLoading(const char* line)
{
    // Closing while the scene loads ends the process at once: nothing is
    // half set up that a shutdown would have to undo.
    LogPrintf("%s", line);
    g_Log.Close();
    m_pInstanceClaim->GiveUp();
    std::_Exit(0);
}

void CScreensaverApp::ModifyTextureSize(const std::string&, UINT* width, UINT* height)
{
    unsigned w = *width, h = *height;
    ApplyTextureQuality(m_iHighQualityTextures, &w, &h);
    *width = w;
    *height = h;
}

void CScreensaverApp::LoadFonts()
{
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");
    m_fTextScale = ComputeAppTextScale(m_d3dsdBackBuffer.Height, m_Font.GetLineHeight(),
                                       GetTextScale());
    m_MarkerColor[0] = m_MarkerColor[1] = m_MarkerColor[2] = 110.0f / 255.0f;
    m_MarkerColor[3] = 1.0f;
    m_Text.SetFont(&m_Font);
}

void CScreensaverApp::ResizeDevice()
{
    if (!m_pd3dDevice || !m_pRenderStateManager)
        return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    if (m_bWindowed)
    {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
    }
    ResetDevice();
    ApplyTextureSettings();
}
