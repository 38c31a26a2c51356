// The settings program's side of the shared screensaver settings: defaults,
// the hardware check that lowers the quality defaults, load and save.
#include "AdapterList.h"
#include "SettingsDlg.h"
#include "SettingsProgram.h"

#include "Engine/Localization.h"

namespace
{
// Video memory of 256 MiB or less counts as weak (257 MiB passes).
constexpr unsigned kWeakVideoMemoryMiB = 256;
constexpr int kMinPixelShaderVersion = 30;  // major * 10 + minor
}

bool CSettingsDlg::IsWeakHardware(DWORD pixelShaderVersion, unsigned videoMemoryBytes)
{
    // The low word of the Direct3D version holds major and minor in one byte each: 0x0300 gives 3
    // * 10 + 0 = 30 and passes, 0x0200 gives 20 and is weak. The shift drops parts of a MiB, and a
    // memory size of 0, when none could be found, counts as weak too.
    const int minor = pixelShaderVersion & 0xFF;
    const int major = (pixelShaderVersion >> 8) & 0xFF;
    return major * 10 + minor < kMinPixelShaderVersion || (videoMemoryBytes >> 20) <= kWeakVideoMemoryMiB;
}

void CSettingsDlg::LoadSettings()
{
    // The caps come first because SetDefaults judges the hardware by them; zeroed caps read as
    // shader version 0 and give the low quality defaults.
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION))
    {
        if (FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps)))
            ZeroMemory(&m_Adapter0Caps, sizeof(m_Adapter0Caps));
        d3d->GetAdapterIdentifier(0, 0, &m_Adapters[0].identifier);
        d3d->Release();
    }
    // The defaults go in first so that the stored values are loaded over them.
    SetDefaults();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey());
}

void CSettingsDlg::SetDefaults()
{
    SetInt("EnableMultiMonitorMode", 1);
    SetInt("ShowBlackScreens", 1);
    SetInt("ShowFPS", 0);
    SetInt("GammaControl", 50);
    SetInt("DisableOnMouseActivate", 1);
    SetInt("SoundsVolumePercentage", 100);
    SetInt("MusicVolumePercentage", 70);
    SetInt("DisableSound", 0);
    SetInt("DisableMusic", 0);
    SetInt("MonitorAspectRatio", 4);
    SetInt("WidescreenMode", 0);
    SetInt("GraphicsQuality", 4);
    SetInt("UseDesktopRes", 1);
    SetInt("ModeFormat", D3DFMT_X8R8G8B8);
    SetInt("CameraSpeed", 2);
    if (IsWeakHardware(m_Adapter0Caps.PixelShaderVersion, GetVideoMemorySize()))
        SetInt("GraphicsQuality", 0);
    // Follows the quality decided just above: 2, shown as "4x", for high quality, 0 for weak
    // hardware.
    SetInt("AntialisingLevel", GetInt("GraphicsQuality") == 4 ? 2 : 0);
}

bool CSettingsDlg::SaveSettings()
{
    if (m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey()))
        return true;
    MessageBoxUtf8(m_hWnd,
                   TranslateUtf8("Error writing to the system registry. Please NOTE: You need to have sufficient "
                                 "administrative rights to run this program successfully."),
                   TranslateUtf8("Error!"), MB_ICONERROR);
    return false;
}
