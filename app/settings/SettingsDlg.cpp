/*
 * Runs the settings dialog over one settings tree, m_Settings, which the control handlers edit and
 * the OK button writes to the registry. OnMessage routes window messages to the handlers.
 * OnInitDialog selects the language, binds the control wrappers, loads and clamps the values and
 * enumerates the adapters before it fills the lists, because the lists and the analytics read the
 * adapter and monitor tables. After that a click, selection or slider move goes from the control
 * to the tree and from there to labels and dependent controls. The start-with-Windows box works on
 * the Run value directly instead of the tree.
 */
#include "SettingsDlg.h"

#include "PlaylistDlg.h"
#include "Resource.h"
#include "SettingsAnalytics.h"
#include "SettingsProgram.h"

#include "Engine/FormatString.h"
#include "Engine/Localization.h"
#include "Engine/SystemUtils.h"

#include <shellapi.h>

#include <algorithm>

namespace
{
constexpr int kMultiMonitorItem = 1000;  // item data of a multi-monitor entry: 1000 + master

// The order matches the names added in FillLanguageList: the combo box index is the index here, so
// the fourth entry, index 3, stores "ru". A new language needs both lists changed, and the literal
// 4 in FillLanguageList and OnLanguageChange.
const char* const kLanguageTags[] = {"en", "de", "fr", "ru"};

// The maker's pages by language; every other language gets the main site.
const char* WebsiteFor(const std::string& language)
{
    if (language == "de")
        return "https://www.quorvane.de/";
    if (language == "fr")
        return "https://www.quorvane.fr/";
    if (language == "ru")
        return "https://www.quorvane.ru/";
    return "https://www.quorvane.com/";
}
}

CSettingsDlg& GetSettingsDialog()
{
    static CSettingsDlg dialog;
    return dialog;
}

std::string BuildWallpaperCommand()
{
    // The quotes hold the path together, since the renderer's file name contains spaces. A folder
    // of D:\Saver gives "D:\Saver\Tickwell 3D Screensaver.exe" /w; the backslash is added here,
    // whereas GetProgramFolder already ends with one.
    const std::string folder = GetInstallFolder();
    if (!folder.empty())
        return "\"" + folder + "\\" + kRendererFileName + "\" /w";
    // Not installed: the two programs copied side by side.
    const std::string beside = GetProgramFolder() + kRendererFileName;
    if (GetFileAttributesA(beside.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    return "\"" + beside + "\" /w";
}

CSettingsDlg::CSettingsDlg()
{
    ZeroMemory(m_Adapters, sizeof(m_Adapters));
    ZeroMemory(m_Monitors, sizeof(m_Monitors));
    ZeroMemory(&m_Adapter0Caps, sizeof(m_Adapter0Caps));
}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::Run(HWND owner)
{
    DoModal(GetModuleHandleA(nullptr), IDD_SETTINGS, owner);
}

bool CSettingsDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (code == BN_CLICKED)
        {
            switch (id)
            {
            case IDOK:
                SaveSettings();
                EndDialog(0);
                return true;
            // Cancel and WM_CLOSE skip SaveSettings, so edits to the tree never reach the
            // registry; a Run value already written by OnRunAtStartup stays.
            case IDCANCEL:
                EndDialog(0);
                return true;
            case IDC_HIGH_QUALITY:
                OnHighQuality();
                return true;
            case IDC_BLANK_SCREENS:
                OnBlankScreens();
                return true;
            case IDC_PLAY_MY_MUSIC:
                OnPlayMyMusic();
                return true;
            case IDC_EDIT_PLAYLIST:
                OnEditPlaylist();
                return true;
            case IDC_RUN_AT_STARTUP:
                OnRunAtStartup();
                return true;
            case IDC_EXIT_ON_MOUSE_MOVE:
                OnExitOnMouseMove();
                return true;
            case IDC_VISIT_WEBSITE:
                OnVisitWebsite();
                return true;
            }
        }
        else if (code == CBN_SELENDOK)
        {
            // CBN_SELENDOK reports a choice made by the user; SetCurSel sends no notification, so
            // filling the lists does not run these handlers.
            switch (id)
            {
            case IDC_MONITOR:
                OnMonitorChange();
                return true;
            case IDC_LANGUAGE:
                OnLanguageChange();
                return true;
            case IDC_RESOLUTION:
                OnResolutionChange();
                return true;
            }
        }
        return false;
    }
    case WM_NOTIFY:
    {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == IDC_WEBSITE_LINK && (header->code == NM_CLICK || header->code == NM_RETURN))
        {
            OnVisitWebsite();
            result = 0;
            return true;
        }
        return false;
    }
    case WM_HSCROLL:
        OnSlider(reinterpret_cast<HWND>(lParam));
        result = 0;
        return true;
    case WM_CLOSE:
        EndDialog(0);
        return true;
    case WM_DESTROY:
        if (m_hIcon)
            DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
        PostQuitMessage(0);
        return true;
    }
    return false;
}

BOOL CSettingsDlg::OnInitDialog()
{
    // The language comes first because TranslateWindow and the later TranslateUtf8 calls draw on
    // it. It is the stored one, so a new choice in the language list shows only after OK and a
    // reopening.
    const std::string language = GetSettingsLanguage();
    g_Localization.SelectLanguage(language);
    g_Localization.SelectTextBlock("Screensaver Settings Dialog");
    g_Localization.TranslateWindow(m_hWnd);

    m_Monitor = CComboBox(Item(IDC_MONITOR));
    m_BlankScreens = CWnd(Item(IDC_BLANK_SCREENS));
    m_Resolution = CComboBox(Item(IDC_RESOLUTION));
    m_UseDesktopRes = CWnd(Item(IDC_USE_DESKTOP_RES));
    m_SoundsSlider = CTrackBar(Item(IDC_SOUNDS_SLIDER));
    m_SoundsLabel = CWnd(Item(IDC_SOUNDS_LABEL));
    m_MusicSlider = CTrackBar(Item(IDC_MUSIC_SLIDER));
    m_MusicLabel = CWnd(Item(IDC_MUSIC_LABEL));
    m_HighQuality = CWnd(Item(IDC_HIGH_QUALITY));
    m_ExitOnMouseMove = CWnd(Item(IDC_EXIT_ON_MOUSE_MOVE));
    m_RunAtStartup = CWnd(Item(IDC_RUN_AT_STARTUP));
    m_PlayMyMusic = CWnd(Item(IDC_PLAY_MY_MUSIC));
    m_EditPlaylist = CWnd(Item(IDC_EDIT_PLAYLIST));
    m_CameraSlider = CTrackBar(Item(IDC_CAMERA_SLIDER));
    m_CameraLabel = CWnd(Item(IDC_CAMERA_LABEL));
    m_AntialiasingSlider = CTrackBar(Item(IDC_ANTIALIASING_SLIDER));
    m_AntialiasingLabel = CWnd(Item(IDC_ANTIALIASING_LABEL));
    m_Language = CComboBox(Item(IDC_LANGUAGE));

    LoadSettings();
    // Values of the sliders that lie outside their range (a damaged or
    // hand-edited key) are brought into it, so that what is shown is what is
    // saved.
    SetInt("CameraSpeed", std::clamp(GetInt("CameraSpeed"), 0, 4));
    SetInt("AntialisingLevel", std::clamp(GetInt("AntialisingLevel"), 0, 3));
    SetInt("MusicVolumePercentage", std::clamp(GetInt("MusicVolumePercentage"), 0, 100));
    SetInt("SoundsVolumePercentage", std::clamp(GetInt("SoundsVolumePercentage"), 0, 100));

    // The session is described from the monitor list, so it is sent only after a successful
    // enumeration. A failure does not stop the dialog from opening.
    if (SUCCEEDED(EnumerateAdapters()))
        SendSettingsAnalytics(*this);

    m_ExitOnMouseMove.SetCheck(GetInt("DisableOnMouseActivate") == 0);

    m_CameraSlider.SetRange(0, 4);
    m_CameraSlider.SetPos(GetInt("CameraSpeed"));
    UpdateCameraSpeedLabel();

    // Must be set before OnHighQuality runs below, which copies it back into the tree when the box
    // is ticked; left at 0 it would switch antialiasing off.
    m_iRememberedAntialiasing = GetInt("AntialisingLevel");
    m_AntialiasingSlider.SetRange(0, 3);
    m_AntialiasingSlider.SetPos(GetInt("AntialisingLevel"));
    UpdateAntialiasingLabel();

    m_MusicSlider.SetRange(0, 100);
    m_MusicSlider.SetPos(GetInt("MusicVolumePercentage"));
    m_SoundsSlider.SetRange(0, 100);
    m_SoundsSlider.SetPos(GetInt("SoundsVolumePercentage"));

    m_PlayMyMusic.SetCheck(GetInt("UsePlaylist") != 0);
    if (GetInt("UsePlaylist") == 0)
        m_EditPlaylist.Enable(false);

    UpdateVolumeLabel(m_MusicLabel, GetInt("MusicVolumePercentage"));
    UpdateVolumeLabel(m_SoundsLabel, GetInt("SoundsVolumePercentage"));

    const std::string command = BuildWallpaperCommand();
    // Without a renderer to name there is no command the Run value could
    // hold: the box is greyed, and an empty or missing Run value is not a
    // match.
    m_RunAtStartup.SetCheck(!command.empty() &&
                            ReadRegistryText(HKEY_CURRENT_USER, kRunKey, kRunValue, true) == command);
    m_RunAtStartup.Enable(!command.empty());

    // Only 4 counts as high quality. Another stored value, say 2, leaves the box clear, and
    // OnHighQuality then turns it into 0.
    m_HighQuality.SetCheck(GetInt("GraphicsQuality") == 4);

    FillMonitorList();
    FillModeList();
    FillLanguageList(m_Language.m_hWnd);

    SetText(FormatString(TranslateUtf8("%s %s Configuration").c_str(), kProductName, kProductVersionText));

    // Called as if the box had been clicked, to bring slider, label and tree in line with it;
    // needs the box state and remembered level set above.
    OnHighQuality();
    FitTextsToControls(m_hWnd);
    ShowWindow(m_hWnd, SW_SHOWNORMAL);

    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SCREENSAVER));
    Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE;
}

void CSettingsDlg::FillLanguageList(HWND list)
{
    CComboBox combo(list);
    combo.ResetContent();
    // Each language in its own name and script.
    combo.AddString("English");
    combo.AddString("Deutsch");
    // The literal is split because a hex escape takes in all hex digits that follow: the a of
    // "ais" would otherwise join \xA7.
    combo.AddString("Fran\xC3\xA7" "ais");
    combo.AddString("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
    const std::string language = GetSettingsLanguage();
    int selected = 0;
    for (int i = 0; i < 4; ++i)
        if (language == kLanguageTags[i])
            selected = i;
    combo.SetCurSel(selected);
}

void CSettingsDlg::OnHighQuality()
{
    // Unticking at level 2 remembers 2 and puts 0 in the tree and on the greyed slider; ticking
    // again brings back 2.
    const bool checked = m_HighQuality.IsChecked();
    SetInt("GraphicsQuality", checked ? 4 : 0);
    if (checked)
    {
        SetInt("AntialisingLevel", m_iRememberedAntialiasing);
        m_AntialiasingSlider.SetPos(m_iRememberedAntialiasing);
    }
    else
    {
        // Read before the next line overwrites it. A second run with the box still clear would
        // remember the 0 written here, so call this once per change of the box.
        m_iRememberedAntialiasing = GetInt("AntialisingLevel");
        SetInt("AntialisingLevel", 0);
        m_AntialiasingSlider.SetPos(0);
    }
    m_AntialiasingSlider.Enable(checked);
    m_AntialiasingLabel.Enable(checked);
    UpdateAntialiasingLabel();
}

void CSettingsDlg::OnBlankScreens()
{
    SetInt("ShowBlackScreens", m_BlankScreens.IsChecked() ? 1 : 0);
}

void CSettingsDlg::OnPlayMyMusic()
{
    SetInt("UsePlaylist", m_PlayMyMusic.IsChecked() ? 1 : 0);
    m_EditPlaylist.Enable(GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnEditPlaylist()
{
    CPlaylistDlg playlist(kProductName);
    playlist.DoModal(GetModuleHandleA(nullptr), IDD_PLAYLIST, GetActiveWindow());
}

void CSettingsDlg::OnExitOnMouseMove()
{
    SetInt("DisableOnMouseActivate", m_ExitOnMouseMove.IsChecked() ? 0 : 1);
}

void CSettingsDlg::OnRunAtStartup()
{
    // Clearing the box writes an empty command, which OnInitDialog does not take as a match. The
    // last argument is the same as in the read there, so both look at one value.
    const std::string command = m_RunAtStartup.IsChecked() ? BuildWallpaperCommand() : std::string();
    RegistryWriteString(HKEY_CURRENT_USER, kRunKey, kRunValue, command, true);
}

void CSettingsDlg::OnLanguageChange()
{
    const int selected = m_Language.GetCurSel();
    if (selected >= 0 && selected < 4)
        m_Settings.Get("Language") = NodeValue(kLanguageTags[selected]);
}

void CSettingsDlg::OnMonitorChange()
{
    const int selected = m_Monitor.GetCurSel();
    if (selected == CB_ERR)
        return;
    // Item data carries mode and monitor together: 2 means monitor 2 alone, 1002 means
    // multi-monitor mode with monitor 2 as master. Either way CurMonitor becomes 2.
    int n = static_cast<int>(m_Monitor.GetItemData(selected));
    if (n < kMultiMonitorItem)
    {
        SetInt("EnableMultiMonitorMode", 0);
    }
    else
    {
        SetInt("EnableMultiMonitorMode", 1);
        n -= kMultiMonitorItem;
    }
    SetInt("CurMonitor", n);
    FillModeList();
    m_BlankScreens.Enable(GetInt("EnableMultiMonitorMode") == 0);
}

void CSettingsDlg::OnSlider(HWND slider)
{
    if (!slider)
        return;
    // Asked from the control, since wParam carries a position only for thumb messages and not for
    // arrow keys or the end of a move.
    const int position = CTrackBar(slider).GetPos();
    if (slider == m_SoundsSlider.m_hWnd)
    {
        SetInt("SoundsVolumePercentage", position);
        UpdateVolumeLabel(m_SoundsLabel, position);
    }
    else if (slider == m_MusicSlider.m_hWnd)
    {
        SetInt("MusicVolumePercentage", position);
        UpdateVolumeLabel(m_MusicLabel, position);
    }
    else if (slider == m_CameraSlider.m_hWnd)
    {
        SetInt("CameraSpeed", position);
        UpdateCameraSpeedLabel();
    }
    else if (slider == m_AntialiasingSlider.m_hWnd)
    {
        SetInt("AntialisingLevel", position);
        UpdateAntialiasingLabel();
    }
}

void CSettingsDlg::OnVisitWebsite()
{
    // The client can be null, for instance when analytics are disabled; the page opens all the
    // same.
    if (SettingsAnalyticsClient())
        SettingsAnalyticsClient()->SendEvent("VisitWebsiteClicked");
    const std::string address =
        std::string(WebsiteFor(g_Localization.GetLanguageTag())) + "?source=tickwell&url=settings_more";
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingsDlg::UpdateAntialiasingLabel()
{
    switch (GetInt("AntialisingLevel"))
    {
    case 1:
        m_AntialiasingLabel.SetText("2x");
        break;
    case 2:
        m_AntialiasingLabel.SetText("4x");
        break;
    case 3:
        m_AntialiasingLabel.SetText("8x");
        break;
    default:
        m_AntialiasingLabel.SetText(TranslateUtf8("Off"));
        break;
    }
}

void CSettingsDlg::UpdateCameraSpeedLabel()
{
    static const char* const kLabels[] = {"0.5x", "0.75x", "1x", "1.5x", "2x"};
    const int speed = GetInt("CameraSpeed");
    // The five labels belong to slider positions 0 to 4; the check keeps any other value from
    // reading past the table.
    m_CameraLabel.SetText(speed >= 0 && speed <= 4 ? kLabels[speed] : "1x");
}

void CSettingsDlg::UpdateVolumeLabel(const CWnd& label, int percentage)
{
    label.SetText(percentage < 1 ? TranslateUtf8("Off") : FormatString("%.01i%%", percentage));
}

void CSettingsDlg::FillMonitorList()
{
    m_Monitor.ResetContent();
    m_BlankScreens.SetCheck(GetInt("ShowBlackScreens") != 0);
    const bool several = m_uMonitorCount > 1;
    m_BlankScreens.Enable(several);
    m_Monitor.Enable(several);

    std::vector<UINT> added;
    const UINT current = static_cast<UINT>(GetInt("CurMonitor"));
    // Adapter n and monitor n are taken as a pair, so the loop ends with the shorter table.
    // Adapters whose first device has no modes are left out.
    for (UINT n = 0; n < m_uMonitorCount && n < m_uAdapterCount; ++n)
    {
        const AdapterInfo& adapter = m_Adapters[n];
        if (adapter.deviceCount == 0 || adapter.devices[0].modeCount == 0)
            continue;
        // Monitor names come from the system in its ANSI code page.
        const int index = m_Monitor.AddString(FormatString("%s", AnsiToUtf8(m_Monitors[n].displayName).c_str()));
        // Left-out adapters shift the list: if adapter 1 is skipped, adapter 2 no longer sits at
        // index 2. The item data keeps the real number for OnMonitorChange.
        m_Monitor.SetItemData(index, n);
        if (n == current)
            m_Monitor.SetCurSel(index);
        added.push_back(n);
    }

    // The caps report more than one adapter in the group when adapter 0 is the master of a
    // multihead card; only then are multi-monitor entries offered, one for each monitor listed
    // above.
    if (several && m_Adapter0Caps.NumberOfAdaptersInGroup > 1)
    {
        for (UINT n : added)
        {
            const int index = m_Monitor.AddString(
                FormatString(TranslateUtf8("Multi-monitor: %s master").c_str(),
                             AnsiToUtf8(m_Monitors[n].displayName).c_str()));
            m_Monitor.SetItemData(index, kMultiMonitorItem + n);
            // Both loops can match CurMonitor. This later selection replaces the single-monitor
            // one, so the stored mode decides which entry is shown.
            if (GetInt("EnableMultiMonitorMode") != 0 && current == n)
            {
                m_Monitor.SetCurSel(index);
                m_BlankScreens.Enable(false);
            }
        }
    }
}
