/*
 * Adds a glow to the picture: the bright parts of the input texture are drawn into a half-size
 * target, blurred, and blended over the output. Init must succeed first, as it fetches the
 * technique and creates the target and the blur; until then Render draws nothing. Each Render runs
 * the bright pass, which hands the target to the blur, and then draws the blurred result. m_Retry
 * decides whether the pass is attempted again after the target has failed.
 */
#include "Engine/BloomEffect.h"

#include "Engine/DXUtil.h"
#include "Engine/EffectManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TuningControl.h"

#include "FullScreenPass.h"

#include <cmath>

namespace
{
// Truncation toward zero; a value outside the int range (the tuning editor
// can make one) is held at its ends, not an undefined conversion.
int TruncateToInt(float value)
{
    // Comes first because comparisons with NaN are false, so it would slip past both limits into
    // the cast.
    if (std::isnan(value))
        return 0;
    // This is the largest float below 2^31; the next one, 2147483648, no longer fits an int.
    if (value >= 2147483520.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(value);
}
}

// Half a texel in texture coordinates: 800 by 600 gives 0.000625 and about 0.000833. A zero size
// gives no shift, which avoids the division.
D3DXVECTOR4 BloomEffect::GetTexelOffset(UINT width, UINT height)
{
    // The pass turns v over before sampling, so both shifts are positive.
    return D3DXVECTOR4(width ? 0.5f / static_cast<float>(width) : 0.0f,
                       height ? 0.5f / static_cast<float>(height) : 0.0f, 0.0f, 0.0f);
}

std::shared_ptr<BloomEffect> BloomEffect::Create()
{
    return std::make_shared<BloomEffect>();
}

bool BloomEffect::Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix)
{
    m_OutputRect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    const UINT halfWidth = width / 2, halfHeight = height / 2;
    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();

    EffectManager* manager = EffectManager::Instance();
    Effect* effect = manager ? manager->GetEffect("Bloom") : nullptr;
    if (!effect || effect->GetTechniqueCount() == 0)
        return false;
    m_Effect = *effect;
    m_Technique = m_Effect.GetTechnique(0);
    m_Technique.BindTuningValues(tuning, prefix + ".");
    m_Technique.SetVector("params", GetTexelOffset(width, height));

    // On failure the answer is the state from before this call, so an effect that was already
    // initialised still reports true.
    if (FAILED(m_Target.Create(device, false, halfWidth, halfHeight, false, false, D3DFMT_UNKNOWN, 0,
                               D3DFMT_UNKNOWN)))
        return m_bInitialised;
    IDirect3DTexture9* texture = m_Target.GetTexture();
    m_pBlur = std::make_unique<CRandomBlur>(device, texture, static_cast<int>(halfWidth),
                                            static_cast<int>(halfHeight), false, false);
    // The callback keeps a bare this, so it must not be called once this object is gone.
    if (tuning)
        tuning->Bind(prefix + ".BlurStrength", [this](float amount) {
            if (m_pBlur)
                m_pBlur->SetBlurAmount(TruncateToInt(amount));
        });
    m_Retry.OnSuccess();
    m_bInitialised = true;
    return true;
}

bool BloomEffect::RenderBrightPass()
{
    if (!m_bInitialised || !m_Retry.ShouldTry())
        return false;
    if (FAILED(m_Target.BeginRender()))
    {
        // Logged by the target. Drawing on would draw over the screen.
        m_Retry.OnFailure();
        return false;
    }
    m_Retry.OnSuccess();
    m_Technique.SetTexture("Diffuse", m_pInputTexture);
    DrawFullScreenPass(CRenderStateManager::Instance()->GetDevice(), m_Technique);
    m_Target.EndRender();
    // Set after EndRender, so the blur reads a finished picture.
    if (m_pBlur)
        m_pBlur->SetSourceTexture(m_Target.GetTexture());
    return true;
}

void BloomEffect::Render()
{
    if (!m_bInitialised || !RenderBrightPass())
        return;
    // Without a blur object the sharp bright pass is added instead.
    IDirect3DTexture9* blurred = m_pBlur ? m_pBlur->GetBlurredTexture() : m_Target.GetTexture();
    // A blur that failed this frame gives nothing to add.
    if (!blurred)
        return;
    // With D3DBLEND_ONE for the destination the glow is added to the picture and can only brighten
    // it.
    DXUtil::DrawTexture(CRenderStateManager::Instance()->GetDevice(), m_OutputRect, blurred, 255,
                        D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0xFFFFFFFF);
}

void BloomEffect::SetParams(float threshold, float range, float strength, int blurAmount)
{
    m_Technique.SetVector("Params", D3DXVECTOR4(threshold, range, strength, 0.0f));
    // A negative amount leaves the blur as it is.
    if (blurAmount >= 0 && m_pBlur)
        m_pBlur->SetBlurAmount(blurAmount);
}
