/*
 * Blurs a texture in two draws: pass 0 reads the source into the first target, pass 1 reads that
 * into the second, which GetBlurredTexture returns. SetSigma builds the kernel and hands it to
 * both techniques, so it has to run before a blur with new weights. The device state is saved
 * before the draws and restored after them, even when a draw fails. With fewer than two taps, or
 * no effect or device, the source itself is returned.
 */
#include "Engine/GaussianBlur.h"

#include "Engine/EffectManager.h"
#include "Engine/Log.h"

#include "FullScreenPass.h"

#include <algorithm>
#include <cmath>

namespace
{
const char kSourceFile[] = "GaussianBlur.cpp";

IDirect3DTexture9* TextureOf(const RefPtr<CManagedTexture>& texture)
{
    return texture ? texture->GetTexture() : nullptr;
}

UINT AbsoluteSize(int size)
{
    // Negating as unsigned avoids signed overflow for the smallest int, which gives 2147483648.
    return size < 0 ? 0u - static_cast<UINT>(size) : static_cast<UINT>(size);
}
}

CGaussianBlur::CGaussianBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height)
    : m_pDevice(device), m_pSource(source), m_Kernel(kMaxTaps, 0.0f), m_KernelVectors(kMaxTaps / 4)
{
    // Zeroed so that a null source yields size 0 and an unknown format instead of stray values.
    D3DSURFACE_DESC desc = {};
    if (source)
        source->GetLevelDesc(0, &desc);
    UINT w = desc.Width, h = desc.Height;
    if (w == 0 || h == 0)
        LogPrintf("CGaussianBlur: src width: %u, src height: %u\n", w, h);
    // The given size counts only if both parts are non-zero: (256, 0) keeps the source size, while
    // (-256, 128) gives 256 by 128.
    if (width != 0 && height != 0)
    {
        w = AbsoluteSize(width);
        h = AbsoluteSize(height);
    }
    if (w == 0 || h == 0)
        LogPrintf("CGaussianBlur: dst width: %u, dst height: %u\n", w, h);
    for (RefPtr<CManagedTexture>& target : m_pTargets)
        target = new CManagedTexture(w, h, 1, desc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_Viewport = {0, 0, w, h, 0.0f, 1.0f};
    InitEffects();
}

CGaussianBlur::CGaussianBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size)
    : CGaussianBlur(device, source, size, size)
{
}

void CGaussianBlur::InitEffects()
{
    EffectManager* manager = EffectManager::Instance();
    Effect* effect = manager ? manager->GetEffect("GaussianBlur") : nullptr;
    if (!effect)
        return;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Each pass works on its own Effect copy, as both set different values under the same
        // names "Diffuse" and "direction".
        m_Effects[pass] = *effect;
        m_Techniques[pass] = m_Effects[pass].GetTechnique(0);
    }
    m_Techniques[0].SetTexture("Diffuse", m_pSource);
    m_Techniques[1].SetTexture("Diffuse", TextureOf(m_pTargets[0]));
    m_Techniques[0].SetVector("direction", D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    m_Techniques[1].SetVector("direction", D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f));
}

void CGaussianBlur::SetSigma(float sigma)
{
    m_fSigma = sigma;
    UpdateKernel();
}

void CGaussianBlur::UpdateKernel()
{
    const float taps = 4.0f * m_fSigma + 0.5f;
    // Limits the value before the cast, which would be undefined for NaN or out-of-range floats.
    // Sigma 2 gives 8.5, so 8 taps; below 0.375 fewer than two remain and the weights stay zero.
    m_uTapCount = std::isnan(taps) || taps < 0.0f ? 0u : static_cast<unsigned>(std::min(taps, float(kMaxTaps)));
    std::fill(m_Kernel.begin(), m_Kernel.end(), 0.0f);
    if (m_uTapCount >= 2)
    {
        const float twoSigmaSquared = 2.0f * m_fSigma * m_fSigma;
        float total = 0.0f;
        for (unsigned i = 0; i < m_uTapCount; ++i)
        {
            m_Kernel[i] = std::exp(-static_cast<float>(i * i) / twoSigmaSquared);
            // The kernel holds the centre and one side only, so each weight but the centre counts
            // twice. Sigma 0.5 has 2 taps, 1 and 0.135, total 1.271; divided, they become 0.787
            // and 0.107, and 0.787 + 2 × 0.107 is about 1.
            total += i == 0 ? m_Kernel[i] : 2.0f * m_Kernel[i];
        }
        for (unsigned i = 0; i < m_uTapCount; ++i)
            m_Kernel[i] /= total;
    }
    // Packs four weights to a vector: tap 5 lands in vector 1, component 1.
    for (unsigned i = 0; i < kMaxTaps; ++i)
        m_KernelVectors[i / 4][i % 4] = m_Kernel[i];

    if (!HasEffect())
        return;
    const float texelX = m_Viewport.Width ? 1.0f / m_Viewport.Width : 0.0f;
    const float texelY = m_Viewport.Height ? 1.0f / m_Viewport.Height : 0.0f;
    for (Technique& technique : m_Techniques)
    {
        technique.SetVector("params", D3DXVECTOR4(static_cast<float>(m_uTapCount), 0.0f, texelX, texelY));
        // EffectVariable holds arrays by pointer, so m_KernelVectors should not be resized after
        // construction.
        technique.SetVectorArray("kernel", m_KernelVectors.data(), static_cast<uint32_t>(m_KernelVectors.size()));
    }
}

void CGaussianBlur::SetSourceTexture(IDirect3DTexture9* texture)
{
    // The targets keep the size and format chosen at construction, whatever the new texture has.
    m_pSource = texture;
    if (HasEffect())
        m_Techniques[0].SetTexture("Diffuse", texture);
}

bool CGaussianBlur::DrawPass(int pass)
{
    IDirect3DTexture9* target = TextureOf(m_pTargets[pass]);
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = target ? target->GetSurfaceLevel(0, &level) : E_FAIL;
    if (SUCCEEDED(hr))
    {
        hr = m_pDevice->SetRenderTarget(0, level);
        // GetSurfaceLevel added a reference; the device holds its own once the target is set.
        level->Release();
    }
    // Unbound because the current depth surface may be smaller than the target, which Direct3D 9
    // does not allow.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr))
    {
        LogPrintf("Error in %s, line %u\n", kSourceFile, static_cast<unsigned>(__LINE__));
        return false;
    }
    // Has to follow SetRenderTarget, which resets the viewport to the whole new target.
    if (FAILED(m_pDevice->SetViewport(&m_Viewport)))
    {
        D3DSURFACE_DESC desc = {};
        target->GetLevelDesc(0, &desc);
        LogPrintf("ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_Viewport.Width),
                  static_cast<int>(m_Viewport.Height));
        LogPrintf(" Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width), static_cast<int>(desc.Height));
        LogPrintf("Error in %s, line %u\n", kSourceFile, static_cast<unsigned>(__LINE__));
        return false;
    }
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    DrawFullScreenPass(m_pDevice, m_Techniques[pass]);
    return true;
}

IDirect3DTexture9* CGaussianBlur::GetBlurredTexture()
{
    // Without taps, or without the effect to draw them, the source stands.
    if (m_uTapCount < 2 || !HasEffect() || !m_pDevice)
        return m_pSource;
    if (FAILED(m_Saved.Save(m_pDevice)))
        return nullptr;
    // The first target is made again after a device reset.
    m_Techniques[1].SetTexture("Diffuse", TextureOf(m_pTargets[0]));
    // A failed first pass skips the second, but control still reaches Restore.
    const bool drawn = DrawPass(0) && DrawPass(1);
    if (FAILED(m_Saved.Restore()))
    {
        LogPrintf("Error in %s, line %u\n", kSourceFile, static_cast<unsigned>(__LINE__));
        return nullptr;
    }
    // The result stays in the second target, so the next blur draws over it.
    return drawn ? TextureOf(m_pTargets[1]) : nullptr;
}
