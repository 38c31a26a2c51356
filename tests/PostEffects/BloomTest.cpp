// The bloom over known pictures: a bright square on a dark ground drawn
// through the off-screen target, the bright pass and the random blur; the
// pictures are kept in the test's folder. Also its sizes, its tuning values,
// the bright pass's selection, a target failing for a frame and a reset.
#include "PostEffectTestSupport.h"

#include "Engine/BloomEffect.h"
#include "Engine/Storage.h"
#include "Engine/TuningControl.h"

#include "TestFiles.h"

#include <cmath>
#include <functional>
#include <memory>

namespace
{
constexpr UINT kWidth = 320;
constexpr UINT kHeight = 240;
constexpr D3DCOLOR kGround = 0xFF1A1A1A;  // 26 in every channel
const RECT kSquare = {140, 100, 180, 140};

class BloomTest : public CPostEffectSuite<kWidth, kHeight>
{
protected:
    // The chain with a bloom, initialised with the tuning control.
    void MakeChain(TuningControl* tuning)
    {
        ASSERT_TRUE(m_pOffscreen->Init(kWidth, kHeight, tuning, "OffscreenRendering"));
        m_pBloom = BloomEffect::Create();
        m_pOffscreen->AddPosteffect(m_pBloom);
        ASSERT_EQ(1u, m_pOffscreen->GetPosteffects().size());
        ASSERT_TRUE(m_pBloom->IsInitialised());
    }

    // One frame of the dark ground with the white square; betweenEndAndRender
    // runs after the scene went into the target.
    void Frame(const std::function<void()>& betweenEndAndRender = {})
    {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF00FF, 1.0f, 0);
        d->BeginScene();
        EXPECT_TRUE(m_pOffscreen->BeginRender());
        FillRect(d, 0, 0, kWidth, kHeight, kGround);
        FillRect(d, kSquare.left, kSquare.top, kSquare.right, kSquare.bottom, 0xFFFFFFFF);
        m_pOffscreen->EndRender();
        if (betweenEndAndRender)
            betweenEndAndRender();
        m_pOffscreen->Render();
        d->EndScene();
    }

    CPixels BackBuffer()
    {
        CPixels pixels;
        EXPECT_TRUE(ReadBackBufferPixels(Device(), &pixels));
        return pixels;
    }

    enum Side { Left, Top, Right, Bottom };

    // The brightest green value at a distance of exactly d pixels outside
    // one edge of the square (the light is grey, so one channel tells it).
    static int LightBeside(const CPixels& p, int d, Side side)
    {
        int most = 0;
        for (LONG i = 0; i < kSquare.right - kSquare.left; ++i)
        {
            LONG x = side == Left ? kSquare.left - d : side == Right ? kSquare.right - 1 + d : kSquare.left + i;
            LONG y = side == Top ? kSquare.top - d : side == Bottom ? kSquare.bottom - 1 + d : kSquare.top + i;
            most = std::max(most, Green(p.Rgb(x, y)));
        }
        return most;
    }
    static int LightOutside(const CPixels& p, int d)
    {
        int most = 0;
        for (Side side : {Left, Top, Right, Bottom})
            most = std::max(most, LightBeside(p, d, side));
        return most;
    }

    // The ground far from the square (more than 40 pixels away) keeps its
    // colour.
    static void ExpectDarkFarAway(const CPixels& p)
    {
        for (auto [x, y] : {std::pair{5u, 5u}, {60u, 120u}, {300u, 230u}, {160u, 40u}, {160u, 200u}, {230u, 120u}})
            EXPECT_PRED3(Near, p.Rgb(x, y), kGround, 2) << x << "," << y << ": " << Hex(p.Rgb(x, y));
    }

    void SavePictures(const std::string& name)
    {
        SaveBackBufferPicture(Device(), name);
        SaveTexturePicture(m_pBloom->GetTarget().GetTexture(), name + "-bright-pass");
    }

    void UseEffectFolder(const std::string& folder)
    {
        EffectManager::DestroyInstance();
        m_Disk.SetRoot(folder.c_str());
        EffectManager::Instance(&m_Disk);
    }

    Storage::CDiskStorage m_Disk;
    // Declared before the chain, so that it outlives the chain's targets.
    CPostEffectProxy m_Proxy{Device()};
    std::unique_ptr<COffscreenRendering> m_pOffscreen = std::make_unique<COffscreenRendering>();
    std::shared_ptr<BloomEffect> m_pBloom;
};

TEST_F(BloomTest, BrightSquareGlowsWithTheShippedValuesAndTheGroundFarAwayStaysDark)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    MakeChain(&tuning);
    ASSERT_EQ(40, m_pBloom->GetBlur()->GetAmount());
    Frame();
    SavePictures("bloom-shipped");

    CPixels p = BackBuffer();
    EXPECT_EQ(kWidth, p.uWidth);
    EXPECT_EQ(kHeight, p.uHeight);
    EXPECT_PRED3(Near, p.Rgb(160, 120), 0xFFFFFFu, 1);
    ExpectDarkFarAway(p);
    // Light right outside the square on every side, fading with the
    // distance. (The few random offsets of a pass make the glow a little
    // uneven.)
    int closeBy = LightOutside(p, 1);
    EXPECT_GT(closeBy, Green(kGround) + 30) << "one pixel outside";
    for (Side side : {Left, Top, Right, Bottom})
        EXPECT_GT(LightBeside(p, 1, side), Green(kGround) + 10) << "side " << side;
    EXPECT_GE(closeBy, LightOutside(p, 6));
    EXPECT_LE(LightOutside(p, 20), Green(kGround) + 2);
}

TEST_F(BloomTest, StrongerBlurSpreadsTheLightFurther)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    *tuning.GetValueAddress("OffscreenRendering.Bloom.BlurStrength") = 200.0f;
    MakeChain(&tuning);
    EXPECT_FLOAT_EQ(195 * 0.0001f + 0.000001f, m_pBloom->GetBlur()->GetSpread());
    Frame();
    SavePictures("bloom-strong");

    CPixels p = BackBuffer();
    ExpectDarkFarAway(p);
    EXPECT_GT(LightOutside(p, 6), Green(kGround) + 4) << "six pixels outside";
    EXPECT_GT(LightOutside(p, 1), LightOutside(p, 8));
    for (Side side : {Left, Top, Right, Bottom})
        EXPECT_GT(LightBeside(p, 4, side), Green(kGround) + 20) << "side " << side;
}

TEST_F(BloomTest, WithoutBlurTheBrightPassItselfIsAdded)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    *tuning.GetValueAddress("OffscreenRendering.Bloom.BlurStrength") = 0.0f;
    MakeChain(&tuning);
    Frame();
    SavePictures("bloom-unblurred");
    EXPECT_EQ(m_pBloom->GetTarget().GetTexture(), m_pBloom->GetBlur()->GetBlurredTexture());

    CPixels p = BackBuffer();
    ExpectDarkFarAway(p);
    // The edge stays sharp: nothing reaches beyond the square's pixels.
    EXPECT_LE(LightOutside(p, 2), Green(kGround) + 1);
}

TEST_F(BloomTest, BrightPassKeepsTheLinearColourAboveTheThresholdTimesTheStrength)
{
    TuningControl tuning;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Threshold") = 0.5f;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Range") = 0.1f;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Strength") = 0.5f;
    MakeChain(&tuning);

    // Grey bands of 40 pixels: 128 (linear luminance 0.22, below 0.4),
    // 230 (0.80, above 0.6), 255 (1.0) and 190 (0.52, inside the range).
    const BYTE greys[4] = {128, 230, 255, 190};
    IDirect3DDevice9* d = Device();
    d->BeginScene();
    ASSERT_TRUE(m_pOffscreen->BeginRender());
    for (int band = 0; band < 4; ++band)
        FillRect(d, band * 40, 0, band * 40 + 40, kHeight, D3DCOLOR_XRGB(greys[band], greys[band], greys[band]));
    m_pOffscreen->EndRender();
    ASSERT_TRUE(m_pBloom->RenderBrightPass());
    d->EndScene();
    SaveTexturePicture(m_pBloom->GetTarget().GetTexture(), "bright-pass-bands");

    CPixels bright;
    ASSERT_TRUE(ReadTexturePixels(d, m_pBloom->GetTarget().GetTexture(), &bright));
    ASSERT_EQ(kWidth / 2, bright.uWidth);
    ASSERT_EQ(kHeight / 2, bright.uHeight);
    auto expected = [](BYTE grey) {
        double linear = std::pow(grey / 255.0, 2.2) * 0.5;
        return static_cast<int>(std::pow(linear, 1 / 2.2) * 255.0 + 0.5);
    };
    const UINT row = 60;
    EXPECT_PRED3(Near, bright.Rgb(10, row), 0u, 1) << Hex(bright.Rgb(10, row));
    EXPECT_NEAR(expected(230), Green(bright.Rgb(30, row)), 2);
    EXPECT_NEAR(expected(255), Green(bright.Rgb(50, row)), 2);
    // Inside the range: faded in, somewhere between.
    int faded = Green(bright.Rgb(70, row));
    EXPECT_GT(faded, 0);
    EXPECT_LT(faded, expected(190));
}

// A pixel of the half-size image covers a two by two block of the scene and
// reads its top-left texel: a white block at (100, 60) appears at (50, 30),
// and nothing of it one pixel right or down.
TEST_F(BloomTest, BrightPassPixelReadsTheBlockItCovers)
{
    TuningControl tuning;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Threshold") = 0.5f;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Range") = 0.1f;
    *tuning.GetValueAddress("OffscreenRendering.Bloom.Strength") = 1.0f;
    MakeChain(&tuning);
    EXPECT_EQ(BloomEffect::GetTexelOffset(kWidth, kHeight), m_pBloom->GetTechnique().FindVariable("params")->GetVector());
    EXPECT_FLOAT_EQ(0.5f / kWidth, BloomEffect::GetTexelOffset(kWidth, kHeight).x);
    EXPECT_FLOAT_EQ(0.5f / kHeight, BloomEffect::GetTexelOffset(kWidth, kHeight).y);

    IDirect3DDevice9* d = Device();
    d->BeginScene();
    ASSERT_TRUE(m_pOffscreen->BeginRender());
    FillRect(d, 0, 0, kWidth, kHeight, 0xFF000000);
    FillRect(d, 100, 60, 102, 62, 0xFFFFFFFF);
    m_pOffscreen->EndRender();
    ASSERT_TRUE(m_pBloom->RenderBrightPass());
    d->EndScene();
    CPixels bright;
    ASSERT_TRUE(ReadTexturePixels(d, m_pBloom->GetTarget().GetTexture(), &bright));
    EXPECT_PRED3(Near, bright.Rgb(50, 30), 0xFFFFFFu, 1) << Hex(bright.Rgb(50, 30));
    for (auto [x, y] : {std::pair{49u, 30u}, {51u, 30u}, {50u, 29u}, {50u, 31u}, {51u, 31u}})
        EXPECT_EQ(0u, bright.Rgb(x, y)) << x << "," << y << ": " << Hex(bright.Rgb(x, y));
}

TEST_F(BloomTest, TuningValuesReachTheBloomUnderItsPrefix)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    MakeChain(&tuning);
    Technique& technique = m_pBloom->GetTechnique();
    D3DXVECTOR4 params = technique.FindVariable("Params")->GetVector();
    EXPECT_EQ(0.8f, params.x);
    EXPECT_EQ(0.15f, params.y);
    EXPECT_EQ(0.2f, params.z);
    CRandomBlur* blur = m_pBloom->GetBlur();
    EXPECT_EQ(5, blur->GetPassCount());
    EXPECT_EQ(4, blur->GetSamplesPerPass());
    EXPECT_FLOAT_EQ(0.003501f, blur->GetSpread());

    tuning.OnValueChanged(0.75f, "OffscreenRendering.Bloom.Threshold");
    tuning.OnValueChanged(0.125f, "OffscreenRendering.Bloom.Range");
    tuning.OnValueChanged(2.0f, "OffscreenRendering.Bloom.Strength");
    tuning.OnValueChanged(6.9f, "OffscreenRendering.Bloom.BlurStrength");
    params = technique.FindVariable("Params")->GetVector();
    EXPECT_EQ(0.75f, params.x);
    EXPECT_EQ(0.125f, params.y);
    EXPECT_EQ(2.0f, params.z);
    EXPECT_EQ(6, blur->GetAmount());
    EXPECT_FLOAT_EQ(0.000101f, blur->GetSpread());
    // A value the int cannot hold is held at its end.
    tuning.OnValueChanged(1e30f, "OffscreenRendering.Bloom.BlurStrength");
    EXPECT_EQ(2147483647, blur->GetAmount());

    // The values the code calls for are bound, and nothing else.
    for (const char* name : {"Threshold", "Range", "Strength", "BlurStrength"})
        EXPECT_TRUE(tuning.Exists(std::string("OffscreenRendering.Bloom.") + name)) << name;

    m_pBloom->SetParams(0.1f, 0.2f, 0.3f, -1);
    params = technique.FindVariable("Params")->GetVector();
    EXPECT_EQ(0.1f, params.x);
    EXPECT_EQ(0.3f, params.z);
    EXPECT_EQ(2147483647, blur->GetAmount());
    m_pBloom->SetParams(0.1f, 0.2f, 0.3f, 7);
    EXPECT_EQ(7, blur->GetAmount());
}

TEST_F(BloomTest, WorksAtHalfTheSize)
{
    struct Case
    {
        UINT width, height, half_width, half_height;
    };
    for (const Case& c : {Case{1920, 1080, 960, 540}, Case{1366, 768, 683, 384}})
    {
        BloomEffect bloom;
        ASSERT_TRUE(bloom.Init(c.width, c.height, nullptr, "Bloom"));
        EXPECT_EQ(c.half_width, bloom.GetTarget().GetWidth());
        EXPECT_EQ(c.half_height, bloom.GetTarget().GetHeight());
        EXPECT_EQ(c.half_width, bloom.GetBlur()->GetWidth());
        EXPECT_EQ(c.half_height, bloom.GetBlur()->GetHeight());
        EXPECT_EQ(static_cast<LONG>(c.width), bloom.GetOutputRect().right);
        EXPECT_EQ(static_cast<LONG>(c.height), bloom.GetOutputRect().bottom);
    }

    // A device that wants power-of-two textures: the bright-pass target
    // grows to 1024 x 512, the blur keeps the half size.
    CPostEffectProxy proxy(Device());
    proxy.m_bPow2Only = true;
    CRenderStateManager::Instance()->SetDevice(&proxy);
    {
        BloomEffect bloom;
        ASSERT_TRUE(bloom.Init(1920, 1080, nullptr, "Bloom"));
        EXPECT_EQ(1024u, bloom.GetTarget().GetWidth());
        EXPECT_EQ(512u, bloom.GetTarget().GetHeight());
        EXPECT_EQ(960u, bloom.GetBlur()->GetWidth());
        EXPECT_EQ(540u, bloom.GetBlur()->GetHeight());
    }
    CRenderStateManager::Instance()->SetDevice(Device());
}

TEST_F(BloomTest, WithoutTheBloomEffectItIsLeftOutOfTheChain)
{
    BloomEffect notInitialised;
    size_t mark = LogMark();
    notInitialised.Render();  // does nothing
    EXPECT_EQ("", LogSince(mark));

    ASSERT_TRUE(m_pOffscreen->Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    MakeEmptyTestFolder("no-bloom");
    UseEffectFolder("no-bloom");
    auto bloom = BloomEffect::Create();
    m_pOffscreen->AddPosteffect(bloom);
    EXPECT_FALSE(bloom->IsInitialised());
    EXPECT_TRUE(m_pOffscreen->GetPosteffects().empty());
    // The scene is shown without bloom.
    Frame();
    CPixels p = BackBuffer();
    EXPECT_PRED3(Near, p.Rgb(160, 120), 0xFFFFFFu, 1);
    EXPECT_LE(LightOutside(p, 1), Green(kGround) + 1);
}

// A bright-pass target that cannot be bound for a frame costs that frame's
// bloom only.
TEST_F(BloomTest, TargetFailingForAFrameCostsOnlyThatFramesBloom)
{
    CPostEffectProxy& proxy = m_Proxy;
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(S_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    proxy.m_pNeverFail = backBuffer;
    backBuffer->Release();  // the device keeps it
    CRenderStateManager::Instance()->SetDevice(&proxy);
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    MakeChain(&tuning);

    Frame();
    const int glow = LightOutside(BackBuffer(), 1);
    EXPECT_GT(glow, Green(kGround) + 30);

    Frame([&] { proxy.m_iFailTargetSwitches = 1; });
    CPixels failed = BackBuffer();
    EXPECT_PRED3(Near, failed.Rgb(160, 120), 0xFFFFFFu, 1);  // the scene is there
    EXPECT_LE(LightOutside(failed, 1), Green(kGround) + 1);   // its bloom is not
    EXPECT_EQ(1u, proxy.m_uFailedSwitches);

    Frame();
    EXPECT_EQ(glow, LightOutside(BackBuffer(), 1));
}

TEST_F(BloomTest, DeviceResetKeepsTheBloomGoing)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    MakeChain(&tuning);
    Frame();
    CPixels before = BackBuffer();

    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&parameters));
    Frame();
    CPixels after = BackBuffer();
    ASSERT_EQ(before.Data.size(), after.Data.size());
    int differing = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            differing += !Near(before.Rgb(x, y), after.Rgb(x, y), 1);
    EXPECT_EQ(0, differing);
}
}
