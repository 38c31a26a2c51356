// The gaussian blur with the tests' own "GaussianBlur" effect: the kernel
// from sigma, what reaches the two passes, the blur of one pixel, and the
// cases that hand back the source.
#include "PostEffectTestSupport.h"

#include "Engine/GaussianBlur.h"
#include "Engine/Storage.h"

#include "TestFiles.h"

#include <cmath>

namespace
{
// A power of two, so 1 / 64 is exact as a float and the texel sizes can be compared with
// EXPECT_EQ.
constexpr UINT kSize = 64;

// The source is black with one white pixel at (20, 30). The two coordinates differ, so a result
// with its axes swapped would put the light elsewhere.
class GaussianBlurTest : public CPostEffectSuite<kSize, kSize>
{
protected:
    void SetUp() override
    {
        CPostEffectSuite::SetUp();
        m_pSource = CreateTargetTexture(Device(), kSize, kSize);
        ASSERT_NE(nullptr, m_pSource);
        DrawInto(Device(), m_pSource, [this] {
            FillRect(Device(), 0, 0, kSize, kSize, 0xFF000000);
            FillRect(Device(), 20, 30, 21, 31, 0xFFFFFFFF);
        });
    }
    void TearDown() override
    {
        // The framework runs TearDown even when an assertion in SetUp has failed, so the texture
        // may still be null here.
        if (m_pSource)
            m_pSource->Release();
        CPostEffectSuite::TearDown();
    }

    IDirect3DTexture9* m_pSource = nullptr;
};

// The weights of sigma 0.707 before they are normalised.
const double kRaw[3] = {1.0, std::exp(-1.0 / (2 * 0.707 * 0.707)), std::exp(-4.0 / (2 * 0.707 * 0.707))};
// The centre counts once and each neighbour twice, for its two sides: 1 + 2 × (0.368 + 0.018) is
// about 1.772. The normalised weights are then about 0.564, 0.208 and 0.010.
const double kTotal = kRaw[0] + 2 * (kRaw[1] + kRaw[2]);

TEST_F(GaussianBlurTest, SigmaGivesTheTapCountAndNormalisedWeights)
{
    CGaussianBlur blur(Device(), m_pSource);
    // A new blur reports sigma 0.707 but has no taps yet. SetSigma has to build the kernel even
    // when it is given the value already held.
    EXPECT_EQ(0u, blur.GetTapCount());
    EXPECT_FLOAT_EQ(0.707f, blur.GetSigma());
    blur.SetSigma(0.707f);
    ASSERT_EQ(3u, blur.GetTapCount());
    const std::vector<float>& k = blur.GetKernel();
    // The kernel keeps its full length of 80 whatever the tap count, and the unused weights are
    // zero.
    ASSERT_EQ(80u, k.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(kRaw[i] / kTotal, k[i], 1e-6) << i;
    for (size_t i = 3; i < k.size(); ++i)
        ASSERT_EQ(0.0f, k[i]) << i;
    EXPECT_NEAR(1.0, k[0] + 2 * (k[1] + k[2]), 1e-6);

    // The counts follow roughly four times sigma: 1.5 gives 6. Sigma 30 is held at 80, the length
    // of the kernel, and a negative sigma gives no taps.
    for (auto [sigma, taps] : {std::pair{0.2f, 1u}, {0.375f, 2u}, {1.5f, 6u}, {30.0f, 80u}, {-1.0f, 0u}})
    {
        blur.SetSigma(sigma);
        EXPECT_EQ(taps, blur.GetTapCount()) << sigma;
        // Below two taps no weights are left in the kernel. Sigma 0.2 comes right after 0.707 and
        // -1 right after 30, so the earlier weights must have been cleared.
        if (taps < 2)
        {
            EXPECT_EQ(0.0f, blur.GetKernel()[0]) << sigma;
        }
    }
}

TEST_F(GaussianBlurTest, BothPassesGetTheirSourceDirectionTapsAndKernel)
{
    CGaussianBlur blur(Device(), m_pSource);
    ASSERT_TRUE(blur.HasEffect());
    blur.SetSigma(0.707f);
    for (int pass = 0; pass < 2; ++pass)
    {
        Technique& t = blur.GetTechnique(pass);
        D3DXVECTOR4 params = t.FindVariable("params")->GetVector();
        // x carries the tap count, z and w the size of one texel of the source.
        EXPECT_EQ(3.0f, params.x);
        EXPECT_EQ(0.0f, params.y);
        EXPECT_EQ(1.0f / kSize, params.z);
        EXPECT_EQ(1.0f / kSize, params.w);
        // The direction is the only value checked here that differs between the passes: 0 for the
        // first, 1 for the second.
        EXPECT_EQ(float(pass), t.FindVariable("direction")->GetVector().x);
        EffectVariablePtr kernel = t.FindVariable("kernel");
        // The 80 weights are packed four to a vector, which makes 20 vectors; weight 2 is
        // therefore z of the first one.
        EXPECT_EQ(20u, kernel->GetVectorCount());
        EXPECT_FLOAT_EQ(blur.GetKernel()[2], kernel->GetVectorArray()[0].z);
    }
    // The first pass reads the source itself.
    EXPECT_EQ(m_pSource, blur.GetTechnique(0).FindVariable("Diffuse")->GetTexture());
    EXPECT_NE(nullptr, blur.GetTechnique(1).FindVariable("Diffuse")->GetTexture());
}

// Separable: the blur of one white pixel is 255 × w[|dx|] × w[|dy|].
TEST_F(GaussianBlurTest, BlurOfOnePixelIsTheProductOfTheWeights)
{
    CGaussianBlur blur(Device(), m_pSource);
    blur.SetSigma(0.707f);
    IDirect3DTexture9* result = blur.GetBlurredTexture();
    ASSERT_NE(nullptr, result);
    // A different texture shows that the passes ran and the source was not simply handed back.
    ASSERT_NE(m_pSource, result);
    SaveTexturePicture(result, "gaussian-blur-pixel");
    CPixels p;
    ASSERT_TRUE(ReadTexturePixels(Device(), result, &p));
    // The loops go one pixel past the last weight, so the ring at distance 3 must be black.
    auto weight = [](int d) { return d < 3 ? kRaw[d] / kTotal : 0.0; };
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
        {
            // The centre gives 255 × 0.564 × 0.564, about 81; a direct neighbour 255 × 0.564 ×
            // 0.208, about 30; a diagonal one about 11. The tolerance of 2 leaves room for
            // rounding.
            int expected = static_cast<int>(255 * weight(std::abs(dx)) * weight(std::abs(dy)) + 0.5);
            EXPECT_NEAR(expected, Green(p.Rgb(20 + dx, 30 + dy)), 2) << dx << "," << dy;
        }
    EXPECT_EQ(0u, p.Rgb(40, 40));

    // The other blur direction is the other axis: a source moved by one
    // pixel gives the same picture moved by one pixel.
    IDirect3DTexture9* moved = CreateTargetTexture(Device(), kSize, kSize);
    DrawInto(Device(), moved, [&] {
        FillRect(Device(), 0, 0, kSize, kSize, 0xFF000000);
        FillRect(Device(), 21, 31, 22, 32, 0xFFFFFFFF);
    });
    // Sigma is not set again: the kernel has to survive a change of source.
    blur.SetSourceTexture(moved);
    CPixels q;
    ASSERT_TRUE(ReadTexturePixels(Device(), blur.GetBlurredTexture(), &q));
    EXPECT_EQ(p.Rgb(20, 30), q.Rgb(21, 31));
    // This pixel lies 2 to the right and 1 up from the white one, so its value depends on both
    // directions.
    EXPECT_EQ(p.Rgb(22, 29), q.Rgb(23, 30));
    moved->Release();
}

TEST_F(GaussianBlurTest, FewerThanTwoTapsHandBackTheSource)
{
    CGaussianBlur blur(Device(), m_pSource);
    // Without a call of SetSigma there are no taps. Sigma 0.2 below gives one, which would weigh
    // only the pixel itself.
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());
    blur.SetSigma(0.2f);
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());
}

TEST_F(GaussianBlurTest, WithoutTheEffectTheSourceStands)
{
    MakeEmptyTestFolder("no-gaussian");
    // The existing manager has to go first, so that the next call of Instance makes one that reads
    // from the empty folder.
    EffectManager::DestroyInstance();
    Storage::CDiskStorage disk;
    disk.SetRoot("no-gaussian");
    EffectManager::Instance(&disk);
    CGaussianBlur blur(Device(), m_pSource);
    EXPECT_FALSE(blur.HasEffect());
    // This sigma is large enough for a real blur, so only the missing effect can be the reason for
    // getting the source back.
    blur.SetSigma(1.0f);
    EXPECT_EQ(m_pSource, blur.GetBlurredTexture());
    // The manager was given the address of the local disk, so it is destroyed while the disk still
    // exists.
    EffectManager::DestroyInstance();
}

TEST_F(GaussianBlurTest, SizesOfNothingAreLogged)
{
    size_t mark = LogMark();
    // With neither a source nor a size, both the source and the target size are zero, and each is
    // logged.
    CGaussianBlur none(Device(), nullptr);
    EXPECT_EQ(0u, none.GetWidth());
    std::string log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("CGaussianBlur: src width: 0, src height: 0\n")) << log;
    EXPECT_NE(std::string::npos, log.find("CGaussianBlur: dst width: 0, dst height: 0\n")) << log;

    mark = LogMark();
    // A given size stands in for the missing source and loses its sign: -16 becomes 16. Only the
    // source size is still logged as zero.
    CGaussianBlur given(Device(), nullptr, 32, -16);
    EXPECT_EQ(32u, given.GetWidth());
    EXPECT_EQ(16u, given.GetHeight());
    log = LogSince(mark);
    EXPECT_NE(std::string::npos, log.find("src width: 0")) << log;
    EXPECT_EQ(std::string::npos, log.find("dst width")) << log;

    // A single given size is used for both width and height.
    CGaussianBlur square(Device(), m_pSource, 8);
    EXPECT_EQ(8u, square.GetWidth());
    EXPECT_EQ(8u, square.GetHeight());
}

TEST_F(GaussianBlurTest, DeviceResetMakesThePassTargetsAgain)
{
    CGaussianBlur blur(Device(), m_pSource);
    blur.SetSigma(0.707f);
    ASSERT_NE(nullptr, blur.GetBlurredTexture());
    CPixels before;
    ASSERT_TRUE(ReadTexturePixels(Device(), blur.GetBlurredTexture(), &before));

    // The source is the test's own default-pool texture: it goes too.
    m_pSource->Release();
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    // Direct3D 9 refuses a reset while default-pool resources are alive, so success here means
    // that the blur let go of its own targets.
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&parameters));
    m_pSource = CreateTargetTexture(Device(), kSize, kSize);
    DrawInto(Device(), m_pSource, [this] {
        FillRect(Device(), 0, 0, kSize, kSize, 0xFF000000);
        FillRect(Device(), 20, 30, 21, 31, 0xFFFFFFFF);
    });
    // The blur still has the pointer to the released texture and must be given the new one before
    // it draws again.
    blur.SetSourceTexture(m_pSource);
    CPixels after;
    ASSERT_TRUE(ReadTexturePixels(Device(), blur.GetBlurredTexture(), &after));
    // Sigma was not set again either, so equal pixels show that the kernel outlasted the reset.
    EXPECT_EQ(before.Data, after.Data);
}
}
