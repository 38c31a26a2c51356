#pragma once
// Off-screen render targets and lazily created shared textures.
//
// CRenderToTexture: a colour texture (one level, render-target usage,
// default pool) with an optional depth-stencil surface; drawing code renders
// into it between BeginRender and EndRender. Depth surfaces of equal size
// and format are shared between targets through one process-wide cache.
// On a device loss (OnLostDevice) the texture and depth surface are
// released and the cache emptied; the target stays valid and makes them
// again, with the sizes and formats found at Create, on its next
// BeginRender, GetTexture or CreateTexture. A failure of BeginRender,
// EndRender or of making the texture is logged and returned; the next call
// tries again (only a failed Create makes a target invalid).
//
// CManagedTexture: a texture described by size, format, usage and pool,
// created on its first GetTexture, shared by reference count (RefCounter)
// and released on device loss unless it lives in the managed pool.

#include "Engine/DeviceObject.h"
#include "Engine/RefCounter.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstddef>

class CRenderToTexture : public CDeviceObject
{
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // width/height 0: the back buffer's size; colorFormat D3DFMT_UNKNOWN:
    // the back buffer's format; depthFormat D3DFMT_UNKNOWN: the format of
    // the current depth-stencil surface. With sharePrimaryDepthBuffer, a
    // target of the back buffer's size (not multisampled) uses the device's
    // own depth buffer. The target keeps a reference to the device.
    HRESULT Create(IDirect3DDevice9* device, bool useDepthBuffer, UINT width = 0, UINT height = 0,
                   bool sharePrimaryDepthBuffer = false, bool allowNonPow2 = false,
                   D3DFORMAT colorFormat = D3DFMT_UNKNOWN, DWORD unused = 0,
                   D3DFORMAT depthFormat = D3DFMT_UNKNOWN);

    // Saves the viewport, render target 0 and the depth-stencil surface,
    // makes the texture and the own depth surface current with the own
    // viewport and clears them with the clear colour: all of them, or only
    // the given rectangle (nothing when it is empty) when the caller reads
    // nothing outside it.
    HRESULT BeginRender(const RECT* clearRect = nullptr);
    // Puts back what BeginRender saved.
    HRESULT EndRender();
    // Clears the current target (and depth) to black and depth 1.
    HRESULT Clear();

    // The texture, made first when missing (null when that fails).
    IDirect3DTexture9* GetTexture();
    // The texture when it exists, without making it.
    IDirect3DTexture9* PeekTexture() const { return m_pTexture; }
    // Makes the texture when missing.
    HRESULT CreateTexture();
    // The own depth-stencil surface, fetched first when missing.
    IDirect3DSurface9* GetDepthSurface();

    void SetClearColor(const D3DXCOLOR& color) { m_ClearColor = color; }
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    D3DVIEWPORT9* GetViewport() { return &m_Viewport; }
    // Clamped addressing, no min/mip filter and no wrapping for a sampler
    // reading a texture made with a non-power-of-two size.
    void SetNonPow2SamplerStates(DWORD sampler);

    bool IsValid() const { return m_bValid; }
    bool IsNonPow2() const { return m_bNonPow2; }
    bool UsesPrimaryDepthBuffer() const { return m_bUsesPrimaryDepth; }
    bool HasStencil() const { return m_bHasStencil; }
    UINT GetWidth() const { return m_uWidth; }
    UINT GetHeight() const { return m_uHeight; }
    D3DFORMAT GetColorFormat() const { return m_ColorFormat; }

    // Releases the texture and the own depth surface (the cache is kept).
    void ReleaseResources();
    // Releases the texture and the own depth surface and empties the
    // shared depth-surface cache.
    void OnLostDevice() override;

    // Number of depth surfaces in the shared cache.
    static size_t GetDepthSurfaceCacheSize();

private:
    HRESULT FailStep(unsigned line, HRESULT hr);
    void ReleaseSaved();
    void RestoreSaved();
    HRESULT CreateTextureOnce(IDirect3DTexture9** out, UINT width, UINT height);
    HRESULT FetchDepthSurface(UINT width, UINT height, D3DFORMAT format);

    bool m_bValid = false;
    bool m_bUseDepth = false;
    bool m_bHasStencil = false;
    bool m_bCapsRead = false;
    bool m_bCapsPow2 = false;
    bool m_bCapsSquareOnly = false;
    bool m_bCapsNonPow2Conditional = false;
    bool m_bNonPow2 = false;
    bool m_bAllowNonPow2 = false;
    bool m_bRendering = false;  // between BeginRender and EndRender
    UINT m_uWidth = 0;
    UINT m_uHeight = 0;
    D3DFORMAT m_ColorFormat = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    UINT m_uDepthWidth = 0;
    UINT m_uDepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
    bool m_bUsesPrimaryDepth = false;
    D3DXCOLOR m_ClearColor = D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f);
};

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    CManagedTexture(UINT width, UINT height, UINT unused, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~CManagedTexture() override;

    // The texture, created on the render-state manager's device when
    // missing; null after a failure (the next call tries again).
    IDirect3DTexture9* GetTexture();
    HRESULT GetLastResult() const { return m_hrLast; }
    // Releases the texture unless it lives in the managed pool.
    void OnLostDevice() override;

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    UINT m_uWidth;
    UINT m_uHeight;
    UINT m_uLevels = 1;
    D3DFORMAT m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    bool m_bManaged;
    HRESULT m_hrLast = S_OK;
};

// Power-of-two helpers. NearestPowerOfTwo chooses on the base-2 logarithm
// (768 gives 1024, 720 gives 512); 0 gives 1.
UINT NearestPowerOfTwo(UINT n);
// The largest power of two not above n (0 for 0).
UINT FloorPowerOfTwo(UINT n);
bool IsPowerOfTwo(UINT n);

// "D3DFMT_A8R8G8B8" and so on; "UNKNOWN FORMAT" for values not in the table.
const char* GetFormatName(D3DFORMAT format);
// The default adapter's HAL accepts the format as a render-target texture.
bool CheckRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5 usable as a render
// target with swap chain 0's display format; D3DFMT_UNKNOWN when none is.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);
