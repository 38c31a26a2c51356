// The renderer's texts that reach the window system, in each language and
// under the ANSI code page that CTest's locale gives Wine (1252 or 1251):
// the tray menu read back through the wide menu functions and the message
// boxes of fatal errors and of the settings launch through the framework's
// message-box seam, each compared with the language table's UTF-8 text.
#include "../AppSound/SoundTestApp.h"

#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/ProductInfo.h"
#include "Engine/SystemUtils.h"
#include "PopupMenu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char* const kTitle = "WindowTexts 3D Screensaver";
const char* const kLanguages[] = {"en", "de", "fr", "ru"};

// An application whose language is the one stored under its own settings
// key, as the renderer reads it.
class CTextsApp : public SoundTestApp
{
public:
    explicit CTextsApp(const char* language) : SoundTestApp(kTitle, "/w")
    {
        RegistryWriteString(HKEY_LOCAL_MACHINE, std::string("Software\\Quorvane\\") + kTitle, "Language",
                            std::string("3: ") + language, true);
    }
    ~CTextsApp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string("Software\\Quorvane\\") + kTitle).c_str()); }
    using CScreensaverApp::ShowError;
    using CScreensaverApp::m_strWindowTitle;
};

// The table's text of a renderer key in a language, in UTF-8.
std::string TableText(const char* language, const std::string& key)
{
    EXPECT_TRUE(g_Localization.SelectLanguage(language));
    EXPECT_TRUE(g_Localization.SelectTextBlock("Screensaver"));
    return TranslateUtf8(key);
}

class WindowTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* expected = getenv("TW_EXPECTED_CODEPAGE");
        ASSERT_NE(nullptr, expected);
        ASSERT_EQ(static_cast<UINT>(atoi(expected)), GetACP()) << "the locale did not reach Wine";
    }
};

struct TRecordedBox
{
    std::string text, caption;
};
std::vector<TRecordedBox> g_Boxes;

int WINAPI RecordBox(HWND, LPCWSTR text, LPCWSTR caption, UINT)
{
    g_Boxes.push_back({WideToUtf8(text), WideToUtf8(caption)});
    return IDOK;
}
}  // namespace

TEST_F(WindowTexts, TheTrayMenuInEachLanguage)
{
    const std::pair<UINT, const char*> items[] = {
        {1002, "Start"},         {1003, "Stop"},        {1007, "Restart"},
        {1008, "Enable sounds"}, {1009, "Enable music"}, {1004, "Settings..."},
        {1006, "Run at Windows startup"}, {1001, "Exit"}};
    for (const char* language : kLanguages)
    {
        SCOPED_TRACE(language);
        std::vector<std::string> expected;
        for (const auto& item : items)
            expected.push_back(TableText(language, item.second));
        CTextsApp app(language);
        app.m_bDeviceObjectsReady = true;
        ASSERT_EQ(app.OnTrayMessage(app.m_hWnd, WM_USER + 1000, 0, WM_RBUTTONUP), 0);
        HWND popup = TestCommon::WaitForPopupMenu();
        ASSERT_NE(popup, nullptr);
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
        ASSERT_NE(menu, nullptr);
        for (size_t i = 0; i < std::size(items); ++i)
        {
            wchar_t text[128] = {};
            GetMenuStringW(menu, items[i].first, text, 128, MF_BYCOMMAND);
            EXPECT_EQ(expected[i], WideToUtf8(text)) << items[i].second;
            if (std::string(language) != "en")
            {
                EXPECT_NE(items[i].second, WideToUtf8(text)) << "translated";
            }
        }
        // Closed, the menu posts id 0: the next language's menu is a new one.
        PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_EQ(0, TestCommon::WaitForCommand(app.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(popup));
    }
}

TEST_F(WindowTexts, TheErrorMessagesInEachLanguage)
{
    const D3DAppSeams saved = g_D3DAppSeams;
    g_D3DAppSeams.pfnMessageBoxW = RecordBox;
    const std::string wallpaper = std::string("Could not initialize wallpaper mode. Please write us at ") +
                                  kMakerSupportMail;
    const std::string noDevice =
        std::string("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") + kMakerHelpPage;
    for (const char* language : kLanguages)
    {
        SCOPED_TRACE(language);
        const std::string exit = TableText(language, "This screensaver will now exit.");
        const std::string expected[] = {TableText(language, wallpaper) + "\n\n" + exit,
                                        TableText(language, noDevice) + "\n\n" + exit,
                                        TableText(language, "Not enough memory.") + "\n\n" + exit};
        g_Boxes.clear();
        {
            CTextsApp app(language);
            app.m_strWindowTitle = kTitle;
            HWND window = app.m_hWnd;
            app.m_hWnd = nullptr;  // no window to close
            app.ShowError(ErrWallpaperInit);
            app.ShowError(ErrNoHardwareDevice);
            app.ShowError(E_OUTOFMEMORY);
            app.m_hWnd = window;
        }
        ASSERT_EQ(3u, g_Boxes.size());
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(expected[i], g_Boxes[i].text);
            EXPECT_EQ(kTitle, g_Boxes[i].caption);
        }
    }
    g_D3DAppSeams = saved;
}

// The messages of a settings program that is missing or that cannot start.
TEST_F(WindowTexts, TheSettingsMessagesInEachLanguage)
{
    const D3DAppSeams saved = g_D3DAppSeams;
    g_D3DAppSeams.pfnMessageBoxW = RecordBox;
    for (const char* language : kLanguages)
    {
        SCOPED_TRACE(language);
        g_Boxes.clear();
        CTextsApp app(language);
        const SettingsProgramSearch search = FindSettingsProgram(kTitle);
        ASSERT_EQ("", search.strPath);
        ASSERT_EQ(2u, search.places.size());
        app.LaunchSettings();
        SettingsProgramSearch refused = search;
        refused.strPath = search.places[0];
        app.ShowSettingsError(refused, ERROR_ACCESS_DENIED);
        ASSERT_EQ(2u, g_Boxes.size());
        EXPECT_EQ(TableText(language, "Can't find the settings program! Please reinstall screensaver.") + "\n\n" +
                      search.places[0] + "\n" + search.places[1],
                  g_Boxes[0].text);
        EXPECT_EQ(TableText(language, "Can't start the settings program!") + "\n\n" + search.places[0] + " (5)",
                  g_Boxes[1].text);
        for (const TRecordedBox& box : g_Boxes)
            EXPECT_EQ(TableText(language, "Error!"), box.caption);
    }
    g_D3DAppSeams = saved;
}
