// The standard effect variables a material fills before every pass, and the
// process-wide normalization cube map.
#include "Engine/Material.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Camera.h"

#include <cstring>

namespace
{
// Pairs each variable name an effect may declare with the id that selects its value.
// BindStandardVariables copies the pairs into m_StandardNames, and WriteStandardVariable switches
// on the id, so a new entry also needs a case there: an id without one reaches the default and
// writes nothing.
const std::pair<const char*, int> kStandardNames[] = {
    {"WorldViewProjectionMatrix", kSvWorldViewProjectionMatrix},
    {"ViewProjectionMatrix", kSvViewProjectionMatrix},
    {"WorldViewMatrix", kSvWorldViewMatrix},
    {"WorldMatrix", kSvWorldMatrix},
    {"InverseWorldMatrix", kSvInverseWorldMatrix},
    {"EyePosition", kSvEyePosition},
    {"TextureFactor", kSvTextureFactor},
    {"InverseTransposeWorldMatrix", kSvInverseTransposeWorldMatrix},
    {"NormalizationCubeMap", kSvNormalizationCubeMap},
    {"LightPosition", kSvLightPosition},
    {"LightRangeValues", kSvLightRangeValues},
    {"LightMaterialAmbient", kSvLightMaterialAmbient},
    {"LightMaterialDiffuse", kSvLightMaterialDiffuse},
    {"LightMaterialSpecular", kSvLightMaterialSpecular},
    {"MaterialDiffuse", kSvMaterialDiffuse},
    {"EnvironmentType", kSvEnvironmentType},
    {"InverseTransposeWorldViewMatrix", kSvInverseTransposeWorldViewMatrix},
    {"SpecularType", kSvSpecularType},
    {"InverseTransposeViewMatrix", kSvInverseTransposeViewMatrix},
    {"FogColor", kSvFogColor},
    {"FogDensity", kSvFogDensity},
    {"FogLinearParameters", kSvFogLinearParameters},
    {"Ambient", kSvAmbient},
    {"AmbientColor", kSvAmbientColor},
    {"LightRange", kSvLightRange},
    {"LightDirection", kSvLightDirection},
    {"ShaderLightParameters", kSvShaderLightParameters},
    {"Time", kSvTime},
    {"ProjectionMatrix", kSvProjectionMatrix},
    {"ViewMatrix", kSvViewMatrix},
    {"DepthBias", kSvDepthBias},
    {"ClipPlane", kSvClipPlane},
    {"FogParams", kSvFogParams},
};

// A callback instead of a stored camera, so each lookup gets the camera that is current at that
// moment. It is null until SetMaterialCameraSource is called.
Camera* (*g_pCameraSource)() = nullptr;

// Owned by this namespace from its creation in EnsureNormalizationCubeMap until
// ReleaseNormalizationCubeMap; the pointers handed out carry no reference of their own.
IDirect3DCubeTexture9* g_pNormalizationCube = nullptr;
// Remembers a failed creation or fill, so that later passes neither retry nor log again.
// ReleaseNormalizationCubeMap clears it.
bool g_bNormalizationCubeFailed = false;

// Render states carry floats as raw bits in a DWORD, so the bits are copied, not converted:
// 0x3F800000 becomes 1.0f, where a cast would give 1065353216.0f.
float AsFloat(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Unpacks an ARGB word into (r, g, b, a) in the range 0 to 1. For example 0xFF804000 gives about
// (0.502, 0.251, 0, 1).
D3DXVECTOR4 ColourVector(DWORD colour)
{
    return D3DXVECTOR4(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                       (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
}

D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

D3DXMATRIX Inverted(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return inverse;
}

// Maps a component from -1..1 to 0..255, rounded to nearest: -1 gives 0, 0 gives 0.5 * 255 + 0.5 =
// 128, and 1 gives 255.
BYTE DirectionByte(float c)
{
    c = c * 0.5f + 0.5f;
    // The ends are clamped before the cast, because converting a float outside the range of BYTE
    // is undefined and rounding can push a normalized component slightly past 1.
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    return static_cast<BYTE>(c * 255.0f + 0.5f);
}
}  // namespace

// Passing null detaches the source; GetMaterialCamera then returns null and the eye position is
// written as the origin.
void SetMaterialCameraSource(Camera* (*source)())
{
    g_pCameraSource = source;
}

Camera* GetMaterialCamera()
{
    return g_pCameraSource ? g_pCameraSource() : nullptr;
}

// ---- normalization cube map ------------------------------------------------------

DWORD NormalizationCubeTexel(int face, int x, int y, int edge)
{
    // Spreads the texel index over -1..1 across the face. With an edge of 256, x = 0 gives -1, x =
    // 128 gives 0 and x = 255 gives about 0.992.
    float s = static_cast<float>(x) / edge * 2.0f - 1.0f;
    float t = static_cast<float>(y) / edge * 2.0f - 1.0f;
    D3DXVECTOR3 d;
    // The faces follow the Direct3D order +X, -X, +Y, -Y, +Z, -Z, each fixing one axis at 1 or -1.
    // The signs of s and t must match that layout, or lookups would return mirrored directions.
    // Face 0 at x = y = 128 of 256 gives (1, 0, 0), which is stored as 0x00FF8080.
    switch (face)
    {
    case 0: d = D3DXVECTOR3(1.0f, -t, -s); break;
    case 1: d = D3DXVECTOR3(-1.0f, -t, s); break;
    case 2: d = D3DXVECTOR3(s, 1.0f, t); break;
    case 3: d = D3DXVECTOR3(s, -1.0f, -t); break;
    case 4: d = D3DXVECTOR3(s, -t, 1.0f); break;
    default: d = D3DXVECTOR3(-s, -t, -1.0f); break;
    }
    D3DXVec3Normalize(&d, &d);
    // x goes to red, y to green and z to blue; the top byte stays 0 because X8R8G8B8 ignores it.
    return (static_cast<DWORD>(DirectionByte(d.x)) << 16) | (static_cast<DWORD>(DirectionByte(d.y)) << 8) |
           DirectionByte(d.z);
}

// Writes level 0 of the six faces, one DWORD per texel, so the texture must be lockable and have a
// 32-bit format. It stops at the first failure and returns false, leaving the faces already
// written as they are.
bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube)
{
    if (!cube)
        return false;
    D3DSURFACE_DESC desc;
    if (FAILED(cube->GetLevelDesc(0, &desc)))
        return false;
    // Cube faces are square, so the width serves for both directions.
    const int edge = static_cast<int>(desc.Width);
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        if (FAILED(hr))
        {
            LogPrintf("FAILED to get normalization cube map face: %s\n", DXErrorName(hr));
            return false;
        }
        D3DLOCKED_RECT locked;
        hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
        {
            LogPrintf("FAILED to lock normalization cube map face: %s\n", DXErrorName(hr));
            // GetCubeMapSurface added a reference, which has to be given back on this early return
            // too.
            surface->Release();
            return false;
        }
        BYTE* row = static_cast<BYTE*>(locked.pBits);
        // Rows are stepped by Pitch in bytes, since a locked row may be longer than edge * 4
        // bytes.
        for (int y = 0; y < edge; ++y, row += locked.Pitch)
        {
            DWORD* texel = reinterpret_cast<DWORD*>(row);
            for (int x = 0; x < edge; ++x)
                texel[x] = NormalizationCubeTexel(face, x, y, edge);
        }
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

// Returns whatever exists without creating it, so the result may be null. The caller gets no extra
// reference.
IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return g_pNormalizationCube;
}

IDirect3DCubeTexture9* EnsureNormalizationCubeMap(IDirect3DDevice9* device)
{
    // Tested before the pointer, because after a failed fill the texture is still held in
    // g_pNormalizationCube and must not be handed out.
    if (g_bNormalizationCubeFailed)
        return nullptr;
    if (g_pNormalizationCube)
        return g_pNormalizationCube;
    // A null device is turned into an error code so that it takes the same logging and latching
    // path as a failed creation. The managed pool allows the later LockRect and lets the contents
    // survive a device reset.
    HRESULT hr = device ? device->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                    &g_pNormalizationCube, nullptr)
                        : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        LogPrintf("Failed to create normalization cube map: %s\n", DXErrorName(hr));
        g_pNormalizationCube = nullptr;
        g_bNormalizationCubeFailed = true;
        return nullptr;
    }
    // Counted in the created-texture and the total counters: six faces.
    CRenderStateManager::Instance()->AddCreatedTextureBytes(
        CRenderStateManager::GetCubeTextureMemorySize(g_pNormalizationCube));
    if (!FillNormalizationCubeMap(g_pNormalizationCube))
    {
        g_bNormalizationCubeFailed = true;
        return nullptr;
    }
    return g_pNormalizationCube;
}

// Resets the failure flag along with the texture, so the next EnsureNormalizationCubeMap starts
// afresh, for instance with a new device.
void ReleaseNormalizationCubeMap()
{
    if (g_pNormalizationCube)
        g_pNormalizationCube->Release();
    g_pNormalizationCube = nullptr;
    g_bNormalizationCubeFailed = false;
}

// ---- binding ------------------------------------------------------------------------

void MaterialEffect::BindStandardVariables(Technique& technique, std::vector<StandardBinding>& bindings)
{
    // Repeated on each bind; assigning by name makes that harmless, and names already in the map
    // from elsewhere are kept and looked up too.
    for (const auto& [name, id] : kStandardNames)
        m_StandardNames[name] = id;
    // Appends without clearing. Callers that rebind the main technique clear the list first, while
    // BindAmbientSamplers relies on appending to add the ambient technique's variables to the same
    // list.
    for (const auto& [name, id] : m_StandardNames)
        if (technique.FindVariable(name))
            bindings.emplace_back(technique.GetVariable(name), id);
}

// Runs through the variables of the main and, for per-light materials, the ambient technique.
// lightIndex matters only to the light variables and may be -1 for no light.
void MaterialEffect::UpdateStandardVariables(int lightIndex)
{
    for (const StandardBinding& binding : m_StandardBindings)
        if (binding.first)
            WriteStandardVariable(*binding.first, binding.second, lightIndex);
}

// Reads its values from the state manager at the moment of the call, so transforms and render
// states must be set before it runs, and it must run before the pass that uses the variable is
// applied.
void MaterialEffect::WriteStandardVariable(EffectVariable& variable, int id, int lightIndex)
{
    CRenderStateManager* states = m_pStateManager;
    const D3DXMATRIX& world = *states->GetTransform(D3DTS_WORLD);
    const D3DXMATRIX& view = *states->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *states->GetTransform(D3DTS_PROJECTION);
    switch (id)
    {
    case kSvWorldViewProjectionMatrix:
        // Direct3D math multiplies row vectors, hence the order world, view, projection. The
        // transpose puts each column into one shader register, so that a vertex shader can
        // transform with one dot product per register.
        variable.SetMatrix(Transposed(world * view * projection));
        break;
    case kSvViewProjectionMatrix:
        variable.SetMatrix(Transposed(view * projection));
        break;
    case kSvWorldViewMatrix:
        variable.SetMatrix(Transposed(world * view));
        break;
    case kSvWorldMatrix:
        variable.SetMatrix(Transposed(world));
        break;
    case kSvInverseWorldMatrix:
        variable.SetMatrix(Transposed(Inverted(world)));
        break;
    case kSvEyePosition:
    {
        // Stays at the origin when there is no camera or the camera has no position.
        D3DXVECTOR4 eye(0.0f, 0.0f, 0.0f, 0.0f);
        if (Camera* camera = GetMaterialCamera())
            if (const D3DXVECTOR3* p = camera->GetWorldPosition())
                eye = D3DXVECTOR4(p->x, p->y, p->z, 0.0f);
        variable.SetVector(eye);
        break;
    }
    case kSvTextureFactor:
    {
        // A present diffuse map wins, then a projection map; the diffuse-alpha map is the default.
        // Its byte option lands in the alpha byte, so 0x80 is written as 0x80000000.
        const DiffuseMap* map = m_pDiffuseAlphaMap.get();
        if (IsMapPresent(kMapDiffuse))
            map = m_pDiffuseMap.get();
        else if (IsMapPresent(kMapProjection))
            map = m_pProjectionMap.get();
        variable.SetDword(static_cast<DWORD>(map->GetByteOption()) << 24);
        break;
    }
    case kSvInverseTransposeWorldMatrix:
        // The inverse transpose would be transposed once more for upload, and the two transposes
        // cancel out, so the plain inverse is written.
        variable.SetMatrix(Inverted(world));
        break;
    case kSvNormalizationCubeMap:
        // When the cube map can't be had the variable keeps its earlier texture.
        if (IDirect3DCubeTexture9* cube = EnsureNormalizationCubeMap(states->GetDevice()))
            variable.SetTexture(cube);
        break;
    case kSvMaterialDiffuse:
    {
        // Zeroed first, so that without a device the variable becomes black with zero alpha.
        D3DMATERIAL9 material = {};
        if (states->GetDevice())
            states->GetDevice()->GetMaterial(&material);
        variable.SetVector(D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b,
                                       material.Diffuse.a));
        break;
    }
    case kSvEnvironmentType:
        variable.SetDword(m_pEnvironmentMap->GetCubeTexture() ? 3 : 2);
        break;
    case kSvInverseTransposeWorldViewMatrix:
        variable.SetMatrix(Inverted(world * view));
        break;
    case kSvSpecularType:
        variable.SetDword(m_pSpecularMap->GetCubeTexture() ? 3 : 2);
        break;
    case kSvInverseTransposeViewMatrix:
        variable.SetMatrix(Inverted(view));
        break;
    case kSvFogColor:
        variable.SetVector(ColourVector(states->GetRenderState(D3DRS_FOGCOLOR)));
        break;
    case kSvFogDensity:
    {
        float density = AsFloat(states->GetRenderState(D3DRS_FOGDENSITY));
        variable.SetVector(D3DXVECTOR4(density, density, density, density));
        break;
    }
    case kSvFogLinearParameters:
    {
        float start = AsFloat(states->GetRenderState(D3DRS_FOGSTART));
        float end = AsFloat(states->GetRenderState(D3DRS_FOGEND));
        // Linear fog is (end - distance) / (end - start), split here into a scale and the end.
        // Start 10 and end 60 give 0.02 and 60; at distance 35 the shader gets 25 * 0.02 = 0.5.
        variable.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0.0f, 0.0f));
        break;
    }
    case kSvAmbient:
        // Written as the packed word; kSvAmbientColor writes the same state unpacked into floats.
        variable.SetDword(states->GetRenderState(D3DRS_AMBIENT));
        break;
    case kSvAmbientColor:
        variable.SetVector(ColourVector(states->GetRenderState(D3DRS_AMBIENT)));
        break;
    case kSvTime:
    {
        float time = static_cast<float>(m_Timer.GetTime());
        variable.SetVector(D3DXVECTOR4(time, time, time, time));
        break;
    }
    case kSvProjectionMatrix:
        variable.SetMatrix(Transposed(projection));
        break;
    case kSvViewMatrix:
        variable.SetMatrix(Transposed(view));
        break;
    case kSvDepthBias:
        variable.SetVector(D3DXVECTOR4(AsFloat(states->GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f));
        break;
    case kSvClipPlane:
    {
        // With plane 0 disabled, (0, 0, 0, 1) gives a distance of 1 for any point with w = 1, so
        // nothing is clipped.
        D3DXVECTOR4 plane(0.0f, 0.0f, 0.0f, 1.0f);
        // Bit 0 of the enable mask stands for plane 0. GetClipPlane fills four floats, which cover
        // x to w of the vector.
        if ((states->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && states->GetDevice())
            states->GetDevice()->GetClipPlane(0, &plane.x);
        variable.SetVector(plane);
        break;
    }
    case kSvFogParams:
    {
        float start = AsFloat(states->GetRenderState(D3DRS_FOGSTART));
        float end = AsFloat(states->GetRenderState(D3DRS_FOGEND));
        // The fog mode is an integer state and is converted by value, whereas density, start and
        // end are float bits and go through AsFloat.
        variable.SetVector(D3DXVECTOR4(static_cast<float>(states->GetRenderState(D3DRS_FOGVERTEXMODE)),
                                       AsFloat(states->GetRenderState(D3DRS_FOGDENSITY)),
                                       1.0f / (end - start), end));
        break;
    }
    case kSvLightPosition:
    case kSvLightRangeValues:
    case kSvLightMaterialAmbient:
    case kSvLightMaterialDiffuse:
    case kSvLightMaterialSpecular:
    case kSvLightRange:
    case kSvLightDirection:
    case kSvShaderLightParameters:
        WriteLightVariable(variable, id, lightIndex);
        break;
    default:
        break;
    }
}
