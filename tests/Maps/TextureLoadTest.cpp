// Texture loading on a real device: formats, the DDS mip skip, the
// half-size retry, accounting and the pixel operations.

#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ResourceManager.h"
#include "Engine/TextureLoading.h"

#include "DeviceProxy.h"
#include "GraphicsTestDevice.h"
#include "MapsTestSupport.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Runs texture files that are built in memory through the loader and checks the resulting Direct3D
// textures, the log text and the byte counters. The PixelLayoutTest and SkipDdsTest groups work on
// plain values and bytes, while the fixture tests need the shared device that SetUp fetches.
// LoadTexture takes no device argument, so a test that wants creation to fail installs a proxy in
// the render-state manager for its own duration. Log checks take a mark first and then read what
// was added after it, because the log is shared by the tests.
class TextureLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = MapsTestDevice();
        ASSERT_NE(nullptr, m_pDevice);
    }
    IDirect3DDevice9* m_pDevice = nullptr;
};

// Hands over the vector's own buffer, so the vector must stay alive and keep its size for as long
// as the result is used.
TextureData DataOf(const std::vector<uint8_t>& bytes)
{
    return TextureData{bytes.data(), static_cast<UINT>(bytes.size())};
}

// Sets four fields and leaves the rest of the request at its own defaults. Tests that don't care
// about size pass only the name, which gives width, height and mip skip 0.
TextureLoadRequest Request(const std::string& name, UINT width = 0, UINT height = 0,
                           int mipSkip = 0)
{
    TextureLoadRequest request;
    request.strName = name;
    request.uWidth = width;
    request.uHeight = height;
    request.iMipSkip = mipSkip;
    return request;
}

// Owns one reference to a texture and gives it back at the end of the scope, also when an ASSERT
// leaves the test early. Null is allowed, so a failed load can be stored here too. Don't copy it:
// each copy would release the same reference.
struct Released
{
    IDirect3DTexture9* p;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

// Fails every texture creation whose width or height reaches a limit.
class CSizeLimitedDevice : public CDeviceProxy
{
public:
    CSizeLimitedDevice(IDirect3DDevice9* inner, UINT limit) : CDeviceProxy(inner), m_uLimit(limit)
    {
    }
    // Refuses before the wrapped device is asked, so a refused request leaves no texture behind
    // and doesn't touch the out pointer.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DTexture9** out, HANDLE* shared) override
    {
        // The limit itself is refused: with 4096, a width of 4096 fails and 2048 passes. One side
        // reaching it is enough.
        if (w >= m_uLimit || h >= m_uLimit)
            return E_OUTOFMEMORY;
        return CDeviceProxy::CreateTexture(w, h, levels, usage, format, pool, out, shared);
    }

private:
    UINT m_uLimit;
};

// Puts a proxy in front of the render-state manager's device for one test.
class CDeviceSwap
{
public:
    // The old device is read in the initializer list, before the body replaces it; the other way
    // round the proxy would be saved as the old device.
    explicit CDeviceSwap(IDirect3DDevice9* device)
        : m_pOld(CRenderStateManager::Instance()->GetDevice())
    {
        CRenderStateManager::Instance()->SetDevice(device);
    }
    // Locals are destroyed in reverse order, so declare the proxy before the swap. The manager
    // then gets its old device back while the proxy still exists.
    ~CDeviceSwap() { CRenderStateManager::Instance()->SetDevice(m_pOld); }

private:
    IDirect3DDevice9* m_pOld;
};
}

TEST(PixelLayoutTest, LayoutsOfTheHandledFormats)
{
    PixelLayout argb = GetPixelLayout(D3DFMT_A8R8G8B8);
    EXPECT_EQ(32u, argb.uBits);
    EXPECT_EQ(0xFF000000u, argb.dwAlphaMask);
    EXPECT_EQ(24u, argb.uAlphaShift);
    // The whole layouts are equal, alpha mask included, so the unused top byte of X8R8G8B8 is
    // described as if it were alpha.
    EXPECT_EQ(argb, GetPixelLayout(D3DFMT_X8R8G8B8));
    PixelLayout a4 = GetPixelLayout(D3DFMT_A4R4G4B4);
    EXPECT_EQ(16u, a4.uBits);
    EXPECT_EQ(0xF000u, a4.dwAlphaMask);
    EXPECT_EQ(0xF0u, a4.dwGreenMask);
    EXPECT_EQ(4u, a4.uGreenShift);
    // The low byte holds red in bits 5 to 7, green in bits 2 to 4 and blue in bits 0 and 1, hence
    // mask 0xE0 and shift 5.
    PixelLayout r3 = GetPixelLayout(D3DFMT_A8R3G3B2);
    EXPECT_EQ(0xE0u, r3.dwRedMask);
    EXPECT_EQ(5u, r3.uRedShift);
    EXPECT_EQ(8u, GetPixelLayout(D3DFMT_A8).uBits);
    EXPECT_EQ(0x7C00u, GetPixelLayout(D3DFMT_X1R5G5B5).dwRedMask);
    EXPECT_EQ(0xF800u, GetPixelLayout(D3DFMT_R5G6B5).dwRedMask);
    // Both are 16-bit formats, so the bit count can't tell them apart; the masks have to.
    EXPECT_NE(GetPixelLayout(D3DFMT_R5G6B5), GetPixelLayout(D3DFMT_X1R5G5B5));
    // A bit count of 0 is the answer for formats without a usable layout: block-compressed,
    // floating point and unknown ones.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN})
        EXPECT_EQ(0u, GetPixelLayout(f).uBits) << f;
}

// DXT5 stores a 4x4 block in 16 bytes, one byte a pixel, so the top level of 2048 x 2048 takes
// 4194304 bytes.
TEST(SkipDdsTest, HalvingA2048Dxt5DropsTheTopLevel)
{
    std::vector<uint8_t> dds = MakeDxtDds(2048, 2048, 12, false);
    SkippedDds skipped = SkipDdsMipLevels(dds.data(), static_cast<UINT>(dds.size()), 1);
    ASSERT_EQ(dds.size() - 4194304u, skipped.uLength);
    // A real skip returns another address than the source, whose header still describes the
    // full-size file.
    ASSERT_NE(dds.data(), skipped.pData);
    uint32_t height, width, mips;
    // Offsets count from the start of the file, including the 4-byte magic: height is at 12, width
    // at 16 and the mip count at 28. Copying with memcpy avoids any assumption about alignment.
    memcpy(&height, skipped.pData + 12, 4);
    memcpy(&width, skipped.pData + 16, 4);
    memcpy(&mips, skipped.pData + 28, 4);
    EXPECT_EQ(1024u, height);
    EXPECT_EQ(1024u, width);
    EXPECT_EQ(11u, mips);
    // From the four-character code at 84 to the end of the 128-byte header are 44 bytes, which
    // must survive unchanged.
    EXPECT_EQ(0, memcmp(dds.data() + 84, skipped.pData + 84, 44));
    // The remaining levels must follow the header directly: what stood at 128 + 4194304 in the
    // source now stands at 128.
    EXPECT_EQ(0, memcmp(dds.data() + 128 + 4194304, skipped.pData + 128, skipped.uLength - 128));
    EXPECT_EQ(2, skipped.pData[128]);  // level 1's bytes come first
}

// DXT1 needs 8 bytes for a 4x4 block. Skipping two levels of 256 x 128 removes 16384 + 4096 =
// 20480 bytes and leaves 9 - 2 = 7 levels.
TEST(SkipDdsTest, Dxt1LevelsCountHalfAByteAPixel)
{
    std::vector<uint8_t> dds = MakeDxtDds(256, 128, 9, true);
    SkippedDds skipped = SkipDdsMipLevels(dds.data(), static_cast<UINT>(dds.size()), 2);
    EXPECT_EQ(dds.size() - (256 * 128 / 2 + 128 * 64 / 2), skipped.uLength);
    // MakeDxtDds fills level n with the value n + 1, so a leading 3 identifies level 2.
    EXPECT_EQ(3, skipped.pData[128]);
    uint32_t mips;
    memcpy(&mips, skipped.pData + 28, 4);
    EXPECT_EQ(7u, mips);
}

// Five levels are to be skipped but the file has two, so just one goes and the 32 x 32 level
// stays. Its 8 x 8 blocks of 16 bytes make 1024, plus the 128-byte header.
TEST(SkipDdsTest, StopsAtTheLastLevel)
{
    std::vector<uint8_t> dds = MakeDxtDds(64, 64, 2, false);
    SkippedDds skipped = SkipDdsMipLevels(dds.data(), static_cast<UINT>(dds.size()), 5);
    uint32_t mips, width;
    memcpy(&mips, skipped.pData + 28, 4);
    memcpy(&width, skipped.pData + 16, 4);
    EXPECT_EQ(1u, mips);
    EXPECT_EQ(32u, width);
    EXPECT_EQ(128u + 8 * 8 * 16, skipped.uLength);
}

TEST(SkipDdsTest, OtherFilesComeBackUnchanged)
{
    std::vector<uint8_t> bmp = MakeBmp(16, 16, 0xFF00FF00);
    std::vector<uint8_t> dds = MakeDxtDds(64, 64, 7, false);
    std::vector<uint8_t> argbDds = dds;
    // Clearing the four-character code removes the DXT mark while the rest of the file stays as it
    // was.
    memcpy(argbDds.data() + 84, "\0\0\0\0", 4);
    // 100 bytes are fewer than the 128 of a full header, so the size has to be checked before
    // fields are read.
    std::vector<uint8_t> shortHeader(dds.begin(), dds.begin() + 100);
    // A header that claims far more data than the file holds.
    std::vector<uint8_t> lying = MakeDxtDds(64, 64, 7, false);
    // At 32768 x 32768 the top DXT5 level alone would take 1 GiB, far past the end of this file of
    // a few kilobytes.
    uint32_t huge = 1u << 15;
    memcpy(lying.data() + 12, &huge, 4);
    memcpy(lying.data() + 16, &huge, 4);
    // Skipping would leave only the header.
    std::vector<uint8_t> onlyHeader = MakeDxtDds(16, 16, 1, false);
    // The one real level is 16 x 16, or 256 bytes. With two levels claimed, dropping the first
    // would leave 128 bytes of header and no pixels.
    uint32_t two = 2;
    memcpy(onlyHeader.data() + 28, &two, 4);
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* bytes;
    } cases[] = {{"bmp", &bmp},         {"uncompressed dds", &argbDds},
                 {"short header", &shortHeader}, {"lying header", &lying},
                 {"only header left", &onlyHeader}};
    for (const Case& c : cases)
    {
        SkippedDds skipped =
            SkipDdsMipLevels(c.bytes->data(), static_cast<UINT>(c.bytes->size()), 1);
        // Comparing addresses, not contents, pins down that the caller gets its own buffer back
        // when nothing is skipped.
        EXPECT_EQ(c.bytes->data(), skipped.pData) << c.what;
        EXPECT_EQ(c.bytes->size(), skipped.uLength) << c.what;
    }
    // No data at all is accepted as well and comes back as null.
    SkippedDds none = SkipDdsMipLevels(nullptr, 0, 1);
    EXPECT_EQ(nullptr, none.pData);
}

// The skip is the number of halvings that keep the recorded width at or above the wanted one. For
// 1000 and 300, one halving gives 500 and a second would give 250, so the result is 1. A width of
// 0 or one above the record gives 0.
TEST(SkipDdsTest, MipSkipFromTheWidthRatio)
{
    struct Case
    {
        UINT record, width;
        int skip;
    } cases[] = {{2048, 1024, 1}, {2048, 512, 2}, {2048, 2048, 0}, {2048, 0, 0},
                 {2048, 4096, 0}, {1000, 300, 1}, {0, 0, 0},       {512, 64, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.skip, MipSkipForWidth(c.record, c.width)) << c.record << " -> " << c.width;
}

// These answers hold for a 32-bit display mode of the test device; FormatChoicesOnA16BitDisplay
// covers the other branch through a proxy.
TEST_F(TextureLoadTest, FormatChoicesOnA32BitDisplay)
{
    EXPECT_TRUE(IsTextureFormatSupported(m_pDevice, D3DFMT_A8R8G8B8));
    EXPECT_EQ(D3DFMT_A8R8G8B8, ChooseAlphaFormat(m_pDevice));
    EXPECT_EQ(D3DFMT_A8R8G8B8, ChooseDiffuseAlphaFormat(m_pDevice));
    EXPECT_EQ(D3DFMT_X8R8G8B8, ChooseOpaqueFormat(m_pDevice));
    EXPECT_EQ(D3DFMT_A8R8G8B8, ChooseLightMapFormat(m_pDevice));
}

TEST_F(TextureLoadTest, ShrunkDxtFileLoadsFromTheSecondLevel)
{
    std::vector<uint8_t> dds = MakeDxtDds(2048, 2048, 12, false);
    // Both counters belong to singletons that other tests use too, so the test compares
    // differences from these starting values, not totals.
    UINT loadedBefore = CRenderStateManager::Instance()->GetLoadedTextureBytes();
    UINT registeredBefore = CResourceManager::Instance()->GetTextureBytes();
    Released texture{LoadTexture(DataOf(dds), Request("big.dds", 1024, 1024, 1), 0,
                                 D3DFMT_UNKNOWN)};
    ASSERT_NE(nullptr, texture.p);
    D3DSURFACE_DESC desc;
    texture.p->GetLevelDesc(0, &desc);
    EXPECT_EQ(1024u, desc.Width);
    EXPECT_EQ(1024u, desc.Height);
    EXPECT_EQ(D3DFMT_DXT5, desc.Format);
    // A full chain from 1024 down to 1 has 11 levels, exactly what is left of the file's 12.
    EXPECT_EQ(11u, texture.p->GetLevelCount());
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(texture.p->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
    // Level 0 of the file is filled with 1 and level 1 with 2, so this byte proves that the stored
    // second level was used and not a scaled copy of the first.
    EXPECT_EQ(2, static_cast<const uint8_t*>(locked.pBits)[0]);
    texture.p->UnlockRect(0);
    UINT size = CRenderStateManager::GetTextureMemorySize(texture.p);
    // The 1024 x 1024 DXT5 level alone takes 1048576 bytes; being larger shows that the lower
    // levels are counted too.
    EXPECT_GT(size, 1024u * 1024u);
    EXPECT_EQ(loadedBefore + size, CRenderStateManager::Instance()->GetLoadedTextureBytes());
    EXPECT_EQ(registeredBefore + size, CResourceManager::Instance()->GetTextureBytes());
}

// The bytes are a BMP despite the .jpg name, and the request also carries a mip skip of 1. The
// skip must not shrink the image again: 64 x 32 becomes the requested 32 x 16, not 16 x 8.
TEST_F(TextureLoadTest, PlainImagesAreOnlyResized)
{
    std::vector<uint8_t> bmp = MakeBmp(64, 32, 0xFF204080);
    Released texture{LoadTexture(DataOf(bmp), Request("photo.jpg", 32, 16, 1), 1,
                                 D3DFMT_X8R8G8B8)};
    ASSERT_NE(nullptr, texture.p);
    D3DSURFACE_DESC desc;
    texture.p->GetLevelDesc(0, &desc);
    EXPECT_EQ(32u, desc.Width);
    EXPECT_EQ(16u, desc.Height);
    // The top byte of X8R8G8B8 has no defined content, so it is masked off. The image has one
    // colour, so scaling can't change it.
    EXPECT_EQ(0x204080u, ReadTexel(texture.p, 0, 3, 3) & 0xFFFFFF);
}

TEST_F(TextureLoadTest, FailedLargeRequestIsRetriedOnceAtHalfSize)
{
    std::vector<uint8_t> bmp = MakeBmp(16, 16, 0xFF808080);
    // The requested width of 4096 meets the limit and is refused; the halved 2048 x 512 stays
    // below it.
    CSizeLimitedDevice limited(m_pDevice, 4096);
    CDeviceSwap swap(&limited);
    size_t mark = LogMark();
    Released texture{LoadTexture(DataOf(bmp), Request("wide.bmp", 4096, 1024), 1,
                                 D3DFMT_X8R8G8B8)};
    std::string log = LogSince(mark);
    ASSERT_NE(nullptr, texture.p);
    D3DSURFACE_DESC desc;
    texture.p->GetLevelDesc(0, &desc);
    EXPECT_EQ(2048u, desc.Width);
    EXPECT_EQ(512u, desc.Height);
    // The first failure is logged even though the retry succeeds, so both messages are expected.
    EXPECT_NE(std::string::npos, log.find("Error loading texture wide.bmp: "));
    EXPECT_NE(std::string::npos, log.find("Trying to load half sized texture: SUCCEEDED\n"));
}

TEST_F(TextureLoadTest, SmallRequestsAreNotRetried)
{
    std::vector<uint8_t> bmp = MakeBmp(16, 16, 0xFF808080);
    // Any texture is at least 1 x 1, so a limit of 1 refuses every creation.
    CSizeLimitedDevice failing(m_pDevice, 1);
    CDeviceSwap swap(&failing);
    size_t mark = LogMark();
    EXPECT_EQ(nullptr, LoadTexture(DataOf(bmp), Request("small.bmp", 1024, 1024), 1,
                                   D3DFMT_X8R8G8B8));
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Error loading texture small.bmp: "));
    EXPECT_EQ(std::string::npos, log.find("Trying to load half sized texture"));

    // A fresh mark keeps the first request's lines out of the second check. One large side is
    // enough for a retry: 16 x 2048 is tried again, while 1024 x 1024 above was not. The half size
    // fails too, and that ends the attempts.
    mark = LogMark();
    EXPECT_EQ(nullptr, LoadTexture(DataOf(bmp), Request("tall.bmp", 16, 2048), 1,
                                   D3DFMT_X8R8G8B8));
    log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Trying to load half sized texture: FAILED\n"));
    EXPECT_NE(std::string::npos, log.find("Error: "));
}

TEST_F(TextureLoadTest, CorruptBytesGiveNoTextureAndALogLine)
{
    std::vector<uint8_t> junk(300, 0x5A);
    std::vector<uint8_t> truncated = MakeDxtDds(64, 64, 7, false);
    // What remains is the 128-byte header and 72 bytes of a top level that needs 4096.
    truncated.resize(200);
    DiffuseMap map;
    for (const auto* bytes : {&junk, &truncated})
    {
        // The mark is taken anew for each input, so each must produce its own message.
        size_t mark = LogMark();
        EXPECT_EQ(nullptr, map.Load(m_pDevice, DataOf(*bytes), Request("broken.dds")));
        EXPECT_NE(std::string::npos, LogSince(mark).find("Error loading texture broken.dds: "));
    }
}

// The mean of 0x1E, 0x3C and 0x5A is (30 + 60 + 90) / 3 = 60, or 0x3C. In two-level mode a mean of
// 3 gives 0 and a mean of 5 gives 0xFF. The last case starts with alpha 0 to show that the old
// alpha has no influence.
TEST_F(TextureLoadTest, AlphaFromBrightnessIsTheMeanOrTwoLevels)
{
    struct Case
    {
        D3DCOLOR color;
        bool twoLevel;
        uint32_t alpha;
    } cases[] = {{0xFF1E3C5A, false, 0x3C}, {0xFF030303, true, 0x00},
                 {0xFF040506, true, 0xFF},  {0xFF050505, true, 0xFF},
                 {0x00FFFFFF, false, 0xFF}};
    for (const Case& c : cases)
    {
        Released texture{CreateSolidTexture(m_pDevice, 8, 8, D3DFMT_A8R8G8B8, c.color)};
        ASSERT_NE(nullptr, texture.p);
        AlphaFromBrightness(texture.p, c.twoLevel);
        uint32_t texel = ReadTexel(texture.p, 0, 5, 2);
        EXPECT_EQ(c.alpha, texel >> 24) << std::hex << c.color;
        EXPECT_EQ(c.color & 0xFFFFFF, texel & 0xFFFFFF);
    }
}

TEST_F(TextureLoadTest, AlphaFromBrightnessIn16BitsAndEveryLevel)
{
    IDirect3DTexture9* raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_pDevice->CreateTexture(8, 8, 2, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                                   &raw, nullptr)));
    Released texture{raw};
    for (UINT level = 0; level < 2; ++level)
    {
        D3DLOCKED_RECT locked;
        ASSERT_TRUE(SUCCEEDED(raw->LockRect(level, &locked, nullptr, 0)));
        // Level 0 is 8 x 8 and level 1 is 4 x 4. Rows are stepped by Pitch, counted in bytes,
        // because a row may be longer than its texels.
        for (UINT y = 0; y < (8u >> level); ++y)
            for (UINT x = 0; x < (8u >> level); ++x)
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) +
                                            y * locked.Pitch)[x] = 0x0369;
        raw->UnlockRect(level);
    }
    AlphaFromBrightness(raw, false);
    EXPECT_EQ(0x6369u, ReadTexel(raw, 0, 1, 1));  // (3 + 6 + 9) / 3 = 6
    // The last texel of the second level shows that the pass covers all of that level, not just
    // its start.
    EXPECT_EQ(0x6369u, ReadTexel(raw, 1, 3, 3));
}

// Blocks have no separate alpha bits to overwrite per texel, so the call must log an error and
// leave the data as loaded. The first byte is still the 1 that level 0 was filled with.
TEST_F(TextureLoadTest, AlphaFromBrightnessLeavesCompressedTexturesAlone)
{
    std::vector<uint8_t> dds = MakeDxtDds(16, 16, 1, false);
    Released texture{LoadTexture(DataOf(dds), Request("c.dds"), 1, D3DFMT_UNKNOWN)};
    ASSERT_NE(nullptr, texture.p);
    size_t mark = LogMark();
    AlphaFromBrightness(texture.p, false);
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error in "));
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(texture.p->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
    EXPECT_EQ(1, static_cast<const uint8_t*>(locked.pBits)[0]);
    texture.p->UnlockRect(0);
}

TEST_F(TextureLoadTest, KindsPickFormatsAndAlphaByExtension)
{
    std::vector<uint8_t> bmp = MakeBmp(8, 8, 0xFF1E3C5A);
    // The stored alpha 0x40 differs from the brightness 0x3C of the same colour, so the result
    // shows whether alpha was kept or computed.
    std::vector<uint8_t> png = MakeImageFile(m_pDevice, 8, 8, 0x401E3C5A, D3DXIFF_PNG);
    std::vector<uint8_t> dds = MakeDxtDds(16, 16, 5, false);
    ASSERT_FALSE(png.empty());
    DiffuseMap diffuse;
    DiffuseAlphaMap diffuseAlpha;
    AlphaMap alpha;
    LightMap light;
    struct Case
    {
        Map* map;
        const char* name;
        const std::vector<uint8_t>* bytes;
        D3DFORMAT format;
        int alpha;  // expected alpha of texel (0, 0); -1: not checked
    } cases[] = {
        {&diffuse, "d.bmp", &bmp, D3DFMT_X8R8G8B8, -1},
        {&diffuse, "d.png", &png, D3DFMT_A8R8G8B8, 0x40},
        {&diffuse, "d.dds", &dds, D3DFMT_DXT5, -1},
        {&alpha, "a.bmp", &bmp, D3DFMT_A8R8G8B8, 0x3C},
        {&alpha, "a.png", &png, D3DFMT_A8R8G8B8, 0x40},
        {&diffuseAlpha, "da.bmp", &bmp, D3DFMT_A8R8G8B8, 0x3C},
        {&diffuseAlpha, "da.DDS", &dds, D3DFMT_DXT5, -1},
        {&light, "l.bmp", &bmp, D3DFMT_A8R8G8B8, -1},
        {&light, "l.dds", &dds, D3DFMT_DXT5, -1},
    };
    for (const Case& c : cases)
    {
        size_t mark = LogMark();
        Released texture{c.map->Load(m_pDevice, DataOf(*c.bytes), Request(c.name))};
        ASSERT_NE(nullptr, texture.p) << c.name;
        D3DSURFACE_DESC desc;
        texture.p->GetLevelDesc(0, &desc);
        EXPECT_EQ(c.format, desc.Format) << c.name;
        // The DDS file holds five levels, yet one is expected: the level count follows the Map
        // setting, which must be 1 when this test runs.
        EXPECT_EQ(1u, texture.p->GetLevelCount()) << c.name;
        if (c.alpha >= 0)
        {
            EXPECT_EQ(uint32_t(c.alpha), ReadTexel(texture.p, 0, 0, 0) >> 24) << c.name;
        }
        // ".DDS" keeps its format but still goes through the alpha step,
        // which refuses the compressed texture.
        bool refused = LogSince(mark).find("Error in ") != std::string::npos;
        // An equality, not an implication: the refusal must appear for da.DDS and must be absent
        // for the other names.
        EXPECT_EQ(std::string(c.name) == "da.DDS", refused) << c.name;
    }
}

TEST_F(TextureLoadTest, MipLevelSettingsApplyPerKind)
{
    std::vector<uint8_t> bmp = MakeBmp(16, 16, 0xFF808080);
    // The first, third and fourth values reach the diffuse, alpha and light maps. 0 asks for the
    // full chain, which for 16 x 16 is 16, 8, 4, 2, 1, or five levels.
    Map::SetMipLevels(0, 1, 2, 3);
    DiffuseMap diffuse;
    AlphaMap alpha;
    LightMap light;
    Released a{diffuse.Load(m_pDevice, DataOf(bmp), Request("m.bmp"))};
    Released b{alpha.Load(m_pDevice, DataOf(bmp), Request("m.bmp"))};
    Released c{light.Load(m_pDevice, DataOf(bmp), Request("m.bmp"))};
    // The setting is static and outlives the test. It is put back before the ASSERT, which could
    // otherwise leave the test with the changed values in place.
    Map::SetAllMipLevels(1);
    ASSERT_TRUE(a.p && b.p && c.p);
    EXPECT_EQ(5u, a.p->GetLevelCount());
    EXPECT_EQ(2u, b.p->GetLevelCount());
    EXPECT_EQ(3u, c.p->GetLevelCount());
}

TEST_F(TextureLoadTest, CopyColorConvertsBetweenLayoutsAndKeepsAlpha)
{
    Released diffuse{CreateSolidTexture(m_pDevice, 4, 4, D3DFMT_A8R8G8B8, 0x11FF8000)};
    IDirect3DTexture9* raw16 = nullptr;
    ASSERT_TRUE(SUCCEEDED(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                                   &raw16, nullptr)));
    Released alpha16{raw16};
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(raw16->LockRect(0, &locked, nullptr, 0)));
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xA000;
    raw16->UnlockRect(0);
    Released alpha32{CreateSolidTexture(m_pDevice, 4, 4, D3DFMT_A8R8G8B8, 0x7F000000)};
    ASSERT_TRUE(diffuse.p && alpha16.p && alpha32.p);
    // Mind the argument order: the names go diffuse first, then alpha, but the textures go alpha
    // first, then diffuse.
    CopyColorIntoAlphaTexture("d", "a16", alpha16.p, diffuse.p);
    // 255 / 255 x 15 = 15, 128 / 255 x 15 = 7, 0; alpha nibble stays.
    EXPECT_EQ(0xAF70u, ReadTexel(alpha16.p, 0, 2, 2));
    CopyColorIntoAlphaTexture("d", "a32", alpha32.p, diffuse.p);
    // Colour comes from the diffuse texture while alpha stays 0x7F; the source's own alpha 0x11 is
    // ignored.
    EXPECT_EQ(0x7FFF8000u, ReadTexel(alpha32.p, 0, 1, 3));

    // A 2 x 2 target against a 4 x 4 source must be rejected before anything is written, as the
    // unchanged texel at the end confirms.
    Released small{CreateSolidTexture(m_pDevice, 2, 2, D3DFMT_A8R8G8B8, 0x7F000000)};
    size_t mark = LogMark();
    CopyColorIntoAlphaTexture("diffuse.bmp", "alpha.bmp", small.p, diffuse.p);
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("Error: Diffuse and alpha surfaces has not equal size!\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("\tAlpha: alpha.bmp\n")) << log;
    EXPECT_NE(std::string::npos, log.find("\tDiffuse: diffuse.bmp\n")) << log;
    EXPECT_EQ(0x7F000000u, ReadTexel(small.p, 0, 0, 0));
}

namespace
{
// A device whose display runs at 16 bits per pixel.
class C16BitDisplayDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    // Changes only the reported display format, and only when the real call filled the structure.
    // Calls not overridden here go on to the wrapped device.
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override
    {
        HRESULT hr = CDeviceProxy::GetDisplayMode(swapChain, mode);
        if (SUCCEEDED(hr))
            mode->Format = D3DFMT_R5G6B5;
        return hr;
    }
};

// The order of the list is the order of preference. Computing the expected value this way keeps
// the test independent of which 16-bit formats the machine's device supports.
D3DFORMAT FirstSupportedOf(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats)
{
    for (D3DFORMAT f : formats)
        if (IsTextureFormatSupported(device, f))
            return f;
    return D3DFMT_UNKNOWN;
}
}

TEST_F(TextureLoadTest, FormatChoicesOnA16BitDisplay)
{
    C16BitDisplayDevice device(m_pDevice);
    EXPECT_EQ(FirstSupportedOf(&device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}),
              ChooseAlphaFormat(&device));
    // Unlike the alpha list, this one has no 32-bit fallback: if neither format is supported,
    // D3DFMT_UNKNOWN is expected.
    EXPECT_EQ(FirstSupportedOf(&device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}),
              ChooseDiffuseAlphaFormat(&device));
    EXPECT_EQ(D3DFMT_X8R8G8B8, ChooseOpaqueFormat(&device));
    EXPECT_EQ(D3DFMT_A8R8G8B8, ChooseLightMapFormat(&device));
    EXPECT_NE(D3DFMT_A8R8G8B8, ChooseDiffuseAlphaFormat(&device));
}
