// RenderToDesktop: the presenter choice and the user's desktop state
// (picture, style, colour) that wallpaper mode replaces and puts back.
#include "Engine/Wallpaper.h"

#include "Engine/D3DApplication.h"
#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <algorithm>

namespace
{
const char* const kDesktopKey = "Control Panel\\Desktop";
// Stretched: the style under which the background picture fills the screen.
const char* const kBackgroundStyle = "2";

HRESULT WriteWallpaperStyle(const std::string& style)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG result = RegSetValueExA(key, "WallpaperStyle", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(style.c_str()),
                                       static_cast<DWORD>(style.size()));
    RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

void SetDesktopWallpaper(const std::string& path)
{
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_SENDCHANGE);
}

// The kept record: the user's picture, style and colour, and the picture the
// run put in their place (the recognised leftover).
const char* const kRecordWallpaper = "Wallpaper";
const char* const kRecordStyle = "WallpaperStyle";
const char* const kRecordColor = "BackgroundColor";
const char* const kRecordBackground = "Background";

struct SDesktopRecord
{
    std::string strWallpaper;
    std::string strStyle;
    COLORREF crColor = 0;
    std::string strBackground;
};

bool ReadRecordString(HKEY key, const char* name, std::string* out)
{
    char text[MAX_PATH * 2] = {};
    DWORD type = 0, size = sizeof(text) - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text[std::min<DWORD>(size, sizeof(text) - 1)] = '\0';
    *out = text;
    return true;
}

bool ReadDesktopRecord(SDesktopRecord* record)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD color = 0, type = 0, size = sizeof(color);
    const bool complete = ReadRecordString(key, kRecordWallpaper, &record->strWallpaper) &&
                          ReadRecordString(key, kRecordStyle, &record->strStyle) &&
                          ReadRecordString(key, kRecordBackground, &record->strBackground) &&
                          RegQueryValueExA(key, kRecordColor, nullptr, &type, reinterpret_cast<BYTE*>(&color),
                                           &size) == ERROR_SUCCESS &&
                          type == REG_DWORD;
    RegCloseKey(key);
    record->crColor = color;
    return complete;
}

bool WriteDesktopRecord(const SDesktopRecord& record)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    auto text = [key](const char* name, const std::string& value) {
        // With its terminating NUL: an empty text is still a value.
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    };
    const DWORD color = record.crColor;
    bool written = text(kRecordWallpaper, record.strWallpaper) && text(kRecordStyle, record.strStyle) &&
                   text(kRecordBackground, record.strBackground) &&
                   RegSetValueExA(key, kRecordColor, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&color),
                                  sizeof(color)) == ERROR_SUCCESS;
    // On disk before the desktop changes: the record is for a crash.
    RegFlushKey(key);
    RegCloseKey(key);
    return written;
}
}  // namespace

const char* const RenderToDesktop::kSavedDesktopKey = "Software\\Quorvane\\Animated Wallpaper\\Saved desktop";

void RenderToDesktop::KeepSavedDesktop()
{
    SDesktopRecord record;
    record.strWallpaper = m_Saved.strWallpaper;
    record.strStyle = m_strSavedStyle;
    record.crColor = m_Saved.crColor;
    record.strBackground = m_strBackgroundPath;
    if (!WriteDesktopRecord(record))
        LogPrintf("Wallpaper: FAILED to keep the user's desktop state in the registry\n");
}

void RenderToDesktop::ForgetSavedDesktop()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, kSavedDesktopKey);
}

bool RenderToDesktop::GiveBackLeftDesktop()
{
    SDesktopRecord record;
    if (!ReadDesktopRecord(&record))
    {
        // A half-written record (a crash while writing it) cannot be used.
        ForgetSavedDesktop();
        return false;
    }
    LogPrintf("Wallpaper: an earlier run left the desktop changed; the user's desktop is given back\n");
    // Only what still shows the run's leftovers goes back: what the user
    // changed since stays.
    std::string style;
    if (ReadWallpaperStyle(&style) && style == kBackgroundStyle)
        WriteWallpaperStyle(record.strStyle);
    if (!record.strBackground.empty() && GetDesktopWallpaper() == record.strBackground)
        SetDesktopWallpaper(record.strWallpaper);
    if (GetSysColor(COLOR_BACKGROUND) == kDesktopKeyColor)
    {
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &record.crColor);
    }
    ForgetSavedDesktop();
    return true;
}

RenderToDesktop::RenderToDesktop()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH - 1);
    std::string folder(module);
    const size_t slash = folder.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    m_strBackgroundPath = folder + "Background.bmp";
}

RenderToDesktop::~RenderToDesktop()
{
    // Whatever way the run ended, the user gets the desktop back.
    if (m_bDesktopChanged)
        RestoreWallpaper();
    if (m_bCompositionSwitchedOff && !CD3DApplication::IsDwmCompositionEnabled())
        CD3DApplication::SetDwmComposition(true);
    ReleaseRenderers();
    delete m_pAttached;
}

std::string RenderToDesktop::GetDesktopWallpaper()
{
    char path[MAX_PATH] = {};
    if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0))
        return std::string();
    path[MAX_PATH - 1] = '\0';
    return path;
}

bool RenderToDesktop::ReadWallpaperStyle(std::string* style)
{
    return SUCCEEDED(RegistryReadString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false));
}

HRESULT RenderToDesktop::SaveWallpaper()
{
    // The desktop found may be what a crashed run left: the user's own is
    // put back first, so that it is the one saved.
    GiveBackLeftDesktop();
    m_bSaved = false;
    m_Saved.crColor = GetSysColor(COLOR_BACKGROUND);
    m_strSavedStyle.clear();
    ReadWallpaperStyle(&m_strSavedStyle);
    m_Saved.strWallpaper = GetDesktopWallpaper();
    m_bSaved = true;
    return 0;
}

HRESULT RenderToDesktop::SetBackgroundWallpaper()
{
    // Nothing to put back later without a saved state: leave the desktop.
    if (!m_bSaved)
        return E_FAIL;
    if (!m_bDesktopChanged)
        KeepSavedDesktop();
    m_bDesktopChanged = true;
    WriteWallpaperStyle(kBackgroundStyle);
    SetDesktopWallpaper(m_strBackgroundPath);
    InvalidateRect(nullptr, nullptr, TRUE);
    return 0;
}

HRESULT RenderToDesktop::SetKeyColorBackground()
{
    if (!m_pCurrent || !m_bInitialized)
        return E_FAIL;
    m_crAppliedKey = kDesktopKeyColor;
    HRESULT hr = m_pCurrent->Show(kDesktopKeyColor);
    if (hr == 0 && m_bColorControl && m_bSaved)
    {
        const INT element = COLOR_BACKGROUND;
        const COLORREF color = m_crAppliedKey;
        if (!m_bDesktopChanged)
            KeepSavedDesktop();
        m_bDesktopChanged = true;
        if (!SetSysColors(1, &element, &color))
            return E_FAIL;
    }
    return hr;
}

HRESULT RenderToDesktop::RestoreWallpaper()
{
    if (!m_bSaved)
        return E_FAIL;
    // Given back already (a restart does it before the next instance starts):
    // what the desktop shows now is that instance's, and so is the record.
    if (!m_bDesktopChanged)
        return 0;
    m_bDesktopChanged = false;

    std::string style;
    if (ReadWallpaperStyle(&style) && style == kBackgroundStyle)
        WriteWallpaperStyle(m_strSavedStyle);

    if (GetDesktopWallpaper() == m_strBackgroundPath)
        SetDesktopWallpaper(m_Saved.strWallpaper);
    else
    {
        style.clear();
        if (ReadWallpaperStyle(&style) && style == kBackgroundStyle)
            SetDesktopWallpaper(GetDesktopWallpaper());
    }

    if (m_bColorControl && GetSysColor(COLOR_BACKGROUND) == m_crAppliedKey && m_crAppliedKey != 0)
    {
        const INT element = COLOR_BACKGROUND;
        if (!SetSysColors(1, &element, &m_Saved.crColor))
            return E_FAIL;
    }
    // Given back: nothing is left for a later start to repair.
    ForgetSavedDesktop();
    return 0;
}

HRESULT RenderToDesktop::InitOverlay(int width, int height)
{
    m_bInitialized = false;
    delete m_pOverlay;
    m_pOverlay = new OverlayRenderer;
    HRESULT hr = m_pOverlay->Init(width, height);
    m_bColorControl = true;
    if (FAILED(hr))
    {
        delete m_pOverlay;
        m_pOverlay = nullptr;
        m_pCurrent = nullptr;
        return hr;
    }
    m_pCurrent = m_pOverlay;
    m_bInitialized = true;
    return hr;
}

void RenderToDesktop::AttachRenderer(DesktopRenderer* renderer, bool initialized)
{
    if (m_pAttached != renderer)
        delete m_pAttached;
    m_pAttached = renderer;
    m_pCurrent = renderer;
    m_bInitialized = initialized && renderer;
    m_bColorControl = true;
}

HRESULT RenderToDesktop::DrawFrame(const DWORD* pixels)
{
    if (!m_bInitialized || !m_pCurrent)
        return E_FAIL;
    return m_pCurrent->DrawFrame(pixels);
}

void RenderToDesktop::SetPreconverted()
{
    if (m_pCurrent)
        m_pCurrent->SetPreconverted(true);
}

bool RenderToDesktop::IsKeyColorLost()
{
    return GetSysColor(COLOR_BACKGROUND) != m_crAppliedKey;
}

bool RenderToDesktop::IsWallpaperChanged()
{
    return GetDesktopWallpaper() != m_strBackgroundPath;
}

bool RenderToDesktop::IsStyleChanged()
{
    std::string style;
    ReadWallpaperStyle(&style);
    return style != kBackgroundStyle;
}

void RenderToDesktop::ReleaseRenderers()
{
    if (m_pCurrent && (m_pCurrent == m_pOverlay || m_pCurrent == m_pBitBlt))
    {
        m_pCurrent = nullptr;
        m_bInitialized = false;
    }
    // Deleting releases their DirectDraw objects and GDI resources.
    delete m_pOverlay;
    m_pOverlay = nullptr;
    delete m_pBitBlt;
    m_pBitBlt = nullptr;
}
