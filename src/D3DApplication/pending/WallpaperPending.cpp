// Stand-in for the wallpaper presentation until Wallpaper*.cpp or
// Desktop*.cpp exists: the framework's safe defaults.
#include "Engine/ScreensaverApp.h"

// Leaves finding, setting up and presenting the wallpaper to CD3DApplication. The start, stop and
// end calls do nothing, the adapter and monitor lookups answer -1, and the overlay shader calls
// fail with E_NOTIMPL.
void CScreensaverApp::FindWallpaperWindow(bool force) { CD3DApplication::FindWallpaperWindow(force); }
HRESULT CScreensaverApp::InitWallpaperMode() { return CD3DApplication::InitWallpaperMode(); }
HRESULT CScreensaverApp::PresentToDesktop() { return CD3DApplication::PresentToDesktop(); }
void CScreensaverApp::StartWallpaper() {}
void CScreensaverApp::StopWallpaper() {}
void CScreensaverApp::EndWallpaperPresentation() {}

void CScreensaverApp::NotifyProgman()
{
    // SendMessageA waits until the other window has handled the message. If no such window is
    // found, nothing is sent.
    if (HWND progman = FindWindowA("Progman", "Program Manager"))
        SendMessageA(progman, 0x052C, 13, 1);
}

int CScreensaverApp::FindAdapterByName(const char*) { return -1; }
int CScreensaverApp::FindMonitorByHandle(HMONITOR) { return -1; }
int CScreensaverApp::HasDisplayModeChanged(DWORD) { return 0; }
HRESULT CScreensaverApp::CreateOverlayShader() { return E_NOTIMPL; }
HRESULT CScreensaverApp::ConvertWithOverlayShader() { return E_NOTIMPL; }
