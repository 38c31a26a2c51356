/*
 * Loads textures by name through a disk folder registered with the main storage and checks the
 * image that comes back, the bytes the render-state manager counts for it and that no file stays
 * open. SetUp first writes small image files, two of them unreadable, then adds the folder;
 * TearDown takes it out again. The storage and the manager are shared instances, so the tests read
 * a counter before loading and compare the difference instead of an absolute total.
 */
#include "Engine/DXUtil.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"

#include "DeviceSuite.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    // Binary mode, since in text mode each 0x0A byte would be written as two and damage the image.
    // An empty vector still leaves a file of zero length.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class TextureFromStorageTest : public CDeviceSuite<32, 32>
{
protected:
    void SetUp() override
    {
        CDeviceSuite::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the storage is touched.
        if (HasFatalFailure())
            return;
        CreateDirectoryA("StorageTextures", nullptr);
        WriteFile("StorageTextures\\red.bmp", MakeBmp(16, 8, 0x00FF0000));
        WriteFile("StorageTextures\\cube.dds", MakeCubeDds(8, 0xFF0000FF));
        WriteFile("StorageTextures\\broken.dds", std::vector<BYTE>(100, 0x42));
        WriteFile("StorageTextures\\empty.bmp", std::vector<BYTE>());
        m_Disk.SetRoot("StorageTextures");
        Storage::CMainStorage::Instance()->AddStorage(&m_Disk, false);
    }
    // The main storage was given the address of a fixture member, which dies with the test, so it
    // must be taken out here.
    void TearDown() override { Storage::CMainStorage::Instance()->RemoveStorage(&m_Disk); }

    Storage::CDiskStorage m_Disk;
};
}

TEST_F(TextureFromStorageTest, TexturesFromDiskFilesAreCountedAsLoaded)
{
    const UINT loaded = Manager()->GetLoadedTextureBytes();
    const UINT total = Manager()->GetTotalResourceMemory();
    IDirect3DTexture9* texture = DXUtil::CreateTextureFromStorage("red.bmp");
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(16u, desc.Width);
    EXPECT_EQ(8u, desc.Height);
    const UINT bytes = CRenderStateManager::GetTextureMemorySize(texture);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(loaded + bytes, Manager()->GetLoadedTextureBytes());
    EXPECT_EQ(total + bytes, Manager()->GetTotalResourceMemory());
    texture->Release();
    EXPECT_EQ(0u, Storage::CMainStorage::Instance()->GetOpenFileCount());
}

TEST_F(TextureFromStorageTest, TheExFormMakesOneLevelOfFiveHundredTwelveByTwoHundredFiftySix)
{
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* texture = DXUtil::CreateTextureFromStorageEx("red.bmp", &info);
    ASSERT_NE(nullptr, texture);
    // The info describes the file, 16 texels wide, and not the texture, which is scaled to 512 x
    // 256.
    EXPECT_EQ(16u, info.Width);
    EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(512u, desc.Width);
    EXPECT_EQ(256u, desc.Height);
    EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
    EXPECT_EQ(1u, texture->GetLevelCount());
    texture->Release();
    texture = DXUtil::CreateTextureFromStorageEx("red.bmp");
    ASSERT_NE(nullptr, texture);
    texture->Release();
}

TEST_F(TextureFromStorageTest, CubeTexturesCountSixFaces)
{
    const UINT loaded = Manager()->GetLoadedTextureBytes();
    IDirect3DCubeTexture9* cube = DXUtil::CreateCubeTextureFromStorage("cube.dds");
    ASSERT_NE(nullptr, cube);
    // The loader makes the full mip chain: 8, 4, 2 and 1 texels square.
    EXPECT_EQ(4u, cube->GetLevelCount());
    // One face has 85 texels over its four levels; at 4 bytes each, six faces add 2040 bytes.
    EXPECT_EQ(loaded + 6 * (64 + 16 + 4 + 1) * 4, Manager()->GetLoadedTextureBytes());
    cube->Release();
}

TEST_F(TextureFromStorageTest, BuiltInResourcesComeFirst)
{
    IDirect3DTexture9* texture = DXUtil::CreateTextureFromStorage("TESTIMAGE");
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(4u, desc.Width);
    texture->Release();
}

TEST_F(TextureFromStorageTest, MissingOrUnreadableFilesGiveNullAndCountNothing)
{
    const UINT total = Manager()->GetTotalResourceMemory();
    const UINT loaded = Manager()->GetLoadedTextureBytes();
    EXPECT_EQ(nullptr, DXUtil::CreateTextureFromStorage("no such file.bmp"));
    EXPECT_EQ(nullptr, DXUtil::CreateTextureFromStorageEx("no such file.bmp"));
    EXPECT_EQ(nullptr, DXUtil::CreateCubeTextureFromStorage("no such file.dds"));
    EXPECT_EQ(nullptr, DXUtil::CreateCubeTextureFromStorage("broken.dds"));
    EXPECT_EQ(nullptr, DXUtil::CreateTextureFromStorage("empty.bmp"));
    // A readable image, but a flat one, gives no cube texture.
    EXPECT_EQ(nullptr, DXUtil::CreateCubeTextureFromStorage("red.bmp"));
    EXPECT_EQ(nullptr, DXUtil::CreateTextureFromStorage(nullptr));
    EXPECT_EQ(nullptr, DXUtil::CreateTextureFromStorage("..\\outside.bmp"));
    EXPECT_EQ(total, Manager()->GetTotalResourceMemory());
    EXPECT_EQ(loaded, Manager()->GetLoadedTextureBytes());
    // The failing loads must close their files as well.
    EXPECT_EQ(0u, Storage::CMainStorage::Instance()->GetOpenFileCount());
}
