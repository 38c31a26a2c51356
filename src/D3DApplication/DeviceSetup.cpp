// What follows a successful CreateDevice: the other monitors' windows, the
// render-state manager, the mouse, the device description, the multi-head
// depth buffer and render target, the wallpaper, the cursor and the
// application's device objects.
#include "Engine/D3DApplication.h"

#include "Engine/DirectInputMouse.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"

#include <cstring>
#include <string>

namespace
{
// Builds the text for the log and m_strDeviceStats. A HAL device with the hardware and pure flags
// on adapter "X" gives "HAL (pure hw vp): X"; a REF device with the hardware flag gives "REF
// (simulated hw vp)" without the adapter's name.
std::string DeviceDescription(D3DDEVTYPE type, DWORD behavior, const char* adapterDescription)
{
    std::string text = type == D3DDEVTYPE_REF ? "REF" : type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_SW ? "SW" : "";
    bool simulated = type != D3DDEVTYPE_HAL;
    // Tested before the plain hardware case, which a pure device would match as well.
    if ((behavior & D3DCREATE_PUREDEVICE) && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        text += simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        text += simulated ? " (simulated hw vp)" : " (hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        text += simulated ? " (simulated mixed vp)" : " (mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        text += " (sw vp)";
    if (type == D3DDEVTYPE_HAL)
    {
        text += ": ";
        text += adapterDescription;
    }
    return text;
}

double AvailableTextureMegabytes(IDirect3DDevice9* device)
{
    return static_cast<double>(device->GetAvailableTextureMem()) / 1048576.0;
}
}

// Runs after whichever creation attempt succeeded. The order matters: the caps, the back buffer
// description and the multi-head targets are in place before InitDeviceObjects builds the
// application's objects on the device.
HRESULT CD3DApplication::FinishDeviceCreation(D3DDEVTYPE deviceType, DWORD behavior)
{
    D3DAdapterInfo& adapter = m_Adapters[m_iSelectedAdapter];

    D3DMonitorInfo* mainMonitor = MonitorOfAdapter(m_iSelectedAdapter);
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].hWnd && (!mainMonitor || m_Monitors[i].hWnd != mainMonitor->hWnd))
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);

    // ResetDevice later resets through this manager, so it has to hold the new device.
    CRenderStateManager::Instance()->SetDevice(m_pd3dDevice);

    // The controlled camera reads relative motion from the system mouse.
    if (IDirectInputDevice8A* mouse = CDirectInputMouse::Instance()->GetDevice())
    {
        mouse->SetDataFormat(&c_dfDIMouse);
        mouse->Acquire();
    }

    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwCreateFlags = behavior;
    // Scales relative to a 1024x768 layout, the second factor being 1/768: a 1280x960 back buffer
    // gives 1.25 in both directions.
    m_fScaleX = static_cast<float>(m_d3dpp.BackBufferWidth) * (1.0f / 1024.0f);
    m_fScaleY = static_cast<float>(m_d3dpp.BackBufferHeight) * 0.0013020834f;

    std::string description = DeviceDescription(deviceType, behavior, adapter.d3dAdapterIdentifier.Description);
    std::strncpy(m_strDeviceStats, description.c_str(), sizeof(m_strDeviceStats) - 1);
    // strncpy writes no terminator when the text fills the space it is given.
    m_strDeviceStats[sizeof(m_strDeviceStats) - 1] = '\0';
    LogPrintf("Using device: %s\n", m_strDeviceStats);
    LogPrintf("Available texture memory: %.2f MB\n", AvailableTextureMegabytes(m_pd3dDevice));
    LogPrintf("\n");

    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer)
    {
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
        // GetBackBuffer adds a reference, and one left open would make a later Reset fail.
        backBuffer->Release();
    }

    if (m_bMultiHead)
    {
        // Only a failed depth surface comes back as an error; problems with the swap chain or
        // render target are logged there and startup goes on.
        HRESULT hr = SetUpMultiHeadTargets();
        if (FAILED(hr))
            ExitOnStartupFailure(hr);
    }

    if (m_bWallpaperMode)
    {
        if (m_bDwmWallpaper)
            m_bRenderToWallpaperTarget = true;
        else
        {
            HRESULT hr = InitWallpaperMode();
            if (FAILED(hr))
            {
                g_D3DAppSeams.pfnMessageBoxW(nullptr, L"Failed to setup wallpaper", L"Error", MB_ICONERROR);
                ExitOnStartupFailure(hr);
            }
        }
    }

    if (m_bShowCursorWhenFullscreen && !m_bWindowed)
    {
        HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR));
        DXUtil::SetDeviceCursor(m_pd3dDevice, cursor);
        m_pd3dDevice->ShowCursor(TRUE);
    }

    HRESULT hr = InitDeviceObjects();
    // Set after InitDeviceObjects, so that loading time does not count, and left paused.
    m_pGlobalTimer->SetTime(0.0f);
    m_pGlobalTimer->Pause();
    LogPrintf("Available texture memory: %.2f MB\n", AvailableTextureMegabytes(m_pd3dDevice));
    if (FAILED(hr))
    {
        g_Log.Write("Error: InitDeviceObjects FAILED!\n");
        // Objects made on the device are let go before the device itself is released.
        ReleaseDeviceObjects();
        DeleteDeviceObjects();
        ReleaseDeviceAndSwapChains();
        return hr;
    }
    m_bDeviceObjectsReady = true;
    return 0;
}
