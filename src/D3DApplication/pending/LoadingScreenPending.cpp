// Stand-in for the loading screen and help until LoadingScreen*.cpp or
// Help*.cpp exists.
#include "Engine/ScreensaverApp.h"

void CScreensaverApp::DrawLoadingScreen(int steps) { m_uLoadingIndex += static_cast<unsigned>(steps); }
void CScreensaverApp::DrawKeyBindings(D3DCOLOR, int, int, int) {}
void CScreensaverApp::DrawHelp() {}

float CScreensaverApp::GetMonitorAspectRatio()
{
    if (m_d3dsdBackBuffer.Height == 0)
        return 4.0f / 3.0f;
    return static_cast<float>(m_d3dsdBackBuffer.Width) / static_cast<float>(m_d3dsdBackBuffer.Height);
}
