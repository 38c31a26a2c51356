// Device reset: what Reset needs released first and what it does not give
// back by itself (the multi-monitor layouts' swap chains, depth surface and
// render target, the splash picture), and the forced resets of testing mode.
#include "Engine/D3DApplication.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"

void CD3DApplication::ReleaseAdditionalSwapChains()
{
    for (WORD i = 0; i < m_wNumAdditionalSwapChains; ++i)
        if (m_pAdditionalSwapChains[i])
        {
            m_pAdditionalSwapChains[i]->Release();
            m_pAdditionalSwapChains[i] = nullptr;
        }
    m_wNumAdditionalSwapChains = 0;
}

HRESULT CD3DApplication::RestoreAdditionalSwapChains()
{
    HRESULT result = S_OK;
    if (!m_pd3dDevice)
        return E_FAIL;
    for (size_t entry : m_AdditionalSwapChainEntries)
    {
        if (entry >= m_GroupPresentParams.size() || m_wNumAdditionalSwapChains >= kMaxAdditionalSwapChains)
            continue;
        IDirect3DSwapChain9* chain = nullptr;
        HRESULT hr = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupPresentParams[entry], &chain);
        if (SUCCEEDED(hr) && chain)
            m_pAdditionalSwapChains[m_wNumAdditionalSwapChains++] = chain;
        else
        {
            LogPrintf("ERROR: Failed to create additional swap chain\n");
            result = FAILED(hr) ? hr : E_FAIL;
        }
    }
    if (FAILED(result))
    {
        // The chains are matched to the other adapters in order: with one
        // missing the copy would go to the wrong monitors. The main monitor
        // goes on alone; the next reset tries them all again.
        ReleaseAdditionalSwapChains();
    }
    return result;
}

HRESULT CD3DApplication::SetUpMultiHeadTargets()
{
    if (!m_bMultiHead || !m_pd3dDevice)
        return S_OK;
    D3DAdapterInfo& adapter = m_Adapters[m_iSelectedAdapter];
    const D3DDeviceInfo& device = adapter.devices[adapter.dwCurrentDevice];
    const D3DModeInfo& mode = device.modes[device.dwCurrentMode];
    if (m_bUseDepthBuffer)
    {
        D3DMonitorInfo* mainMonitor = MonitorOfAdapter(m_iSelectedAdapter);
        RECT r = mainMonitor ? mainMonitor->rcMonitor
                             : RECT{0, 0, static_cast<LONG>(m_d3dpp.BackBufferWidth),
                                    static_cast<LONG>(m_d3dpp.BackBufferHeight)};
        IDirect3DSurface9* depth = nullptr;
        HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(
            static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top), mode.DepthStencilFormat,
            m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE, &depth, nullptr);
        if (FAILED(hr) || !depth)
        {
            LogPrintf("ERROR: Failed to create depth stencil surface: %s\n", DXErrorName(hr));
            return FAILED(hr) ? hr : E_FAIL;
        }
        m_pd3dDevice->SetDepthStencilSurface(depth);
        depth->Release();
    }
    const UINT selectedOrdinal = adapter.uOrdinal;
    if (selectedOrdinal == 0)
        return S_OK;
    IDirect3DSwapChain9* chain = nullptr;
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_wNumAdditionalSwapChains ? 0 : selectedOrdinal, &chain);
    if (FAILED(hr))
    {
        LogPrintf("ERROR: Failed to get main swap chain: %s\n", DXErrorName(hr));
        return S_OK;
    }
    IDirect3DSurface9* target = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
    if (FAILED(hr))
        LogPrintf("ERROR: Failed to get main swap chain back buffer: %s\n", DXErrorName(hr));
    else
    {
        hr = m_pd3dDevice->SetRenderTarget(0, target);
        if (FAILED(hr))
            LogPrintf("ERROR: Failed to set render target for main chain: %s\n", DXErrorName(hr));
        target->Release();
    }
    chain->Release();
    return S_OK;
}

bool CD3DApplication::ResetDevice()
{
    if (!m_pd3dDevice)
        return false;
    // Reset refuses while any default-pool object lives: the fallback's
    // extra swap chains are such objects, and so is the multi-head depth
    // surface the device holds.
    ReleaseAdditionalSwapChains();
    if (m_bMultiHead)
        m_pd3dDevice->SetDepthStencilSurface(nullptr);
    // A group device takes one block of parameters per head.
    D3DPRESENT_PARAMETERS* params =
        (!m_GroupPresentParams.empty() && m_pPresentParams == m_GroupPresentParams.data()) ? m_GroupPresentParams.data()
                                                                                           : &m_d3dpp;
    if (!CRenderStateManager::Instance()->ResetDevice(params))
        return false;
    RestoreAdditionalSwapChains();
    SetUpMultiHeadTargets();
    return true;
}

void CD3DApplication::KeepSplashPicture()
{
    if (m_pSplashPicture)
    {
        m_pSplashPicture->Release();
        m_pSplashPicture = nullptr;
    }
    IDirect3DTexture9* texture = m_pSplash ? m_pSplash->PeekTexture() : nullptr;
    if (!texture || !m_pd3dDevice)
        return;
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* copy = nullptr;
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM,
                                         &m_pSplashPicture, nullptr);
    if (SUCCEEDED(hr))
        hr = texture->GetSurfaceLevel(0, &source);
    if (SUCCEEDED(hr))
        hr = m_pSplashPicture->GetSurfaceLevel(0, &copy);
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->GetRenderTargetData(source, copy);
    if (source)
        source->Release();
    if (copy)
        copy->Release();
    if (FAILED(hr))
    {
        LogPrintf("FAILED to keep the splash picture: %s\n", DXErrorName(hr));
        if (m_pSplashPicture)
            m_pSplashPicture->Release();
        m_pSplashPicture = nullptr;
    }
}

void CD3DApplication::RestoreSplashPicture()
{
    IDirect3DTexture9* texture = m_pSplash ? m_pSplash->PeekTexture() : nullptr;
    if (!texture || !m_pSplashPicture || !m_pd3dDevice)
        return;
    HRESULT hr = m_pd3dDevice->UpdateTexture(m_pSplashPicture, texture);
    if (FAILED(hr))
        LogPrintf("FAILED to restore the splash picture: %s\n", DXErrorName(hr));
}

int CD3DApplication::TestingResetsBefore(long long frame, long long totalFrames, int resets)
{
    // Reset j comes before frame j * total / resets: evenly spread, several
    // before one frame when the run has fewer frames than resets.
    if (resets <= 0 || totalFrames <= 0 || frame < 0 || frame >= totalFrames)
        return 0;
    // The resets j with floor(j * total / resets) == frame are those from
    // ceil(frame * resets / total) up to, not including, the same for the
    // next frame.
    auto firstResetAtOrAfter = [&](long long f) { return (f * resets + totalFrames - 1) / totalFrames; };
    return static_cast<int>(firstResetAtOrAfter(frame + 1) - firstResetAtOrAfter(frame));
}
