// The message loop and frame pump: one frame rendered ahead, presented
// when the frame-rate cap allows; device loss; the start-up fade; the copy
// to the other monitors.
#include "Engine/D3DApplication.h"

#include "Engine/Analytics.h"
#include "Engine/ColorByte.h"
#include "Engine/DXError.h"
#include "Engine/DXUtil.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"

#include <mmsystem.h>

#include <cmath>

// Drives the program from its message queue: Run handles waiting messages first and uses each
// empty queue for idle work, drawing and presenting. RenderFrame draws a frame ahead and
// PresentFrame shows it once IsFrameDue and CanRender agree; m_bPresentedLastPass links them, so a
// waiting frame is not drawn twice. m_bDeviceObjectsReady and m_bReady must both be set before
// either is called. Device loss is handled at the top of RenderFrame, before anything is drawn.
// The free functions hold the plain arithmetic for the keep-alive and the monitor crop.
int AnalyticsKeepAliveKind(double now, double lastEventTime)
{
    const double elapsed = now - lastEventTime;
    if (elapsed <= 300.0)
        return 0;
    // Both limits belong to the lower step: 300 seconds still gives 0, 301 gives 1, 1800 gives 1
    // and 1801 gives 2.
    return elapsed > 1800.0 ? 2 : 1;
}

// Finds the largest centred part of the source that has the target's shape, in source pixels. A
// 1920x1080 source for a 1280x1024 target gives width 1080 * 1280 / 1024 = 1350, left 285 and
// right 1635, at full height.
RECT ComputeAspectCropRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight)
{
    float sw = static_cast<float>(sourceWidth), sh = static_cast<float>(sourceHeight);
    float dw = static_cast<float>(targetWidth), dh = static_cast<float>(targetHeight);
    RECT rect = {0, 0, static_cast<LONG>(sourceWidth), static_cast<LONG>(sourceHeight)};
    // An empty target has no shape and would cause a division by zero below, so the whole source
    // is returned.
    if (dw <= 0.0f || dh <= 0.0f)
        return rect;
    float width = sh * dw / dh;
    if (sw > width)
    {
        float left = std::trunc((sw - width) * 0.5f);
        rect.left = static_cast<LONG>(left);
        rect.right = static_cast<LONG>(left + width);
    }
    else
    {
        // The source is too tall, or fits exactly: 1280x1024 for a 1920x1080 target gives height
        // 720, top 152 and bottom 872. With equal shapes top is 0 and nothing is cut.
        float height = sw * dh / dw;
        float top = std::trunc((sh - height) * 0.5f);
        rect.top = static_cast<LONG>(top);
        rect.bottom = static_cast<LONG>(top + height);
    }
    return rect;
}

int CD3DApplication::Run()
{
    if (m_iBenchmarkFrames > 0)
        return RunBenchmark();
    if (m_bTestingMode)
        return RunTestingMode();

    MSG message = {};
    // Looks at the queue without removing anything. An empty queue leaves the zeroed message, so
    // the loop starts; a WM_QUIT already waiting skips it.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    while (message.message != WM_QUIT)
    {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        else
        {
            // Runs even while drawing is stopped, because the idle step is what sets
            // m_bDeviceObjectsReady again when a wallpaper pause ends.
            OnIdle();
            CheckMonitorPower();
            AnalyticsKeepAlive();
            if (m_bDeviceObjectsReady && m_bReady)
            {
                // The flag is tested first, so RenderFrame is called only after the previous frame
                // was presented. Otherwise the finished frame stays where it is and only the wait
                // goes on.
                if (m_bPresentedLastPass && FAILED(RenderFrame()))
                {
                    m_bDeviceObjectsReady = false;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // IsFrameDue comes first and uses up the interval. If CanRender then refuses, the
                // next try comes an interval later, not on the next pass.
                if (IsFrameDue() && CanRender())
                {
                    PresentFrame();
                    m_bPresentedLastPass = true;
                }
                else
                {
                    SleepWithTimerResolution(1);
                    m_bPresentedLastPass = false;
                }
                MonitorPowerStep(DXUtil::AppClock().GetTime());
            }
            else
                SleepWithTimerResolution(100);
            if (m_iSleepTimeout != 0)
            {
                if (m_iMonitorOff)
                    SleepWithTimerResolution(500);
                SleepStep(timeGetTime());
            }
        }
        if (m_iMonitorOff)
            SleepWithTimerResolution(500);
    }
    return static_cast<int>(message.wParam);
}

void CD3DApplication::AnalyticsKeepAlive()
{
    if (!m_pAnalytics)
        return;
    const double now = m_AppTimer.GetTime();
    int kind = AnalyticsKeepAliveKind(now, m_dLastAnalyticsEventTime);
    if (kind == 0)
        return;
    // After more than half an hour of silence the screen view is sent in place of the small
    // support event.
    if (kind == 2)
        m_pAnalytics->SendScreenView(m_strAnalyticsScreenName);
    else
        m_pAnalytics->SendEvent("supportSession");
    m_dLastAnalyticsEventTime = now;
}

// Not a plain query: a true result moves the timer on, so call it once per presenting decision.
// With a cap of 50 the interval is 0.02 s; at 0.05 s elapsed the timer goes back to 0.01, so the
// next frame is due 0.01 s later and the whole interval missed is dropped, not caught up.
bool CD3DApplication::IsFrameDue()
{
    if (!m_bFrameCapTimerStarted)
    {
        m_bFrameCapTimerStarted = true;
        m_FrameCapTimer.SetTime(0.0f);
    }
    float elapsed = static_cast<float>(m_FrameCapTimer.GetTime());
    float interval = 1.0f / m_fFrameRateCap;
    if (elapsed < interval)
        return false;
    // The part of a frame that overshot counts towards the next one.
    m_FrameCapTimer.SetTime(std::fmod(elapsed, interval));
    return true;
}

bool CD3DApplication::CanRender()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    BOOL running = FALSE;
    // If the query itself fails, the screensaver counts as not running and presenting goes on.
    if (g_D3DAppSeams.pPowerApi->SystemParametersInfo(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running)
        return false;
    return true;
}

// Returns 0 also when the frame was skipped for a lost device, since Run closes the window on any
// failure code.
HRESULT CD3DApplication::RenderFrame()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr))
    {
        // A lost device cannot be reset yet, so the method only waits. D3DERR_DEVICENOTRESET below
        // means that a reset is now possible.
        if (hr == D3DERR_DEVICELOST)
        {
            m_pGlobalTimer->Pause();
            SleepWithTimerResolution(100);
            return 0;
        }
        if (hr == D3DERR_DEVICENOTRESET)
        {
            RestoreDeviceObjects();
            return 0;
        }
        LogPrintf("TestCooperativeLevel FAILED: %s\n", DXErrorName(hr));
        return hr;
    }

    // The clock advances before UpdateScene, so the scene moves to this frame's time.
    m_pGlobalTimer->Tick();
    // With animation off the scene is still drawn, but it moves only for a single step. That
    // request is cleared once the update succeeds.
    if (m_bAnimate || m_bSingleStep)
    {
        hr = UpdateScene();
        if (FAILED(hr))
            return hr;
        m_bSingleStep = false;
    }

    // In this mode the scene is drawn into the wallpaper texture, from which PresentFrame hands it
    // to the desktop. A missing texture counts as a failed step.
    if (m_bWallpaperMode && m_bRenderToWallpaperTarget && m_pRenderToDesktop)
    {
        IDirect3DTexture9* texture = m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        HRESULT step = texture ? texture->GetSurfaceLevel(0, &target) : E_FAIL;
        if (SUCCEEDED(step))
            step = m_pd3dDevice->SetRenderTarget(0, target);
        if (SUCCEEDED(step) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&depth)))
            step = m_pd3dDevice->SetDepthStencilSurface(depth);
        if (FAILED(step))
        {
            // PresentFrame tests the same flag, so from this frame on both methods use the normal
            // back buffer.
            m_bRenderToWallpaperTarget = false;
            LogPrintf("Failed to set render target: %s\n", DXErrorName(step));
        }
        // GetSurfaceLevel and GetDepthStencilSurface each add a reference. The device keeps its
        // own on what is set, so these are given back on success and failure alike.
        if (target)
            target->Release();
        if (depth)
            depth->Release();
    }

    hr = RenderScene();
    if (FAILED(hr))
        return hr;

    // Must follow RenderScene, as the splash or fade is blended over the finished picture.
    RenderSplashOrFade();
    OnFrameEnd();

    ++m_dwFpsFrames;
    ++m_dwTotalFrames;
    if (!m_bFpsTimerStarted)
    {
        m_bFpsTimerStarted = true;
        m_FpsTimer.SetTime(0.0f);
    }
    // In double: the frame-rate clock runs for the whole run.
    const double t = m_FpsTimer.GetTime();
    // The rate is an average over slightly more than a second: 61 frames in 1.02 s give about
    // 59.8. The divisor is above 1, so it cannot be zero.
    if (t - m_dLastFpsTime > 1.0)
    {
        m_fFPS = static_cast<float>(m_dwFpsFrames / (t - m_dLastFpsTime));
        m_dLastFpsTime = t;
        m_dwFpsFrames = 0;
    }

    if (m_bFirstFrame)
    {
        // Loading time does not count as animation time.
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
        m_AppTimer.SetTime(0.0f);
    }
    // Comes last because the switches read m_dwTotalFrames, which already includes this frame.
    ApplyTestFrameSwitches();
    return 0;
}

void CD3DApplication::ApplyTestFrameSwitches()
{
    if (m_iTestSlowFrameMs > 0)
    {
        if (m_dwTotalFrames == 1)
            LogPrintf("Test switch: every frame takes %d ms longer\n", m_iTestSlowFrameMs);
        Sleep(static_cast<DWORD>(m_iTestSlowFrameMs));
    }
    if (m_iTestFreezeFrame > 0 && m_dwTotalFrames >= static_cast<DWORD>(m_iTestFreezeFrame))
    {
        LogPrintf("Test switch: the main thread stops for good after frame %d\n", m_iTestFreezeFrame);
        // Sleeping in a loop keeps the thread here for good: no message is handled and no further
        // OnFrameEnd or OnIdle notes progress.
        for (;;)
            Sleep(INFINITE);
    }
}

void CD3DApplication::PauseShutdownForTest()
{
    if (m_iTestSlowShutdownMs <= 0)
        return;
    LogPrintf("Test switch: the shutdown pauses for %d ms\n", m_iTestSlowShutdownMs);
    Sleep(static_cast<DWORD>(m_iTestSlowShutdownMs));
}

void CD3DApplication::RenderSplashOrFade()
{
    // m_fFadeLevel runs from 0, fully covered, to 1, fully clear. At 254/255 the cover would be
    // down to a single alpha step, so it is dropped.
    if (m_fFadeLevel < 254.0f / 255.0f)
    {
        m_FadeColor[3] = 1.0f - m_fFadeLevel;
        if (m_pSplash && m_pSplash->IsValid())
        {
            D3DVIEWPORT9 viewport = {};
            m_pd3dDevice->GetViewport(&viewport);
            // Opens a scene of its own, and Direct3D 9 does not allow nested ones, so RenderScene
            // must have ended its scene by now.
            m_pd3dDevice->BeginScene();
            if (!m_pSplash->PeekTexture())
            {
                // Made again after a reset: the kept picture goes back in.
                m_pSplash->CreateTexture();
                RestoreSplashPicture();
            }
            RECT rect = {0, 0, static_cast<LONG>(viewport.Width) - static_cast<LONG>(viewport.X),
                         static_cast<LONG>(viewport.Height) - static_cast<LONG>(viewport.Y)};
            // A fade level of 0.25 gives 0.75 * 255 = 191.25, cut to alpha 191.
            BYTE alpha = static_cast<BYTE>(std::trunc((1.0f - m_fFadeLevel) * 255.0f));
            DXUtil::DrawTextureBlended(m_pd3dDevice, rect, m_pSplash->PeekTexture(), alpha, false, true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        else
            DrawFadeQuad(m_pd3dDevice, m_FadeColor, static_cast<float>(m_d3dsdBackBuffer.Width),
                         static_cast<float>(m_d3dsdBackBuffer.Height));
    }
    else if (m_pSplash)
    {
        LogPrintf("Deleting splash screen\n");
        // The application owns the splash and one reference to its picture. The picture is needed
        // only to refill a remade texture, so it goes along with the splash; the null pointer
        // makes this branch run once.
        delete m_pSplash;
        m_pSplash = nullptr;
        if (m_pSplashPicture)
        {
            m_pSplashPicture->Release();
            m_pSplashPicture = nullptr;
        }
    }
}

void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* device, const float color[4], float width, float height)
{
    if (!device)
        return;
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Paired with PopStates at the end, so that the blend, depth and stage settings made through
    // the manager do not leak into the next frame. A return added in between would break the pair.
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // The colour array is in red, green, blue, alpha order, while the macro takes alpha first.
    const D3DCOLOR packed = D3DCOLOR_ARGB(ColorChannelByte(color[3]), ColorChannelByte(color[0]),
                                          ColorChannelByte(color[1]), ColorChannelByte(color[2]));
    // The field order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE below: four floats, then the
    // colour. The rhw member marks positions already in screen pixels, so no transform is applied.
    struct TVertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    // Direct3D 9 has pixel centres on whole numbers, so a quad from -1 to the full width and
    // height holds the first and last pixel of each row and column.
    const TVertex vertices[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, packed},
        {width, -1.0f, 0.0f, 1.0f, packed},
        {width, height, 0.0f, 1.0f, packed},
        {-1.0f, height, 0.0f, 1.0f, packed},
    };
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};

    D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(std::trunc(width)), static_cast<DWORD>(std::trunc(height)),
                             0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Without this, depth values left by the scene could hide parts of the quad.
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->BeginScene();
    device->SetTexture(0, nullptr);
    // Colour and alpha both come from the vertices alone, as no texture is bound.
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Null shaders select the fixed pipeline, which the stage settings above rely on.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(TVertex));
    device->EndScene();
    states->PopStates();
}

HRESULT CD3DApplication::PresentFrame()
{
    if (m_bScreenshotRequested)
    {
        // Read before Present: with the discard swap effect the back buffer
        // is undefined once presented. The time spent saving is not counted.
        m_bScreenshotRequested = false;
        m_pGlobalTimer->Pause();
        SaveScreenshot(m_dwAdapter, false, GetApplicationName().c_str(), nullptr);
        m_pGlobalTimer->Resume();
    }
    // The same three conditions as in RenderFrame, so a frame drawn into the wallpaper texture
    // goes to the desktop and the back buffer is not presented.
    if (m_bWallpaperMode && m_bRenderToWallpaperTarget && m_pRenderToDesktop)
    {
        PresentToDesktop();
        return 0;
    }
    if (!m_pd3dDevice)
        return 0;
    // The copy reads the back buffer, so it has to come before Present. The result of Present is
    // not used; a lost device shows up in the next RenderFrame.
    if (m_bMultiHead || m_wNumAdditionalSwapChains > 0)
        CopyToOtherMonitors();
    // The timer resolution is raised for the whole run (Create).
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    return 0;
}

HRESULT CD3DApplication::CopyToOtherMonitors()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // The fallback's extra swap chains are missing while a reset is pending
    // (or failed to be made again): there is nothing to copy to.
    if (m_wNumAdditionalSwapChains == 0 && !m_AdditionalSwapChainEntries.empty())
        return S_OK;
    const bool additional = m_wNumAdditionalSwapChains > 0;
    const UINT selected = m_Adapters[m_iSelectedAdapter].uOrdinal;
    IDirect3DSwapChain9* mainChain = nullptr;
    // With extra swap chains the device's own picture is in chain 0. A multi-head device has one
    // chain per head, so there the selected adapter's number picks the source.
    HRESULT hr = m_pd3dDevice->GetSwapChain(additional ? 0 : selected, &mainChain);
    if (FAILED(hr))
    {
        LogPrintf("m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    IDirect3DSurface9* source = nullptr;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    if (FAILED(hr))
    {
        LogPrintf("pMainSwapChain->GetBackBuffer FAILED: \n");
        mainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetDesc(&sourceDesc);
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
            ? D3DTEXF_LINEAR
            : D3DTEXF_POINT;

    const UINT limit = additional ? m_pD3D->GetAdapterCount() : m_d3dCaps.NumberOfAdaptersInGroup;
    WORD nextChain = 0;
    for (UINT i = 0; i < limit; ++i)
    {
        if (i == selected)
            continue;
        IDirect3DSwapChain9* chain = nullptr;
        bool fetched = false;
        // The extra chains are stored without a gap for the selected adapter, hence the separate
        // counter. With three adapters and number 1 selected, adapter 0 takes chain 0 and adapter
        // 2 takes chain 1.
        if (nextChain < m_wNumAdditionalSwapChains)
            chain = m_pAdditionalSwapChains[nextChain++];
        else
        {
            hr = m_pd3dDevice->GetSwapChain(i, &chain);
            if (FAILED(hr))
            {
                LogPrintf("m_pd3dDevice->GetSwapChain FAILED: \n");
                continue;
            }
            // GetSwapChain added a reference that must be released below. The stored extra chains
            // stay owned by the application and are only borrowed here.
            fetched = true;
        }
        IDirect3DSurface9* target = nullptr;
        hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (FAILED(hr))
            LogPrintf("pSwapChain->GetBackBuffer FAILED: \n");
        else
        {
            D3DSURFACE_DESC targetDesc = {};
            target->GetDesc(&targetDesc);
            RECT crop = ComputeAspectCropRect(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
            // The null target rectangle means the whole monitor. As the crop has the monitor's
            // shape, the picture is scaled without distortion.
            hr = m_pd3dDevice->StretchRect(source, &crop, target, nullptr, filter);
            if (FAILED(hr))
                LogPrintf("m_pd3dDevice->StretchRect FAILED: \n");
            // Extra chains are presented here one by one; the heads of a multi-head device are
            // shown by the single device Present in PresentFrame.
            if (!fetched)
                chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
            target->Release();
        }
        if (fetched)
            chain->Release();
    }
    source->Release();
    mainChain->Release();
    // A failure on one monitor does not stop the others, so this is the result of the last one
    // handled.
    return hr;
}
