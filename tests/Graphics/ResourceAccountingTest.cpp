/*
 * Checks how the renderer adds up the memory its Direct3D resources take. The size rules are
 * tested first, on bare formats and on real resources, because the later tests use them to say how
 * many bytes a creation should add. Creation functions then run between two readings of the
 * manager's counters, and the difference must land in the total and in a single category. A device
 * that refuses creations, together with unreadable input, shows that failures add nothing. The
 * managers are shared singletons, so the tests compare differences and not absolute values.
 */
#include "Engine/RenderStateManager.h"
#include "Engine/ResourceManager.h"

#include "DeviceProxy.h"
#include "DeviceSuite.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// One reading of the manager's byte counters. Counters() fills it by position, so the field order
// must match the order of the getters there. The fields share one type, so a swap would still
// compile and compare the wrong categories.
struct TCounters
{
    UINT total, vertices, indices, loaded, created;
};

// The result holds plain copies, so a reading taken before a creation keeps its numbers while the
// manager's counters move on.
TCounters Counters()
{
    CRenderStateManager* m = Manager();
    return {m->GetTotalResourceMemory(), m->GetVertexBufferBytes(), m->GetIndexBufferBytes(),
            m->GetLoadedTextureBytes(), m->GetCreatedTextureBytes()};
}

// A device on which every creation fails.
class CFailingDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    // Like the other overrides here, this returns before touching the out pointer, so a pointer
    // that was null before the call is still null after it.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**,
                                            HANDLE*) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**,
                                                HANDLE*) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**,
                                                 HANDLE*) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**,
                                                HANDLE*) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, WINBOOL,
                                                        IDirect3DSurface9**, HANDLE*) override
    {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
};

// Supplies the device for the tests that create real resources. The rules for bare formats run as
// a plain TEST because they need none.
class ResourceAccountingTest : public CDeviceSuite<>
{
};
}

TEST(ResourceSizeRules, BytesPerPixel)
{
    // An expected 0 means the rule gives the format no size: D24S8 counts 4 bytes, D16 counts 0.
    // DXT1 is 0 here as well, since it takes half a byte per pixel; its size comes from the
    // texture rule in the next test.
    struct Case
    {
        D3DFORMAT format;
        UINT bytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4},  {D3DFMT_D24X8, 4},
        {D3DFMT_G16R16F, 4},  {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2},
        {D3DFMT_R16F, 2},     {D3DFMT_X1R5G5B5, 0}, {D3DFMT_D16, 0},     {D3DFMT_A16B16G16R16F, 0},
        {D3DFMT_L8, 0},       {D3DFMT_DXT1, 0},     {D3DFMT_R32F, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, CRenderStateManager::GetFormatBytesPerPixel(c.format)) << c.format;
    // A null resource counts 0 bytes, so a size can be asked for without a null check first.
    EXPECT_EQ(0u, CRenderStateManager::GetTextureMemorySize(nullptr));
    EXPECT_EQ(0u, CRenderStateManager::GetCubeTextureMemorySize(nullptr));
    EXPECT_EQ(0u, CRenderStateManager::GetSurfaceMemorySize(nullptr));
    // The position is three floats and the diffuse colour one DWORD: 12 + 4 = 16.
    EXPECT_EQ(16u, GetFVFVertexSize(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(2u, GetIndexSize(D3DFMT_INDEX16));
    EXPECT_EQ(4u, GetIndexSize(D3DFMT_INDEX32));
    // An unknown index format gets the 4-byte size, the same as INDEX32.
    EXPECT_EQ(4u, GetIndexSize(D3DFMT_UNKNOWN));
}

TEST_F(ResourceAccountingTest, TextureSizesCountEveryLevel)
{
    struct Case
    {
        UINT edge;
        D3DFORMAT format;
        DWORD usage;
        D3DPOOL pool;
        // Zero asks Direct3D for the full chain down to 1x1. For 256x256 at 4 bytes that is 4 *
        // (65536 + 16384 + ... + 1) = 4 * 87381 = 349524.
        UINT levels;
        // DXT1 at half a byte per pixel gives 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 = 43688,
        // ending with the 4x4 level. DXT5 at one byte gives 256 * 256 = 65536. The floating-point
        // target is created normally but its format has no size in the rule, so it counts 0.
        UINT bytes;
    } cases[] = {
        {256, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, 0, 349524},
        {256, D3DFMT_DXT1, 0, D3DPOOL_MANAGED, 0, 43688},  // 2x2 and 1x1 count 0
        {256, D3DFMT_DXT5, 0, D3DPOOL_MANAGED, 1, 65536},
        {512, D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, 0},
        {64, D3DFMT_R5G6B5, 0, D3DPOOL_MANAGED, 1, 8192},
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* texture = nullptr;
        // ASSERT leaves the test on failure, because the texture pointer would still be null at
        // the Release below.
        ASSERT_EQ(S_OK, Device()->CreateTexture(c.edge, c.edge, c.levels, c.usage, c.format, c.pool, &texture,
                                                nullptr))
            << c.format;
        EXPECT_EQ(c.bytes, CRenderStateManager::GetTextureMemorySize(texture)) << c.format;
        // The free function of the same name must agree with the static member.
        EXPECT_EQ(c.bytes, GetTextureMemorySize(texture));
        texture->Release();
    }
    IDirect3DCubeTexture9* cube = nullptr;
    // A cube texture has six square faces, here with one level each: 6 * 4096 = 24576 bytes.
    ASSERT_EQ(S_OK, Device()->CreateCubeTexture(32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
    EXPECT_EQ(6u * 32 * 32 * 4, CRenderStateManager::GetCubeTextureMemorySize(cube));
    cube->Release();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                        nullptr));
    EXPECT_EQ(64u * 64 * 4, CRenderStateManager::GetSurfaceMemorySize(depth));
    depth->Release();
}

TEST_F(ResourceAccountingTest, CreationFunctionsCountWhatTheyMake)
{
    // The bitmap feeds both the memory and the file loaders. Its width of 16 is also what the Ex
    // case expects to find in the image info.
    const std::vector<BYTE> bmp = MakeBmp(16, 8, 0x00FF0000);
    const std::vector<BYTE> dds = MakeCubeDds(8, 0xFF00FF00);
    {
        // The file cases open this same relative name, so the file is written and closed, which
        // flushes it, before any case runs.
        FILE* f = fopen("accounting.bmp", "wb");
        ASSERT_NE(nullptr, f);
        fwrite(bmp.data(), 1, bmp.size(), f);
        fclose(f);
    }
    IDirect3DDevice9* device = Device();
    CRenderStateManager* m = Manager();

    // Names the category a case must raise. The other categories must stay where they were, which
    // catches bytes booked twice or under the wrong heading.
    enum EKind { VERTICES, INDICES, LOADED, CREATED };
    struct Case
    {
        const char* name;
        EKind kind;
        // Makes the resource and returns the bytes it should count (its
        // size as the size rules read it), or 0 after a failure.
        std::function<UINT()> make;
    };
    // A wrong pool or level count is reported, but the size is still returned so that the counters
    // get compared too. The size is read before Release, as the texture may be gone afterwards.
    // Passing 0 for expectedLevels skips the level check, for loaders that take no level count.
    auto textureBytes = [](HRESULT hr, IDirect3DTexture9* t, D3DPOOL expectedPool, UINT expectedLevels) {
        EXPECT_EQ(S_OK, hr);
        // Both returns need the same unsigned type for the lambda's return type to be deduced,
        // hence 0u. The zero then fails the EXPECT_GT in the loop, under the name of the case.
        if (!t)
            return 0u;
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(expectedPool, desc.Pool);
        if (expectedLevels)
        {
            EXPECT_EQ(expectedLevels, t->GetLevelCount());
        }
        UINT bytes = CRenderStateManager::GetTextureMemorySize(t);
        t->Release();
        return bytes;
    };
    auto cubeBytes = [](HRESULT hr, IDirect3DCubeTexture9* t) {
        EXPECT_EQ(S_OK, hr);
        if (!t)
            return 0u;
        UINT bytes = CRenderStateManager::GetCubeTextureMemorySize(t);
        t->Release();
        return bytes;
    };
    // The lambdas capture locals by reference, so they may only run inside this function, while
    // the image data is alive.
    const Case cases[] = {
        {"vertex buffer", VERTICES,
         [&] {
             IDirect3DVertexBuffer9* b = nullptr;
             // The list may already hold buffers from elsewhere, so growth by one is checked and
             // not a fixed length.
             size_t listed = m->GetCreatedVertexBuffers().size();
             EXPECT_EQ(S_OK, m->CreateTrackedVertexBuffer(1000, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &b, nullptr));
             EXPECT_EQ(listed + 1, m->GetCreatedVertexBuffers().size());
             b->Release();
             return 1000u;
         }},
        {"index buffer", INDICES,
         [&] {
             IDirect3DIndexBuffer9* b = nullptr;
             // This case goes through the free function, while the failure test below calls the
             // manager's member. The bytes must still reach the manager's index counter.
             EXPECT_EQ(S_OK, CreateTrackedIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr));
             b->Release();
             return 600u;
         }},
        {"render target texture", CREATED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             // Five levels in the managed pool are asked for, but one level in the default pool is
             // expected, since Direct3D allows render targets only there. The count is 64 * 64 * 4
             // = 16384 bytes; five levels would have made 21824.
             HRESULT hr = m->CreateRenderTargetTexture(64, 64, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
             return textureBytes(hr, t, D3DPOOL_DEFAULT, 1);
         }},
        {"render target texture (D3DX)", CREATED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             HRESULT hr = m->CreateRenderTargetTextureD3DX(64, 32, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
             return textureBytes(hr, t, D3DPOOL_DEFAULT, 1);
         }},
        {"cube texture", CREATED,
         [&] {
             IDirect3DCubeTexture9* t = nullptr;
             HRESULT hr = m->CreateTrackedCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             return cubeBytes(hr, t);
         }},
        {"cube texture (D3DX)", CREATED,
         [&] {
             IDirect3DCubeTexture9* t = nullptr;
             // Again one level is expected though five are asked for, giving 6 * 16 * 16 * 4 =
             // 6144 bytes.
             HRESULT hr = m->CreateCubeTextureD3DX(16, 5, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t);
             if (t)
             {
                 EXPECT_EQ(1u, t->GetLevelCount());
             }
             return cubeBytes(hr, t);
         }},
        {"depth-stencil surface", CREATED,
         [&] {
             IDirect3DSurface9* s = nullptr;
             // Four samples at quality 3 are asked for, yet the surface must come back without
             // multisampling. Its size is therefore the plain 32 * 32 * 4 = 4096 bytes.
             EXPECT_EQ(S_OK, m->CreateTrackedDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 3,
                                                                 FALSE, &s, nullptr));
             D3DSURFACE_DESC desc;
             s->GetDesc(&desc);
             EXPECT_EQ(D3DMULTISAMPLE_NONE, desc.MultiSampleType);
             s->Release();
             return 32u * 32 * 4;
         }},
        {"texture from memory", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             HRESULT hr = m->CreateTextureFromFileInMemory(bmp.data(), UINT(bmp.size()), &t);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 0);
         }},
        {"texture from memory (Ex)", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             D3DXIMAGE_INFO info = {};
             // A render target in the default pool is asked for and a managed texture is expected.
             // Zero width and height let D3DX take the size from the image, and info describes
             // that source image.
             HRESULT hr = m->CreateTextureFromFileInMemoryEx(device, bmp.data(), UINT(bmp.size()), 0, 0, 1,
                                                             D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                             D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, &info, nullptr,
                                                             &t);
             EXPECT_EQ(16u, info.Width);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 1);
         }},
        {"texture from file", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             HRESULT hr = m->CreateTextureFromFile("accounting.bmp", &t);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 0);
         }},
        {"texture from file (Ex)", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             // The same replacement of the pool is expected here, and five requested levels must
             // become one. No image info is requested, so that pointer is null.
             HRESULT hr = m->CreateTextureFromFileEx(device, "accounting.bmp", 0, 0, 5, D3DUSAGE_RENDERTARGET,
                                                     D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE,
                                                     D3DX_FILTER_NONE, 0xFF000000, nullptr, nullptr, &t);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 1);
         }},
        {"texture from resource", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             HRESULT hr = m->CreateTextureFromResource(nullptr, "TESTIMAGE", &t);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 0);
         }},
        {"texture from resource (Ex)", LOADED,
         [&] {
             IDirect3DTexture9* t = nullptr;
             // D3DFMT_UNKNOWN leaves the format to the image. Four levels in the default pool must
             // still end as one managed level.
             HRESULT hr = m->CreateTextureFromResourceEx(device, HMODULE(1), "TESTIMAGE", 0, 0, 4, 0, D3DFMT_UNKNOWN,
                                                         D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                         nullptr, &t);
             return textureBytes(hr, t, D3DPOOL_MANAGED, 1);
         }},
        {"cube texture from memory", LOADED,
         [&] {
             IDirect3DCubeTexture9* t = nullptr;
             HRESULT hr = m->CreateCubeTextureFromFileInMemory(dds.data(), UINT(dds.size()), &t);
             return cubeBytes(hr, t);
         }},
    };
    for (const Case& c : cases)
    {
        // The readings enclose a single make() call, so no case depends on what earlier ones
        // added. The resource is already released when the second reading is taken, yet its bytes
        // must still be counted: a plain Release does not lower the counters.
        const TCounters before = Counters();
        const UINT bytes = c.make();
        const TCounters after = Counters();
        EXPECT_GT(bytes, 0u) << c.name;
        EXPECT_EQ(before.total + bytes, after.total) << c.name;
        EXPECT_EQ(before.vertices + (c.kind == VERTICES ? bytes : 0), after.vertices) << c.name;
        EXPECT_EQ(before.indices + (c.kind == INDICES ? bytes : 0), after.indices) << c.name;
        EXPECT_EQ(before.loaded + (c.kind == LOADED ? bytes : 0), after.loaded) << c.name;
        EXPECT_EQ(before.created + (c.kind == CREATED ? bytes : 0), after.created) << c.name;
    }

    const TCounters before = Counters();
    // The release notices carry only a size, and they pay back what the first two cases added:
    // 1000 + 600 = 1600 from the total. They come after the loop because the counters are unsigned
    // and would wrap if more were taken off than had been added.
    m->OnVertexBufferReleased(1000);
    OnIndexBufferReleased(600);
    const TCounters after = Counters();
    EXPECT_EQ(before.total - 1600, after.total);
    EXPECT_EQ(before.vertices - 1000, after.vertices);
    EXPECT_EQ(before.indices - 600, after.indices);
}

TEST_F(ResourceAccountingTest, FailedCreationsCountNothing)
{
    CFailingDevice failing(Device());
    // The failing device lives on this stack frame, so the manager must get the real device back
    // before the function ends. The checks in between are EXPECT and not ASSERT, because an ASSERT
    // would return early and leave the manager pointing at a dead object.
    Manager()->SetDevice(&failing);
    CRenderStateManager* m = Manager();
    const TCounters before = Counters();
    const size_t listed = m->GetCreatedVertexBuffers().size();
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* t = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, m->CreateTrackedVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, m->CreateTrackedIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, m->CreateRenderTargetTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    // D3DX may answer with an error code of its own, so here only failure is required, while the
    // direct creations must pass on the device's exact code.
    EXPECT_TRUE(FAILED(m->CreateRenderTargetTextureD3DX(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t)));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              m->CreateTrackedCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              m->CreateTrackedDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr));
    // The remaining calls fail because of their input: bytes that form no image, a file that is
    // absent and a resource name that is absent.
    const BYTE garbage[16] = {1, 2, 3};
    EXPECT_TRUE(FAILED(m->CreateTextureFromFileInMemory(garbage, sizeof(garbage), &t)));
    EXPECT_TRUE(FAILED(m->CreateTextureFromFile("no such file.bmp", &t)));
    EXPECT_TRUE(FAILED(m->CreateCubeTextureFromFileInMemory(garbage, sizeof(garbage), &cube)));
    EXPECT_TRUE(FAILED(m->CreateTextureFromResource(nullptr, "NO SUCH RESOURCE", &t)));
    const TCounters after = Counters();
    EXPECT_EQ(before.total, after.total);
    EXPECT_EQ(before.vertices, after.vertices);
    EXPECT_EQ(before.indices, after.indices);
    EXPECT_EQ(before.loaded, after.loaded);
    EXPECT_EQ(before.created, after.created);
    // A failed vertex buffer must not leave an entry in the list either.
    EXPECT_EQ(listed, m->GetCreatedVertexBuffers().size());
    Manager()->SetDevice(Device());
}

TEST_F(ResourceAccountingTest, ResourceManagerCountsTexturesByType)
{
    CResourceManager* r = CResourceManager::Instance();
    EXPECT_EQ(r, CResourceManager::Instance());
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateCubeTexture(8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &cube, nullptr));
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr));

    // The expected additions are 32 * 16 * 4 = 2048 bytes for the plain texture and 6 * 8 * 8 * 2
    // = 768 for the cube, both on top of whatever the shared manager already holds.
    const UINT before = r->GetTextureBytes();
    r->AddTexture("plain", texture);
    EXPECT_EQ(before + 32 * 16 * 4, r->GetTextureBytes());
    r->AddTexture("cube", cube);
    EXPECT_EQ(before + 32 * 16 * 4 + 6 * 8 * 8 * 2, r->GetTextureBytes());
    // The mark limits the search to log text written by the next call. A volume texture adds no
    // bytes and is logged by its resource type, where 4 is D3DRTYPE_VOLUMETEXTURE.
    size_t mark = LogMark();
    r->AddTexture("volume", volume);
    EXPECT_EQ(before + 32 * 16 * 4 + 6 * 8 * 8 * 2, r->GetTextureBytes());
    EXPECT_NE(std::string::npos, LogSince(mark).find("CResourceManager: unknown texture type: 4\n"));
    texture->Release();
    cube->Release();
    volume->Release();
}
