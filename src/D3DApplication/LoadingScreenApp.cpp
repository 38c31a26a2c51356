// The application's loading screen, key list and monitor aspect ratio.
#include "LoadingScreen.h"

#include "Engine/CachedText.h"
#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"
#include "Engine/ScreensaverApp.h"
#include "Engine/ScreensaverSettings.h"

#include <mmsystem.h>

namespace
{
// Kept for the whole run (one application object per process); never
// destroyed, so that nothing touches Direct3D during process exit.
CLoadingScreenState& LoadingState()
{
    static CLoadingScreenState* state = new CLoadingScreenState;
    return *state;
}
}  // namespace

// Adds the steps to the loading index and, if AdvanceLoading says so, draws and shows one frame.
// Colours are read before the device check, so they are available even when there is no device. A
// missing or lost device returns before AdvanceLoading, and the steps of that call are then not
// counted.
void CScreensaverApp::DrawLoadingScreen(int steps)
{
    CLoadingScreenState& state = LoadingState();
    if (!state.m_bColorsRead)
    {
        state.m_Colors = ReadLoadingColors(m_Tuning);
        state.m_bColorsRead = true;
    }
    if (!m_pd3dDevice)
        return;
    const HRESULT level = m_pd3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET)
    {
        LogPrintf("DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    }
    else if (FAILED(level))
    {
        LogPrintf("DrawLoadingScreen FAILED: %s\n", DXErrorName(level));
        return;
    }
    CRenderStateManager* states = m_pRenderStateManager ? m_pRenderStateManager : CRenderStateManager::Instance();

    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    // The progress text and bar are laid out for an 800x600 window; a 1600x1200 window gives 2 for
    // both scales.
    const float scaleW = static_cast<float>(window.right - window.left) / 800.0f;
    const float scaleH = static_cast<float>(window.bottom - window.top) / 600.0f;

    const LoadingStep step =
        AdvanceLoading(state, &m_uLoadingIndex, m_uLoadingTotal, steps, static_cast<double>(timeGetTime()) / 1000.0);
    // The release step comes with bDraw unset, so the method returns right after letting the logo
    // go.
    if (step.bReleaseLogo)
        state.ReleaseLogo();
    if (!step.bDraw)
        return;

    // The 100 percent frame goes into the splash target when there is a valid one, and is then
    // kept by KeepSplashPicture instead of being presented here.
    const bool intoTarget = step.byPercent == 100 && m_pSplash && m_pSplash->IsValid();

    if (!state.m_bLogoLoaded)
    {
        // Set before the attempt, so a logo that fails to load is not tried again on each frame.
        // Its rectangle is likewise computed just this once.
        state.m_bLogoLoaded = true;
        UINT width = 0, height = 0;
        state.m_pLogo = LoadLogoTexture(m_pd3dDevice, states, &width, &height);
        if (!state.m_bMaxBottomKnown)
        {
            state.m_bMaxBottomKnown = true;
            // Keeps the logo above the progress text, which is centred at 470 of 600. For a window
            // 1080 pixels high the limit is 810 and the text sits at 846.
            state.m_iMaxLogoBottom = static_cast<int>(450.0f * scaleH);
        }
        if (state.m_pLogo)
            state.m_rcLogo = ComputeLogoRect(width, height, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height,
                                             m_fCurrentAspect, state.m_iMaxLogoBottom);
    }

    if (intoTarget && FAILED(m_pSplash->BeginRender()))
        return;

    LoadingFrame frame;
    frame.pDevice = m_pd3dDevice;
    frame.pStates = states;
    frame.pText = &m_Text;
    frame.pLogo = state.m_pLogo;
    frame.rcLogo = state.m_rcLogo;
    frame.uBackWidth = m_d3dsdBackBuffer.Width;
    frame.uBackHeight = m_d3dsdBackBuffer.Height;
    frame.fScaleW = scaleW;
    frame.fScaleH = scaleH;
    frame.fTextScale = m_fTextScale;
    frame.byPercent = step.byPercent;
    frame.strProgressText = FormatLoadingText(GetLocalizedText("Loading... %.1i%%"), step.byPercent);
    frame.colors = state.m_Colors;
    if (!m_bWallpaperMode)
    {
        const D3DCOLOR help = PackColorARGB(state.m_Colors.m_Help);
        // DrawKeyBindings only adds lines to m_Text, the same batch as frame.pText, so
        // DrawLoadingFrame can call it after clearing the batch and before drawing it. These
        // coordinates are in 1024x768 units, unlike the bar's.
        frame.drawKeyList = [this, help]() { DrawKeyBindings(help, 37, 645, 15); };
    }
    frame.drawExtras = [this]() { DrawLoadingScreenExtras(); };
    DrawLoadingFrame(frame);

    if (intoTarget)
    {
        m_pSplash->EndRender();
        KeepSplashPicture();
    }
    else if (m_bWallpaperMode && m_bRenderToWallpaperTarget && m_pRenderToDesktop)
        PresentToDesktop();
    else
    {
        // The copy has to come before Present, because the back buffer's contents need not survive
        // it.
        if (m_bMultiHead || m_wNumAdditionalSwapChains > 0)
            CopyToOtherMonitors();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void CScreensaverApp::DrawKeyBindings(D3DCOLOR color, int x, int y, int lineStep)
{
    OverlayLayout layout;
    layout.fScaleX = m_fScaleX;
    layout.fScaleY = m_fScaleY;
    // The two text scales differ in use: this factor only widens the line step, while m_fTextScale
    // sizes the letters.
    layout.fTextScaleFactor = GetTextScale();
    layout.fTextScale = m_fTextScale;
    AddKeyBindingTexts(m_Text, m_KeyBindings, color, x, y, lineStep, layout);
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    int value = 0;
    if (m_Settings.HasValue(ScreensaverSettings::kMonitorAspectRatio, NodeValue::TYPE_INT))
        value = m_Settings.Get(ScreensaverSettings::kMonitorAspectRatio).GetInt();
    // The current aspect stands in when the adapter index is out of range or the mode has no
    // height. Otherwise the desktop mode decides, for instance 2560x1440 giving 1.78, though the
    // value matters only for setting 4.
    float modeAspect = m_fCurrentAspect;
    if (m_dwAdapter < m_dwNumAdapters)
    {
        const D3DDISPLAYMODE& mode = m_Adapters[m_dwAdapter].d3ddmDesktop;
        if (mode.Height != 0)
            modeAspect = static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
    }
    return MonitorAspectForSetting(value, modeAspect, m_fCurrentAspect);
}
