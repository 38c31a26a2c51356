/*
 * Overrides the three scene hooks with empty versions, so the base application's own code runs
 * without creating, drawing or freeing scene content. The using declarations make inherited
 * members public, which lets a test set state before an operation and read it afterwards. The
 * window side comes from the template that wraps the application class.
 */
#pragma once
// A screensaver application without a scene of its own, for driving the
// application's sound and wallpaper operations in process, on a stand-in
// window.

#include "Engine/ScreensaverApp.h"
#include "StandInWindowApp.h"

#include <string>

class SoundTestApp : public TestCommon::CStandInWindowApp<CScreensaverApp>
{
public:
    // Explicit, so that a bare string does not turn into an application by conversion. The command
    // line may be left out and is then empty.
    explicit SoundTestApp(const std::string& title, const std::string& commandLine = std::string())
        : CStandInWindowApp(title, "SoundTestApp", commandLine)
    {
    }

    // Success is reported with nothing loaded, so a caller that checks the result carries on as it
    // would with a scene.
    HRESULT LoadScene() override { return S_OK; }
    // LoadScene creates nothing, so there is nothing to release here.
    void ReleaseSceneDeviceObjects() override {}
    HRESULT RenderSceneContent() override { return S_OK; }

    // Access for the tests.
    using CScreensaverApp::m_bLayeredChild;
    using CScreensaverApp::m_bRenderToWallpaperTarget;
    using CScreensaverApp::m_d3dpp;
    using CScreensaverApp::m_hWallpaperParent;
    using CScreensaverApp::m_hWnd;
    using CScreensaverApp::m_pd3dDevice;
    using CScreensaverApp::m_pRenderToDesktop;
    using CScreensaverApp::m_pWallpaperTexture;
    using CScreensaverApp::m_bDeviceObjectsReady;
    using CScreensaverApp::m_bMusicMuted;
    using CScreensaverApp::m_bMusicReady;
    using CScreensaverApp::m_bSoundsMuted;
    using CScreensaverApp::m_bSoundsReady;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_pMusicPlayer;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_Sounds;
    using CScreensaverApp::m_bAutorunEnabled;
    using CScreensaverApp::m_bAutorunChanged;
    using CScreensaverApp::m_hDesktopChangeEvent;
    using CScreensaverApp::m_hDesktopKey;
    using CScreensaverApp::m_strDesktopWallpaper;
    using CScreensaverApp::m_hPauseEvent;
    using CScreensaverApp::m_hQuitEvent;
    using CScreensaverApp::m_bPausedByScreensaver;
    using CScreensaverApp::m_hMenuOwner;
    using CScreensaverApp::m_pOverlayRenderTexture;
    using CScreensaverApp::m_pOverlayShader;
    using CScreensaverApp::m_pWallpaperSysMemTexture;
};
