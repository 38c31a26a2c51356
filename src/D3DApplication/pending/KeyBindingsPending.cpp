// Stand-in for the input handling until KeyBindings*.cpp exists: any key or
// button ends the screensaver once a frame was drawn.
#include "Engine/ScreensaverApp.h"

// Turns key and button presses into a request to close. Without a device, messages get default
// handling; outside wallpaper mode a press first goes to OnKeyDown, and the framework's procedure
// then sees it too, so the power countdowns restart as well. The results of the handlers are not
// used here. RegisterKeyBinding only collects bindings in m_KeyBindings.
LRESULT CScreensaverApp::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pd3dDevice)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    if (!m_bWallpaperMode)
    {
        switch (message)
        {
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            OnKeyDown(hWnd, message, wParam, lParam);
            break;
        case WM_USER:
            SetMuted(hWnd, message, wParam, lParam);
            break;
        default:
            break;
        }
    }
    return CD3DApplication::WindowProc(hWnd, message, wParam, lParam);
}

bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT, WPARAM, LPARAM)
{
    // RenderScene sets this flag once a scene has begun, so a press during loading does not close
    // the program. The close is posted, not sent, so the current message is finished first.
    if (m_bInputEndsProgram)
        PostClose();
    (void)hWnd;
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM) { return false; }
bool CScreensaverApp::SetMuted(HWND, UINT, WPARAM, LPARAM) { return false; }
bool CScreensaverApp::OnCameraKeys(HWND, UINT, WPARAM, LPARAM) { return false; }
bool CScreensaverApp::OnTuningKeys(HWND, UINT, WPARAM, LPARAM) { return false; }
bool CScreensaverApp::OnCommandKey(int) { return false; }

void CScreensaverApp::RegisterKeyBinding(int key, int, int message, const std::string& name,
                                         const std::string& description, std::function<bool(int&)> callback,
                                         int param)
{
    CKeyBinding binding;
    binding.iKey = key;
    binding.iMessage = message;
    binding.Callback = std::move(callback);
    binding.strName = name;
    binding.strDescription = description;
    binding.iParam = param;
    m_KeyBindings.push_back(std::move(binding));
}
