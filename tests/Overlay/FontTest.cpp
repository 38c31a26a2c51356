/*
 * Tests a font built from a text descriptor: its metrics, scaling, colours, failed loads and
 * drawing. One descriptor string is shared; the drawing test also writes it to disk next to a
 * matching image, so the font goes through its file path. Both drawing tests snapshot the cached
 * states, draw inside a scene, end it, compare the states and then read pixels.
 */
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace OverlayTest;

namespace
{
class FontTest : public COverlaySuite<128, 64>
{
};

// Two 8 x 16 glyphs side by side in a 16 x 16 image.
const char kDescriptor[] =
    "info face=\"Test\" size=16\n"
    "common lineHeight=16 base=14 scaleW=16 scaleH=16 pages=1\n"
    "page id=0 file=\"test.tga\"\n"
    "chars count=2\n"
    "char id=65 x=0 y=0 width=8 height=16 xoffset=0 yoffset=7 xadvance=9 page=0\n"
    "char id=66 x=8 y=0 width=8 height=16 xoffset=1 yoffset=7 xadvance=10 page=0\n"
    "char id=300 x=0 y=0 width=8 height=16 xoffset=0 yoffset=7 xadvance=99 page=0\n"
    "char id=67 broken\n";

TEST_F(FontTest, DescriptorFillsTheGlyphTable)
{
    Font font;
    ASSERT_TRUE(font.ParseDescriptor(kDescriptor, strlen(kDescriptor)));
    EXPECT_EQ(8u, font.GetBaseline());
    EXPECT_FLOAT_EQ(8.0f, font.GetHeight());
    const Font::Glyph& b = font.GetGlyph('B');
    // B starts at x=8 in a 16 x 16 image, so U is 8/16 = 0.5; its 8 x 16 cell gives a texture
    // width of 0.5 and a height of 1.
    EXPECT_FLOAT_EQ(0.5f, b.m_fU);
    EXPECT_FLOAT_EQ(0.0f, b.m_fV);
    EXPECT_FLOAT_EQ(0.5f, b.m_fTexWidth);
    EXPECT_FLOAT_EQ(1.0f, b.m_fTexHeight);
    EXPECT_FLOAT_EQ(1.0f, b.m_fXOffset);
    EXPECT_FLOAT_EQ(0.0f, b.m_fYOffset);
    EXPECT_FLOAT_EQ(10.0f, b.m_fXAdvance);
    // Code 67 is the record that ends in "broken": it must leave an advance of zero and not spoil
    // the glyphs before it.
    EXPECT_FLOAT_EQ(0.0f, font.GetGlyph('C').m_fXAdvance);
    // The advances add up as 9 + 10 = 19.
    EXPECT_EQ(19u, font.GetTextWidth("AB"));

    font.SetHeight(16.0f);
    // The scale is the set height over the initial one, 16 / 8 = 2, and text widths follow it: 19
    // * 2 = 38.
    EXPECT_FLOAT_EQ(2.0f, font.GetScale());
    EXPECT_EQ(38u, font.GetTextWidth("AB"));

    Font empty;
    EXPECT_FALSE(empty.ParseDescriptor("nothing here\n", 13));
}

TEST_F(FontTest, ColoursDefaultAndConvert)
{
    Font font;
    EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), font.GetColor());
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), font.GetBackgroundColor());
    font.SetBackgroundColor(D3DCOLOR_ARGB(255, 51, 102, 0));
    // Channels are divided by 255 and stored red first: 51 gives 0.2 in x, 102 gives 0.4 in y, and
    // the opaque alpha lands in w.
    EXPECT_FLOAT_EQ(0.2f, font.GetBackgroundColor().x);
    EXPECT_FLOAT_EQ(0.4f, font.GetBackgroundColor().y);
    EXPECT_FLOAT_EQ(1.0f, font.GetBackgroundColor().w);
}

TEST_F(FontTest, MissingFilesFailInitialisation)
{
    Font font;
    EXPECT_TRUE(FAILED(font.InitFromFile(Device(), "no such font")));
    EXPECT_TRUE(FAILED(font.InitFromResource(Device(), 4711, 4712)));
}

TEST_F(FontTest, DrawsTextAndItsBackgroundOnlyWhenVisible)
{
    // The image must carry the name in the descriptor's page line, or the font finds no texture.
    ASSERT_TRUE(WriteFile("test.tga", MakeTga(16, 16)));
    ASSERT_TRUE(WriteFile("test.fnt", std::vector<uint8_t>(kDescriptor, kDescriptor + strlen(kDescriptor))));
    Font font;
    ASSERT_EQ(S_OK, font.InitFromFile(Device(), "test"));
    ASSERT_NE(nullptr, font.GetTexture());
    font.SetColor(0, 1, 0, 1);

    for (bool background : {false, true})
    {
        // Red stays at 255 in both passes and only alpha changes, so it is alpha that decides
        // whether a background appears.
        font.SetBackgroundColor(background ? D3DCOLOR_ARGB(255, 255, 0, 0) : D3DCOLOR_ARGB(0, 255, 0, 0));
        std::vector<DWORD> before = StateSnapshot();
        BeginFrame(Device(), 0);
        font.DrawText(20, 20, "AB");
        Device()->EndScene();
        EXPECT_EQ(before, StateSnapshot());
        CPixels pixels;
        ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
        // The glyphs: solid green cells 8 x 16 at (20, 20) and (30, 20) (y offset 0).
        EXPECT_EQ(0x00FF00u, pixels.Rgb(24, 28));
        // B's cell starts at 20 + 9 (advance of A) + 1 (its own x offset) = 30, so x=34 lies
        // inside it.
        EXPECT_EQ(0x00FF00u, pixels.Rgb(34, 28));
        // The background reaches 2 pixels left of the text.
        EXPECT_EQ(background ? 0xFF0000u : 0u, pixels.Rgb(18, 22)) << background;
    }
}

TEST_F(FontTest, DrawRectFillsTheRectangleAndRestoresStates)
{
    std::vector<DWORD> before = StateSnapshot();
    BeginFrame(Device(), 0);
    Font::DrawRect(nullptr, 10, 10, 30, 20, D3DXCOLOR(0, 0, 1, 1));
    Device()->EndScene();
    EXPECT_EQ(before, StateSnapshot());
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(15, 15));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(29, 19));
    // The third and fourth numbers are the right and bottom edges, not a size: with a width of 30
    // this pixel would be blue.
    EXPECT_EQ(0u, pixels.Rgb(31, 15));
    EXPECT_EQ(0u, pixels.Rgb(15, 21));
}
}
