// The monitors attached to the desktop.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"

#include <cstring>

namespace
{
// Rebuilds the m_Monitors table from the display devices Windows reports, pairing each with its
// Direct3D adapter by device name. Mirroring drivers, devices off the desktop and devices without
// a current mode are left out. Text goes through a copy that cuts at 127 characters and ends with
// a NUL. The adapter list must be filled first, or no monitor finds its adapter.
void CopyText(char (&target)[128], const char* source)
{
    size_t length = strnlen(source, sizeof(target) - 1);
    std::memcpy(target, source, length);
    target[length] = '\0';
}
}

void CD3DApplication::EnumerateMonitors()
{
    const D3DAppSeams& seams = g_D3DAppSeams;
    m_dwNumMonitors = 0;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    // The step expression also runs after a continue, so the structure is cleared and cb set again
    // before the next query, which requires it.
    for (DWORD index = 0; m_dwNumMonitors < kMaxMonitors && seams.pfnEnumDisplayDevicesA(nullptr, index, &device, 0);
         ++index, std::memset(&device, 0, sizeof(device)), device.cb = sizeof(device))
    {
        // Remote-desktop and screen-capture drivers mirror a real display.
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DISPLAY_DEVICEA monitorDevice = {};
        monitorDevice.cb = sizeof(monitorDevice);
        if (!seams.pfnEnumDisplayDevicesA(device.DeviceName, 0, &monitorDevice, 0))
            monitorDevice.DeviceString[0] = '\0';

        // The slot is filled before the later checks; a device that fails one leaves the count
        // unchanged, and the next device overwrites the slot.
        D3DMonitorInfo& monitor = m_Monitors[m_dwNumMonitors];
        std::memset(&monitor, 0, sizeof(monitor));
        CopyText(monitor.strAdapter, device.DeviceString);
        CopyText(monitor.strMonitor, monitorDevice.DeviceString);
        monitor.iAdapter = -1;
        for (DWORD a = 0; a < m_dwNumAdapters && a < kMaxAdapters; ++a)
            if (std::strcmp(m_Adapters[a].d3dAdapterIdentifier.DeviceName, device.DeviceName) == 0)
            {
                monitor.iAdapter = static_cast<int>(a);
                break;
            }

        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        if (!seams.pfnEnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            continue;
        RECT& rect = monitor.rcMonitor;
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
        {
            rect.left = 0;
            rect.top = 0;
        }
        else
        {
            rect.left = mode.dmPosition.x;
            rect.top = mode.dmPosition.y;
        }
        // Edges are exclusive: a 1280-wide monitor at x = 1920 gets left 1920 and right 3200.
        rect.right = rect.left + static_cast<LONG>(mode.dmPelsWidth);
        rect.bottom = rect.top + static_cast<LONG>(mode.dmPelsHeight);
        monitor.hMonitor = seams.pfnMonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
        monitor.dwRefreshRate = mode.dmDisplayFrequency;
        LogPrintf("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", static_cast<unsigned>(m_dwNumMonitors),
                  static_cast<int>(rect.left), static_cast<int>(rect.right), static_cast<int>(rect.top),
                  static_cast<int>(rect.bottom), static_cast<unsigned>(monitor.dwRefreshRate));
        ++m_dwNumMonitors;
    }
}
