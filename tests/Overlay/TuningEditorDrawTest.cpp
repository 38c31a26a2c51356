// The tuning editor drawn through the application's text batch and font on
// a real device: rows of text in their colours over the background panels.

#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningTextOutput.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayTest;

namespace
{
class TuningEditorDrawTest : public CFontOverlaySuite<512, 512>
{
};
}

TEST_F(TuningEditorDrawTest, RowsAppearOverTheirPanels)
{
    ASSERT_NE(nullptr, s_pFont->GetTexture());
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadResource());
    *tuning.GetValueAddress("Tuning.EnableDraw") = 1;
    TuningControl::CDisplaySettings settings;
    TuningControl::LoadDisplaySettings(&settings, &tuning, "Tuning");
    settings.m_fFontScale = 0.5f;
    settings.m_fPosY = 256;
    tuning.ExpandAll(true);
    tuning.MoveCursor(3);

    CachedText text;
    text.SetFont(s_pFont);
    CTuningTextOutput output(&text, Device());
    EXPECT_EQ(output.GetLineHeight(), s_pFont->GetLineHeight());

    BeginFrame(Device(), D3DCOLOR_XRGB(40, 90, 40));
    tuning.Draw(&output, &settings);
    text.Draw();
    Device()->EndScene();
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));

    // The panels are black where the rows stand, the rest keeps the clear
    // colour, and the texts are lit on the panels.
    const int line = static_cast<int>(s_pFont->GetLineHeight() * settings.m_fFontScale);
    int black = 0, lit = 0;
    for (int y = 256; y < 256 + line; ++y)
        for (int x = 10; x < 200; ++x)
        {
            const D3DCOLOR c = pixels.Rgb(x, y);
            const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            black += r < 10 && g < 10 && b < 10;
            lit += r > 100 || g > 120 || b > 100;
        }
    EXPECT_GT(black, 100);
    EXPECT_GT(lit, 50);
    EXPECT_EQ(pixels.Rgb(500, 500), D3DCOLOR_XRGB(40, 90, 40) & 0xFFFFFF);
    EXPECT_FALSE(text.GetEntries().empty());
}
