// The random blur: its gaussian offset table, the amounts, what a pass draws
// (as many samples per draw as the device takes), the ping-pong textures,
// keeping results, pixels of known inputs, and targets that fail for a call.
#include "PostEffectTestSupport.h"

#include "Engine/BlurRender.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <tuple>

namespace
{
constexpr UINT kSize = 64;

class RandomBlurTest : public CPostEffectSuite<kSize, kSize>
{
protected:
    void SetUp() override
    {
        CPostEffectSuite::SetUp();
        m_pSource = CreateTargetTexture(Device(), kSize, kSize);
        ASSERT_NE(nullptr, m_pSource);
        // A white pixel at (20, 30) and a red column at x 40, on black.
        DrawInto(Device(), m_pSource, [this] {
            FillRect(Device(), 0, 0, kSize, kSize, 0xFF000000);
            FillRect(Device(), 20, 30, 21, 31, 0xFFFFFFFF);
            FillRect(Device(), 40, 0, 41, kSize, 0xFFFF0000);
        });
    }
    void TearDown() override
    {
        if (m_pSource)
            m_pSource->Release();
        CPostEffectSuite::TearDown();
        CRandomBlur::SetAmountLimits(5, 4, 0.0001f, 5);
    }

    CPixels Pixels(IDirect3DTexture9* texture)
    {
        CPixels pixels;
        EXPECT_TRUE(ReadTexturePixels(Device(), texture, &pixels));
        return pixels;
    }

    // The records of the draws a call makes through a proxy that reports
    // the given number of textures per draw.
    std::vector<SRecordedDraw> DrawsOfOneCall(int texturesPerDraw, int passes, int samples)
    {
        CPostEffectProxy proxy(Device());
        proxy.m_iMaxTextures = texturesPerDraw;
        CRenderStateManager::Instance()->SetDevice(&proxy);
        std::vector<SRecordedDraw> draws;
        {
            CRandomBlur blur(&proxy, m_pSource, 0, 0, false, false);
            EXPECT_EQ(texturesPerDraw, blur.GetTexturesPerDraw());
            blur.SetBlurParameters(passes, samples, 0.01f);
            proxy.m_bRecordDraws = true;
            EXPECT_NE(nullptr, blur.GetBlurredTexture());
            draws = proxy.m_Draws;
        }
        CRenderStateManager::Instance()->SetDevice(Device());
        return draws;
    }

    IDirect3DTexture9* m_pSource = nullptr;
};

TEST_F(RandomBlurTest, EveryConstructionFillsTenThousandStandardNormalPairs)
{
    CRandomBlur::ClearOffsets();
    EXPECT_EQ(0u, CRandomBlur::GetOffsetCount());
    CRandomBlur first(Device(), m_pSource, 0, 0, false, false);
    ASSERT_EQ(CRandomBlur::kOffsetCount, CRandomBlur::GetOffsetCount());
    D3DXVECTOR2 firstEntry = CRandomBlur::GetOffsets()[0];

    double sum[2] = {}, squares[2] = {};
    for (const D3DXVECTOR2& o : CRandomBlur::GetOffsets())
    {
        ASSERT_TRUE(std::isfinite(o.x) && std::isfinite(o.y));
        sum[0] += o.x;
        sum[1] += o.y;
        squares[0] += double(o.x) * o.x;
        squares[1] += double(o.y) * o.y;
    }
    for (int c = 0; c < 2; ++c)
    {
        double mean = sum[c] / 10000, variance = squares[c] / 10000 - mean * mean;
        EXPECT_NEAR(0.0, mean, 0.05) << "component " << c;
        EXPECT_NEAR(1.0, variance, 0.08) << "component " << c;
    }

    // A second blur replaces the table the first reads.
    CRandomBlur second(Device(), m_pSource, 16, false, false);
    EXPECT_EQ(CRandomBlur::kOffsetCount, CRandomBlur::GetOffsetCount());
    EXPECT_NE(firstEntry.x, CRandomBlur::GetOffsets()[0].x);
}

// One rand() per uniform draw, in the order u1, u2, u3, u4 of each entry:
// y from u1 and u2, x from u3 and u4.
TEST_F(RandomBlurTest, OffsetsAreDrawnInTheOrderOfTheTransform)
{
    std::srand(1234);
    int draws[4];
    for (int& d : draws)
        d = std::rand();
    auto uniform = [](int r, double min, double max) { return r / 32767.0 * (max - min) + min; };
    auto radius = [&](int r) { return std::sqrt(-2.0 * std::log(uniform(r, 0.0001, 0.9999))); };
    auto cosine = [&](int r) { return std::cos(6.2831855 * uniform(r, 0.0, 1.0)); };
    const double y = cosine(draws[1]) * radius(draws[0]);
    const double x = cosine(draws[3]) * radius(draws[2]);

    std::srand(1234);
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    EXPECT_NEAR(x, CRandomBlur::GetOffsets()[0].x, 1e-5);
    EXPECT_NEAR(y, CRandomBlur::GetOffsets()[0].y, 1e-5);

    // RandomFloat: one rand() per result.
    std::srand(99);
    int r = std::rand();
    std::srand(99);
    EXPECT_FLOAT_EQ(static_cast<float>(uniform(r, 2.0, 4.0)), RandomFloat(2.0f, 4.0f));
    // GaussianRandom draws its radius first.
    std::srand(7);
    int a = std::rand(), b = std::rand();
    std::srand(7);
    EXPECT_NEAR(cosine(b) * radius(a), GaussianRandom(), 1e-5);
}

TEST_F(RandomBlurTest, AmountsGivePassesSamplesAndSpread)
{
    struct Case
    {
        int amount, passes, samples;
        float spread;
    };
    const Case cases[] = {
        {-3, 0, 0, 0.0f},      {0, 0, 0, 0.0f},       {1, 1, 0, 0.000001f}, {2, 2, 1, 0.000001f},
        {3, 3, 2, 0.000001f},  {4, 4, 3, 0.000001f},  {5, 5, 4, 0.000001f}, {6, 5, 4, 0.000101f},
        {40, 5, 4, 0.003501f},
    };
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    for (const Case& c : cases)
    {
        blur.SetBlurAmount(c.amount);
        EXPECT_EQ(c.passes, blur.GetPassCount()) << "amount " << c.amount;
        EXPECT_EQ(c.samples, blur.GetSamplesPerPass()) << "amount " << c.amount;
        EXPECT_FLOAT_EQ(c.spread, blur.GetSpread()) << "amount " << c.amount;
    }

    CRandomBlur::SetAmountLimits(10, 8, 0.001f, 10);
    blur.SetBlurAmount(5);
    EXPECT_EQ(5, blur.GetPassCount());
    EXPECT_EQ(4, blur.GetSamplesPerPass());
    blur.SetBlurAmount(12);
    EXPECT_EQ(10, blur.GetPassCount());
    EXPECT_EQ(8, blur.GetSamplesPerPass());
    EXPECT_FLOAT_EQ(0.002001f, blur.GetSpread());
    // 1 / 25 is a little below 0.04 in single precision: a fifth of the
    // limit is still exactly one of five passes.
    CRandomBlur::SetAmountLimits(5, 4, 0.0001f, 25);
    for (auto [amount, passes, samples] : {std::tuple{5, 1, 0}, {10, 2, 1}, {20, 4, 3}})
    {
        blur.SetBlurAmount(amount);
        EXPECT_EQ(passes, blur.GetPassCount()) << "amount " << amount;
        EXPECT_EQ(samples, blur.GetSamplesPerPass()) << "amount " << amount;
    }
    // Every construction sets the constants back.
    CRandomBlur other(Device(), m_pSource, 0, 0, false, false);
    other.SetBlurAmount(40);
    EXPECT_FLOAT_EQ(0.003501f, other.GetSpread());
}

TEST_F(RandomBlurTest, ChangesInvalidateTheResult)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, true, false);
    blur.SetBlurAmount(6);
    EXPECT_FALSE(blur.IsValid());
    ASSERT_NE(nullptr, blur.GetBlurredTexture());
    EXPECT_TRUE(blur.IsValid());
    blur.SetBlurAmount(6);
    EXPECT_TRUE(blur.IsValid());
    blur.SetBlurAmount(7);
    EXPECT_FALSE(blur.IsValid());

    blur.SetBlurParameters(2, 3, 0.01f);
    blur.GetBlurredTexture();
    blur.SetBlurParameters(2, 3, 0.01f);
    EXPECT_TRUE(blur.IsValid());
    blur.SetBlurParameters(2, 3, 0.02f);
    EXPECT_FALSE(blur.IsValid());
    blur.GetBlurredTexture();
    blur.Invalidate();
    EXPECT_FALSE(blur.IsValid());

    blur.SetBlurParameters(-2, -1, 0.01f);
    EXPECT_EQ(0, blur.GetPassCount());
    EXPECT_EQ(0, blur.GetSamplesPerPass());
}

TEST_F(RandomBlurTest, WithNothingToBlurTheSourceComesBack)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());  // 1 pass of 1 sample, no spread
    blur.SetBlurAmount(0);
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());
    blur.SetBlurParameters(3, 3, 0.00000005f);
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());

    CRandomBlur noSource(Device(), nullptr, 0, 0, false, false);
    CRandomBlur noDevice(nullptr, m_pSource, 0, 0, false, false);
    for (CRandomBlur* b : {&noSource, &noDevice})
    {
        EXPECT_FALSE(b->IsOk());
        b->SetBlurAmount(40);
        EXPECT_EQ(nullptr, b->GetBlurredTexture());
    }
}

// The mean of a pass's offsets is taken off, so one sample is the source
// shifted by half a texel only: every pixel reads its own texel.
TEST_F(RandomBlurTest, OneSampleCopiesTheSourceExactly)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    blur.SetBlurParameters(1, 1, 0.05f);
    IDirect3DTexture9* result = blur.GetBlurredTexture();
    ASSERT_NE(nullptr, result);
    ASSERT_NE(m_pSource, result);
    CPixels in = Pixels(m_pSource), out = Pixels(result);
    int differing = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            differing += !Near(in.Rgb(x, y), out.Rgb(x, y), 0);
    EXPECT_EQ(0, differing);

    // Weights scaled by half when the blur is made to scale them.
    CRandomBlur scaled(Device(), m_pSource, 0, 0, false, true);
    scaled.SetBlurParameters(1, 1, 0.05f);
    scaled.SetWeightScale(0.5f);
    CPixels half = Pixels(scaled.GetBlurredTexture());
    EXPECT_PRED3(Near, half.Rgb(20, 30), 0x808080u, 1) << Hex(half.Rgb(20, 30));
}

TEST_F(RandomBlurTest, BlurSpreadsAPixelAndKeepsItsLight)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    blur.SetBlurParameters(5, 4, 0.03f);  // about two texels
    IDirect3DTexture9* result = blur.GetBlurredTexture();
    ASSERT_NE(nullptr, result);
    SaveTexturePicture(m_pSource, "random-blur-source");
    SaveTexturePicture(result, "random-blur-result");
    CPixels p = Pixels(result);
    EXPECT_LT(Blue(p.Rgb(20, 30)), 200);
    int lit = 0;
    long total = 0;
    for (UINT y = 10; y < 50; ++y)
        for (UINT x = 0; x < 36; ++x)
        {
            lit += Blue(p.Rgb(x, y)) > 0;
            total += Blue(p.Rgb(x, y));
        }
    EXPECT_GT(lit, 4);
    // Each pass adds four samples of weight 64/255: a little light is gained.
    EXPECT_GT(total, 200);
    EXPECT_LT(total, 330);
    EXPECT_EQ(0u, p.Rgb(5, 30) & 0x0000FF) << "far to the left";
    EXPECT_EQ(0u, p.Rgb(20, 50) & 0x0000FF) << "far below";
}

TEST_F(RandomBlurTest, APassDrawsAsManySamplesAtOnceAsTheDeviceTakes)
{
    // Four textures per draw, four samples: one draw of four coordinate sets.
    std::vector<SRecordedDraw> draws = DrawsOfOneCall(4, 1, 4);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ((4u + 2 * 4) * 4, draws[0].uStride);
    EXPECT_EQ(2u, draws[0].uPrimitives);
    EXPECT_EQ(0x40404040u, draws[0].dwTextureFactor);  // weight 1/4 in every channel

    // One texture per draw: four single draws.
    draws = DrawsOfOneCall(1, 1, 4);
    ASSERT_EQ(4u, draws.size());
    for (const SRecordedDraw& d : draws)
    {
        EXPECT_EQ(24u, d.uStride);
        EXPECT_EQ(0xFF404040u, d.dwTextureFactor);
    }

    // Two per draw, three samples: a pair, then one alone.
    draws = DrawsOfOneCall(2, 1, 3);
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ((4u + 2 * 2) * 4, draws[0].uStride);
    EXPECT_EQ(24u, draws[1].uStride);

    // Five passes: five times as many draws.
    EXPECT_EQ(5u, DrawsOfOneCall(4, 5, 4).size());

    // More textures than a draw can take coordinate sets for: logged at
    // every draw of several samples, and the draw goes on without them.
    size_t mark = LogMark();
    draws = DrawsOfOneCall(9, 1, 4);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ((4u + 2 * 9) * 4, draws[0].uStride);
    EXPECT_NE(std::string::npos, LogSince(mark).find("CRandomBlur::GetTextureFVF bad texture count 9.\n"));
}

TEST_F(RandomBlurTest, TheResultIsTheTextureTheLastPassWrote)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    for (auto [passes, texture] : {std::pair{1, 0}, {2, 1}, {3, 0}, {5, 0}})
    {
        blur.SetBlurParameters(passes, 2, 0.01f);
        EXPECT_EQ(blur.GetPassTexture(texture), blur.GetBlurredTexture()) << passes << " passes";
    }
}

TEST_F(RandomBlurTest, AKeptResultIsDrawnAgainOnlyAfterAChange)
{
    CPostEffectProxy proxy(Device());
    CRenderStateManager::Instance()->SetDevice(&proxy);
    proxy.m_bRecordDraws = true;
    {
        CRandomBlur every(&proxy, m_pSource, 0, 0, false, false);
        every.SetBlurParameters(2, 4, 0.01f);
        every.GetBlurredTexture();
        size_t once = proxy.m_Draws.size();
        EXPECT_GT(once, 0u);
        every.GetBlurredTexture();
        EXPECT_EQ(2 * once, proxy.m_Draws.size());

        proxy.m_Draws.clear();
        CRandomBlur kept(&proxy, m_pSource, 0, 0, true, false);
        kept.SetBlurParameters(2, 4, 0.01f);
        IDirect3DTexture9* first = kept.GetBlurredTexture();
        EXPECT_EQ(once, proxy.m_Draws.size());
        EXPECT_EQ(first, kept.GetBlurredTexture());
        EXPECT_EQ(once, proxy.m_Draws.size());
        kept.SetSourceTexture(m_pSource);
        kept.GetBlurredTexture();
        EXPECT_EQ(2 * once, proxy.m_Draws.size());
        kept.Invalidate();
        kept.GetBlurredTexture();
        EXPECT_EQ(3 * once, proxy.m_Draws.size());
    }
    CRenderStateManager::Instance()->SetDevice(Device());
}

TEST_F(RandomBlurTest, TargetFailingForACallCostsOnlyThatResult)
{
    CPostEffectProxy proxy(Device());
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(S_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    proxy.m_pNeverFail = backBuffer;
    backBuffer->Release();
    CRenderStateManager::Instance()->SetDevice(&proxy);
    {
        CRandomBlur blur(&proxy, m_pSource, 0, 0, false, false);
        blur.SetBlurParameters(2, 2, 0.01f);
        size_t mark = LogMark();
        proxy.m_iFailTargetSwitches = 3;
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(nullptr, blur.GetBlurredTexture()) << "call " << call;
        std::string log = LogSince(mark);
        EXPECT_NE(std::string::npos, log.find("Error in RandomBlur.cpp, line ")) << log;
        EXPECT_EQ(log.find("Error in"), log.rfind("Error in")) << "logged once for the run of failures: " << log;
        EXPECT_TRUE(blur.IsOk());
        EXPECT_NE(nullptr, blur.GetBlurredTexture());

        // The targets of the caller are back after a failure.
        IDirect3DSurface9* current = nullptr;
        Device()->GetRenderTarget(0, &current);
        EXPECT_EQ(backBuffer, current);
        current->Release();
    }
    CRenderStateManager::Instance()->SetDevice(Device());
}

TEST_F(RandomBlurTest, DeviceResetReleasesThePassTexturesAndTheyComeBack)
{
    CRandomBlur blur(Device(), m_pSource, 0, 0, false, false);
    blur.SetBlurParameters(1, 1, 0.05f);
    ASSERT_NE(nullptr, blur.GetBlurredTexture());
    m_pSource->Release();  // a default-pool texture of the test's own
    m_pSource = nullptr;
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&parameters));

    m_pSource = CreateTargetTexture(Device(), kSize, kSize);
    DrawInto(Device(), m_pSource, [this] { FillRect(Device(), 0, 0, kSize, kSize, 0xFF204060); });
    blur.SetSourceTexture(m_pSource);
    IDirect3DTexture9* result = blur.GetBlurredTexture();
    ASSERT_NE(nullptr, result);
    EXPECT_PRED3(Near, Pixels(result).Rgb(32, 32), 0x204060u, 0);
}

// A kept result lives in a default-pool texture that a reset takes away;
// the source here is a managed texture that survives it, and nothing else
// changes, so only the reset can tell the blur to draw again.
TEST_F(RandomBlurTest, AKeptResultIsDrawnAgainAfterADeviceReset)
{
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateTexture(kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, managed->LockRect(0, &locked, nullptr, 0));
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y)[x] =
                x == 20 && y == 30 ? 0xFFFFFFFF : 0xFF204060;
    managed->UnlockRect(0);

    CRandomBlur blur(Device(), managed, 0, 0, true, false);
    blur.SetBlurParameters(1, 1, 0.05f);  // one sample: an exact copy
    ASSERT_NE(nullptr, blur.GetBlurredTexture());
    EXPECT_TRUE(blur.IsValid());

    m_pSource->Release();  // the fixture's default-pool texture
    m_pSource = nullptr;
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&parameters));
    EXPECT_FALSE(blur.IsValid());

    IDirect3DTexture9* result = blur.GetBlurredTexture();
    ASSERT_NE(nullptr, result);
    CPixels p = Pixels(result);
    EXPECT_PRED3(Near, p.Rgb(20, 30), 0xFFFFFFu, 0) << Hex(p.Rgb(20, 30));
    EXPECT_PRED3(Near, p.Rgb(5, 5), 0x204060u, 0) << Hex(p.Rgb(5, 5));
    managed->Release();
}

TEST_F(RandomBlurTest, TextureFormatsForCoordinateCounts)
{
    EXPECT_EQ(DWORD(D3DFVF_TEX0), CRandomBlur::GetTextureFVF(0));
    EXPECT_EQ(DWORD(D3DFVF_TEX1), CRandomBlur::GetTextureFVF(1));
    EXPECT_EQ(DWORD(D3DFVF_TEX8), CRandomBlur::GetTextureFVF(8));
    size_t mark = LogMark();
    EXPECT_EQ(0u, CRandomBlur::GetTextureFVF(9));
    EXPECT_EQ(0u, CRandomBlur::GetTextureFVF(-1));
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("CRandomBlur::GetTextureFVF bad texture count 9.\n"));
    EXPECT_NE(std::string::npos, log.find("CRandomBlur::GetTextureFVF bad texture count -1.\n"));
}

TEST_F(RandomBlurTest, ExplicitSizesReplaceTheSourcesSize)
{
    CRandomBlur blur(Device(), m_pSource, -32, 16, false, false);
    EXPECT_EQ(32u, blur.GetWidth());
    EXPECT_EQ(16u, blur.GetHeight());
    CRandomBlur square(Device(), m_pSource, 8, false, false);
    EXPECT_EQ(8u, square.GetWidth());
    EXPECT_EQ(8u, square.GetHeight());
    CRandomBlur onlyOne(Device(), m_pSource, 32, 0, false, false);
    EXPECT_EQ(kSize, onlyOne.GetWidth());
}
}
