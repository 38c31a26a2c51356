/*
 * Takes each text of the language table from UTF-8 through UTF-16 to the single byte that indexes
 * a font, and asks that font for a valid glyph. Both fonts are loaded before the loop, and the
 * entry's language picks the font and the code page together.
 */
#include "Engine/PackedFont.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <windows.h>

using namespace OverlayTest;

namespace
{
class LanguageCoverageTest : public COverlaySuite<>
{
};

// Every text of the language table has a glyph for each of its characters
// in the font of its language, in the language's code page.
TEST_F(LanguageCoverageTest, EveryTextOfTheLanguageTableHasItsGlyphs)
{
    pugi::xml_document table;
    ASSERT_TRUE(table.load_file(OVERLAY_LANGUAGES));
    PackedFont latin, cyrillic;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));

    int checked = 0;
    for (pugi::xpath_node node : table.select_nodes("//String"))
    {
        std::string lang = node.node().attribute("Lang").value();
        std::string text = node.node().attribute("Text").value();
        const bool ru = lang == "ru";
        const UINT codePage = ru ? 1251 : 1252;
        // A length of -1 makes the count include the terminating null: "Hi" gives 3. The resize
        // below drops that null again, and an empty text ends up with no characters.
        int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        std::wstring wide(size_t(wideLength), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), wideLength);
        wide.resize(wide.size() - 1);
        for (wchar_t ch : wide)
        {
            if (ch < L' ')
                continue;  // line breaks of message-box texts
            char narrow = 0;
            BOOL lost = FALSE;
            ASSERT_EQ(1, WideCharToMultiByte(codePage, 0, &ch, 1, &narrow, 1, nullptr, &lost));
            // Without this test a character missing from the code page would be replaced by the
            // default one, whose glyph could be valid and hide the loss.
            ASSERT_FALSE(lost) << lang << ": U+" << std::hex << int(ch) << " in \"" << text << "\"";
            PackedFont& font = ru ? cyrillic : latin;
            EXPECT_TRUE(font.GetGlyph(narrow)->m_bValid)
                << lang << ": U+" << std::hex << int(ch) << " in \"" << text << "\"";
            ++checked;
        }
    }
    // Guards against passing with nothing tested, for example when the query matches no nodes.
    EXPECT_GT(checked, 1000);
}
}
