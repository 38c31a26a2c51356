// Filling maps from scene-pack records on a real device: key names, the
// shared cache, the size hook, the storage layer, environment cubes from the
// shipped DDS files and from face images, and combining.

#include "Engine/Map.h"
#include "Engine/Storage.h"
#include "Engine/TextureLoading.h"

#include "DeviceProxy.h"
#include "GraphicsTestDevice.h"
#include "MapsTestSupport.h"
#include "ScenePackReader.h"
#include "TestFiles.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
// A file that can't be opened gives an empty vector and no error.
std::vector<uint8_t> ReadFileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Halves both sizes in place and notes each name, so a test can see which textures the hook was
// asked about and in what order.
class CHalvingModifier : public Map::CTextureSizeModifier
{
public:
    void ModifyTextureSize(const std::string& name, UINT* width, UINT* height) override
    {
        m_Names.push_back(name);
        *width >>= 1;
        *height >>= 1;
    }
    std::vector<std::string> m_Names;
};

// Each test gets a fresh texture cache, but the cube cache, the size hook and the camera are
// static and have to be reset by hand.
class TextureFillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = MapsTestDevice();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use the device and the cache without checking them.
        ASSERT_NE(nullptr, m_pDevice);
        m_pCache = std::make_unique<CTestTextureCache>(m_pDevice);
        // Cubes are found by name, so one left by an earlier test would be handed out in place of
        // a new load.
        EnvironmentCubeCache::Clear();
    }
    void TearDown() override
    {
        // The hook a test installs is a local object of that test, so the static pointer must not
        // be kept.
        Map::SetTextureSizeModifier(nullptr);
        EnvironmentMap::SetCamera(nullptr);
        EnvironmentCubeCache::Clear();
    }
    // The cast is valid for 2D textures only; cubes are asked through their own interface.
    UINT Width(IDirect3DBaseTexture9* texture)
    {
        D3DSURFACE_DESC desc = {};
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
        return desc.Width;
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    std::unique_ptr<CTestTextureCache> m_pCache;
    CTestImages m_Images;
};
}

TEST_F(TextureFillTest, RecordWithoutNamesIsUnloaded)
{
    DiffuseMap map;
    // Only the low 16 bits of the channel count, so 0x10003 selects coordinate set 3.
    map.FillFromRecord(MakeRecord("Diffuse", {}, 0, 0, 0x24, 0x10003), m_Images.Table(),
                       *m_pCache, "prefix");
    EXPECT_EQ("Unloaded", map.GetName());
    EXPECT_EQ(DWORD(D3DTADDRESS_MIRROR), map.GetAddressU());
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), map.GetAddressV());
    EXPECT_EQ(3u, map.GetTexCoordIndex());
    EXPECT_EQ(0u, map.GetTextureCount());
    // Even a record without names marks the map as changed, since its modes and channel are new.
    EXPECT_TRUE(map.TakeChanged());
}

TEST_F(TextureFillTest, AddressModesFromTheRecordFlags)
{
    // Bits 2-3 hold the U mode and bits 4-5 the V mode, each one less than the D3DTADDRESS value.
    // 0x24 has 1 and 2 there, giving mirror (2) and clamp (3); 0x3C has 3 and 3, giving border (4)
    // twice. Bit 1 and the bits above 15 have no effect on the modes.
    struct Case
    {
        int flags;
        DWORD u, v;
    } cases[] = {{0, 1, 1}, {0x24, 2, 3}, {0x3C, 4, 4}, {0x10000, 1, 1}, {0x2, 1, 1}};
    for (const Case& c : cases)
    {
        DiffuseMap map;
        map.FillFromRecord(MakeRecord("Diffuse", {}, 0, 0, c.flags), m_Images.Table(), *m_pCache,
                           "");
        EXPECT_EQ(c.u, map.GetAddressU()) << c.flags;
        EXPECT_EQ(c.v, map.GetAddressV()) << c.flags;
        // The flags are kept as 16 bits, so 0x10000 reads back as 0.
        EXPECT_EQ(uint16_t(c.flags), map.GetRecordFlags());
    }
}

TEST_F(TextureFillTest, SameFileIsSharedPerMapKind)
{
    m_Images.Add("wood.bmp", MakeBmp(32, 32, 0xFF806040));
    DiffuseMap first, second;
    LightMap light;
    first.FillFromRecord(MakeRecord("Diffuse", {"wood.bmp"}, 32, 32), m_Images.Table(), *m_pCache,
                         "");
    EXPECT_TRUE(first.IsFreshlyLoaded());
    // Asks for 16x16 but gets the 32x32 texture already in the cache, because the size is no part
    // of the key.
    second.FillFromRecord(MakeRecord("Diffuse", {"wood.bmp"}, 16, 16), m_Images.Table(),
                          *m_pCache, "");
    EXPECT_FALSE(second.IsFreshlyLoaded());
    ASSERT_EQ(1u, second.GetTextureCount());
    EXPECT_EQ(first.GetFirstTexture(), second.GetFirstTexture());
    EXPECT_EQ(32u, Width(second.GetFirstTexture()));  // the first load decides
    // The map id is part of the key, so the light map loads its own texture from the same image
    // and the cache grows to two entries.
    light.FillFromRecord(MakeRecord("Light", {"wood.bmp"}, 32, 32), m_Images.Table(), *m_pCache,
                         "");
    EXPECT_NE(first.GetFirstTexture(), light.GetFirstTexture());
    EXPECT_EQ(2u, m_pCache->Size());
    EXPECT_EQ("wood.bmp", first.GetName());
}

TEST_F(TextureFillTest, MissingNamesAreLoggedAndSkipped)
{
    m_Images.Add("f0.bmp", MakeBmp(8, 8, 0xFF000000));
    m_Images.Add("f2.bmp", MakeBmp(8, 8, 0xFF0000FF));
    m_Images.Add("empty.bmp", {});
    DiffuseMap map;
    // The log is shared, so the mark limits the search to what this fill writes.
    size_t mark = LogMark();
    map.FillFromRecord(MakeRecord("Diffuse", {"f0.bmp", "nowhere.bmp", "f2.bmp", "empty.bmp"}),
                       m_Images.Table(), *m_pCache, "");
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("FAILED to find and load texture: nowhere.bmp\n"));
    // Of the four names, the unknown one and the one with no bytes leave no gap in the list.
    ASSERT_EQ(2u, map.GetTextureCount());
    // The third name has moved up to index 1; its blue colour identifies it.
    EXPECT_EQ(0xFFu, ReadTexel(map.GetTextures()[1], 0, 0, 0) & 0xFFFFFF);
    EXPECT_TRUE(map.IsFreshlyLoaded());
}

TEST_F(TextureFillTest, FramesOfAnAnimatedTexture)
{
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
    {
        names.push_back("frame" + std::to_string(i) + ".bmp");
        // The blue values are 0x10, 0x20 and 0x30, so a single texel tells which frame was read.
        m_Images.Add(names.back(), MakeBmp(8, 8, 0xFF000000 | (0x10 * (i + 1))));
    }
    DiffuseMap map;
    map.FillFromRecord(MakeRecord("Diffuse", names), m_Images.Table(), *m_pCache, "");
    ASSERT_EQ(3u, map.GetTextureCount());
    map.SetFixedFrameIndex(2);
    EXPECT_EQ(0x30u, ReadTexel(static_cast<IDirect3DTexture9*>(map.GetCurrentTexture()), 0, 0, 0) &
                         0xFF);
}

TEST_F(TextureFillTest, SizeHookShrinksAndDropsTopMipLevels)
{
    // Twelve levels are the full chain from 2048 down to 1, in DXT5.
    m_Images.Add("huge.dds", MakeDxtDds(2048, 2048, 12, false));
    m_Images.Add("photo.bmp", MakeBmp(64, 64, 0xFF00FF00));
    CHalvingModifier halving;
    Map::SetTextureSizeModifier(&halving);
    // Zero keeps the whole chain, without which the level count below could not be checked.
    Map::SetAllMipLevels(0);
    DiffuseMap dds, photo;
    dds.FillFromRecord(MakeRecord("Diffuse", {"huge.dds"}, 2048, 2048), m_Images.Table(),
                       *m_pCache, "");
    photo.FillFromRecord(MakeRecord("Diffuse", {"photo.bmp"}, 64, 64), m_Images.Table(),
                         *m_pCache, "");
    // Restored before the first ASSERT, because a failing one leaves the test at once and would
    // carry the setting into later tests.
    Map::SetAllMipLevels(1);
    ASSERT_EQ(1u, dds.GetTextureCount());
    EXPECT_EQ(1024u, Width(dds.GetFirstTexture()));
    // 1024 down to 1 makes 11 levels, one fewer than the file holds.
    EXPECT_EQ(11u, dds.GetFirstTexture()->GetLevelCount());
    D3DLOCKED_RECT locked;
    ASSERT_TRUE(SUCCEEDED(dds.GetFirstTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
    // Each level is filled with its number plus one. A 2 at the top therefore means the file's
    // second level was taken over as it is, not computed from the first.
    EXPECT_EQ(2, static_cast<const uint8_t*>(locked.pBits)[0]);
    dds.GetFirstTexture()->UnlockRect(0);
    ASSERT_EQ(1u, photo.GetTextureCount());
    // A BMP has no smaller levels to fall back on, so this image is scaled to the new size.
    EXPECT_EQ(32u, Width(photo.GetFirstTexture()));
    EXPECT_EQ((std::vector<std::string>{"huge.dds", "photo.bmp"}), halving.m_Names);
}

TEST_F(TextureFillTest, TexturesFromTheStorageLayer)
{
    MakeEmptyTestFolder("storage-textures");
    std::vector<uint8_t> bmp = MakeBmp(8, 8, 0xFF102030);
    ASSERT_TRUE(WriteTestFile("storage-textures\\disk.bmp", std::string(bmp.begin(), bmp.end())));
    Storage::CDiskStorage disk;
    disk.SetRoot("storage-textures");
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    storage->AddStorage(&disk, false);
    size_t openBefore = storage->GetOpenFileCount();
    DiffuseMap map;
    // The name is not in the image table, so the fill has to go on to the storage layer for it.
    map.FillFromRecord(MakeRecord("Diffuse", {"disk.bmp"}), m_Images.Table(), *m_pCache, "");
    // An unchanged count shows that the file was closed again after loading.
    EXPECT_EQ(openBefore, storage->GetOpenFileCount());
    // The storage is a local object, so it is taken out before the ASSERT, which could leave the
    // function and destroy it while still registered.
    storage->RemoveStorage(&disk);
    ASSERT_EQ(1u, map.GetTextureCount());
    EXPECT_EQ(0x102030u, ReadTexel(map.GetFirstTexture(), 0, 0, 0) & 0xFFFFFF);
}

TEST_F(TextureFillTest, RealPackTexturesLoadWithTheirOwnSizes)
{
    ScenePack::Scene scene;
    ASSERT_TRUE(ReadScenePackFile("tickwell.SSS", &scene));
    TextureImageTable images;
    // The table holds pointers into the scene, so the scene has to outlive it and stay unmodified.
    for (const auto& image : scene.textureimage())
        images[image.name()] = &image;
    int checked = 0;
    Map::SetAllMipLevels(0);
    for (const auto& material : scene.material())
    {
        for (const auto& record : material.texturemap())
        {
            // The first four diffuse records with a texture are enough; the others are passed
            // over.
            if (record.typename_() != "Diffuse" || record.texture_size() == 0 || checked >= 4)
                continue;
            auto it = images.find(record.texture(0));
            ASSERT_NE(images.end(), it);
            const std::string& bytes = it->second->data();
            // Read straight from the DDS header, where the height comes before the width.
            uint32_t height, width, mips;
            memcpy(&height, bytes.data() + 12, 4);
            memcpy(&width, bytes.data() + 16, 4);
            memcpy(&mips, bytes.data() + 28, 4);
            DiffuseMap map;
            map.FillFromRecord(record, images, *m_pCache, "");
            ASSERT_EQ(1u, map.GetTextureCount()) << record.texture(0);
            D3DSURFACE_DESC desc;
            map.GetFirstTexture()->GetLevelDesc(0, &desc);
            EXPECT_EQ(width, desc.Width) << record.texture(0);
            EXPECT_EQ(height, desc.Height) << record.texture(0);
            EXPECT_EQ(mips, map.GetFirstTexture()->GetLevelCount()) << record.texture(0);
            // For compressed textures the D3DFORMAT value is the FourCC itself, so its four bytes
            // can be compared with those in the header, such as "DXT1".
            EXPECT_EQ(std::string(bytes.data() + 84, 4),
                      std::string(reinterpret_cast<const char*>(&desc.Format), 4))
                << record.texture(0);
            ++checked;
        }
    }
    Map::SetAllMipLevels(1);
    // Without this the test would also pass if the pack held no matching record and nothing had
    // been compared.
    EXPECT_EQ(4, checked);
}

TEST_F(TextureFillTest, EnvironmentCubeFromTheShippedDdsIsShared)
{
    std::vector<uint8_t> bytes = ReadFileBytes("Environment.dds");
    ASSERT_GT(bytes.size(), 128u);
    m_Images.Add("Environment.dds", bytes);
    EnvironmentMap first;
    // The DDS already contains all six faces, so the second name is not needed; it has no image
    // behind it.
    first.FillFromRecord(MakeRecord("Environment", {"Environment.dds", "ignored.bmp"}),
                         m_Images.Table(), *m_pCache, "");
    IDirect3DCubeTexture9* cube = first.GetCubeTexture();
    ASSERT_NE(nullptr, cube);
    EXPECT_TRUE(first.IsCubeComplete());
    // The cube takes the place of the 2D texture, and the list of 2D textures stays empty.
    EXPECT_EQ(cube, first.GetCurrentTexture());
    EXPECT_EQ(0u, first.GetTextureCount());
    // With a cube the coordinates come from the reflection vector and have three components, where
    // the sphere map uses the normal and two.
    EXPECT_EQ(DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR), first.GetTexCoordIndex());
    EXPECT_EQ(DWORD(D3DTTFF_COUNT3), first.GetTransformFlags());
    D3DSURFACE_DESC desc;
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(512u, desc.Width);
    EXPECT_EQ(D3DFMT_DXT1, desc.Format);
    EXPECT_GT(cube->GetLevelCount(), 1u);
    EXPECT_EQ(cube, EnvironmentCubeCache::Find("Environment.dds"));

    EnvironmentMap second;
    second.FillFromRecord(MakeRecord("Environment", {"Environment.dds"}), m_Images.Table(),
                          *m_pCache, "");
    EXPECT_EQ(cube, second.GetCubeTexture());
    EnvironmentMap copy(second);
    EXPECT_EQ(cube, copy.GetCubeTexture());
    // A copy takes over the cube but not the mark that it is complete.
    EXPECT_FALSE(copy.IsCubeComplete());

    // Map, second map, its copy and the cache hold it; the count proves the
    // references balance.
    cube->AddRef();
    // Release returns the count that remains, so the pair reads it without changing it. Four also
    // means that Find and GetCubeTexture passed out no reference of their own.
    EXPECT_EQ(4u, cube->Release());

    // A cube without a scene camera keeps the base matrix.
    first.UpdateTransform(0, 0);
    EXPECT_EQ(1.0f, first.GetTransform()._11);
}

TEST_F(TextureFillTest, SpecularCubeKeepsItsFormat)
{
    std::vector<uint8_t> bytes = ReadFileBytes("Specular.dds");
    m_Images.Add("Specular.dds", bytes);
    EnvironmentMap map;
    // The record gives a size of 0 by 0, so the 64 texels expected below come from the file.
    map.FillFromRecord(MakeRecord("Environment", {"Specular.dds"}), m_Images.Table(), *m_pCache,
                       "");
    ASSERT_NE(nullptr, map.GetCubeTexture());
    D3DSURFACE_DESC desc;
    map.GetCubeTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(64u, desc.Width);
    EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
}

TEST_F(TextureFillTest, CorruptCubeLogsAndLeavesNoCube)
{
    // These 400 equal bytes lack the "DDS " signature, so they can't be parsed as a cube.
    m_Images.Add("broken.dds", std::vector<uint8_t>(400, 0x33));
    EnvironmentMap map;
    size_t mark = LogMark();
    map.FillFromRecord(MakeRecord("Environment", {"broken.dds"}), m_Images.Table(), *m_pCache,
                       "");
    EXPECT_EQ(nullptr, map.GetCubeTexture());
    // There is no 2D texture to fall back on either, so a failed load leaves the map with nothing
    // to bind.
    EXPECT_EQ(nullptr, map.GetCurrentTexture());
    EXPECT_NE(std::string::npos, LogSince(mark).find("Error creating EnvironmentMap broken.dds"));
}

TEST_F(TextureFillTest, SixFacesBuildOneCube)
{
    const D3DCOLOR colors[7] = {0xFF110000, 0xFF220000, 0xFF330000, 0xFF440000,
                                0xFF550000, 0xFF660000, 0xFF770000};
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i)
    {
        names.push_back("face" + std::to_string(i) + ".bmp");
        m_Images.Add(names.back(), MakeBmp(16, 16, colors[i]));
    }
    // With exactly six names each one is a face, in the order of D3DCUBEMAP_FACES, beginning with
    // positive X.
    std::vector<std::string> six(names.begin(), names.begin() + 6);
    EnvironmentMap map;
    map.FillFromRecord(MakeRecord("Environment", six, 16, 16), m_Images.Table(), *m_pCache, "");
    IDirect3DCubeTexture9* cube = map.GetCubeTexture();
    ASSERT_NE(nullptr, cube);
    EXPECT_TRUE(map.IsCubeComplete());
    EXPECT_EQ(1u, map.GetTextureCount());  // the first face also as a 2D texture
    // The cube is stored under the name of its first face.
    EXPECT_EQ(cube, EnvironmentCubeCache::Find("face0.bmp"));
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(colors[face] & 0xFFFFFF,
                  ReadCubeTexel(cube, static_cast<D3DCUBEMAP_FACES>(face), 3, 3) & 0xFFFFFF)
            << face;

    // Another material with the same first name takes the cached cube.
    int added = m_pCache->Added();
    EnvironmentMap again;
    // The cube is found by its first name, so the faces are not loaded again; the unchanged count
    // of additions proves it.
    again.FillFromRecord(MakeRecord("Environment", six, 16, 16), m_Images.Table(), *m_pCache, "");
    EXPECT_EQ(cube, again.GetCubeTexture());
    EXPECT_EQ(added, m_pCache->Added());
    // The 2D texture is still there, taken from the texture cache.
    EXPECT_EQ(1u, again.GetTextureCount());
}

TEST_F(TextureFillTest, SevenNamesMakeA2DTextureAndSixFaces)
{
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i)
    {
        names.push_back("seven" + std::to_string(i) + ".bmp");
        m_Images.Add(names.back(), MakeBmp(8, 8, 0xFF000000 | (0x10 * (i + 1))));
    }
    EnvironmentMap map;
    // With seven names the first serves as the 2D texture alone and the faces start at the second.
    map.FillFromRecord(MakeRecord("Environment", names, 8, 8), m_Images.Table(), *m_pCache, "");
    ASSERT_NE(nullptr, map.GetCubeTexture());
    EXPECT_EQ(1u, map.GetTextureCount());
    EXPECT_EQ(0x10u, ReadTexel(map.GetFirstTexture(), 0, 0, 0) & 0xFF);
    // Face 0 comes from name 1, whose blue is 0x10 x 2 = 0x20, hence the face + 2.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(uint32_t(0x10 * (face + 2)),
                  ReadCubeTexel(map.GetCubeTexture(), static_cast<D3DCUBEMAP_FACES>(face), 1, 1) &
                      0xFF)
            << face;
}

TEST_F(TextureFillTest, CombiningPutsTheDiffuseColourUnderTheAlpha)
{
    m_Images.Add("base.bmp", MakeBmp(8, 8, 0xFFC08040));
    m_Images.Add("mask.bmp", MakeBmp(8, 8, 0xFF3C3C3C));
    DiffuseMap diffuse;
    diffuse.FillFromRecord(MakeRecord("Diffuse", {"base.bmp"}, 0, 0, 2), m_Images.Table(),
                           *m_pCache, "");
    DiffuseAlphaMap combined;
    // Colour comes from the diffuse texture and alpha from the mask's grey value: 0xC08040 with
    // 0x3C in front gives 0x3CC08040.
    combined.FillCombined(MakeRecord("Alpha", {"mask.bmp"}), m_Images.Table(), *m_pCache,
                          &diffuse);
    EXPECT_EQ("base.bmpmask.bmp", combined.GetName());
    ASSERT_EQ(1u, combined.GetTextureCount());
    EXPECT_EQ(0x3CC08040u, ReadTexel(combined.GetFirstTexture(), 0, 2, 2));
    // The result is cached under both names joined, with the combined kind's id 7, so it can't be
    // mistaken for either source.
    EXPECT_NE(nullptr, m_pCache->FindCachedTexture("base.bmpmask.bmp", 7));

    // Without a diffuse map the alpha image stands alone.
    DiffuseAlphaMap alone;
    alone.FillCombined(MakeRecord("DiffuseAlpha", {"mask.bmp"}), m_Images.Table(), *m_pCache,
                       nullptr);
    EXPECT_EQ("mask.bmp", alone.GetName());
    // The grey value goes into the alpha here too, replacing the 0xFF of the source image.
    EXPECT_EQ(0x3C3C3C3Cu, ReadTexel(alone.GetFirstTexture(), 0, 0, 0));
}

TEST_F(TextureFillTest, CombiningWithACompressedDiffuseIsRefused)
{
    m_Images.Add("base.dds", MakeDxtDds(8, 8, 1, true));
    m_Images.Add("mask.bmp", MakeBmp(8, 8, 0xFF3C3C3C));
    DiffuseMap diffuse;
    // DXT1 stores blocks, not single texels, so its colours can't be copied across one by one.
    diffuse.FillFromRecord(MakeRecord("Diffuse", {"base.dds"}), m_Images.Table(), *m_pCache, "");
    DiffuseAlphaMap combined;
    size_t mark = LogMark();
    combined.FillCombined(MakeRecord("Alpha", {"mask.bmp"}), m_Images.Table(), *m_pCache,
                          &diffuse);
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos,
              log.find("Can't combine two textures: 'base.ddsmask.bmp' and 'base.dds'. "))
        << log;
    // Refusal is no total failure: the map keeps the alpha image, just as if there had been no
    // diffuse map.
    ASSERT_EQ(1u, combined.GetTextureCount());
    EXPECT_EQ(0x3C3C3C3Cu, ReadTexel(combined.GetFirstTexture(), 0, 0, 0));
}

TEST_F(TextureFillTest, CombiningReportsDifferentSizes)
{
    m_Images.Add("big.bmp", MakeBmp(16, 16, 0xFFC08040));
    m_Images.Add("small.bmp", MakeBmp(8, 8, 0xFF3C3C3C));
    DiffuseMap diffuse;
    diffuse.FillFromRecord(MakeRecord("Diffuse", {"big.bmp"}), m_Images.Table(), *m_pCache, "");
    DiffuseAlphaMap combined;
    size_t mark = LogMark();
    // The message names the alpha image's size first and the diffuse one second.
    combined.FillCombined(MakeRecord("Alpha", {"small.bmp"}), m_Images.Table(), *m_pCache,
                          &diffuse);
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos,
              log.find("There are have different sizes: (8, 8) and (16, 16).\n"))
        << log;
}

namespace
{
// A device that cannot make cube textures.
class CNoCubeDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    // Fails without touching the output pointer and counts the attempts, so a test can see how
    // often creation was tried.
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DCubeTexture9**, HANDLE*) override
    {
        ++m_iCubeCalls;
        return E_OUTOFMEMORY;
    }
    int m_iCubeCalls = 0;
};
}

TEST_F(TextureFillTest, FailedCubeStopsFurtherFaces)
{
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i)
    {
        names.push_back("noface" + std::to_string(i) + ".bmp");
        m_Images.Add(names.back(), MakeBmp(8, 8, 0xFF808080));
    }
    CNoCubeDevice device(m_pDevice);
    // The maps create their textures on the device the cache returns, so the refusing device goes
    // in here. It is declared before the cache and the map, and is thus destroyed after both.
    CTestTextureCache cache(&device);
    EnvironmentMap map;
    size_t mark = LogMark();
    map.FillFromRecord(MakeRecord("Environment", names, 8, 8), m_Images.Table(), cache, "");
    std::string log = LogSince(mark);
    // Six faces, but one attempt: after the first failure the others must not try again.
    EXPECT_EQ(1, device.m_iCubeCalls);
    size_t first = log.find("Warning: Can't create cube environment map!\n");
    EXPECT_NE(std::string::npos, first) << log;
    // Searching from just past the first hit shows that the warning is written once and not for
    // each face.
    EXPECT_EQ(std::string::npos, log.find("Warning: Can't create", first + 1)) << log;
    // The cube counts as complete although none exists, so completeness must not be read as proof
    // of a cube.
    EXPECT_TRUE(map.IsCubeComplete());
    EXPECT_EQ(nullptr, map.GetCubeTexture());
    // When the cube succeeds, the first face is also kept as a 2D texture; here the map stays
    // empty.
    EXPECT_EQ(0u, map.GetTextureCount());
    // The failure leaves no entry under the first face's name, so a later map does not pick up a
    // null cube as a cached one.
    EXPECT_EQ(nullptr, EnvironmentCubeCache::Find("noface0.bmp"));
}
