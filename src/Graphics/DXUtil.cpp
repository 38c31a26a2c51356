#include "Engine/DXUtil.h"

#include "Engine/BufferManager.h"
#include "Engine/RenderStateManager.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Draws textured rectangles in screen space and sets the overlay, gamma and fog state that goes
// with them. DrawTexture sends its vertices from the stack and restores the managed states, while
// DrawRect keeps small shared buffers between calls and leaves its states set. SetGammaRamp works
// from a ramp saved at its first use, passing entries through a function such as GammaScale or
// GammaPower. The fog methods and the overlay helper write through the render state manager.
struct TTextureVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// The size is the stride given to the draw call: six floats and a four-byte colour, in the order
// the vertex format below demands.
static_assert(sizeof(TTextureVertex) == 28);
constexpr DWORD kTextureVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct TRectVertex
{
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(TRectVertex) == 24);
constexpr DWORD kRectVertexFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
const char kRectBufferName[] = "DXUtil::DrwaRect";

// Kept between calls to DrawRect and made again only when missing or orphaned.
std::shared_ptr<CManagedVertexBuffer> g_RectVertices;
std::shared_ptr<CManagedIndexBuffer> g_RectIndices;

// The starting point for each gamma change, filled once by SetGammaRamp.
D3DGAMMARAMP g_SavedGammaRamp;
bool g_bGammaRampNotSaved = true;

DWORD FloatBits(float f)
{
    // SetRenderState takes a DWORD even for float states, so the bit pattern must pass unchanged:
    // 1.0f becomes 0x3F800000, where a plain cast would give 1.
    DWORD bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}
}

namespace DXUtil
{
void DrawTexture(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                 D3DBLEND srcBlend, D3DBLEND destBlend, bool alphaBlend, D3DCOLOR vertexColor)
{
    if (!device)
        return;
    // Moved by half a pixel so that texels map onto pixels exactly.
    const float l = rect.left - 0.5f, t = rect.top - 0.5f, r = rect.right - 0.5f, b = rect.bottom - 0.5f;
    // Two triangles, with the top left and bottom right corners repeated because there are no
    // indices. A rect from 0 to 10 spans -0.5 to 9.5 and so covers pixels 0 to 9.
    const TTextureVertex vertices[6] = {
        {l, t, 0.0f, 1.0f, vertexColor, 0.0f, 0.0f}, {r, t, 0.0f, 1.0f, vertexColor, 1.0f, 0.0f},
        {r, b, 0.0f, 1.0f, vertexColor, 1.0f, 1.0f}, {l, t, 0.0f, 1.0f, vertexColor, 0.0f, 0.0f},
        {r, b, 0.0f, 1.0f, vertexColor, 1.0f, 1.0f}, {l, b, 0.0f, 1.0f, vertexColor, 0.0f, 1.0f},
    };

    CRenderStateManager* m = CRenderStateManager::Instance();
    m->PushStates();
    m->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m->SetRenderState(D3DRS_ZENABLE, FALSE);
    m->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
    m->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    m->SetRenderState(D3DRS_DESTBLEND, destBlend);
    m->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    // The fade value sits in the top byte of the texture factor, where D3DTA_TFACTOR reads alpha:
    // 128 gives 0x80000000.
    const DWORD alphaBits = DWORD(alpha) << 24;
    if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR)
    {
        // Modulate-by-two blend: grey leaves the frame buffer (nearly)
        // unchanged, so fading the texel towards grey fades it out.
        m->SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits | 0x7F7F7F);
        m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        m->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        // Mixes the texel with the grey by the alpha of stage 0. Source and destination are
        // multiplied twice and added, giving 2 * source * destination. At alpha 0 the source is
        // 127/255, so the result is about 0.996 of the frame buffer.
        m->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        m->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        m->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
        // Here the colour is the plain texel and vertexColor plays no part; alpha is the texture's
        // alpha times the fade value, for the blend factors to use.
        m->SetRenderState(D3DRS_TEXTUREFACTOR, alphaBits);
        m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        m->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        m->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    device->SetTexture(0, texture);
    device->SetFVF(kTextureVertexFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // This call leaves stream 0 unset on the device, so a later draw from a vertex buffer must
    // bind its stream again.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TTextureVertex));
    m->PopStates();
}

void DrawTextureBlended(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                        bool additive, bool alphaBlend, D3DCOLOR vertexColor)
{
    // The source factor is fixed at D3DBLEND_SRCALPHA, so DrawTexture takes its plain branch and
    // alpha weighs the texture in both modes.
    DrawTexture(device, rect, texture, alpha, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                alphaBlend, vertexColor);
}

// Covers width by height pixels from the top left corner of the target. There is no push or pop of
// states, so a caller who needs the old ones must save them. No pixel shader is set either: one
// bound by the caller stays active.
void DrawRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return;
    // Slices orphaned by a destroyed pool are made again from the new one.
    if (!g_RectVertices || g_RectVertices->IsOrphaned())
        g_RectVertices = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(TRectVertex), kRectVertexFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
            kRectBufferName);
    if (void* p = g_RectVertices->Lock(true))
    {
        // Rewritten on each call because the size may change. The half pixel matches DrawTexture:
        // a width of 800 ends at 799.5.
        const float w = width - 0.5f, h = height - 0.5f;
        const TRectVertex vertices[4] = {
            {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
            {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
            {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
            {w, h, 0.0f, 1.0f, 1.0f, 1.0f},
        };
        std::memcpy(p, vertices, sizeof(vertices));
    }
    if (!g_RectIndices || g_RectIndices->IsOrphaned())
    {
        g_RectIndices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                      D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                                      kRectBufferName);
        // Filled only on creation, since the indices do not depend on the size. The corners run
        // top left, top right, bottom left, bottom right, so both triangles turn clockwise.
        static const WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
        if (void* p = g_RectIndices->Lock(true))
            std::memcpy(p, kIndices, sizeof(kIndices));
    }

    IDirect3DVertexBuffer9* vertexBuffer = g_RectVertices->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = g_RectIndices->GetBuffer();
    // The slices can exist without a device buffer behind them; then nothing is drawn and no
    // device state has been touched yet.
    if (!vertexBuffer || !indexBuffer)
        return;
    device->SetStreamSource(0, vertexBuffer, g_RectVertices->GetOffset(), sizeof(TRectVertex));
    device->SetIndices(indexBuffer);
    device->SetFVF(kRectVertexFVF);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);

    CRenderStateManager* m = CRenderStateManager::Instance();
    SetScreenOverlayStates(m, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    m->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, g_RectIndices->GetStartIndex(), 2);
}

// The argument picks where stage 0 takes both colour and alpha from, for example D3DTA_TEXTURE in
// DrawRect. Later stages are shut off so that leftovers from earlier drawing cannot alter the
// result. Depth test and depth writes are off: the overlay covers what is there and leaves the
// depth buffer alone.
void SetScreenOverlayStates(CRenderStateManager* m, DWORD argument)
{
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, argument);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        m->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double factor)
{
    if (!device || !function)
        return;
    // The device's ramp is read once, before the first change. Reading it again later would return
    // a ramp that is already adjusted.
    if (g_bGammaRampNotSaved)
    {
        device->GetGammaRamp(0, &g_SavedGammaRamp);
        g_bGammaRampNotSaved = false;
        for (int i = 0; i < 256; ++i)
        {
            g_SavedGammaRamp.red[i] = static_cast<WORD>(g_SavedGammaRamp.red[i] << 8);
            g_SavedGammaRamp.green[i] = static_cast<WORD>(g_SavedGammaRamp.green[i] << 8);
            g_SavedGammaRamp.blue[i] = static_cast<WORD>(g_SavedGammaRamp.blue[i] << 8);
        }
    }
    // Starting from the saved ramp keeps calls from adding up: factor 0.5 twice gives the same
    // picture as once.
    D3DGAMMARAMP ramp = g_SavedGammaRamp;
    // Entries 0 and 1 keep their saved values, whatever the function.
    for (int i = 2; i < 256; ++i)
    {
        ramp.red[i] = static_cast<WORD>(function(g_SavedGammaRamp.red[i], factor));
        ramp.blue[i] = static_cast<WORD>(function(g_SavedGammaRamp.blue[i], factor));
        ramp.green[i] = static_cast<WORD>(function(g_SavedGammaRamp.green[i], factor));
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

int GammaScale(uint16_t entry, double factor)
{
    // A straight line through zero, with the fraction dropped: entry 20000 and factor 0.5 give
    // 10000.
    return static_cast<int>(entry * factor);
}

int GammaPower(uint16_t entry, double factor)
{
    // The entry is brought to the range 0 to 1, raised to 1 / factor and scaled back. Factors
    // above 1 lift the middle tones: 16384 with factor 2 gives 32767. The factor must be above
    // zero.
    return static_cast<int>(std::pow(entry * (1.0 / 65535.0), 1.0 / factor) * 65535.0);
}

// Fog worked out per pixel through the table mode. Fog is switched on whatever the mode, unlike in
// ApplyVertexFog.
void FogState::ApplyPixelFog() const
{
    CRenderStateManager* m = CRenderStateManager::Instance();
    m->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m->SetRenderState(D3DRS_FOGCOLOR, Color);
    m->SetRenderState(D3DRS_FOGTABLEMODE, Mode);
    // Linear fog uses start and end distances; the exponential modes use only the density, so just
    // the values that count are written.
    if (Mode == D3DFOG_LINEAR)
    {
        m->SetRenderState(D3DRS_FOGSTART, FloatBits(Start));
        m->SetRenderState(D3DRS_FOGEND, FloatBits(End));
    }
    else
        m->SetRenderState(D3DRS_FOGDENSITY, FloatBits(Density));
}

void FogState::ApplyVertexFog() const
{
    CRenderStateManager* m = CRenderStateManager::Instance();
    // D3DFOG_NONE turns fog off as a whole here.
    m->SetRenderState(D3DRS_FOGENABLE, Mode != D3DFOG_NONE ? TRUE : FALSE);
    m->SetRenderState(D3DRS_FOGCOLOR, Color);
    m->SetRenderState(D3DRS_FOGVERTEXMODE, Mode);
    if (Mode == D3DFOG_LINEAR)
    {
        m->SetRenderState(D3DRS_FOGSTART, FloatBits(Start));
        m->SetRenderState(D3DRS_FOGEND, FloatBits(End));
    }
    else
        m->SetRenderState(D3DRS_FOGDENSITY, FloatBits(Density));
    // Range fog is only ever switched on; with RangeFog false the state stays as it was.
    if (RangeFog)
        m->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc)
{
    if (!device || !desc)
        return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetRenderTarget(0, &surface)) || !surface)
        return false;
    surface->GetDesc(desc);
    // GetRenderTarget adds a reference. Keeping it would hold the surface alive and make a later
    // device reset fail.
    surface->Release();
    return true;
}
}
