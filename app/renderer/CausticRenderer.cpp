// The caustic renderer: its target, shader and mip-brightness texture, the
// shader constants of the caustic pass and the projection of the pattern
// onto receiving objects.

#include "CausticRenderer.h"

#include "Engine/Camera.h"
#include "Engine/ComRelease.h"
#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TextureTools.h"
#include "Engine/TuningControl.h"

#include "WaterWindow.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// RandomFloat is the engine's (src/Graphics/RandomBlur.cpp); a second
// definition here would clash with it when the program links.

namespace
{
// Clip space of the projection to texture coordinates (v down).
const D3DXMATRIX kTextureBias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                              0.0f, 1.0f);

// The water vertex as the shader reads it.
const D3DVERTEXELEMENT9 kCausticDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
}

// D3DXMATRIX leaves its elements unset by default, so all three start as identity. The view keeps
// that value until UpdateMatrices runs with a projection camera set.
CausticRenderer::CausticRenderer()
{
    D3DXMatrixIdentity(&m_matCausticView);
    D3DXMatrixIdentity(&m_matProjection);
    D3DXMatrixIdentity(&m_matTranslation);
}

// Only the shader, declaration and texture are released here. The device and the projection camera
// are plain pointers that must outlive their last use by this object.
CausticRenderer::~CausticRenderer()
{
    SafeRelease(m_pVertexShader);
    SafeRelease(m_pDeclaration);
    SafeRelease(m_pCausticTexture);
}

bool CausticRenderer::Init(float brightStart, int width, int height, float brightStep)
{
    // Cleared first, so that a second Init that fails leaves BeginRender and SetupProjection
    // refusing to work. Whatever the earlier steps created stays until the next call or the
    // destructor.
    m_bReady = false;
    m_pDevice = CRenderStateManager::Instance()->GetDevice();
    // The sizes are cast to UINT below, where -1 would become 4294967295, so anything not positive
    // is turned away here.
    if (!m_pDevice || width <= 0 || height <= 0)
        return false;
    if (FAILED(m_RenderTarget.Create(m_pDevice, false, static_cast<UINT>(width), static_cast<UINT>(height))))
        return false;
    if (!LoadShader())
    {
        LogPrintf("FAILED to load caustic vertex shader\n");
        return false;
    }
    if (FAILED(CreateTexture(brightStart, brightStep)))
    {
        LogPrintf("FAILED to create caustic texture\n");
        return false;
    }
    m_bReady = true;
    return true;
}

// Assembles the shader text, creates the shader object, then its declaration. If neither source
// assembles, the previous shader and declaration are kept; once assembly succeeds they are
// replaced, and a later failure leaves no shader.
bool CausticRenderer::LoadShader()
{
    if (!m_pDevice)
        m_pDevice = CRenderStateManager::Instance()->GetDevice();
    if (!m_pDevice)
        return false;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // Starting from failure sends a missing file straight into the resource branch.
    HRESULT hr = E_FAIL;
    if (GetFileAttributesA(kShaderName) != INVALID_FILE_ATTRIBUTES)
        hr = D3DXAssembleShaderFromFileA(kShaderName, nullptr, nullptr, 0, &code, &errors);
    if (FAILED(hr))
    {
        // The resource call writes to the same pointer, so a buffer left by the file attempt has
        // to go first or it would leak.
        SafeRelease(code);
        // The file's errors are kept when the resource is missing as well.
        ID3DXBuffer* resourceErrors = nullptr;
        hr = D3DXAssembleShaderFromResourceA(nullptr, "CAUSTIC.VSH", nullptr, nullptr, 0, &code, &resourceErrors);
        if (resourceErrors)
        {
            SafeRelease(errors);
            errors = resourceErrors;
        }
    }
    if (FAILED(hr) || !code)
    {
        LogPrintf("FAILED to load caustic vertex shader %s\n", kShaderName);
        if (errors && errors->GetBufferPointer())
            LogPrintf("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        SafeRelease(errors);
        SafeRelease(code);
        return false;
    }
    // This buffer can exist even after success: it may hold warnings, or the errors of a bad file
    // that the resource then replaced.
    SafeRelease(errors);
    SafeRelease(m_pVertexShader);
    SafeRelease(m_pDeclaration);
    hr = m_pDevice->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pVertexShader);
    // The device has taken what it needs from the byte code, so the buffer goes whether or not
    // creation succeeded.
    code->Release();
    if (FAILED(hr))
    {
        LogPrintf("FAILED to create caustic vertex shader: %s\n", DXErrorName(hr));
        return false;
    }
    hr = m_pDevice->CreateVertexDeclaration(kCausticDeclaration, &m_pDeclaration);
    if (FAILED(hr))
    {
        LogPrintf("FAILED to create caustic vertex declaration: %s\n", DXErrorName(hr));
        // Shader and declaration are bound as a pair, so one is not kept without the other.
        SafeRelease(m_pVertexShader);
        return false;
    }
    return true;
}

HRESULT CausticRenderer::CreateTexture(float brightStart, float brightStep)
{
    // The old texture goes before the new one is tried, and the sizes drop to 0 with it, so after
    // a failure both agree that there is none.
    SafeRelease(m_pCausticTexture);
    m_uTextureWidth = m_uTextureHeight = 0;
    if (!m_pDevice)
        m_pDevice = CRenderStateManager::Instance()->GetDevice();
    if (!m_pDevice)
        return E_FAIL;
    // Asking for 0 levels gives the full chain, nine levels from 256 down to 1. The managed pool
    // allows each level to be written directly and keeps the texture across a device reset.
    HRESULT hr = D3DXCreateTexture(m_pDevice, kCausticTextureSize, kCausticTextureSize, 0, 0, D3DFMT_X8R8G8B8,
                                   D3DPOOL_MANAGED, &m_pCausticTexture);
    if (FAILED(hr))
    {
        m_pCausticTexture = nullptr;
        return hr;
    }
    m_uTextureWidth = m_uTextureHeight = kCausticTextureSize;
    const DWORD levels = m_pCausticTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(m_pCausticTexture->GetLevelDesc(level, &desc)) ||
            FAILED(m_pCausticTexture->GetSurfaceLevel(level, &surface)))
            continue;
        // With a start of 0.1 and a step of 0.05, level 0 is 0.1 and level 8, a single texel, is
        // 0.5.
        const float grey = brightStart + level * brightStep;
        // The outer vector runs over columns and the inner one over rows.
        TextureTools::ColumnArray colours(desc.Width,
                                          std::vector<D3DXVECTOR3>(desc.Height, D3DXVECTOR3(grey, grey, grey)));
        TextureTools::WriteSurface(surface, colours);
        // GetSurfaceLevel added a reference, which would otherwise keep the texture alive.
        surface->Release();
    }
    return S_OK;
}

// The values are copied, so later tuning changes have no effect until this is called again. A
// later Init rebuilds the texture from its own brightness arguments.
void CausticRenderer::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    auto value = [&](const char* name) { return *tuning.FindOrCreate(prefix + name)->GetValueAddress(); };
    float brightStep = value("BrightStep");
    float brightStart = value("BrightStart");
    CreateTexture(brightStart, brightStep);
    m_fProjectionHeight = value("ProjectionHeight");
    m_fProjectionWidth = value("ProjectionWidth");
    m_fNormalScale = value("NormalScale");
    m_fRefraction = value("Refraction");
    m_fBottomHeight = value("BottomHeight");
}

// Takes effect at the next UpdateMatrices, which rebuilds the projection from these two values.
void CausticRenderer::SetProjectionSize(float width, float height)
{
    m_fProjectionWidth = width;
    m_fProjectionHeight = height;
}

IDirect3DTexture9* CausticRenderer::GetRenderTexture()
{
    return m_RenderTarget.GetTexture();
}

HRESULT CausticRenderer::BeginRender()
{
    if (!m_bReady)
        return E_FAIL;
    HRESULT hr = m_RenderTarget.BeginRender();
    // Needs the target to be bound successfully first; on failure the device keeps its previous
    // shader and constants.
    if (SUCCEEDED(hr))
        SetShaderConstants();
    return hr;
}

HRESULT CausticRenderer::EndRender()
{
    return m_RenderTarget.EndRender();
}

void CausticRenderer::SetPassStates(float mipLodBias)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    DWORD lodBits;
    // The sampler state takes a DWORD but expects the bits of a float: 2.0f must arrive as
    // 0x40000000, not as the integer 2.
    std::memcpy(&lodBits, &mipLodBias, sizeof(lodBits));
    states->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, lodBits);
    // Blending between neighbouring levels makes brightness change smoothly with triangle size
    // instead of in steps.
    states->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // One plus one adds each triangle to what is there: two overlapping triangles of 0.2 over a
    // base of 0.49 give 0.89.
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Refraction can fold the grid over itself and reverse a triangle's winding; culling would
    // lose the light it carries.
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    states->GetDevice()->SetPixelShader(nullptr);
}

void CausticRenderer::SetShaderConstants()
{
    if (!m_pDevice)
        return;
    m_pDevice->SetVertexShader(m_pVertexShader);
    m_pDevice->SetVertexDeclaration(m_pDeclaration);

    // Has to come before the matrices are read below, or the constants would describe the previous
    // position and camera.
    UpdateMatrices();
    D3DXVECTOR4 direction(0.0f, 0.0f, -1.0f, 0.0f);
    // The third column of a view matrix is the camera's z axis in world space; w is 0 because this
    // is a direction.
    if (m_pProjectionCamera)
        direction = D3DXVECTOR4(m_matCausticView._13, m_matCausticView._23, m_matCausticView._33, 0.0f);

    D3DXMATRIX transposed, full, inverse;
    // D3DX matrices multiply row vectors. Transposed, each register holds one column, so a dot
    // product with the position gives one output component.
    D3DXMatrixTranspose(&transposed, &m_matTranslation);
    m_pDevice->SetVertexShaderConstantF(0, transposed, 4);
    // Applied from left to right: the water vertex is moved to its world position, then into the
    // camera's view, then scaled into clip space.
    full = m_matTranslation * m_matCausticView * m_matProjection;
    D3DXMatrixTranspose(&transposed, &full);
    m_pDevice->SetVertexShaderConstantF(4, transposed, 4);
    const D3DXVECTOR4 heights(m_fBottomHeight, m_fRefraction, 0.0f, 0.0f);
    m_pDevice->SetVertexShaderConstantF(8, heights, 1);
    m_pDevice->SetVertexShaderConstantF(9, direction, 1);
    D3DXMatrixInverse(&inverse, nullptr, &m_matTranslation);
    // Unlike c0 to c7 this goes in untransposed, so the registers hold rows: for a position of
    // (10, 20, 30), c13 is (-10, -20, -30, 1).
    m_pDevice->SetVertexShaderConstantF(10, inverse, 4);
    const D3DXVECTOR4 scale(m_fNormalScale, m_fNormalScale, 1.0f, 1.0f);
    m_pDevice->SetVertexShaderConstantF(15, scale, 1);
    const D3DXVECTOR4 half(0.5f, 0.0f, 0.0f, 0.0f);
    m_pDevice->SetVertexShaderConstantF(14, half, 1);
    m_pDevice->SetTexture(0, m_pCausticTexture);
}

void CausticRenderer::UpdateMatrices()
{
    D3DXMatrixTranslation(&m_matTranslation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    // Width and height are scale factors, not extents: 0.002 maps 500 units from the axis to the
    // edge of clip space, and a larger value covers less of the world. The z scale of 0 puts every
    // point at depth 0, so nothing is lost to the near or far plane.
    D3DXMatrixScaling(&m_matProjection, m_fProjectionWidth, m_fProjectionHeight, 0.0f);
    if (m_pProjectionCamera)
    {
        // Refreshed before it is read, so that a camera moved since the last frame counts. Without
        // a camera the previous view stays.
        m_pProjectionCamera->UpdateView();
        m_matCausticView = m_pProjectionCamera->GetView();
    }
}

bool CausticRenderer::FindReadRect(const std::vector<D3DXVECTOR3>& corners, RECT* rect)
{
    const UINT width = m_RenderTarget.GetWidth(), height = m_RenderTarget.GetHeight();
    // With no boxes nothing is read, so an empty rectangle is a valid answer and not the
    // whole-target case.
    if (corners.empty())
    {
        *rect = RECT{0, 0, 0, 0};
        return true;
    }
    // The projection is orthographic (its z scale is 0) and the texture
    // coordinates are taken without a divide: a box's corners bound what
    // its inside reaches.
    const D3DXMATRIX toTexture = m_matCausticView * m_matProjection * kTextureBias;
    // The bounds start inside out, so the first corner sets all four.
    float u0 = 1e30f, v0 = 1e30f, u1 = -1e30f, v1 = -1e30f;
    for (const D3DXVECTOR3& corner : corners)
    {
        D3DXVECTOR4 t;
        D3DXVec3Transform(&t, &corner, &toTexture);
        // A NaN or infinite corner cannot be bounded, so the caller is told to use the whole
        // target. The rectangle is not written on this path and must not be read.
        if (!std::isfinite(t.x) || !std::isfinite(t.y))
            return false;
        u0 = std::min(u0, t.x);
        u1 = std::max(u1, t.x);
        v0 = std::min(v0, t.y);
        v1 = std::max(v1, t.y);
    }
    // The sampler clamps: coordinates beyond an edge read the edge's texels.
    CWaterWindow window;
    window.u0 = std::clamp(u0, 0.0f, 1.0f);
    window.u1 = std::clamp(u1, 0.0f, 1.0f);
    window.v0 = std::clamp(v0, 0.0f, 1.0f);
    window.v1 = std::clamp(v1, 0.0f, 1.0f);
    *rect = WaterScissorRect(window, width, height);
    return !(rect->left <= 0 && rect->top <= 0 && rect->right >= static_cast<LONG>(width) &&
             rect->bottom >= static_cast<LONG>(height));
}

// Only sets state; the caller draws afterwards and restores what was there. It reuses the matrices
// of the last UpdateMatrices, so the lookup matches the pattern as it was drawn.
void CausticRenderer::SetupProjection(Camera* viewCamera, Material* material)
{
    if (!m_bReady || !m_pDevice || !viewCamera)
        return;
    CRenderStateManager* states = CRenderStateManager::Instance();
    CDeviceBindings& bindings = states->Bindings();

    Map* receiver = nullptr;
    if (material)
    {
        Map* diffuseAlpha = material->GetDiffuseAlphaMap();
        Map* alpha = material->GetAlphaMap();
        // The combined map wins over the separate alpha map, but one without textures is passed
        // over.
        if (diffuseAlpha && diffuseAlpha->GetTextureCount() > 0)
            receiver = diffuseAlpha;
        else if (alpha && alpha->GetTextureCount() > 0)
            receiver = alpha;
    }
    IDirect3DBaseTexture9* receiverTexture = receiver ? receiver->GetCurrentTexture() : nullptr;

    // Camera space -> world -> the projection camera's orthographic frame
    // -> texture coordinates.
    D3DXMATRIX inverseView;
    // The generated coordinates are in camera space, so the view has to be undone first.
    // viewCamera must therefore hold the same view as the draw.
    D3DXMatrixInverse(&inverseView, nullptr, &viewCamera->GetView());
    // The bias maps clip (0.5, 0.5) to texture coordinates (0.75, 0.25), and the centre of the
    // projection to (0.5, 0.5).
    const D3DXMATRIX textureMatrix = inverseView * m_matCausticView * m_matProjection * kTextureBias;
    states->SetTransform(D3DTS_TEXTURE0, &textureMatrix);

    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Outside the projection the edge texels repeat instead of the pattern tiling. FindReadRect
    // relies on this when it clamps its bounds.
    states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // Two components without a projective divide, which suits an orthographic projection.
    states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    bindings.SetTexture(m_pDevice, 0, GetRenderTexture());

    if (receiverTexture)
    {
        // Stage 1 passes the pattern's colour through and replaces only the alpha, sampled with
        // the receiver's own coordinates and addressing so that the holes line up with the
        // object's normal draw.
        states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, receiver->GetTexCoordIndex());
        states->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, receiver->GetTransformFlags());
        states->SetSamplerState(1, D3DSAMP_ADDRESSU, receiver->GetAddressU());
        states->SetSamplerState(1, D3DSAMP_ADDRESSV, receiver->GetAddressV());
        bindings.SetTexture(m_pDevice, 1, receiverTexture);
        states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // The material is not null here, as a receiver is only found through one.
        states->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(material->GetAlphaReference()));
        states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
        // Turned off explicitly, so that a cut-out set up for an earlier object does not carry
        // over to this one.
        states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    bindings.SetPixelShader(m_pDevice, nullptr);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is 2 x pattern x object colour. A pattern of 0.5 changes nothing, 0.75 lifts a
    // colour of 0.4 to 0.6, and values below 0.5 darken.
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    // The pattern acts as a factor on a colour already drawn; fog would shift that factor toward
    // the fog colour.
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
}
