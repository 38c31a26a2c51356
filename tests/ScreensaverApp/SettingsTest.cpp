// The settings read from the product's real registry key: defaults, stored
// values, damaged values, the copies into the framework, the language and
// the developer switches. The key is saved before and restored after each
// test; CTest runs these tests alone on the key.
#include "Engine/ScreensaverSettings.h"

#include "ScreensaverTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture for each test, so each one starts from an empty key and the
// guard's destructor runs after the test body, also when an assertion has ended it early.
class SettingsTest : public ::testing::Test
{
protected:
    // m_Key is initialised before this body runs, so the original values are already saved when
    // they are cleared.
    SettingsTest() { m_Key.Clear(); }

    int Int(CTestScreensaverApp& app, const char* name) { return app.m_Settings.Get(name).GetInt(); }
    // GetInt also gives 0 for a value of another type, so this check is what tells a real 0 from
    // an absent or mistyped setting.
    bool HasInt(CTestScreensaverApp& app, const char* name)
    {
        return app.m_Settings.HasValue(name, NodeValue::TYPE_INT);
    }

    CRegistryGuard m_Key{HKEY_LOCAL_MACHINE, kRealSettingsKey};
};
}

TEST_F(SettingsTest, AFreshInstallationReadsTheDefaults)
{
    CTestScreensaverApp app;
    // The mark is set after the application is built, so log text from its constructor is not part
    // of what is searched.
    CLogMark mark;
    EXPECT_EQ(0, app.ReadSettings());
    const struct
    {
        const char* name;
        int value;
    } defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},          {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
    };
    for (const auto& d : defaults)
    {
        EXPECT_TRUE(HasInt(app, d.name)) << d.name;
        EXPECT_EQ(d.value, Int(app, d.name)) << d.name;
    }
    // Graphics quality has no default: it stays without an int value after reading, and the log
    // check below shows that reading does not trigger the autodetection.
    EXPECT_FALSE(HasInt(app, "GraphicsQuality"));
    EXPECT_EQ(0, Int(app, "CurMonitor"));
    const std::string log = mark.Since();
    EXPECT_NE(std::string::npos, log.find("Reading m_Settings\n"));
    EXPECT_EQ(std::string::npos, log.find("Autodetected graphics quality"));
}

TEST_F(SettingsTest, AMissingKeyIsLoggedAndTheDefaultsStay)
{
    HKEY parent;
    // Creating the parent first gives a handle to delete through even on a machine without it. The
    // result of the deletion does not matter, since the key may already be gone. The guard creates
    // the key again if it has values to put back.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &parent, nullptr));
    RegDeleteKeyExA(parent, "Tickwell 3D Screensaver", KEY_WOW64_64KEY, 0);
    RegCloseKey(parent);

    CTestScreensaverApp app;
    CLogMark mark;
    app.ReadSettings();
    EXPECT_NE(std::string::npos, mark.Since().find("Warning: Can't load m_Settings!\n"));
    EXPECT_EQ(100, Int(app, "MusicVolumePercentage"));
}

TEST_F(SettingsTest, StoredValuesReplaceTheDefaults)
{
    // The number before the colon is the type of the value: 2 marks an int, 1 a float and 3 a
    // string. "2: 70" is therefore read as the int 70.
    m_Key.SetText("MusicVolumePercentage", "2: 70");
    m_Key.SetText("GraphicsQuality", "2: 0");
    m_Key.SetText("ModeWidth1", "2: 1280");
    m_Key.SetText("PlayList", "C:\\music\\a.ogg|");  // raw text: skipped by the tree
    CTestScreensaverApp app;
    app.ReadSettings();
    EXPECT_EQ(70, Int(app, "MusicVolumePercentage"));
    EXPECT_EQ(0, Int(app, "GraphicsQuality"));
    EXPECT_TRUE(HasInt(app, "GraphicsQuality"));
    EXPECT_EQ(1280, Int(app, "ModeWidth1"));
    // A setting that is not stored keeps its default even though others in the same key were
    // replaced.
    EXPECT_EQ(100, Int(app, "SoundsVolumePercentage"));
}

TEST_F(SettingsTest, StoredValuesReadAsStoredAndOnlyTheMonitorIndexIsBounded)
{
    // expected is what GetInt returns and present is whether the value has the int type. A stored
    // value of another type still displaces the default: DisableOnMouseActivate falls from 1 to 0
    // with "1: 1.000000". Int values pass unbounded, such as 900 for GammaControl, while 99 for
    // CurMonitor is dropped with a warning.
    const struct
    {
        const char* name;
        const char* stored;
        int expected;
        bool present;
    } cases[] = {
        {"GammaControl", "2: 900", 900, true},
        {"SoundsVolumePercentage", "2: -5", -5, true},
        {"ShowFPS", "1: 0.500000", 0, false},                 // another type reads as 0
        {"DisableOnMouseActivate", "1: 1.000000", 0, false},  // not the default 1
        {"MonitorAspectRatio", "3: wide", 0, false},
        {"GraphicsQuality", "2: 5", 5, true},
        {"CurMonitor", "2: 99", 0, false},  // indexes the adapter list
        {"MusicVolumePercentage", "2: 55", 55, true},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(m_Key.SetText(c.name, c.stored));
    CTestScreensaverApp app;
    CLogMark mark;
    app.ReadSettings();
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, Int(app, c.name)) << c.name;
        EXPECT_EQ(c.present, HasInt(app, c.name)) << c.name;
    }
    const std::string log = mark.Since();
    EXPECT_NE(std::string::npos, log.find("Warning: setting \"CurMonitor\" is out of range; ignoring it\n"));
    EXPECT_EQ(std::string::npos, log.find("Warning: setting \"GammaControl\""));
    EXPECT_EQ(std::string::npos, log.find("Warning: setting \"DisableOnMouseActivate\""));

    // An aspect number without a ratio of its own reaches the reader, which
    // keeps the current aspect for it.
    m_Key.SetText("MonitorAspectRatio", "2: 7");
    // A new application is needed because the first one has already read "3: wide". The setting
    // keeps the stored 7, while the aspect ratio remains the 4:3 of a new object.
    CTestScreensaverApp seven;
    seven.ReadSettings();
    EXPECT_EQ(7, Int(seven, "MonitorAspectRatio"));
    EXPECT_FLOAT_EQ(4.0f / 3.0f, seven.GetMonitorAspectRatio());
}

TEST_F(SettingsTest, TheStartUpCopiesReachTheFramework)
{
    // Each stored value differs from what a fresh key gives: the two multi-monitor settings
    // default to 1 and CurMonitor reads as 0. The results below can therefore only come from the
    // key.
    m_Key.SetText("CurMonitor", "2: 1");
    m_Key.SetText("EnableMultiMonitorMode", "2: 0");
    m_Key.SetText("ShowBlackScreens", "2: 0");
    m_Key.SetText("DisableMonitorSleep", "2: 1");
    CTestScreensaverApp app;
    app.ReadSettings();
    // Copying has to follow reading, because it takes its values from the settings tree that
    // ReadSettings fills.
    app.CopySettingsToFramework();
    EXPECT_EQ(1, app.m_iSelectedAdapter);
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_FALSE(app.m_bWindowOnEveryMonitor);
    EXPECT_EQ(1, app.m_iDisableMonitorSleep);
}

TEST_F(SettingsTest, AnAntialiasingLevelOfZeroStillSelectsModeTwo)
{
    // The presence of AntialisingLevel decides, not its value: "2: 0" gives mode 2 with level 0,
    // and "2: 4" wins over a quality level of 3. Without it, EnableAntialiasing selects mode 1 or
    // 0, and the level comes from AntialiasingQualityLevel even when the mode is 0, as the fourth
    // row shows.
    const struct
    {
        const char* level;         // AntialisingLevel, null: absent
        const char* enable;        // EnableAntialiasing
        const char* quality;       // AntialiasingQualityLevel
        int mode;
        int expectedLevel;
    } cases[] = {
        {"2: 0", nullptr, nullptr, 2, 0},
        {"2: 4", "2: 1", "2: 3", 2, 4},
        {nullptr, "2: 1", "2: 3", 1, 3},
        {nullptr, "2: 0", "2: 3", 0, 3},
        {nullptr, nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Rows leave some values out, so those of the previous row must go first; the level "2: 4"
        // would otherwise force mode 2 on the third row.
        m_Key.Clear();
        if (c.level)
            m_Key.SetText("AntialisingLevel", c.level);
        if (c.enable)
            m_Key.SetText("EnableAntialiasing", c.enable);
        if (c.quality)
            m_Key.SetText("AntialiasingQualityLevel", c.quality);
        CTestScreensaverApp app;
        app.ReadSettings();
        app.CopySettingsToFramework();
        EXPECT_EQ(c.mode, app.m_iAntialiasingMode) << (c.level ? c.level : "-");
        EXPECT_EQ(c.expectedLevel, app.m_iAntialiasingLevel) << (c.level ? c.level : "-");
    }
}

TEST_F(SettingsTest, TheLanguageNeedsTheStringForm)
{
    // One application serves all rows without ReadSettings, so GetLanguage has to look at the key
    // on each call. A bare "de" without the type prefix, an int, or no value at all gives "en".
    CTestScreensaverApp app;
    const struct
    {
        const char* stored;
        const char* tag;
    } cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"de", "en"}, {"2: 1", "en"}};
    for (const auto& c : cases)
    {
        m_Key.SetText("Language", c.stored);
        EXPECT_EQ(c.tag, app.GetLanguage()) << c.stored;
    }
    m_Key.Clear();
    EXPECT_EQ("en", app.GetLanguage());
}

TEST_F(SettingsTest, LocalisedTextsUseTheLanguageOfTheFirstCall)
{
    m_Key.SetText("Language", "3: de");
    CTestScreensaverApp app;
    // This must be the first localised text asked for in the process, because that call fixes the
    // language. A test that asks for one earlier in the same run would make this one depend on the
    // order of tests.
    const std::string help = app.GetLocalizedText("- Help");
    EXPECT_NE("- Help", help);
    EXPECT_FALSE(help.empty());
    // The language stays for the life of the process.
    m_Key.SetText("Language", "3: fr");
    EXPECT_EQ(help, app.GetLocalizedText("- Help"));
    // A key without a translation comes back unchanged, which is why the check above that "- Help"
    // differs proves that a translation was found.
    EXPECT_EQ("No such key", app.GetLocalizedText("No such key"));
}

TEST_F(SettingsTest, WrittenValuesUseTheIntForm)
{
    // Readers take a text up to its first NUL.
    auto text = [this](const char* name) {
        // The fallback text makes a missing value show up as a readable mismatch. If there is no
        // NUL, find returns npos and substr keeps the whole text.
        std::string data = m_Key.Get(name).value_or("(missing)");
        return data.substr(0, data.find('\0'));
    };
    // The writer is static and takes the title as the key's name, so no application object is
    // needed before the values are read back.
    ASSERT_TRUE(ScreensaverSettings::WriteIntValue("Tickwell 3D Screensaver", "ShowFPS", 1));
    EXPECT_EQ("2: 1", text("ShowFPS"));
    ASSERT_TRUE(ScreensaverSettings::WriteIntValue("Tickwell 3D Screensaver", "WidescreenMode", 0));
    EXPECT_EQ("2: 0", text("WidescreenMode"));
    // Read back through the settings tree.
    CTestScreensaverApp app;
    app.ReadSettings();
    EXPECT_EQ(1, Int(app, "ShowFPS"));
}

TEST_F(SettingsTest, OnlyToggledValuesAreWrittenBackAtShutdown)
{
    {
        CTestScreensaverApp app;
        CLogMark mark;
        // Nothing was toggled on this object, so shutdown must leave both values absent from the
        // key that the fixture has cleared.
        EXPECT_EQ(0, app.DeleteDeviceObjects());
        EXPECT_FALSE(m_Key.Get("ShowFPS"));
        EXPECT_FALSE(m_Key.Get("WidescreenMode"));
        const std::string log = mark.Since();
        // No frame was counted: no average.
        EXPECT_EQ(std::string::npos, log.find("Average FPS"));
        const char* order[] = {"Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                               "Releasing DirectSound\n", "Releasing managers\n", "Deleting resources completed\n"};
        size_t at = 0;
        for (const char* line : order)
        {
            // Each search starts where the previous line was found, so a line that is logged too
            // early is not found and the test fails.
            size_t found = log.find(line, at);
            ASSERT_NE(std::string::npos, found) << line;
            at = found;
        }
    }
    {
        CTestScreensaverApp app;
        // The changed flags decide what is written. Widescreen is set to false, which is also its
        // default, and still has to appear as "2: 0".
        app.m_iShowFPS = 1;
        app.m_bShowFPSChanged = true;
        app.m_bWidescreen = false;
        app.m_bWidescreenChanged = true;
        app.DeleteDeviceObjects();
        auto text = [this](const char* name) {
            std::string data = m_Key.Get(name).value_or("(missing)");
            return data.substr(0, data.find('\0'));
        };
        EXPECT_EQ("2: 1", text("ShowFPS"));
        EXPECT_EQ("2: 0", text("WidescreenMode"));
    }
}

TEST(DeveloperSwitchTest, TheFKeyAndVSyncFollowTheMakerSwitches)
{
    // This key is shared with other settings, so only the two switches are guarded, and Clear in
    // the loop leaves its other values alone.
    CRegistryGuard maker(HKEY_LOCAL_MACHINE, kMakerKey, {"EnableShowFPS", "EnableVSync"});
    // Only the exact text "1" enables the F key; "1 " with a blank does not, and "/w" keeps it
    // disabled even with "1". VSync works the other way round when absent: it is on without a
    // value and with "1", and off for "0" or "yes".
    const struct
    {
        const char* showFps;  // null: absent
        const char* vsync;
        const char* commandLine;
        bool fDisabled;
        bool vsyncOn;
    } cases[] = {
        {nullptr, nullptr, "", true, true},
        {"1", "1", "", false, true},
        {"1 ", "0", "", true, false},
        {"1", "yes", "/w", true, false},
        {"0", nullptr, "/s", true, true},
    };
    for (const auto& c : cases)
    {
        maker.Clear();
        if (c.showFps)
            maker.SetText("EnableShowFPS", c.showFps);
        if (c.vsync)
            maker.SetText("EnableVSync", c.vsync);
        // The switches are read during construction, so they must be in the registry before this
        // line; ReadSettings is not called here.
        CTestScreensaverApp app(c.commandLine);
        EXPECT_EQ(c.fDisabled, app.m_bFDisabled) << (c.showFps ? c.showFps : "-") << " " << c.commandLine;
        EXPECT_EQ(c.vsyncOn, app.m_bVSync) << (c.vsync ? c.vsync : "-");
    }
}
