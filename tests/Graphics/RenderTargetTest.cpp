/*
 * Checks render targets backed by textures, the depth surface cache they share and managed
 * textures, on a real Direct3D device with a 64 x 64 back buffer. Where a test needs other
 * capabilities or failing allocations, a proxy device goes in front of the real one. Targets are
 * followed through creation, begin and end of rendering, device loss and re-creation, and judged
 * by sizes, surface pointers, pixels, memory counts and log text. The depth cache is common to all
 * targets and empties with the last of them, so tests that count its entries rely on no target
 * being left over. The power-of-two and format helpers are checked with tables of values.
 */
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"
#include "Engine/ResourceManager.h"

#include "DeviceProxy.h"
#include "DeviceSuite.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// A device that reports power-of-two-only textures and can fail the next
// texture creations.
class CTextureCapsDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    // Both switches start off, so the proxy behaves like the real device until a test changes
    // them.
    bool m_bPow2Only = false;
    // The number of coming CreateTexture calls that will fail. Each failure takes one off, so 1
    // makes the first attempt fail and the second succeed.
    int m_iFailTextures = 0;

    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = CDeviceProxy::GetDeviceCaps(caps);
        if (SUCCEEDED(hr) && m_bPow2Only)
        {
            // Direct3D reads these two flags together: POW2 with NONPOW2CONDITIONAL still permits
            // other sizes under limits, while POW2 alone forbids them. One bit must be set and the
            // other cleared to get the strict case.
            caps->TextureCaps |= D3DPTEXTURECAPS_POW2;
            caps->TextureCaps &= ~DWORD(D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override
    {
        if (m_iFailTextures > 0)
        {
            --m_iFailTextures;
            // The output pointer is not written on this path, so callers have to go by the result
            // code.
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        return CDeviceProxy::CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }
};

UINT TextureWidth(IDirect3DTexture9* texture)
{
    // The zeroed description gives a null texture a width of 0, so a missing texture shows as a
    // wrong size and not as a crash.
    D3DSURFACE_DESC desc = {};
    if (texture)
        texture->GetLevelDesc(0, &desc);
    return desc.Width;
}

UINT TextureHeight(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc = {};
    if (texture)
        texture->GetLevelDesc(0, &desc);
    return desc.Height;
}

// The suite supplies the device, and this fixture has no set-up of its own. A test that gives the
// manager another device must therefore hand Device() back itself.
class RenderTargetTest : public CDeviceSuite<>
{
};
}

TEST_F(RenderTargetTest, ZeroSizeTakesTheBackBufferAndSharesItsDepthBuffer)
{
    size_t mark = LogMark();
    CRenderToTexture target;
    // Zero width and height stand for the size of the back buffer, here 64 x 64. The device's own
    // depth buffer fits that size, so none is created and the shared cache stays empty.
    ASSERT_EQ(S_OK, target.Create(Device(), true, 0, 0, true));
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(64u, target.GetWidth());
    EXPECT_EQ(64u, target.GetHeight());
    EXPECT_EQ(D3DFMT_X8R8G8B8, target.GetColorFormat());
    EXPECT_TRUE(target.UsesPrimaryDepthBuffer());
    EXPECT_TRUE(target.HasStencil());
    IDirect3DSurface9* primary = nullptr;
    Device()->GetDepthStencilSurface(&primary);
    EXPECT_EQ(primary, target.GetDepthSurface());
    // Direct3D adds a reference to each surface it returns. One left over here would block a later
    // device reset.
    primary->Release();
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find(" RenderToTexture:  using primary depth buffer 64 x 64 x D3DFMT_D24S8\n"));
    EXPECT_EQ(std::string::npos, log.find("creating depth buffer"));
    EXPECT_EQ(0u, CRenderToTexture::GetDepthSurfaceCacheSize());
}

TEST_F(RenderTargetTest, SizesFollowThePowerOfTwoCapability)
{
    // On a power-of-two device 1280 becomes 1024 and 720 becomes 512, whatever the caller allows.
    // In the last row the target keeps 1280 x 720 but IsNonPow2 is still false, so that flag is
    // not a test of the size alone: the caller must also have allowed such sizes.
    struct Case
    {
        bool pow2Only;
        bool allowNonPow2;
        UINT width, height;
        bool nonPow2;
        const char* logged;
    } cases[] = {
        {true, false, 1024, 512, false, " RenderToTexture: Creating render target 1024 x 512 x D3DFMT_X8R8G8B8... "},
        {true, true, 1024, 512, false, " RenderToTexture: Creating render target 1024 x 512 x D3DFMT_X8R8G8B8... "},
        {false, true, 1280, 720, true,
         " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) 1280 x 720 x D3DFMT_X8R8G8B8... real params 1280 x 720\n"},
        {false, false, 1280, 720, false, "real params 1280 x 720\n"},
    };
    for (const Case& c : cases)
    {
        // Declared before the target so that it is destroyed after it; the target's device must
        // still exist when the target is cleaned up.
        CTextureCapsDevice proxy(Device());
        proxy.m_bPow2Only = c.pow2Only;
        size_t mark = LogMark();
        CRenderToTexture target;
        ASSERT_EQ(S_OK, target.Create(&proxy, false, 1280, 720, false, c.allowNonPow2));
        EXPECT_EQ(c.width, target.GetWidth()) << c.pow2Only << c.allowNonPow2;
        EXPECT_EQ(c.height, target.GetHeight());
        EXPECT_EQ(c.width, TextureWidth(target.GetTexture()));
        EXPECT_EQ(c.height, TextureHeight(target.GetTexture()));
        EXPECT_EQ(c.nonPow2, target.IsNonPow2());
        EXPECT_NE(std::string::npos, LogSince(mark).find(c.logged)) << LogSince(mark);
    }
}

TEST_F(RenderTargetTest, DepthSurfacesAreSharedBySizeAndFormat)
{
    CRenderToTexture a, b, c;
    ASSERT_EQ(S_OK, a.Create(Device(), true, 128, 128, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8));
    size_t mark = LogMark();
    ASSERT_EQ(S_OK, b.Create(Device(), true, 128, 128, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8));
    EXPECT_NE(std::string::npos,
              LogSince(mark).find(" RenderToTexture:  creating depth buffer 128 x 128 x D3DFMT_D24S8... found in cache\n"));
    // Sharing one surface means that drawing to either target overwrites the other's depth values,
    // so depth contents do not last from one target to the next.
    EXPECT_EQ(a.GetDepthSurface(), b.GetDepthSurface());
    // A different size needs a surface of its own, which makes the second entry: one for a and b
    // together, one for this target.
    ASSERT_EQ(S_OK, c.Create(Device(), true, 64, 32, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8));
    EXPECT_NE(a.GetDepthSurface(), c.GetDepthSurface());
    EXPECT_EQ(2u, CRenderToTexture::GetDepthSurfaceCacheSize());
}

TEST_F(RenderTargetTest, ACachedDepthSurfaceOutlivesTheTargetThatMadeIt)
{
    auto first = std::make_unique<CRenderToTexture>();
    CRenderToTexture keeper;  // keeps the cache from being emptied
    ASSERT_EQ(S_OK, keeper.Create(Device(), false, 16, 16));
    ASSERT_EQ(S_OK, first->Create(Device(), true, 32, 32, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8));
    // The cache must hold a reference of its own. If the first target owned the surface alone, it
    // would be freed here and the next request would find a dangling pointer.
    first.reset();

    size_t mark = LogMark();
    CRenderToTexture second;
    ASSERT_EQ(S_OK, second.Create(Device(), true, 32, 32, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8));
    EXPECT_NE(std::string::npos, LogSince(mark).find("found in cache"));
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(S_OK, second.GetDepthSurface()->GetDesc(&desc));
    EXPECT_EQ(32u, desc.Width);
    // Reading the description is not enough; binding and clearing show that the surface is alive
    // and usable with the new 32 x 32 colour texture.
    EXPECT_EQ(S_OK, second.BeginRender());
    EXPECT_EQ(S_OK, second.Clear());
    EXPECT_EQ(S_OK, second.EndRender());
}

TEST_F(RenderTargetTest, TheCacheIsEmptiedWhenTheLastTargetGoes)
{
    {
        CRenderToTexture target;
        ASSERT_EQ(S_OK, target.Create(Device(), true, 32, 16, false, false, D3DFMT_X8R8G8B8, 0, D3DFMT_D16));
        EXPECT_EQ(1u, CRenderToTexture::GetDepthSurfaceCacheSize());
    }
    EXPECT_EQ(0u, CRenderToTexture::GetDepthSurfaceCacheSize());
}

TEST_F(RenderTargetTest, BeginAndEndSwapTargetAndViewportAndClearWithTheColour)
{
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(Device(), true, 32, 32, false, false, D3DFMT_A8R8G8B8));
    // Components outside 0 to 1 are clamped: 0.5 becomes 0x80, 1.2 becomes 0xFF and -1.0 becomes
    // 0x00. With alpha 0xFF that gives the 0xFF80FF00 expected below.
    target.SetClearColor(D3DXCOLOR(0.5f, 1.2f, -1.0f, 1.0f));

    IDirect3DSurface9* backBuffer = nullptr;
    Device()->GetRenderTarget(0, &backBuffer);
    ASSERT_EQ(S_OK, target.BeginRender());
    IDirect3DSurface9* current = nullptr;
    Device()->GetRenderTarget(0, &current);
    IDirect3DSurface9* level = nullptr;
    target.GetTexture()->GetSurfaceLevel(0, &level);
    // A texture level is one surface object however often it is asked for, so comparing pointers
    // is enough. Both queries added a reference, which the next two lines give back.
    EXPECT_EQ(level, current);
    level->Release();
    current->Release();
    D3DVIEWPORT9 viewport;
    Device()->GetViewport(&viewport);
    EXPECT_EQ(32u, viewport.Width);

    ASSERT_EQ(S_OK, target.EndRender());
    Device()->GetRenderTarget(0, &current);
    EXPECT_EQ(backBuffer, current);
    current->Release();
    backBuffer->Release();
    Device()->GetViewport(&viewport);
    // The viewport has to return to the 64 of the back buffer; left at 32, later drawing would
    // fill just a quarter of it.
    EXPECT_EQ(64u, viewport.Width);

    CPixels pixels;
    ASSERT_TRUE(ReadTexturePixels(Device(), target.GetTexture(), &pixels));
    // The test never draws or calls Clear, so the begin and end pair alone must have cleared the
    // texture. Two opposite corners show that the whole area was covered.
    EXPECT_EQ(0xFF80FF00u, pixels.Argb(0, 0));
    EXPECT_EQ(0xFF80FF00u, pixels.Argb(31, 31));
    EXPECT_EQ(D3DERR_INVALIDCALL, target.EndRender());  // nothing saved any more
}

TEST_F(RenderTargetTest, BeginRenderOnAnInvalidTargetFails)
{
    // Create is never called on this target, so the calls below must return an error or null
    // without reaching for a device.
    CRenderToTexture target;
    size_t mark = LogMark();
    EXPECT_EQ(E_FAIL, target.BeginRender());
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error in RenderToTexture.cpp, line 368\n"));
    EXPECT_EQ(E_FAIL, target.EndRender());
    EXPECT_EQ(E_FAIL, target.Clear());
    EXPECT_EQ(nullptr, target.GetTexture());
}

TEST_F(RenderTargetTest, ATransientTextureFailureDoesNotDisableTheTarget)
{
    CTextureCapsDevice proxy(Device());
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(&proxy, true, 32, 32));
    // The notice is given to the target directly, so it drops its texture although the device
    // itself is not lost.
    target.OnLostDevice();
    // PeekTexture reports the texture as it stands and does not make a missing one, so null here
    // is no failure.
    EXPECT_EQ(nullptr, target.PeekTexture());

    // The count is far higher than needed so that repeated attempts inside BeginRender would fail
    // as well.
    proxy.m_iFailTextures = 100;
    size_t mark = LogMark();
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, target.BeginRender());
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("error 8876017c - D3DERR_OUTOFVIDEOMEMORY\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Error in RenderToTexture.cpp, line 559\n"));
    // Being valid does not depend on holding a texture at the moment. If the failure cleared this
    // flag, the later BeginRender would refuse and never try again.
    EXPECT_TRUE(target.IsValid());

    // The render target of the device is untouched by the failure.
    IDirect3DSurface9* backBuffer = nullptr;
    Device()->GetRenderTarget(0, &backBuffer);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    backBuffer->Release();
    // The size identifies the surface: 64 is the back buffer, while the target would give 32.
    EXPECT_EQ(64u, desc.Width);

    proxy.m_iFailTextures = 0;
    EXPECT_EQ(S_OK, target.BeginRender());
    EXPECT_EQ(S_OK, target.EndRender());
    EXPECT_NE(nullptr, target.PeekTexture());
}

TEST_F(RenderTargetTest, ResetCycleReleasesAndRemakesTexturesAndDepthSurfaces)
{
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(Device(), true, 32, 32, false, false, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8));
    CManagedTexture* managed = new CManagedTexture(16, 16, 0, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // A new managed texture starts with no references, so this call makes the test its owner and
    // the Release further down deletes it.
    managed->AddRef();
    ASSERT_NE(nullptr, managed->GetTexture());
    ASSERT_EQ(S_OK, target.BeginRender());
    ASSERT_EQ(S_OK, target.EndRender());

    // Reset succeeds only when no default-pool resource is left alive.
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));
    EXPECT_EQ(nullptr, target.PeekTexture());
    // The cache is emptied although the target is still alive. A depth surface left in it would be
    // a default-pool resource and make the reset fail.
    EXPECT_EQ(0u, CRenderToTexture::GetDepthSurfaceCacheSize());
    EXPECT_TRUE(target.IsValid());

    // A new colour is chosen so that the pixel check proves the texture was made and cleared after
    // the reset.
    target.SetClearColor(D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f));
    ASSERT_EQ(S_OK, target.BeginRender());
    ASSERT_EQ(S_OK, target.EndRender());
    EXPECT_NE(nullptr, target.GetDepthSurface());
    CPixels pixels;
    ASSERT_TRUE(ReadTexturePixels(Device(), target.GetTexture(), &pixels));
    EXPECT_EQ(0xFF0000FFu, pixels.Argb(5, 5));
    EXPECT_NE(nullptr, managed->GetTexture());
    managed->Release();

    // And once more, with everything made again.
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));
}

TEST_F(RenderTargetTest, ManagedTexturesAreKeptOnlyInTheManagedPool)
{
    // Other device objects may exist already, so the counts below are relative to this one.
    const size_t objects = Manager()->GetDeviceObjects().size();
    auto* kept = new CManagedTexture(8, 8, 0, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    auto* lost = new CManagedTexture(8, 8, 0, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    kept->AddRef();
    lost->AddRef();
    lost->AddRef();
    EXPECT_EQ(objects + 2, Manager()->GetDeviceObjects().size());
    IDirect3DTexture9* keptTexture = kept->GetTexture();
    ASSERT_NE(nullptr, keptTexture);
    ASSERT_NE(nullptr, lost->GetTexture());
    EXPECT_EQ(S_OK, lost->GetLastResult());

    Manager()->NotifyLostDevice();
    // Direct3D keeps managed-pool textures through a reset, so there is no reason to release this
    // one and its address stays the same.
    EXPECT_EQ(keptTexture, kept->GetTexture());
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    // ResetDevice notifies the objects again, so they must also accept a second notice when there
    // is nothing left to release.
    EXPECT_TRUE(Manager()->ResetDevice(&parameters));  // the default-pool one was released
    EXPECT_NE(nullptr, lost->GetTexture());

    kept->Release();
    lost->Release();
    // The first texture had one reference and is gone, while the other had two and survives its
    // first Release, which leaves one object more than at the start.
    EXPECT_EQ(objects + 1, Manager()->GetDeviceObjects().size());
    lost->Release();
    EXPECT_EQ(objects, Manager()->GetDeviceObjects().size());
}

TEST_F(RenderTargetTest, AManagedTextureRetriesAFailedCreation)
{
    CTextureCapsDevice proxy(Device());
    // A managed texture takes no device as an argument and gets it from the manager, so the
    // failing proxy has to be installed there.
    Manager()->SetDevice(&proxy);
    RefPtr<CManagedTexture> texture(new CManagedTexture(8, 8, 0, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
    proxy.m_iFailTextures = 1;
    // The texture is created on demand. This attempt fails and lowers the count from 1 to 0; since
    // the failure is not remembered as final, the next call tries again and succeeds.
    EXPECT_EQ(nullptr, texture->GetTexture());
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, texture->GetLastResult());
    EXPECT_NE(nullptr, texture->GetTexture());
    EXPECT_EQ(S_OK, texture->GetLastResult());
    // The texture is dropped while the proxy is still in place, and the manager is then moved off
    // the proxy before that local object goes away.
    texture = RefPtr<CManagedTexture>();
    Manager()->SetDevice(Device());
}

TEST_F(RenderTargetTest, TargetsCountTheirMemory)
{
    const UINT created = Manager()->GetCreatedTextureBytes();
    const UINT total = Manager()->GetTotalResourceMemory();
    const UINT registered = CResourceManager::Instance()->GetTextureBytes();
    size_t mark = LogMark();
    CRenderToTexture target;
    ASSERT_EQ(S_OK, target.Create(Device(), true, 64, 32, false, false, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8));
    // The colour texture takes 64 * 32 * 4 = 8192 bytes and the D24S8 depth surface the same, so
    // both totals grow by 16384.
    EXPECT_EQ(created + 2 * 64 * 32 * 4, Manager()->GetCreatedTextureBytes());
    EXPECT_EQ(total + 2 * 64 * 32 * 4, Manager()->GetTotalResourceMemory());
    // The resource manager counts textures alone, so it grows by the 8192 bytes of the colour
    // texture and not by the depth surface.
    EXPECT_EQ(registered + 64 * 32 * 4, CResourceManager::Instance()->GetTextureBytes());
    EXPECT_NE(std::string::npos, LogSince(mark).find(" RenderToTexture:  creating depth buffer 64 x 32 x D3DFMT_D24S8... real params 64 x 32\n"));
}

TEST_F(RenderTargetTest, NonPowerOfTwoSamplerStates)
{
    CRenderToTexture square, wide;
    ASSERT_EQ(S_OK, square.Create(Device(), false, 32, 32, false, true));
    ASSERT_EQ(S_OK, wide.Create(Device(), false, 48, 32, false, true));
    ASSERT_TRUE(wide.IsNonPow2());

    Manager()->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    Manager()->SetRenderState(D3DRS_WRAP2, D3DWRAP_U);
    // This target was allowed other sizes too, but 32 x 32 is a power of two, so the sampler must
    // keep its wrap mode.
    square.SetNonPow2SamplerStates(2);
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), Manager()->GetSamplerState(2, D3DSAMP_ADDRESSU));
    // Conditional support for other sizes comes with limits in Direct3D: clamped addressing, no
    // mipmaps and no texture wrapping. The call has to set all of these for the given sampler,
    // including the matching D3DRS_WRAP state.
    wide.SetNonPow2SamplerStates(2);
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), Manager()->GetSamplerState(2, D3DSAMP_ADDRESSU));
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), Manager()->GetSamplerState(2, D3DSAMP_ADDRESSW));
    EXPECT_EQ(DWORD(D3DTEXF_NONE), Manager()->GetSamplerState(2, D3DSAMP_MIPFILTER));
    EXPECT_EQ(0u, Manager()->GetRenderState(D3DRS_WRAP2));

    // Sampler 8 does not exist: nothing else (D3DRS_WRAP0 + 8 is clipping) changes.
    wide.SetNonPow2SamplerStates(8);
    // D3DRS_WRAP0 is 128, so adding 8 without a range check gives 136, and writing 0 there would
    // switch clipping off.
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_CLIPPING));
    // Setting the device again sends the default table, so later tests do not inherit the clamp
    // mode.
    Manager()->SetDevice(Device());
}

TEST(RenderTargetHelpers, PowerOfTwoFunctions)
{
    // Nearest is judged by ratio, not by distance. The border between 1024 and 2048 lies at 1024
    // times the square root of 2, about 1448.15, so 1448 goes down and 1449 goes up; likewise 720
    // stays below the border near 724 and becomes 512.
    struct Case
    {
        UINT n, nearest, floor;
        bool isPow2;
    } cases[] = {
        {0, 1, 0, false},           {1, 1, 1, true},          {2, 2, 2, true},
        {3, 4, 2, false},           {5, 4, 4, false},         {720, 512, 512, false},
        {768, 1024, 512, false},    {1280, 1024, 1024, false}, {1448, 1024, 1024, false},
        {1449, 2048, 1024, false},  {8192, 8192, 8192, true},  {32768, 32768, 32768, true},
        {0x80000000u, 0x80000000u, 0x80000000u, true}, {3000000000u, 0x80000000u, 0x80000000u, false},
        {0xFFFFFFFFu, 0x80000000u, 0x80000000u, false},
    };
    // The end rows matter most. Zero is no power of two, though a bare n & (n - 1) test would
    // accept it, and its nearest power is 1 while its floor is 0. Above 0x80000000 no higher power
    // fits in 32 bits, so both functions must stop there.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.nearest, NearestPowerOfTwo(c.n)) << c.n;
        EXPECT_EQ(c.floor, FloorPowerOfTwo(c.n)) << c.n;
        EXPECT_EQ(c.isPow2, IsPowerOfTwo(c.n)) << c.n;
    }
}

TEST(RenderTargetHelpers, FormatNames)
{
    // A real format can lack a name: D3DFMT_D24FS8 gets the same fallback text as the invented
    // 12345, so that text does not prove a format invalid.
    struct Case
    {
        D3DFORMAT format;
        const char* name;
    } cases[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},   {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},       {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},     {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {D3DFMT_DXT1, "D3DFMT_DXT1"},         {D3DFMT_UYVY, "D3DFMT_UYVY"},
        {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"}, {D3DFMT_D24FS8, "UNKNOWN FORMAT"},
        {D3DFORMAT(12345), "UNKNOWN FORMAT"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, GetFormatName(c.format));
}

TEST_F(RenderTargetTest, ChooseRenderTargetFormatTakesTheFirstUsable)
{
    EXPECT_EQ(D3DFMT_X8R8G8B8, ChooseRenderTargetFormat(Device()));
    EXPECT_TRUE(CheckRenderTargetFormat(s_pDevice->D3D(), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8));
    // DXT1 is a block-compressed format that Direct3D cannot render to, which makes it a sure
    // refusal.
    EXPECT_FALSE(CheckRenderTargetFormat(s_pDevice->D3D(), D3DFMT_X8R8G8B8, D3DFMT_DXT1));
    // A null device yields D3DFMT_UNKNOWN, so callers must check for that value before they create
    // anything with it.
    EXPECT_EQ(D3DFMT_UNKNOWN, ChooseRenderTargetFormat(nullptr));
}
