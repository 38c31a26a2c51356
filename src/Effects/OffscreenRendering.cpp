#include "Engine/Posteffect.h"

#include "Engine/EffectManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/SpeedUps.h"

#include "FullScreenPass.h"

#include <algorithm>
#include <utility>

bool CRetryPacing::ShouldTry()
{
    if (m_uWait == 0)
        return true;
    --m_uWait;
    return false;
}

void CRetryPacing::OnFailure()
{
    ++m_uFailures;
    const uint32_t doublings = std::min<uint32_t>(m_uFailures - 1, 6);
    m_uWait = std::min<uint32_t>(1u << doublings, kMaxWait) - 1;
}

D3DXVECTOR4 COffscreenRendering::GetTexelOffset(UINT width, UINT height)
{
    // A pixel of the screen samples at its top-left corner, i / width across
    // and, turned upside down by the pass, j / height down; the centre of
    // texel (i, j) is half a texel right of and below that corner. Across,
    // the shift is therefore positive; down, the shader subtracts it after
    // turning v over, so it is negative.
    return D3DXVECTOR4(width ? 0.5f / static_cast<float>(width) : 0.0f,
                       height ? -0.5f / static_cast<float>(height) : 0.0f, 0.0f, 0.0f);
}

bool COffscreenRendering::Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix)
{
    m_uWidth = width;
    m_uHeight = height;
    m_strPrefix = prefix;
    m_pTuning = tuning;
    m_bInitialised = false;
    m_bSceneInTarget = false;
    m_Retry.OnSuccess();

    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    if (FAILED(m_Target.Create(device, true, width, height, true, true, D3DFMT_A16B16G16R16F, 0,
                               D3DFMT_UNKNOWN)))
    {
        m_bFailed = true;
        return false;
    }
    EffectManager* manager = EffectManager::Instance();
    Effect* effect = manager ? manager->GetEffect("Posteffect") : nullptr;
    if (!effect || effect->GetTechniqueCount() == 0)
    {
        m_bFailed = true;
        return false;
    }
    m_Effect = *effect;
    m_Technique = m_Effect.GetTechnique(0);
    m_Technique.BindTuningValues(tuning, prefix + ".Technique.");
    m_Technique.SetTexture("Diffuse", m_Target.GetTexture());
    // The texture's own size: a device that wants power-of-two sizes may
    // have made it larger than asked.
    m_Technique.SetVector("params", GetTexelOffset(m_Target.GetWidth(), m_Target.GetHeight()));
    m_bInitialised = true;
    return true;
}

bool COffscreenRendering::BeginRender()
{
    m_bSceneInTarget = false;
    if (!IsReady() || !m_Retry.ShouldTry())
        return false;
    if (FAILED(m_Target.BeginRender()))
    {
        // Logged by the target; this frame goes to the back buffer.
        m_Retry.OnFailure();
        return false;
    }
    m_Retry.OnSuccess();
    m_bSceneInTarget = true;
    return true;
}

void COffscreenRendering::EndRender()
{
    if (IsReady() && m_bSceneInTarget && FAILED(m_Target.EndRender()))
    {
        // The back buffer may not be current: leave this frame alone.
        m_bSceneInTarget = false;
        m_Retry.OnFailure();
    }
    IDirect3DTexture9* texture = m_Target.GetTexture();
    for (const std::shared_ptr<Posteffect>& posteffect : m_Posteffects)
    {
        posteffect->SetInputTexture(texture);
        texture = posteffect->GetOutputTexture();
    }
}

void COffscreenRendering::Render()
{
    if (!IsReady() || !m_bSceneInTarget)
        return;
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    if (!device)
        return;
    // The pass writes every pixel of the viewport, unblended: a clear
    // before it only costs time.
    if (!SpeedUps::Enabled())
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_Technique.SetTexture("Diffuse", m_Target.GetTexture());
    DrawFullScreenPass(device, m_Technique);
    for (const std::shared_ptr<Posteffect>& posteffect : m_Posteffects)
        posteffect->Render();
}

void COffscreenRendering::AddPosteffect(std::shared_ptr<Posteffect> posteffect)
{
    if (!posteffect)
        return;
    if (!posteffect->IsInitialised())
        posteffect->Init(m_uWidth, m_uHeight, m_pTuning, m_strPrefix + "." + posteffect->GetName());
    if (posteffect->IsInitialised())
        m_Posteffects.push_back(std::move(posteffect));
}

void COffscreenRendering::SetExposure(float exposure)
{
    m_Technique.SetVector("exposure", D3DXVECTOR4(exposure, 0.0f, 0.0f, 0.0f));
}
