// Environment maps: a cube from a DDS file or from six face images, shared
// through the process-wide cube cache, and the reflection texture matrix.

#include "Engine/Map.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ResourceManager.h"
#include "Engine/TextTools.h"
#include "Engine/TextureLoading.h"

#include <d3dx9.h>

#include <cctype>
#include <unordered_map>

// Has to be a macro: __LINE__ then gives the line of the call, where a function would log its own
// line each time.
#define TW_LOG_ERROR_HERE() LogPrintf("Error in %s, line %u\n", "TexMapEnvironment.cpp", __LINE__)

namespace
{
// Never destroyed: the cubes may only be released while Direct3D is still
// loaded, which EnvironmentCubeCache::Clear is for.
std::unordered_map<std::string, IDirect3DCubeTexture9*>& Cubes()
{
    static auto* cubes = new std::unordered_map<std::string, IDirect3DCubeTexture9*>;
    return *cubes;
}

}

// ---- EnvironmentCubeCache -------------------------------------------------------------

IDirect3DCubeTexture9* EnvironmentCubeCache::Find(const std::string& name)
{
    // The pointer returned is borrowed from the cache. A caller that keeps it needs its own
    // reference, which SetCubeTexture takes.
    auto it = Cubes().find(name);
    return it == Cubes().end() ? nullptr : it->second;
}

// Takes over one reference from the caller. A different cube under the same name is released and
// replaced; inserting the same cube again drops the extra reference, so the cache holds exactly
// one per entry.
void EnvironmentCubeCache::Insert(const std::string& name, IDirect3DCubeTexture9* cube)
{
    IDirect3DCubeTexture9*& slot = Cubes()[name];
    if (slot && slot != cube)
        slot->Release();
    else if (slot == cube && cube)
        cube->Release();  // the cache already holds one reference to it
    slot = cube;
}

// Gives up only the cache's own references; a cube still held by a map lives on until that map
// releases it.
void EnvironmentCubeCache::Clear()
{
    for (auto& entry : Cubes())
        if (entry.second)
            entry.second->Release();
    Cubes().clear();
}

size_t EnvironmentCubeCache::GetCount()
{
    return Cubes().size();
}

// ---- EnvironmentMap -------------------------------------------------------------------

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_pCube(other.m_pCube)
{
    // Both maps release the cube in their destructors, so the copy needs a reference of its own.
    if (m_pCube)
        m_pCube->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    Map::operator=(other);
    // The new cube gains its reference before the old one is released. Two different maps may
    // share one cube, and the reverse order could destroy it in between.
    if (other.m_pCube)
        other.m_pCube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    m_pCube = other.m_pCube;
    m_bCubeComplete = other.m_bCubeComplete;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_pCube)
        m_pCube->Release();
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    // The map takes its own reference and the caller keeps its own. Adding before releasing also
    // makes it harmless to set the cube the map already holds.
    if (cube)
        cube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    m_pCube = cube;
    m_bCubeComplete = true;
}

// These flags make the fixed function generate the coordinates in camera space, so the mesh's
// texture coordinates are not used: a reflection vector for a cube, the normal for a sphere map.
DWORD EnvironmentMap::GetTexCoordIndex() const
{
    return m_pCube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

// A cube is looked up by a three-component direction, a sphere map by a 2D position. Both need the
// matrix, so unlike the base this never disables the transform.
DWORD EnvironmentMap::GetTransformFlags() const
{
    return m_pCube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture() const
{
    if (m_pCube)
        return m_pCube;
    return GetFirstTexture();
}

// Turns a camera-space reflection vector back into world space, then into the cube's axes. The
// rotation and the mirroring together swap Y and Z: a world direction of (0, 0, 1) becomes (0, 1,
// 0), which looks up the positive Y face.
D3DXMATRIX EnvironmentMap::CubeMatrixForView(const D3DXMATRIX& view)
{
    static const D3DXMATRIX toCube = [] {
        D3DXMATRIX rotation, scaling;
        D3DXMatrixRotationX(&rotation, -D3DX_PI / 2.0f);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        return D3DXMATRIX(rotation * scaling);
    }();
    D3DXMATRIX inverse;
    // A view that cannot be inverted falls back to identity, so the result is still a usable
    // matrix.
    if (!D3DXMatrixInverse(&inverse, nullptr, &view))
        D3DXMatrixIdentity(&inverse);
    // Reflection vectors are directions, so the camera's position must not shift them.
    inverse._41 = inverse._42 = inverse._43 = 0.0f;
    return inverse * toCube;
}

// Maps normal components from -1..1 to 0..1 with V pointing down: x = 0, y = 0 hits the middle at
// (0.5, 0.5), and y = 1 gives v = 0. The offset sits in the fourth row because generated normals
// have three components.
const D3DXMATRIX& EnvironmentMap::SphereMapMatrix()
{
    static const D3DXMATRIX sphere(0.5f, 0.0f, 0.0f, 0.0f,
                                   0.0f, -0.5f, 0.0f, 0.0f,
                                   0.0f, 0.0f, 1.0f, 0.0f,
                                   0.5f, 0.5f, 0.0f, 1.0f);
    return sphere;
}

// Called once per name of a record. A DDS file yields a whole cube at once; otherwise each call
// fills one face and the sixth publishes the cube. The return value is only the flat 2D texture,
// so null does not mean failure: a cube reaches the caller through the cache.
IDirect3DTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const TextureData& data,
                                        const TextureLoadRequest& request)
{
    if (!device)
        device = CRenderStateManager::Instance()->GetDevice();
    CRenderStateManager* manager = CRenderStateManager::Instance();

    if (ToUpperAscii(FileExtension(request.strName)) == ".DDS")
    {
        IDirect3DCubeTexture9* cube = nullptr;
        HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(device, data.pData, data.uLength, &cube);
        if (FAILED(hr) || !cube)
        {
            LogPrintf("Error creating EnvironmentMap %s: %s\n", request.strName.c_str(),
                      DXErrorName(hr));
            return nullptr;
        }
        manager->AddLoadedTextureBytes(CRenderStateManager::GetCubeTextureMemorySize(cube));
        CResourceManager::Instance()->AddTexture(request.strName.c_str(), cube);
        // The map adds its own reference first, leaving the creation reference for the cache to
        // take over.
        SetCubeTexture(cube);
        EnvironmentCubeCache::Insert(m_strName, cube);  // takes the creation reference
        return nullptr;
    }

    // Face images.
    if (m_bCubeComplete)
        return nullptr;
    // Seven names mean one flat image plus six faces; with six, the first image serves as both the
    // flat texture and face 0.
    bool big = request.iCount > 6;
    D3DFORMAT format = ChooseOpaqueFormat(device);
    IDirect3DTexture9* flat = nullptr;
    if (request.iIndex == 0)
    {
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device, data.pData, data.uLength, request.uWidth, request.uHeight, 1, 0, format,
            D3DPOOL_MANAGED, GetTextureFilter(), D3DX_DEFAULT, 0, nullptr, nullptr, &flat);
        if (FAILED(hr) || !flat)
        {
            flat = nullptr;
            TW_LOG_ERROR_HERE();
            LogPrintf("Error creating EnvironmentMap %s: %s\n", request.strName.c_str(),
                      DXErrorName(hr));
        }
        else
        {
            manager->AddLoadedTextureBytes(CRenderStateManager::GetTextureMemorySize(flat));
        }
        // With more than six names the first is a plain 2D environment
        // texture and the faces follow it.
        if (big)
            return flat;
    }

    if (!m_pCube)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        HRESULT hr = D3DXCreateCubeTexture(device, request.uWidth, 1, 0, format, D3DPOOL_MANAGED,
                                           &cube);
        if (FAILED(hr) || !cube)
        {
            LogPrintf("Warning: Can't create cube environment map!\n");
            // Marks the cube as finished so that the remaining face images return early instead of
            // retrying the creation.
            m_bCubeComplete = true;
            if (flat)
                flat->Release();
            return nullptr;
        }
        manager->AddCreatedTextureBytes(CRenderStateManager::GetCubeTextureMemorySize(cube));
        CResourceManager::Instance()->AddTexture(m_strName.c_str(), cube);
        m_pCube = cube;  // the creation reference is the map's
    }

    // With six names, index 3 is face 3; with seven, the flat image shifts it to face 2, which is
    // positive Y.
    int face = request.iIndex - (big ? 1 : 0);
    if (face < 0 || face > 5)
    {
        // A record with more face names than a cube has faces.
        TW_LOG_ERROR_HERE();
        return flat;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
    if (SUCCEEDED(hr))
    {
        // The default filter scales the image when its size differs from the face.
        hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data.pData, data.uLength,
                                             nullptr, D3DX_DEFAULT, 0, nullptr);
        surface->Release();
    }
    if (FAILED(hr))
    {
        TW_LOG_ERROR_HERE();
        LogPrintf("Error: %s\n", DXErrorName(hr));
    }
    if (face == 5)
    {
        m_bCubeComplete = true;
        // The map keeps the creation reference, so the cache needs one more to take over.
        // Publishing waits for the last face, so FillFromRecord cannot find a half-filled cube.
        m_pCube->AddRef();
        EnvironmentCubeCache::Insert(m_strName, m_pCube);
    }
    return flat;
}
