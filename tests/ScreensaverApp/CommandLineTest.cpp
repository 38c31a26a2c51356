// The command line, the special starts, the log file's place, the language
// value and the check of loaded settings values, as tables.
#include "Engine/ScreensaverApp.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SettingsTree.h"

#include "ScreensaverTestSupport.h"

#include <gtest/gtest.h>

using namespace ScreensaverSettings;

// Checks functions that turn text and settings values into decisions, mostly by running a table of
// inputs through one call and comparing the result. Table rows stream their input into the failure
// message, so a broken row can be told from the others. Most tests need no state. The test of
// stored values works on a settings tree whose defaults must be collected before the values are
// changed, and the text scale test sets a width on an app object before each query.
TEST(CommandLineTest, WallpaperAndAutorunSwitchesAreCaseSensitiveSubstrings)
{
    // A switch counts wherever its two characters occur, so "/away" turns autorun on through its
    // "/a", while "/TESTINGMODE=1,2,3" holds neither "/w" nor "/a". The quoted path has only
    // backslashes and so adds no match of its own.
    const struct
    {
        const char* text;
        bool wallpaper;
        bool autorun;
    } cases[] = {
        {"", false, false},
        {"/w", true, false},
        {"/W", false, false},
        {"/s", false, false},
        {"/w /a", true, true},
        {"/a", false, true},
        {"/A /W", false, false},
        {"x/wallpaper", true, false},  // inside another word
        {"/away", false, true},
        {"-w", false, false},
        {"\"C:\\Program Files\\x.exe\" /w", true, false},
        {"/TESTINGMODE=1,2,3", false, false},
    };
    for (const auto& c : cases)
    {
        ScreensaverCommandLine parsed = ParseScreensaverCommandLine(c.text);
        EXPECT_EQ(c.wallpaper, parsed.bWallpaperMode) << c.text;
        EXPECT_EQ(c.autorun, parsed.bAutorun) << c.text;
    }
}

TEST(CommandLineTest, SpecialStartsAreFoundAnywhereAndNoResWins)
{
    // The row with both switches names /SHOWEXCEPTION first and still expects ShowNoRes, so
    // precedence does not depend on the order in the text. A match inside the quoted program path
    // counts too.
    const struct
    {
        const char* text;
        SpecialStart start;
    } cases[] = {
        {"\"C:\\x\\Tickwell 3D Screensaver.exe\"", SpecialStart::None},
        {"\"C:\\x\\Tickwell 3D Screensaver.exe\" /SHOWNORES", SpecialStart::ShowNoRes},
        {"\"C:\\x\\Tickwell 3D Screensaver.exe\" /SHOWEXCEPTION", SpecialStart::ShowException},
        {"\"C:\\x\\Tickwell 3D Screensaver.exe\" /SHOWEXCEPTION /SHOWNORES", SpecialStart::ShowNoRes},
        {"\"C:\\/SHOWEXCEPTION\\prog.exe\"", SpecialStart::ShowException},
        {"/showexception", SpecialStart::None},
        {"/SHOWNORESX", SpecialStart::ShowNoRes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.start, GetSpecialStart(c.text)) << c.text;
}

TEST(CommandLineTest, TheLogFileLiesInLogsRootDirWithOrWithoutItsBackslash)
{
    EXPECT_EQ("D:\\logs\\Tickwell.log", BuildLogFilePath("D:\\logs", "C:\\windows\\system32", "Tickwell"));
    EXPECT_EQ("D:\\logs\\Tickwell.log", BuildLogFilePath("D:\\logs\\", "C:\\windows\\system32", "Tickwell"));
    // An empty logs folder falls back to the second argument, here the system folder.
    EXPECT_EQ("C:\\windows\\system32\\Tickwell.log", BuildLogFilePath("", "C:\\windows\\system32", "Tickwell"));
    // The file of an instance whose usual one the other mode's instance writes.
    EXPECT_EQ("D:\\logs\\Tickwell.wallpaper.log",
              BuildLogFilePath("D:\\logs", "C:\\windows\\system32", "Tickwell", "wallpaper"));
}

TEST(CommandLineTest, OnlyTheExactStringFormsSelectALanguage)
{
    // Whatever misses the exact form falls back to "en": another case, a trailing space, a missing
    // "3: " prefix, another type number or no text at all.
    const struct
    {
        const char* raw;
        const char* tag;
    } cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: en", "en"}, {"de", "en"},
        {"3: DE", "en"}, {"3: de ", "en"}, {"2: 1", "en"}, {"", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tag, LanguageFromValue(c.raw)) << c.raw;
}

TEST(CommandLineTest, OnlyTheMonitorIndexIsBounded)
{
    const ValueRange* range = FindValueRange("CurMonitor");
    // A fatal check, since the next lines read through the pointer.
    ASSERT_NE(nullptr, range);
    EXPECT_EQ(0, range->iMin);
    EXPECT_EQ(8, range->iMax);
    // The last name differs from the bounded one only in case, so the lookup has to be
    // case-sensitive.
    for (const char* name : {"GammaControl", "SoundsVolumePercentage", "MonitorAspectRatio", "GraphicsQuality",
                             "CameraSpeed", "AntialisingLevel", "ModeWidth0", "ShowFPS", "Language", "curmonitor"})
        EXPECT_EQ(nullptr, FindValueRange(name)) << name;
}

TEST(CommandLineTest, StoredValuesStayAsStoredButTheMonitorIndex)
{
    Node settings;
    settings.Get("GammaControl") = NodeValue(50);
    settings.Get("DisableOnMouseActivate") = NodeValue(1);
    settings.Get("CurMonitor") = NodeValue(0);
    // Taken while CurMonitor is still 0, because that is the value the check must restore later.
    // MonitorAspectRatio is not in the tree yet and so is given a value below without having one
    // here.
    const std::map<std::string, int> defaults = CollectDefaults(settings);

    settings.Get("GammaControl") = NodeValue(250);
    settings.Get("DisableOnMouseActivate") = NodeValue(1.0f);  // a float reads as 0
    settings.Get("MonitorAspectRatio") = NodeValue("x");
    settings.Get("CurMonitor") = NodeValue(-1);

    // Set after the preparation, so that the search at the end covers just what the validation
    // logs.
    CLogMark mark;
    // The result matches the single value replaced: CurMonitor at -1 lies below its minimum of 0.
    // GammaControl keeps 250 although its default was 50, as it has no range.
    EXPECT_EQ(1, ValidateSettings(&settings, defaults));
    EXPECT_EQ(250, settings.Get("GammaControl").GetInt());
    EXPECT_EQ(0, settings.Get("DisableOnMouseActivate").GetInt());
    EXPECT_EQ(NodeValue::TYPE_FLOAT, settings.Get("DisableOnMouseActivate").GetType());
    EXPECT_EQ(0, settings.Get("MonitorAspectRatio").GetInt());
    EXPECT_EQ(0, settings.Get("CurMonitor").GetInt());
    EXPECT_NE(std::string::npos,
              mark.Since().find("Warning: setting \"CurMonitor\" is out of range; using its default 0\n"));
}

TEST(CommandLineTest, TheTextScaleFollowsTheBackBufferWidth)
{
    CTestScreensaverApp app;
    // The widths sit on the edges of the bands: 640 still gets 1.5 and 641 already 1.35, and 1280
    // still gets 1.1 while 1281 gets 1.0.
    const struct
    {
        UINT width;
        float scale;
    } cases[] = {{640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}, {2560, 1.0f}};
    for (const auto& c : cases)
    {
        app.SetBackBufferWidthForTest(c.width);
        EXPECT_FLOAT_EQ(c.scale, app.GetTextScale()) << c.width;
    }
}
