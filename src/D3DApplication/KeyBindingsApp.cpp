// The application's window procedure, key presses, mouse moves, the mute
// message and the command keys.
#include "Engine/Diagnostics.h"
#include "Engine/KeyBindings.h"
#include "Engine/Log.h"
#include "Engine/ScreensaverApp.h"
#include "Engine/ScreensaverSettings.h"

#include "LoadingScreen.h"

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/Object.h"
#include "Engine/MusicPlayer.h"

#include <exception>
#include <utility>

// Routes the window's messages and carries out what key presses, mouse moves, the mute message and
// the command keys ask for. WindowProc leaves everything to Windows until a Direct3D device
// exists, then offers messages to the wallpaper handler, then to the input handlers, and passes
// most of them on to CD3DApplication. OnKeyDown and OnMouseMove gather the current state into a
// context and act on the verdict from KeyBindings.cpp. Ending goes through CloseWithoutRendering,
// which clears the ready flag before posting WM_CLOSE, because the posted message is processed
// later.
void CScreensaverApp::CloseWithoutRendering(HWND window)
{
    m_bDeviceObjectsReady = false;
    PostMessageA(window, WM_CLOSE, 0, 0);
}

// An answer of -1 tells WindowProc to carry on with its own handling; any other value becomes the
// window's answer. Menu commands answer 0 here, unknown ids included, and the rest gets whatever
// OnTrayMessage returns, which also sees the composition change after it was dealt with.
LRESULT CScreensaverApp::OnWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DWMCOMPOSITIONCHANGED)
    {
        LogPrintf("WM_DWMCOMPOSITIONCHANGED\n");
        SetTrayTip("Wallpaper has been stopped.", 3.0f);
        // The ready flag is cleared before the window is hidden. Unlike CloseWithoutRendering,
        // this branch posts no WM_CLOSE itself.
        m_bDeviceObjectsReady = false;
        ShowWindow(m_hWnd, SW_HIDE);
        NotifyProgman();
    }
    else if (message == WM_COMMAND && HIWORD(wParam) == 0)
    {
        switch (LOWORD(wParam))
        {
        case 1001:
            PostClose();
            break;
        case 1002:
            StartWallpaper();
            break;
        case 1003:
            StopWallpaper();
            break;
        case 1004:
            LaunchSettings();
            break;
        case 1006:
            SetAutorunEnabled(!GetAutorunEnabled());
            MarkAutorunChanged();
            SetAutorun();
            break;
        case 1007:
            RestartSelf();
            break;
        case 1008:
            ToggleSoundsInWallpaper();
            break;
        case 1009:
            ToggleMusicInWallpaper();
            break;
        default:
            break;
        }
        return 0;
    }
    return OnTrayMessage(hWnd, message, wParam, lParam);
}

LRESULT CScreensaverApp::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows sends messages while the window is still being created, before there is a device;
    // they get the default handling and skip everything below.
    if (!m_pd3dDevice)
        return DefWindowProcA(hWnd, message, wParam, lParam);

    const bool wallpaperActive = m_bWallpaperMode && m_bRenderToWallpaperTarget;
    if (wallpaperActive)
    {
        const LRESULT answer = OnWallpaperMessage(hWnd, message, wParam, lParam);
        if (answer != -1)
            return answer;
    }

    // As a DWM wallpaper the window takes no part in input, cursor, activation or mute handling;
    // of the messages treated here only WM_DESTROY still counts.
    if (!m_bDwmWallpaper)
    {
        switch (message)
        {
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // The handler's result is not used, so the message reaches the base class whatever was
            // decided. For mouse buttons wParam holds button flags instead of a key code, which is
            // why bindings are matched on the message as well as on the key.
            if (!m_bWallpaperMode)
                OnKeyDown(hWnd, message, wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(hWnd, message, wParam, lParam);
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            // Answering 1 halts further cursor processing, so the default handler cannot put the
            // class cursor back after it was hidden.
            return 1;
        case WM_ACTIVATEAPP:
            // wParam is FALSE when another application becomes active. The title is fetched just
            // for the log; the window closes even if there is no title to report.
            if (wParam == FALSE && !wallpaperActive)
            {
                HWND foreground = GetForegroundWindow();
                char title[2048] = {};
                if (foreground && GetWindowTextA(foreground, title, static_cast<int>(sizeof(title) - 1)) > 0)
                    LogPrintf("WM_ACTIVATE received. New foreground window: %s\n", title);
                CloseWithoutRendering(hWnd);
            }
            break;
        case WM_DESTROY:
            CloseWithoutRendering(hWnd);
            break;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of wParam internally, so they are masked off before
            // comparing. Answering 0 swallows the system menu's close command and the start of a
            // screensaver; the WM_CLOSE posted by CloseWithoutRendering is a different message and
            // is not stopped here.
            if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE)
                return 0;
            break;
        case WM_USER:
            SetMuted(hWnd, message, wParam, lParam);
            break;
        default:
            break;
        }
    }
    else if (message == WM_DESTROY)
        CloseWithoutRendering(hWnd);

    return CD3DApplication::WindowProc(hWnd, message, wParam, lParam);
}

// Returns true only for Handled; a kept key and one that ends the program both give false.
bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KeyPressContext context;
    context.bControlDown = IsControlKeyDown();
    if (m_pMainScene)
    {
        Camera* camera = m_pMainScene->GetCurrentCamera();
        CControlledCamera* controlled = CControlledCamera::GetInstance();
        // The camera gets keys only while the controlled camera is the scene's current one.
        // Testing camera first matters: two null pointers would compare equal and the call would
        // then go through null.
        context.bCameraTakesKey = camera && camera == controlled && controlled->IsCameraKey(static_cast<int>(wParam));
    }
    context.bInputEndsProgram = m_bInputEndsProgram;
    context.bWallpaperActive = m_bWallpaperMode && m_bRenderToWallpaperTarget;
    switch (ResolveKeyPress(m_KeyBindings, message, wParam, context))
    {
    case InputOutcome::Handled:
        return true;
    case InputOutcome::EndProgram:
        LogPrintf("Key 0x%02X ends the screensaver\n", static_cast<unsigned>(wParam));
        CloseWithoutRendering(hWnd);
        return false;
    case InputOutcome::Kept:
    default:
        return false;
    }
}

bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT, WPARAM, LPARAM lParam)
{
    MouseMoveContext context;
    context.bInputEndsProgram = m_bInputEndsProgram;
    // HasValue is asked first with the integer type, so a missing setting, or one of another type,
    // counts as not disabled.
    context.bMoveDisabled = m_Settings.HasValue(ScreensaverSettings::kDisableOnMouseActivate, NodeValue::TYPE_INT) &&
                            m_Settings.Get(ScreensaverSettings::kDisableOnMouseActivate).GetInt() != 0;
    context.bWallpaperActive = m_bWallpaperMode && m_bRenderToWallpaperTarget;
    // The reference position is passed by pointer because it has to survive from one mouse message
    // to the next.
    switch (ResolveMouseMove(&m_iFirstMouseX, &m_iFirstMouseY, lParam, context))
    {
    case InputOutcome::Handled:
        return true;
    case InputOutcome::EndProgram:
        LogPrintf("Mouse move ends the screensaver\n");
        CloseWithoutRendering(hWnd);
        return false;
    case InputOutcome::Kept:
    default:
        return false;
    }
}

// A non-zero wParam mutes, zero restores. It sets absolute volumes, so repeating the same message
// changes nothing further, unlike the toggling M key. Restoring puts sounds at 100 and music at
// its configured percentage.
bool CScreensaverApp::SetMuted(HWND, UINT, WPARAM wParam, LPARAM)
{
    int musicVolume = 0;
    if (wParam != 0)
        ApplySoundsVolume(0, false);
    else
    {
        ApplySoundsVolume(100, false);
        musicVolume = GetVolumeSetting(ScreensaverSettings::kMusicVolumePercentage);
    }
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->SetVolume(musicVolume);
        const int current = m_pMusicPlayer->GetCurrentIndex();
        // The volume goes to the player and also to the current track, whose index is checked
        // against both ends of the list before use.
        if (current >= 0 && current < m_pMusicPlayer->GetTrackCount() && m_pMusicPlayer->GetTrack(current))
            m_pMusicPlayer->GetTrack(current)->SetVolume(musicVolume);
    }
    return false;
}

// F1 selects the scene's "Camera01", leaving the camera alone if there is none; F2 switches to the
// controlled camera, built from the current one. Both keys count as taken even when no scene is
// loaded.
bool CScreensaverApp::OnCameraKeys(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_KEYDOWN || (wParam != VK_F1 && wParam != VK_F2))
        return false;
    if (m_pMainScene)
    {
        if (wParam == VK_F1)
        {
            if (Camera* camera = m_pMainScene->FindCamera("Camera01"))
                m_pMainScene->SetCurrentCamera(camera);
        }
        else
            m_pMainScene->SetCurrentCamera(CControlledCamera::Instance(m_pMainScene->GetCurrentCamera()));
    }
    return true;
}

bool CScreensaverApp::OnTuningKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM)
{
    // Written as a negated comparison so that a NaN also counts as off. While the control is on,
    // every message given to this method is reported as taken, though only WM_KEYDOWN has an
    // effect.
    if (!(*m_Tuning.GetValueAddress("EnableControl") > 0.0f))
        return false;
    if (message != WM_KEYDOWN)
        return true;
    if (wParam == VK_ESCAPE)
    {
        // Changed values are written before the close is requested. Escape is then still forwarded
        // to the tuning control like any other key.
        if (m_Tuning.IsModified())
            m_Tuning.Save("values.txt");
        CloseWithoutRendering(hWnd);
    }
    m_Tuning.OnKeyDown(static_cast<int>(wParam));
    return true;
}

// Returns whether the key was taken. When called from a key binding, false lets OfferKeyToBindings
// try later records, after which ResolveKeyPress may end the program; S relies on flags set here
// and still returns false.
bool CScreensaverApp::OnCommandKey(int key)
{
    switch (key)
    {
    case VK_F1:
        DrawHelp();
        return true;
    case 'W':
    {
        // The switch is refused while letterboxing is forced or the tuning display is on, that is,
        // when its value is not below 0.5.
        if (m_bWDisabled || m_bLetterboxForced || !(*m_Tuning.GetValueAddress("Tuning.EnableDraw") < 0.5f))
            return false;
        m_bWidescreen = !m_bWidescreen;
        m_fCurrentAspect = m_bWidescreen ? m_fWidescreenAspect : GetMonitorAspectRatio();
        if (m_pMainScene)
        {
            const float aspect = m_fCurrentAspect;
            // The pattern matches every object name, so the type has to be checked before the cast
            // to Camera. The aspect is captured by value from a local copy.
            m_pMainScene->ForEachObject(".*", [aspect](Object* object) {
                if (object && object->GetType() == 2)
                    static_cast<Camera*>(object)->SetAspect(aspect);
            });
        }
        m_bWidescreenChanged = true;
        return true;
    }
    case 'F':
        if (m_bFDisabled)
            return false;
        // Logical negation turns any non-zero value into 0, and 0 into 1.
        m_iShowFPS = !m_iShowFPS;
        m_bShowFPSChanged = true;
        return true;
    case 'M':
        SoundObject::ToggleMuteAll();
        if (m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
        return true;
    case 'P':
        // The picture is the back buffer of the next frame, read after it is
        // drawn and before it is presented (PresentFrame pauses the timer
        // around it).
        RequestScreenshot();
        return true;
    case 'S':
        m_bResetOnCleanup = true;
        m_bSettingsRequested = true;
        return false;
    case VK_F9:
        return true;
    default:
        return false;
    }
}

// The second parameter is ignored. The record is appended, so bindings registered earlier for the
// same key get the first chance to handle it.
void CScreensaverApp::RegisterKeyBinding(int key, int, int message, const std::string& name,
                                         const std::string& description, std::function<bool(int&)> callback,
                                         int param)
{
    AddKeyBinding(m_KeyBindings, key, message, name, description, std::move(callback), param);
}
