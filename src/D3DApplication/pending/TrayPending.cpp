// Stand-in for the tray, the idle poll and the restarts until Tray*.cpp or
// Idle*.cpp exists: the idle poll answers the quit request of another
// instance; the rest does nothing.
#include "Engine/ScreensaverApp.h"

void CScreensaverApp::OnIdle()
{
    if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0)
        PostClose();
}

void CScreensaverApp::AddTrayIcon() {}
void CScreensaverApp::RemoveTrayIcon() {}
void CScreensaverApp::RefreshTrayIcon() {}
void CScreensaverApp::SetTrayTip(const std::string&, float) {}
LRESULT CScreensaverApp::OnTrayMessage(HWND, UINT, WPARAM, LPARAM) { return -1; }
DWORD WINAPI CScreensaverApp::TrayMenuThread(void*) { return 0; }
void CScreensaverApp::RestartSelf() {}
bool CScreensaverApp::MonitorDesktopWallpaper() { return false; }
void CScreensaverApp::IsAutorunEnabled() {}
void CScreensaverApp::SetAutorun() {}
std::string CScreensaverApp::GetAutorunCommand() { return std::string(); }
bool CScreensaverApp::IsWallpaperStopped() const { return !m_bDeviceObjectsReady; }
void CScreensaverApp::LaunchSettings() {}

void CScreensaverApp::PostClose()
{
    m_bDeviceObjectsReady = false;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}
