// The frame's clear with the widescreen bars and its overlay texts in order.
#include "AppFrame.h"
#include "AppStartup.h"

#include "Engine/CachedText.h"
#include "Engine/MessageList.h"
#include "Engine/RenderStateManager.h"

#include "DeviceSuite.h"

#include <gtest/gtest.h>

namespace
{
// Time moves only when a test calls Set, so the age of a message does not depend on how fast the
// test runs.
class CFixedClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    void Set(double t) { m_dTime = t; }

private:
    double m_dTime = 0.0;
};

class FrameClearTest : public CDeviceSuite<640, 480>
{
protected:
    void Clear(D3DCOLOR colour, bool letterbox, const LetterboxLayout& layout)
    {
        // The whole target is made the viewport first because a Direct3D clear is confined to the
        // current viewport, and an earlier call may have left the letterbox set.
        Device()->SetViewport(&layout.full);
        Device()->BeginScene();
        ClearFrameTarget(Device(), CRenderStateManager::Instance(), false, colour, letterbox, layout.full,
                         layout.letterbox);
        Device()->EndScene();
    }
    static D3DVIEWPORT9 Full()
    {
        D3DVIEWPORT9 v = {0, 0, 640, 480, 0.0f, 1.0f};
        return v;
    }
};

TEST_F(FrameClearTest, WidescreenOnA4By3ScreenHasBarsTopAndBottom)
{
    const LetterboxLayout layout = ComputeLetterbox(Full(), 4.0f / 3.0f);
    // The picture is 400 rows high, so (480 - 400) / 2 leaves 40 rows for each bar. Rows 40 and
    // 439 are its first and last, and the samples below check both edges.
    ASSERT_EQ(40u, layout.letterbox.Y);
    Clear(0xFF204080, true, layout);
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0u, pixels.Rgb(320, 10));
    EXPECT_EQ(0u, pixels.Rgb(320, 470));
    EXPECT_EQ(0x204080u, pixels.Rgb(320, 40));
    EXPECT_EQ(0x204080u, pixels.Rgb(320, 439));
    // The scene is then drawn into the letterbox viewport.
    D3DVIEWPORT9 current = {};
    Device()->GetViewport(&current);
    EXPECT_EQ(40u, current.Y);
    EXPECT_EQ(400u, current.Height);
    // 7 is the red, green and blue write bits together (1 + 2 + 4), so alpha writes are off once
    // the clear is done.
    EXPECT_EQ(7u, CRenderStateManager::Instance()->GetRenderState(D3DRS_COLORWRITEENABLE));
}

TEST_F(FrameClearTest, WideBackBufferHasBarsLeftAndRight)
{
    // A 21:9 picture shown on this target: the forced 16:9 letterbox.
    D3DVIEWPORT9 full = Full();
    LetterboxLayout layout = ComputeLetterbox({0, 0, 2560, 1080, 0.0f, 1.0f}, 2560.0f / 1080.0f);
    ASSERT_TRUE(layout.bForced);
    // The same proportions scaled to 640 wide.
    layout.full = full;
    // At 1080 rows a 16:9 picture is 1920 wide, which leaves 320 of 2560 columns, one eighth, on
    // each side. One eighth of 640 is 80, and 480 columns remain for the picture.
    layout.letterbox = {80, 0, 480, 480, 0.0f, 1.0f};
    Clear(0xFF00FF00, true, layout);
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0u, pixels.Rgb(10, 240));
    EXPECT_EQ(0u, pixels.Rgb(630, 240));
    EXPECT_EQ(0x00FF00u, pixels.Rgb(320, 240));
}

TEST_F(FrameClearTest, ClearColourZeroNeverClearsTwice)
{
    const LetterboxLayout layout = ComputeLetterbox(Full(), 4.0f / 3.0f);
    // White is put down first so that a pixel the next clear fails to reach would show up as
    // non-zero.
    Clear(0xFFFFFFFF, false, layout);
    Clear(0, true, layout);
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    // One clear with colour 0 over the whole target: no bars, all 0.
    EXPECT_EQ(0u, pixels.Rgb(320, 10));
    EXPECT_EQ(0u, pixels.Rgb(320, 240));
    // Without the letterbox flag the colour also fills row 10, which would lie in the top bar
    // otherwise.
    Clear(0xFF123456, false, layout);
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0x123456u, pixels.Rgb(320, 10));
}

TEST(FrameOverlay, FrameRateMarkersAndMessagesInTheirOrder)
{
    CFixedClock clock;
    CMessageList messages(&clock);
    CMessage message;
    message.m_strText = "Hello";
    message.m_fX = 50;
    message.m_fY = 60;
    message.m_fDuration = 5;
    // The message is added at time 0 and lasts 5 seconds, so it is still alive when the clock is
    // moved to 1.
    messages.Add(message);
    clock.Set(1.0);

    CachedText text;
    FrameOverlayTexts overlay;
    overlay.bShowFPS = true;
    overlay.fFPS = 59.94f;
    overlay.fScaleX = 2.0f;
    overlay.fScaleY = 1.5f;
    overlay.shadowShift = D3DXVECTOR2(3.0f, 2.0f);
    overlay.colour = D3DXVECTOR4(1.0f, 0.8f, 0.2f, 1.0f);
    overlay.bMarkerF = true;
    overlay.bMarkerR = true;
    AddFrameOverlayTexts(text, messages, overlay);

    const auto& e = text.GetEntries();
    // The frame rate and the message each produce two entries, shadow then text, while the markers
    // F and R produce one each: 2 + 1 + 1 + 2 = 6.
    ASSERT_EQ(6u, e.size());
    EXPECT_EQ("FPS: 59.9", e[0].m_strText);
    EXPECT_FLOAT_EQ(0.0f, e[0].m_vColor.x);  // shadow first, in black
    EXPECT_FLOAT_EQ(1.0f, e[1].m_vColor.x);
    // The shadow lies below and to the right of the coloured text.
    EXPECT_NEAR(3.0f, e[0].m_fX - e[1].m_fX, 0.51f);
    EXPECT_NEAR(2.0f, e[0].m_fY - e[1].m_fY, 0.51f);
    EXPECT_NEAR(16.0f, e[0].m_fX, 0.51f);
    EXPECT_NEAR(12.0f, e[0].m_fY, 0.51f);
    EXPECT_EQ("F", e[2].m_strText);
    EXPECT_EQ("R", e[3].m_strText);
    EXPECT_EQ("Hello", e[4].m_strText);
    EXPECT_EQ("Hello", e[5].m_strText);
    // The messages use the same shadow shift.
    EXPECT_FLOAT_EQ(3.0f, messages.GetShadowOffsetX());
    EXPECT_NEAR(3.0f, e[4].m_fX - e[5].m_fX, 0.51f);
}

TEST(FrameOverlay, NothingButMessagesWhenTheFrameRateIsOff)
{
    CFixedClock clock;
    CMessageList messages(&clock);
    CachedText text;
    // A default FrameOverlayTexts has the frame rate and both markers off, and the list holds no
    // message, so no entry may appear.
    AddFrameOverlayTexts(text, messages, FrameOverlayTexts{});
    EXPECT_TRUE(text.GetEntries().empty());
}

TEST(FrameStatistics, LowestAndHighestFromTheFirstRateAboveOne)
{
    // The 0.0 counts as a frame but sets no rate, 30 starts both limits, 20 lowers one and 45
    // raises the other. The 0.5 must be ignored too, otherwise the lowest rate would be 0.5 and
    // not 20.
    FrameStatistics s;
    s.Count(0.0f);
    s.Count(30.0f);
    s.Count(20.0f);
    s.Count(0.5f);
    s.Count(45.0f);
    EXPECT_EQ(5, s.iFrames);
    EXPECT_FLOAT_EQ(20.0f, s.fLowest);
    EXPECT_FLOAT_EQ(45.0f, s.fHighest);
}
}  // namespace
