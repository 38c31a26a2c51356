// The dialog's adapter and monitor records: depth/stencil choice, mode and
// adapter lookups, the display-device way of filling the monitor table and
// the optional resolution and aspect-ratio controls.
#include "SettingsDlg.h"

#include "Engine/FormatString.h"
#include "Engine/Localization.h"

// Tries the candidate formats in order and keeps the first that passes both checks.
// *depthStencilFormat is written only on success, so after false it still holds whatever the
// caller put there.
bool SelectDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                              D3DFORMAT* depthStencilFormat)
{
    // The order is the preference: an adapter that refuses D32 but takes D24X8 gets D24X8, and the
    // stencil formats after it are not tried.
    static const D3DFORMAT kFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    for (D3DFORMAT format : kFormats)
    {
        // The first check asks whether the format exists as a depth surface, the second whether it
        // can be paired with a render target of displayFormat. A format can pass the first and
        // fail the second, so both are needed.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, format)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, format)))
        {
            *depthStencilFormat = format;
            return true;
        }
    }
    return false;
}

// Accepts every device and format combination; none of the arguments is looked at.
HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

// Searches the adapter's devices in order and returns the position of the match within that
// device's own mode array. The result 0 also stands for an unknown adapter or no match, so a
// caller can't tell these from a match on the first mode.
UINT CSettingsDlg::FindModeIndex(UINT adapter, const D3DDISPLAYMODE& mode) const
{
    if (adapter >= m_uAdapterCount)
        return 0;
    const AdapterInfo& info = m_Adapters[adapter];
    // The second bound, here and in the mode loop, keeps the walk inside the fixed arrays whatever
    // the counts say.
    for (UINT d = 0; d < info.deviceCount && d < AdapterInfo::kMaxDevices; ++d)
    {
        const DeviceInfo& device = info.devices[d];
        for (UINT m = 0; m < device.modeCount && m < DeviceInfo::kMaxModes; ++m)
        {
            const ModeInfo& candidate = device.modes[m];
            // The format counts as well as the size, so the same width and height in another
            // format is a different mode. The refresh rate in the argument is not compared.
            if (candidate.width == mode.Width && candidate.height == mode.Height && candidate.format == mode.Format)
                return m;
        }
    }
    return 0;
}

// Compares the whole device name, case included, and returns the index into m_Adapters, or -1 when
// no adapter has that name.
int CSettingsDlg::FindAdapterByDeviceName(const char* deviceName) const
{
    for (UINT i = 0; i < m_uAdapterCount; ++i)
        if (strcmp(m_Adapters[i].identifier.DeviceName, deviceName) == 0)
            return static_cast<int>(i);
    return -1;
}

// Rebuilds m_Monitors from nothing. Each candidate is written into the slot at m_uMonitorCount,
// and the count grows only at the end of the loop body, so a device dropped halfway leaves its
// slot to the next one. Entries at or past the count are not valid.
void CSettingsDlg::EnumerateDisplayDevices(DisplayDeviceEnumerator enumerate)
{
    m_uMonitorCount = 0;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    // The size field is set again in the loop's step, which the continue statements also pass
    // through, so each call gets a correctly sized structure.
    for (DWORD i = 0; m_uMonitorCount < kMaxMonitors && enumerate(nullptr, i, &device, 0); ++i, device.cb = sizeof(device))
    {
        // Mirroring drivers are pseudo devices that copy drawing and have no screen of their own.
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DISPLAY_DEVICEA monitor = {};
        monitor.cb = sizeof(monitor);
        // Given an adapter's name, the same function describes the monitors attached to it; index
        // 0 asks for the first. On failure the entry is kept with an empty displayName.
        if (!enumerate(device.DeviceName, 0, &monitor, 0))
            monitor.DeviceString[0] = '\0';

        MonitorEntry& entry = m_Monitors[m_uMonitorCount];
        ZeroMemory(&entry, sizeof(entry));
        lstrcpynA(entry.adapterDescription, device.DeviceString, sizeof(entry.adapterDescription));
        lstrcpynA(entry.displayName, monitor.DeviceString, sizeof(entry.displayName));
        entry.adapterOrdinal = FindAdapterByDeviceName(device.DeviceName);
        // A device outside the desktop has no position there. Leaving before the count grows
        // discards the fields written above.
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;

        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        // Without a current mode the rectangle has no size, but the entry is still counted.
        if (!EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            ZeroMemory(&mode, sizeof(mode));
        // The primary screen's corner is the origin of the desktop, so its size is enough. Other
        // screens are placed relative to it: position 1920,0 with 1280 x 1024 gives the rectangle
        // 1920,0,3200,1024.
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            entry.rect = {0, 0, static_cast<LONG>(mode.dmPelsWidth), static_cast<LONG>(mode.dmPelsHeight)};
        else
            entry.rect = {mode.dmPosition.x, mode.dmPosition.y,
                          mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth),
                          mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight)};
        // The handle is null when the rectangle touches no monitor, rather than that of the
        // nearest one.
        entry.monitor = MonitorFromRect(&entry.rect, MONITOR_DEFAULTTONULL);
        ++m_uMonitorCount;
    }
}

// Base "ModeWidth" and monitor 2 give "ModeWidth2".
std::string CSettingsDlg::PerMonitorName(const char* base, int monitor) const
{
    return FormatString("%s%i", base, monitor);
}

void CSettingsDlg::FillModeList()
{
    const int n = GetInt("CurMonitor");
    const bool useDesktop = m_Settings.GetWithFallback(PerMonitorName("UseDesktopRes", n), "UseDesktopRes").GetInt() != 0;
    // The zeros remain when Direct3D can't be created. They match no real mode, so FindModeIndex
    // then returns 0 and the first mode is selected.
    D3DDISPLAYMODE wanted = {};
    if (useDesktop)
    {
        if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION))
        {
            d3d->GetAdapterDisplayMode(n, &wanted);
            d3d->Release();
        }
    }
    else
    {
        wanted.Width = m_Settings.GetWithFallback(PerMonitorName("ModeWidth", n), "ModeWidth").GetInt();
        wanted.Height = m_Settings.GetWithFallback(PerMonitorName("ModeHeight", n), "ModeHeight").GetInt();
        wanted.Format =
            static_cast<D3DFORMAT>(m_Settings.GetWithFallback(PerMonitorName("ModeFormat", n), "ModeFormat").GetInt());
    }

    m_Resolution.ResetContent();
    // The checkbox and the enabled state are set before the early return, so they are right even
    // for a monitor with no adapter or device, whose list stays empty.
    m_UseDesktopRes.SetCheck(useDesktop);
    m_Resolution.Enable(!useDesktop);
    if (n < 0 || static_cast<UINT>(n) >= m_uAdapterCount || m_Adapters[n].deviceCount == 0)
        return;
    const DeviceInfo& device = m_Adapters[n].devices[0];
    const UINT wantedIndex = FindModeIndex(n, wanted);
    for (UINT m = 0; m < device.modeCount; ++m)
    {
        const int index = m_Resolution.AddString(FormatString("%ld x %ld", static_cast<long>(device.modes[m].width),
                                                              static_cast<long>(device.modes[m].height)));
        // The mode's index travels with the row; OnResolutionChange reads it back to find the
        // mode.
        m_Resolution.SetItemData(index, m);
        if (m == wantedIndex)
            m_Resolution.SetCurSel(index);
    }
}

// Takes the chosen row over into the device's currentMode and into the width, height and format
// settings, which have to change together because FindModeIndex matches all three.
void CSettingsDlg::OnResolutionChange()
{
    const int selected = m_Resolution.GetCurSel();
    const int n = GetInt("CurMonitor");
    if (selected == CB_ERR || n < 0 || static_cast<UINT>(n) >= m_uAdapterCount || m_Adapters[n].deviceCount == 0)
        return;
    DeviceInfo& device = m_Adapters[n].devices[0];
    const UINT index = static_cast<UINT>(m_Resolution.GetItemData(selected));
    if (index >= device.modeCount)
        return;
    device.currentMode = index;
    const ModeInfo& mode = device.modes[index];
    // Monitor 0 writes the plain name and monitor 1 "ModeWidth1". The plain names are also the
    // fallback that FillModeList passes for every monitor. The temporary string lives until SetInt
    // returns, so its pointer is valid during the call.
    SetInt(n <= 0 ? std::string("ModeWidth").c_str() : PerMonitorName("ModeWidth", n).c_str(), mode.width);
    SetInt(n <= 0 ? std::string("ModeHeight").c_str() : PerMonitorName("ModeHeight", n).c_str(), mode.height);
    SetInt(n <= 0 ? std::string("ModeFormat").c_str() : PerMonitorName("ModeFormat", n).c_str(), mode.format);
}

// Stores only the flag. The saved width, height and format stay as they are, so clearing the box
// can show the device's currentMode again, while setting it shows the desktop's mode.
void CSettingsDlg::OnUseDesktopResolution()
{
    const int n = GetInt("CurMonitor");
    const bool checked = m_UseDesktopRes.IsChecked();
    SetInt(n <= 0 ? "UseDesktopRes" : PerMonitorName("UseDesktopRes", n).c_str(), checked ? 1 : 0);
    m_UseDesktopRes.SetCheck(checked);
    m_Resolution.Enable(!checked);
    if (n < 0 || static_cast<UINT>(n) >= m_uAdapterCount)
        return;
    const UINT index = checked ? FindModeIndex(n, m_Adapters[n].desktopMode) : m_Adapters[n].devices[0].currentMode;
    m_Resolution.SetCurSel(static_cast<int>(index));
}

void CSettingsDlg::FillAspectRatioList(HWND list)
{
    CComboBox combo(list);
    // The position of a text is the value stored as MonitorAspectRatio, so reordering the texts
    // would change what saved settings mean. Translation happens when the row is added.
    static const char* const kTexts[] = {
        Translatable("5:4 (most LCDs 17-19\")"), Translatable("4:3 (CRT, most LCDs 15, 20-21\")"),
        Translatable("16:9 (widescreen LCDs)"), Translatable("16:10 (most widescreen LCDs)"),
        Translatable("Autodetect")};
    // Stored value 3 selects the 16:10 row; a value outside 0 to 4 matches nothing and leaves this
    // 0.
    int selected = 0;
    for (int i = 0; i < 5; ++i)
    {
        const int index = combo.AddString(TranslateUtf8(kTexts[i]));
        combo.SetItemData(index, i);
        if (GetInt("MonitorAspectRatio") == i)
            selected = index;
    }
    combo.SetCurSel(selected);
}
