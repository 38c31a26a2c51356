#pragma once
// Screenshots and the detection of video memory.

#include <d3d9.h>
#include <windows.h>

#include <string>

// Saves the picture of the device's swap chain (perAdapterSwapChain ? the
// adapter's : 0) as a JPEG file. With a file name that name is used as it
// is; without one the name is GetScreenshotFileName(namePrefix). Returns 0;
// failures throw std::invalid_argument (no device) or std::runtime_error,
// with texts that begin "Function \"Screenshot\":".
//
// The picture is the swap chain's back buffer, read with
// GetRenderTargetData, not the front buffer: GetFrontBufferData gives black
// under Wine, while the back buffer holds the same picture on Windows and
// under Wine. Call it after a frame was drawn and before it is presented
// (the back buffer's content is undefined after a discarding Present). The
// picture has the back buffer's size, the display mode's size in full screen.
int Screenshot(UINT adapter, bool perAdapterSwapChain, IDirect3DDevice9* device, const char* namePrefix,
               const char* fileName);

// The first free name "<folder><prefix> Screenshot NN.jpg" (NN from 01 up to
// 999, at least two digits) in the user's pictures folder, "C:\" when there
// is none; the name of 999 when all are taken.
std::string GetScreenshotFileName(const char* namePrefix);
// The same in a given folder (with its trailing backslash).
std::string GetScreenshotFileNameIn(const std::string& folder, const char* namePrefix);

// The plug-and-play id of the display adapter behind a monitor (found
// through DirectDraw and the display-device list), into a buffer of 512
// wide characters. S_OK or E_FAIL.
HRESULT GetMonitorDeviceId(HMONITOR monitor, wchar_t* deviceId);
// The display-device walk of GetMonitorDeviceId: the DeviceID of the first
// device attached to the desktop, not a mirroring driver, whose DeviceName
// equals deviceName without regard to case. S_OK or E_FAIL.
using DisplayDeviceEnumerator = BOOL(WINAPI*)(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD flags);
HRESULT FindDisplayDeviceId(const char* deviceName, DisplayDeviceEnumerator enumerate, wchar_t* deviceId);
// The AdapterRAM of the WMI video controller whose PNPDeviceID contains the
// monitor's device id (an unknown id matches the first controller). bytes
// is 0 first; S_OK when a value was found, else E_FAIL.
HRESULT QueryAdapterMemoryWmi(HMONITOR monitor, DWORD* bytes);
// The same for a device id: the first controller (of at most 10) whose
// PNPDeviceID contains it answers.
HRESULT QueryAdapterMemoryWmiForDevice(const wchar_t* deviceId, DWORD* bytes);
// The same from the DirectX diagnostics provider: the display device whose
// szKeyDeviceID contains the monitor's device id answers with its
// szDisplayMemoryEnglish ("512.0 MB") in bytes. S_OK or E_FAIL, bytes 0 on
// failure.
HRESULT QueryAdapterMemoryDxDiag(HMONITOR monitor, DWORD* bytes);
// The leading decimal number of a memory text, in megabytes, as bytes; a
// value past 32 bits gives 0xFFFFFFFF.
DWORD ParseDisplayMemoryText(const wchar_t* text);
