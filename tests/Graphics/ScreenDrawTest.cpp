#include "Engine/BufferManager.h"
#include "Engine/DXUtil.h"
#include "Engine/RenderStateManager.h"

#include "DeviceProxy.h"
#include "DeviceSuite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// Render states are DWORDs, so Direct3D takes float settings as their raw bits: 1.0f becomes
// 0x3F800000. A numeric cast would give 1 instead.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// Channels within a small tolerance (rasterisers round differently).
::testing::AssertionResult NearColor(D3DCOLOR expected, D3DCOLOR actual, int tolerance = 2)
{
    // The shifts 0, 8 and 16 pick blue, green and red. Alpha is not compared, so expected colours
    // may be written without it.
    for (int shift = 0; shift <= 16; shift += 8)
    {
        int e = (expected >> shift) & 0xFF, a = (actual >> shift) & 0xFF;
        if (std::abs(e - a) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "expected 0x" << expected << ", got 0x" << actual;
    }
    return ::testing::AssertionSuccess();
}

// Every cached state, to compare before and after a draw.
struct TStateSnapshot
{
    // Values are stored in a fixed order of render, stage and sampler states, so comparing two
    // vectors compares state by state. They come from the manager's cache, not from the device.
    std::vector<DWORD> Values;
    static TStateSnapshot Take()
    {
        TStateSnapshot s;
        CRenderStateManager* m = Manager();
        for (unsigned i = 0; i < CRenderStateManager::kRenderStates; ++i)
            s.Values.push_back(m->GetRenderState(D3DRENDERSTATETYPE(i)));
        for (DWORD stage = 0; stage < 8; ++stage)
            for (unsigned t = 0; t < CRenderStateManager::kTextureStageStates; ++t)
                s.Values.push_back(m->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t)));
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            for (unsigned t = 0; t < CRenderStateManager::kSamplerStates; ++t)
                s.Values.push_back(m->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(t)));
        return s;
    }
};

// A device without hardware that hands out a prepared gamma ramp.
class CGammaDevice : public CDeviceProxy
{
public:
    D3DGAMMARAMP m_Ramp = {};
    std::vector<D3DGAMMARAMP> m_Set;
    int m_iReads = 0;
    // Starts at a value unlike D3DSGR_NO_CALIBRATION, which is 0, so a call that never arrives
    // cannot pass for one with the right flags.
    DWORD m_dwFlags = 0xFFFFFFFF;

    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override
    {
        ++m_iReads;
        *ramp = m_Ramp;
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        m_dwFlags = flags;
        // Stores a copy of each ramp in call order, so a test can compare an earlier ramp with a
        // later one.
        m_Set.push_back(*ramp);
    }
};

class ScreenDrawTest : public CDeviceSuite<>
{
protected:
    // The pools hold buffers made on the device, so they go before the base class tears the device
    // down. This function hides the base version, which therefore has to be called by name.
    static void TearDownTestSuite()
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CDeviceSuite::TearDownTestSuite();
    }
    void TearDown() override
    {
        // This gives up the test's own references. A texture still bound to stage 0 is kept alive
        // by the device until the SetTexture call below unbinds it.
        for (IDirect3DTexture9* t : m_Textures)
            t->Release();
        Device()->SetTexture(0, nullptr);
    }
    // The fixture keeps the reference and releases it in TearDown, so tests must not release the
    // texture themselves.
    IDirect3DTexture9* Solid(D3DCOLOR color)
    {
        IDirect3DTexture9* t = CreateSolidTexture(Device(), 8, 8, D3DFMT_A8R8G8B8, color);
        m_Textures.push_back(t);
        return t;
    }
    // Depth is cleared to the far value along with the colour, so earlier draws cannot hide this
    // one. The read-back is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    CPixels Draw(D3DCOLOR clear, const std::function<void()>& draw)
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        Device()->BeginScene();
        draw();
        Device()->EndScene();
        CPixels pixels;
        EXPECT_TRUE(ReadBackBufferPixels(Device(), &pixels));
        return pixels;
    }

    std::vector<IDirect3DTexture9*> m_Textures;
};
}

TEST_F(ScreenDrawTest, DrawTextureFillsExactlyTheRectangleAndIgnoresTheVertexColour)
{
    IDirect3DTexture9* red = Solid(0xFFFF0000);
    CPixels p = Draw(0xFF000000, [&] {
        // ONE and ZERO make the source replace the frame, so the pixels show the helper's own
        // colour. The green vertex colour must not show up in the red result.
        DXUtil::DrawTexture(Device(), RECT{8, 8, 24, 24}, red, 255, D3DBLEND_ONE, D3DBLEND_ZERO, false, 0xFF00FF00);
    });
    ASSERT_EQ(64u, p.uWidth);
    // Right and bottom are exclusive: 8 to 24 covers pixels 8 to 23. Points just inside and just
    // outside the corners would reveal vertices shifted by a pixel.
    EXPECT_EQ(0xFF0000u, p.Rgb(8, 8));
    EXPECT_EQ(0xFF0000u, p.Rgb(23, 23));
    EXPECT_EQ(0xFF0000u, p.Rgb(15, 20));
    EXPECT_EQ(0x000000u, p.Rgb(7, 7));
    EXPECT_EQ(0x000000u, p.Rgb(24, 24));
    EXPECT_EQ(0x000000u, p.Rgb(24, 8));
    EXPECT_EQ(0x000000u, p.Rgb(8, 24));
}

TEST_F(ScreenDrawTest, ModulateByTwoFadesTheTextureTowardsGrey)
{
    IDirect3DTexture9* blue = Solid(0xFF0000FF);
    CPixels faded = Draw(0xFF000000, [&] {
        DXUtil::DrawTexture(Device(), RECT{0, 0, 32, 32}, blue, 0, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false,
                            0xFFFFFFFF);
    });
    // Grey 0x7F is neutral when multiplying by two, since 2 * 127 / 255 is about 1. Alpha 0 must
    // therefore give grey and alpha 255 the full blue. The frame is black, and 2 * source * frame
    // would be black as well, so these values show the source colour before any mixing with the
    // frame.
    EXPECT_TRUE(NearColor(0x7F7F7F, faded.Rgb(10, 10), 1));
    CPixels opaque = Draw(0xFF000000, [&] {
        DXUtil::DrawTexture(Device(), RECT{0, 0, 32, 32}, blue, 255, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false,
                            0xFFFFFFFF);
    });
    EXPECT_TRUE(NearColor(0x0000FF, opaque.Rgb(10, 10), 1));
}

TEST_F(ScreenDrawTest, DrawTextureLeavesEveryStateAsItWas)
{
    IDirect3DTexture9* red = Solid(0xFFFF0000);
    // Known values are set first, so that a draw which changed them without putting them back
    // would show in the comparison.
    Manager()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Manager()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Manager()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    const TStateSnapshot before = TStateSnapshot::Take();
    Draw(0xFF000000, [&] {
        DXUtil::DrawTexture(Device(), RECT{0, 0, 8, 8}, red, 128, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0xFFFFFFFF);
        DXUtil::DrawTexture(Device(), RECT{0, 0, 8, 8}, red, 128, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true,
                            0xFFFFFFFF);
    });
    EXPECT_TRUE(before.Values == TStateSnapshot::Take().Values);
    DWORD value = 0;
    // The snapshots cover only the cache, so a few states are read from the device too, to catch a
    // cache that was restored while the device was not.
    Device()->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(DWORD(TRUE), value);
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), value);
    Device()->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(Manager()->GetTextureStageState(1, D3DTSS_COLOROP), value);
    // The bindings are the draw's.
    Device()->GetFVF(&value);
    EXPECT_EQ(DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), value);
}

TEST_F(ScreenDrawTest, BlendedDrawsAddOrMixWithTheFrame)
{
    IDirect3DTexture9* red = Solid(0xFFFF0000);
    CPixels added = Draw(0xFF404040, [&] {
        DXUtil::DrawTextureBlended(Device(), RECT{0, 0, 16, 16}, red, 128, true, true, 0xFFFFFFFF);
    });
    // Red at alpha 128 adds 0x80 to the frame's 0x40, giving 0xC0, while green and blue stay at
    // 0x40.
    EXPECT_TRUE(NearColor(0xC04040, added.Rgb(4, 4)));
    CPixels mixed = Draw(0xFF404040, [&] {
        DXUtil::DrawTextureBlended(Device(), RECT{0, 0, 16, 16}, red, 128, false, true, 0xFFFFFFFF);
    });
    // Mixing keeps about half of the frame: 0x40 becomes 0x20, and red gets 0x80 + 0x20 = 0xA0.
    EXPECT_TRUE(NearColor(0xA02020, mixed.Rgb(4, 4)));
    EXPECT_TRUE(NearColor(0x404040, mixed.Rgb(20, 20), 0));
}

TEST_F(ScreenDrawTest, DrawRectCoversTheTopLeftCornerAndKeepsItsStates)
{
    IDirect3DTexture9* green = Solid(0xFF00FF00);
    Device()->SetPixelShader(nullptr);
    CPixels p = Draw(0xFF000000, [&] { DXUtil::DrawRect(Device(), 16, 8, green); });
    EXPECT_EQ(0x00FF00u, p.Rgb(0, 0));
    EXPECT_EQ(0x00FF00u, p.Rgb(15, 7));
    EXPECT_EQ(0x000000u, p.Rgb(16, 0));
    EXPECT_EQ(0x000000u, p.Rgb(0, 8));
    // Unlike DrawTexture, DrawRect leaves its states set, and callers have to expect that.
    EXPECT_EQ(DWORD(D3DCULL_NONE), Manager()->GetRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(0xFFFFFFFFu, Manager()->GetRenderState(D3DRS_AMBIENT));

    // Later calls reuse the shared buffers and draw the new size.
    const size_t infos = CVertexBufferManager::Instance()->GetBufferInfos().size();
    CPixels q = Draw(0xFF000000, [&] { DXUtil::DrawRect(Device(), 4, 4, green); });
    EXPECT_EQ(infos, CVertexBufferManager::Instance()->GetBufferInfos().size());
    EXPECT_EQ(0x00FF00u, q.Rgb(3, 3));
    EXPECT_EQ(0x000000u, q.Rgb(4, 4));
    Manager()->SetDevice(Device());
}

TEST_F(ScreenDrawTest, DrawRectSurvivesAResetAndADestroyedPool)
{
    IDirect3DTexture9* green = Solid(0xFF00FF00);
    // The first draw creates the shared buffers, so the reset has something to release. Direct3D
    // refuses a reset while default-pool resources are alive.
    Draw(0xFF000000, [&] { DXUtil::DrawRect(Device(), 8, 8, green); });
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&parameters));  // its default-pool buffers were released
    CPixels afterReset = Draw(0xFF000000, [&] { DXUtil::DrawRect(Device(), 8, 8, green); });
    EXPECT_EQ(0x00FF00u, afterReset.Rgb(4, 4));

    // With both pools gone, the next draw must obtain new buffers and not use pointers kept from
    // the earlier calls.
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    CPixels afterPools = Draw(0xFF000000, [&] { DXUtil::DrawRect(Device(), 8, 8, green); });
    EXPECT_EQ(0x00FF00u, afterPools.Rgb(4, 4));
    Manager()->SetDevice(Device());
}

TEST_F(ScreenDrawTest, DrawRectWithoutDeviceDoesNothing)
{
    const size_t infos = CVertexBufferManager::Instance()->GetBufferInfos().size();
    // An unchanged buffer count shows that the null device is noticed before any buffer is made.
    DXUtil::DrawRect(nullptr, 8, 8, nullptr);
    EXPECT_EQ(infos, CVertexBufferManager::Instance()->GetBufferInfos().size());
}

TEST(ScreenDrawGamma, RampsComeFromTheSavedRampAndDoNotCompound)
{
    CGammaDevice device;
    for (int i = 0; i < 256; ++i)
    {
        device.m_Ramp.red[i] = WORD(i * 0x0101);
        device.m_Ramp.green[i] = 0x1234;
        device.m_Ramp.blue[i] = 0xFF00;
    }
    // A factor of 1.0 changes nothing, so the first ramp sent is the saved ramp itself, with each
    // entry's low byte moved to the high byte.
    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 1.0);
    ASSERT_EQ(1u, device.m_Set.size());
    EXPECT_EQ(DWORD(D3DSGR_NO_CALIBRATION), device.m_dwFlags);
    const D3DGAMMARAMP saved = device.m_Set[0];
    EXPECT_EQ(0x0100, saved.red[1]);    // 0x0101: the low byte moved up
    EXPECT_EQ(0x3400, saved.green[7]);  // 0x1234
    EXPECT_EQ(0x0000, saved.blue[9]);   // 0xFF00: the high byte dropped
    EXPECT_EQ(0xFF00, saved.red[255]);

    device.m_Ramp.red[5] = 0x7777;  // read once only
    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.5);
    // The repeated call must give the same ramp as the one before. If it worked on its own last
    // result, red[255] would fall from 0x7F80 to 0x3FC0.
    DXUtil::SetGammaRamp(&device, DXUtil::GammaScale, 0.5);
    ASSERT_EQ(3u, device.m_Set.size());
    EXPECT_EQ(1, device.m_iReads);
    const D3DGAMMARAMP half = device.m_Set[1];
    EXPECT_EQ(0, std::memcmp(&half, &device.m_Set[2], sizeof(half)));
    // Entries 0 and 1 pass through unscaled; scaling starts at entry 2, where green goes from
    // 0x3400 to 0x1A00.
    EXPECT_EQ(saved.red[0], half.red[0]);
    EXPECT_EQ(saved.red[1], half.red[1]);
    EXPECT_EQ(saved.green[1], half.green[1]);
    EXPECT_EQ(WORD(saved.red[2] / 2), half.red[2]);
    EXPECT_EQ(0x1A00, half.green[2]);
    EXPECT_EQ(0x7F80, half.red[255]);

    DXUtil::SetGammaRamp(&device, DXUtil::GammaPower, 2.0);
    EXPECT_EQ(saved.red[1], device.m_Set[3].red[1]);
    // A null device is accepted and sends nothing, so the count stays at four.
    DXUtil::SetGammaRamp(nullptr, DXUtil::GammaScale, 1.0);
    EXPECT_EQ(4u, device.m_Set.size());
}

TEST(ScreenDrawGamma, Curves)
{
    EXPECT_EQ(0x7F80, DXUtil::GammaScale(0xFF00, 0.5));
    EXPECT_EQ(2000, DXUtil::GammaScale(1000, 2.0));
    EXPECT_EQ(0, DXUtil::GammaScale(0, 3.0));
    EXPECT_EQ(65535, DXUtil::GammaPower(65535, 2.2));
    EXPECT_EQ(0, DXUtil::GammaPower(0, 2.0));
    // The exponent is the inverse of the argument: 16384 is a quarter of the range, and 0.25 to
    // the power 1 / 0.5 = 2 gives a sixteenth, 4096. Both ends of the range stay fixed, as the
    // lines above show.
    EXPECT_EQ(4096, DXUtil::GammaPower(16384, 0.5));
}

TEST_F(ScreenDrawTest, FogParametersGoThroughTheCache)
{
    DXUtil::FogState fog;
    fog.Color = 0x00102030;
    fog.Mode = D3DFOG_LINEAR;
    fog.Start = 10.0f;
    fog.End = 100.0f;
    fog.Density = 0.25f;
    // Linear fog uses start and end but no density, so this 1.0 must survive the call although
    // fog.Density is 0.25. The exponential mode further down does write it.
    Manager()->SetRenderState(D3DRS_FOGDENSITY, Bits(1.0f));
    fog.ApplyPixelFog();
    struct Case
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } linear[] = {
        {D3DRS_FOGENABLE, TRUE},        {D3DRS_FOGCOLOR, 0x00102030},     {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
        {D3DRS_FOGSTART, Bits(10.0f)}, {D3DRS_FOGEND, Bits(100.0f)},     {D3DRS_FOGDENSITY, Bits(1.0f)},
    };
    for (const Case& c : linear)
    {
        DWORD onDevice = 0;
        Device()->GetRenderState(c.state, &onDevice);
        EXPECT_EQ(c.value, Manager()->GetRenderState(c.state)) << c.state;
        EXPECT_EQ(c.value, onDevice) << c.state;
    }

    fog.Mode = D3DFOG_EXP;
    fog.ApplyPixelFog();
    EXPECT_EQ(Bits(0.25f), Manager()->GetRenderState(D3DRS_FOGDENSITY));

    // Vertex fog only ever turns range fog on: with RangeFog 0 the TRUE set here has to remain,
    // and with RangeFog 1 a FALSE becomes TRUE.
    Manager()->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    fog.Mode = D3DFOG_NONE;
    fog.RangeFog = 0;
    fog.ApplyVertexFog();
    EXPECT_EQ(DWORD(FALSE), Manager()->GetRenderState(D3DRS_FOGENABLE));
    EXPECT_EQ(DWORD(D3DFOG_NONE), Manager()->GetRenderState(D3DRS_FOGVERTEXMODE));
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_RANGEFOGENABLE));  // never switched off here

    Manager()->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
    fog.Mode = D3DFOG_EXP2;
    fog.RangeFog = 1;
    fog.ApplyVertexFog();
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_FOGENABLE));
    EXPECT_EQ(DWORD(D3DFOG_EXP2), Manager()->GetRenderState(D3DRS_FOGVERTEXMODE));
    EXPECT_EQ(DWORD(TRUE), Manager()->GetRenderState(D3DRS_RANGEFOGENABLE));
    // Fog is switched off again so that it cannot tint the pixels of later draws.
    Manager()->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(ScreenDrawTest, RenderTargetDescription)
{
    D3DSURFACE_DESC desc = {};
    ASSERT_TRUE(DXUtil::GetRenderTargetDesc(Device(), &desc));
    EXPECT_EQ(64u, desc.Width);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_FALSE(DXUtil::GetRenderTargetDesc(nullptr, &desc));
    // A proxy built without a device has no render target to describe, so the helper must report
    // false, as it does for null.
    CDeviceProxy empty;
    EXPECT_FALSE(DXUtil::GetRenderTargetDesc(&empty, &desc));
}
