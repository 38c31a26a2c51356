/*
 * Remembers the device's viewport, colour target 0 and depth surface in Save and puts them back in
 * Restore, holding a reference to both surfaces in between. Restore ends by dropping them, so each
 * Save serves one Restore. m_pDevice is set only when Save has succeeded and so marks the object
 * as filled.
 */
#include "Engine/RenderTargetSave.h"

HRESULT CRenderTargetSave::Save(IDirect3DDevice9* device)
{
    Drop();
    if (!device)
        return D3DERR_INVALIDCALL;
    HRESULT hr = device->GetViewport(&m_Viewport);
    if (FAILED(hr))
        return hr;
    hr = device->GetRenderTarget(0, &m_pTarget);
    if (FAILED(hr))
    {
        m_pTarget = nullptr;
        return hr;
    }
    hr = device->GetDepthStencilSurface(&m_pDepth);
    if (FAILED(hr))
    {
        m_pDepth = nullptr;
        // Having no depth surface is a valid state: null is kept, and Restore then unbinds depth.
        if (hr != D3DERR_NOTFOUND)
        {
            Drop();
            return hr;
        }
    }
    m_pDevice = device;
    return S_OK;
}

HRESULT CRenderTargetSave::Restore()
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // The viewport comes last because SetRenderTarget resets it.
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pTarget);
    HRESULT depth = m_pDevice->SetDepthStencilSurface(m_pDepth);
    HRESULT viewport = m_pDevice->SetViewport(&m_Viewport);
    if (SUCCEEDED(hr))
        hr = FAILED(depth) ? depth : viewport;
    Drop();
    return hr;
}

void CRenderTargetSave::Drop()
{
    if (m_pTarget)
        m_pTarget->Release();
    if (m_pDepth)
        m_pDepth->Release();
    m_pTarget = nullptr;
    m_pDepth = nullptr;
    m_pDevice = nullptr;
}
