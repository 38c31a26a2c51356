/*
 * Checks a text batch that is laid out once and then drawn repeatedly. Strings go in through
 * AddText, the first Draw turns them into quads in vertex and index buffers, and later draws reuse
 * that result until Clear. Some tests read the entries, vertices and counts directly; others draw
 * between BeginFrame and EndScene and read the back buffer. The font and the render state manager
 * are shared between tests, while the batch is new for each one, so whatever a test changes in the
 * manager has to be put back.
 */
#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"

#include "DeviceProxy.h"
#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace OverlayTest;

namespace
{
const D3DXVECTOR4 kWhite(1, 1, 1, 1);

// Gives each test an empty batch that uses the suite's font. The pixel tests scan the same 256 by
// 64 area that is named in the template arguments.
class CachedTextTest : public CFontOverlaySuite<256, 64>
{
protected:
    void SetUp() override
    {
        // This override replaces the inherited SetUp, so the base version has to be called by
        // hand, and first. If the texture is missing, the assertion below returns before the font
        // is set.
        CDeviceSuite::SetUp();
        ASSERT_NE(nullptr, s_pFont->GetTexture());
        m_Text.SetFont(s_pFont);
    }
    // Passes on the result of AddText, which is the width of the text cut to a whole number.
    int Add(const std::string& text, float x, float y, float scale = 1.0f, const D3DXVECTOR4& colour = kWhite)
    {
        D3DXVECTOR2 at(x, y);
        return m_Text.AddText(text, &at, &colour, scale);
    }
    static const PackedFontGlyph* Glyph(char c) { return s_pFont->GetGlyph(c); }

    CachedText m_Text;
};

TEST_F(CachedTextTest, DrawWithoutTextMakesNoBuffers)
{
    // Nothing to draw means nothing is allocated, and the batch does not count as built either.
    m_Text.Draw();
    EXPECT_FALSE(m_Text.HasBuffers());
    EXPECT_FALSE(m_Text.IsBuilt());
}

TEST_F(CachedTextTest, BuffersGrowWithAThousandCharactersOfHeadroom)
{
    Add("Hello", 0, 0);
    m_Text.Draw();
    EXPECT_EQ(1005, m_Text.GetCapacity());
    EXPECT_TRUE(m_Text.IsBuilt());
    // Clear drops the built state but keeps the buffers, as the unchanged capacity at the end of
    // this test shows.
    m_Text.Clear();
    EXPECT_FALSE(m_Text.IsBuilt());
    // One character more than the capacity of 1005, the smallest text that forces new buffers:
    // 1006 + 1000 = 2006. The two characters added later fit, and the buffers do not shrink for
    // them.
    Add(std::string(1006, 'x'), 0, 0);
    m_Text.Draw();
    EXPECT_EQ(2006, m_Text.GetCapacity());
    m_Text.Clear();
    Add("Hi", 0, 0);
    m_Text.Draw();
    EXPECT_EQ(2006, m_Text.GetCapacity());
}

TEST_F(CachedTextTest, TextAddedAfterADrawShowsOnlyAfterAClear)
{
    Add("AB", 10, 10);
    m_Text.Draw();
    EXPECT_EQ(2, m_Text.GetVisibleQuads());
    Add("CDE", 10, 30);
    m_Text.Draw();
    EXPECT_EQ(2, m_Text.GetVisibleQuads());
    // The entry list grows at once, 2 + 3 = 5, while the quads stay at the two of the finished
    // build.
    EXPECT_EQ(5, m_Text.GetCharacterCount());
}

TEST_F(CachedTextTest, WidthSumsAdvancesAndKerning)
{
    const PackedFontGlyph* t = Glyph('T');
    const PackedFontGlyph* o = Glyph('o');
    // The lookup throws if the pair is absent, so the suite's font has to have kerning between T
    // and o.
    const int kern = t->m_Kerning.at('o');
    // The scale applies to the kerning as well as to both advances.
    EXPECT_FLOAT_EQ(2.0f * (t->m_fXAdvance + float(kern) + o->m_fXAdvance), m_Text.GetTextWidth(2.0f, "To"));
    EXPECT_EQ(0.0f, m_Text.GetTextWidth(1.0f, ""));
    // A byte without a glyph adds nothing, and the kerning pair is the
    // next byte, also when that byte has no glyph.
    EXPECT_FLOAT_EQ(t->m_fXAdvance + o->m_fXAdvance, m_Text.GetTextWidth(1.0f, "T\x01o"));
    EXPECT_EQ(int(m_Text.GetTextWidth(1.5f, "Tower")), Add("Tower", 0, 0, 1.5f));
}

TEST_F(CachedTextTest, QuadsFollowThePenWithKerningAndSnappedPosition)
{
    Add("To", 10.7f, 20.2f, 2.0f, D3DXVECTOR4(1, 0.5f, 0, 1));
    // Positions are cut down to the whole pixel and then moved by a half: 10.7 becomes 10.5 and
    // 20.2 becomes 20.5. The vertex checks below start from these values.
    ASSERT_EQ(10.5f, m_Text.GetEntries()[0].m_fX);
    ASSERT_EQ(20.5f, m_Text.GetEntries()[0].m_fY);
    m_Text.Draw();
    ASSERT_EQ(2, m_Text.GetVisibleQuads());
    // Each glyph takes four vertices, so T has v[0] to v[3] and o begins at v[4].
    const CachedTextVertex* v = m_Text.GetVertices();
    ASSERT_NE(nullptr, v);
    const PackedFontGlyph* t = Glyph('T');
    const PackedFontGlyph* o = Glyph('o');
    const float kern = float(t->m_Kerning.at('o'));
    // T: top left, top right, bottom right, bottom left.
    EXPECT_FLOAT_EQ(10.5f + 2 * t->m_fXOffset, v[0].x);
    EXPECT_FLOAT_EQ(20.5f + 2 * t->m_fYOffset, v[0].y);
    EXPECT_FLOAT_EQ(v[0].x + 2 * t->m_fWidth, v[1].x);
    EXPECT_FLOAT_EQ(v[0].y + 2 * t->m_fHeight, v[2].y);
    EXPECT_FLOAT_EQ(v[0].x, v[3].x);
    // The texture corners run in the same order as the positions. The colour is packed as ARGB
    // with rounding, so a green of 0.5 becomes 127.5 and then 0x80.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(t->m_TexCoords[k].first, v[k].u);
        EXPECT_FLOAT_EQ(t->m_TexCoords[k].second, v[k].v);
        EXPECT_EQ(0xFFFF8000u, v[k].color);
        EXPECT_EQ(1.0f, v[k].rhw);
    }
    // o: after T's advance plus the pair's kerning.
    EXPECT_FLOAT_EQ((t->m_fXAdvance + o->m_fXOffset + kern) * 2 + 10.5f, v[4].x);
}

TEST_F(CachedTextTest, BytesWithoutGlyphsMakeNoQuads)
{
    // The literal is split because A is a hexadecimal digit: written together, \x01A would be read
    // as one escape and the letter would be lost.
    Add("\x01" "A\x02", 10, 10);
    m_Text.Draw();
    EXPECT_EQ(1, m_Text.GetVisibleQuads());
    // The unknown byte in front does not move the pen, so A starts at the snapped x of 10.5 plus
    // its own offset.
    EXPECT_FLOAT_EQ(10.5f + Glyph('A')->m_fXOffset, m_Text.GetVertices()[0].x);
}

TEST_F(CachedTextTest, AlignedTextIsMovedByWidthAndLineHeight)
{
    D3DXVECTOR2 at(400, 300), centre(0.5f, 0.5f);
    m_Text.AddTextAligned("Hello", &at, &centre, &kWhite, 1.0f);
    // The line height is 43 at scale 1, so half of it is 21.5 and 300 - 21.5 = 278.5. Snapping to
    // 278 + 0.5 leaves that value unchanged.
    EXPECT_FLOAT_EQ(278.5f, m_Text.GetEntries()[0].m_fY);
    EXPECT_FLOAT_EQ(std::floor(400 - m_Text.GetTextWidth(1.0f, "Hello") / 2) + 0.5f, m_Text.GetEntries()[0].m_fX);
    D3DXVECTOR2 bottomLeft(0, 1);
    m_Text.AddTextAligned("Hello", &at, &bottomLeft, &kWhite, 2.0f);
    // An alignment of 1 moves the text up by its full height, which is 2 * 43 = 86 at this scale.
    EXPECT_FLOAT_EQ(300 - 86 + 0.5f, m_Text.GetEntries()[1].m_fY);
}

TEST_F(CachedTextTest, ClipRectanglesDecideWhichQuadsAreDrawn)
{
    // Builds a quad from the top left corner round to the bottom left, at a height inside all the
    // rectangles used here, so only x decides. The returned vector lives until the end of the
    // calling expression, which keeps data() valid during the check.
    auto quad = [](float x0, float x1) {
        return std::vector<D3DXVECTOR2>{{x0, 10}, {x1, 10}, {x1, 20}, {x0, 20}};
    };
    EXPECT_TRUE(m_Text.IsQuadVisible(quad(120, 130).data()));  // no clip rectangle
    m_Text.SetClipRect(0, 0, 100, 100);
    EXPECT_FALSE(m_Text.IsQuadVisible(quad(120, 130).data()));
    // With only the outer rectangle set, a quad that crosses its edge at 100 is dropped whole.
    EXPECT_FALSE(m_Text.IsQuadVisible(quad(95, 105).data()));
    EXPECT_TRUE(m_Text.IsQuadVisible(quad(50, 60).data()));
    // The second rectangle lets quads overhang: 95 to 105 crosses 100 but stays within 110 and is
    // kept, while 105 to 115 crosses 110 and is dropped.
    m_Text.SetInnerClipRect(-10, -10, 110, 110);
    EXPECT_TRUE(m_Text.IsQuadVisible(quad(95, 105).data()));
    EXPECT_FALSE(m_Text.IsQuadVisible(quad(105, 115).data()));

    const D3DXVECTOR2 points[] = {{-1, 50}, {101, 50}, {50, -1}, {50, 101}, {-1, -1}, {101, 101}, {50, 50}};
    // Left is 8, right 4, top 2 and bottom 1, and a corner adds two of them: above and to the left
    // is 8 + 2 = 10. The codes refer to the rectangle from 0 to 100, since -1 would lie inside the
    // other one.
    const int codes[] = {8, 4, 2, 1, 10, 5, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(codes[i], m_Text.ClipOutcode(&points[i])) << i;

    // In a build, dropped quads take no slot.
    Add("AAAA", 90, 10);
    Add("A", 10, 10);
    m_Text.Draw();
    // The four letters that start at x = 90 run out of the rectangle, so not all five quads may
    // remain. The single letter at x = 10 was added last and still has to get its slot.
    EXPECT_LT(m_Text.GetVisibleQuads(), 5);
    EXPECT_GE(m_Text.GetVisibleQuads(), 1);
}

TEST_F(CachedTextTest, DrawsWhiteTextAndRestoresEveryState)
{
    Add("HH", 10, 10, 1.0f);
    m_Text.SetPointFiltering();
    // Taken after the filter is chosen and before the frame begins, so the comparison covers what
    // happens while drawing.
    std::vector<DWORD> before = StateSnapshot();
    BeginFrame(Device(), 0);
    m_Text.Draw();
    Device()->EndScene();
    EXPECT_EQ(before, StateSnapshot());
    EXPECT_FALSE(m_Text.IsLinearFiltering());

    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    const int width = int(m_Text.GetTextWidth(1.0f, "HH"));
    EXPECT_GT(CountBright(pixels, 10, 10, 10 + width + 1, 10 + 43), 100);
    // The columns just right of the measured width and those left of the start have to stay dark,
    // which ties the drawn pixels to GetTextWidth.
    EXPECT_EQ(0, CountBright(pixels, 10 + width + 2, 0, 256, 64, 20));
    EXPECT_EQ(0, CountBright(pixels, 0, 0, 9, 64, 20));
}

TEST_F(CachedTextTest, EmptyFontDrawsNothing)
{
    PackedFont empty;
    CachedText text;
    text.SetFont(&empty);
    D3DXVECTOR2 at(10, 10);
    // Without glyphs the measured width is 0, and the text then yields no quads although the batch
    // has an entry.
    EXPECT_EQ(0, text.AddText("Hello", &at, &kWhite, 1.0f));
    BeginFrame(Device(), 0);
    text.Draw();
    Device()->EndScene();
    EXPECT_EQ(0, text.GetVisibleQuads());
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0, CountBright(pixels, 0, 0, 256, 64, 20));
}

TEST_F(CachedTextTest, BuiltBatchSurvivesADeviceLoss)
{
    Add("HH", 10, 10);
    BeginFrame(Device(), 0);
    m_Text.Draw();
    Device()->EndScene();
    CPixels first;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &first));

    // The pools drop their Direct3D buffers as before a reset; the batch
    // is not built again and draws the same picture from the copies.
    CRenderStateManager::Instance()->NotifyLostDevice();
    BeginFrame(Device(), 0);
    m_Text.Draw();
    Device()->EndScene();
    CPixels second;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &second));
    EXPECT_TRUE(m_Text.IsBuilt());
    EXPECT_EQ(first.Data, second.Data);
    // Equal pictures alone would also pass if both were blank, so the second one has to show text.
    EXPECT_GT(CountBright(second, 0, 0, 256, 64), 50);
}

// Distinct grey levels of a text magnified four times: point sampling only
// repeats texel values, linear filtering blends between them.
TEST_F(CachedTextTest, PointFilteringAppliesToItsBatchOnly)
{
    // Draws a batch on a cleared frame and counts the different colours in the whole back buffer.
    // The background adds its one colour to both counts, so they can be compared.
    auto levels = [&](CachedText& text) {
        BeginFrame(Device(), 0);
        text.Draw();
        Device()->EndScene();
        CPixels pixels;
        ReadBackBufferPixels(Device(), &pixels);
        std::set<D3DCOLOR> distinct(pixels.Data.begin(), pixels.Data.end());
        return distinct.size();
    };
    CachedText pointText, linearText;
    pointText.SetFont(s_pFont);
    linearText.SetFont(s_pFont);
    pointText.SetPointFiltering();
    D3DXVECTOR2 at(4, 0);
    pointText.AddText("o", &at, &kWhite, 1.4f);
    linearText.AddText("o", &at, &kWhite, 1.4f);
    const DWORD before = CRenderStateManager::Instance()->GetSamplerState(0, D3DSAMP_MAGFILTER);
    size_t point = levels(pointText);
    // The point batch has to put the magnification filter back as it was before the other batch is
    // drawn.
    EXPECT_EQ(before, CRenderStateManager::Instance()->GetSamplerState(0, D3DSAMP_MAGFILTER));
    size_t linear = levels(linearText);
    EXPECT_GT(linear, point);
}

// Counts the indexed draws that reach the device.
class CDrawCounter : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    // Counts the call and still passes it on, so the draw takes place as usual.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT primitives) override
    {
        ++m_iDraws;
        m_uLastPrimitives = primitives;
        return CDeviceProxy::DrawIndexedPrimitive(type, base, minIndex, vertices, start, primitives);
    }
    int m_iDraws = 0;
    UINT m_uLastPrimitives = 0;
};

TEST_F(CachedTextTest, OneDrawCallPerBatchAndFrame)
{
    CDrawCounter counter(Device());
    // The manager is pointed at the counter so that draws made through it are counted; the frame
    // itself begins and ends on the real device.
    CRenderStateManager::Instance()->SetDevice(&counter);
    Add("Hello", 0, 0);
    Add("World", 0, 20);
    Add("again", 0, 40);
    BeginFrame(Device(), 0);
    m_Text.Draw();
    m_Text.Draw();
    Device()->EndScene();
    // The counter is a local object and the manager outlives it, so the real device has to be put
    // back before the test returns. For that reason no check that returns early should stand
    // between the two SetDevice calls.
    CRenderStateManager::Instance()->SetDevice(Device());
    EXPECT_EQ(2, counter.m_iDraws);
    // All three texts go out in one call: 15 characters with two triangles each make 30
    // primitives.
    EXPECT_EQ(30u, counter.m_uLastPrimitives);
}
}
