// The settings and playlist dialogs of the real screensaver file in each
// language, run under the ANSI code page that CTest's locale gives Wine
// (1252 for an English locale, 1251 for a Russian one): every text is read
// back through the wide functions and compared with the language table's
// UTF-8 text, no text is wider than the visible part of its control, and a
// picture of the dialog is kept for each language.
#include "ProgramHarness.h"
#include "Resource.h"
#include "ScreenPixels.h"
#include "TestDevice.h"

#include "Engine/FormatString.h"
#include "Engine/Localization.h"

#include <commctrl.h>
#include <d3dx9tex.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace harness;

namespace
{
const char* const kLanguages[] = {"en", "de", "fr", "ru"};

std::string WideText(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return WideToUtf8(text);
}

// The texts of the settings dialog's template, by control: its id, or for
// the labels without one, their order among them.
struct TemplateText
{
    int id;
    const char* english;
};
const char* const kLabels[] = {"Monitor selection:", "Antialiasing:", "Camera speed:",
                               "Music:",             "Sounds:",       "Language:"};
const TemplateText kSettingsTexts[] = {
    {IDC_BLANK_SCREENS, "Show a blank screen on all monitors"},
    {IDC_HIGH_QUALITY, "High quality graphics"},
    {IDC_PLAY_MY_MUSIC, "Play my music"},
    {IDC_EDIT_PLAYLIST, "Edit Playlist..."},
    {IDC_RUN_AT_STARTUP, "Run at Windows startup"},
    {IDC_EXIT_ON_MOUSE_MOVE, "Exit on mouse move"},
    {IDC_WEBSITE_LINK, "More screensavers at <a>quorvane.com</a>"},
    {IDOK, "OK"},
    {IDCANCEL, "Cancel"},
};
const TemplateText kPlaylistTexts[] = {
    {IDC_PLAYLIST_ADD, "Add..."},
    {IDC_PLAYLIST_REMOVE, "Remove"},
    {IDOK, "OK"},
    {IDCANCEL, "Cancel"},
};
// The value labels that show a figure with the default settings.
const TemplateText kDefaultValueLabels[] = {
    {IDC_CAMERA_LABEL, "1x"},
    {IDC_MUSIC_LABEL, "70%"},
    {IDC_SOUNDS_LABEL, "100%"},
};

// The dialog font as the dialog manager makes it from the template.
class CDialogFont
{
public:
    CDialogFont()
    {
        HDC screen = GetDC(nullptr);
        const int pixels = MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        m_hFont = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    }
    ~CDialogFont() { DeleteObject(m_hFont); }

    // The text's size, on one line or wrapped at the width.
    SIZE Measure(const std::wstring& text, int wrapWidth) const
    {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, m_hFont);
        RECT rect = {0, 0, wrapWidth, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        return SIZE{rect.right - rect.left, rect.bottom - rect.top};
    }

private:
    HFONT m_hFont = nullptr;
};

// What a control draws of its text: a link's markup is not shown.
std::wstring ShownText(HWND control)
{
    wchar_t text[1024] = {};
    GetWindowTextW(control, text, 1024);
    std::wstring shown;
    bool tag = false;
    for (const wchar_t* p = text; *p; ++p)
    {
        if (*p == L'<')
            tag = true;
        else if (*p == L'>')
            tag = false;
        else if (!tag)
            shown += *p;
    }
    return shown;
}

// Fails for every control whose text does not fit the part of the control
// that can be seen inside the dialog (beside a check box's box, inside a
// button's frame, on the lines the control's height holds).
void ExpectTextsFit(HWND dialog, const std::string& what)
{
    CDialogFont font;
    RECT client;
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (HWND control = GetTopWindow(dialog); control; control = GetWindow(control, GW_HWNDNEXT))
    {
        if (!IsWindowVisible(control))
            continue;
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        const LONG style = GetWindowLongW(control, GWL_STYLE);
        int padding = 0;
        std::wstring text = ShownText(control);
        if (lstrcmpiW(className, L"Button") == 0)
        {
            const LONG type = style & BS_TYPEMASK;
            if (type == BS_GROUPBOX)
                continue;
            padding = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON
                          ? 4 * GetSystemMetrics(SM_CXEDGE)
                          : GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE);
        }
        else if (lstrcmpiW(className, L"ComboBox") == 0)
        {
            const int selected = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
            wchar_t item[256] = {};
            if (selected >= 0)
                SendMessageW(control, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(item));
            text = item;
            padding = GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE);
        }
        else if (lstrcmpiW(className, L"Static") != 0 && lstrcmpiW(className, L"SysLink") != 0)
        {
            continue;
        }
        if (text.empty())
            continue;
        RECT rect;
        GetWindowRect(control, &rect);
        RECT visible;
        IntersectRect(&visible, &rect, &client);
        const int width = visible.right - visible.left - padding;
        const SIZE wrapped = font.Measure(text, std::max(width, 1));
        const bool multiline = lstrcmpiW(className, L"ComboBox") != 0;
        const SIZE line = font.Measure(text, 0);
        const bool fits = multiline ? wrapped.cx <= width && wrapped.cy <= rect.bottom - rect.top + 1
                                    : line.cx <= width;
        EXPECT_TRUE(fits) << what << ": \"" << WideToUtf8(text) << "\" needs " << line.cx << " x " << wrapped.cy
                          << " pixels, the control shows " << width << " x " << (rect.bottom - rect.top);
    }
}

class SettingsLanguages : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // CTest gives each run its locale; Wine takes the code page from it.
        const char* expected = getenv("TW_EXPECTED_CODEPAGE");
        ASSERT_NE(nullptr, expected);
        m_uCodepage = static_cast<UINT>(atoi(expected));
        ASSERT_EQ(m_uCodepage, GetACP()) << "the locale did not reach Wine";
    }

    // Selects the language in the test's own copy of the table.
    void Select(const char* tag)
    {
        ASSERT_TRUE(g_Localization.SelectLanguage(tag));
        ASSERT_TRUE(g_Localization.SelectTextBlock("Screensaver Settings Dialog"));
    }

    // The settings program started in a language: its settings dialog.
    HWND OpenSettings(const char* tag)
    {
        Select(tag);
        SetValue("Language", std::string("3: ") + tag);
        Start(SCREENSAVER_FILE, "/c");
        return FindDialog("");
    }

    // The screen's pixels of the dialog as a PNG file in the test's folder.
    // The dialog belongs to the settings program, which may still be
    // painting it (on a loaded machine parts of it are black for a while):
    // it is brought to the top and asked to repaint, frame included, and
    // taken once two pictures in a row agree (or once the program has
    // stopped making progress).
    void SavePicture(HWND window, const std::string& file)
    {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        TestCommon::CScreenPixels pixels = TestCommon::CaptureWindow(window);
        WaitForProgram(
            [&] {
                TestCommon::CScreenPixels again = TestCommon::CaptureWindow(window);
                const bool settled =
                    again.width == pixels.width && again.height == pixels.height && again.data == pixels.data;
                pixels = std::move(again);
                return settled;
            },
            200);
        ASSERT_GT(pixels.width, 0);
        TestCommon::CTestDevice device;
        ASSERT_EQ(S_OK, device.Create(16, 16)) << device.GetError();
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(S_OK, device.GetDevice()->CreateOffscreenPlainSurface(pixels.width, pixels.height,
                                                                        D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                                        nullptr));
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0)))
        {
            for (int y = 0; y < pixels.height; ++y)
                memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels.data[y * pixels.width],
                       pixels.width * 4);
            surface->UnlockRect();
        }
        EXPECT_EQ(S_OK, D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr)) << file;
        surface->Release();
    }

    // Cancel, and the program ends.
    void Close(HWND dialog)
    {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_EQ(0, WaitForExit());
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
    }

    UINT m_uCodepage = 0;
};
}

TEST_F(SettingsLanguages, EveryTextReadsRightAndFitsInEachLanguage)
{
    for (const char* tag : kLanguages)
    {
        SCOPED_TRACE(tag);
        HWND dialog = OpenSettings(tag);
        ASSERT_NE(nullptr, dialog);

        EXPECT_EQ(FormatString(TranslateUtf8("%s %s Configuration").c_str(), "Tickwell 3D Screensaver", "1.0"),
                  WideText(dialog));
        size_t label = 0;
        for (HWND control = GetTopWindow(dialog); control; control = GetWindow(control, GW_HWNDNEXT))
        {
            wchar_t className[32] = {};
            GetClassNameW(control, className, 32);
            if (GetDlgCtrlID(control) == IDC_STATIC && lstrcmpiW(className, L"Static") == 0)
            {
                ASSERT_LT(label, std::size(kLabels));
                EXPECT_EQ(TranslateUtf8(kLabels[label]), WideText(control));
                ++label;
            }
        }
        EXPECT_EQ(std::size(kLabels), label);
        for (const TemplateText& t : kSettingsTexts)
            EXPECT_EQ(TranslateUtf8(t.english), WideText(GetDlgItem(dialog, t.id))) << t.english;
        // The value labels: the translated "Off" or a figure.
        const LRESULT antialiasing = SendMessageW(GetDlgItem(dialog, IDC_ANTIALIASING_SLIDER), TBM_GETPOS, 0, 0);
        EXPECT_EQ(antialiasing == 0 ? TranslateUtf8("Off") : FormatString("%dx", 1 << antialiasing),
                  WideText(GetDlgItem(dialog, IDC_ANTIALIASING_LABEL)));
        for (const TemplateText& t : kDefaultValueLabels)
            EXPECT_EQ(t.english, WideText(GetDlgItem(dialog, t.id))) << t.id;

        // The language list: each language in its own name, the chosen one
        // selected.
        HWND list = GetDlgItem(dialog, IDC_LANGUAGE);
        ASSERT_EQ(4, SendMessageW(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < 4; ++i)
        {
            wchar_t item[64] = {};
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            Select(kLanguages[i]);
            EXPECT_EQ(g_Localization.GetLanguageName(), WideToUtf8(item));
        }
        Select(tag);
        EXPECT_EQ(std::find_if(std::begin(kLanguages), std::end(kLanguages),
                               [tag](const char* t) { return std::string(t) == tag; }) -
                      std::begin(kLanguages),
                  SendMessageW(list, CB_GETCURSEL, 0, 0));

        ExpectTextsFit(dialog, std::string("settings dialog ") + tag);
        SavePicture(dialog, FormatString("settings-%s-cp%u.png", tag, m_uCodepage));

        Close(dialog);
    }
}

TEST_F(SettingsLanguages, ThePlaylistDialogReadsRightInEachLanguage)
{
    SetValue("UsePlaylist", "2: 1");
    for (const char* tag : kLanguages)
    {
        SCOPED_TRACE(tag);
        HWND dialog = OpenSettings(tag);
        ASSERT_NE(nullptr, dialog);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_EDIT_PLAYLIST, BN_CLICKED), 0);
        HWND playlist = nullptr;
        WaitForProgram([&] {
            playlist = VisibleDialog("", dialog);
            if (!playlist)
            {
                // The playlist dialog is owned by the settings dialog.
                HWND popup = GetWindow(dialog, GW_ENABLEDPOPUP);
                if (popup != dialog)
                    playlist = popup;
            }
            return playlist != nullptr;
        });
        ASSERT_NE(nullptr, playlist);
        EXPECT_EQ(TranslateUtf8("Playlist"), WideText(playlist));
        for (const TemplateText& t : kPlaylistTexts)
            EXPECT_EQ(TranslateUtf8(t.english), WideText(GetDlgItem(playlist, t.id))) << t.english;
        ExpectTextsFit(playlist, std::string("playlist dialog ") + tag);
        SavePicture(playlist, FormatString("playlist-%s-cp%u.png", tag, m_uCodepage));

        PostMessageW(playlist, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        EXPECT_TRUE(WaitForProgram([&] { return !IsWindow(playlist); })) << "Cancel closes the playlist dialog";
        Close(dialog);
    }
}
