/*
 * Copies the bright parts of a source texture into a target and leaves the rest black, using the
 * fixed-function texture stages instead of a shader. SetLevels supplies what the stages work with:
 * a colour to add, carried in the vertices, and a level to subtract, kept in a texture of one
 * texel. SetStages programmes the device for both IsSupported, which merely validates the setup,
 * and Render, which draws a quad with it. Both wrap it in PushStates and PopStates, and Render
 * also saves and restores the render target.
 */
#include "Engine/BlurRender.h"

#include "Engine/ColorByte.h"
#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TextureTools.h"

#include <algorithm>

namespace
{
struct TSelectionVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// The fields must match kSelectionFVF in order and size: 16 bytes of position, 4 of colour and 8
// of coordinates. The size is also the stride of the draw call, so padding would shift the
// vertices.
static_assert(sizeof(TSelectionVertex) == 28);
constexpr DWORD kSelectionFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kStages = 8;

D3DCOLOR ToArgb(const D3DXCOLOR& c)
{
    return D3DCOLOR_ARGB(ColorChannelByte(c.a), ColorChannelByte(c.r), ColorChannelByte(c.g), ColorChannelByte(c.b));
}
}

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source,
                                         IDirect3DTexture9* target)
    : m_pDevice(device), m_pSource(source), m_pTarget(target)
{
    D3DSURFACE_DESC backBuffer = {};
    IDirect3DSurface9* surface = nullptr;
    // The back buffer is asked just for its format, which the level texture shares. On failure
    // there is no level texture, so SetLevels and Render both return errors.
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
    {
        m_bOk = false;
        return;
    }
    surface->GetDesc(&backBuffer);
    surface->Release();
    // The managed pool keeps the texel across a device reset, so the level need not be written
    // again.
    m_pLevelTexture = new CManagedTexture(1, 1, 1, backBuffer.Format, 0, D3DPOOL_MANAGED);
}

CBrillianceSelector::~CBrillianceSelector() = default;

HRESULT CBrillianceSelector::SetLevels(const D3DXCOLOR& color, const D3DXVECTOR3& level)
{
    // The colour goes into the vertices at draw time, so it takes effect even if writing the texel
    // fails.
    m_Color = color;
    IDirect3DTexture9* texture = m_pLevelTexture ? m_pLevelTexture->GetTexture() : nullptr;
    if (!texture)
        return m_pLevelTexture ? m_pLevelTexture->GetLastResult() : E_FAIL;
    // The programme adds the colour, then takes the level away: a level of
    // 0.5 takes nothing away, and the threshold of 1.5 lies in the dot
    // product of the third stage.
    const D3DXVECTOR3 texel(std::max(level.x - 0.5f, 0.0f), std::max(level.y - 0.5f, 0.0f),
                            std::max(level.z - 0.5f, 0.0f));
    // A level of 0.7 in each channel stores 0.2 and lifts the sum needed from 1.5 to 2.1, so with
    // black as the colour a grey pixel must exceed 0.7 to pass. Components below 0.5 act like 0.5.
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return hr;
    hr = TextureTools::WriteSurface(surface, TextureTools::ColumnArray{{texel}});
    surface->Release();
    return hr;
}

void CBrillianceSelector::SetStages()
{
    CRenderStateManager* m = CRenderStateManager::Instance();
    // Stages are switched off first, so nothing from earlier drawing stays in the chain.
    for (DWORD s = 0; s < kStages; ++s)
    {
        m->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    for (DWORD s : {0u, 1u})
    {
        m->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // The vertices carry a single pair of coordinates, while a stage by default reads the set of
    // its own number.
    for (DWORD s : {0u, 1u, 2u, 7u})
        m->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, m_pSource);
    m_pDevice->SetTexture(1, m_pLevelTexture ? m_pLevelTexture->GetTexture() : nullptr);
    // The source is bound a second time because by stage 7 the running value has become the mask
    // and the original colour is lost.
    m_pDevice->SetTexture(7, m_pSource);
    // White acts as 1 in the multiplying stages and as ½ per channel in the dot product, which
    // takes ½ from both arguments. It also makes the resulting alpha 1.
    m->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // With black as the colour and a level of 0.5, (0.9, 0.8, 0.7) sums to 2.4 and the dot product
    // gives 2 × 2.4 - 3 = 1.8, clamped to 1, so the pixel is kept. Three times 0.4 gives -0.6,
    // clamped to 0, and the pixel turns black.
    auto stage = [m](DWORD s, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaArg1) {
        m->SetTextureStageState(s, D3DTSS_COLOROP, colorOp);
        m->SetTextureStageState(s, D3DTSS_COLORARG1, colorArg1);
        m->SetTextureStageState(s, D3DTSS_COLORARG2, colorArg2);
        m->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m->SetTextureStageState(s, D3DTSS_ALPHAARG1, alphaArg1);
    };
    // source + colour (the diffuse colour is the current value of stage 0)
    stage(0, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TEXTURE);
    // − level
    stage(1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR);
    // 4 × ((r − ½) + (g − ½) + (b − ½)) = 2 × sum − 3
    stage(2, D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_TFACTOR);
    // × 256: a mask of 0 or 1 but for a sliver above the threshold
    for (DWORD s = 3; s <= 6; ++s)
        stage(s, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_TFACTOR);
    // source × mask
    stage(7, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TFACTOR);
    // Stage states have no effect while a pixel shader is bound.
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
}

bool CBrillianceSelector::IsSupported()
{
    // The device is asked once and the answer kept. ValidateDevice judges the states currently
    // set, so SetStages must run before it.
    if (!m_bSupportAsked && m_pDevice)
    {
        CRenderStateManager* m = CRenderStateManager::Instance();
        m->PushStates();
        SetStages();
        DWORD passes = 0;
        m_bSupported = SUCCEEDED(m_pDevice->ValidateDevice(&passes));
        for (DWORD s : {0u, 1u, 7u})
            m_pDevice->SetTexture(s, nullptr);
        m->PopStates();
        m_bSupportAsked = true;
    }
    return m_bSupported;
}

HRESULT CBrillianceSelector::Render()
{
    if (!m_bOk || !m_pTarget)
        return E_FAIL;
    CRenderTargetSave saved;
    HRESULT hr = saved.Save(m_pDevice);
    IDirect3DSurface9* level = nullptr;
    if (SUCCEEDED(hr))
        hr = m_pTarget->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(hr))
    {
        hr = m_pDevice->SetRenderTarget(0, level);
        level->Release();
    }
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr))
    {
        LogPrintf("Failed to set render target in %s: %s\n", "CBrillianceSelector::Render", DXErrorName(hr));
        // Part of the binding may have succeeded, so the old targets go back on this path too.
        saved.Restore();
        return hr;
    }

    // The quad takes its size from the target, so it covers it whatever the size of the source.
    D3DSURFACE_DESC desc = {};
    m_pTarget->GetLevelDesc(0, &desc);
    const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
    const D3DCOLOR color = ToArgb(m_Color);
    const TSelectionVertex vertices[6] = {
        {0, 0, 0, 1, color, 0, 0}, {w, 0, 0, 1, color, 1, 0}, {w, h, 0, 1, color, 1, 1},
        {0, 0, 0, 1, color, 0, 0}, {w, h, 0, 1, color, 1, 1}, {0, h, 0, 1, color, 0, 1},
    };
    CRenderStateManager* m = CRenderStateManager::Instance();
    m->PushStates();
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    SetStages();
    m_pDevice->SetFVF(kSelectionFVF);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TSelectionVertex));
    // SetStages bound these on the device directly, past the state manager. Clearing them lets the
    // caller use the source as a render target next.
    for (DWORD s : {0u, 1u, 7u})
        m_pDevice->SetTexture(s, nullptr);
    m->PopStates();

    hr = saved.Restore();
    if (FAILED(hr))
        LogPrintf("Failed to set render target in %s: %s\n", "CBrillianceSelector::Render", DXErrorName(hr));
    return hr;
}
