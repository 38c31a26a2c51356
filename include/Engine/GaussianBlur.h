#pragma once
// A separable gaussian blur in two passes of an effect named "GaussianBlur"
// (not shipped with the program: whoever uses the blur provides it). Each
// pass gets "Diffuse" (its source), "direction" (0, 0, 0, 0) for the first
// pass and (1, 0, 0, 0) for the second, "params" (tap count, 0, 1 / target
// width, 1 / target height) and "kernel", the 80 tap weights as 20 float4
// (weight i in component i % 4 of vector i / 4; the weights of the taps
// -i and +i are both weight i, so weight 0 + 2 × the others = 1).
//
// Its textures are device objects, made again after a device reset. Main
// thread only.

#include "Engine/Effect.h"
#include "Engine/RefCounter.h"
#include "Engine/RenderTargetSave.h"
#include "Engine/RenderToTexture.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <vector>

class CGaussianBlur
{
public:
    static constexpr unsigned kMaxTaps = 80;

    // width and height both non-zero: the size of the pass targets (their
    // absolute values); otherwise the source's size.
    CGaussianBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height);
    // The source's size.
    CGaussianBlur(IDirect3DDevice9* device, IDirect3DTexture9* source) : CGaussianBlur(device, source, 0, 0) {}
    // Square targets of that size.
    CGaussianBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size);
    ~CGaussianBlur() = default;
    CGaussianBlur(const CGaussianBlur&) = delete;
    CGaussianBlur& operator=(const CGaussianBlur&) = delete;

    // Tap count (int)(4 sigma + 0.5), at most 80, and the weights
    // exp(-i² / (2 sigma²)), normalised.
    void SetSigma(float sigma);
    void SetSourceTexture(IDirect3DTexture9* texture);
    // The source while there are fewer than 2 taps; null when a target
    // cannot be bound.
    IDirect3DTexture9* GetBlurredTexture();

    unsigned GetTapCount() const { return m_uTapCount; }
    float GetSigma() const { return m_fSigma; }
    const std::vector<float>& GetKernel() const { return m_Kernel; }
    UINT GetWidth() const { return m_Viewport.Width; }
    UINT GetHeight() const { return m_Viewport.Height; }
    bool HasEffect() const { return m_Techniques[0].GetPassCount() > 0; }
    Technique& GetTechnique(int pass) { return m_Techniques[pass & 1]; }

private:
    void InitEffects();
    void UpdateKernel();
    // Draws one pass into its target; false (logged) when the target
    // cannot be bound.
    bool DrawPass(int pass);

    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    RefPtr<CManagedTexture> m_pTargets[2];
    D3DVIEWPORT9 m_Viewport = {};
    CRenderTargetSave m_Saved;
    Effect m_Effects[2];
    Technique m_Techniques[2];
    unsigned m_uTapCount = 0;
    float m_fSigma = 0.707f;
    std::vector<float> m_Kernel;
    // The weights as the shader constant reads them; the technique keeps a
    // pointer to them.
    std::vector<D3DXVECTOR4> m_KernelVectors;
};
