// The caustics on a real device: the mip-brightness texture, the shader
// from the program's resources, the caustic pass over a still and a rippled
// grid (pictures caustic-still.png, caustic-rippled.png) and the projection
// states for receiving materials.
#include "CausticRenderer.h"
#include "WaterTestScene.h"

#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Draws caustic light into a texture and judges the result by numbers read back from it. SetUp
// builds a 64 x 64 scene and a projector camera, InitCaustic readies a renderer with them, and
// CausticPass draws a water surface's geometry between BeginRender and EndRender and returns the
// pixels. Measure and LevelGrey reduce pixels and texture levels to figures the tests can compare.
// Render states go through one shared CRenderStateManager, so pushes and pops have to balance.
class CausticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_Scene.Create(64, 64, &error)) << error;
        m_pProjector = MakeCamera("Camera_projection01", D3DXVECTOR3(0, -10, 2000), 1.0f);
    }
    // The buffer managers are singletons that outlive a fixture. They go here, after the test
    // body's own surfaces and renderers are destroyed and while the member m_Scene still exists.
    void TearDown() override
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }

    // Returns false when Init fails, so the caller's ASSERT_TRUE ends the test. SetProjectionSize
    // follows BindTuning because the tuning brings a projection width of its own, about 0.00034
    // where BindingTwiceKeepsOneTexture reads it.
    bool InitCaustic(CausticRenderer& caustic)
    {
        if (!caustic.Init(0.0115f, 256, 128, 0.043f))
            return false;
        caustic.BindTuning(m_Scene.Tuning, "Caustic.");
        caustic.SetProjectionCamera(m_pProjector.get());
        // The 600 x 400 grid fills the target.
        caustic.SetProjectionSize(1.0f / 320.0f, 1.0f / 220.0f);
        caustic.SetPosition(0, 0, 50);
        return true;
    }

    // The application's caustic pass; the target's pixels.
    TestCommon::CPixels CausticPass(CausticRenderer& caustic, WaterSurface& water, const char* picture)
    {
        IDirect3DDevice9* device = m_Scene.GetDevice();
        CRenderStateManager* states = CRenderStateManager::Instance();
        water.GetStepTimer().SetTime(0.0f);  // no step due: the picture of these heights
        water.UpdateMesh();
        device->BeginScene();
        // The pass changes blend and texture states; the push here and the PopStates below give
        // the next caller the states it had before.
        states->PushStates();
        EXPECT_EQ(S_OK, caustic.BeginRender());
        // Rounds to the nearest byte: 0.49 x 255 + 0.5 = 125.45, cut to 125.
        const BYTE base = static_cast<BYTE>(0.49f * 255 + 0.5f);
        // Clear works on the current render target, so it has to come after BeginRender.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, base, base, base), 1.0f, 0);
        caustic.SetShaderConstants();
        caustic.SetPassStates(2.0f);
        if (water.HasGeometry())
            water.DrawGeometry();
        EXPECT_EQ(S_OK, caustic.EndRender());
        states->PopStates();
        device->EndScene();
        // Unbinds the vertex shader on the device itself, so that later fixed-function drawing
        // does not run through it.
        device->SetVertexShader(nullptr);

        TestCommon::CPixels pixels;
        IDirect3DSurface9* surface = nullptr;
        // GetSurfaceLevel adds a reference, which the Release below gives back. If it fails, the
        // returned pixels stay empty and Measure reports zeros.
        if (SUCCEEDED(caustic.GetRenderTexture()->GetSurfaceLevel(0, &surface)))
        {
            EXPECT_EQ(S_OK, TestCommon::ReadRenderTarget(device, surface, pixels));
            SavePicture(surface, picture);
            surface->Release();
        }
        return pixels;
    }

    CWaterTestScene m_Scene;
    std::unique_ptr<Camera> m_pProjector;
};

// Brightness figures on the 0 to 255 scale; they stay 0 when there was nothing to measure.
struct CStats
{
    float mean = 0, max = 0, deviation = 0;
};

// Takes two passes because the deviation needs the finished mean: brightnesses 120 and 130 give
// mean 125, max 130 and deviation 5. Empty pixels return early, which also avoids dividing by a
// count of zero.
CStats Measure(const TestCommon::CPixels& p)
{
    CStats s;
    if (p.data.empty())
        return s;
    // The middle of the target, inside the grid's outline.
    std::vector<float> values;
    // Leaves out an eighth at each side: a side of 128 pixels is read from 16 to 111.
    for (UINT y = p.uHeight / 8; y < p.uHeight * 7 / 8; ++y)
        for (UINT x = p.uWidth / 8; x < p.uWidth * 7 / 8; ++x)
            values.push_back(Brightness(p.At(x, y)));
    for (float b : values)
    {
        s.mean += b;
        s.max = std::max(s.max, b);
    }
    s.mean /= values.size();
    for (float b : values)
        s.deviation += (b - s.mean) * (b - s.mean);
    s.deviation = std::sqrt(s.deviation / values.size());
    return s;
}

// The grey of a texel of a level of the caustic texture.
int LevelGrey(IDirect3DTexture9* texture, UINT level)
{
    D3DLOCKED_RECT locked;
    // The -1 lies outside a byte's range and more than 1 away from the darkest expected grey,
    // about 2.9, so a failed lock cannot pass the brightness check.
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return -1;
    int grey = static_cast<const uint8_t*>(locked.pBits)[1];
    texture->UnlockRect(level);
    return grey;
}
}

TEST(CausticRandom, RandomFloatRange)
{
    srand(1);
    EXPECT_FLOAT_EQ(2.5f, RandomFloat(2.5f, 2.5f));
    for (int i = 0; i < 100; ++i)
    {
        // The bounds are given in reverse; the value must still fall between the smaller and the
        // larger.
        float v = RandomFloat(5.0f, 1.0f);
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 5.0f);
    }
}

// The sampler picks a higher level where the texture is squeezed into fewer pixels, so brighter
// small levels turn converging rays into brighter light. Sides of 256 down to 1 make nine levels,
// whose greys run from 0.0115 x 255 = 2.9 to (0.0115 + 8 x 0.043) x 255 = 90.7.
TEST_F(CausticTest, TextureLevelsGrowBrighter)
{
    CausticRenderer caustic;
    ASSERT_TRUE(caustic.Init(0.0115f, 256, 128, 0.043f));
    IDirect3DTexture9* texture = caustic.GetCausticTexture();
    ASSERT_NE(nullptr, texture);
    ASSERT_EQ(9u, texture->GetLevelCount());
    for (UINT level = 0; level < 9; ++level)
        EXPECT_NEAR((0.0115f + level * 0.043f) * 255.0f, LevelGrey(texture, level), 1.0f) << level;

    // BrightStep 0: every level the same grey, no focusing.
    ASSERT_EQ(S_OK, caustic.CreateTexture(0.2f, 0.0f));
    // The texture is fetched again from the renderer, since the local pointer dates from before
    // CreateTexture.
    for (UINT level = 0; level < 9; ++level)
        EXPECT_EQ(LevelGrey(caustic.GetCausticTexture(), 0), LevelGrey(caustic.GetCausticTexture(), level));
}

TEST_F(CausticTest, BindingTwiceKeepsOneTexture)
{
    CausticRenderer caustic;
    ASSERT_TRUE(caustic.Init(0.0115f, 256, 128, 0.043f));
    caustic.BindTuning(m_Scene.Tuning, "Caustic.");
    IDirect3DTexture9* first = caustic.GetCausticTexture();
    // The extra reference keeps the first texture alive past the second binding. If the renderer
    // has let it go, this reference is the last one and Release returns 0; a higher count would
    // mean a leak.
    first->AddRef();
    caustic.BindTuning(m_Scene.Tuning, "Caustic.");
    EXPECT_EQ(0u, first->Release()) << "the first texture was let go";
    EXPECT_NE(nullptr, caustic.GetCausticTexture());
    EXPECT_FLOAT_EQ(16.0f, caustic.GetNormalScale());
    EXPECT_NEAR(1.7f, caustic.GetRefraction(), 1e-5f);
    EXPECT_FLOAT_EQ(1.0f, caustic.GetBottomHeight());
    EXPECT_NEAR(0.00034f, caustic.GetProjectionWidth(), 1e-7f);
}

TEST_F(CausticTest, ABrokenShaderFileFallsBackToTheResource)
{
    FILE* file = fopen(CausticRenderer::kShaderName, "w");
    ASSERT_NE(nullptr, file);
    fputs("vs.1.1\nnot an instruction\n", file);
    fclose(file);
    CausticRenderer caustic;
    // EXPECT rather than ASSERT lets the test go on to remove the broken file, which later
    // renderers would otherwise find under the same name.
    EXPECT_TRUE(caustic.Init(0.0115f, 64, 64, 0.043f));
    remove(CausticRenderer::kShaderName);
    EXPECT_TRUE(caustic.IsReady());
}

TEST_F(CausticTest, NotReadyDoesNothing)
{
    CausticRenderer caustic;
    EXPECT_EQ(E_FAIL, caustic.BeginRender());
    CRenderStateManager* states = CRenderStateManager::Instance();
    // D3DBLEND_ONE serves as a marker: a working SetupProjection sets D3DBLEND_DESTCOLOR here, so
    // finding the marker afterwards shows that the call returned without touching the states.
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    caustic.SetupProjection(m_Scene.pCamera.get(), nullptr);
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), states->GetRenderState(D3DRS_SRCBLEND));
}

TEST_F(CausticTest, RipplesFocusIntoABrighterNet)
{
    CausticRenderer caustic;
    ASSERT_TRUE(InitCaustic(caustic));
    WaterSurface water;
    m_Scene.SetUpWater(water, nullptr);
    CStats still = Measure(CausticPass(caustic, water, "caustic-still.png"));
    CWaterTestScene::Ripple(water, 30);
    TestCommon::CPixels rippledPixels = CausticPass(caustic, water, "caustic-rippled.png");
    CStats rippled = Measure(rippledPixels);
    EXPECT_GT(still.mean, 0.49f * 255.0f) << "the grid adds light over the base grey";
    EXPECT_LT(still.deviation, 6.0f) << "a still surface gives an even light";
    // The limits are relative to the still picture, so they test the focusing and not the overall
    // brightness.
    EXPECT_GT(rippled.max, still.max + 15.0f) << "focused rays are brighter";
    EXPECT_GT(rippled.deviation, still.deviation + 3.0f) << "a net of light and shade";

    // The same drops give the same pattern.
    WaterSurface again;
    m_Scene.SetUpWater(again, nullptr);
    CWaterTestScene::Ripple(again, 30);
    TestCommon::CPixels repeated = CausticPass(caustic, again, "caustic-again.png");
    int differ = 0;
    // The mask drops the alpha byte, so pixels are compared by colour alone.
    for (size_t i = 0; i < repeated.data.size() && i < rippledPixels.data.size(); ++i)
        differ += (repeated.data[i] & 0xFFFFFF) != (rippledPixels.data[i] & 0xFFFFFF);
    EXPECT_EQ(0, differ);
}

TEST_F(CausticTest, ProjectionStatesFollowTheReceiversAlpha)
{
    CausticRenderer caustic;
    ASSERT_TRUE(InitCaustic(caustic));
    CRenderStateManager* states = CRenderStateManager::Instance();
    Material plain;
    states->PushStates();
    caustic.SetupProjection(m_Scene.pCamera.get(), &plain);
    EXPECT_EQ(static_cast<DWORD>(FALSE), states->GetRenderState(D3DRS_ALPHATESTENABLE));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), states->GetTextureStageState(1, D3DTSS_COLOROP));
    // These two factors add source x target to target x source, that is 2 x source x target. A
    // caustic grey of 0.5 leaves the receiver as it is, 0.49 scales it by 0.98 and 0.75 by 1.5, so
    // one pass can both darken and brighten.
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_DESTCOLOR), states->GetRenderState(D3DRS_SRCBLEND));
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCCOLOR), states->GetRenderState(D3DRS_DESTBLEND));
    // The texture coordinates come from the vertex's camera-space position through a texture
    // matrix with two outputs, so the receiver needs no coordinates of its own for the caustics.
    EXPECT_EQ(static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEPOSITION), states->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX));
    EXPECT_EQ(static_cast<DWORD>(D3DTTFF_COUNT2), states->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS));
    states->PopStates();

    Material cut;
    cut.SetAlphaReference(128);
    cut.GetDiffuseAlphaMap()->AddTexture(m_Scene.pFloor);
    states->PushStates();
    caustic.SetupProjection(m_Scene.pCamera.get(), &cut);
    EXPECT_EQ(static_cast<DWORD>(TRUE), states->GetRenderState(D3DRS_ALPHATESTENABLE));
    EXPECT_EQ(128u, states->GetRenderState(D3DRS_ALPHAREF));
    // A receiver with an alpha map needs a second stage, and the cascade then ends at stage 2
    // instead of stage 1.
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_SELECTARG1), states->GetTextureStageState(1, D3DTSS_COLOROP));
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), states->GetTextureStageState(2, D3DTSS_COLOROP));
    states->PopStates();
    EXPECT_EQ(0u, states->GetSaveLevel());
    cut.GetDiffuseAlphaMap()->ClearTextures();
}
