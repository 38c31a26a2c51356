// The adapter and monitor tables of the settings dialog, from Direct3D 9.
#include "AdapterList.h"
#include "SettingsDlg.h"

#include <algorithm>
#include <vector>

namespace
{
// Counts the distinct modes kept, not those the driver reports; it also bounds the search for
// repeats, which goes through the whole vector for each new mode.
constexpr UINT kMaxCandidateModes = 100;
constexpr UINT kMinWidth = 640;
constexpr UINT kMinHeight = 480;

// Modes of one format of at least 640 x 480, without repeats of width,
// height and format (the refresh rates collapse).
void CollectModes(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, std::vector<D3DDISPLAYMODE>& modes,
                  std::vector<D3DFORMAT>& formats)
{
    const UINT count = d3d->GetAdapterModeCount(adapter, format);
    for (UINT i = 0; i < count && modes.size() < kMaxCandidateModes; ++i)
    {
        D3DDISPLAYMODE mode;
        if (FAILED(d3d->EnumAdapterModes(adapter, format, i, &mode)))
            continue;
        if (mode.Width < kMinWidth || mode.Height < kMinHeight)
            continue;
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
            return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
        });
        if (known)
            continue;
        // One entry stands for all refresh rates of its size: 1920 x 1080 at 60 and at 144 Hz
        // leaves a single mode with rate 0.
        mode.RefreshRate = 0;
        modes.push_back(mode);
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
            formats.push_back(mode.Format);
    }
}

// The name the monitor list shows: WMI's friendly name of the first active
// display device of the monitor's GDI device, else that device's text, else
// the GDI device name.
void DescribeMonitor(const MONITORINFOEXA& info, char* name, size_t size)
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    // cb is an input of each call, so it is set again before the next one.
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i, device.cb = sizeof(device))
    {
        if (!(device.StateFlags & DISPLAY_DEVICE_ACTIVE))
            continue;
        const std::string friendly = GetMonitorFriendlyName(device);
        lstrcpynA(name, friendly.empty() ? device.DeviceString : friendly.c_str(), static_cast<int>(size));
        // An empty name falls through to the GDI device name below; so does the break, which keeps
        // later active devices from being asked.
        if (name[0])
            return;
        break;
    }
    lstrcpynA(name, info.szDevice, static_cast<int>(size));
}
}

// Rebuilds both tables from nothing. An adapter without a usable mode is not counted, so its slot
// is zeroed and filled again by the next one, and the adapter and monitor counts advance together:
// equal indexes in the two tables belong to the same adapter. Fails when Direct3D is not available
// or no adapter is left.
HRESULT CSettingsDlg::EnumerateAdapters()
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return E_FAIL;
    if (FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps)))
        ZeroMemory(&m_Adapter0Caps, sizeof(m_Adapter0Caps));

    m_uAdapterCount = 0;
    m_uMonitorCount = 0;
    const UINT adapterCount = d3d->GetAdapterCount();
    for (UINT a = 0; a < adapterCount && m_uMonitorCount < kMaxMonitors; ++a)
    {
        AdapterInfo& adapter = m_Adapters[m_uAdapterCount];
        ZeroMemory(&adapter, sizeof(adapter));
        d3d->GetAdapterIdentifier(a, 0, &adapter.identifier);
        d3d->GetAdapterDisplayMode(a, &adapter.desktopMode);

        // The desktop format goes first, even when no mode is found in it; the test for windowed
        // use further down relies on this order.
        std::vector<D3DFORMAT> formats = {adapter.desktopMode.Format};
        std::vector<D3DDISPLAYMODE> modes;
        CollectModes(d3d, a, D3DFMT_X8R8G8B8, modes, formats);
        // 16-bit modes are collected only when there is no 32-bit mode of the minimum size.
        if (modes.empty())
            CollectModes(d3d, a, D3DFMT_R5G6B5, modes, formats);
        // Largest first: 1920 x 1200, then 1920 x 1080, then 1280 x 1024. The device's modes are
        // filled in this order, so when its table is full the smallest ones are left out.
        std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& l, const D3DDISPLAYMODE& r) {
            if (l.Width != r.Width)
                return l.Width > r.Width;
            if (l.Height != r.Height)
                return l.Height > r.Height;
            return l.Format < r.Format;
        });

        DeviceInfo& device = adapter.devices[0];
        device.deviceType = D3DDEVTYPE_HAL;
        if (FAILED(d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.caps)))
            ZeroMemory(&device.caps, sizeof(device.caps));
        device.description = "HAL";

        struct Confirmed
        {
            D3DFORMAT format;
            DWORD behavior;
            D3DFORMAT depthStencil;
        };
        std::vector<Confirmed> confirmed;
        // The device checks depend on the format alone, so they run once per format and all modes
        // of that format share the result.
        for (D3DFORMAT format : formats)
        {
            if (FAILED(d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, format, format, FALSE)))
                continue;
            // 0 means that neither kind of vertex processing was confirmed; both flags are
            // nonzero. Software is also tried when the hardware reports transform and lighting but
            // ConfirmDevice refuses it.
            DWORD behavior = 0;
            if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
                behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            else if (SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
                behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            D3DFORMAT depthStencil;
            if (behavior && SelectDepthStencilFormat(d3d, a, D3DDEVTYPE_HAL, format, &depthStencil))
                confirmed.push_back({format, behavior, depthStencil});
        }

        for (const D3DDISPLAYMODE& mode : modes)
        {
            auto found = std::find_if(confirmed.begin(), confirmed.end(),
                                      [&](const Confirmed& c) { return c.format == mode.Format; });
            if (found == confirmed.end() || device.modeCount >= DeviceInfo::kMaxModes)
                continue;
            device.modes[device.modeCount++] = {mode.Width, mode.Height, mode.Format, found->behavior,
                                                found->depthStencil};
        }
        // A window uses the desktop's format, so it must have passed itself. If the desktop is
        // X8R8G8B8 and only R5G6B5 was confirmed, the front entry is R5G6B5 and windowed use stays
        // off.
        if (!confirmed.empty() && confirmed.front().format == adapter.desktopMode.Format)
            device.canDoWindowed = device.windowed = TRUE;
        if (device.modeCount == 0)
            continue;

        adapter.deviceCount = 1;
        ++m_uAdapterCount;  // counted here so that FindModeIndex sees this adapter
        const UINT current = static_cast<UINT>(m_Settings.Get("CurMonitor").GetInt());
        D3DDISPLAYMODE stored = {};
        stored.Width = m_Settings.Get("ModeWidth").GetInt();
        stored.Height = m_Settings.Get("ModeHeight").GetInt();
        stored.Format = static_cast<D3DFORMAT>(m_Settings.Get("ModeFormat").GetInt());
        device.currentMode = current < m_uAdapterCount ? FindModeIndex(current, stored) : 0;

        MonitorEntry& entry = m_Monitors[m_uMonitorCount];
        ZeroMemory(&entry, sizeof(entry));
        MONITORINFOEXA info = {};
        info.cbSize = sizeof(info);
        // The entry was zeroed, so its rectangle stays empty when there is no monitor handle or
        // its information cannot be read.
        entry.monitor = d3d->GetAdapterMonitor(a);
        if (entry.monitor && GetMonitorInfoA(entry.monitor, &info))
            entry.rect = info.rcMonitor;
        lstrcpynA(entry.adapterDescription, adapter.identifier.Description, sizeof(entry.adapterDescription));
        DescribeMonitor(info, entry.displayName, sizeof(entry.displayName));
        entry.adapterOrdinal = -1;
        ++m_uMonitorCount;
    }
    // Nothing inside the loop returns, so the interface is released on every path that created it.
    d3d->Release();
    if (m_uAdapterCount == 0)
        return E_FAIL;
    // A stored monitor that is no longer there falls back to the first: 2 with two monitors
    // becomes 0. A negative number turns into a huge unsigned one and is reset as well.
    if (static_cast<UINT>(m_Settings.Get("CurMonitor").GetInt()) >= m_uMonitorCount)
        m_Settings.Get("CurMonitor") = NodeValue(0);
    return S_OK;
}
