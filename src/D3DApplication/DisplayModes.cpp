// CScreensaverApp: the display mode of a monitor from the settings, the
// sampler filters and fixed render states, and the search for files in the
// places where the product may be installed.
#include "Engine/ScreensaverApp.h"

#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SystemUtils.h"

#include <shlobj.h>


using namespace ScreensaverSettings;

namespace
{
// Adapters whose linear mip filtering is not to be trusted (PCI device ids;
// the vendor is not looked at).
bool HasBrokenLinearMipFilter(DWORD deviceId)
{
    // An id that is not listed counts as good, including the 0 that ApplyTextureSettings passes
    // when there are no adapters.
    switch (deviceId)
    {
    case 0x0020:
    case 0x0028:
    case 0x0029:
    case 0x002C:
    case 0x002D:
    case 0x00A0:
        return true;
    default:
        return false;
    }
}

// The filter for one direction: anisotropic when allowed and supported,
// else linear, else point; 0 when none of them is supported.
DWORD ChooseFilter(DWORD caps, bool anisotropicAllowed, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap)
{
    // The order of the tests is the order of preference. Caps with only the linear and point bits
    // give D3DTEXF_LINEAR even when anisotropic filtering is allowed.
    if (anisotropicAllowed && (caps & anisotropicCap))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linearCap)
        return D3DTEXF_LINEAR;
    if (caps & pointCap)
        return D3DTEXF_POINT;
    // Callers take 0 as "leave the sampler state alone".
    return 0;
}
}  // namespace

// Turns the monitor's settings, or the desktop's current mode, into an index in the adapter's mode
// table and logs what the format supports. InitDevice calls it for each other adapter of a group
// just before reading that adapter's dwCurrentMode.
void CScreensaverApp::SetupDisplayModes(DWORD adapterIndex)
{
    // Tested against both the number of adapters found and the array size, since the index goes
    // straight into m_Adapters.
    if (adapterIndex >= m_dwNumAdapters || adapterIndex >= kMaxAdapters)
    {
        LogPrintf("Warning: no adapter %u for the display mode\n", static_cast<unsigned>(adapterIndex));
        return;
    }
    D3DAdapterInfo& adapter = m_Adapters[adapterIndex];
    // A current device beyond the array falls back to the first one for this call; dwCurrentDevice
    // itself is not changed.
    const DWORD deviceIndex = adapter.dwCurrentDevice < kMaxDevicesPerAdapter ? adapter.dwCurrentDevice : 0;
    D3DDeviceInfo& device = adapter.devices[deviceIndex];
    device.dwReserved = 0;

    const int i = static_cast<int>(adapterIndex);
    const int useDesktop = m_Settings.Get(PerMonitorName(kUseDesktopResN, i)).GetInt();
    D3DDISPLAYMODE mode = {};
    mode.Width = static_cast<UINT>(m_Settings.Get(PerMonitorName(kModeWidthN, i)).GetInt());
    mode.Height = static_cast<UINT>(m_Settings.Get(PerMonitorName(kModeHeightN, i)).GetInt());
    mode.RefreshRate = 0;
    mode.Format = static_cast<D3DFORMAT>(m_Settings.Get(PerMonitorName(kModeFormatN, i)).GetInt());
    // Wallpaper mode takes the desktop's mode whatever the settings say. The query overwrites the
    // whole structure, so the size, refresh rate and format all come from the desktop when
    // FindModeIndex searches.
    if ((useDesktop != 0 || m_bWallpaperMode) && m_pD3D)
        m_pD3D->GetAdapterDisplayMode(adapter.uOrdinal, &mode);

    device.dwCurrentMode = FindModeIndex(adapterIndex, mode);

    // MonitorOfAdapter can return null, and the log then shows an empty name.
    const D3DMonitorInfo* monitor = MonitorOfAdapter(i);
    LogPrintf("Monitor %s:\n", monitor ? monitor->strMonitor : "");
    const char* formatName = GetD3DFormatName(mode.Format);
    LogPrintf(useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n", mode.Width,
              mode.Height, formatName);
    LogPrintf("Supported texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(0, mode.Format);
    LogPrintf("Supported depth/stencil buffer formats for %s:\n", formatName);
    LogSupportedDepthStencilFormats(mode.Format);
    LogPrintf("Supported render target texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, mode.Format);
    LogPrintf("\n");
}

// Works from m_d3dCaps, which FinishDeviceCreation fills from the device, so the filters fit only
// once a device exists. States are set through the render-state manager rather than on the device
// directly.
void CScreensaverApp::ApplyTextureSettings()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    // The setting is phrased as a prohibition: 0 means that anisotropic filtering is allowed.
    const bool anisotropic = m_Settings.Get(kDisableAnisotropicFiltering).GetInt() == 0;
    const DWORD magFilter = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                         D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD minFilter = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                         D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        if (magFilter)
            states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, magFilter);
        if (minFilter)
            states->SetSamplerState(sampler, D3DSAMP_MINFILTER, minFilter);
    }

    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        const DWORD deviceId = m_dwNumAdapters > 0 ? m_Adapters[0].d3dAdapterIdentifier.DeviceId : 0;
        DWORD mipFilter = 0;
        // A listed device that reports linear mip filtering drops to point filtering if it has
        // that; with neither usable, the mip filter is not touched.
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !HasBrokenLinearMipFilter(deviceId))
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        if (mipFilter)
            for (DWORD sampler = 0; sampler < 8; ++sampler)
                states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    }

    states->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    states->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    states->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    states->SetRenderState(D3DRS_LIGHTING, TRUE);
    states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Standard transparency: the source counts by its alpha and the target by the rest. With alpha
    // 0.25 the result is a quarter of the new color and three quarters of the old.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_CLIPPING, TRUE);
    states->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    // With GREATER and a reference of 0, pixels of alpha 0 are discarded. The blend above would
    // leave their color unchanged anyway, but without the test they could still write depth.
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    states->SetRenderState(D3DRS_ALPHAREF, 0);

    const int mipLevels = static_cast<int>(*m_Tuning.GetValueAddress("MipMapNumber"));
    // A negative value becomes 0 here, as the cast to UINT would make it a huge level count.
    const UINT levels = mipLevels > 0 ? static_cast<UINT>(mipLevels) : 0;
    Map::SetMipLevels(levels, levels, levels, levels);
}

// Collects full paths in order of preference and returns the first that exists: the module's
// folder, the registered install location, the program files folder, then the current directory.
// An empty string means that none was found.
std::string CScreensaverApp::FindInstallPaths(const std::string& name)
{
    std::vector<std::string> candidates;

    char module[261] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
    // When the path does not fit, GetModuleFileNameA returns the buffer size, so only a smaller
    // length is a complete path.
    if (length > 0 && length < sizeof(module))
    {
        std::string folder(module, length);
        const size_t slash = folder.find_last_of('\\');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        candidates.push_back(folder + "\\" + name);
    }

    std::string appPath;
    RegistryReadString(HKEY_LOCAL_MACHINE, GetSettingsKey(m_strScreensaverTitle), kAppPath, &appPath, true);
    // The uninstall entries are read only when no application path is registered.
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + name);
    else
    {
        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        // Each suffix completes a key name: the title "Foo" gives a key ending in
        // "Uninstall\Foo_is1".
        for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
        {
            std::string location;
            RegistryReadString(HKEY_LOCAL_MACHINE, uninstall + m_strScreensaverTitle + suffix, "InstallLocation",
                               &location, false);
            if (!location.empty())
                candidates.push_back(location + "\\" + name);
        }
    }

    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_strShortName + "\\" + name);

    char current[2048] = {};
    const DWORD currentLength = GetCurrentDirectoryA(sizeof(current), current);
    // If the buffer is too small, the call returns the size it needs, which this test rejects.
    if (currentLength > 0 && currentLength < sizeof(current))
        candidates.push_back(std::string(current, currentLength) + "\\" + name);

    // Only existence is tested, so a directory of that name would match too.
    for (const std::string& candidate : candidates)
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    return std::string();
}

// Returns the folder of the scene file with its trailing backslash, so "C:\App\x.sss" gives
// "C:\App\". If the file is not found it tries a restart, and callers get the empty string only
// when that restart did not end the process.
std::string CScreensaverApp::FindSceneFile()
{
    const std::string path = FindInstallPaths(m_strShortName + ".sss");
    if (!path.empty())
    {
        const size_t slash = path.find_last_of('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    LogPrintf("ERROR: Can't find external SSS file\n");
    RestartForMissingResource();
    return std::string();
}

// Starts the same executable with /SHOWNORES and ends this process with exit code 1. It returns
// only when the module path cannot be read or the new process does not start; in the second case
// the log has already been closed.
void CScreensaverApp::RestartForMissingResource()
{
    char module[260] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
    if (length == 0 || length >= sizeof(module))
        return;
    // The quotes keep a path with spaces together as the first argument.
    std::string commandLine = "\"" + std::string(module, length) + "\" /SHOWNORES";
    // The new instance opens the same log file.
    g_Log.Close();
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        // Closing the handles only drops this process's references; the new instance keeps
        // running.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        g_D3DAppSeams.pfnExitProcess(1);
    }
}
