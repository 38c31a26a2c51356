// The command line, the special starts, the log file's place, the language
// value and the check of loaded settings values, as tables.
#include "Engine/ScreensaverApp.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SettingsTree.h"

#include "ScreensaverTestSupport.h"

#include <gtest/gtest.h>

using namespace ScreensaverSettings;

TEST(CommandLineTest, WallpaperAndAutorunSwitchesAreCaseSensitiveSubstrings)
{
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
    EXPECT_EQ("C:\\windows\\system32\\Tickwell.log", BuildLogFilePath("", "C:\\windows\\system32", "Tickwell"));
}

TEST(CommandLineTest, OnlyTheExactStringFormsSelectALanguage)
{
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

TEST(CommandLineTest, CheckedValuesAndTheirRanges)
{
    const struct
    {
        const char* name;
        bool checked;
        int min;
        int max;
    } cases[] = {
        {"GammaControl", true, 0, 100},      {"SoundsVolumePercentage", true, 0, 100},
        {"MonitorAspectRatio", true, 0, 5},  {"GraphicsQuality", true, 0, 4},
        {"CurMonitor", true, 0, 8},          {"ModeWidth0", true, 0, 16384},
        {"ModeHeight12", true, 0, 16384},    {"UseDesktopRes3", true, INT_MIN, INT_MAX},
        {"ShowFPS", true, INT_MIN, INT_MAX}, {"ModeWidth", false, 0, 0},
        {"ModeWidthX", false, 0, 0},         {"Language", false, 0, 0},
        {"PlayList", false, 0, 0},           {"showfps", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        const ValueRange* range = FindValueRange(c.name);
        ASSERT_EQ(c.checked, range != nullptr) << c.name;
        if (range)
        {
            EXPECT_EQ(c.min, range->iMin) << c.name;
            EXPECT_EQ(c.max, range->iMax) << c.name;
        }
    }
}

TEST(CommandLineTest, DamagedValuesFallBackToTheirDefaultsWithALogLine)
{
    Node settings;
    settings.Get("GammaControl") = NodeValue(50);
    settings.Get("MusicVolumePercentage") = NodeValue(100);
    settings.Get("ShowFPS") = NodeValue(0);
    const std::map<std::string, int> defaults = CollectDefaults(settings);

    settings.Get("GammaControl") = NodeValue(250);           // out of range
    settings.Get("MusicVolumePercentage") = NodeValue("x");  // a string
    settings.Get("ShowFPS") = NodeValue(0.5f);               // a float
    settings.Get("CurMonitor") = NodeValue(-1);              // no default: emptied
    settings.Get("ModeWidth0") = NodeValue(1024);            // fine
    settings.Get("WidescreenMode") = NodeValue(7);           // a switch: any int
    settings.Get("Language") = NodeValue("de");              // not checked

    CLogMark mark;
    EXPECT_EQ(4, ValidateSettings(&settings, defaults));
    EXPECT_EQ(50, settings.Get("GammaControl").GetInt());
    EXPECT_EQ(100, settings.Get("MusicVolumePercentage").GetInt());
    EXPECT_TRUE(settings.HasValue("ShowFPS", NodeValue::TYPE_INT));
    EXPECT_EQ(0, settings.Get("ShowFPS").GetInt());
    EXPECT_FALSE(settings.HasValue("CurMonitor", NodeValue::TYPE_INT));
    EXPECT_EQ(1024, settings.Get("ModeWidth0").GetInt());
    EXPECT_EQ(7, settings.Get("WidescreenMode").GetInt());
    EXPECT_EQ("de", settings.Get("Language").GetString());

    const std::string log = mark.Since();
    EXPECT_NE(std::string::npos, log.find("Warning: setting \"GammaControl\" is out of range; using its default 50\n"));
    EXPECT_NE(std::string::npos,
              log.find("Warning: setting \"MusicVolumePercentage\" is not an int; using its default 100\n"));
    EXPECT_NE(std::string::npos, log.find("Warning: setting \"CurMonitor\" is out of range; ignoring it\n"));
}

TEST(CommandLineTest, TheTextScaleFollowsTheBackBufferWidth)
{
    CTestScreensaverApp app;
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
