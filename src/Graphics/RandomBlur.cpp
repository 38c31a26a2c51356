/*
 * Blurs a texture by averaging copies of it that are shifted by random, normally distributed
 * offsets, over one or more passes that alternate between two render targets. The setters turn an
 * amount, or explicit numbers, into passes, samples and spread. GetBlurredTexture then runs the
 * passes, or hands out the kept result, and puts the caller's render targets back. Each pass
 * groups its samples into as few draws as the device's texture count allows. The offset table and
 * the amount limits are shared by all blurs, and constructing one resets both.
 */
#include "Engine/BlurRender.h"

#include "Engine/ColorByte.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/SpeedUps.h"
#include "Engine/StartupOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const char kSourceFile[] = "RandomBlur.cpp";

// The offsets every blur reads; each construction fills them anew.
std::vector<D3DXVECTOR2> g_BlurOffsets TW_STARTUP(STARTUP_BLUR_OFFSETS);

struct SAmountLimits
{
    int iFullPasses = 5;
    int iFullSamples = 4;
    float fSpreadPerUnit = 0.0001f;
    int iLimit = 5;
};
// Read only by SetBlurAmount, so a change reaches a blur when its amount is set the next time.
SAmountLimits g_AmountLimits;

constexpr float kTwoPi = 6.2831855f;
// The spread of amounts below the limit: present, but far below a texel.
constexpr float kMinimalSpread = 0.000001f;
constexpr int kMaxStages = 8;

struct TSampleVertex
{
    float x, y, z, rhw, u, v;
};
// The stride given to DrawPrimitiveUP must match the vertex format of DrawSample: four position
// floats and one pair of texture coordinates, 24 bytes without padding.
static_assert(sizeof(TSampleVertex) == 24);

// The corners of the two triangles over the rectangle and their texture
// coordinates before the shift.
struct TCorner
{
    bool bRight, bBottom;
};
// Both triangles run clockwise on the screen, the winding that Direct3D's default culling keeps.
constexpr TCorner kCorners[6] = {{false, false}, {true, false}, {true, true},
                                 {false, false}, {true, true},  {false, true}};

// The radius of the Box-Muller transform for one uniform draw.
float BoxMullerRadius(float u)
{
    // u must be above 0, where the logarithm is finite. The callers draw from 0.0001 upwards,
    // which bounds the radius at sqrt(-2 ln 0.0001), about 4.29; a u near 1 gives a radius near 0.
    return static_cast<float>(std::sqrt(-2.0 * std::log(static_cast<double>(u))));
}

UINT AbsoluteSize(int size)
{
    // Negating in unsigned arithmetic also works for the smallest int, whose positive counterpart
    // does not fit an int.
    return size < 0 ? 0u - static_cast<UINT>(size) : static_cast<UINT>(size);
}

// A format missing from this list counts as having alpha, which costs only the clear and the blend
// of the first draw in RenderPass.
bool HasNoAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}
}

float RandomFloat(float min, float max)
{
    // The Windows C runtime's rand returns 0 to 32767, so both min and max can come up.
    return static_cast<float>(std::rand() / 32767.0 * (max - min) + min);
}

float GaussianRandom()
{
    // The radius and the angle take separate draws, as the Box-Muller transform needs two
    // independent uniform numbers for a normal one with mean 0 and deviation 1.
    float radius = BoxMullerRadius(RandomFloat(0.0001f, 0.9999f));
    return std::cos(kTwoPi * RandomFloat(0.0f, 1.0f)) * radius;
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int width, int height,
                         bool keepResult, bool scaleWeights)
    : m_pDevice(device), m_pSource(source), m_bKeepResult(keepResult), m_bScaleWeights(scaleWeights)
{
    Construct(source, width, height);
}

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool keepResult,
                         bool scaleWeights)
    : CRandomBlur(device, source, size, size, keepResult, scaleWeights)
{
}

CRandomBlur::~CRandomBlur() = default;

void CRandomBlur::Construct(IDirect3DTexture9* source, int width, int height)
{
    if (!m_pDevice || !source)
    {
        m_bOk = false;
        return;
    }
    // Every blur saves and restores the current targets; they must be there.
    if (FAILED(m_Saved.Save(m_pDevice)))
    {
        LogPrintf("Error in %s, line %u\n", kSourceFile, static_cast<unsigned>(__LINE__));
        m_bOk = false;
    }
    // Nothing was redirected here, so the saved targets are let go instead of restored.
    // Construction continues after a failed save, but m_bOk then makes GetBlurredTexture return
    // null.
    m_Saved.Drop();

    D3DSURFACE_DESC desc = {};
    source->GetLevelDesc(0, &desc);
    UINT w = desc.Width, h = desc.Height;
    if (w == 0 || h == 0)
        LogPrintf("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);
    // The requested size counts only when both numbers are nonzero; otherwise the targets take the
    // size of the source. Signs are dropped: -256 by 128 gives 256 by 128.
    if (width != 0 && height != 0)
    {
        w = AbsoluteSize(width);
        h = AbsoluteSize(height);
    }
    if (w == 0 || h == 0)
        LogPrintf("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);

    // Two targets are needed because a pass may not read the texture it is drawing into.
    for (RefPtr<CManagedTexture>& texture : m_pTextures)
        texture = new CManagedTexture(w, h, 1, desc.Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_bTargetsWithoutAlpha = HasNoAlpha(desc.Format);
    m_Rect = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    m_Viewport = {0, 0, w, h, 0.0f, 1.0f};
    if (w == 0 || h == 0)
        LogPrintf("CRandomBlur constructor. Width: %u; Height: %u\n", w, h);

    FillOffsets();
    SetAmountLimits(5, 4, 0.0001f, 5);
    m_fWeightScale = 1.0f;

    D3DCAPS9 caps = {};
    // If the caps cannot be read, one texture per draw is assumed, which sends every sample
    // through DrawSample.
    m_iTexturesPerDraw = SUCCEEDED(m_pDevice->GetDeviceCaps(&caps)) ? static_cast<int>(caps.MaxSimultaneousTextures) : 1;
    // Four position floats and one u, v pair per texture: 8 textures make 20 floats per vertex and
    // 120 for the six vertices.
    m_iVertexFloats = 4 + 2 * m_iTexturesPerDraw;
    m_Vertices.assign(6 * static_cast<size_t>(m_iVertexFloats), 0.0f);
}

void CRandomBlur::FillOffsets()
{
    g_BlurOffsets.clear();
    g_BlurOffsets.reserve(kOffsetCount);
    for (size_t i = 0; i < kOffsetCount; ++i)
    {
        // The random numbers are drawn in separate statements, which fixes their order, so the
        // same rand seed gives the same table.
        float r1 = BoxMullerRadius(RandomFloat(0.0001f, 0.9999f));
        float c1 = std::cos(kTwoPi * RandomFloat(0.0f, 1.0f));
        float r2 = BoxMullerRadius(RandomFloat(0.0001f, 0.9999f));
        float c2 = std::cos(kTwoPi * RandomFloat(0.0f, 1.0f));
        g_BlurOffsets.emplace_back(c2 * r2, c1 * r1);
    }
}

size_t CRandomBlur::GetOffsetCount()
{
    return g_BlurOffsets.size();
}

void CRandomBlur::ClearOffsets()
{
    // With an empty table SampleShift falls back to a zero offset, so the samples coincide and a
    // pass merely copies its source.
    g_BlurOffsets.clear();
}

const std::vector<D3DXVECTOR2>& CRandomBlur::GetOffsets()
{
    return g_BlurOffsets;
}

void CRandomBlur::SetAmountLimits(int fullPasses, int fullSamples, float spreadPerUnit, int amountLimit)
{
    g_AmountLimits = {fullPasses, fullSamples, spreadPerUnit, amountLimit};
}

void CRandomBlur::SetBlurAmount(int amount)
{
    if (amount != m_iAmount)
        m_bValid = false;
    m_iAmount = amount;
    const SAmountLimits& l = g_AmountLimits;
    if (amount <= 0)
    {
        m_iPasses = 0;
        m_iSamples = 0;
        m_fSpread = 0.0f;
    }
    else if (amount < l.iLimit)
    {
        // The full count times the amount first, then the share: the other
        // order loses a whole pass where 1 / limit rounds down (limit 25).
        const float unit = 1.0f / l.iLimit;
        // A positive amount below the limit means a limit of at least 2, so the division above is
        // by a positive number. Amount 3 with the default limits gives 5 * 3 * 0.2 = 3 passes and
        // 4 * 3 * 0.2 = 2.4, cut to 2 samples. Amount 1 gives 0.8, cut to 0 samples, and
        // GetBlurredTexture then returns the source itself.
        m_iPasses = static_cast<int>(static_cast<float>(l.iFullPasses) * amount * unit);
        m_iSamples = static_cast<int>(static_cast<float>(l.iFullSamples) * amount * unit);
        m_fSpread = kMinimalSpread;
    }
    else
    {
        m_iPasses = l.iFullPasses;
        m_iSamples = l.iFullSamples;
        // With the defaults, amount 25 gives 20 * 0.0001 + 0.000001 = 0.002001 in texture
        // coordinates. The added minimum keeps the amount at the limit above the 1e-7 below which
        // GetBlurredTexture skips drawing.
        m_fSpread = (amount - l.iLimit) * l.fSpreadPerUnit + kMinimalSpread;
    }
}

void CRandomBlur::SetBlurParameters(int passes, int samples, float spread)
{
    // Clamping comes before the comparison, so a negative count passed to a blur already at 0 does
    // not discard the kept result.
    passes = std::max(passes, 0);
    samples = std::max(samples, 0);
    if (passes != m_iPasses || samples != m_iSamples || spread != m_fSpread)
        m_bValid = false;
    m_fSpread = spread;
    m_iPasses = passes;
    m_iSamples = samples;
}

void CRandomBlur::SetSourceTexture(IDirect3DTexture9* texture)
{
    m_pSource = texture;
    // Set even when the same texture is passed again, since its content may differ; the next
    // GetBlurredTexture blurs anew. The targets keep the size and format chosen at construction.
    m_bSourceChanged = true;
}

IDirect3DTexture9* CRandomBlur::GetPassTexture(int index)
{
    // The low bit picks the target, so neighbouring indexes name different textures.
    CManagedTexture* texture = m_pTextures[index & 1].get();
    return texture ? texture->GetTexture() : nullptr;
}

void CRandomBlur::ReportFailure(unsigned line)
{
    // Logs the first of a run of failures only; a successful GetBlurredTexture clears the flag.
    // Without it a lasting failure would write a line on each call.
    if (!m_bFailing)
        LogPrintf("Error in %s, line %u\n", kSourceFile, line);
    m_bFailing = true;
}

// Returns null on failure, the source when there is nothing to blur, and otherwise one of the two
// targets, whose content lasts until the next blur overwrites it.
IDirect3DTexture9* CRandomBlur::GetBlurredTexture()
{
    if (!m_bOk)
        return nullptr;
    if (FAILED(m_Saved.Save(m_pDevice)))
    {
        ReportFailure(__LINE__);
        return nullptr;
    }
    if (m_iSamples <= 0 || m_iPasses <= 0 || std::fabs(m_fSpread) < 1e-7f)
    {
        // Nothing was drawn, so nothing needs putting back.
        m_Saved.Drop();
        m_bFailing = false;
        return m_pSource;
    }
    if (!m_bKeepResult || !m_bValid || m_bSourceChanged)
    {
        m_bSourceChanged = false;
        // Every pass and draw sets the same states: kept for all the passes
        // instead of put back after each draw and set again for the next.
        CRenderStateManager* m = CRenderStateManager::Instance();
        // The flag tells RenderPass and both draw methods to leave out their own PushStates and
        // PopStates, so it must be set before the first pass and cleared after the last.
        m_bStatesShared = SpeedUps::Enabled();
        if (m_bStatesShared)
            m->PushStates();
        // Pass 0 reads the source and writes target 0. Pass i then reads target i + 1, which by
        // parity is the one pass i - 1 wrote, and uses i as the seed to take other offsets.
        HRESULT hr = RenderPass(m_pSource, GetPassTexture(0), 0);
        for (int i = 1; SUCCEEDED(hr) && i < m_iPasses; ++i)
            hr = RenderPass(GetPassTexture(i + 1), GetPassTexture(i), i);
        // The pop comes before the error check, so a failed pass leaves the save levels balanced
        // too.
        if (m_bStatesShared)
            m->PopStates();
        m_bStatesShared = false;
        if (FAILED(hr))
        {
            // Only this result is lost: the next call blurs again.
            ReportFailure(__LINE__);
            m_Saved.Restore();
            m_bValid = false;
            return nullptr;
        }
        if (FAILED(m_Saved.Restore()))
        {
            ReportFailure(__LINE__);
            m_bValid = false;
            return nullptr;
        }
        m_bValid = true;
    }
    else
    {
        m_Saved.Drop();
    }
    m_bFailing = false;
    // The last pass wrote target passes - 1, which has the same parity as passes + 1: after 3
    // passes both 2 and 4 select target 0.
    return GetPassTexture(m_iPasses + 1);
}

D3DXVECTOR2 CRandomBlur::SampleShift(int sample, int seed, const D3DXVECTOR2& mean) const
{
    D3DXVECTOR2 offset(0.0f, 0.0f);
    // Each pass takes the next run of entries, wrapping at the end of the table: seed 2 with 4
    // samples starts at entry 8, so sample 1 is entry 9. RenderPass must use the same indexes for
    // its mean.
    if (!g_BlurOffsets.empty())
        offset = g_BlurOffsets[(static_cast<size_t>(sample) + static_cast<size_t>(seed) * m_iSamples) %
                               g_BlurOffsets.size()];
    // Subtracting the mean keeps the image from drifting as a whole. The half texel, 0.5 / 256 for
    // a target 256 wide, aligns Direct3D 9 pixel centres with texel centres.
    return D3DXVECTOR2((offset.x - mean.x) * m_fSpread + 0.5f / m_Rect.right,
                       (offset.y - mean.y) * m_fSpread + 0.5f / m_Rect.bottom);
}

HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* source, IDirect3DTexture9* target, int seed)
{
    if (!target)
        return E_FAIL;
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = target->GetSurfaceLevel(0, &level);
    if (FAILED(hr))
        return hr;
    hr = m_pDevice->SetRenderTarget(0, level);
    // The device holds its own reference to the bound target, so the one from GetSurfaceLevel can
    // go at once, whether or not binding it worked.
    level->Release();
    // The draws use no depth, and a bound depth surface smaller than the target would make them
    // invalid.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr))
        return hr;
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
    {
        if (!m_bFailing)
        {
            D3DSURFACE_DESC desc = {};
            target->GetLevelDesc(0, &desc);
            LogPrintf("ViewPort.W = %i, ViewPort.H = %i \n", static_cast<int>(m_Viewport.Width),
                      static_cast<int>(m_Viewport.Height));
            LogPrintf(" Texture.W = %i,  Texture.H = %i \n", static_cast<int>(desc.Width),
                      static_cast<int>(desc.Height));
        }
        return hr;
    }
    // The samples are added onto black. In a target without alpha the
    // first draw, written as it is, gives what adding it onto the cleared
    // target gives, so neither the clear nor that draw's blend is needed.
    const bool replaceFirst = m_bTargetsWithoutAlpha && SpeedUps::Enabled();
    if (!replaceFirst)
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

    CRenderStateManager* m = CRenderStateManager::Instance();
    if (!m_bStatesShared)
        m->PushStates();
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, replaceFirst ? FALSE : TRUE);
    m->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m->SetRenderState(D3DRS_ZENABLE, FALSE);
    m->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

    const int n = m_iSamples;
    D3DXVECTOR2 sum(0.0f, 0.0f);
    if (!g_BlurOffsets.empty())
        for (int j = 0; j < n; ++j)
            sum += g_BlurOffsets[(static_cast<size_t>(seed) * n + j) % g_BlurOffsets.size()];
    // n is at least 1 here, because GetBlurredTexture returns before any pass when there are no
    // samples.
    const D3DXVECTOR2 mean = sum / static_cast<float>(n);
    // The weights add up to 1, four samples of 0.25 for example, so brightness is kept unless the
    // scale changes it.
    float weight = 1.0f / n;
    if (m_bScaleWeights)
        weight *= m_fWeightScale;

    for (int j = 0; j < n;)
    {
        // From the second draw on, blending must be on even if the first one replaced the target,
        // or each draw would erase the samples before it.
        if (j > 0)
            m->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        int remaining = n - j;
        if (remaining < 2 || m_iTexturesPerDraw < 2)
        {
            DrawSample(weight, SampleShift(j, seed, mean), source);
            ++j;
        }
        else
        {
            // With 8 textures per draw, 10 samples become a draw of 8 and one of 2; 9 samples
            // become a draw of 8 and a single DrawSample.
            int count = std::min(m_iTexturesPerDraw, remaining);
            DrawSamples(j, count, seed, source, weight, mean);
            j += count;
        }
    }
    if (!m_bStatesShared)
        m->PopStates();
    return S_OK;
}

HRESULT CRandomBlur::DrawSample(float weight, const D3DXVECTOR2& shift, IDirect3DTexture9* source)
{
    const float r = static_cast<float>(m_Rect.right), b = static_cast<float>(m_Rect.bottom);
    TSampleVertex vertices[6];
    for (int i = 0; i < 6; ++i)
    {
        const TCorner& c = kCorners[i];
        vertices[i] = {c.bRight ? r : 0.0f, c.bBottom ? b : 0.0f, 0.0f, 1.0f, shift.x + (c.bRight ? 1.0f : 0.0f),
                       shift.y + (c.bBottom ? 1.0f : 0.0f)};
    }

    CRenderStateManager* m = CRenderStateManager::Instance();
    if (!m_bStatesShared)
        m->PushStates();
    // Shifts push coordinates outside 0 to 1; mirroring reads reflected pixels near the edge
    // there, where wrapping would bring in the opposite side.
    m->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    m->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    m->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, source);
    const DWORD w = ColorChannelByte(weight);
    m->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000 | (w << 16) | (w << 8) | w);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // A weight within 0.00001 of 1 takes the texel unchanged and spares the multiplication.
    m->SetTextureStageState(0, D3DTSS_COLOROP,
                            std::fabs(1.0f - weight) < 0.00001f ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m->SetRenderState(D3DRS_ZENABLE, FALSE);
    m->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TSampleVertex));
    // In the next pass this source may be the render target, so it must not stay bound as a
    // texture.
    m_pDevice->SetTexture(0, nullptr);
    if (!m_bStatesShared)
        m->PopStates();
    return hr;
}

HRESULT CRandomBlur::DrawSamples(int first, int count, int seed, IDirect3DTexture9* source, float weight,
                                 const D3DXVECTOR2& mean)
{
    // m_Vertices has room for m_iTexturesPerDraw coordinate pairs per vertex; a larger count would
    // write past its vertex.
    if (count < 2 || count > m_iTexturesPerDraw)
        return E_FAIL;
    const float r = static_cast<float>(m_Rect.right), b = static_cast<float>(m_Rect.bottom);
    for (int i = 0; i < 6; ++i)
    {
        const TCorner& c = kCorners[i];
        // The stride stays the same when count is smaller. The unused pairs keep old values, which
        // no active stage reads.
        float* v = &m_Vertices[static_cast<size_t>(i) * m_iVertexFloats];
        v[0] = c.bRight ? r : 0.0f;
        v[1] = c.bBottom ? b : 0.0f;
        v[2] = 0.0f;
        v[3] = 1.0f;
        for (int j = 0; j < count; ++j)
        {
            D3DXVECTOR2 shift = SampleShift(first + j, seed, mean);
            v[4 + 2 * j] = shift.x + (c.bRight ? 1.0f : 0.0f);
            v[5 + 2 * j] = shift.y + (c.bBottom ? 1.0f : 0.0f);
        }
    }

    // Stages beyond the eighth do not exist; the state cache refuses them.
    const int stages = std::min(count, kMaxStages);
    CRenderStateManager* m = CRenderStateManager::Instance();
    if (!m_bStatesShared)
        m->PushStates();
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // Stage 0 starts the sum with weight * texel. For weight 0.25 and texels 0.8 and 0.4 it yields
    // 0.2, and stage 1 adds 0.1 to make 0.3.
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (int i = 1; i < stages; ++i)
    {
        // current + weight × texel: the current alpha is the weight.
        m->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m->SetTextureStageState(i, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        m->SetTextureStageState(i, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
        // Each stage must pass the weight on as its alpha, because the next stage multiplies its
        // texel by the current alpha.
        m->SetTextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        m->SetTextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    for (int i = 0; i < stages; ++i)
    {
        m_pDevice->SetTexture(i, source);
        m->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
        m->SetSamplerState(i, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        m->SetSamplerState(i, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    }
    // Disabling the stage after the last one ends the cascade; when all eight are in use there is
    // none to disable.
    if (stages < kMaxStages)
    {
        m->SetTextureStageState(stages, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(stages, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    const DWORD w = ColorChannelByte(weight);
    // Unlike in DrawSample, the alpha byte holds the weight too, as the stages above take their
    // factor from it.
    m->SetRenderState(D3DRS_TEXTUREFACTOR, (w << 24) | (w << 16) | (w << 8) | w);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m->SetRenderState(D3DRS_ZENABLE, FALSE);
    m->SetRenderState(D3DRS_DEPTHBIAS, 0);
    // The format declares all the coordinate pairs the buffer has, not just count, so that it
    // agrees with the stride.
    m_pDevice->SetFVF(D3DFVF_XYZRHW | GetTextureFVF(m_iTexturesPerDraw));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_Vertices.data(),
                                            static_cast<UINT>(m_iVertexFloats * sizeof(float)));
    for (int i = 0; i < stages; ++i)
        m_pDevice->SetTexture(i, nullptr);
    if (!m_bStatesShared)
        m->PopStates();
    return hr;
}

DWORD CRandomBlur::GetTextureFVF(int count)
{
    if (count < 0 || count > kMaxStages)
    {
        LogPrintf("CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return 0;
    }
    // The count sits in its own bit field of the format: 3 becomes 0x300, the value of
    // D3DFVF_TEX3.
    return static_cast<DWORD>(count) << D3DFVF_TEXCOUNT_SHIFT;
}
