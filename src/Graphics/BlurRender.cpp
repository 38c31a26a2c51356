/*
 * Draws a glow over the screen through a chain of off-screen textures. BeginCapture saves the
 * screen's targets and redirects drawing into the capture texture; Render then shrinks that
 * picture, optionally keeps just its bright parts, smears it sideways and then vertically,
 * restores the targets and draws capture and blur onto the screen. The work steps share m_Saved,
 * which must hold the screen's targets while they are replaced, and errors pass through Fail,
 * which puts them back. If the constructor cannot read the screen, m_bOk is false and both steps
 * return E_FAIL.
 */
#include "Engine/BlurRender.h"

#include "Engine/ColorByte.h"
#include "Engine/DXUtil.h"
#include "Engine/Log.h"

#include <algorithm>

namespace
{
const char kSourceFile[] = "BlurRender.cpp";
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap it to 44, and -20 becomes
// 0.
BYTE AlphaByte(int alpha)
{
    return static_cast<BYTE>(std::clamp(alpha, 0, 255));
}

IDirect3DTexture9* TextureOf(const RefPtr<CManagedTexture>& texture)
{
    return texture ? texture->GetTexture() : nullptr;
}

RECT Moved(const RECT& r, int dx, int dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
}

CBlurRender::CBlurRender(IDirect3DDevice9* device, bool additive, bool brightPass, int captureSize)
    : m_bAdditive(additive), m_bBrightPass(brightPass), m_pDevice(device)
{
    if (!SaveScreen())
        m_bOk = false;
    // The save was needed just to fill m_ScreenDesc. Render skips its own save while one is held,
    // so a stale one must not stay behind.
    m_Saved.Drop();
    m_BlurFormat = device ? ChooseRenderTargetFormat(device) : D3DFMT_UNKNOWN;
    if (m_BlurFormat == D3DFMT_UNKNOWN)
        m_BlurFormat = m_ScreenDesc.Format;

    const D3DFORMAT screen = m_ScreenDesc.Format;
    // A positive captureSize gives a square capture texture of that side; zero or a negative value
    // takes the size of the screen.
    const UINT captureWidth = captureSize > 0 ? static_cast<UINT>(captureSize) : m_ScreenDesc.Width;
    const UINT captureHeight = captureSize > 0 ? static_cast<UINT>(captureSize) : m_ScreenDesc.Height;
    m_pCapture = new CManagedTexture(captureWidth, captureHeight, 1, screen, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pFinal = new CManagedTexture(kWorkSize, kWorkSize, 1, m_BlurFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pHorizontal = new CManagedTexture(kWorkSize, kWorkSize, 1, m_BlurFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pReduced = new CManagedTexture(kWorkSize, kWorkSize, 1, screen, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_pBright = new CManagedTexture(kWorkSize, kWorkSize, 1, screen, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);

    if (m_bBrightPass)
    {
        m_pSelector = new CBrillianceSelector(device, TextureOf(m_pReduced), TextureOf(m_pBright));
        // Black adds nothing and a level of 0.5 subtracts nothing, so the selector starts with its
        // built-in threshold.
        m_pSelector->SetLevels(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    }
}

CBlurRender::~CBlurRender()
{
    delete m_pSelector;
}

bool CBlurRender::SaveScreen()
{
    // Refreshes m_ScreenDesc with each save, so the final draw in Render follows the current
    // screen size. If the description cannot be read the save is dropped, so that failure leaves
    // nothing to restore.
    if (FAILED(m_Saved.Save(m_pDevice)))
        return false;
    if (FAILED(m_Saved.GetTarget()->GetDesc(&m_ScreenDesc)))
    {
        m_Saved.Drop();
        return false;
    }
    return true;
}

void CBlurRender::SetParameters(int firstAlpha, int lastAlpha, int passCount, int step, int compositeAlpha)
{
    if (!m_bOk)
        return;
    m_iFirstAlpha = firstAlpha;
    m_iLastAlpha = lastAlpha;
    // At least one pass, because Smear divides by this count.
    m_iPassCount = std::max(passCount, 1);
    m_iStep = step;
    m_iCompositeAlpha = compositeAlpha;
}

void CBlurRender::SetBrightPassLevels(const D3DXCOLOR& color, const D3DXVECTOR3& level)
{
    if (m_bOk && m_pSelector)
        m_pSelector->SetLevels(color, level);
}

IDirect3DTexture9* CBlurRender::GetCaptureTexture()
{
    return TextureOf(m_pCapture);
}

IDirect3DTexture9* CBlurRender::GetBlurTexture()
{
    return TextureOf(m_pFinal);
}

HRESULT CBlurRender::Fail(unsigned line, HRESULT hr)
{
    // The targets of the screen go back; the next frame tries again.
    LogPrintf("Error in %s, line %u\n", kSourceFile, line);
    if (m_Saved.IsSaved())
        m_Saved.Restore();
    return hr;
}

HRESULT CBlurRender::BeginCapture()
{
    if (!m_bOk)
        return E_FAIL;
    if (!SaveScreen())
        return Fail(__LINE__, E_FAIL);
    IDirect3DTexture9* capture = GetCaptureTexture();
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = capture ? capture->GetSurfaceLevel(0, &level) : E_FAIL;
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetRenderTarget(0, level);
    // GetSurfaceLevel added a reference and the device keeps its own on a bound target, so ours is
    // released whether or not the binding worked.
    level->Release();
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_Saved.GetDepth());
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    return S_OK;
}

// Binds level 0 of a work texture without depth. The caller passes its own line number so that the
// log of Fail points to the step that broke; once a call fails, the later ones are skipped.
HRESULT CBlurRender::BindWorkTarget(CManagedTexture* texture, unsigned line)
{
    IDirect3DTexture9* t = texture ? texture->GetTexture() : nullptr;
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = t ? t->GetSurfaceLevel(0, &level) : E_FAIL;
    if (SUCCEEDED(hr))
    {
        hr = m_pDevice->SetRenderTarget(0, level);
        level->Release();
    }
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    // This must follow SetRenderTarget, which resets the viewport to the whole surface.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetViewport(&m_WorkViewport);
    if (FAILED(hr))
        return Fail(line, hr);
    // Smear adds onto what is there, so leftovers of the previous frame would build up without
    // this clear.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    return S_OK;
}

// Adds up shifted copies of the source, from the farthest pair inwards, then one unshifted copy.
// With alphas 10 to 50, 4 passes and a step of 2, the pairs lie at 8, 6, 4 and 2 pixels with
// alphas 10, 20, 30 and 40, and the centre gets 50.
void CBlurRender::Smear(IDirect3DTexture9* source, bool horizontal, D3DCOLOR color)
{
    // The work rectangle ends at 511, as the blur has always been drawn.
    const RECT r = {0, 0, static_cast<LONG>(kWorkSize) - 1, static_cast<LONG>(kWorkSize) - 1};
    const float step = static_cast<float>(m_iLastAlpha - m_iFirstAlpha) / m_iPassCount;
    for (int pass = m_iPassCount; pass >= 1; --pass)
    {
        const BYTE alpha = AlphaByte(static_cast<int>((m_iPassCount - pass) * step) + m_iFirstAlpha);
        const int shift = pass * m_iStep;
        for (int sign : {1, -1})
        {
            RECT moved = horizontal ? Moved(r, sign * shift, 0) : Moved(r, 0, sign * shift);
            DXUtil::DrawTexture(m_pDevice, moved, source, alpha, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, color);
        }
    }
    DXUtil::DrawTexture(m_pDevice, r, source, AlphaByte(m_iLastAlpha), D3DBLEND_SRCALPHA, D3DBLEND_ONE, true,
                        color);
}

HRESULT CBlurRender::Render(float r, float g, float b, float a)
{
    if (!m_bOk)
        return E_FAIL;
    // After BeginCapture the save is already held; saving again here would record the capture
    // texture as the screen.
    if (!m_Saved.IsSaved() && !SaveScreen())
        return Fail(__LINE__, E_FAIL);
    const D3DCOLOR color = D3DCOLOR_ARGB(ColorChannelByte(a), ColorChannelByte(r), ColorChannelByte(g), ColorChannelByte(b));
    const RECT work = {0, 0, static_cast<LONG>(kWorkSize) - 1, static_cast<LONG>(kWorkSize) - 1};

    HRESULT hr = BindWorkTarget(m_pReduced.get(), __LINE__);
    if (FAILED(hr))
        return hr;
    DXUtil::DrawTexture(m_pDevice, work, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                        kWhite);

    IDirect3DTexture9* source = TextureOf(m_pReduced);
    if (m_bBrightPass && m_pSelector)
    {
        m_pSelector->SetSource(TextureOf(m_pReduced));
        m_pSelector->SetTarget(TextureOf(m_pBright));
        m_pSelector->Render();
        source = TextureOf(m_pBright);
    }

    hr = BindWorkTarget(m_pHorizontal.get(), __LINE__);
    if (FAILED(hr))
        return hr;
    // Two smears in sequence need 2 × (2n + 1) draws instead of (2n + 1)² for a square blur: 18
    // instead of 81 for 4 passes. Each writes to a texture other than the one it reads, since a
    // bound render target cannot be sampled.
    Smear(source, true, color);
    hr = BindWorkTarget(m_pFinal.get(), __LINE__);
    if (FAILED(hr))
        return hr;
    Smear(TextureOf(m_pHorizontal), false, color);

    hr = m_Saved.Restore();
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    const RECT screen = {0, 0, static_cast<LONG>(m_ScreenDesc.Width), static_cast<LONG>(m_ScreenDesc.Height)};
    const D3DBLEND dest = m_bAdditive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
    // The scene went into the capture texture, so it has to be drawn to the screen before the blur
    // goes on top.
    DXUtil::DrawTexture(m_pDevice, screen, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, dest, m_bAdditive, kWhite);
    DXUtil::DrawTexture(m_pDevice, screen, GetBlurTexture(), AlphaByte(m_iCompositeAlpha), D3DBLEND_SRCALPHA, dest,
                        true, kWhite);
    return S_OK;
}
