// Wallpaper mode of the screensaver application: the shell window behind the
// icons, the overlay set-up, the per-frame hand-over of the picture to the
// desktop, and stopping and starting the wallpaper.
#include "Engine/ScreensaverApp.h"

#include "Engine/DXError.h"
#include "Engine/DXUtil.h"
#include "Engine/Log.h"
#include "Engine/MusicPlayer.h"
#include "Engine/RenderStateManager.h"
#include "Engine/RenderToTexture.h"
#include "Engine/SoundObject.h"
#include "Engine/SpeedUps.h"
#include "Engine/Wallpaper.h"

#include <d3dx9.h>

#include <cstring>
#include <vector>

namespace
{
// The shell's private message that makes it put a WorkerW window behind the
// desktop icons (and, with lParam 1, redraw the desktop).
constexpr UINT kProgmanSpawnWorker = 0x052C;

// True from version 6.2 upward. The check goes by major number first and looks at the minor only
// when the majors are equal: 6.1 fails, 6.2 passes, and 10.0 passes although its minor is below 2.
bool IsWindows8OrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 2;
    version.wServicePackMajor = 0;
    DWORDLONG condition = 0;
    condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != FALSE;
}

// Per-frame failures are logged once per run.
void ReportWallpaperError(bool* reported, const char* text)
{
    // The callers in this file pass the same flag for every kind of failure, so the first message
    // logged silences the later ones, whatever step they come from.
    if (*reported)
        return;
    LogPrintf("%s", text);
    *reported = true;
}
}  // namespace

// ---- the window behind the icons ------------------------------------------------------

void CScreensaverApp::FindWallpaperWindow(bool useProgman)
{
    // Once Progman has been chosen the choice sticks: a later call with false still takes the
    // Progman path.
    m_bProgmanFallback = m_bProgmanFallback || useProgman;
    HWND progman = FindWindowA("Progman", "Program Manager");
    if (!progman)
    {
        // The start fails with a message that names no cause; the log says
        // it: the desktop shell is not running (or is not Explorer's).
        LogPrintf("Wallpaper mode: no desktop shell (no \"Progman\" window titled \"Program Manager\"): nothing to "
                  "draw behind the desktop icons\n");
        return;
    }
    // Both requests give up after a second each, so a shell that doesn't answer delays the start
    // but cannot hang it. The answer itself isn't used.
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(progman, kProgmanSpawnWorker, 13, 0, SMTO_NORMAL, 1000, &answer);
    SendMessageTimeoutA(progman, kProgmanSpawnWorker, 13, 1, SMTO_NORMAL, 1000, &answer);
    // This return also ends the recursion: the call at the foot of the function passes true, so it
    // comes out here, or earlier if Progman has gone.
    if (m_bProgmanFallback)
    {
        m_hWallpaperParent = progman;
        m_bLayeredChild = true;
        return;
    }

    HWND worker = nullptr;
    HWND iconView = nullptr;
    // The shell creates its windows in its own time, so they are polled for up to five seconds.
    // The unsigned subtraction stays right when the tick count wraps. If no WorkerW holds the icon
    // view, the whole five seconds pass before Progman is used.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000)
    {
        SleepWithTimerResolution(10);
        // The last window found is the starting point of the next search, so each round moves one
        // WorkerW further down the Z order. At the end the result is null, and the round after
        // that starts from the top again.
        worker = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
        if (!worker)
            continue;
        iconView = FindWindowExA(worker, nullptr, "SHELLDLL_DefView", nullptr);
        if (!iconView)
            continue;
        // The wanted window is the next WorkerW below the one that holds the icons, since
        // top-level windows are searched in Z order.
        if (HWND behind = FindWindowExA(nullptr, worker, "WorkerW", nullptr))
        {
            worker = behind;
            break;
        }
    }
    if (iconView)
    {
        // From Windows 8 on, the worker behind the icons becomes the parent. Before that the
        // parent is Progman, which lies below the worker, so the worker is hidden or it would
        // cover what is drawn there.
        if (IsWindows8OrLater())
            m_hWallpaperParent = worker;
        else
        {
            if (worker)
                ShowWindow(worker, SW_HIDE);
            m_hWallpaperParent = progman;
        }
    }
    // No window behind the icons: the device window goes into Progman.
    if (!m_hWallpaperParent)
        FindWallpaperWindow(true);
}

// Used after the device window is hidden or shown, so that the shell repaints the desktop. Unlike
// the sends in FindWallpaperWindow this one has no timeout: it returns when the shell has handled
// the message.
void CD3DApplication::NotifyProgman()
{
    if (HWND progman = FindWindowA("Progman", "Program Manager"))
        SendMessageA(progman, kProgmanSpawnWorker, 13, 1);
}

// ---- the overlay method ----------------------------------------------------------------

HRESULT CScreensaverApp::CreateOverlayShader()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A shader file in the current folder takes precedence over the one built into the program,
    // which is assembled only when the file fails.
    HRESULT hr = D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &shader, &errors);
    if (FAILED(hr))
    {
        if (errors)
        {
            // The second attempt writes to the same pointer, so the first attempt's messages must
            // be released before it or they would leak.
            errors->Release();
            errors = nullptr;
        }
        hr = D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "OVERLAY.PSH", nullptr, nullptr, 0, &shader,
                                             &errors);
        if (FAILED(hr) && errors)
            LogPrintf("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
    }
    if (shader)
    {
        // A shader left from an earlier call is released first, so the function can be called
        // again without leaking one.
        if (m_pOverlayShader)
        {
            m_pOverlayShader->Release();
            m_pOverlayShader = nullptr;
        }
        hr = m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(shader->GetBufferPointer()), &m_pOverlayShader);
        if (FAILED(hr))
        {
            LogPrintf("Failed to create pixel shader.\n");
            m_pOverlayShader = nullptr;
        }
        shader->Release();
    }
    else
    {
        LogPrintf("Failed to assemble overlay shader.\n");
        if (errors)
            LogPrintf("%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        hr = E_FAIL;
    }
    if (errors)
        errors->Release();
    return hr;
}

// Builds what a frame passes through on its way to the desktop: the texture the scene is drawn
// into, the system-memory copy, the texture for the converted picture and the desktop object. The
// sizes come from m_d3dpp, so the back buffer size must be settled before the call.
HRESULT CScreensaverApp::InitWallpaperMode()
{
    const UINT width = m_d3dpp.BackBufferWidth;
    const UINT height = m_d3dpp.BackBufferHeight;
    m_bRenderToWallpaperTarget = true;

    m_pWallpaperTexture = new CManagedTexture(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    if (!m_pWallpaperTexture)
    {
        m_bRenderToWallpaperTarget = false;
        LogPrintf("Failed to create render target texture: %s\n", DXErrorName(0));
        return E_FAIL;
    }

    // Old copies may have another size, and CreateTexture would overwrite the pointer without
    // releasing it. This also restarts the ring's frame count.
    ReleaseWallpaperCopies();
    // GetRenderTargetData copies only into a system-memory surface of the render target's own size
    // and format, so this texture matches the two render targets in both.
    HRESULT hr = m_pd3dDevice ? m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                             &m_pWallpaperSysMemTexture, nullptr)
                              : E_FAIL;
    if (FAILED(hr))
    {
        m_bRenderToWallpaperTarget = false;
        LogPrintf("Failed to create wallpaper lockable texture: %s\n", DXErrorName(hr));
        return hr;
    }

    m_pOverlayRenderTexture =
        new CManagedTexture(width, height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);

    m_pRenderToDesktop = std::make_shared<RenderToDesktop>();
    if (IsDwmCompositionEnabled())
    {
        SetDwmComposition(false);
        m_pRenderToDesktop->NoteCompositionSwitchedOff();
    }
    // The user's desktop is saved before anything here changes the background; RestoreWallpaper
    // needs it when the wallpaper stops or ends.
    m_pRenderToDesktop->SaveWallpaper();

    const HRESULT init = m_pRenderToDesktop->InitOverlay(static_cast<int>(width), static_cast<int>(height));
    if (FAILED(init))
    {
        m_bRenderToWallpaperTarget = false;
        LogPrintf("Failed to initialize RenderToDesktop object: %s\n", DXErrorName(init));
        // The start fails: composition goes back on at once rather than
        // staying off after the program has ended.
        m_pRenderToDesktop.reset();
        return init;
    }

    // The shader is optional: its result is ignored, and without it the start still succeeds and
    // PresentToDesktop reads back the frame unconverted.
    if (m_pOverlayRenderTexture)
        CreateOverlayShader();
    if (m_pOverlayShader && m_pRenderToDesktop->GetCurrentRenderer())
        m_pRenderToDesktop->SetPreconverted();
    return hr;
}

// Draws the finished frame through the overlay shader into the overlay texture, and leaves that
// texture set as render target 0. ReadBackFrame relies on this, as it reads whatever target is
// current; PresentToDesktop sets the wallpaper texture again afterwards.
HRESULT CScreensaverApp::ConvertWithOverlayShader()
{
    if (!m_pd3dDevice || !m_pOverlayShader || !m_pOverlayRenderTexture || !m_pWallpaperTexture)
        return E_FAIL;
    IDirect3DTexture9* target = m_pOverlayRenderTexture->GetTexture();
    IDirect3DTexture9* source = m_pWallpaperTexture->GetTexture();
    if (!target || !source)
        return E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* depth = nullptr;
    HRESULT hr = target->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
    {
        ReportWallpaperError(&m_bWallpaperErrorReported,
                             "Wallpaper render error: filed to get overlay render target surface.\n");
        return hr;
    }
    // Without a depth buffer on the device this call fails and the function ends before the render
    // target has been changed.
    hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
    if (FAILED(hr))
    {
        ReportWallpaperError(&m_bWallpaperErrorReported, "Wallpaper render error: failed to get depth stencil surface.\n");
        surface->Release();
        return hr;
    }
    hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    if (FAILED(hr))
        ReportWallpaperError(&m_bWallpaperErrorReported,
                             "Wallpaper render error: failed to set render target or set depth stencil surface.\n");
    else
    {
        CRenderStateManager* states = CRenderStateManager::Instance();
        states->PushStates();
        // Direct3D scenes cannot be nested, so the frame's own scene must have ended before this
        // function is called.
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->SetPixelShader(m_pOverlayShader);
        DXUtil::DrawRect(m_pd3dDevice, static_cast<int>(m_d3dpp.BackBufferWidth),
                         static_cast<int>(m_d3dpp.BackBufferHeight), source);
        m_pd3dDevice->EndScene();
        m_pd3dDevice->SetPixelShader(nullptr);
        states->PopStates();
    }
    // The two Get calls each added a reference, which is given back on success and failure alike.
    surface->Release();
    depth->Release();
    return hr;
}

// Copies render target 0 to system memory and hands a picture to the sink, at most once and only
// if every step succeeded. The pointer is good only during that call: the surface is unlocked
// straight after it, and the packed rows are overwritten by a later frame.
HRESULT CScreensaverApp::ReadBackFrame(const std::function<void(const DWORD*)>& sink)
{
    if (!m_pd3dDevice)
        return E_FAIL;
    const UINT width = m_d3dpp.BackBufferWidth, height = m_d3dpp.BackBufferHeight;
    // A ring of system-memory copies: each frame is copied into the next
    // one and the oldest is read, so that locking it does not wait for the
    // frame just drawn (the desktop shows the frame of two frames ago).
    // Until the ring is full, and in the reference frame, the new copy is
    // read. The first copy is made by the wallpaper set-up, or here (the
    // benchmark reads frames back outside wallpaper mode).
    IDirect3DTexture9** ring[kWallpaperCopies] = {&m_pWallpaperSysMemTexture};
    for (unsigned i = 1; i < kWallpaperCopies; ++i)
        ring[i] = &m_pWallpaperExtraCopies[i - 1];
    const unsigned depth = SpeedUps::Enabled() ? kWallpaperCopies : 1;
    // Copies are made on first use and then kept; for one that exists this only answers true.
    auto make = [&](unsigned i) {
        return *ring[i] || SUCCEEDED(m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8,
                                                                 D3DPOOL_SYSTEMMEM, ring[i], nullptr));
    };
    // With a ring of three, frames 0 and 1 go to slots 0 and 1 and are read at once. Frame 2 goes
    // to slot 2 and slot 0 is read, which holds frame 0; frame 3 overwrites slot 0 and slot 1 is
    // read. With a depth of 1, slot 0 is both written and read.
    unsigned slot = m_uWallpaperFrame % depth;
    // A copy that cannot be made: the first one, read at once.
    const bool fallback = !make(slot);
    if (fallback)
        slot = 0;
    unsigned oldest = !fallback && m_uWallpaperFrame + 1 >= depth ? (m_uWallpaperFrame + 1) % depth : slot;
    // The slot due for reading may be empty if its texture could not be made in its turn; the new
    // copy is read instead.
    if (!*ring[oldest])
        oldest = slot;
    // Needed for the fallback, where slot 0 may not exist yet either. Otherwise the slot was made
    // above and this costs nothing.
    const bool made = make(slot);
    IDirect3DSurface9* copy = nullptr;
    IDirect3DSurface9* lockable = nullptr;
    HRESULT hr = made ? (*ring[slot])->GetSurfaceLevel(0, &copy) : E_FAIL;
    // When both slots are the same, this is a second reference to one surface, so both pointers
    // are released in every case.
    if (SUCCEEDED(hr))
        hr = (*ring[oldest])->GetSurfaceLevel(0, &lockable);
    if (FAILED(hr))
    {
        ReportWallpaperError(&m_bWallpaperErrorReported,
                             "Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        if (copy)
            copy->Release();
        return hr;
    }

    IDirect3DSurface9* target = nullptr;
    hr = m_pd3dDevice->GetRenderTarget(0, &target);
    if (FAILED(hr))
        ReportWallpaperError(&m_bWallpaperErrorReported, "Wallpaper render error: failed to get render target.\n");
    else
    {
        hr = m_pd3dDevice->GetRenderTargetData(target, copy);
        if (FAILED(hr))
            ReportWallpaperError(&m_bWallpaperErrorReported,
                                 "Wallpaper render error: failed to get render target data.\n");
        target->Release();
    }
    // Counted only once the copy has arrived: after a failure the next frame uses the same slot
    // again, and the ring keeps its order of age. A lock that fails later doesn't matter, since
    // the picture is already stored.
    if (SUCCEEDED(hr))
        ++m_uWallpaperFrame;

    if (SUCCEEDED(hr))
    {
        D3DLOCKED_RECT locked = {};
        hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr))
            ReportWallpaperError(&m_bWallpaperErrorReported, "Wallpaper render error: failed to lock rect.\n");
        else
        {
            // The presenter reads rows of exactly width pixels: a padded
            // pitch is packed first, into a buffer kept for the run.
            if (static_cast<UINT>(locked.Pitch) == width * 4)
                sink(static_cast<const DWORD*>(locked.pBits));
            else
            {
                // At an unchanged size the resize allocates nothing. For example, 1366 pixels take
                // 5464 bytes; with a pitch of 5504 the 40 bytes at the end of each row are left
                // out.
                m_WallpaperRows.resize(static_cast<size_t>(width) * height);
                for (UINT y = 0; y < height; ++y)
                    memcpy(&m_WallpaperRows[static_cast<size_t>(y) * width],
                           static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, width * 4);
                sink(m_WallpaperRows.data());
            }
            lockable->UnlockRect();
        }
    }

    copy->Release();
    lockable->Release();
    return hr;
}

void CScreensaverApp::ReleaseWallpaperCopies()
{
    for (IDirect3DTexture9** copy : {&m_pWallpaperSysMemTexture, &m_pWallpaperExtraCopies[0], &m_pWallpaperExtraCopies[1]})
        if (*copy)
        {
            (*copy)->Release();
            *copy = nullptr;
        }
    // The count must restart with the copies: a higher one would make ReadBackFrame treat the ring
    // as full and read a slot that holds no picture yet.
    m_uWallpaperFrame = 0;
}

HRESULT CScreensaverApp::PresentToDesktop()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // A lost device is caught here, before any of its surfaces are used; until it has been
    // restored each frame ends at this point.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr))
    {
        ReportWallpaperError(&m_bWallpaperErrorReported, "Wallpaper render error: failed to test cooperative level.\n");
        return hr;
    }
    if (!m_pRenderToDesktop || !m_pRenderToDesktop->IsInitialized())
    {
        ReportWallpaperError(&m_bWallpaperErrorReported,
                             "Wallpaper render error: render to desktop is not initialized.\n");
        return E_FAIL;
    }
    if (!m_pWallpaperSysMemTexture)
    {
        ReportWallpaperError(&m_bWallpaperErrorReported,
                             "Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        return E_FAIL;
    }
    // Decided once for the frame, because the conversion changes the render target and the block
    // at the end must undo exactly that.
    const bool gpuConversion = m_pOverlayRenderTexture && m_pOverlayShader;
    if (gpuConversion)
        ConvertWithOverlayShader();

    hr = ReadBackFrame([this](const DWORD* rows) { m_pRenderToDesktop->DrawFrame(rows); });

    // The desktop changes only once a frame is in the overlay: the picture on
    // the first presented frame, the key colour on the second.
    static bool firstCall = true;
    // The flag belongs to the process, not to a start: after a stop these steps don't run again,
    // and StartWallpaper sets the picture and the key colour itself.
    if (firstCall)
    {
        firstCall = false;
        if (!m_pRenderToDesktop->IsDesktopChanged())
            m_pRenderToDesktop->SetBackgroundWallpaper();
    }
    else if (!m_bKeyColorApplied)
    {
        m_pRenderToDesktop->SetKeyColorBackground();
        m_bKeyColorApplied = true;
    }

    if (gpuConversion)
    {
        // The conversion left the overlay texture as the render target. The wallpaper texture goes
        // back in its place, or the next frame would be drawn into the wrong one.
        IDirect3DTexture9* texture = m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr;
        IDirect3DSurface9* surface = nullptr;
        IDirect3DSurface9* depth = nullptr;
        HRESULT step = texture ? texture->GetSurfaceLevel(0, &surface) : E_FAIL;
        if (FAILED(step))
            ReportWallpaperError(&m_bWallpaperErrorReported,
                                 "Wallpaper render error: failed to get wallpaper render texture surface.\n");
        else
        {
            step = m_pd3dDevice->SetRenderTarget(0, surface);
            if (SUCCEEDED(step))
                step = m_pd3dDevice->GetDepthStencilSurface(&depth);
            if (SUCCEEDED(step))
                step = m_pd3dDevice->SetDepthStencilSurface(depth);
            if (FAILED(step))
                ReportWallpaperError(&m_bWallpaperErrorReported,
                                     "Wallpaper render error: failed to restore render target or depth stencil surface.\n");
            hr = step;
        }
        if (surface)
            surface->Release();
        if (depth)
            depth->Release();
    }
    return hr;
}

// ---- stopping and starting ----------------------------------------------------------------

void CScreensaverApp::StopWallpaper()
{
    // From here on IsWallpaperStopped answers true and a newly opened tray menu offers Start
    // instead of Stop.
    m_bDeviceObjectsReady = false;
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
    {
        m_pRenderToDesktop->RestoreWallpaper();
        if (!IsDwmCompositionEnabled())
            SetDwmComposition(true);
    }
    else if (m_bDwmWallpaper)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        NotifyProgman();
    }
    if (m_bSoundsReady && GetSoundsInWallpaper())
    {
        // Muting is a toggle, so a second stop without a start between would turn the sound on
        // again. OnTrayMessage therefore stops only a running wallpaper. The flag tells
        // StartWallpaper that there is a mute to undo.
        SoundObject::ToggleMuteAll();
        m_bSoundsMuted = true;
    }
    if (m_pMusicPlayer && GetMusicInWallpaper())
    {
        for (int i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
        m_bMusicMuted = true;
    }
}

void CScreensaverApp::StartWallpaper()
{
    const bool composition = IsDwmCompositionEnabled();
    LogPrintf("Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    // Textures and overlay were sized for the recorded desktop mode, and the composed wallpaper
    // needs composition, so a change in either is met with a new instance rather than by resuming
    // this one.
    if (HasDisplayModeChanged(static_cast<DWORD>(m_iSelectedAdapter)) || (m_bDwmWallpaper && !composition))
        RestartSelf();
    else
    {
        if (CTimer* timer = m_pGlobalTimer ? m_pGlobalTimer : GetGlobalTimer())
            timer->SetTime(timer->GetTime());
        m_bDeviceObjectsReady = true;
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
        {
            m_pRenderToDesktop->SetBackgroundWallpaper();
            m_pRenderToDesktop->SetKeyColorBackground();
            // StopWallpaper turned composition on again, so it is switched off and noted once
            // more, as in InitWallpaperMode.
            if (IsDwmCompositionEnabled())
            {
                SetDwmComposition(false);
                m_pRenderToDesktop->NoteCompositionSwitchedOff();
            }
        }
        else if (m_bDwmWallpaper)
        {
            // Shown without being activated, so the user's current window keeps the focus.
            ShowWindow(m_hWnd, SW_SHOWNA);
            NotifyProgman();
        }
    }
    // Toggled only if the stop muted it: on a start without such a stop the toggle would silence
    // the sound.
    if (m_bSoundsReady && GetSoundsInWallpaper() && m_bSoundsMuted)
    {
        SoundObject::ToggleMuteAll();
        m_bSoundsMuted = false;
    }
    if (m_pMusicPlayer && GetMusicInWallpaper() && m_bMusicMuted)
    {
        for (int i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
        m_bMusicMuted = false;
    }
}

void CScreensaverApp::EndWallpaperPresentation()
{
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsInitialized())
    {
        // The desktop is restored while the desktop object still has its renderers; they are
        // released after that.
        m_pRenderToDesktop->RestoreWallpaper();
        m_pRenderToDesktop->ReleaseRenderers();
    }
    // Outside the block above, so composition comes back on even when the desktop object was never
    // set up.
    if (!IsDwmCompositionEnabled())
        SetDwmComposition(true);
}

// ---- look-ups ------------------------------------------------------------------------------

int CScreensaverApp::FindAdapterByName(const char* deviceName)
{
    // The result is an index into m_Adapters, not a Direct3D ordinal, and -1 means no match. Names
    // must match exactly, including case.
    if (!deviceName)
        return -1;
    for (DWORD i = 0; i < m_dwNumAdapters; ++i)
        if (strcmp(m_Adapters[i].d3dAdapterIdentifier.DeviceName, deviceName) == 0)
            return static_cast<int>(i);
    return -1;
}

int CScreensaverApp::FindMonitorByHandle(HMONITOR monitor)
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].hMonitor == monitor)
            return static_cast<int>(i);
    return -1;
}

int CScreensaverApp::HasDisplayModeChanged(DWORD adapterIndex)
{
    // Whatever cannot be checked counts as unchanged, so StartWallpaper doesn't restart because of
    // it. A selected adapter of -1 arrives as 4294967295 and is turned away here too.
    if (!m_pD3D || adapterIndex >= m_dwNumAdapters)
        return 0;
    D3DDISPLAYMODE mode = {};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(m_Adapters[adapterIndex].uOrdinal, &mode)))
        return 0;
    const D3DDISPLAYMODE& recorded = m_Adapters[adapterIndex].d3ddmDesktop;
    // Only the size counts: going from 60 to 144 Hz at 1920 x 1080 gives 0, going to 2560 x 1440
    // gives 1.
    return (mode.Width == recorded.Width && mode.Height == recorded.Height) ? 0 : 1;
}
