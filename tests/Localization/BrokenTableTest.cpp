// Built three times: without a language table, with a damaged one and with
// an empty one. The program must start, say why in the log and translate
// nothing.
#include "Engine/Localization.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

// Has to run before any other use of g_Localization in the process: the start-up error is written
// at that first use, and an earlier one would take the line before this LogWatch could count it.
TEST(BrokenTable, StartUpFailureIsLoggedAtTheFirstUse)
{
    LogWatch log;
    EXPECT_EQ("", g_Localization.GetLanguageTag());  // the first use since start-up
    EXPECT_EQ(1, log.Count(STARTUP_ERROR)) << log.Text();
    EXPECT_EQ(1, log.Lines());
    EXPECT_EQ("", g_Localization.GetLanguageName());
    EXPECT_EQ(0u, g_Localization.GetCodepage());
    EXPECT_EQ(1, log.Lines()) << "written once";
}

TEST(BrokenTable, TranslationsGiveTheTextBack)
{
    LogWatch log;
    EXPECT_FALSE(g_Localization.SelectLanguage("en"));
    EXPECT_FALSE(g_Localization.SelectTextBlock("Screensaver"));
    EXPECT_EQ("Exit", Translate("Exit"));
    std::string out;
    EXPECT_FALSE(g_Localization.Translate("Exit", &out));
    EXPECT_EQ("Exit", out);
    // The wide and code page forms answer with a fixed text where Translate gives the key back.
    EXPECT_EQ(L"translate me!", g_Localization.TranslateW("Exit"));
    EXPECT_EQ("translate me!", g_Localization.TranslateToCodepage("Exit"));
    EXPECT_EQ(0, log.Count("Can't translate"));
}

TEST(BrokenTable, DiskTablesThatCannotServe)
{
    const struct
    {
        const char* what;
        const char* text;
        const char* logged;
    } cases[] = {
        {"not XML", "<Root><Languages>", "could not be read"},
        {"no Root", "<Other/>", "no Root/Languages/Language"},
        {"no Languages", "<Root><TextBlock Tag=\"x\"/></Root>", "no Root/Languages/Language"},
        {"no Language", "<Root><Languages/></Root>", "no Root/Languages/Language"},
    };
    for (const auto& c : cases)
    {
        // The file is written anew and read by a fresh table for each case, so nothing carries
        // over from the case before.
        WriteTestFile("table.xml", c.text);
        CLocalization table;
        LogWatch log;
        // Load fails outright because the built-in table of this program cannot stand in. With a
        // good built-in table an unreadable disk file still ends in true.
        EXPECT_FALSE(table.Load("table.xml")) << c.what;
        EXPECT_EQ(1, log.Count(c.logged)) << c.what << ": " << log.Text();
        EXPECT_EQ("", table.GetLanguageTag()) << c.what;
    }
}

TEST(BrokenTable, AGoodDiskTableStillLoads)
{
    WriteTestFile("good.xml",
                  "<Root><Languages><Language Tag=\"de\" Codepage=\"1252\" Name=\"Deutsch\"/></Languages>"
                  "<TextBlock Tag=\"B\"><Var Tag=\"Exit\"><String Lang=\"de\" Text=\"Beenden\"/></Var>"
                  "</TextBlock></Root>");
    CLocalization table;
    ASSERT_TRUE(table.Load("good.xml"));
    std::string out;
    // No selection is needed first: Load makes the first language and the first block current,
    // here "de" and "B".
    EXPECT_TRUE(table.Translate("Exit", &out));
    EXPECT_EQ("Beenden", out);
}
