// The settings dialog of the real screensaver file, driven with messages.
#include "ProgramHarness.h"
#include "Resource.h"
#include "SettingsAnalytics.h"
#include "AnalyticsTestSupport.h"
#include "Engine/SystemUtils.h"
#include "SettingsDlg.h"
#include "TestRegistryKey.h"

#include <commctrl.h>

#include <functional>

using namespace harness;

namespace
{
// The English caption. A test that stores another language has to look for that language's caption
// instead.
const char* const kCaption = "Tickwell 3D Screensaver 1.0 Configuration";

// Starts the settings program as a process of its own, finds its dialog and works the controls
// with window messages. What was stored is then read from the registry, mostly after the program
// has ended.
class SettingsDialog : public ProgramTest
{
protected:
    // Returns null if no window with this caption turns up, so callers assert on it before using
    // the dialog. A test that opens the dialog more than once closes m_hProcess and clears it in
    // between.
    HWND Open(const std::string& caption = kCaption, const std::string& arguments = "/c",
              const std::string& program = SCREENSAVER_FILE)
    {
        Start(program, arguments);
        m_hDialog = FindDialog(caption);
        return m_hDialog;
    }
    HWND Item(int id) const { return GetDlgItem(m_hDialog, id); }
    std::string ItemText(int id) const { return Text(Item(id)); }
    bool Checked(int id) const { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }
    int SliderPos(int id) const { return static_cast<int>(SendMessageA(Item(id), TBM_GETPOS, 0, 0)); }

    // What a user's click does: the box changes, then the dialog hears of it.
    void ClickCheck(int id, bool checked) const
    {
        SendMessageA(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    // TBM_SETPOS is silent as well. The scroll message carries the position in its high word and
    // the slider's handle in lParam, as a real drag does.
    void MoveSlider(int id, int position) const
    {
        SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
        SendMessageA(m_hDialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(Item(id)));
    }
    // CB_SETCURSEL sends no notification either, so the one for a finished selection is sent by
    // hand.
    void Choose(int id, int index) const
    {
        SendMessageA(Item(id), CB_SETCURSEL, index, 0);
        SendMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(Item(id)));
    }
    // The click is posted, not sent, so the test is not held inside the dialog's handler while the
    // program shuts down. It is for buttons that end the program, and it expects an exit code of
    // 0.
    void Press(int id)
    {
        PostMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        EXPECT_EQ(0, WaitForExit());
    }

    HWND m_hDialog = nullptr;
};
}

TEST_F(SettingsDialog, DefaultsOnASingleMonitor)
{
    ASSERT_NE(nullptr, Open());
    // Wine's software device has pixel shader 3.0; the memory decides.
    const bool high = Checked(IDC_HIGH_QUALITY);
    EXPECT_EQ(high, Enabled(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ(high ? "4x" : "Off", ItemText(IDC_ANTIALIASING_LABEL));
    // Slider positions stand for steps, not factors: 0 is Off, 2 is 4x and 3 is 8x.
    EXPECT_EQ(high ? 2 : 0, SliderPos(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ("1x", ItemText(IDC_CAMERA_LABEL));
    // The camera slider runs from 0 to 4 with 1x in the middle.
    EXPECT_EQ(2, SliderPos(IDC_CAMERA_SLIDER));
    EXPECT_EQ("70%", ItemText(IDC_MUSIC_LABEL));
    EXPECT_EQ("100%", ItemText(IDC_SOUNDS_LABEL));
    EXPECT_FALSE(Checked(IDC_PLAY_MY_MUSIC));
    EXPECT_FALSE(Enabled(IDC_EDIT_PLAYLIST));
    EXPECT_FALSE(Checked(IDC_EXIT_ON_MOUSE_MOVE));
    // The box shows its stored default although it cannot be changed with one monitor, and OK
    // still writes it as 1.
    EXPECT_TRUE(Checked(IDC_BLANK_SCREENS));
    EXPECT_FALSE(Enabled(IDC_BLANK_SCREENS)) << "one monitor";
    EXPECT_FALSE(Enabled(IDC_MONITOR));
    EXPECT_EQ(1, SendMessageA(Item(IDC_MONITOR), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageA(Item(IDC_MONITOR), CB_GETCURSEL, 0, 0));
    EXPECT_EQ(4, SendMessageA(Item(IDC_LANGUAGE), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageA(Item(IDC_LANGUAGE), CB_GETCURSEL, 0, 0));
    // The wide message is used because the Cyrillic name would not survive an ANSI code page
    // without those letters.
    wchar_t russian[32] = {};
    SendMessageW(Item(IDC_LANGUAGE), CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(russian));
    EXPECT_STREQ(L"\x0420\x0443\x0441\x0441\x043a\x0438\x0439", russian);
    // Neither AppPath nor InstallLocation nor a Run value: the box is not
    // ticked (RunAtStartupWithoutAnInstallation).
    EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));

    // OK over an empty key writes the table's values, nothing else.
    Press(IDOK);
    // The list includes values for which the test finds no control, such as GammaControl, so OK
    // writes the whole table and not just what was edited. DisableOnMouseActivate is the reverse
    // of its box: unticked is stored as 1.
    const char* written[][2] = {
        {"EnableMultiMonitorMode", "2: 1"}, {"ShowBlackScreens", "2: 1"},    {"ShowFPS", "2: 0"},
        {"GammaControl", "2: 50"},          {"DisableOnMouseActivate", "2: 1"}, {"SoundsVolumePercentage", "2: 100"},
        {"MusicVolumePercentage", "2: 70"}, {"DisableSound", "2: 0"},       {"DisableMusic", "2: 0"},
        {"MonitorAspectRatio", "2: 4"},     {"WidescreenMode", "2: 0"},     {"UseDesktopRes", "2: 1"},
        {"ModeFormat", "2: 22"},            {"CameraSpeed", "2: 2"},
    };
    for (const auto& w : written)
        EXPECT_EQ(w[1], Value(w[0])) << w[0];
    EXPECT_EQ(high ? "2: 4" : "2: 0", Value("GraphicsQuality"));
    EXPECT_EQ(high ? "2: 2" : "2: 0", Value("AntialisingLevel"));
    // These are written only once they have been stored or chosen; EditedValuesAreStoredOnOk sets
    // all three and finds them.
    for (const char* absent : {"CurMonitor", "UsePlaylist", "Language"})
        EXPECT_EQ("(missing)", Value(absent)) << absent;
}

TEST_F(SettingsDialog, EditedValuesAreStoredOnOk)
{
    // The dialog does not change this value. Its default is 0, so finding 1 after OK proves that
    // the stored value was loaded and written back.
    SetValue("ShowFPS", "2: 1");  // written by the renderer; kept
    SetValue("GraphicsQuality", "2: 4");
    SetValue("AntialisingLevel", "2: 3");
    ASSERT_NE(nullptr, Open());
    EXPECT_EQ("8x", ItemText(IDC_ANTIALIASING_LABEL));

    // Unchecking the quality box turns antialiasing off; checking it again
    // brings the level back.
    ClickCheck(IDC_HIGH_QUALITY, false);
    EXPECT_EQ(0, SliderPos(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ("Off", ItemText(IDC_ANTIALIASING_LABEL));
    EXPECT_FALSE(Enabled(IDC_ANTIALIASING_SLIDER));
    EXPECT_FALSE(Enabled(IDC_ANTIALIASING_LABEL));
    ClickCheck(IDC_HIGH_QUALITY, true);
    EXPECT_EQ(3, SliderPos(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ("8x", ItemText(IDC_ANTIALIASING_LABEL));
    EXPECT_TRUE(Enabled(IDC_ANTIALIASING_SLIDER));
    // The box is left unticked, so OK must store level 0 and not the remembered level 3.
    ClickCheck(IDC_HIGH_QUALITY, false);

    MoveSlider(IDC_MUSIC_SLIDER, 0);
    EXPECT_EQ("Off", ItemText(IDC_MUSIC_LABEL));
    // Both ends and a middle value are tried: only 0 is shown as Off, and the rest as a
    // percentage.
    MoveSlider(IDC_SOUNDS_SLIDER, 100);
    EXPECT_EQ("100%", ItemText(IDC_SOUNDS_LABEL));
    MoveSlider(IDC_SOUNDS_SLIDER, 35);
    EXPECT_EQ("35%", ItemText(IDC_SOUNDS_LABEL));
    const char* speeds[] = {"0.5x", "0.75x", "1x", "1.5x", "2x"};
    // The label must follow each move at once. The loop ends on the last step, which is why
    // CameraSpeed is stored as 4.
    for (int i = 0; i < 5; ++i)
    {
        MoveSlider(IDC_CAMERA_SLIDER, i);
        EXPECT_EQ(speeds[i], ItemText(IDC_CAMERA_LABEL));
    }
    ClickCheck(IDC_PLAY_MY_MUSIC, true);
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));
    ClickCheck(IDC_EXIT_ON_MOUSE_MOVE, true);
    ClickCheck(IDC_BLANK_SCREENS, false);
    // Entry 0 is already selected, but choosing it still counts. Without a choice,
    // EnableMultiMonitorMode stays 1 and CurMonitor is not written, as DefaultsOnASingleMonitor
    // shows.
    Choose(IDC_MONITOR, 0);
    Choose(IDC_LANGUAGE, 1);
    Press(IDOK);

    EXPECT_EQ("2: 0", Value("GraphicsQuality"));
    EXPECT_EQ("2: 0", Value("AntialisingLevel"));
    EXPECT_EQ("2: 0", Value("MusicVolumePercentage"));
    EXPECT_EQ("2: 35", Value("SoundsVolumePercentage"));
    EXPECT_EQ("2: 4", Value("CameraSpeed"));
    EXPECT_EQ("2: 1", Value("UsePlaylist"));
    // Stored the other way round: the ticked exit box becomes 0.
    EXPECT_EQ("2: 0", Value("DisableOnMouseActivate"));
    EXPECT_EQ("2: 0", Value("ShowBlackScreens"));
    EXPECT_EQ("2: 0", Value("EnableMultiMonitorMode")) << "a single monitor was chosen";
    EXPECT_EQ("2: 0", Value("CurMonitor"));
    EXPECT_EQ("3: de", Value("Language"));
    EXPECT_EQ("2: 1", Value("ShowFPS"));
}

TEST_F(SettingsDialog, CancelStoresNothingButTheRunValueStaysWritten)
{
    // The folder is stored without a trailing backslash, so the program has to add one when it
    // builds the command.
    SetValue("AppPath", "C:\\Games\\Tickwell");
    ASSERT_NE(nullptr, Open());
    EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
    ClickCheck(IDC_RUN_AT_STARTUP, true);
    // Read while the dialog is still open: the click itself writes the Run value, without waiting
    // for OK. The path is quoted because it contains blanks.
    EXPECT_EQ("\"C:\\Games\\Tickwell\\Tickwell 3D Screensaver.exe\" /w",
              Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey));
    Choose(IDC_LANGUAGE, 2);
    MoveSlider(IDC_MUSIC_SLIDER, 10);
    Press(IDCANCEL);
    // The language and volume changes were held in the dialog and are dropped with it, unlike the
    // Run value.
    EXPECT_EQ("(missing)", Value("Language"));
    EXPECT_EQ("(missing)", Value("MusicVolumePercentage"));
    EXPECT_EQ("\"C:\\Games\\Tickwell\\Tickwell 3D Screensaver.exe\" /w",
              Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey));
}

TEST_F(SettingsDialog, RunValueOfAMovedInstallationShowsUnchecked)
{
    SetValue("AppPath", "C:\\New Place");
    // The command names another folder than AppPath does. The box is ticked only if the Run value
    // starts this installation, so an entry left by an old one counts as off, and ticking the box
    // replaces it.
    SetValue("QuorvaneAnimatedWallpaper", "\"C:\\Old Place\\Tickwell 3D Screensaver.exe\" /w", HKEY_CURRENT_USER,
             kRunKey);
    ASSERT_NE(nullptr, Open());
    EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
    ClickCheck(IDC_RUN_AT_STARTUP, true);
    EXPECT_EQ("\"C:\\New Place\\Tickwell 3D Screensaver.exe\" /w",
              Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey));
    ClickCheck(IDC_RUN_AT_STARTUP, false);
    // Unticking leaves the value in place with an empty text; a deleted one would read as
    // "(missing)".
    EXPECT_EQ("", Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey));
    // Closing the window must end the program as cleanly as its buttons do.
    PostMessageA(m_hDialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, WaitForExit());
}

// Copied side by side and not installed (neither AppPath nor
// InstallLocation), the settings program names the renderer beside it in the
// Run value; without one there is nothing to run, and the box is greyed.
TEST_F(SettingsDialog, RunAtStartupWithoutAnInstallation)
{
    // The flag decides whether a renderer is put into the folder. The returned path already ends
    // in a backslash, so file names are appended directly.
    const std::string folder = MakeInstall("side by side", true);
    const std::string command = "\"" + folder + "Tickwell 3D Screensaver.exe\" /w";
    struct
    {
        const char* label;
        std::string program;
        std::string runValue;  // before the dialog opens; "" for none
        bool bEnabled, bChecked;
        bool bTick;            // the user ticks the box, then presses OK
        std::string written;   // the Run value after OK
    } cases[] = {
        {"the renderer beside it", folder + "Tickwell 3D Screensaver.scr", "", true, false, true, command},
        {"the Run value names it", folder + "Tickwell 3D Screensaver.scr", command, true, true, false, command},
        {"no renderer beside it", MakeInstall("alone", false) + "Tickwell 3D Screensaver.scr", "", false, false,
         false, "(missing)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The Run value outlives the program, so each case has to set or delete it, or it would
        // start with what the case before it left.
        if (c.runValue.empty())
            DeleteValue("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey);
        else
            SetValue("QuorvaneAnimatedWallpaper", c.runValue, HKEY_CURRENT_USER, kRunKey);
        ASSERT_NE(nullptr, Open(kCaption, "/c", c.program));
        EXPECT_EQ(c.bEnabled, Enabled(IDC_RUN_AT_STARTUP));
        EXPECT_EQ(c.bChecked, Checked(IDC_RUN_AT_STARTUP));
        if (c.bTick)
            ClickCheck(IDC_RUN_AT_STARTUP, true);
        Press(IDOK);
        // The handle of the finished process is released here because the next turn of the loop
        // starts another one.
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
        EXPECT_EQ(c.written, Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey));
        // The default volume shows that OK saved the settings even where the startup box was
        // greyed out.
        EXPECT_EQ("2: 70", Value("MusicVolumePercentage")) << "the settings written with it";
    }
}

TEST_F(SettingsDialog, GermanTextsAndTheStoredLanguageWrittenBack)
{
    SetValue("Language", "3: de");
    // The caption is translated too, so finding the window is already the first check of the
    // language.
    ASSERT_NE(nullptr, Open("Tickwell 3D Screensaver 1.0 - Einstellungen"));
    EXPECT_EQ("Abbrechen", ItemText(IDCANCEL));
    EXPECT_EQ("Eigene Musik abspielen", ItemText(IDC_PLAY_MY_MUSIC));
    EXPECT_EQ(1, SendMessageA(Item(IDC_LANGUAGE), CB_GETCURSEL, 0, 0));
    MoveSlider(IDC_MUSIC_SLIDER, 0);
    EXPECT_EQ("Aus", ItemText(IDC_MUSIC_LABEL));
    Press(IDOK);
    // The language was loaded but not chosen in this run, and OK must not lose it.
    EXPECT_EQ("3: de", Value("Language"));
}

TEST_F(SettingsDialog, OutOfRangeValuesAreBroughtIntoRange)
{
    // Numbers are clamped to the nearer end: 17 becomes 4, -5 becomes 0 and 250 becomes 100. A
    // monitor number that is too high falls back to 0 instead.
    SetValue("CameraSpeed", "2: 17");
    SetValue("MusicVolumePercentage", "2: -5");
    SetValue("SoundsVolumePercentage", "2: 250");
    SetValue("CurMonitor", "2: 3");  // more than there are monitors
    SetValue("Language", "3: FR");   // not an exact tag: English
    ASSERT_NE(nullptr, Open());
    EXPECT_EQ(4, SliderPos(IDC_CAMERA_SLIDER));
    EXPECT_EQ("2x", ItemText(IDC_CAMERA_LABEL));
    EXPECT_EQ("Off", ItemText(IDC_MUSIC_LABEL));
    EXPECT_EQ("100%", ItemText(IDC_SOUNDS_LABEL));
    EXPECT_EQ(0, SendMessageA(Item(IDC_LANGUAGE), CB_GETCURSEL, 0, 0));
    // OK writes the corrected numbers over the bad ones, so they are repaired in the registry and
    // not just on screen.
    Press(IDOK);
    EXPECT_EQ("2: 4", Value("CameraSpeed"));
    EXPECT_EQ("2: 0", Value("MusicVolumePercentage"));
    EXPECT_EQ("2: 100", Value("SoundsVolumePercentage"));
    EXPECT_EQ("2: 0", Value("CurMonitor"));
    // English is only what the list shows. As the user chose nothing, the stored text is written
    // back unchanged and not replaced by "en".
    EXPECT_EQ("3: FR", Value("Language")) << "kept as it was stored";
}

TEST_F(SettingsDialog, EditPlaylistOpensThePlaylistDialog)
{
    const std::string song = WorkingFolder() + "song.mp3";
    // An empty file will do, since the list only needs the song to exist. The second path is never
    // created and must be dropped.
    CloseHandle(CreateFileA(song.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    SetValue("UsePlaylist", "2: 1");
    // This value has no type prefix, unlike the numbers around it: it is a plain list of paths,
    // each ended by a newline.
    SetValue("PlayList", song + "\n" + WorkingFolder() + "gone.mp3\n");
    ASSERT_NE(nullptr, Open());
    EXPECT_TRUE(Enabled(IDC_EDIT_PLAYLIST));
    // Posted so that the test can go on to look for the playlist window even if the handler does
    // not return until that window closes.
    PostMessageA(m_hDialog, WM_COMMAND, MAKEWPARAM(IDC_EDIT_PLAYLIST, BN_CLICKED), 0);
    HWND playlist = FindDialog("Playlist");
    ASSERT_NE(nullptr, playlist);
    EXPECT_EQ(1, SendMessageA(GetDlgItem(playlist, IDC_PLAYLIST), LVM_GETITEMCOUNT, 0, 0));
    PostMessageA(playlist, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The message was only posted, so the test waits for the window to go before it reads the
    // registry.
    EXPECT_TRUE(WaitForProgram([&] { return !IsWindow(playlist); })) << "OK closes the playlist dialog";
    EXPECT_EQ(song + "\n", Value("PlayList")) << "written at once";
    // Cancel in the settings dialog does not undo what the playlist dialog has already stored.
    Press(IDCANCEL);
    EXPECT_EQ(song + "\n", Value("PlayList"));
}

TEST_F(SettingsDialog, OwnerWindowFromTheCommandLine)
{
    // The owner belongs to the test's process and is handed over as a decimal window handle on the
    // command line.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, owner);
    ASSERT_NE(nullptr, Open(kCaption, "/c:" + std::to_string(reinterpret_cast<UINT_PTR>(owner))));
    EXPECT_EQ(owner, GetWindow(m_hDialog, GW_OWNER));
    Press(IDCANCEL);
    CloseHandle(m_hProcess);
    m_hProcess = nullptr;
    // The owner is destroyed only after the program has ended, because destroying an owner takes
    // its owned windows along.
    DestroyWindow(owner);
    // A number that names no window: the dialog still opens, without owner.
    ASSERT_NE(nullptr, Open(kCaption, "/c 7654321"));
    EXPECT_EQ(nullptr, GetWindow(m_hDialog, GW_OWNER));
    Press(IDCANCEL);
}

TEST_F(SettingsDialog, DamagedSettingsKeysOpenTheDialogAndKeepWhatIsStored)
{
    // The text is longer than the 65536 bytes that a load accepts for one value.
    const std::string notes = "3: " + std::string(70000, 'x');
    // Each shape damages the key in make and, where something has to survive, looks for it again
    // in check. The lambdas borrow notes by reference, which holds because it is declared before
    // the array and outlives it.
    const struct
    {
        const char* name;
        std::function<void()> make;
        std::function<void()> check;  // after OK
    } shapes[] = {
        // Read to the stated depth; the chain below stays as it was.
        {"subkeys nested 500 deep",
         [] { ASSERT_TRUE(MakeNestedKeys(HKEY_LOCAL_MACHINE, kSettingsKey, "Nested", 500)); },
         [] { EXPECT_EQ(500, NestedKeyDepth(HKEY_LOCAL_MACHINE, kSettingsKey, "Nested")); }},
        // Read whole.
        {"a value of 3,000 bytes", [] { SetValue("SoundsVolumePercentage", "2: 55" + std::string(3000, ' ')); },
         [] {}},
        // Refused, and left as it is stored.
        {"a value past the stated size", [&notes] { SetValue("Notes", notes); },
         [&notes] { EXPECT_EQ(notes, Value("Notes")); }},
    };
    for (const auto& shape : shapes)
    {
        // Starting from an empty key keeps the damage of one shape out of the next.
        DeleteSettingsKey();
        // Set before make, so that the shape with the long value can overwrite it. That one still
        // reads as 55, since only blanks follow the number.
        SetValue("SoundsVolumePercentage", "2: 55");
        shape.make();
        ASSERT_NE(nullptr, Open()) << shape.name;
        EXPECT_EQ("55%", ItemText(IDC_SOUNDS_LABEL)) << shape.name;
        Press(IDOK);
        // For the long value this also shows that OK writes the short form back.
        EXPECT_EQ("2: 55", Value("SoundsVolumePercentage")) << shape.name;
        // A default that was not in the key before OK, which proves that the save got as far as
        // writing the table.
        EXPECT_EQ("2: 2", Value("CameraSpeed")) << shape.name;
        // Runs after the program has ended, so it sees what the save left behind.
        shape.check();
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
    }
}

namespace
{
// These tests start no program: they call the settings functions inside the test process and use
// the base class for its registry helpers.
class SettingsLanguage : public ProgramTest
{
};
}

TEST_F(SettingsLanguage, OnlyTheExactStoredTextsCount)
{
    // The whole stored text is compared, type prefix included. Capitals, a missing prefix and a
    // trailing blank each lead to "en", as does an empty text.
    const char* cases[][2] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: en", "en"},
                              {"3: FR", "en"}, {"de", "en"},    {"3: de ", "en"}, {"", "en"}};
    for (const auto& c : cases)
    {
        SetValue("Language", c[0]);
        EXPECT_EQ(c[1], GetSettingsLanguage()) << c[0];
    }
    // With the key gone there is nothing to read, which must give the same answer as an unknown
    // text.
    DeleteSettingsKey();
    EXPECT_EQ("en", GetSettingsLanguage());
}

TEST_F(SettingsLanguage, TheSessionDescribesEveryMonitor)
{
    SetValue("Language", "3: fr");
    CSettingsDlg dialog;
    dialog.SetMonitorCount(2);
    dialog.MonitorSlot(0).rect = {0, 0, 1920, 1080};
    // The rectangle is in desktop coordinates, so the size is a difference: 3200 - 1920 = 1280
    // wide. Using the right edge as the width would show up here.
    dialog.MonitorSlot(1).rect = {1920, 0, 3200, 1024};
    const SettingsAnalyticsSession session = DescribeSettingsSession(dialog);
    EXPECT_EQ("Tickwell", session.appName);
    EXPECT_EQ("1.0.1", session.appVersion);
    EXPECT_EQ("fr", session.userLanguage);
    // Looks a property up by name and returns "(none)" if it is absent, so that a missing property
    // can be told from an empty one.
    auto property = [&](const std::string& name) {
        for (const auto& p : session.userProperties)
            if (p.first == name)
                return p.second;
        return std::string("(none)");
    };
    EXPECT_EQ("fr", property("language"));
    EXPECT_EQ("2", property("screen_count"));
    // The first monitor's property has no number and the second one's ends in 2, so there must be
    // no "screen_size1".
    EXPECT_EQ("1920x1080", property("screen_size"));
    EXPECT_EQ("1280x1024", property("screen_size2"));
    EXPECT_EQ("(none)", property("screen_size1"));
    EXPECT_NE("(none)", property("os_version"));
    // The analytics switch is set for the tests: no client is made.
    SendSettingsAnalytics(dialog);
    // The client pointer stays null when analytics is off, so code that uses it has to check it
    // first.
    EXPECT_EQ(nullptr, SettingsAnalyticsClient());
}

TEST_F(SettingsLanguage, AnEnabledSessionSendsItsScreenViewThroughTheClient)
{
    SetValue("Language", "3: de");
    CSettingsDlg dialog;
    dialog.SetMonitorCount(1);
    // With a single monitor, only the property without a number is looked for below.
    dialog.MonitorSlot(0).rect = {0, 0, 1024, 768};
    {
        // The analytics values move to a key of the test's own, where the
        // switch is not set; the hits are recorded instead of sent.
        CAnalyticsTestScope scope("SettingsAnalyticsTest");
        SendSettingsAnalytics(dialog);
        ASSERT_NE(nullptr, SettingsAnalyticsClient());
        // The count is asserted, not just expected, because the next line would otherwise read
        // past the end of the list. The screen view is the second request.
        ASSERT_EQ(RecordedRequests().size(), 2u);
        const std::string& view = RecordedRequests()[1].strPath;
        EXPECT_NE(view.find("en=ScreenView"), std::string::npos) << view;
        // The slash in the location is percent-encoded as %2F, as it is part of a query value.
        EXPECT_NE(view.find("dl=Tickwell%2FSettings"), std::string::npos) << view;
        EXPECT_NE(view.find("up.language=de"), std::string::npos) << view;
        EXPECT_NE(view.find("up.screen_size=1024x768"), std::string::npos) << view;
        std::string count;
        // The count is read from the scope's key, which shows that the session was counted there
        // and not under the real settings.
        RegistryReadString(HKEY_LOCAL_MACHINE, scope.Key().Path(), "SessionCount", &count, true);
        EXPECT_EQ(count, "1");
        // This has to come before the closing brace, where the scope ends; a client left alive
        // would outlast the recorder and the test's key.
        SettingsAnalyticsClient().reset();  // sends "end" while the recorder is installed
    }
}
