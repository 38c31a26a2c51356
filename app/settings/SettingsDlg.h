#pragma once
// The settings dialog (dialog resource 2003): its values are a settings tree
// read from the settings key when it opens and written back on OK; the
// playlist and the start-with-Windows value are written at once.

#include "DialogKit.h"

#include "Engine/SettingsTree.h"

#include <d3d9.h>

#include <string>

struct ModeInfo
{
    UINT width;
    UINT height;
    D3DFORMAT format;
    DWORD behaviorFlags;  // D3DCREATE_HARDWARE_VERTEXPROCESSING or ..._SOFTWARE_...
    D3DFORMAT depthStencilFormat;
};

struct DeviceInfo
{
    static constexpr UINT kMaxModes = 150;
    D3DDEVTYPE deviceType;
    D3DCAPS9 caps;
    const char* description;
    BOOL canDoWindowed;
    UINT modeCount;
    ModeInfo modes[kMaxModes];
    UINT currentMode;
    BOOL windowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

struct AdapterInfo
{
    static constexpr UINT kMaxDevices = 5;
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    UINT deviceCount;
    DeviceInfo devices[kMaxDevices];
    UINT currentDevice;
};

struct MonitorEntry
{
    char adapterDescription[128];
    char displayName[128];
    HMONITOR monitor;
    RECT rect;
    int adapterOrdinal;  // -1: no adapter matched
};

// The first depth/stencil format of D32, D24X8, D24S8, D24X4S4, D16 that the
// device takes with the display format; false when none does.
bool SelectDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                              D3DFORMAT* depthStencilFormat);

class CSettingsDlg : public CModalDialog
{
public:
    static constexpr UINT kMaxAdapters = 10;
    static constexpr UINT kMaxMonitors = 9;

    CSettingsDlg();
    ~CSettingsDlg() override;

    // Runs dialog 2003 owned by the window (none when null).
    void Run(HWND owner);

    // Display enumeration.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);
    HRESULT EnumerateAdapters();
    UINT FindModeIndex(UINT adapter, const D3DDISPLAYMODE& mode) const;
    int FindAdapterByDeviceName(const char* deviceName) const;
    // Fills the monitor table from the desktop's display devices (a second
    // way; the dialog uses EnumerateAdapters). EnumDisplayDevicesA by default.
    using DisplayDeviceEnumerator = BOOL(WINAPI*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
    void EnumerateDisplayDevices(DisplayDeviceEnumerator enumerate = EnumDisplayDevicesA);

    // Settings data.
    void LoadSettings();
    void SetDefaults();
    bool SaveSettings();
    // The hardware check behind the quality defaults: pixel shader version
    // (major * 10 + minor) and video memory in bytes.
    static bool IsWeakHardware(DWORD pixelShaderVersion, unsigned videoMemoryBytes);

    Node& Settings() { return m_Settings; }
    UINT GetMonitorCount() const { return m_uMonitorCount; }
    const MonitorEntry& GetMonitor(UINT index) const { return m_Monitors[index]; }
    UINT GetAdapterCount() const { return m_uAdapterCount; }
    AdapterInfo& GetAdapter(UINT index) { return m_Adapters[index]; }
    D3DCAPS9& Adapter0Caps() { return m_Adapter0Caps; }
    void SetMonitorCount(UINT count) { m_uMonitorCount = count; }
    void SetAdapterCount(UINT count) { m_uAdapterCount = count; }
    MonitorEntry& MonitorSlot(UINT index) { return m_Monitors[index]; }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    BOOL OnInitDialog();
    void OnHighQuality();
    void OnBlankScreens();
    void OnPlayMyMusic();
    void OnEditPlaylist();
    void OnRunAtStartup();
    void OnExitOnMouseMove();
    void OnVisitWebsite();
    void OnMonitorChange();
    void OnLanguageChange();
    void OnSlider(HWND slider);

    void UpdateAntialiasingLabel();
    void UpdateCameraSpeedLabel();
    void UpdateVolumeLabel(const CWnd& label, int percentage);

    void FillMonitorList();
    void FillLanguageList(HWND list);
    // The optional display controls (absent from the shipped template).
    void FillModeList();
    void OnResolutionChange();
    void OnUseDesktopResolution();
    void FillAspectRatioList(HWND list);

    int GetInt(const char* name) { return m_Settings.Get(name).GetInt(); }
    void SetInt(const char* name, int value) { m_Settings.Get(name) = NodeValue(value); }
    std::string PerMonitorName(const char* base, int monitor) const;

    AdapterInfo m_Adapters[kMaxAdapters];
    UINT m_uAdapterCount = 0;
    MonitorEntry m_Monitors[kMaxMonitors];
    UINT m_uMonitorCount = 0;
    D3DCAPS9 m_Adapter0Caps;
    Node m_Settings;

    CComboBox m_Monitor;
    CWnd m_BlankScreens;
    CComboBox m_Resolution;
    CWnd m_UseDesktopRes;
    CTrackBar m_SoundsSlider;
    CWnd m_SoundsLabel;
    CTrackBar m_MusicSlider;
    CWnd m_MusicLabel;
    CWnd m_HighQuality;
    CWnd m_ExitOnMouseMove;
    CWnd m_RunAtStartup;
    CWnd m_PlayMyMusic;
    CWnd m_EditPlaylist;
    CTrackBar m_CameraSlider;
    CWnd m_CameraLabel;
    CTrackBar m_AntialiasingSlider;
    CWnd m_AntialiasingLabel;
    CComboBox m_Language;

    int m_iRememberedAntialiasing = 0;
    HICON m_hIcon = nullptr;
};

// The process-wide dialog object, built on first use.
CSettingsDlg& GetSettingsDialog();

// The wallpaper command of the start-with-Windows value: the quoted
// renderer path in the installation folder followed by " /w"; without a
// known installation folder the renderer beside this program; empty when
// there is none either.
std::string BuildWallpaperCommand();
