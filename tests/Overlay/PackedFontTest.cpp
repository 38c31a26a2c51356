/*
 * Tests the binary font, from its records to its texture, with the shipped fonts and with small
 * ones built in memory. Parsing fills a 256-entry glyph table and the kerning maps, then creates
 * the texture, so a failure can come before the table exists or after it; the tests tell the two
 * apart. Damaged and missing fonts are also attached to a text batch, which must measure zero
 * width. The last test covers colour packing, which needs no device.
 */
#include "Engine/CachedText.h"
#include "Engine/PackedFont.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace OverlayTest;

namespace
{
class PackedFontTest : public COverlaySuite<>
{
};

// The codes the generated Latin and Cyrillic fonts carry: the printable
// ASCII range, the upper letters and the quotation marks of the texts.
std::set<int> ExpectedCodes(bool cyrillic)
{
    // The Latin set has 95 + 64 + 5 = 164 codes; the Cyrillic one has two more.
    std::set<int> codes;
    for (int c = 0x20; c <= 0x7E; ++c)
        codes.insert(c);
    for (int c = 0xC0; c <= 0xFF; ++c)
        codes.insert(c);
    for (int c : {0x84, 0x93, 0x94, 0xAB, 0xBB})
        codes.insert(c);
    if (cyrillic)
        codes.insert({0xA8, 0xB8});
    return codes;
}

// A fills the left half of an 8 x 8 image and B the right half. B's offsets of 1 and 2 differ, so
// swapped axes would be noticed.
const std::vector<TGlyph> kTwoGlyphs = {
    {'A', 0, 0, 0, 0, 4, 8, 5},
    {'B', 1, 2, 4, 0, 4, 8, 6},
};

TEST_F(PackedFontTest, ShippedFontHasItsGlyphsLineHeightAndTexture)
{
    for (bool cyrillic : {false, true})
    {
        PackedFont font;
        // Other tests ask for the same resources in upper case; both spellings must find them.
        ASSERT_TRUE(font.LoadFromResource(cyrillic ? "rusfont.fnt" : "newfont.fnt"));
        EXPECT_EQ(43, font.GetLineHeight());
        ASSERT_EQ(256u, font.GetGlyphTable().size());
        std::set<int> expected = ExpectedCodes(cyrillic);
        // Absent codes are tested as well as present ones, so a stray glyph fails too. From 128 up
        // the cast can give a negative char, which must still reach its own entry.
        for (int c = 0; c < 256; ++c)
            EXPECT_EQ(expected.count(c) == 1, font.GetGlyph(char(c))->m_bValid) << "code " << c;

        ASSERT_NE(nullptr, font.GetTexture());
        D3DSURFACE_DESC desc;
        ASSERT_EQ(D3D_OK, font.GetTexture()->GetLevelDesc(0, &desc));
        EXPECT_EQ(512u, desc.Width);
        EXPECT_EQ(512u, desc.Height);
        EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
        // A single level: the texture has no mipmaps.
        EXPECT_EQ(1u, font.GetTexture()->GetLevelCount());

        for (const PackedFontKerning& k : font.GetKerningRecords())
        {
            EXPECT_GE(k.m_iAmount, -5);
            EXPECT_LE(k.m_iAmount, 3);
        }
        // Shows that the range test above had records to look at.
        EXPECT_GT(font.GetKerningRecords().size(), 100u);
        font.Release();
    }
}

TEST_F(PackedFontTest, GlyphRecordsBecomeTextureCornersAndMetrics)
{
    // The first glyph record of the file, read by hand.
    std::vector<uint8_t> file = ReadFile(OVERLAY_NEWFONT);
    // The first record occupies bytes 32 to 63, so this keeps the reads below inside the file.
    ASSERT_GT(file.size(), 64u);
    auto i32 = [&](size_t at) { return int32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
    // The record follows the 32-byte header. Within it x is at +12, y at +16, width at +20, height
    // at +24 and advance at +28.
    const size_t r = 32;
    const unsigned char code = file[r];

    PackedFont font;
    ASSERT_TRUE(font.Parse(file.data(), unsigned(file.size())));
    const PackedFontGlyph* g = font.GetGlyph(char(code));
    ASSERT_TRUE(g->m_bValid);
    // The corners run clockwise from the top left: (x, y), (x + w, y), (x + w, y + h), (x, y + h).
    ASSERT_EQ(4u, g->m_TexCoords.size());
    const float x = float(i32(r + 12)) / 512, y = float(i32(r + 16)) / 512;
    const float w = float(i32(r + 20)) / 512, h = float(i32(r + 24)) / 512;
    EXPECT_FLOAT_EQ(x, g->m_TexCoords[0].first);
    EXPECT_FLOAT_EQ(y, g->m_TexCoords[0].second);
    EXPECT_FLOAT_EQ(x + w, g->m_TexCoords[1].first);
    EXPECT_FLOAT_EQ(y, g->m_TexCoords[1].second);
    EXPECT_FLOAT_EQ(x + w, g->m_TexCoords[2].first);
    EXPECT_FLOAT_EQ(y + h, g->m_TexCoords[2].second);
    EXPECT_FLOAT_EQ(x, g->m_TexCoords[3].first);
    EXPECT_FLOAT_EQ(y + h, g->m_TexCoords[3].second);
    EXPECT_FLOAT_EQ(float(i32(r + 20)), g->m_fWidth);
    // Width and advance are compared with the record in pixels, but the height with 43, the number
    // this font also reports as its line height.
    EXPECT_FLOAT_EQ(43.0f, g->m_fHeight);
    EXPECT_FLOAT_EQ(float(i32(r + 28)), g->m_fXAdvance);
    EXPECT_FLOAT_EQ(w, g->m_fTexWidth);
}

TEST_F(PackedFontTest, KerningOfTheShippedFontNarrowsTypicalPairs)
{
    PackedFont font;
    ASSERT_TRUE(font.LoadFromFile(OVERLAY_NEWFONT));
    const PackedFontGlyph* t = font.GetGlyph('T');
    auto it = t->m_Kerning.find('o');
    // Must stop the test here, since the next line dereferences the iterator.
    ASSERT_NE(t->m_Kerning.end(), it);
    EXPECT_LT(it->second, 0);
    // Every record is in the table under its pair.
    for (const PackedFontKerning& k : font.GetKerningRecords())
    {
        // Codes up to 0x7E keep their value when cast to char, so the keys below can be compared
        // directly.
        if (k.m_wFirst > 0x7E || k.m_wSecond > 0x7E)
            continue;
        const PackedFontGlyph* first = font.GetGlyph(char(k.m_wFirst));
        // Asserted first because at() throws for a missing key.
        ASSERT_EQ(1u, first->m_Kerning.count(char(k.m_wSecond)));
        EXPECT_EQ(k.m_iAmount, first->m_Kerning.at(char(k.m_wSecond)));
    }
}

TEST_F(PackedFontTest, ShortOrForeignDataIsRejected)
{
    PackedFont font;
    std::vector<uint8_t> header = MakeFont('0', 10, 16, 16, {}, {}, {});
    // 8 bytes of magic, version and padding plus six 4-byte fields: the smallest length that
    // passes the size test, so 31 is one short.
    ASSERT_EQ(32u, header.size());
    EXPECT_FALSE(font.Parse(nullptr, 100));
    EXPECT_FALSE(font.Parse(header.data(), 31));
    EXPECT_TRUE(font.GetGlyphTable().empty());

    // A bare header passes the size test, builds the table and fails at
    // the texture.
    EXPECT_FALSE(font.Parse(header.data(), 32));
    EXPECT_EQ(256u, font.GetGlyphTable().size());
    EXPECT_EQ(nullptr, font.GetTexture());
    EXPECT_EQ(10, font.GetLineHeight());
    // Empties the table, so the last expectation shows that the foreign data built nothing.
    font.Release();

    std::vector<uint8_t> foreign = header;
    // Index 3 is the last character of the "fnt0" magic; the version is the byte after it.
    foreign[3] = '1';
    EXPECT_FALSE(font.Parse(foreign.data(), unsigned(foreign.size())));
    EXPECT_TRUE(font.GetGlyphTable().empty());
}

TEST_F(PackedFontTest, SmallFontInMemoryLoadsAndReleases)
{
    std::vector<uint8_t> data = MakeFont('0', 8, 8, 8, kTwoGlyphs, {{'A', 'B', -1}}, MakeTga(8, 8));
    PackedFont font;
    ASSERT_TRUE(font.Parse(data.data(), unsigned(data.size())));
    EXPECT_TRUE(font.GetGlyph('A')->m_bValid);
    EXPECT_TRUE(font.GetGlyph('B')->m_bValid);
    EXPECT_FALSE(font.GetGlyph('C')->m_bValid);
    EXPECT_FLOAT_EQ(1.0f, font.GetGlyph('B')->m_fXOffset);
    EXPECT_FLOAT_EQ(2.0f, font.GetGlyph('B')->m_fYOffset);
    EXPECT_EQ(-1, font.GetGlyph('A')->m_Kerning.at('B'));
    ASSERT_NE(nullptr, font.GetTexture());

    font.Release();
    EXPECT_EQ(nullptr, font.GetTexture());
    EXPECT_TRUE(font.GetGlyphTable().empty());
    EXPECT_TRUE(font.GetKerningRecords().empty());
    // After a release the lookup still returns a glyph that can be read, marked invalid, although
    // the table is empty.
    EXPECT_FALSE(font.GetGlyph('A')->m_bValid);
}

TEST_F(PackedFontTest, UnicodeGlyphCodesMapThroughTheCodePage)
{
    // U+0410 CYRILLIC CAPITAL A is 0xC0 in Windows-1251.
    std::vector<uint8_t> data = MakeFont('1', 8, 8, 8, {{0x0410, 0, 0, 0, 0, 4, 8, 5}}, {}, MakeTga(8, 8));
    PackedFont font;
    // Set before parsing, because that is when a glyph gets its table entry.
    font.SetCodePage(1251);
    ASSERT_TRUE(font.Parse(data.data(), unsigned(data.size())));
    EXPECT_TRUE(font.GetGlyph(char(0xC0))->m_bValid);
    // 0x10 and 0x04 are the two halves of 0x0410; a valid glyph at either would mean the raw code
    // was used as an index.
    EXPECT_FALSE(font.GetGlyph(char(0x10))->m_bValid);
    EXPECT_FALSE(font.GetGlyph(char(0x04))->m_bValid);
}

TEST_F(PackedFontTest, LaterKerningRecordForAPairWins)
{
    std::vector<uint8_t> data =
        MakeFont('0', 8, 8, 8, kTwoGlyphs, {{'A', 'B', -3}, {'A', 'B', 2}}, MakeTga(8, 8));
    PackedFont font;
    ASSERT_TRUE(font.Parse(data.data(), unsigned(data.size())));
    // Both records stay in the list; only the map holds a single amount per pair, here the 2 that
    // came last.
    EXPECT_EQ(2u, font.GetKerningRecords().size());
    EXPECT_EQ(2, font.GetGlyph('A')->m_Kerning.at('B'));
}

TEST_F(PackedFontTest, HighByteCodesIndexTheUpperTable)
{
    std::vector<uint8_t> data = MakeFont('0', 8, 8, 8, {{0xE9, 0, 0, 0, 0, 4, 8, 5}}, {}, MakeTga(8, 8));
    PackedFont font;
    ASSERT_TRUE(font.Parse(data.data(), unsigned(data.size())));
    // 0xE9 is 233, but -23 as a signed char, so an index without the unsigned conversion would
    // fall before the table.
    EXPECT_EQ(&font.GetGlyphTable()[233], font.GetGlyph(char(0xE9)));
    EXPECT_TRUE(font.GetGlyph(char(0xE9))->m_bValid);
}

TEST_F(PackedFontTest, CountsReachingPastTheDataAreLoggedAndRejected)
{
    // The size is 32 + 2 * 32 + 8 + 274 (image) = 378 bytes. A cut at 50 therefore falls in the
    // first glyph record, and one 10 bytes before the end falls in the image.
    std::vector<uint8_t> good = MakeFont('0', 8, 8, 8, kTwoGlyphs, {{'A', 'B', -1}}, MakeTga(8, 8));
    struct TCase
    {
        const char* what;
        size_t field;  // header offset of a count to raise, or 0 to cut the data
        // 0xFFFFFFFF kerning records of 8 bytes wrap to 0xFFFFFFF8 in 32 bits, so a size sum of
        // that width could look small enough to fit.
        uint32_t value;
        size_t length;
    } cases[] = {
        {"glyph count", 24, 1000000, good.size()},
        {"kerning count", 28, 0xFFFFFFFF, good.size()},
        {"image size", 20, 0x7FFFFFFF, good.size()},
        {"cut in the glyph records", 0, 0, 50},
        {"cut in the image", 0, 0, good.size() - 10},
    };
    for (const TCase& c : cases)
    {
        std::vector<uint8_t> data = good;
        if (c.field)
            memcpy(&data[c.field], &c.value, 4);
        // Taken before parsing, so that only this case's message can match.
        size_t mark = LogMark();
        PackedFont font;
        EXPECT_FALSE(font.Parse(data.data(), unsigned(c.length))) << c.what;
        EXPECT_NE(std::string::npos, LogSince(mark).find("PackedFont: damaged font data")) << c.what;
        // Unlike the bare header, which leaves 256 entries, damaged counts are refused before a
        // table is left behind.
        EXPECT_TRUE(font.GetGlyphTable().empty()) << c.what;
        EXPECT_FALSE(font.GetGlyph('A')->m_bValid) << c.what;
    }

    // Zero image dimensions with glyphs would divide by zero.
    std::vector<uint8_t> flat = MakeFont('0', 8, 0, 8, kTwoGlyphs, {}, MakeTga(8, 8));
    // A new mark, or the messages of the cases above would satisfy the search.
    size_t mark = LogMark();
    PackedFont font;
    EXPECT_FALSE(font.Parse(flat.data(), unsigned(flat.size())));
    EXPECT_NE(std::string::npos, LogSince(mark).find("PackedFont: damaged font data"));
}

TEST_F(PackedFontTest, DamagedFontFilesGiveADefinedResult)
{
    std::vector<uint8_t> file = ReadFile(OVERLAY_NEWFONT);
    ASSERT_FALSE(file.empty());
    // Cut files: each is refused and leaves a font that measures nothing.
    for (size_t length : {size_t(0), size_t(5), size_t(32), size_t(1000), file.size() / 2, file.size() - 1})
    {
        std::vector<uint8_t> cut(file.begin(), file.begin() + length);
        ASSERT_TRUE(WriteFile("cut.fnt", cut));
        PackedFont font;
        EXPECT_FALSE(font.LoadFromFile("cut.fnt")) << length;
        CachedText text;
        text.SetFont(&font);
        EXPECT_EQ(0.0f, text.GetTextWidth(1.0f, "Hello")) << length;
    }
    // A damaged image inside a complete file: the texture fails, the
    // tables stay.
    std::vector<uint8_t> damaged = file;
    // 1048594 is 512 * 512 * 4 + 18: the image ends the file, and the overwritten 18 bytes are its
    // TGA header.
    size_t image = damaged.size() - 1048594;
    memset(&damaged[image], 0xFF, 18);
    ASSERT_TRUE(WriteFile("damaged.fnt", damaged));
    PackedFont font;
    EXPECT_FALSE(font.LoadFromFile("damaged.fnt"));
    EXPECT_EQ(nullptr, font.GetTexture());
}

TEST_F(PackedFontTest, MissingFontMeasuresNothing)
{
    PackedFont font;
    EXPECT_FALSE(font.LoadFromFile("no such font.fnt"));
    EXPECT_FALSE(font.LoadFromResource("NOSUCHFONT.FNT"));
    CachedText text;
    text.SetFont(&font);
    EXPECT_EQ(0.0f, text.GetTextWidth(1.0f, "Hello"));
    D3DXVECTOR2 at(10, 10);
    D3DXVECTOR4 white(1, 1, 1, 1);
    EXPECT_EQ(0, text.AddText("Hello", &at, &white, 1.0f));
    // Drawing must be harmless with no texture and no entries, and must count no quads.
    text.Draw();
    EXPECT_EQ(0, text.GetVisibleQuads());
}

TEST(PackColorTest, ChannelsClampAndRound)
{
    struct
    {
        float r, g, b, a;
        DWORD packed;
    } cases[] = {
        {1, 1, 1, 1, 0xFFFFFFFF},
        {0, 0, 0, 0, 0x00000000},
        {2.0f, -1.0f, 0.5f, 0.25f, 0x40FF0080},
        {0.999f, 0.001f, 0.0019f, 1.0f, 0xFFFF0000},
    };
    // 2.0 clamps to 255 and -1.0 to 0. The rest round to nearest: 0.5 * 255 = 127.5 gives 0x80,
    // 0.25 * 255 = 63.75 gives 0x40, and 0.0019 * 255 = 0.48 gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(c.packed, PackColorARGB(c.r, c.g, c.b, c.a)) << c.r << " " << c.g << " " << c.b << " " << c.a;
}
}
