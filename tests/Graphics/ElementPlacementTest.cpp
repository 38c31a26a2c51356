// A texture placed by tuning values, drawn on a real device.
#include "Engine/ElementPlacement.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TuningControl.h"

#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

namespace
{
// The device, texture and tuning tree are made afresh for each test, so values set in one test
// cannot leak into the next.
class ElementPlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The back buffer must hold the default rectangle, which reaches x 499 and y 309.
        ASSERT_TRUE(m_Device.Create(640, 480, false)) << m_Device.Error();
        CRenderStateManager::Instance()->SetDevice(m_Device.Device());
        m_pTexture = CreateSolidTexture(m_Device.Device(), 4, 4, D3DFMT_A8R8G8B8, 0xFFFF0000);
        ASSERT_NE(nullptr, m_pTexture);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no texture to release.
        if (m_pTexture)
            m_pTexture->Release();
        // The manager is a singleton that outlives this fixture, so it must let go of the device
        // before m_Device is destroyed.
        CRenderStateManager::Instance()->SetDevice(nullptr);
    }

    // Clears to blue, draws the element and reads the picture back.
    CPixels Draw(const std::string& prefix)
    {
        IDirect3DDevice9* device = m_Device.Device();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        device->BeginScene();
        ReadElementPlacement(m_pTexture, &m_Tuning, prefix);
        device->EndScene();
        CPixels pixels;
        EXPECT_TRUE(ReadBackBufferPixels(device, &pixels));
        return pixels;
    }

    // The fallback of -1 differs from every default the tests expect.
    float Value(const std::string& path) { return *m_Tuning.GetFloat(path, -1.0f); }

    CTestDevice m_Device;
    IDirect3DTexture9* m_pTexture = nullptr;
    TuningControl m_Tuning;
};
}

// The default rectangle starts at (200, 10) and measures 300 by 300, so its last pixel is (499,
// 309). The blue probes lie one pixel outside each edge. The prefix is given without its final dot
// here and with it in the other tests.
TEST_F(ElementPlacementTest, FreshTreeWithEnableDrawsAtTheDefaultPlace)
{
    *m_Tuning.GetValueAddress("Logo.Enable") = 1.0f;
    CPixels pixels = Draw("Logo");
    EXPECT_EQ(0xFF0000u, pixels.Rgb(200, 10));
    EXPECT_EQ(0xFF0000u, pixels.Rgb(499, 309));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(199, 10));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(200, 9));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(500, 309));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(499, 310));
    // The five values stay in the tree with their defaults.
    EXPECT_EQ(200.0f, Value("Logo.X"));
    EXPECT_EQ(10.0f, Value("Logo.Y"));
    EXPECT_EQ(300.0f, Value("Logo.Width"));
    EXPECT_EQ(300.0f, Value("Logo.Height"));
    EXPECT_EQ(255.0f, Value("Logo.Alpha"));
}

TEST_F(ElementPlacementTest, WithoutEnableNothingIsDrawnAndNoPlaceIsMade)
{
    CPixels pixels = Draw("Logo.");
    // This pixel lies inside the default rectangle, so blue shows that nothing was drawn.
    EXPECT_EQ(0x0000FFu, pixels.Rgb(300, 100));
    EXPECT_TRUE(m_Tuning.Exists("Logo.Enable"));
    EXPECT_FALSE(m_Tuning.Exists("Logo.X"));
}

TEST_F(ElementPlacementTest, TunedValuesPlaceAndFadeTheTexture)
{
    *m_Tuning.GetValueAddress("Hud.Enable") = 1.0f;
    *m_Tuning.GetValueAddress("Hud.X") = 10.9f;  // truncated to 10
    *m_Tuning.GetValueAddress("Hud.Y") = 20.0f;
    *m_Tuning.GetValueAddress("Hud.Width") = 30.0f;
    *m_Tuning.GetValueAddress("Hud.Height") = 40.0f;
    *m_Tuning.GetValueAddress("Hud.Alpha") = 128.0f;
    CPixels pixels = Draw("Hud.");
    D3DCOLOR half = pixels.Rgb(25, 40);
    // Alpha 128 of 255 leaves 128 (0x80) of the red and 127 (0x7F) of the blue; the tolerance of 2
    // allows for rounding on the device.
    EXPECT_NEAR(0x80, int((half >> 16) & 0xFF), 2);
    EXPECT_NEAR(0x7F, int(half & 0xFF), 2);
    EXPECT_EQ(0x0000FFu, pixels.Rgb(9, 40));
    // Column 10 is covered only if 10.9 was truncated; rounding to 11 would leave it blue. With
    // width 30 the last covered column is 39.
    EXPECT_NE(0x0000FFu, pixels.Rgb(10, 40));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(40, 40));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(25, 60));
}
