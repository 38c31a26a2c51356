#pragma once
// Image filters drawn with fixed-function texture stages, all state changes
// going through the render-state manager:
//
// CRandomBlur: blurs a texture by adding up copies of it shifted by random
// gaussian offsets, over several ping-pong passes between two render-target
// textures of its own. The bloom asks it every frame for the blurred version
// of its bright-pass image.
//
// CBlurRender: a glow filter for the whole screen. It captures the scene into
// a texture, reduces it to 512 x 512, optionally keeps only its bright parts
// (CBrillianceSelector), smears it horizontally and vertically in several
// shifted additive copies and lays the result over the screen.
//
// CBrillianceSelector: keeps the bright pixels of a texture (the sum of the
// colour channels above 1.5 with the default levels) and blacks out the rest,
// with an eight-stage texture programme.
//
// Their textures are device objects: a device reset releases them and they
// are made again on their next use. A draw that fails because a target
// cannot be bound (around a device reset, for example) is logged and that
// one result is lost; the next call tries again. Main thread only.

#include "Engine/RefCounter.h"
#include "Engine/RenderTargetSave.h"
#include "Engine/RenderToTexture.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// rand() / 32767.0 × (max − min) + min: one call of the C library's rand().
float RandomFloat(float min, float max);
// One standard normal variate (the cosine branch of the Box-Muller
// transform), the radius drawn first.
float GaussianRandom();

class CRandomBlur
{
public:
    static constexpr size_t kOffsetCount = 10000;

    // width and height both non-zero: the size of the blur's textures (their
    // absolute values); otherwise the source's size. Without a device or a
    // source the blur is not ok and never draws. Every construction fills the
    // process-wide offset table anew (10,000 gaussian pairs from rand()).
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height, bool keepResult,
                bool scaleWeights);
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool keepResult, bool scaleWeights);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    // Passes, samples and spread from one number: 0 or less leaves the image
    // unblurred, 1 to 4 give 1 to 4 passes of 0 to 3 samples with a spread
    // too small to see, 5 and more the full 5 passes of 4 samples with a
    // spread growing by 0.0001 per unit above 5.
    void SetBlurAmount(int amount);
    // Negative counts become 0.
    void SetBlurParameters(int passes, int samples, float spread);
    // The constants SetBlurAmount works with (process-wide; every
    // construction sets them back to 5, 4, 0.0001 and 5).
    static void SetAmountLimits(int fullPasses, int fullSamples, float spreadPerUnit, int amountLimit);
    // Marks the source as changed, so that a blur keeping its result blurs
    // again.
    void SetSourceTexture(IDirect3DTexture9* texture);
    // The blurred texture: the source itself while there is nothing to blur;
    // null when the blur is not ok or this blur failed.
    IDirect3DTexture9* GetBlurredTexture();
    void Invalidate() { m_bValid = false; }
    void SetWeightScale(float scale) { m_fWeightScale = scale; }
    bool IsOk() const { return m_bOk; }

    // D3DFVF_TEX0 .. D3DFVF_TEX8 for 0 .. 8 coordinate sets; any other count
    // is logged and gives 0.
    static DWORD GetTextureFVF(int count);
    static size_t GetOffsetCount();
    static void ClearOffsets();
    static const std::vector<D3DXVECTOR2>& GetOffsets();

    int GetPassCount() const { return m_iPasses; }
    int GetSamplesPerPass() const { return m_iSamples; }
    float GetSpread() const { return m_fSpread; }
    int GetAmount() const { return m_iAmount; }
    int GetTexturesPerDraw() const { return m_iTexturesPerDraw; }
    UINT GetWidth() const { return static_cast<UINT>(m_Rect.right); }
    UINT GetHeight() const { return static_cast<UINT>(m_Rect.bottom); }
    bool IsValid() const { return m_bValid; }
    // One of the two ping-pong textures (0 or 1), made when missing.
    IDirect3DTexture9* GetPassTexture(int index);

private:
    void Construct(IDirect3DTexture9* source, int width, int height);
    static void FillOffsets();
    // Logs the first failure of a run of failures.
    void ReportFailure(unsigned line);
    // One pass: the source, shifted by the samples of the seed, added up
    // into the target.
    HRESULT RenderPass(IDirect3DTexture9* source, IDirect3DTexture9* target, int seed);
    D3DXVECTOR2 SampleShift(int sample, int seed, const D3DXVECTOR2& mean) const;
    HRESULT DrawSample(float weight, const D3DXVECTOR2& shift, IDirect3DTexture9* source);
    HRESULT DrawSamples(int first, int count, int seed, IDirect3DTexture9* source, float weight,
                        const D3DXVECTOR2& mean);

    // A device reset takes the kept result with the textures: the next call
    // must blur again even when nothing else changed.
    class CResetWatch : public CDeviceObject
    {
    public:
        explicit CResetWatch(bool& valid) : m_rValid(valid) {}
        void OnLostDevice() override { m_rValid = false; }

    private:
        bool& m_rValid;
    };

    RECT m_Rect = {0, 0, 0, 0};
    bool m_bOk = true;
    int m_iPasses = 1;
    int m_iSamples = 1;
    float m_fSpread = 0.0f;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    RefPtr<CManagedTexture> m_pTextures[2];
    CRenderTargetSave m_Saved;
    D3DVIEWPORT9 m_Viewport = {};
    bool m_bKeepResult = false;
    bool m_bValid = false;
    CResetWatch m_ResetWatch{m_bValid};
    int m_iAmount = 0;
    bool m_bScaleWeights = false;
    float m_fWeightScale = 1.0f;
    // The targets keep no alpha: a pass's first draw may then replace what
    // the target held instead of being added onto a cleared target.
    bool m_bTargetsWithoutAlpha = false;
    // The passes of one blur share one save level of the states.
    bool m_bStatesShared = false;
    int m_iTexturesPerDraw = 1;
    std::vector<float> m_Vertices;
    int m_iVertexFloats = 0;
    bool m_bSourceChanged = false;
    // The last call failed; the next failure in a row is not logged again.
    bool m_bFailing = false;
};

// Keeps the bright pixels of a source texture in a target texture: with the
// colour c and level l of SetLevels, a pixel s becomes
// s × saturate(256 × saturate(2 × sum(saturate(saturate(s + c) − l')) − 3)),
// l' = max(l − 0.5, 0). With the defaults (0, 0, 0) and (0.5, 0.5, 0.5) a
// pixel whose channels add up to 1.5 or less turns black and one above
// 1.5 + 1/512 passes unchanged.
class CBrillianceSelector
{
public:
    CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DTexture9* target);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    // Stores the colour and writes the level texture; the result of that
    // write.
    HRESULT SetLevels(const D3DXCOLOR& color, const D3DXVECTOR3& level);
    // Draws the selection into level 0 of the target.
    HRESULT Render();
    // Whether the device runs the texture programme (asked once).
    bool IsSupported();

    void SetSource(IDirect3DTexture9* source) { m_pSource = source; }
    void SetTarget(IDirect3DTexture9* target) { m_pTarget = target; }
    bool IsOk() const { return m_bOk; }

private:
    // Sets the texture programme; the caller holds a save level.
    void SetStages();

    bool m_bOk = true;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
    D3DXCOLOR m_Color = D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f);
    RefPtr<CManagedTexture> m_pLevelTexture;
    bool m_bSupportAsked = false;
    bool m_bSupported = false;
};

class CBlurRender
{
public:
    // captureSize 0: the capture texture has the screen's size.
    CBlurRender(IDirect3DDevice9* device, bool additive, bool brightPass, int captureSize = 0);
    ~CBlurRender();
    CBlurRender(const CBlurRender&) = delete;
    CBlurRender& operator=(const CBlurRender&) = delete;

    // Ignored when not ok; a pass count of 0 or less becomes 1.
    void SetParameters(int firstAlpha, int lastAlpha, int passCount, int step, int compositeAlpha);
    void SetBrightPassLevels(const D3DXCOLOR& color, const D3DXVECTOR3& level);
    // Makes the capture texture the render target (with the screen's depth
    // buffer), so that the scene is drawn into it. BeginCapture and Render
    // belong to one frame: in between, the screen's surfaces are held.
    HRESULT BeginCapture();
    // Reduces, selects, smears and lays the result over the screen, tinted
    // by the colour (each channel 0 to 1).
    HRESULT Render(float r, float g, float b, float a);

    IDirect3DTexture9* GetCaptureTexture();
    IDirect3DTexture9* GetBlurTexture();
    bool IsOk() const { return m_bOk; }
    D3DFORMAT GetBlurFormat() const { return m_BlurFormat; }
    CBrillianceSelector* GetSelector() const { return m_pSelector; }

    static constexpr UINT kWorkSize = 512;

private:
    // Saves render target 0, the depth surface and the viewport and reads
    // the screen's description.
    bool SaveScreen();
    HRESULT Fail(unsigned line, HRESULT hr);
    HRESULT BindWorkTarget(CManagedTexture* texture, unsigned line);
    // The smear of one direction: shifted copies of the source, right and
    // left (horizontal) or down and up.
    void Smear(IDirect3DTexture9* source, bool horizontal, D3DCOLOR color);

    bool m_bAdditive;
    bool m_bBrightPass;
    D3DSURFACE_DESC m_ScreenDesc = {};
    RefPtr<CManagedTexture> m_pCapture;
    RefPtr<CManagedTexture> m_pReduced;
    RefPtr<CManagedTexture> m_pBright;
    CBrillianceSelector* m_pSelector = nullptr;
    RefPtr<CManagedTexture> m_pHorizontal;
    RefPtr<CManagedTexture> m_pFinal;
    CRenderTargetSave m_Saved;
    IDirect3DDevice9* m_pDevice = nullptr;
    D3DVIEWPORT9 m_WorkViewport = {0, 0, kWorkSize, kWorkSize, 0.0f, 1.0f};
    int m_iFirstAlpha = 5;
    int m_iLastAlpha = 50;
    int m_iPassCount = 5;
    int m_iCompositeAlpha = 100;
    int m_iStep = 2;
    bool m_bOk = true;
    D3DFORMAT m_BlurFormat = D3DFMT_UNKNOWN;
};
