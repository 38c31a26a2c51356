// The glow filter (its shifted copies and what it lays over the screen) and
// the bright selector on known inputs.
#include "PostEffectTestSupport.h"

#include "Engine/BlurRender.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Checks the glow filter and its bright selector from two sides: by the draw calls they issue and
// by the pixels they leave. For the first, GlowDraws renders a frame through a recording proxy and
// Smear turns a run of its draws into offsets and alphas. For the second, a scene or colour bands
// are drawn with exact clears, rendered, and read back. The render state manager is shared by the
// tests, so a test that points it at a proxy must point it back at the real device before that
// proxy goes out of scope.
constexpr UINT kScreen = 256;

class GlowBlurTest : public CPostEffectSuite<kScreen, kScreen>
{
protected:
    // The textures go first, while the suite's device is still there; the base then drops the
    // effect manager and resets the state manager's device.
    void TearDown() override
    {
        for (IDirect3DTexture9* t : m_Textures)
            t->Release();
        CPostEffectSuite::TearDown();
    }

    // A texture of the test, released after it.
    IDirect3DTexture9* Texture(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8)
    {
        IDirect3DTexture9* t = CreateTargetTexture(Device(), width, height, format);
        EXPECT_NE(nullptr, t);
        // A null texture fails the test above but is not stored, so TearDown can call Release on
        // each entry without a check.
        if (t)
            m_Textures.push_back(t);
        return t;
    }

    CPixels Pixels(IDirect3DTexture9* texture)
    {
        CPixels pixels;
        EXPECT_TRUE(ReadTexturePixels(Device(), texture, &pixels));
        return pixels;
    }

    // Records the draws of one glow frame through a proxy: the capture of a
    // white square, then Render.
    std::vector<SRecordedDraw> GlowDraws(int passCount)
    {
        CPostEffectProxy proxy(Device());
        // The proxy learns the texture factor from the SetRenderState calls that pass through it,
        // so the state manager must use the proxy as well as the glow.
        CRenderStateManager::Instance()->SetDevice(&proxy);
        std::vector<SRecordedDraw> draws;
        {
            // The inner scope destroys the glow while the proxy is still alive and still the
            // manager's device.
            CBlurRender glow(&proxy, true, false);
            // A negative count leaves the glow's own defaults in place. Otherwise only the pass
            // count varies; the other values match what the default test expects: alphas from 5 to
            // 50, steps of 2 and composite alpha 100.
            if (passCount >= 0)
                glow.SetParameters(5, 50, passCount, 2, 100);
            EXPECT_EQ(S_OK, glow.BeginCapture());
            // Recording starts after BeginCapture, so the list holds only the draws of Render and
            // index 0 is the reduction.
            proxy.m_bRecordDraws = true;
            EXPECT_EQ(S_OK, glow.Render(1, 1, 1, 1));
            draws = proxy.m_Draws;
        }
        CRenderStateManager::Instance()->SetDevice(Device());
        return draws;
    }

    std::vector<IDirect3DTexture9*> m_Textures;
};

// The x of the first vertex (the rectangle's left edge less half a pixel)
// and the alpha of the texture factor of each draw of one direction.
struct SSmearDraw
{
    float fOffset;
    int iAlpha;
};

std::vector<SSmearDraw> Smear(const std::vector<SRecordedDraw>& draws, size_t first, size_t count, int axis)
{
    std::vector<SSmearDraw> out;
    for (size_t i = first; i < first + count && i < draws.size(); ++i)
        out.push_back({draws[i].FirstVertex[axis] + 0.5f, static_cast<int>(draws[i].dwTextureFactor >> 24)});
    return out;
}

TEST_F(GlowBlurTest, CopiesAreShiftedTenToTwoPixelsWithRisingAlphaThenLaidUnmoved)
{
    std::vector<SRecordedDraw> draws = GlowDraws(-1);
    // The reduction, 11 horizontal and 11 vertical copies, the capture and
    // the smear over the screen.
    ASSERT_EQ(1u + 11 + 11 + 2, draws.size());
    for (const SRecordedDraw& d : draws)
        EXPECT_EQ(28u, d.uStride);
    // Pairs of shift and alpha. Five passes give two opposite copies each plus one unmoved copy,
    // which makes 11. The alpha climbs from 5 to 50 in five steps of 9, the farthest copies being
    // drawn first and faintest.
    const std::vector<std::pair<float, int>> expected = {
        {10, 5}, {-10, 5}, {8, 14}, {-8, 14}, {6, 23}, {-6, 23}, {4, 32}, {-4, 32}, {2, 41}, {-2, 41}, {0, 50}};
    for (int axis : {0, 1})
    {
        // Draw 0 is the reduction, so the horizontal run starts at 1 and the vertical one at 12.
        std::vector<SSmearDraw> smear = Smear(draws, 1 + 11 * axis, 11, axis);
        ASSERT_EQ(expected.size(), smear.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(expected[i].first, smear[i].fOffset) << "axis " << axis << ", draw " << i;
            EXPECT_EQ(expected[i].second, smear[i].iAlpha) << "axis " << axis << ", draw " << i;
        }
    }
    // The final smear goes over the screen at the composite alpha.
    EXPECT_EQ(100, static_cast<int>(draws.back().dwTextureFactor >> 24));
}

TEST_F(GlowBlurTest, PassCountZeroKeepsOnePass)
{
    std::vector<SRecordedDraw> draws = GlowDraws(0);
    // One pass leaves a pair of copies and the unmoved one per direction, hence 9 draws in all.
    // The alpha range keeps both its ends, 5 and 50.
    ASSERT_EQ(1u + 3 + 3 + 2, draws.size());
    std::vector<SSmearDraw> smear = Smear(draws, 1, 3, 0);
    EXPECT_EQ(2.0f, smear[0].fOffset);
    EXPECT_EQ(5, smear[0].iAlpha);
    EXPECT_EQ(-2.0f, smear[1].fOffset);
    EXPECT_EQ(0.0f, smear[2].fOffset);
    EXPECT_EQ(50, smear[2].iAlpha);
}

TEST_F(GlowBlurTest, GlowSpreadsTheSceneOverTheScreen)
{
    IDirect3DDevice9* d = Device();
    CBlurRender glow(d, true, false);
    ASSERT_TRUE(glow.IsOk());
    d->BeginScene();
    ASSERT_EQ(S_OK, glow.BeginCapture());
    // FillRect clears the current render target, so the scene has to be drawn between BeginCapture
    // and Render to become the glow's input.
    FillRect(d, 0, 0, kScreen, kScreen, 0xFF000000);
    FillRect(d, 100, 100, 156, 156, 0xFFFFFFFF);
    ASSERT_EQ(S_OK, glow.Render(1, 1, 1, 1));
    d->EndScene();
    SaveBackBufferPicture(d, "glow");
    SaveTexturePicture(glow.GetBlurTexture(), "glow-smear");

    CPixels p;
    ASSERT_TRUE(ReadBackBufferPixels(d, &p));
    EXPECT_PRED3(Near, p.Rgb(128, 128), 0xFFFFFFu, 1);
    // Copies shifted by 1 to 5 pixels of the screen (2 to 10 of the 512 work
    // size), fainter the further they go.
    EXPECT_GT(Green(p.Rgb(157, 128)), 4) << "right of the square";
    EXPECT_GT(Green(p.Rgb(128, 98)), 4) << "above the square";
    EXPECT_GT(Green(p.Rgb(157, 128)), Green(p.Rgb(160, 128)));
    EXPECT_EQ(0u, p.Rgb(20, 20)) << "far away";
    EXPECT_EQ(0u, p.Rgb(230, 230)) << "far away";
}

// Fills a texture with bands of colours, 8 pixels wide each.
void FillBands(IDirect3DDevice9* device, IDirect3DTexture9* texture, const std::vector<D3DCOLOR>& colors)
{
    DrawInto(device, texture, [&] {
        // Clear clips the rectangle to the viewport, so 512 covers smaller textures too and leaves
        // black beside the bands.
        FillRect(device, 0, 0, 512, 512, 0xFF000000);
        for (size_t i = 0; i < colors.size(); ++i)
            FillRect(device, static_cast<LONG>(8 * i), 0, static_cast<LONG>(8 * i + 8), 16, colors[i]);
    });
}

TEST_F(GlowBlurTest, SelectorKeepsPixelsWhoseChannelsAddUpToMoreThanOneAndAHalf)
{
    IDirect3DTexture9* source = Texture(64, 16);
    IDirect3DTexture9* target = Texture(64, 16);
    // 382/255 is just below 1.5, 383/255 just above.
    const std::vector<D3DCOLOR> in = {0xFFFF7F00, 0xFFFF8000, 0xFFFFFFFF, 0xFF646464,
                                      0xFFC0C0C0, 0xFF000000, 0xFF7F7F7F};
    // Kept pixels come out with their colour unchanged, the others black. The last band sums to 3
    // * 127 = 381 and falls just short, while 0xC0C0C0 reaches 576 and stays.
    const std::vector<D3DCOLOR> out = {0x000000, 0xFF8000, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000, 0x000000};
    FillBands(Device(), source, in);

    CBrillianceSelector selector(Device(), source, target);
    ASSERT_TRUE(selector.IsOk());
    EXPECT_TRUE(selector.IsSupported());
    ASSERT_EQ(S_OK, selector.SetLevels(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    ASSERT_EQ(S_OK, selector.Render());
    SaveTexturePicture(target, "selector-default");
    CPixels p = Pixels(target);
    // Band i spans x 8i to 8i + 7, so 8i + 4 samples well inside it.
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_PRED3(Near, p.Rgb(UINT(8 * i + 4), 8), out[i], 1) << "band " << i << ": " << Hex(p.Rgb(UINT(8 * i + 4), 8));

    // A level above 0.5 takes its excess away first; the colour is added.
    ASSERT_EQ(S_OK, selector.SetLevels(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.7f, 0.5f, 0.5f)));
    ASSERT_EQ(S_OK, selector.Render());
    p = Pixels(target);
    // Band 1: red drops from 1.0 to 0.8, and 0.8 + 0.502 = 1.302 is below 1.5.
    EXPECT_PRED3(Near, p.Rgb(12, 8), 0u, 1) << "383/255 less 0.2 of red: " << Hex(p.Rgb(12, 8));
    // White still passes with 2.8 and comes out as full white: the levels affect the decision, not
    // the colour written.
    EXPECT_PRED3(Near, p.Rgb(20, 8), 0xFFFFFFu, 1);
    ASSERT_EQ(S_OK, selector.SetLevels(D3DXCOLOR(0.2f, 0, 0, 1), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    ASSERT_EQ(S_OK, selector.Render());
    p = Pixels(target);
    // Band 6: 1.494 + 0.2 = 1.694 passes, again with the source colour. Band 3 below reaches only
    // 1.176 + 0.2 = 1.376.
    EXPECT_PRED3(Near, p.Rgb(52, 8), 0x7F7F7Fu, 1) << "381/255 plus 0.2: " << Hex(p.Rgb(52, 8));
    EXPECT_PRED3(Near, p.Rgb(28, 8), 0u, 1) << "300/255 plus 0.2: " << Hex(p.Rgb(28, 8));
}

// Exactly 1.5 needs more precision than eight bits: a half-float source
// holding 0.5 in every colour channel.
TEST_F(GlowBlurTest, SelectorTurnsExactlyOneAndAHalfBlack)
{
    IDirect3DTexture9* source = nullptr;
    // The managed pool lets the test lock the texture and write its texels directly.
    ASSERT_EQ(S_OK, Device()->CreateTexture(16, 16, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, &source, nullptr));
    m_Textures.push_back(source);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, source->LockRect(0, &locked, nullptr, 0));
    for (UINT y = 0; y < 16; ++y)
    {
        // Pitch counts bytes and may exceed the 128 bytes of a row, so the row is found through a
        // byte pointer before the cast to 16-bit channels.
        auto* row = reinterpret_cast<uint16_t*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y);
        for (UINT x = 0; x < 16; ++x)
        {
            row[4 * x + 0] = row[4 * x + 1] = row[4 * x + 2] = 0x3800;  // 0.5
            row[4 * x + 3] = 0x3C00;                                    // 1.0
        }
    }
    source->UnlockRect(0);
    IDirect3DTexture9* target = Texture(16, 16);
    // Magenta beforehand, so that black afterwards can only come from the selector's draw.
    DrawInto(Device(), target, [&] { FillRect(Device(), 0, 0, 16, 16, 0xFFFF00FF); });

    CBrillianceSelector selector(Device(), source, target);
    selector.SetLevels(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    ASSERT_EQ(S_OK, selector.Render());
    EXPECT_EQ(0u, Pixels(target).Rgb(8, 8)) << Hex(Pixels(target).Rgb(8, 8));
}

TEST_F(GlowBlurTest, SelectorTargetFailingIsLoggedAndTheNextRenderWorks)
{
    IDirect3DTexture9* source = Texture(64, 16);
    IDirect3DTexture9* target = Texture(64, 16);
    FillBands(Device(), source, {0xFFFFFFFF});
    CPostEffectProxy proxy(Device());
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(S_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    // The proxy only compares this pointer, and the back buffer lives on with the device, so the
    // reference can be released at once. Switches to the back buffer neither fail nor use up the
    // failure.
    proxy.m_pNeverFail = backBuffer;
    backBuffer->Release();
    CRenderStateManager::Instance()->SetDevice(&proxy);
    {
        CBrillianceSelector selector(&proxy, source, target);
        selector.SetLevels(D3DXCOLOR(0, 0, 0, 1), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
        // Set after the selector is built, so the single failure is left for the first Render.
        proxy.m_iFailTargetSwitches = 1;
        size_t mark = LogMark();
        EXPECT_EQ(D3DERR_INVALIDCALL, selector.Render());
        EXPECT_NE(std::string::npos,
                  LogSince(mark).find("Failed to set render target in CBrillianceSelector::Render: D3DERR_INVALIDCALL\n"));
        // The failure count is back at 0, so the same selector must now bind its target and draw.
        EXPECT_EQ(S_OK, selector.Render());
        EXPECT_PRED3(Near, Pixels(target).Rgb(4, 8), 0xFFFFFFu, 1);
    }
    CRenderStateManager::Instance()->SetDevice(Device());
}

TEST_F(GlowBlurTest, GlowWithTheBrightPassLeavesDimPartsOut)
{
    IDirect3DDevice9* d = Device();
    CBlurRender glow(d, true, true);
    ASSERT_NE(nullptr, glow.GetSelector());
    d->BeginScene();
    ASSERT_EQ(S_OK, glow.BeginCapture());
    FillRect(d, 0, 0, kScreen, kScreen, 0xFF000000);
    // 0x60 is 96, and 3 * 96 = 288 stays below the 383 needed to pass the selector.
    FillRect(d, 40, 100, 90, 156, 0xFF606060);   // dim: no glow
    FillRect(d, 160, 100, 210, 156, 0xFFFFFFFF); // bright: glows
    ASSERT_EQ(S_OK, glow.Render(1, 1, 1, 1));
    d->EndScene();
    SaveBackBufferPicture(d, "glow-bright-pass");
    CPixels p;
    ASSERT_TRUE(ReadBackBufferPixels(d, &p));
    // The second pixel outside the dim square must be exactly black; the same distance from the
    // bright square must show glow.
    EXPECT_EQ(0u, p.Rgb(91, 128)) << "beside the dim square: " << Hex(p.Rgb(91, 128));
    EXPECT_GT(Green(p.Rgb(211, 128)), 4) << "beside the bright square";
}
}
