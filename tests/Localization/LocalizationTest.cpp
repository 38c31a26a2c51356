/*
 * Checks how CLocalization chooses a language and a text block, looks keys up in them and answers
 * when nothing is found, first on the process-wide table and then on separate tables loaded from
 * disk. A lookup depends on the current language and block, so selections come before
 * translations, and a Load or Init resets them. Results are compared as code page bytes, wide text
 * and UTF-8, because the functions differ in form and in what they return for an unknown key.
 * LogWatch objects count the log lines written since they were made, which shows both what is
 * reported and what stays silent.
 */
#include "Engine/Localization.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Every test leaves the process-wide table as start-up made it.
class GlobalTable : public ::testing::Test
{
protected:
    // Later tests of the fixture rely on this state without selecting it themselves. The block
    // chosen is the renderer's, not the settings block that is current right after start-up.
    void TearDown() override
    {
        EXPECT_TRUE(g_Localization.SelectLanguage("en"));
        EXPECT_TRUE(g_Localization.SelectTextBlock("Screensaver"));
    }
};

// A second table, as a disk file.
const char* const kExtraTable =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Root>\n"
    "  <Languages>\n"
    "    <Language Tag=\"xx\" Codepage=\"1252\" Name=\"Test\"/>\n"
    "    <Language Tag=\"de\" Name=\"No code page\"/>\n"
    "  </Languages>\n"
    "  <TextBlock Tag=\"Extra\">\n"
    "    <Var Tag=\"Twice\"><String Lang=\"xx\" Text=\"first\"/><String Lang=\"xx\" Text=\"last\"/></Var>\n"
    "    <Var Tag=\"Other language only\"><String Lang=\"de\" Text=\"nur Deutsch\"/></Var>\n"
    "    <Var Tag=\"No text\"><String Lang=\"xx\"/></Var>\n"
    "    <Var Tag=\"Later\"/>\n"
    "    <Var Tag=\"Later\"><String Lang=\"xx\" Text=\"found later\"/></Var>\n"
    "    <Var Tag=\"Gr&#xfc;&#xdf;e\"><String Lang=\"xx\" Text=\"Gr&#xfc;&#xdf;e &#x20ac;\"/></Var>\n"
    "  </TextBlock>\n"
    "</Root>\n";
}

// Has to be the first test to run on the global table: TearDown selects "Screensaver", after which
// the start-up block checked here is no longer current.
TEST_F(GlobalTable, StartUpLoadsTheBuiltInTableWithEnglish)
{
    LogWatch log;
    EXPECT_EQ("en", g_Localization.GetLanguageTag());
    EXPECT_EQ("English", g_Localization.GetLanguageName());
    EXPECT_EQ(1252u, g_Localization.GetCodepage());
    // The settings program's block comes first in the table.
    EXPECT_EQ("Screensaver Settings Dialog", g_Localization.GetTextBlockTag());
    EXPECT_EQ(0, log.Lines());
}

TEST_F(GlobalTable, TranslatesIntoTheLanguagesCodePage)
{
    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    // Translate returns bytes of the language's own code page: FC is ü in page 1252, and the
    // Russian text below is in page 1251.
    EXPECT_EQ("Nicht gen\xFCgend Arbeitsspeicher.", Translate("Not enough memory."));
    ASSERT_TRUE(g_Localization.SelectLanguage("ru"));
    EXPECT_EQ(1251u, g_Localization.GetCodepage());
    EXPECT_EQ("\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xEF\xE0\xEC\xFF\xF2\xE8.",
              Translate("Not enough memory."));
    ASSERT_TRUE(g_Localization.SelectLanguage("fr"));
    EXPECT_EQ("M\xE9moire insuffisante.", Translate("Not enough memory."));
    ASSERT_TRUE(g_Localization.SelectLanguage("en"));
    EXPECT_EQ("Not enough memory.", Translate("Not enough memory."));
    // Format texts keep their format.
    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    EXPECT_EQ("Laden... %.1i%%", Translate("Loading... %.1i%%"));
    // Leading blanks are part of keys and texts.
    EXPECT_EQ("  bewegen", Translate("  around"));
}

TEST_F(GlobalTable, UnknownTextsAreLoggedAndGivenBack)
{
    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    LogWatch log;
    EXPECT_EQ("No such text", Translate("No such text"));
    EXPECT_EQ(1, log.Count("Can't translate string \"No such text\"\n"));
    EXPECT_EQ(1, log.Lines());

    // A long text is logged whole, its line ended.
    const std::string longText(2000, 'w');
    // A second watch starts its count at zero, while the first one already holds a line.
    LogWatch longLog;
    EXPECT_EQ(longText, Translate(longText));
    EXPECT_EQ(1, longLog.Count("Can't translate string \"" + longText + "\"\n"));
    EXPECT_EQ(1, longLog.Lines());
    EXPECT_TRUE(g_Log.m_bLineStart);

    // Keys match exactly.
    EXPECT_EQ("Starten", Translate("Start"));
    // A trailing blank or another case makes a different key, so the text comes back unchanged
    // instead of as "Starten".
    EXPECT_EQ("Start ", Translate("Start "));
    EXPECT_EQ("start", Translate("start"));

    // The empty key is in the table: no log line.
    LogWatch quiet;
    // Starts as "x" to show that the call really writes the empty result. The return value of true
    // tells an empty translation from an unknown key.
    std::string out = "x";
    EXPECT_TRUE(g_Localization.Translate("", &out));
    EXPECT_EQ("", out);
    EXPECT_EQ(0, quiet.Lines());
}

TEST_F(GlobalTable, SelectionIsExact)
{
    EXPECT_FALSE(g_Localization.SelectLanguage("EN"));
    EXPECT_FALSE(g_Localization.SelectLanguage("english"));
    EXPECT_EQ("en", g_Localization.GetLanguageTag());
    EXPECT_FALSE(g_Localization.SelectTextBlock("screensaver"));
    // The block was left by the TearDown of an earlier test. A refused selection keeps the current
    // one.
    EXPECT_EQ("Screensaver", g_Localization.GetTextBlockTag());
}

TEST_F(GlobalTable, WideAndCodePageTranslations)
{
    ASSERT_TRUE(g_Localization.SelectLanguage("ru"));
    // The same word in two forms: U+0421 in the wide text is the byte D1 in page 1251.
    EXPECT_EQ(L"- \x0421\x043f\x0440\x0430\x0432\x043a\x0430", g_Localization.TranslateW("- Help"));
    EXPECT_EQ("- \xD1\xEF\xF0\xE0\xE2\xEA\xE0", g_Localization.TranslateToCodepage("- Help"));
    // For an unknown key these two return a fixed text, unlike Translate. The empty key below is
    // known and therefore gives an empty text.
    EXPECT_EQ(L"translate me!", g_Localization.TranslateW("- Unknown"));
    EXPECT_EQ("translate me!", g_Localization.TranslateToCodepage("- Unknown"));
    EXPECT_EQ(L"", g_Localization.TranslateW(""));
    EXPECT_EQ("", g_Localization.TranslateToCodepage(""));
    // A line break in the table reaches the text.
    std::wstring wide = g_Localization.TranslateW(
        "No hardware-accelerated Direct3D devices were found.\nPlease refer to "
        "https://www.quorvane.com/support");
    EXPECT_NE(std::wstring::npos, wide.find(L".\n"));
}

TEST_F(GlobalTable, TranslatesAWindowAndItsChildren)
{
    HWND window = CreateWindowExA(0, "STATIC", "Exit", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    HWND start = CreateWindowExA(0, "STATIC", "Start", WS_CHILD, 0, 0, 50, 20, window, nullptr, nullptr, nullptr);
    HWND unknown = CreateWindowExA(0, "STATIC", "Unknown", WS_CHILD, 0, 20, 50, 20, window, nullptr, nullptr, nullptr);
    HWND stop = CreateWindowExA(0, "STATIC", "Stop", WS_CHILD, 0, 40, 50, 20, window, nullptr, nullptr, nullptr);
    // "Restart" is a key of the table, so its unchanged text shows that the window was passed
    // over, not that the lookup failed.
    HWND grandchild = CreateWindowExA(0, "STATIC", "Restart", WS_CHILD, 0, 0, 50, 20, stop, nullptr, nullptr, nullptr);
    ASSERT_TRUE(start && unknown && stop && grandchild);

    ASSERT_TRUE(g_Localization.SelectLanguage("fr"));
    g_Localization.TranslateWindow(window);
    // Reads through the system's ANSI code page, so the bytes expected below hold where é is E9
    // and ê is EA, as in page 1252.
    auto text = [](HWND w) {
        char buffer[256] = {};
        GetWindowTextA(w, buffer, sizeof(buffer));
        return std::string(buffer);
    };
    EXPECT_EQ("Quitter", text(window));
    EXPECT_EQ("D\xE9marrer", text(start));
    // A window whose text is no key keeps it and does not get "translate me!".
    EXPECT_EQ("Unknown", text(unknown));
    EXPECT_EQ("Arr\xEAter", text(stop));
    EXPECT_EQ("Restart", text(grandchild)) << "grandchildren are not visited";
    // Destroying the parent destroys its children and the grandchild too.
    DestroyWindow(window);
}

TEST_F(GlobalTable, WideTranslationsReadRightOnAnyCodePage)
{
    // Russian on a Western system and French on a Russian one: the wide
    // text does not pass through the system's ANSI code page.
    ASSERT_TRUE(g_Localization.SelectTextBlock("Screensaver"));
    for (const char* language : {"ru", "fr", "de", "en"})
    {
        ASSERT_TRUE(g_Localization.SelectLanguage(language));
        std::wstring out;
        EXPECT_TRUE(g_Localization.TranslateWide("Not enough memory.", &out)) << language;
        // The wide, short and UTF-8 forms must all agree on a known key. They part only on an
        // unknown one, where TranslateWide gives back the key itself and TranslateW its fixed
        // text.
        EXPECT_EQ(g_Localization.TranslateW("Not enough memory."), out) << language;
        EXPECT_EQ(out, TranslateWide("Not enough memory."));
        EXPECT_EQ(WideToUtf8(out), TranslateUtf8("Not enough memory."));
    }
    ASSERT_TRUE(g_Localization.SelectLanguage("ru"));
    EXPECT_EQ(L"\x041d\x0435\x0434\x043e\x0441\x0442\x0430\x0442\x043e\x0447\x043d\x043e \x043f\x0430\x043c\x044f\x0442\x0438.",
              TranslateWide("Not enough memory."));
    // Unknown: the text itself, logged once.
    LogWatch log;
    std::wstring out = L"x";
    EXPECT_FALSE(g_Localization.TranslateWide("No such text", &out));
    EXPECT_EQ(L"No such text", out);
    EXPECT_EQ(1, log.Count("Can't translate string \"No such text\"\n"));
    // The conversions both ways.
    EXPECT_EQ("Fran\xC3\xA7" "ais", WideToUtf8(L"Fran\x00e7" "ais"));
    EXPECT_EQ(L"\x0420\x0443\x0441", Utf8ToWide("\xD0\xA0\xD1\x83\xD1\x81"));
    EXPECT_EQ(L"", Utf8ToWide(""));
}

TEST_F(GlobalTable, AWindowsTextsAreTranslatedThroughTheWideFunctions)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"Exit", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    HWND start = CreateWindowExW(0, L"STATIC", L"Start", WS_CHILD, 0, 0, 50, 20, window, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, start);
    ASSERT_TRUE(g_Localization.SelectTextBlock("Screensaver"));
    ASSERT_TRUE(g_Localization.SelectLanguage("ru"));
    g_Localization.TranslateWindow(window);
    // Read with the wide function, since Russian letters would be lost on the way through a
    // Western ANSI code page.
    auto text = [](HWND w) {
        wchar_t buffer[256] = {};
        GetWindowTextW(w, buffer, 256);
        return std::wstring(buffer);
    };
    const std::wstring exit = L"\x0412\x044b\x0445\x043e\x0434";
    EXPECT_EQ(exit, text(window));
    EXPECT_EQ(g_Localization.TranslateW("Start"), text(start));
    EXPECT_NE(L"Start", text(start));
    // A translated text is a key no more: a second pass leaves it, saying so.
    LogWatch log;
    // The windows now hold Russian texts, and TranslateWindow looks up what a window shows, not
    // the key it once had. Both lookups fail, giving one log line for each of the two windows. To
    // change language, the original texts have to be set again first.
    ASSERT_TRUE(g_Localization.SelectLanguage("de"));
    g_Localization.TranslateWindow(window);
    EXPECT_EQ(exit, text(window));
    EXPECT_EQ(2, log.Lines());
    DestroyWindow(window);
}

TEST(SecondTable, AddsItsLanguagesAndBlocksBehind)
{
    WriteTestFile("extra.xml", kExtraTable);
    CLocalization table;
    // The order of the loads decides which table is searched first: with the built-in one in
    // front, "ru" and the settings block are current after the second load.
    ASSERT_TRUE(table.Load(""));  // the built-in table
    ASSERT_TRUE(table.Load("extra.xml"));
    // After a load the first language and block of all tables are current.
    EXPECT_EQ("ru", table.GetLanguageTag());
    EXPECT_EQ("Screensaver Settings Dialog", table.GetTextBlockTag());
    ASSERT_TRUE(table.SelectTextBlock("Extra"));
    ASSERT_TRUE(table.SelectLanguage("xx"));

    std::string out;
    EXPECT_TRUE(table.Translate("Twice", &out));
    EXPECT_EQ("last", out) << "Translate takes the last text of a language";
    EXPECT_EQ(L"first", table.TranslateW("Twice")) << "TranslateW the first";
    // The first Var "Later" has no text, so the search goes on to the second Var of that name.
    EXPECT_EQ(L"found later", table.TranslateW("Later"));
    EXPECT_TRUE(table.Translate("Later", &out));
    EXPECT_EQ("found later", out);

    // A Var without a text for the language is no translation.
    LogWatch log;
    // "Other language only" has just a "de" text and "No text" a String without a Text attribute.
    // Both count as unknown: the key comes back and a line is logged.
    EXPECT_FALSE(table.Translate("Other language only", &out));
    EXPECT_EQ("Other language only", out);
    EXPECT_FALSE(table.Translate("No text", &out));
    EXPECT_EQ(2, log.Count("Can't translate"));
    EXPECT_EQ(L"translate me!", table.TranslateW("No text"));

    // "de" of the first table is found before the second table's "de".
    ASSERT_TRUE(table.SelectLanguage("de"));
    // The second table's "de" is named "No code page", so this name shows which of the two was
    // selected.
    EXPECT_EQ("Deutsch", table.GetLanguageName());
}

TEST(SecondTable, TextsOutsideAsciiUseTheCodePages)
{
    WriteTestFile("extra.xml", kExtraTable);
    CLocalization table;
    ASSERT_TRUE(table.Load("extra.xml"));
    ASSERT_TRUE(table.SelectTextBlock("Extra"));
    EXPECT_EQ("xx", table.GetLanguageTag());
    // TranslateW and TranslateToCodepage take the key as UTF-8. The euro sign U+20AC in the result
    // becomes the single byte 80 in page 1252.
    EXPECT_EQ(L"Gr\xfc\xdf" L"e \x20ac", table.TranslateW("Gr\xC3\xBC\xC3\x9F" "e"));
    EXPECT_EQ("Gr\xFC\xDF" "e \x80", table.TranslateToCodepage("Gr\xC3\xBC\xC3\x9F" "e"));
    // Translate reads its key in the system's ANSI code page, and the bytes FC and DF mean üß only
    // where that page suits.
    if (GetACP() == 1252)
    {
        std::string out;
        EXPECT_TRUE(table.Translate("Gr\xFC\xDF" "e", &out));  // an ANSI key
        EXPECT_EQ("Gr\xFC\xDF" "e \x80", out);
    }
    // A language without a code page converts through the system's ANSI page.
    ASSERT_TRUE(table.SelectLanguage("de"));
    // A missing Codepage attribute is read as 0, which is CP_ACP to the Windows conversion
    // functions.
    EXPECT_EQ(0u, table.GetCodepage());
}

TEST(SecondTable, ADamagedDiskFileFallsBackToTheBuiltInTable)
{
    WriteTestFile("damaged.xml", "<Root><Languages><Language Tag=\"xx\"");
    CLocalization table;
    LogWatch log;
    // Load still succeeds because the built-in table takes the place of the unreadable file. Only
    // the log tells the two cases apart, and nothing of the damaged file can be selected.
    ASSERT_TRUE(table.Load("damaged.xml"));
    EXPECT_EQ(1, log.Count("could not be read"));
    EXPECT_EQ("ru", table.GetLanguageTag());
    EXPECT_FALSE(table.SelectLanguage("xx"));
}

TEST(SecondTable, InitStartsOverWithEnglish)
{
    WriteTestFile("extra.xml", kExtraTable);
    CLocalization table;
    ASSERT_TRUE(table.Load("extra.xml"));
    // Init drops the tables loaded before, so "Extra" is gone, and selects English, where Load
    // alone would leave the first language, "ru", current.
    ASSERT_TRUE(table.Init(""));
    EXPECT_EQ("en", table.GetLanguageTag());
    EXPECT_FALSE(table.SelectTextBlock("Extra"));

    CLocalization& global = InitLocalization("");
    EXPECT_EQ(&g_Localization, &global);
    EXPECT_EQ("en", global.GetLanguageTag());
    EXPECT_EQ("Screensaver Settings Dialog", global.GetTextBlockTag());
    // This test has no fixture to tidy up after it, so the renderer's block is selected again
    // here.
    EXPECT_TRUE(global.SelectTextBlock("Screensaver"));
}

TEST(Conversions, LongTextsAreNotCut)
{
    std::string text(5000, 'a');
    text += "\xC3\xA9";  // é
    std::string converted = Utf8ToCodepage(text.c_str(), 1252);
    // The 5000 letters stay one byte each and the two UTF-8 bytes of é become the one byte E9,
    // which makes 5001. A fixed buffer on the way would show as a shorter result.
    EXPECT_EQ(5001u, converted.size());
    EXPECT_EQ('\xE9', converted.back());
    EXPECT_EQ("", Utf8ToCodepage("", 1252));
    if (GetACP() == 1252)
    {
        EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e", AnsiToUtf8("Gr\xFC\xDF" "e"));
    }
    EXPECT_EQ(std::string(2000, 'b'), AnsiToUtf8(std::string(2000, 'b').c_str()));
}
