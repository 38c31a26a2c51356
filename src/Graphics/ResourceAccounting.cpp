// Video-memory accounting of the render-state manager: the size rules and
// the creation functions that create a resource and count it in one step.

#include "Engine/RenderStateManager.h"

#include <d3dx9.h>

namespace
{
// Works out the bytes of one surface from its width, height and format alone. Multisampling in the
// description does not enter the result.
UINT SurfaceBytes(const D3DSURFACE_DESC& desc)
{
    UINT pixels = desc.Width * desc.Height;
    switch (desc.Format)
    {
    // These formats pack a 4x4 block of 16 pixels into 16 bytes, so the byte count equals the
    // pixel count: 256x256 gives 65536.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return pixels;
    // This format takes 8 bytes per 4x4 block, half of the case above: 256x256 is 65536 / 16 * 8 =
    // 32768 bytes.
    case D3DFMT_DXT1:
        return pixels / 16 * 8;
    default:
        return pixels * CRenderStateManager::GetFormatBytesPerPixel(desc.Format);
    }
}

// A template because 2D and cube textures both offer GetLevelDesc while their common base
// interface does not. For a cube texture the sum covers one face. The pointer must not be null;
// the callers test that.
template <class Texture>
UINT LevelsBytes(Texture* texture)
{
    UINT total = 0;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        // desc is filled only on success, so a level whose query fails is left out instead of
        // being summed from uninitialised data.
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            total += SurfaceBytes(desc);
    }
    return total;
}
}

UINT CRenderStateManager::GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    // Zero stands for a format this table does not list. SurfaceBytes multiplies by it, so such a
    // texture or surface is still created but adds no bytes to the counters. The DXT formats never
    // get here from SurfaceBytes, which handles them itself.
    default:
        return 0;
    }
}

// Sums the mip levels: a 256x256 A8R8G8B8 texture with its full chain has 87381 pixels and so
// 349524 bytes, against 262144 for the top level alone.
UINT CRenderStateManager::GetTextureMemorySize(IDirect3DTexture9* texture)
{
    return texture ? LevelsBytes(texture) : 0;
}

// A level description covers a single face, hence the factor 6: edge length 64 in A8R8G8B8 with
// one level gives 6 * 64 * 64 * 4 = 98304 bytes.
UINT CRenderStateManager::GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    return texture ? 6 * LevelsBytes(texture) : 0;
}

// A null surface and a failed query both give 0, so the caller adds nothing and needs no error
// path.
UINT CRenderStateManager::GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return 0;
    return SurfaceBytes(desc);
}

// ---- counters ------------------------------------------------------------------------

void CRenderStateManager::AddCounter(UINT& counter, UINT bytes)
{
    // counter refers to one of the category members, so category and total move together. Passing
    // m_uTotalBytes itself would add the bytes twice.
    m_uTotalBytes += bytes;
    counter += bytes;
}

void CRenderStateManager::SubtractCounter(UINT& counter, UINT bytes)
{
    // The values are unsigned, so each subtraction is capped at what is left: taking 150 from a
    // counter of 100 leaves 0 instead of wrapping round to about four billion.
    m_uTotalBytes -= bytes < m_uTotalBytes ? bytes : m_uTotalBytes;
    counter -= bytes < counter ? bytes : counter;
}

void CRenderStateManager::AddLoadedTextureBytes(UINT bytes)
{
    AddCounter(m_uLoadedTextureBytes, bytes);
}

// Render targets, cube textures created without image data and depth-stencil surfaces share this
// counter. Textures made from files, memory images or resources go to AddLoadedTextureBytes
// instead.
void CRenderStateManager::AddCreatedTextureBytes(UINT bytes)
{
    AddCounter(m_uCreatedTextureBytes, bytes);
}

// Counts the requested length, not what the driver really allocates, and records the buffer in a
// list.
void CRenderStateManager::OnVertexBufferCreated(IDirect3DVertexBuffer9* buffer, UINT length)
{
    AddCounter(m_uVertexBufferBytes, length);
    m_CreatedVertexBuffers.push_back(buffer);
}

void CRenderStateManager::OnIndexBufferCreated(IDirect3DIndexBuffer9* buffer, UINT length)
{
    AddCounter(m_uIndexBufferBytes, length);
    m_CreatedIndexBuffers.push_back(buffer);
}

// No buffer is passed from which the size could be read, so the caller has to give the same length
// that was counted at creation.
void CRenderStateManager::OnVertexBufferReleased(UINT length)
{
    SubtractCounter(m_uVertexBufferBytes, length);
}

void CRenderStateManager::OnIndexBufferReleased(UINT length)
{
    SubtractCounter(m_uIndexBufferBytes, length);
}

// ---- counting creation --------------------------------------------------------------

HRESULT CRenderStateManager::CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf,
                                                       D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                                       HANDLE*)
{
    // Tested first because the device is dereferenced next and *out is read after success. On this
    // early return neither *out nor a counter changes.
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    // The shared-handle parameter is unnamed and dropped; the device gets nullptr in its place.
    HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr);
    if (SUCCEEDED(hr))
        OnVertexBufferCreated(*out, length);
    return hr;
}

HRESULT CRenderStateManager::CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DIndexBuffer9** out,
                                                      HANDLE*)
{
    // length is in bytes, not indices: 300 indices of 16 bits need 600, and 600 is what gets
    // counted.
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
    if (SUCCEEDED(hr))
        OnIndexBufferCreated(*out, length);
    return hr;
}

// The unnamed level count, usage and pool arguments are ignored: the texture has one level,
// render-target usage and the default pool. Direct3D wants default-pool resources released before
// the device is reset.
HRESULT CRenderStateManager::CreateRenderTargetTexture(UINT width, UINT height, UINT, DWORD,
                                                       D3DFORMAT format, D3DPOOL,
                                                       IDirect3DTexture9** out)
{
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                          D3DPOOL_DEFAULT, out, nullptr);
    if (SUCCEEDED(hr) && *out)
        AddCreatedTextureBytes(GetTextureMemorySize(*out));
    return hr;
}

HRESULT CRenderStateManager::CreateRenderTargetTextureD3DX(UINT width, UINT height, UINT, DWORD,
                                                           D3DFORMAT format, D3DPOOL,
                                                           IDirect3DTexture9** out)
{
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    // D3DX may adjust the size or format to what the device supports, so the bytes are measured on
    // the finished texture and not multiplied out from the arguments.
    HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                   D3DPOOL_DEFAULT, out);
    if (SUCCEEDED(hr) && *out)
        AddCreatedTextureBytes(GetTextureMemorySize(*out));
    return hr;
}

// Passes every argument on, the shared handle included. A level count of 0 asks Direct3D for the
// full chain; measuring the result counts however many levels were really made.
HRESULT CRenderStateManager::CreateTrackedCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                                      D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DCubeTexture9** out,
                                                      HANDLE* sharedHandle)
{
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->CreateCubeTexture(edgeLength, levels, usage, format, pool, out,
                                              sharedHandle);
    if (SUCCEEDED(hr) && *out)
        AddCreatedTextureBytes(GetCubeTextureMemorySize(*out));
    return hr;
}

// The level count, usage and pool of the caller are ignored in favour of one level, no usage flags
// and the managed pool, which survives a device reset.
HRESULT CRenderStateManager::CreateCubeTextureD3DX(UINT size, UINT, DWORD, D3DFORMAT format,
                                                   D3DPOOL, IDirect3DCubeTexture9** out)
{
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateCubeTexture(m_pDevice, size, 1, 0, format, D3DPOOL_MANAGED, out);
    if (SUCCEEDED(hr) && *out)
        AddCreatedTextureBytes(GetCubeTextureMemorySize(*out));
    return hr;
}

// The multisample type, its quality and the discard flag are ignored: the surface is made without
// multisampling and with discard on. An 800x600 D24S8 surface adds 1920000 bytes to the
// created-texture counter.
HRESULT CRenderStateManager::CreateTrackedDepthStencilSurface(UINT width, UINT height,
                                                              D3DFORMAT format,
                                                              D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                                              IDirect3DSurface9** out, HANDLE*)
{
    if (!m_pDevice || !out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE,
                                                      0, TRUE, out, nullptr);
    if (SUCCEEDED(hr) && *out)
        AddCreatedTextureBytes(GetSurfaceMemorySize(*out));
    return hr;
}

// Shared tail of the 2D loaders: counts on success and hands hr back unchanged, so they can return
// its result directly. The texture argument itself must not be null, which is why each loader
// checks out beforehand.
HRESULT CRenderStateManager::CountLoadedTexture(HRESULT hr, IDirect3DTexture9** texture)
{
    // hr is tested before *texture is read, because a failed load may leave the caller's pointer
    // unset.
    if (SUCCEEDED(hr) && *texture)
        AddLoadedTextureBytes(GetTextureMemorySize(*texture));
    return hr;
}

// Works on the device passed in, not on m_pDevice, yet the bytes land in this manager's counters.
// Size, level count, format and filters are passed on; usage, pool, colour key and palette are
// replaced by fixed values.
HRESULT CRenderStateManager::CreateTextureFromFileInMemoryEx(
    IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels,
    DWORD, D3DFORMAT format, D3DPOOL, DWORD filter, DWORD mipFilter, D3DCOLOR,
    D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels,
                                                     0, format, D3DPOOL_MANAGED, filter,
                                                     mipFilter, 0, info, nullptr, out);
    return CountLoadedTexture(hr, out);
}

HRESULT CRenderStateManager::CreateTextureFromFileInMemory(LPCVOID data, UINT size,
                                                           IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    // The short D3DX form uses its defaults, which include a full mip chain, so the same image can
    // count for about a third more than through a loader that fixes one level.
    HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, out);
    return CountLoadedTexture(hr, out);
}

// Of the image settings only width and height are honoured. The rest is fixed: one level, the
// format taken from the file, the managed pool and default filters.
HRESULT CRenderStateManager::CreateTextureFromFileEx(IDirect3DDevice9* device, LPCSTR file,
                                                     UINT width, UINT height, UINT, DWORD,
                                                     D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                     D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                     IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateTextureFromFileExA(device, file, width, height, 1, 0, D3DFMT_UNKNOWN,
                                              D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                              info, nullptr, out);
    return CountLoadedTexture(hr, out);
}

HRESULT CRenderStateManager::CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, file, out);
    return CountLoadedTexture(hr, out);
}

HRESULT CRenderStateManager::CreateTextureFromResourceEx(
    IDirect3DDevice9* device, HMODULE, LPCSTR resource, UINT width, UINT height, UINT, DWORD,
    D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
    IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    // The module argument is ignored; with nullptr the resource is looked up in the executable of
    // the process. CreateTextureFromResource does pass its module on.
    HRESULT hr = D3DXCreateTextureFromResourceExA(device, nullptr, resource, width, height, 1, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, info, nullptr, out);
    return CountLoadedTexture(hr, out);
}

HRESULT CRenderStateManager::CreateTextureFromResource(HMODULE module, LPCSTR resource,
                                                       IDirect3DTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, module, resource, out);
    return CountLoadedTexture(hr, out);
}

HRESULT CRenderStateManager::CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size,
                                                               IDirect3DCubeTexture9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, out);
    // Does the counting itself because CountLoadedTexture takes a 2D texture; the cube needs the
    // six-face size.
    if (SUCCEEDED(hr) && *out)
        AddLoadedTextureBytes(GetCubeTextureMemorySize(*out));
    return hr;
}

// ---- free forms ------------------------------------------------------------------------

HRESULT CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** out, HANDLE* sharedHandle)
{
    // The free forms let callers use the tracking without naming the manager. Instance() is
    // dereferenced directly, so the manager has to be available by then.
    return CRenderStateManager::Instance()->CreateTrackedVertexBuffer(length, usage, fvf, pool, out,
                                                                      sharedHandle);
}

void OnVertexBufferReleased(UINT length)
{
    CRenderStateManager::Instance()->OnVertexBufferReleased(length);
}

HRESULT CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** out, HANDLE* sharedHandle)
{
    return CRenderStateManager::Instance()->CreateTrackedIndexBuffer(length, usage, format, pool,
                                                                     out, sharedHandle);
}

void OnIndexBufferReleased(UINT length)
{
    CRenderStateManager::Instance()->OnIndexBufferReleased(length);
}

// Bytes per vertex for a flexible vertex format: position plus normal gives 12 + 12 = 24.
UINT GetFVFVertexSize(DWORD fvf)
{
    return D3DXGetFVFVertexSize(fvf);
}

UINT GetIndexSize(D3DFORMAT format)
{
    // Anything other than D3DFMT_INDEX16 counts as 32-bit, so an unexpected format also yields 4.
    return format == D3DFMT_INDEX16 ? 2 : 4;
}
