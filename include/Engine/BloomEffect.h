#pragma once
// The bloom: lets the bright parts of the scene glow. It selects the bright
// parts of the scene image into a half-size target with its copy of the
// effect "Bloom", blurs that target with a CRandomBlur and adds the blurred
// image over the whole back buffer.
//
// Tuning values under the prefix given to Init, followed by ".": Threshold,
// Range and Strength (the selection, through the effect's "Params") and
// BlurStrength (the blur amount). Changes take effect at once; the bindings
// point at this object, which must outlive them.

#include "Engine/BlurRender.h"
#include "Engine/Posteffect.h"

#include <memory>

class BloomEffect : public Posteffect
{
public:
    // One allocation for the object and the shared-pointer bookkeeping.
    static std::shared_ptr<BloomEffect> Create();

    BloomEffect() : Posteffect("Bloom") {}
    ~BloomEffect() override = default;

    // Works at half the size (integer halves). False when there is no
    // "Bloom" effect or the bright-pass target cannot be made.
    //
    // A pixel of the half-size target lies on the corner of four texels of
    // the input; "params" moves its sampling point to the centre of the
    // top-left one, so that the point sampling of the input is not left to
    // the rounding of the hardware (which moved the glow right and down).
    bool Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix) override;
    // The bright pass, its blur added over the output rectangle of the
    // current render target. Nothing when not initialised, and nothing this
    // frame when the bright-pass target cannot be bound.
    void Render() override;
    // The shift of the sampling point for an input of that size.
    static D3DXVECTOR4 GetTexelOffset(UINT width, UINT height);
    // Draws the bright parts of the input into the half-size target and
    // hands it to the blur; false when the target could not be bound.
    bool RenderBrightPass();
    // "Params" = (threshold, range, strength, 0); an amount of 0 or more
    // goes to the blur.
    void SetParams(float threshold, float range, float strength, int blurAmount);

    CRenderToTexture& GetTarget() { return m_Target; }
    CRandomBlur* GetBlur() const { return m_pBlur.get(); }
    const RECT& GetOutputRect() const { return m_OutputRect; }
    Technique& GetTechnique() { return m_Technique; }
    const CRetryPacing& GetRetryPacing() const { return m_Retry; }

private:
    CRenderToTexture m_Target;
    std::unique_ptr<CRandomBlur> m_pBlur;
    RECT m_OutputRect = {0, 0, 0, 0};
    Effect m_Effect;
    Technique m_Technique;
    CRetryPacing m_Retry;
};
