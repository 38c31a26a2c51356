/*
 * Lets a scene be drawn into a texture. Create settles format and size and makes the texture and
 * an optional depth surface; BeginRender saves the device's target, depth surface and viewport and
 * switches to its own, and EndRender switches back. OnLostDevice drops the surfaces but keeps
 * their parameters, so BeginRender and the getters can make them again on demand. Depth surfaces
 * are shared between render targets through one cache, which is emptied when the last target is
 * destroyed. CManagedTexture applies the same creation on demand to a plain texture.
 */
#include "Engine/RenderToTexture.h"

#include "Engine/ColorByte.h"
#include "Engine/ComRelease.h"
#include "Engine/DXError.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ResourceManager.h"
#include "Engine/StartupOrder.h"

#include <d3dx9.h>

#include <vector>

namespace
{
const char kSourceFile[] = "RenderToTexture.cpp";

// The depth-stencil surfaces shared by all render targets. The cache holds
// a reference of its own to each entry, so an entry never outlives its
// surface; it is emptied on device loss and when the last render target
// goes.
class CDepthSurfaceCache
{
public:
    ~CDepthSurfaceCache() { Clear(); }

    // The first entry of that size and format, with a reference added.
    IDirect3DSurface9* Find(UINT width, UINT height, D3DFORMAT format)
    {
        // An entry whose description cannot be read is skipped. The multisample type is not
        // compared because FetchDepthSurface creates its surfaces without multisampling.
        for (IDirect3DSurface9* s : m_Surfaces)
        {
            D3DSURFACE_DESC desc;
            if (SUCCEEDED(s->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
                desc.Format == format)
            {
                // The caller owns this reference and must release it.
                s->AddRef();
                return s;
            }
        }
        return nullptr;
    }
    void Add(IDirect3DSurface9* surface)
    {
        surface->AddRef();
        m_Surfaces.push_back(surface);
    }
    void Clear()
    {
        // Gives up the cache's references only. A surface that a render target still holds lives
        // on until that target releases it.
        for (IDirect3DSurface9* s : m_Surfaces)
            s->Release();
        m_Surfaces.clear();
    }
    size_t Size() const { return m_Surfaces.size(); }

private:
    std::vector<IDirect3DSurface9*> m_Surfaces;
};

CDepthSurfaceCache g_DepthSurfaceCache TW_STARTUP(STARTUP_DEPTH_SURFACE_CACHE);
// Counts constructed objects, whether or not Create was called or succeeded on them.
unsigned g_uLiveRenderTargets = 0;

// Direct3D's Clear fails when asked to clear stencil on a surface without stencil bits, so
// BeginRender needs this answer before it adds the flag.
bool IsStencilFormat(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

}

CRenderToTexture::CRenderToTexture()
{
    ++g_uLiveRenderTargets;
}

CRenderToTexture::~CRenderToTexture()
{
    // Destroyed between BeginRender and EndRender: the device must get its old surfaces back while
    // the saved references and m_pDevice are still held.
    if (m_bRendering)
        RestoreSaved();
    ReleaseSaved();
    ReleaseResources();
    SafeRelease(m_pDevice);
    // Nothing can ask the cache for a surface any more.
    if (--g_uLiveRenderTargets == 0)
        g_DepthSurfaceCache.Clear();
}

size_t CRenderToTexture::GetDepthSurfaceCacheSize()
{
    return g_DepthSurfaceCache.Size();
}

// A width or height of 0 and an unknown colour format are taken from the current render target.
// The unnamed DWORD is ignored. After a failure m_bValid stays false and BeginRender refuses to
// run, though the device reference may already be held.
HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, bool useDepthBuffer, UINT width,
                                 UINT height, bool sharePrimaryDepthBuffer, bool allowNonPow2,
                                 D3DFORMAT colorFormat, DWORD, D3DFORMAT depthFormat)
{
    // Must come before m_bValid is cleared, since EndRender returns early on an invalid object and
    // would leave the device on the old texture.
    if (m_bRendering)
        EndRender();
    ReleaseResources();
    m_bValid = false;
    m_bCapsRead = m_bCapsPow2 = m_bCapsSquareOnly = m_bCapsNonPow2Conditional = false;
    m_bNonPow2 = false;
    m_bUsesPrimaryDepth = false;
    m_bHasStencil = false;
    m_bAllowNonPow2 = allowNonPow2;
    if (!device)
        return D3DERR_INVALIDCALL;

    D3DCAPS9 caps;
    // Unreadable capabilities are not an error. m_bCapsRead then stays false, and CreateTexture
    // tries the requested size without rounding it first.
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
    {
        m_bCapsRead = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        m_bCapsSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        m_bCapsNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    }
    m_bUseDepth = useDepthBuffer;
    // The new reference is taken before the old one is dropped, so passing the same device again
    // cannot release it in between.
    device->AddRef();
    SafeRelease(m_pDevice);
    m_pDevice = device;

    HRESULT hr = device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;
    // This is whatever target 0 is at the moment of the call, which need not be the swap chain's
    // back buffer. The description is a copy, so the surface can be released at once.
    IDirect3DSurface9* backBuffer = nullptr;
    hr = device->GetRenderTarget(0, &backBuffer);
    if (SUCCEEDED(hr))
    {
        hr = backBuffer->GetDesc(&m_BackBufferDesc);
        backBuffer->Release();
    }
    if (FAILED(hr))
        return hr;
    m_ColorFormat = colorFormat != D3DFMT_UNKNOWN ? colorFormat : m_BackBufferDesc.Format;

    // A device without a depth buffer of its own is not an error: there is
    // then nothing to share, and the depth format must be given or guessed.
    IDirect3DSurface9* currentDepth = nullptr;
    hr = device->GetDepthStencilSurface(&currentDepth);
    if (FAILED(hr) && hr != D3DERR_NOTFOUND)
        return hr;
    D3DSURFACE_DESC currentDepthDesc = {};
    if (currentDepth)
        currentDepth->GetDesc(&currentDepthDesc);

    m_uWidth = width ? width : m_BackBufferDesc.Width;
    m_uHeight = height ? height : m_BackBufferDesc.Height;

    // May change m_uWidth and m_uHeight, so it has to run before the depth surface and the
    // viewport are sized from them.
    hr = CreateTexture();
    if (FAILED(hr))
    {
        SafeRelease(currentDepth);
        return hr;
    }

    if (depthFormat == D3DFMT_UNKNOWN)
        depthFormat = currentDepth ? currentDepthDesc.Format : D3DFMT_D24S8;
    if (m_bUseDepth)
    {
        // Sharing needs equal sizes and a target without multisampling, because the texture has
        // none and colour and depth surfaces must agree in that. If the texture's size was
        // rounded, this test fails and a separate depth surface is fetched.
        if (sharePrimaryDepthBuffer && currentDepth && m_uWidth == m_BackBufferDesc.Width &&
            m_uHeight == m_BackBufferDesc.Height && m_BackBufferDesc.MultiSampleType == D3DMULTISAMPLE_NONE)
        {
            // A second reference, for m_pDepth; the one in currentDepth is released on the way
            // out.
            currentDepth->AddRef();
            m_pDepth = currentDepth;
            m_bUsesPrimaryDepth = true;
            LogPrintf(" RenderToTexture:  using primary depth buffer %u x %u x %s\n", m_uWidth, m_uHeight,
                      GetFormatName(depthFormat));
        }
        else
        {
            // The 16-bit format is the fallback. FetchDepthSurface records the format it was last
            // called with, so later recreation goes straight to D3DFMT_D16 if that was used.
            hr = FetchDepthSurface(m_uWidth, m_uHeight, depthFormat);
            if (FAILED(hr))
                hr = FetchDepthSurface(m_uWidth, m_uHeight, D3DFMT_D16);
            if (FAILED(hr))
            {
                LogPrintf("Error in %s, line %u\n", kSourceFile, 333u);
                SafeRelease(currentDepth);
                SafeRelease(m_pTexture);
                return hr;
            }
        }
        D3DSURFACE_DESC depthDesc;
        if (m_pDepth && SUCCEEDED(m_pDepth->GetDesc(&depthDesc)))
            m_bHasStencil = IsStencilFormat(depthDesc.Format);
    }
    SafeRelease(currentDepth);
    m_Viewport = {0, 0, m_uWidth, m_uHeight, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

// The D3DX function may adjust the size to what the device supports, so the caller has to read the
// real size from the texture.
HRESULT CRenderToTexture::CreateTextureOnce(IDirect3DTexture9** out, UINT width, UINT height)
{
    HRESULT hr = D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, m_ColorFormat,
                                   D3DPOOL_DEFAULT, out);
    if (SUCCEEDED(hr) && *out)
        CRenderStateManager::Instance()->AddCreatedTextureBytes(CRenderStateManager::GetTextureMemorySize(*out));
    return hr;
}

HRESULT CRenderToTexture::CreateTexture()
{
    if (m_pTexture)
        return S_OK;
    if (!m_pDevice)
        return E_FAIL;
    const char* formatName = GetFormatName(m_ColorFormat);
    // The candidates for rounding, nearest on the logarithm: 800 becomes 1024, while 600 becomes
    // 512.
    UINT wp = NearestPowerOfTwo(m_uWidth);
    UINT hp = NearestPowerOfTwo(m_uHeight);
    bool pow2Size = IsPowerOfTwo(m_uWidth) && IsPowerOfTwo(m_uHeight);
    IDirect3DTexture9* texture = nullptr;
    bool made = false;
    m_bNonPow2 = false;

    // An odd size is created exactly only if the caller allows it and the device does not demand
    // powers of two. The device is called directly here, without the size adjustment of D3DX. A
    // failure is not reported but leads to the general path below.
    if (m_bAllowNonPow2 && m_bCapsRead && !m_bCapsPow2 && !pow2Size)
    {
        HRESULT hr = m_pDevice->CreateTexture(m_uWidth, m_uHeight, 1, D3DUSAGE_RENDERTARGET, m_ColorFormat,
                                              D3DPOOL_DEFAULT, &texture, nullptr);
        if (SUCCEEDED(hr) && texture)
        {
            CRenderStateManager::Instance()->AddCreatedTextureBytes(
                CRenderStateManager::GetTextureMemorySize(texture));
            m_bNonPow2 = true;
            made = true;
            LogPrintf(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_uWidth,
                      m_uHeight, formatName);
        }
    }
    if (!made)
    {
        // The rounded size replaces the requested one for good: a request for 800 x 600 is 1024 x
        // 512 from here on, also when the texture is recreated after a device loss.
        if (m_bCapsRead && m_bCapsPow2 && !pow2Size)
        {
            m_uWidth = wp;
            m_uHeight = hp;
        }
        LogPrintf(" RenderToTexture: Creating render target %u x %u x %s... ", m_uWidth, m_uHeight, formatName);
        HRESULT hr = CreateTextureOnce(&texture, m_uWidth, m_uHeight);
        if (FAILED(hr))
        {
            LogPrintf("error %x - %s\n", static_cast<unsigned>(hr), DXErrorName(hr));
            LogPrintf("Error in %s, line %u\n", kSourceFile, 559u);
            return hr;
        }
    }

    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    LogPrintf("real params %u x %u\n", desc.Width, desc.Height);
    // Each side may be either the requested or the rounded length. If 800 x 600 was asked for and
    // 1024 x 1024 came back, the height matches neither 600 nor 512, so the texture is made again
    // as 1024 x 512. The second result is accepted whatever its size.
    if ((desc.Width != m_uWidth && desc.Width != wp) || (desc.Height != m_uHeight && desc.Height != hp))
    {
        m_uWidth = wp;
        m_uHeight = hp;
        SafeRelease(texture);
        LogPrintf(" RenderToTexture:  adjusting params to %u x %u x %s... ", m_uWidth, m_uHeight, formatName);
        HRESULT hr = CreateTextureOnce(&texture, m_uWidth, m_uHeight);
        if (FAILED(hr))
        {
            LogPrintf("error %x\n", static_cast<unsigned>(hr));
            LogPrintf("Error in %s, line %u\n", kSourceFile, 583u);
            return hr;
        }
        texture->GetLevelDesc(0, &desc);
        LogPrintf("real params %u x %u\n", desc.Width, desc.Height);
    }
    m_uWidth = desc.Width;
    m_uHeight = desc.Height;
    m_pTexture = texture;
    CResourceManager::Instance()->AddTexture(FormatString("Render texture %ux%u", m_uWidth, m_uHeight).c_str(),
                                             texture);
    return S_OK;
}

HRESULT CRenderToTexture::FetchDepthSurface(UINT width, UINT height, D3DFORMAT format)
{
    LogPrintf(" RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height, GetFormatName(format));
    // Remembered before the attempt, so that BeginRender and GetDepthSurface can repeat the
    // request after the surface was dropped. If the attempt fails, m_pDepth is left null.
    m_uDepthWidth = width;
    m_uDepthHeight = height;
    m_DepthFormat = format;
    SafeRelease(m_pDepth);
    // Targets of equal size and format get the same surface, so depth contents must not be
    // expected to last from one target's rendering to the next.
    if (IDirect3DSurface9* cached = g_DepthSurfaceCache.Find(width, height, format))
    {
        LogPrintf("found in cache\n");
        m_pDepth = cached;
        return S_OK;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &surface, nullptr);
    if (FAILED(hr) || !surface)
    {
        LogPrintf("error %x\n", static_cast<unsigned>(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    CRenderStateManager::Instance()->AddCreatedTextureBytes(CRenderStateManager::GetSurfaceMemorySize(surface));
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    LogPrintf("real params %u x %u\n", desc.Width, desc.Height);
    // The cache adds its own reference, and the one from creation passes to m_pDepth.
    g_DepthSurfaceCache.Add(surface);
    m_pDepth = surface;
    return S_OK;
}

HRESULT CRenderToTexture::FailStep(unsigned line, HRESULT hr)
{
    LogPrintf("Error in %s, line %u\n", kSourceFile, line);
    return hr;
}

// Only gives up the references and ends the rendering state. The device is not touched, so
// anything to be restored must be restored before this call.
void CRenderToTexture::ReleaseSaved()
{
    SafeRelease(m_pSavedTarget);
    SafeRelease(m_pSavedDepth);
    m_bRendering = false;
}

void CRenderToTexture::RestoreSaved()
{
    if (!m_pDevice)
        return;
    // The target goes first and the viewport last, because SetRenderTarget resets the viewport. A
    // null m_pSavedDepth is passed on purpose: it unbinds the depth surface when there was none
    // before.
    if (m_pSavedTarget)
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    m_pDevice->SetViewport(&m_SavedViewport);
}

// Saves the device's state, binds the texture and clears it. A null clearRect clears the whole
// target, and an empty rectangle clears nothing. On failure after the switch has begun, the
// previous surfaces are put back, so EndRender is not needed.
HRESULT CRenderToTexture::BeginRender(const RECT* clearRect)
{
    if (!m_bValid)
        return FailStep(368, E_FAIL);
    // A second BeginRender closes the first. Otherwise this object's own texture would be saved as
    // the target to return to, and the earlier saved references would be overwritten.
    if (m_bRendering)
        EndRender();
    if (!m_pTexture)
    {
        // Logged by CreateTexture; the next frame tries again.
        HRESULT hr = CreateTexture();
        if (FAILED(hr))
            return hr;
    }

    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return FailStep(379, hr);
    hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (FAILED(hr))
        return FailStep(386, hr);
    hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (FAILED(hr) && hr != D3DERR_NOTFOUND)
    {
        ReleaseSaved();
        return FailStep(393, hr);
    }

    IDirect3DSurface9* level = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &level);
    if (FAILED(hr))
    {
        ReleaseSaved();
        return FailStep(414, hr);
    }

    if (m_bUseDepth && !m_pDepth)
    {
        // After a device loss the shared surface is whichever one is bound now. If none is bound,
        // m_pDepth stays null and depth is neither used nor cleared.
        if (m_bUsesPrimaryDepth)
        {
            if (m_pSavedDepth)
            {
                m_pSavedDepth->AddRef();
                m_pDepth = m_pSavedDepth;
            }
        }
        else
        {
            // Without it the target renders without a depth buffer.
            FetchDepthSurface(m_uDepthWidth, m_uDepthHeight, m_DepthFormat);
        }
    }

    hr = m_pDevice->SetRenderTarget(0, level);
    // Null when no depth is wanted: the previous surface must not stay bound, as its size or
    // multisampling may not fit this target.
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepth : nullptr);
    // The device holds its own reference to a bound target, so this one can go whether or not the
    // switch worked.
    level->Release();
    if (FAILED(hr))
    {
        RestoreSaved();
        ReleaseSaved();
        return FailStep(414, hr);
    }

    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
    {
        RestoreSaved();
        ReleaseSaved();
        return FailStep(427, hr);
    }
    m_bRendering = true;

    DWORD flags = D3DCLEAR_TARGET;
    // Clear fails if depth is requested with no depth surface bound, so m_pDepth is tested as well
    // as the wish for it.
    if (m_bUseDepth && m_pDepth)
    {
        flags |= D3DCLEAR_ZBUFFER;
        if (m_bHasStencil)
            flags |= D3DCLEAR_STENCIL;
    }
    D3DCOLOR color = D3DCOLOR_ARGB(ColorChannelByte(m_ClearColor.a), ColorChannelByte(m_ClearColor.r),
                                   ColorChannelByte(m_ClearColor.g), ColorChannelByte(m_ClearColor.b));
    // RECT and D3DRECT both hold four LONGs in the same order, which the cast below relies on. The
    // result of clearing does not enter the returned value.
    if (!clearRect)
        m_pDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
    else if (clearRect->right > clearRect->left && clearRect->bottom > clearRect->top)
        m_pDevice->Clear(1, reinterpret_cast<const D3DRECT*>(clearRect), flags, color, 1.0f, 0);
    return hr;
}

HRESULT CRenderToTexture::EndRender()
{
    if (!m_bValid)
        return E_FAIL;
    if (!m_bRendering)
        return D3DERR_INVALIDCALL;
    // The saved references are dropped whether or not this works, so a second call returns
    // D3DERR_INVALIDCALL. The viewport follows last, after SetRenderTarget has reset it.
    HRESULT hr = m_pSavedTarget ? m_pDevice->SetRenderTarget(0, m_pSavedTarget) : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    ReleaseSaved();
    if (FAILED(hr))
        return FailStep(454, hr);
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return FailStep(464, hr);
    return S_OK;
}

// Acts on the target bound at the moment, so it belongs between BeginRender and EndRender. It
// clears to zero, not to m_ClearColor, and leaves stencil alone.
HRESULT CRenderToTexture::Clear()
{
    if (!m_bValid)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET | (m_bUseDepth ? D3DCLEAR_ZBUFFER : 0);
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

// Recreates the texture if it was dropped, and returns null if that fails or Create has not
// succeeded. No reference is added, so the caller must not release the result.
IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    if (!m_pTexture && m_bValid)
        CreateTexture();
    return m_pTexture;
}

// The result may be null and carries no reference for the caller. For a shared primary surface,
// the one bound at this moment is taken, and the reference the device adds belongs to m_pDepth.
IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    if (!m_pDepth && m_bUseDepth && m_pDevice)
    {
        if (m_bUsesPrimaryDepth)
            m_pDevice->GetDepthStencilSurface(&m_pDepth);
        else
            FetchDepthSurface(m_uDepthWidth, m_uDepthHeight, m_DepthFormat);
    }
    return m_pDepth;
}

// Textures of odd size on devices with conditional support need clamped addressing, no mipmaps and
// no coordinate wrapping. Nothing is set for a texture that was not created by that path. The
// states go through the manager so that its cache stays in step with the device.
void CRenderToTexture::SetNonPow2SamplerStates(DWORD sampler)
{
    if (!m_bNonPow2)
        return;
    CRenderStateManager* m = CRenderStateManager::Instance();
    m->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    m->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    m->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // D3DRS_WRAP0 + 8 would be another state (D3DRS_CLIPPING).
    if (sampler < 8)
        m->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

void CRenderToTexture::ReleaseResources()
{
    SafeRelease(m_pTexture);
    SafeRelease(m_pDepth);
}

void CRenderToTexture::OnLostDevice()
{
    // Drawing cannot go on across a reset; what was saved is gone too.
    ReleaseSaved();
    // A device reset fails while default-pool resources are held, so the saved surfaces, this
    // object's own and the cache's references must all go. m_bValid and the sizes are kept for
    // recreation.
    ReleaseResources();
    g_DepthSurfaceCache.Clear();
}

// ---- CManagedTexture ------------------------------------------------------------

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_uWidth(width), m_uHeight(height), m_Format(format), m_dwUsage(usage), m_Pool(pool),
      m_bManaged(pool == D3DPOOL_MANAGED)
{
}

CManagedTexture::~CManagedTexture()
{
    SafeRelease(m_pTexture);
}

// Creates the texture on first use and again after it was dropped. A failed attempt leaves null
// and its code in m_hrLast, and the next call tries again. The returned pointer carries no
// reference for the caller.
IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (!m_pTexture)
    {
        IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
        m_hrLast = device ? device->CreateTexture(m_uWidth, m_uHeight, m_uLevels, m_dwUsage, m_Format, m_Pool,
                                                  &m_pTexture, nullptr)
                          : D3DERR_INVALIDCALL;
        if (FAILED(m_hrLast))
            m_pTexture = nullptr;
    }
    return m_pTexture;
}

void CManagedTexture::OnLostDevice()
{
    // Direct3D restores managed textures itself after a reset. Others are released here and come
    // back from GetTexture without their former contents.
    if (!m_bManaged)
        SafeRelease(m_pTexture);
}
