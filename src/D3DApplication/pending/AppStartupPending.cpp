// Stand-in for the device-object set-up until AppStartup*.cpp exists: enough
// for the program to start, load its scene and draw.
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ScreensaverApp.h"

#include <cstdlib>

// Prepares viewports, fonts, textures and scene in that order, and keeps the window responsive
// while loading. Sound comes last and only if one of its flags is set. OnLoadingProgress advances
// the loading screen and then empties the thread's message queue.
HRESULT CScreensaverApp::InitDeviceObjects()
{
    m_pRenderStateManager = CRenderStateManager::Instance();
    if (m_pd3dDevice)
        m_pd3dDevice->GetViewport(&m_FullViewport);
    m_LetterboxViewport = m_FullViewport;
    LoadFonts();
    ApplyTextureSettings();
    LoadScene();
    if (m_bSoundEnabled || m_bMusicEnabled)
    {
        LogPrintf("Sound initialization...\n");
        InitSound();
        LogPrintf("Sound initialization completed\n");
    }
    return 0;
}

void CScreensaverApp::OnLoadingProgress(int32_t, int32_t)
{
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        // A close during loading ends the process at once; _Exit runs no destructors or atexit
        // handlers.
        if (message.message == WM_CLOSE)
            std::_Exit(0);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::ModifyTextureSize(const std::string&, UINT* width, UINT* height)
{
    // Setting 0 halves both sides: 1024 x 512 becomes 512 x 256.
    if (m_iHighQualityTextures == 0)
    {
        *width /= 2;
        *height /= 2;
    }
}

void CScreensaverApp::LoadFonts()
{
    // A font file on disk takes precedence over the built-in resource.
    if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");
    m_MarkerColor[0] = m_MarkerColor[1] = m_MarkerColor[2] = 110.0f / 255.0f;
    m_MarkerColor[3] = 1.0f;
    m_Text.SetFont(&m_Font);
}

void CScreensaverApp::ResizeDevice() {}
