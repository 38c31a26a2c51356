// One frame of the screensaver application: the clear with the widescreen
// bars, the scene, the sounds, the overlays in their fixed order, the
// statistics, the one-time memory report and the wallpaper watch.
#include "AppFrame.h"
#include "LoadingScreen.h"

#include "Engine/CachedText.h"
#include "Engine/MessageList.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ScreensaverApp.h"
#include "Engine/TuningEditor.h"
#include "Engine/TuningTextOutput.h"

namespace
{
// Tuning values the frame reads, looked up once per process.
struct FrameTuning
{
    bool bEditorDraw = false;
    bool bEditorControl = false;
    // Kept as addresses and read in each frame, so a changed tuning value shows at once; the two
    // switches above are fixed at their first reading.
    float* pShadowX = nullptr;
    float* pShadowY = nullptr;
    float* pLogoR = nullptr;
    float* pLogoG = nullptr;
    float* pLogoB = nullptr;
};

// Only the first call uses its argument; later calls return the same values whatever they are
// given. The addresses the TuningControl gave out must therefore stay valid until the last frame.
FrameTuning& GetFrameTuning(TuningControl& tuning)
{
    static FrameTuning values;
    static bool known = false;
    if (!known)
    {
        known = true;
        values.bEditorDraw = *tuning.GetValueAddress("Tuning.EnableDraw") > 0.5f;
        values.bEditorControl = *tuning.GetValueAddress("EnableControl") > 0.5f;
        values.pShadowX = tuning.GetValueAddress("NamesTextShadowShiftX");
        values.pShadowY = tuning.GetValueAddress("NamesTextShadowShiftY");
        values.pLogoR = tuning.GetValueAddress("LogoColorR");
        values.pLogoG = tuning.GetValueAddress("LogoColorG");
        values.pLogoB = tuning.GetValueAddress("LogoColorB");
    }
    return values;
}

// Asking Direct3D to clear a stencil that the depth buffer lacks makes the whole Clear call fail,
// so the stencil flag depends on this answer.
bool HasStencil(const D3DPRESENT_PARAMETERS& parameters)
{
    if (!parameters.EnableAutoDepthStencil)
        return false;
    switch (parameters.AutoDepthStencilFormat)
    {
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
        return true;
    default:
        return false;
    }
}

void DrawTuningEditor(TuningControl& tuning, CachedText& text, IDirect3DDevice9* device, float textScale)
{
    // The editor is drawn without whatever pixel shader the scene left set.
    device->SetPixelShader(nullptr);
    TuningControl::CDisplaySettings style;
    TuningControl::LoadDisplaySettings(&style, &tuning, "Tuning");
    style.m_fFontScale *= textScale;
    CTuningTextOutput output(&text, device);
    tuning.Draw(&output, &style);
}
}  // namespace

HRESULT CScreensaverApp::RenderScene()
{
    FrameTuning& tuning = GetFrameTuning(m_Tuning);
    CRenderStateManager* states = m_pRenderStateManager ? m_pRenderStateManager : CRenderStateManager::Instance();

    // The statistics start time is taken at the first frame, so loading time stays out of it.
    if (!m_bFirstFrameDrawn)
    {
        m_bFirstFrameDrawn = true;
        m_fStatsStartTime = static_cast<float>(m_AppClock.GetTime());
    }

    // When BeginScene fails, drawing and statistics are skipped, but the memory report and the
    // wallpaper watch below still run.
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        const bool letterbox = m_bWidescreen || m_bLetterboxForced;
        ClearFrameTarget(m_pd3dDevice, states, HasStencil(m_d3dpp), m_ClearColor, letterbox, m_FullViewport, m_LetterboxViewport);
        m_bInputEndsProgram = true;

        RenderSceneContent();
        // The overlays are positioned on the whole back buffer, so the widescreen viewport that
        // the clear left set is undone before them.
        if (m_bWidescreen)
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundsReady)
            UpdateSound();

        if (tuning.bEditorDraw && tuning.bEditorControl && m_bTuningViewAllowed)
            DrawTuningEditor(m_Tuning, m_Text, m_pd3dDevice, m_fTextScale);

        FrameOverlayTexts overlay;
        overlay.bShowFPS = m_iShowFPS != 0;
        overlay.fFPS = m_fFPS;
        overlay.fScaleX = m_fScaleX;
        overlay.fScaleY = m_fScaleY;
        overlay.fTextScale = m_fTextScale;
        overlay.shadowShift = D3DXVECTOR2(*tuning.pShadowX * m_fScaleX, *tuning.pShadowY * m_fScaleY);
        overlay.colour = D3DXVECTOR4(TuningColorByte(*tuning.pLogoR) / 255.0f, TuningColorByte(*tuning.pLogoG) / 255.0f,
                                     TuningColorByte(*tuning.pLogoB) / 255.0f, 1.0f);
        overlay.markerColour = D3DXVECTOR4(m_MarkerColor[0], m_MarkerColor[1], m_MarkerColor[2], m_MarkerColor[3]);
        overlay.bMarkerF = m_iMarkerF != 0;
        overlay.bMarkerR = m_iMarkerR != 0;
        AddFrameOverlayTexts(m_Text, *CMessageList::Instance(), overlay);
        // The texts gathered above are drawn together, which has to happen before EndScene. They
        // are then cleared so that the next frame starts with an empty collection.
        m_Text.Draw();
        m_Text.Clear();

        m_pd3dDevice->EndScene();
        // The totals live in the application's members between frames; m_bStatsStarted is the
        // opposite of bFirstRate, so it is inverted both on the way in and on the way out.
        FrameStatistics statistics{m_iFrameCount, m_fLowestFPS, m_fHighestFPS, !m_bStatsStarted};
        statistics.Count(m_fFPS);
        m_iFrameCount = statistics.iFrames;
        m_fLowestFPS = statistics.fLowest;
        m_fHighestFPS = statistics.fHighest;
        m_bStatsStarted = !statistics.bFirstRate;
    }

    if (!m_bMemoryReported)
    {
        m_bMemoryReported = true;
        LogMemoryReport(*states);
    }

    // The order of the tests matters: MonitorDesktopWallpaper is called in every wallpaper frame,
    // while stopping waits until the device objects are ready.
    if (m_bWallpaperMode && MonitorDesktopWallpaper() && m_bDeviceObjectsReady)
    {
        StopWallpaper();
        SetTrayTip("Wallpaper has been stopped.", 3.0f);
    }
    return 0;
}
