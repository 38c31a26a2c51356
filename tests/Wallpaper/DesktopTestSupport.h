#pragma once
// The user's desktop state (picture, style, background colour) as the tests
// compare it before and after, and a presenter that stands in for overlay
// hardware, which Wine does not have.

#include "Engine/DesktopRenderer.h"
#include "Engine/SystemUtils.h"
#include "Engine/Wallpaper.h"

#include <windows.h>

#include <string>

struct DesktopSnapshot
{
    std::string strWallpaper;
    std::string strStyle;
    COLORREF crBackground = 0;

    static DesktopSnapshot Take()
    {
        DesktopSnapshot s;
        s.strWallpaper = RenderToDesktop::GetDesktopWallpaper();
        RenderToDesktop::ReadWallpaperStyle(&s.strStyle);
        s.crBackground = GetSysColor(COLOR_BACKGROUND);
        return s;
    }
    bool operator==(const DesktopSnapshot& o) const
    {
        return strWallpaper == o.strWallpaper && strStyle == o.strStyle && crBackground == o.crBackground;
    }
};

// Sets a known desktop for a test and puts the one found back afterwards.
class DesktopFixture
{
public:
    DesktopFixture(const std::string& wallpaper, const std::string& style, COLORREF color)
        : m_Original(DesktopSnapshot::Take())
    {
        // No kept state of another test or run may be taken for this one's.
        RegDeleteKeyA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey);
        Apply(wallpaper, style, color);
    }
    ~DesktopFixture()
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey);
        Apply(m_Original.strWallpaper, m_Original.strStyle, m_Original.crBackground);
    }
    static bool HasKeptState()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, RenderToDesktop::kSavedDesktopKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    static void Apply(const std::string& wallpaper, const std::string& style, COLORREF color)
    {
        RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", style, false);
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(wallpaper.c_str()), SPIF_SENDCHANGE);
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &color);
    }

private:
    DesktopSnapshot m_Original;
};

class FakeOverlay : public DesktopRenderer
{
public:
    HRESULT DrawFrame(const DWORD*) override
    {
        ++iFrames;
        return S_OK;
    }
    HRESULT Show(DWORD key) override
    {
        dwShownKey = key;
        return hrShow;
    }
    int iFrames = 0;
    DWORD dwShownKey = 0;
    HRESULT hrShow = S_OK;
};
