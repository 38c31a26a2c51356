// Device creation: present parameters, antialiasing, windows on the other
// monitors, the multi-head layouts and the chain of fallbacks.
#include "Engine/D3DApplication.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"

#include <dinput.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Drains the calling thread's message queue without blocking: PM_REMOVE takes each message out,
// and the loop ends once PeekMessageA finds none. CreateMultiHeadFallback runs it between the
// failed group device and the windowed attempt, so messages already queued for the windows are
// handled before those windows are resized.
void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void LogFailedDevice(HRESULT hr)
{
    LogPrintf("ERROR: Failed to create device %s\n", DXErrorName(hr));
}
}

// The creation attempts in InitDevice and both fallbacks go through here, so they share one rule:
// success means m_pd3dDevice is set, failure means it is null. The old pointer is overwritten
// without a Release, so a device still held must be released first, as CreateMultiHeadFallback
// does before its last attempt.
HRESULT CD3DApplication::CallCreateDevice(UINT ordinal, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                          D3DPRESENT_PARAMETERS* params)
{
    m_pd3dDevice = nullptr;
    HRESULT hr = m_pD3D->CreateDevice(ordinal, type, focus, behavior, params, &m_pd3dDevice);
    // A call that reports success but hands back no device becomes E_FAIL, so callers can rely on
    // SUCCEEDED(hr) alone before using m_pd3dDevice.
    if (FAILED(hr))
        m_pd3dDevice = nullptr;
    else if (!m_pd3dDevice)
        hr = E_FAIL;
    return hr;
}

// Fills m_d3dpp from the selected adapter, device and mode, then tries to create a device in
// falling order of ambition: the configured layout, CreateMultiHeadFallback for a failed group
// device, and CreateFallbackDevices. Whichever attempt succeeds, FinishDeviceCreation does the
// rest of the setup. With no Direct3D object or no adapters it returns ErrNoCompatibleDevices
// before touching any table.
HRESULT CD3DApplication::InitDevice()
{
    OnBeforeDeviceCreation();
    if (!m_pD3D || m_dwNumAdapters == 0)
        return ErrNoCompatibleDevices;
    // The flag itself is cleared, so VSync stays off even if multi-head is given up further down;
    // only CreateMultiHeadFallback asks for D3DPRESENT_INTERVAL_ONE on its own.
    if (m_bMultiHead)
        m_bVSync = false;
    // A stale index falls back to the first adapter instead of failing: index 2 with 2 adapters
    // becomes 0. The negative test comes first because the cast would turn -1 into a huge number.
    if (m_iSelectedAdapter < 0 || static_cast<DWORD>(m_iSelectedAdapter) >= m_dwNumAdapters)
        m_iSelectedAdapter = 0;

    D3DAdapterInfo& adapter = m_Adapters[m_iSelectedAdapter];
    // The corrected device and mode indices are written back into the tables, because
    // CreateFallbackDevices and SetUpMultiHeadTargets index with them again later.
    if (adapter.dwCurrentDevice >= adapter.dwNumDevices)
        adapter.dwCurrentDevice = 0;
    D3DDeviceInfo& device = adapter.devices[adapter.dwCurrentDevice];
    if (device.dwCurrentMode >= device.dwNumModes)
        device.dwCurrentMode = 0;
    const D3DModeInfo& mode = device.modes[device.dwCurrentMode];

    // Zeroing also leaves MultiSampleType at D3DMULTISAMPLE_NONE and the quality at 0, which is
    // what remains when the antialiasing check below fails.
    m_d3dpp = {};
    m_d3dpp.BackBufferCount = 1;
    // Direct3D 9 accepts multisampling only with the DISCARD swap effect, so the antialiasing
    // below depends on this choice.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.Windowed = m_bWindowed;
    // A group device gets its depth surface from SetUpMultiHeadTargets instead. Each path that
    // gives up the group device must therefore set this flag again from m_bUseDepthBuffer.
    m_d3dpp.EnableAutoDepthStencil = !m_bMultiHead && m_bUseDepthBuffer;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    m_d3dpp.Flags = 0;
    // Zero means the default rate in full screen and is the only value Direct3D accepts for a
    // window, so the windowed retries can keep it.
    m_d3dpp.FullScreen_RefreshRateInHz = 0;
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    // Antialiasing only as far as the adapter can do it: the settings may
    // ask for more (another graphics card since they were saved, an edited
    // registry value), and no device could be made at all then.
    D3DMULTISAMPLE_TYPE sampleType = D3DMULTISAMPLE_NONE;
    // Mode 1 takes the nonmaskable type and uses the level as its quality further down. Mode 2
    // takes a fixed sample count: level 1 gives 2 samples, level 2 gives 4, level 3 or more gives
    // 8. Mode 2 with level 0 leaves antialiasing off.
    if (m_iAntialiasingMode == 1)
        sampleType = D3DMULTISAMPLE_NONMASKABLE;
    else if (m_iAntialiasingMode == 2 && m_iAntialiasingLevel > 0)
        sampleType = m_iAntialiasingLevel == 1   ? D3DMULTISAMPLE_2_SAMPLES
                     : m_iAntialiasingLevel == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                                 : D3DMULTISAMPLE_8_SAMPLES;
    if (sampleType != D3DMULTISAMPLE_NONE)
    {
        // Receives the number of quality levels; 0 doubles as the mark for "not supported",
        // whether the check failed or reported none.
        DWORD levels = 0;
        if (FAILED(m_pD3D->CheckDeviceMultiSampleType(adapter.uOrdinal, device.DeviceType,
                                                      adapter.d3ddmDesktop.Format, m_bWindowed, sampleType,
                                                      &levels)))
            levels = 0;
        if (levels == 0)
            LogPrintf("Antialiasing is not supported; it is switched off\n");
        else
        {
            m_d3dpp.MultiSampleType = sampleType;
            // Valid qualities run from 0 to levels - 1. Level 5 with 4 quality levels gives min(5,
            // 3) = 3, and a negative level gives 0. The subtraction cannot wrap, since levels is
            // at least 1 in this branch.
            if (sampleType == D3DMULTISAMPLE_NONMASKABLE)
                m_d3dpp.MultiSampleQuality =
                    std::min(static_cast<DWORD>(std::max(m_iAntialiasingLevel, 0)), levels - 1);
        }
    }

    // This branch needs m_bRenderToWallpaperTarget to be set already when InitDevice runs;
    // FinishDeviceCreation sets it for the DWM wallpaper only after the device exists.
    if (m_bWallpaperMode && m_bRenderToWallpaperTarget)
    {
        m_d3dpp.BackBufferWidth = adapter.d3ddmDesktop.Width;
        m_d3dpp.BackBufferHeight = adapter.d3ddmDesktop.Height;
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    }
    else if (m_bWindowed)
    {
        // The size comes from the stored client rectangle, so that must be up to date before the
        // call: left 100 and right 900 give a width of 800.
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    }
    else
    {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
    }

    // Local copies, so that the adapter substitution below changes only the creation call.
    // FinishDeviceCreation still gets the type and behavior of the selected adapter's tables.
    UINT ordinal = adapter.uOrdinal;
    D3DDEVTYPE type = device.DeviceType;
    DWORD behavior = mode.dwBehavior;
    // A performance-analysis adapter takes over with its reference device.
    for (DWORD i = 0; i < m_dwNumAdapters; ++i)
        if (std::strstr(m_Adapters[i].d3dAdapterIdentifier.Description, "PerfHUD"))
        {
            ordinal = m_Adapters[i].uOrdinal;
            type = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }

    // May be null; then no monitor counts as the main one and the loop below gives a window to
    // each monitor that has a handle and no window yet.
    D3DMonitorInfo* mainMonitor = MonitorOfAdapter(m_iSelectedAdapter);
    if (m_bWindowOnEveryMonitor || m_bMultiHead)
    {
        // The class is registered with the main window; an application that
        // made its own main window has not registered it yet.
        RegisterWindowClass();
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            D3DMonitorInfo& monitor = m_Monitors[i];
            // Skipping monitors that already have a window lets InitDevice run again without
            // making a second set.
            if (!monitor.hMonitor || &monitor == mainMonitor || monitor.hWnd)
                continue;
            const RECT& r = monitor.rcMonitor;
            // rcMonitor is in virtual-screen coordinates: left 1920 and right 3200 place the
            // window at x 1920 with a width of 1280. If creation fails, hWnd stays null, and the
            // group loop below then turns multi-head off.
            monitor.hWnd = CreateWindowExA(WS_EX_TOPMOST, "Direct3D Window", m_strWindowTitle.c_str(),
                                           m_dwWindowStyle, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        }
    }

    HWND focus = m_hWndFocus;
    // ResetDevice compares this pointer with m_GroupPresentParams.data() to tell a group device
    // from a single one, so the two must be kept in step.
    m_pPresentParams = &m_d3dpp;
    m_GroupPresentParams.clear();
    if (m_bMultiHead)
    {
        // The entries follow the adapters' order within the group, whose
        // ordinals start at the group's master adapter.
        UINT groupSize = m_d3dCaps.NumberOfAdaptersInGroup;
        UINT master = m_d3dCaps.MasterAdapterOrdinal;
        // Each entry starts as a copy of m_d3dpp. The selected adapter's entry stays that way; the
        // loop gives the others their own window, size and format.
        m_GroupPresentParams.assign(groupSize, m_d3dpp);
        for (UINT i = 0; i < groupSize && m_bMultiHead; ++i)
        {
            if (master + i == ordinal)
                continue;
            int index = AdapterIndexFromOrdinal(master + i);
            D3DMonitorInfo* monitor = index >= 0 ? MonitorOfAdapter(index) : nullptr;
            if (!monitor || !monitor->hWnd)
            {
                // Every adapter of a group device needs a window of its own.
                LogPrintf("ERROR: No window for adapter %u; multi head mode is disabled\n", master + i);
                m_bMultiHead = false;
                break;
            }
            // Chooses the other adapter's dwCurrentMode, so it has to run before otherMode is
            // read.
            SetupDisplayModes(static_cast<DWORD>(index));
            D3DAdapterInfo& other = m_Adapters[index];
            // The current indices are capped at the array bounds, so a value out of range cannot
            // read past the tables.
            const D3DDeviceInfo& otherDevice = other.devices[std::min<DWORD>(other.dwCurrentDevice, kMaxDevicesPerAdapter - 1)];
            const D3DModeInfo& otherMode = otherDevice.modes[std::min<DWORD>(otherDevice.dwCurrentMode, kMaxModesPerDevice - 1)];
            D3DPRESENT_PARAMETERS& entry = m_GroupPresentParams[i];
            entry.hDeviceWindow = monitor->hWnd;
            entry.BackBufferWidth = otherMode.Width;
            entry.BackBufferHeight = otherMode.Height;
            entry.BackBufferFormat = otherMode.Format;
        }
        if (m_bMultiHead)
        {
            // With this flag CreateDevice reads its parameters as an array with one entry per
            // adapter of the group, which is why m_pPresentParams moves to the vector's data. The
            // vector must not be resized while that pointer is in use.
            behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
            int first = AdapterIndexFromOrdinal(master);
            D3DMonitorInfo* firstMonitor = first >= 0 ? MonitorOfAdapter(first) : nullptr;
            if (firstMonitor && firstMonitor->hWnd)
                focus = firstMonitor->hWnd;
            m_pPresentParams = m_GroupPresentParams.data();
        }
        else
        {
            // Back to a single device: the automatic depth buffer that was switched off for the
            // group is needed again.
            m_GroupPresentParams.clear();
            m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
        }
    }

    // A group device is made on the group's master adapter (Direct3D refuses
    // it on any other); the selected adapter's picture is its swap chain.
    const UINT createOrdinal = m_bMultiHead ? m_d3dCaps.MasterAdapterOrdinal : ordinal;
    // D3DCREATE_FPU_PRESERVE keeps the thread's floating-point precision; without it Direct3D 9
    // switches the FPU to single precision, which affects double arithmetic elsewhere on the
    // thread. It is added at the call, so behavior itself never carries it.
    HRESULT hr = CallCreateDevice(createOrdinal, type, focus, behavior | D3DCREATE_FPU_PRESERVE, m_pPresentParams);
    // Focus and behavior go by pointer, so that the changes made for the windowed layout also
    // reach CreateFallbackDevices.
    if (FAILED(hr) && m_bMultiHead)
        hr = CreateMultiHeadFallback(&focus, ordinal, type, &behavior, hr);
    // A lost device is reported to the caller instead of being tried again in lesser modes.
    if (!m_pd3dDevice && hr != D3DERR_DEVICELOST)
        hr = CreateFallbackDevices(hr, focus, ordinal, type, behavior);
    if (!m_pd3dDevice)
    {
        LogPrintf("Can't CreateDevice: %s!\n", DXErrorName(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    return FinishDeviceCreation(device.DeviceType, mode.dwBehavior);
}

// Makes up to two attempts: first a windowed device with an extra swap chain per other adapter,
// during which m_bMultiHead stays set, then a plain single device with multi-head off. A lost
// device ends the sequence at once. m_bWindowed stays true whatever the result.
HRESULT CD3DApplication::CreateMultiHeadFallback(HWND* focus, UINT ordinal, D3DDEVTYPE type, DWORD* behavior,
                                                 HRESULT hr)
{
    if (hr == D3DERR_DEVICELOST)
        return hr;
    LogPrintf("ERROR: Failed to create multihead device %s\n", DXErrorName(hr));
    m_bWindowed = true;
    PumpMessages();

    // One entry per adapter of the group: adapters beyond it have none.
    const UINT master = m_d3dCaps.MasterAdapterOrdinal;
    UINT count = static_cast<UINT>(m_GroupPresentParams.size());
    // Keeps master + i a valid ordinal. Master 1 with 3 adapters and 4 entries gives min(2, 4) =
    // 2. The comparison comes first because the unsigned subtraction would wrap for a master
    // beyond the last adapter.
    if (master < m_pD3D->GetAdapterCount())
        count = std::min<UINT>(m_pD3D->GetAdapterCount() - master, count);
    else
        count = 0;
    for (UINT i = 0; i < count; ++i)
    {
        D3DDISPLAYMODE mode = {};
        if (FAILED(m_pD3D->GetAdapterDisplayMode(master + i, &mode)))
            continue;
        D3DPRESENT_PARAMETERS& entry = m_GroupPresentParams[i];
        // SWP_NOMOVE makes the two zeros ignored: the window only takes the size of its monitor's
        // current mode, and SWP_NOACTIVATE leaves the activation where it is.
        if (entry.hDeviceWindow)
            SetWindowPos(entry.hDeviceWindow, nullptr, 0, 0, static_cast<int>(mode.Width),
                         static_cast<int>(mode.Height),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                             SWP_NOSENDCHANGING);
        // Direct3D 9 creates additional swap chains only for windowed presentation, so the
        // full-screen values copied by InitDevice have to be replaced.
        entry.Windowed = TRUE;
        entry.BackBufferWidth = mode.Width;
        entry.BackBufferHeight = mode.Height;
        entry.BackBufferFormat = mode.Format;
        entry.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }

    // One windowed device with an extra swap chain per other adapter.
    D3DAdapterInfo& adapter = m_Adapters[m_iSelectedAdapter];
    *behavior &= ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    // InitDevice may have moved the focus to the master adapter's window; this device is made on
    // the selected adapter, so its own monitor's window takes over if it has one.
    if (D3DMonitorInfo* monitor = MonitorOfAdapter(m_iSelectedAdapter))
        if (monitor->hWnd)
            *focus = monitor->hWnd;
    m_pPresentParams = &m_d3dpp;
    hr = CallCreateDevice(ordinal, type, *focus, *behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
    if (hr == D3DERR_DEVICELOST)
        return hr;

    if (SUCCEEDED(hr))
    {
        m_wNumAdditionalSwapChains = 0;
        m_AdditionalSwapChainEntries.clear();
        for (UINT i = 0; i < count && SUCCEEDED(hr); ++i)
        {
            // The selected adapter is served by the device's own swap chain. With master 0,
            // ordinal 1 and count 3, extra chains are made for entries 0 and 2.
            if (master + i == ordinal)
                continue;
            // Reaching the array's limit is not an error: hr stays successful and the chains made
            // so far are kept.
            if (m_wNumAdditionalSwapChains >= kMaxAdditionalSwapChains)
                break;
            IDirect3DSwapChain9* chain = nullptr;
            hr = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupPresentParams[i], &chain);
            if (SUCCEEDED(hr) && chain)
            {
                m_pAdditionalSwapChains[m_wNumAdditionalSwapChains++] = chain;
                // Remembers which parameter block each chain came from, so that
                // RestoreAdditionalSwapChains can rebuild the same chains in the same order after
                // a reset.
                m_AdditionalSwapChainEntries.push_back(i);
            }
            else
            {
                LogPrintf("ERROR: Failed to create additional swap chain\n");
                if (SUCCEEDED(hr))
                    hr = E_FAIL;
            }
        }
        if (SUCCEEDED(hr))
            return hr;
        // The extra swap chains are matched to the other adapters in order,
        // so a layout with one missing cannot be used: drop the chains and
        // the windowed device before the single-device attempt.
        ReleaseDeviceAndSwapChains();
    }

    LogPrintf("ERROR: Failed to create device in multi head mode: %s\n", DXErrorName(hr));
    LogPrintf("       Trying to create device when multi head mode is disabled\n");
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    // With the flag off, FinishDeviceCreation and ResetDevice skip the multi-head depth surface
    // and render target, and the emptied vector makes ResetDevice use m_d3dpp.
    m_bMultiHead = false;
    m_GroupPresentParams.clear();
    return CallCreateDevice(ordinal, type, *focus, *behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
}

// Last resorts for a single device: the same parameters in a window, then a small 16-bit back
// buffer. The result of the last attempt is returned, and hr on entry is the error of the attempt
// before, used for the log.
HRESULT CD3DApplication::CreateFallbackDevices(HRESULT hr, HWND focus, UINT ordinal, D3DDEVTYPE type,
                                              DWORD behavior)
{
    m_pPresentParams = &m_d3dpp;
    // Parameters that are already windowed skip this step, which would only repeat the attempt
    // that just failed.
    if (!m_d3dpp.Windowed)
    {
        LogFailedDevice(hr);
        LogPrintf("       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        hr = CallCreateDevice(ordinal, type, focus, behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }
    LogFailedDevice(hr);
    LogPrintf("       Trying to create device in 640x480x16 mode\n");
    // Windowed is TRUE on both ways here, so this sets the size of the back buffer and does not
    // switch the display mode.
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    D3DAdapterInfo& adapter = m_Adapters[m_iSelectedAdapter];
    const D3DDeviceInfo& device = adapter.devices[adapter.dwCurrentDevice];
    // Takes ordinal, type and behavior from the adapter's tables again, so a substitution made in
    // InitDevice does not apply to this attempt.
    hr = CallCreateDevice(adapter.uOrdinal, device.DeviceType, focus, device.modes[device.dwCurrentMode].dwBehavior,
                          &m_d3dpp);
    if (SUCCEEDED(hr))
    {
        // Makes the table's current mode follow the reduced back buffer, since later code reads
        // dwCurrentMode.
        D3DDISPLAYMODE small = {640, 480, 0, D3DFMT_R5G6B5};
        adapter.devices[adapter.dwCurrentDevice].dwCurrentMode =
            FindModeIndex(static_cast<DWORD>(m_iSelectedAdapter), small);
    }
    return hr;
}
