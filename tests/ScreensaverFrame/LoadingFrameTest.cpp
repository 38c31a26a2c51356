// The loading frame drawn on a real device: logo from the built-in
// resource, progress text, key list, progress bar, and the states put back.
#include "LoadingScreen.h"

#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"

#include "DeviceSuite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts the pixels with at least one channel above the threshold, so coloured ones count as well
// as white. x1 and y1 are exclusive. The default of 60 passes over near-black pixels but counts
// the 140 grey of the key list and the bar.
int CountBright(const CPixels& pixels, int x0, int y0, int x1, int y1, int threshold = 60)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const D3DCOLOR c = pixels.Rgb(x, y);
            if (int((c >> 16) & 0xFF) > threshold || int((c >> 8) & 0xFF) > threshold || int(c & 0xFF) > threshold)
                ++count;
        }
    return count;
}

// The device and the font are shared by all tests of the suite; the text, layout and bindings are
// made anew for each test.
class LoadingFrameTest : public CDeviceSuite<640, 480>
{
protected:
    static void SetUpTestSuite()
    {
        // The base has to run first: Device() is handed to the state manager on the next line.
        CDeviceSuite::SetUpTestSuite();
        CRenderStateManager::Instance()->SetDevice(Device());
        s_pFont = new PackedFont;
        s_pFont->LoadFromResource("NEWFONT.FNT");
    }
    static void TearDownTestSuite()
    {
        // Torn down in reverse: the font, which holds a texture, and the state manager let go
        // before the base ends the device.
        delete s_pFont;
        CRenderStateManager::Instance()->NotifyLostDevice();
        CDeviceSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        CDeviceSuite::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test draws without a
        // font.
        ASSERT_NE(nullptr, s_pFont->GetTexture());
        m_Text.SetFont(s_pFont);
        // The key list is laid out in 1024 x 768 units: its top of 645 becomes 645 x 0.625 = 403.
        m_Layout.fScaleX = 640.0f / 1024.0f;
        m_Layout.fScaleY = 480.0f / 768.0f;
        m_Layout.fTextScale = 0.5f;
        m_Layout.fTextScaleFactor = 1.5f;
        AddKeyBinding(m_Keys, VK_F1, WM_KEYDOWN, "F1", "- Help", nullptr, VK_F1);
        AddKeyBinding(m_Keys, 'M', WM_KEYDOWN, "M", "- Mute", nullptr, 'M');
    }

    // The frame points to the fixture's text and does not take over the logo, so both must outlive
    // the drawing.
    LoadingFrame Frame(BYTE percent, IDirect3DTexture9* logo, const RECT& logoRect)
    {
        LoadingFrame frame;
        frame.pDevice = Device();
        frame.pStates = CRenderStateManager::Instance();
        frame.pText = &m_Text;
        frame.pLogo = logo;
        frame.rcLogo = logoRect;
        frame.uBackWidth = 640;
        frame.uBackHeight = 480;
        // Unlike the key list, these scales are based on 800 x 600: 640 / 800 = 480 / 600 = 0.8.
        frame.fScaleW = 0.8f;
        frame.fScaleH = 0.8f;
        frame.fTextScale = 0.5f;
        frame.byPercent = percent;
        frame.strProgressText = FormatLoadingText("Loading... %.1i%%", percent);
        return frame;
    }

    static inline PackedFont* s_pFont = nullptr;
    CachedText m_Text;
    OverlayLayout m_Layout;
    KeyBindingTable m_Keys;
};

TEST_F(LoadingFrameTest, BuiltInLogoIsA480SquareCentredAboveTheText)
{
    UINT width = 0, height = 0;
    IDirect3DTexture9* logo = LoadLogoTexture(Device(), CRenderStateManager::Instance(), &width, &height);
    ASSERT_NE(nullptr, logo);
    EXPECT_EQ(480u, width);
    EXPECT_EQ(480u, height);
    // The logo is sized by the height relative to 1080: 480 x 480 / 1080 = 213. The last argument
    // is the lowest its bottom edge may reach, 450 x 0.8 = 360.
    const RECT rect = ComputeLogoRect(width, height, 640, 480, 4.0f / 3.0f, static_cast<int>(450 * 0.8f));
    EXPECT_EQ(213, rect.right - rect.left);

    // Start from a white screen: the frame must clear it to black.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    LoadingFrame frame = Frame(50, logo, rect);
    const D3DCOLOR help = PackColorARGB(frame.colors.m_Help);
    // The lambda refers to locals of this test, which is fine because DrawLoadingFrame calls it
    // before they go out of scope.
    frame.drawKeyList = [&]() { AddKeyBindingTexts(m_Text, m_Keys, help, 37, 645, 15, m_Layout); };
    DrawLoadingFrame(frame);
    // The test owns the texture and releases it as soon as the frame is drawn, ahead of the ASSERT
    // below, which could leave the test early.
    logo->Release();

    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0u, pixels.Rgb(2, 2));
    EXPECT_EQ(0u, pixels.Rgb(637, 477));
    // The logo's brass rim and name.
    EXPECT_GT(CountBright(pixels, rect.left, rect.top, rect.right, rect.bottom), 2000);
    // The strip left of the logo must be dark, which shows that the logo keeps to its rectangle.
    // Two pixels are left out for a soft edge.
    EXPECT_EQ(0, CountBright(pixels, 0, 0, rect.left - 2, rect.bottom));
    // "Loading... 50%" centred at (320, 376).
    EXPECT_GT(CountBright(pixels, 250, 366, 390, 388), 20);
    // The key list, bottom of its first line at 403.
    EXPECT_GT(CountBright(pixels, 20, 385, 140, 425), 20);
    // The bar: white up to the fill (320), grey after it.
    const D3DCOLOR filled = pixels.Rgb(300, 400) | pixels.Rgb(300, 399);
    const D3DCOLOR rest = pixels.Rgb(350, 400) | pixels.Rgb(350, 399);
    EXPECT_EQ(0xFFFFFFu, filled) << std::hex << filled;
    EXPECT_NEAR(140, int(rest & 0xFF), 3) << std::hex << rest;
}

TEST_F(LoadingFrameTest, NoLogoNoKeyListAndExtrasBeforeTheText)
{
    // All three start with values that the checks below reject, so the test cannot pass when the
    // callback is not called.
    bool extrasCalled = false;
    size_t entriesAtExtras = 0;
    bool builtAtExtras = true;
    // No logo and an empty rectangle; drawKeyList stays unset, so the frame must cope without
    // either.
    LoadingFrame frame = Frame(0, nullptr, RECT{});
    frame.drawExtras = [&]() {
        extrasCalled = true;
        entriesAtExtras = m_Text.GetEntries().size();
        builtAtExtras = m_Text.IsBuilt();
    };
    DrawLoadingFrame(frame);
    EXPECT_TRUE(extrasCalled);
    EXPECT_EQ(1u, entriesAtExtras);  // the progress text only
    EXPECT_FALSE(builtAtExtras);     // the text is drawn after the extras

    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    // The same area holds more than 20 bright pixels when the key list is drawn.
    EXPECT_EQ(0, CountBright(pixels, 20, 385, 140, 425));
    // 0 %: the bar is all background grey.
    EXPECT_NEAR(140, int((pixels.Rgb(270, 400) | pixels.Rgb(270, 399)) & 0xFF), 3);
}

TEST_F(LoadingFrameTest, StatesSetInsideTheFrameArePutBack)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Depth test, blending and the operations of two texture stages take the place of the scene's
    // settings, to be compared after the frame.
    states->SetRenderState(D3DRS_ZENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    DrawLoadingFrame(Frame(30, nullptr, RECT{}));
    EXPECT_EQ(DWORD(TRUE), states->GetRenderState(D3DRS_ZENABLE));
    EXPECT_EQ(DWORD(TRUE), states->GetRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), states->GetTextureStageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(DWORD(D3DTOP_SELECTARG1), states->GetTextureStageState(1, D3DTSS_ALPHAOP));
    // Colour writes stay on red, green and blue, as for the scene.
    EXPECT_EQ(7u, states->GetRenderState(D3DRS_COLORWRITEENABLE));
}

TEST_F(LoadingFrameTest, KeyListSkipsRecordsWithoutTextAndStepsByScaledLines)
{
    KeyBindingTable keys;
    AddKeyBinding(keys, VK_F1, WM_KEYDOWN, "F1", "- Help", nullptr, VK_F1);
    // Without a description Q gets no entries and leaves no gap: M comes 20 below F1, not 40.
    AddKeyBinding(keys, 'Q', WM_KEYDOWN, "Q", "", nullptr, 'Q');
    AddKeyBinding(keys, 'M', WM_KEYDOWN, "M", "- Mute", nullptr, 'M');
    OverlayLayout layout;
    // Positions drop their fraction: 37 x 1.25 = 46.25 gives 46, and the line step 18.75 + 2 =
    // 20.75 gives 20.
    layout.fScaleX = 1.25f;
    layout.fScaleY = 1.25f;
    layout.fTextScaleFactor = 1.0f;
    layout.fTextScale = 1.0f;
    AddKeyBindingTexts(m_Text, keys, 0xFF8C8C8C, 37, 645, 15, layout);
    const auto& entries = m_Text.GetEntries();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("F1", entries[0].m_strText);
    EXPECT_EQ("- Help", entries[1].m_strText);
    EXPECT_EQ("M", entries[2].m_strText);
    EXPECT_EQ("- Mute", entries[3].m_strText);
    // Name at 46, description 25 further; lines 20 apart (15 x 1.25 + 2).
    EXPECT_NEAR(46.0f, entries[0].m_fX, 0.5f);
    EXPECT_NEAR(71.0f, entries[1].m_fX, 0.5f);
    EXPECT_NEAR(20.0f, entries[2].m_fY - entries[0].m_fY, 0.5f);
    // The packed colour is stored as fractions of 255: 0x8C is 140.
    EXPECT_NEAR(140.0f / 255.0f, entries[0].m_vColor.x, 1e-5f);
}
}  // namespace
