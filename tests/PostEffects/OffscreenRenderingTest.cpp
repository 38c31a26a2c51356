// The post-effect chain: initialisation, the chain of post effects, the
// picture put on the back buffer (no shift, no flip), targets that fail for a
// while, a device reset, and an effect that cannot be found.
#include "PostEffectTestSupport.h"

#include "Engine/Posteffect.h"
#include "Engine/Storage.h"
#include "Engine/TuningControl.h"

#include "TestFiles.h"

#include <memory>
#include <vector>

namespace
{
constexpr UINT kWidth = 96;
constexpr UINT kHeight = 64;
constexpr D3DCOLOR kMarker = 0xFFFF00FF;

// A post effect that counts what the chain does with it.
class CTestPosteffect : public Posteffect
{
public:
    explicit CTestPosteffect(const char* name, bool succeed = true) : Posteffect(name), m_bSucceed(succeed) {}

    bool Init(UINT width, UINT height, TuningControl* tuning, const std::string& prefix) override
    {
        ++m_iInits;
        m_uWidth = width;
        m_uHeight = height;
        m_pTuning = tuning;
        m_strPrefix = prefix;
        m_bInitialised = m_bSucceed;
        return m_bSucceed;
    }
    IDirect3DTexture9* GetOutputTexture() override
    {
        return m_pOutput ? m_pOutput : Posteffect::GetOutputTexture();
    }
    void Render() override { ++m_iRenders; }

    bool m_bSucceed;
    int m_iInits = 0;
    int m_iRenders = 0;
    UINT m_uWidth = 12345, m_uHeight = 12345;
    TuningControl* m_pTuning = reinterpret_cast<TuningControl*>(1);
    std::string m_strPrefix;
    IDirect3DTexture9* m_pOutput = nullptr;
};

class OffscreenRenderingTest : public CPostEffectSuite<kWidth, kHeight>
{
protected:
    // One frame: the back buffer filled with the marker, the scene drawn
    // (into the target when BeginRender takes it), then composed.
    template <class F>
    bool Frame(COffscreenRendering& offscreen, F scene)
    {
        IDirect3DDevice9* d = Device();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kMarker, 1.0f, 0);
        d->BeginScene();
        bool inTarget = offscreen.BeginRender();
        scene();
        offscreen.EndRender();
        offscreen.Render();
        d->EndScene();
        return inTarget;
    }

    CPixels BackBuffer()
    {
        CPixels pixels;
        EXPECT_TRUE(ReadBackBufferPixels(Device(), &pixels));
        return pixels;
    }

    // A square of the colour at (10, 10)-(30, 30) on black.
    std::function<void()> Square(D3DCOLOR color)
    {
        return [this, color] { FillRect(Device(), 10, 10, 30, 30, color); };
    }

    static void ExpectComposed(const CPixels& p, D3DCOLOR color)
    {
        EXPECT_PRED3(Near, p.Rgb(20, 20), color, 1) << Hex(p.Rgb(20, 20));
        EXPECT_PRED3(Near, p.Rgb(60, 40), 0u, 1) << "outside the square: " << Hex(p.Rgb(60, 40));
    }
    static void ExpectDrawnDirectly(const CPixels& p, D3DCOLOR color)
    {
        EXPECT_PRED3(Near, p.Rgb(20, 20), color, 1) << Hex(p.Rgb(20, 20));
        EXPECT_PRED3(Near, p.Rgb(60, 40), kMarker, 1) << "outside the square: " << Hex(p.Rgb(60, 40));
    }

    // Makes the effect manager read a disk folder instead of the program.
    void UseEffectFolder(const std::string& folder)
    {
        EffectManager::DestroyInstance();
        m_Disk.SetRoot(folder.c_str());
        EffectManager::Instance(&m_Disk);
    }

    Storage::CDiskStorage m_Disk;
};

TEST_F(OffscreenRenderingTest, NeverInitialisedItLeavesTheFrameAlone)
{
    COffscreenRendering offscreen;
    EXPECT_FALSE(offscreen.IsReady());
    auto effect = std::make_shared<CTestPosteffect>("Test");
    offscreen.AddPosteffect(effect);
    EXPECT_FALSE(Frame(offscreen, Square(0xFF00FF00)));
    ExpectDrawnDirectly(BackBuffer(), 0x00FF00);
    EXPECT_EQ(0, effect->m_iRenders);
}

TEST_F(OffscreenRenderingTest, PosteffectAddedBeforeInitGetsNoSizeNoTuningAndADotPrefix)
{
    COffscreenRendering offscreen;
    auto effect = std::make_shared<CTestPosteffect>("Glow");
    offscreen.AddPosteffect(effect);
    EXPECT_EQ(1, effect->m_iInits);
    EXPECT_EQ(0u, effect->m_uWidth);
    EXPECT_EQ(0u, effect->m_uHeight);
    EXPECT_EQ(nullptr, effect->m_pTuning);
    EXPECT_EQ(".Glow", effect->m_strPrefix);
    ASSERT_EQ(1u, offscreen.GetPosteffects().size());
}

TEST_F(OffscreenRenderingTest, PosteffectsAreInitialisedOnceAndFailingOnesAreLeftOut)
{
    TuningControl tuning;
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, &tuning, "OffscreenRendering"));

    auto fresh = std::make_shared<CTestPosteffect>("Fresh");
    auto ready = std::make_shared<CTestPosteffect>("Ready");
    ready->Init(1, 2, nullptr, "elsewhere");
    auto failing = std::make_shared<CTestPosteffect>("Failing", false);
    offscreen.AddPosteffect(fresh);
    offscreen.AddPosteffect(ready);
    offscreen.AddPosteffect(failing);

    EXPECT_EQ(1, fresh->m_iInits);
    EXPECT_EQ(kWidth, fresh->m_uWidth);
    EXPECT_EQ(kHeight, fresh->m_uHeight);
    EXPECT_EQ(&tuning, fresh->m_pTuning);
    EXPECT_EQ("OffscreenRendering.Fresh", fresh->m_strPrefix);
    EXPECT_EQ(1, ready->m_iInits);
    EXPECT_EQ("elsewhere", ready->m_strPrefix);
    EXPECT_EQ(1, failing->m_iInits);
    ASSERT_EQ(2u, offscreen.GetPosteffects().size());
    EXPECT_EQ(fresh, offscreen.GetPosteffects()[0]);
    EXPECT_EQ(ready, offscreen.GetPosteffects()[1]);

    // Rendered every frame, in order, after the scene image.
    EXPECT_TRUE(Frame(offscreen, Square(0xFF0000FF)));
    EXPECT_EQ(1, fresh->m_iRenders);
    EXPECT_EQ(1, ready->m_iRenders);
    EXPECT_EQ(0, failing->m_iRenders);
}

TEST_F(OffscreenRenderingTest, EachPosteffectGetsTheOutputOfTheOneBefore)
{
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    auto a = std::make_shared<CTestPosteffect>("A");
    auto b = std::make_shared<CTestPosteffect>("B");
    offscreen.AddPosteffect(a);
    offscreen.AddPosteffect(b);

    Frame(offscreen, Square(0xFFFF0000));
    IDirect3DTexture9* scene = offscreen.GetTarget().GetTexture();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(scene, a->GetInputTexture());
    EXPECT_EQ(scene, b->GetInputTexture());  // the base hands its input on

    IDirect3DTexture9* other = CreateTargetTexture(Device(), 8, 8);
    ASSERT_NE(nullptr, other);
    a->m_pOutput = other;
    Frame(offscreen, Square(0xFFFF0000));
    EXPECT_EQ(scene, a->GetInputTexture());
    EXPECT_EQ(other, b->GetInputTexture());
    other->Release();
}

TEST_F(OffscreenRenderingTest, InitMakesAFloatTargetAndAPrivateCopyOfThePosteffect)
{
    TuningControl tuning;
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, &tuning, "OffscreenRendering"));
    EXPECT_TRUE(offscreen.IsReady());
    EXPECT_EQ("OffscreenRendering", offscreen.GetPrefix());
    EXPECT_EQ(&tuning, offscreen.GetTuning());

    CRenderToTexture& target = offscreen.GetTarget();
    EXPECT_EQ(D3DFMT_A16B16G16R16F, target.GetColorFormat());
    EXPECT_EQ(kWidth, target.GetWidth());
    EXPECT_EQ(kHeight, target.GetHeight());
    EXPECT_TRUE(target.UsesPrimaryDepthBuffer());

    Technique& technique = offscreen.GetTechnique();
    EXPECT_EQ("Posteffect", technique.GetName());
    EXPECT_EQ(target.GetTexture(), technique.FindVariable("Diffuse")->GetTexture());
    D3DXVECTOR4 params = technique.FindVariable("params")->GetVector();
    EXPECT_FLOAT_EQ(0.5f / kWidth, params.x);
    EXPECT_FLOAT_EQ(-0.5f / kHeight, params.y);
    EXPECT_EQ(0.0f, params.z);
    EXPECT_EQ(0.0f, params.w);

    // The manager's effect is not touched.
    Effect* shared = EffectManager::Instance()->GetEffect("Posteffect");
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(nullptr, shared->GetTechnique(0).FindVariable("Diffuse")->GetTexture());

    // The shipped effect has no tunable value: nothing is bound.
    EXPECT_EQ(nullptr, tuning.GetRoot()->FindBranch("OffscreenRendering"));
}

TEST_F(OffscreenRenderingTest, TexelOffsetIsHalfATexelRightAndHalfATexelDown)
{
    D3DXVECTOR4 offset = COffscreenRendering::GetTexelOffset(1920, 1080);
    EXPECT_EQ(0.00026041668f, offset.x);
    EXPECT_EQ(-0.00046296295f, offset.y);
    EXPECT_EQ(0.0f, offset.z);
    EXPECT_EQ(0.0f, offset.w);
    D3DXVECTOR4 none = COffscreenRendering::GetTexelOffset(0, 0);
    EXPECT_EQ(0.0f, none.x);
    EXPECT_EQ(0.0f, none.y);
}

// Lines one pixel wide show any shift of the picture: a red column at x 10,
// a blue row at y 20 and a green pixel at (70, 50) must land exactly there,
// with black neighbours.
TEST_F(OffscreenRenderingTest, ThePictureLandsOnTheBackBufferWithoutShiftOrFlip)
{
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    ASSERT_TRUE(Frame(offscreen, [this] {
        FillRect(Device(), 10, 0, 11, kHeight, 0xFFFF0000);
        FillRect(Device(), 0, 20, kWidth, 21, 0xFF0000FF);
        FillRect(Device(), 70, 50, 71, 51, 0xFF00FF00);
    }));
    SaveBackBufferPicture(Device(), "chain-lines");
    CPixels p = BackBuffer();
    ASSERT_EQ(kWidth, p.uWidth);
    ASSERT_EQ(kHeight, p.uHeight);
    for (UINT y : {0u, 5u, 33u, kHeight - 1})
    {
        EXPECT_PRED3(Near, p.Rgb(10, y), 0xFF0000u, 1) << "column 10, row " << y << ": " << Hex(p.Rgb(10, y));
        EXPECT_PRED3(Near, p.Rgb(9, y), 0u, 1) << "column 9, row " << y << ": " << Hex(p.Rgb(9, y));
        EXPECT_PRED3(Near, p.Rgb(11, y), 0u, 1) << "column 11, row " << y << ": " << Hex(p.Rgb(11, y));
    }
    for (UINT x : {0u, 40u, kWidth - 1})
    {
        EXPECT_PRED3(Near, p.Rgb(x, 20), 0x0000FFu, 1) << "row 20, column " << x << ": " << Hex(p.Rgb(x, 20));
        EXPECT_PRED3(Near, p.Rgb(x, 19), 0u, 1) << "row 19, column " << x << ": " << Hex(p.Rgb(x, 19));
        EXPECT_PRED3(Near, p.Rgb(x, 21), 0u, 1) << "row 21, column " << x << ": " << Hex(p.Rgb(x, 21));
    }
    EXPECT_PRED3(Near, p.Rgb(70, 50), 0x00FF00u, 1) << Hex(p.Rgb(70, 50));
    for (auto [x, y] : {std::pair{69u, 50u}, {71u, 50u}, {70u, 49u}, {70u, 51u}})
        EXPECT_PRED3(Near, p.Rgb(x, y), 0u, 1) << x << "," << y << ": " << Hex(p.Rgb(x, y));
    // Every other pixel of the picture is black, whatever the back buffer
    // held before.
    EXPECT_PRED3(Near, p.Rgb(40, 40), 0u, 1);
}

TEST_F(OffscreenRenderingTest, ExposureIsNotAVariableOfTheShippedEffect)
{
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    size_t mark = LogMark();
    offscreen.SetExposure(2.0f);
    EXPECT_NE(std::string::npos,
              LogSince(mark).find("Error: Can't find variable \"exposure\" in effect \"Posteffect\"\n"));
}

// A target that cannot be bound costs only the frames in which it fails:
// those frames are drawn straight to the back buffer and left alone there,
// and the next frames go through the target again.
TEST_F(OffscreenRenderingTest, TargetThatFailsForAWhileDoesNotSwitchPostProcessingOff)
{
    CPostEffectProxy proxy(Device());
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(S_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    proxy.m_pNeverFail = backBuffer;
    CRenderStateManager::Instance()->SetDevice(&proxy);
    {
        COffscreenRendering offscreen;
        ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
        EXPECT_TRUE(Frame(offscreen, Square(0xFFFF0000)));
        ExpectComposed(BackBuffer(), 0xFF0000);

        proxy.m_iFailTargetSwitches = 1;
        EXPECT_FALSE(Frame(offscreen, Square(0xFF0000FF)));
        ExpectDrawnDirectly(BackBuffer(), 0x0000FF);  // not the red picture of the frame before
        EXPECT_TRUE(offscreen.IsReady());

        EXPECT_TRUE(Frame(offscreen, Square(0xFF00FF00)));
        ExpectComposed(BackBuffer(), 0x00FF00);

        // A longer failure: tries are spread out (the frames in between do
        // not try), and once the target binds again everything goes on.
        proxy.m_uFailedSwitches = 0;
        proxy.m_iFailTargetSwitches = 3;
        size_t mark = LogMark();
        std::string tries;
        for (int frame = 0; frame < 9; ++frame)
            tries += Frame(offscreen, Square(0xFF00FFFF)) ? 'T' : '-';
        // Failures at frames 0, 1 and 3 (waits of 0, 1 and 3 frames), then
        // the target binds at frame 7.
        EXPECT_EQ("-------TT", tries);
        EXPECT_EQ(3u, proxy.m_uFailedSwitches);
        std::string log = LogSince(mark);
        size_t errors = 0;
        for (size_t at = log.find("Error in "); at != std::string::npos; at = log.find("Error in ", at + 1))
            ++errors;
        EXPECT_EQ(3u, errors) << log;
        EXPECT_TRUE(offscreen.IsReady());
        EXPECT_FALSE(offscreen.HasFailed());
        ExpectComposed(BackBuffer(), 0x00FFFF);
    }
    backBuffer->Release();
}

// The frames left out between tries double with each failure in a row, up
// to a try every 64 frames; a success starts over.
TEST(RetryPacingTest, WaitsDoubleUpToSixtyFourFrames)
{
    CRetryPacing pacing;
    std::vector<int> waits;
    for (int failure = 0; failure < 10; ++failure)
    {
        int skipped = 0;
        while (!pacing.ShouldTry() && skipped < 1000)
            ++skipped;
        waits.push_back(skipped);
        pacing.OnFailure();
    }
    EXPECT_EQ((std::vector<int>{0, 0, 1, 3, 7, 15, 31, 63, 63, 63}), waits);
    EXPECT_EQ(10u, pacing.GetFailures());
    pacing.OnSuccess();
    EXPECT_TRUE(pacing.ShouldTry());
    pacing.OnFailure();
    EXPECT_TRUE(pacing.ShouldTry());
}

TEST_F(OffscreenRenderingTest, DeviceResetReleasesTheTargetAndTheNextFrameMakesItAgain)
{
    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    ASSERT_TRUE(Frame(offscreen, Square(0xFFFF0000)));
    ExpectComposed(BackBuffer(), 0xFF0000);

    // The reset succeeds only when no default-pool resource is left.
    D3DPRESENT_PARAMETERS parameters = s_pDevice->PresentParameters();
    ASSERT_TRUE(CRenderStateManager::Instance()->ResetDevice(&parameters));
    EXPECT_EQ(nullptr, offscreen.GetTarget().PeekTexture());

    EXPECT_TRUE(Frame(offscreen, Square(0xFF00FF00)));
    ExpectComposed(BackBuffer(), 0x00FF00);
    EXPECT_EQ(offscreen.GetTarget().GetTexture(), offscreen.GetTechnique().FindVariable("Diffuse")->GetTexture());
}

TEST_F(OffscreenRenderingTest, WithoutThePosteffectInitFailsForTheRun)
{
    MakeEmptyTestFolder("no-effects");
    UseEffectFolder("no-effects");
    COffscreenRendering offscreen;
    EXPECT_FALSE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    EXPECT_TRUE(offscreen.HasFailed());
    EXPECT_FALSE(offscreen.IsReady());
    // The size and prefix stay for the post effects added later.
    EXPECT_EQ(kWidth, offscreen.GetWidth());
    auto effect = std::make_shared<CTestPosteffect>("Late");
    offscreen.AddPosteffect(effect);
    EXPECT_EQ("OffscreenRendering.Late", effect->m_strPrefix);

    EXPECT_FALSE(Frame(offscreen, Square(0xFFFF0000)));
    ExpectDrawnDirectly(BackBuffer(), 0xFF0000);
    EXPECT_EQ(0, effect->m_iRenders);
}

// A "Posteffect" whose technique has a second pass painting magenta: only
// the first pass is drawn.
TEST_F(OffscreenRenderingTest, PassesAfterTheFirstAreNotDrawn)
{
    Storage::IStorageFile* file = Storage::CMainStorage::Instance()->Open("Posteffect.xml");
    ASSERT_NE(nullptr, file);
    std::string text(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(text.data(), file->GetSize());
    Storage::CMainStorage::Instance()->Close(file);

    size_t begin = text.find("<Pass>"), end = text.find("</Pass>") + 7;
    ASSERT_NE(std::string::npos, begin);
    std::string second = text.substr(begin, end - begin);
    size_t ret = second.find("return float4(c, 1);");
    ASSERT_NE(std::string::npos, ret);
    second.replace(ret, 20, "return float4(1, 0, 1, 1);");
    text.insert(end, second);
    MakeEmptyTestFolder("two-passes");
    ASSERT_TRUE(WriteTestFile("two-passes/Posteffect.xml", text));
    UseEffectFolder("two-passes");

    COffscreenRendering offscreen;
    ASSERT_TRUE(offscreen.Init(kWidth, kHeight, nullptr, "OffscreenRendering"));
    ASSERT_EQ(2, offscreen.GetTechnique().GetPassCount());
    ASSERT_TRUE(Frame(offscreen, Square(0xFF00FF00)));
    ExpectComposed(BackBuffer(), 0x00FF00);
}
}
