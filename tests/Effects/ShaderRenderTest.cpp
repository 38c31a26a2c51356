// Effects that draw: an HLSL pass and an assembly pass compiled from the
// test program's resources, applied through the technique and checked by
// the pixels they leave in the back buffer.
#include "EffectTestSupport.h"

#include "Engine/TuningControl.h"

namespace
{
// Each test loads an effect, sets its variables, draws one quad and compares single pixels. The
// texture has one colour throughout, so the expected result does not depend on texture coordinates
// or filtering.
class ShaderRender : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(S_OK, m_pTexture->LockRect(0, &locked, nullptr, 0));
        // Rows are Pitch bytes apart, which may be more than the 16 bytes of four texels, so the
        // row is found in bytes before indexing by DWORD. The texel value is alpha FF, red 80,
        // green 40, blue FF.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(static_cast<void*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch))[x] =
                    0xFF8040FF;
        m_pTexture->UnlockRect(0);
    }
    void TearDown() override
    {
        // Still null if SetUp stopped early. The texture is released before the base class takes
        // down the device.
        if (m_pTexture)
            m_pTexture->Release();
        EffectDeviceTest::TearDown();
    }

    // Compiles a resource of the test program; no messages expected.
    Effect Load(const char* name)
    {
        // The checks are EXPECTs because a function that returns a value cannot use ASSERT; after
        // a failed compile the effect is still handed back.
        CompileResult r = CompileEffect(ReadStorageFile(name));
        EXPECT_TRUE(r.bResult) << name;
        EXPECT_TRUE(r.messages.empty()) << (r.messages.empty() ? "" : r.messages[0]);
        return r.effect;
    }

    // Clears to black and draws the full-screen quad with pass 0 inside a
    // save level of the render-state manager.
    TestCommon::CPixels Draw(Technique& technique)
    {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        // The pass is applied inside the save level and the draw comes before PopStates; popping
        // earlier would draw with the states from before the pass.
        CRenderStateManager::Instance()->PushStates();
        technique.ApplyPass(0);
        // Six x, y pairs forming two triangles over the unit square. The stride of two floats
        // matches them, and no index or vertex buffer is needed.
        static const float kQuad[12] = {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1};
        EXPECT_EQ(S_OK, d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, 2 * sizeof(float)));
        CRenderStateManager::Instance()->PopStates();
        d->EndScene();
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(d, pixels));
        return pixels;
    }

    // A position outside the image ends this helper before At is called, but the calling test goes
    // on.
    static void ExpectColor(const TestCommon::CPixels& pixels, UINT x, UINT y, uint32_t expected)
    {
        ASSERT_LT(x, pixels.uWidth);
        ASSERT_LT(y, pixels.uHeight);
        EXPECT_TRUE(TestCommon::ColorNear(pixels.At(x, y), expected, 3))
            << "at " << x << "," << y << ": " << TestCommon::ColorText(pixels.At(x, y)) << " instead of "
            << TestCommon::ColorText(expected);
    }

    IDirect3DTexture9* m_pTexture = nullptr;
};

TEST_F(ShaderRender, HlslPassSamplesTheTextureTimesTheTint)
{
    Effect effect = Load("ShaderHlslQuad.xml");
    ASSERT_EQ(1, effect.GetTechniqueCount());
    Technique technique = effect.GetTechnique(0);
    technique.SetTexture("Diffuse", m_pTexture);
    // Halves blue alone: 0xFF * 0.5 is about 0x80, so the texel 8040FF becomes 804080.
    technique.SetVector("Tint", 1.0f, 1.0f, 0.5f, 1.0f);
    technique.SetVector("Offset", 0, 0, 0, 0);

    TestCommon::CPixels pixels = Draw(technique);
    for (UINT p : {1u, 32u, 62u})
        ExpectColor(pixels, p, p, 0x804080);

    // Moved right by half the screen: the left half stays clear.
    technique.SetVector("Offset", 1.0f, 0, 0, 0);
    // Clip space is 2 wide, so an offset of 1 is half the screen: x = 8 is uncovered and x = 56
    // still lies on the quad.
    pixels = Draw(technique);
    ExpectColor(pixels, 8, 32, 0x000000);
    ExpectColor(pixels, 56, 32, 0x804080);
}

TEST_F(ShaderRender, HlslTintFollowsItsTuningValues)
{
    Effect effect = Load("ShaderHlslQuad.xml");
    Technique technique = effect.GetTechnique(0);
    technique.SetTexture("Diffuse", m_pTexture);
    technique.SetVector("Offset", 0, 0, 0, 0);
    technique.SetVector("Tint", 1, 1, 1, 1);

    TuningControl tuning;
    *tuning.GetFloat("Quad.TintRed", 0.5f) = 0.5f;
    *tuning.GetFloat("Quad.TintGreen", 0.0f) = 0.0f;
    // The bound values take over red and green, while blue keeps the 1 set by SetVector: 80 * 0.5
    // = 40, 40 * 0 = 00 and FF stay, giving 4000FF.
    technique.BindTuningValues(&tuning, "Quad.");
    ExpectColor(Draw(technique), 32, 32, 0x4000FF);

    // No second BindTuningValues is needed; the change alone reaches the next draw. Red becomes 80
    // * 0.25 = 20 and green 40 * 1 = 40.
    tuning.OnValueChanged(0.25f, "Quad.TintRed");
    tuning.OnValueChanged(1.0f, "Quad.TintGreen");
    ExpectColor(Draw(technique), 32, 32, 0x2040FF);
}

TEST_F(ShaderRender, AssemblyPassDrawsTheVariantItsSelectorPicks)
{
    Effect effect = Load("ShaderAsmQuad.xml");
    ASSERT_EQ(1, effect.GetTechniqueCount());
    Technique technique = effect.GetTechnique(0);
    // "Default" made Mode 1: the green variant.
    EXPECT_EQ(1u, technique.FindVariable("Mode")->GetDword());
    ExpectColor(Draw(technique), 32, 32, 0x00FF00);

    // Changing the selector on the same technique is enough to switch variants, with no new
    // compile. This variant shows Color, where 0.5 comes out as 80, and the two opposite corners
    // show that the quad covers the whole target.
    technique.SetDword("Mode", 2);
    technique.SetVector("Color", 1.0f, 0.0f, 0.5f, 1.0f);
    TestCommon::CPixels pixels = Draw(technique);
    ExpectColor(pixels, 0, 0, 0xFF0080);
    ExpectColor(pixels, 63, 63, 0xFF0080);
}

TEST_F(ShaderRender, StatesOfThePassAreUndoneAfterTheDraw)
{
    Effect effect = Load("ShaderAsmQuad.xml");
    Technique technique = effect.GetTechnique(0);
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Set through the manager before the draw, so these are the values that PopStates has to bring
    // back.
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    Draw(technique);
    // The values are read from the device and not from the manager's own record. Zero is neither
    // expected value, and the 2 left by the first read is not D3DZB_TRUE, so a read that wrote
    // nothing would be noticed.
    DWORD value = 0;
    Device()->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(DWORD(D3DCULL_CW), value);
    Device()->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(DWORD(D3DZB_TRUE), value);
}
}
