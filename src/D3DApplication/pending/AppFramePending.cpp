// Stand-in for the frame until AppFrame*.cpp exists: clears, lets the
// concrete application draw and closes the scene.
#include "Engine/ScreensaverApp.h"

HRESULT CScreensaverApp::RenderScene()
{
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_ClearColor, 1.0f, 0);
        m_bInputEndsProgram = true;
        RenderSceneContent();
        if (m_bSoundsReady)
            UpdateSound();
        m_pd3dDevice->EndScene();
        ++m_iFrameCount;
    }
    return 0;
}
