// Drawing the water on a real device: the water material finds its effect,
// a still surface shows the floor through it, ripples change the picture,
// and the same drops give the same picture. Pictures: still.png, rippled.png.
#include "WaterTestScene.h"

#include "Engine/EffectManager.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class WaterDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Log.Open("WaterDrawTest.log");
        std::string error;
        ASSERT_TRUE(m_Scene.Create(160, 120, &error)) << error;
        m_pMaterial = std::make_unique<Material>();
        m_pMaterial->SetName("Water 01");
    }
    void TearDown() override
    {
        m_pWater.reset();
        m_pMaterial.reset();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        EffectManager::DestroyInstance();
    }

    WaterSurface& NewWater()
    {
        m_pWater = std::make_unique<WaterSurface>();
        m_Scene.SetUpWater(*m_pWater, m_pMaterial.get());
        return *m_pWater;
    }

    // One frame of the water alone; the back buffer's pixels.
    TestCommon::CPixels DrawFrame(const char* picture)
    {
        IDirect3DDevice9* device = m_Scene.GetDevice();
        TestCommon::CPixels pixels;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        m_Scene.pCamera->Apply(device);
        m_pWater->GetStepTimer().SetTime(0.0f);  // no step due: the picture of these heights
        m_pWater->UpdateMesh();
        m_pWater->Draw();
        device->EndScene();
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(device, pixels));
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        {
            SavePicture(back, picture);
            back->Release();
        }
        return pixels;
    }

    CWaterTestScene m_Scene;
    std::unique_ptr<Material> m_pMaterial;
    std::unique_ptr<WaterSurface> m_pWater;
};
}

TEST_F(WaterDrawTest, TheMaterialGetsTheWaterEffect)
{
    WaterSurface& water = NewWater();
    EXPECT_EQ(&water, m_pWater.get());
    EXPECT_EQ("MoravelWater", m_pMaterial->GetEffectName());
    EXPECT_TRUE(m_pMaterial->IsMapPresent(kMapDiffuse));
    EXPECT_TRUE(m_pMaterial->IsMapPresent(kMapProjection));
    EXPECT_FALSE(m_pMaterial->IsMapPresent(kMapBump));
    ASSERT_NE(nullptr, m_pMaterial->GetTechnique());
    EXPECT_EQ(1, m_pMaterial->GetPassCount());
}

TEST_F(WaterDrawTest, StillAndRippledSurfacesDiffer)
{
    WaterSurface& water = NewWater();
    TestCommon::CPixels still = DrawFrame("still.png");
    // The floor shows through the middle of a still surface: both checker
    // colours appear, not a flat fog.
    float darkest = 255, brightest = 0, sum = 0;
    for (UINT y = still.uHeight / 4; y < still.uHeight * 3 / 4; ++y)
        for (UINT x = still.uWidth / 4; x < still.uWidth * 3 / 4; ++x)
        {
            float b = Brightness(still.At(x, y));
            darkest = std::min(darkest, b);
            brightest = std::max(brightest, b);
            sum += b;
        }
    EXPECT_GT(brightest - darkest, 30.0f) << "the checker floor is visible";
    EXPECT_GT(sum, 0.0f);

    CWaterTestScene::Ripple(water, 30);
    TestCommon::CPixels rippled = DrawFrame("rippled.png");
    int changed = 0, covered = 0;
    for (size_t i = 0; i < still.data.size(); ++i)
    {
        covered += (still.data[i] & 0xFFFFFF) != 0;
        changed += !TestCommon::ColorNear(still.data[i], rippled.data[i], 6);
    }
    EXPECT_GT(changed, covered / 4) << "ripples bend the picture";
}

TEST_F(WaterDrawTest, TheSameDropsGiveTheSamePicture)
{
    NewWater();
    CWaterTestScene::Ripple(*m_pWater, 25);
    TestCommon::CPixels first = DrawFrame("repeat-1.png");
    NewWater();
    CWaterTestScene::Ripple(*m_pWater, 25);
    TestCommon::CPixels second = DrawFrame("repeat-2.png");
    EXPECT_EQ(first.data, second.data);
}

TEST_F(WaterDrawTest, NothingIsDrawnWithoutAMaterialOrBeforeTheMesh)
{
    WaterSurface water;
    water.SetAnchorCamera(m_Scene.pCamera.get());
    water.OnExtentsChanged(0, 0, 0, 0);
    water.OnSizeChanged(100, 100, 10);
    water.Draw();          // no mesh: nothing
    water.DrawGeometry();  // no buffers: nothing
    water.UpdateMesh();
    EXPECT_TRUE(water.IsMeshValid());
    water.Draw();  // no material: nothing
    EXPECT_EQ(0u, CRenderStateManager::Instance()->GetSaveLevel());
}
