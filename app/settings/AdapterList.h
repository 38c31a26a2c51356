#pragma once
// System queries of the settings program around its adapter and monitor
// list: monitor names from WMI, the video memory behind the chosen monitor
// and small text helpers.

#include <d3d9.h>
#include <windows.h>

#include <string>

// The friendly name WMI (ROOT\WMI, WmiMonitorID) gives for the monitor of a
// display device record; empty when WMI does not know it.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitor);
// The second part of a backslash-separated device or instance id; empty when
// there are fewer than two parts.
std::wstring GetDeviceIdModelPart(const std::wstring& id);
// Video memory in bytes of the adapter of the stored CurMonitor (WMI), else
// the DirectDraw total; 0 when neither answers.
unsigned GetVideoMemorySize();
// The path up to and including its last backslash; empty without one.
std::string GetFolderOfPath(const std::string& path);
// 32 for A8R8G8B8 and X8R8G8B8, 16 for R5G6B5 and X1R5G5B5, else 0.
int GetFormatBitsPerPixel(D3DFORMAT format);
