// The concrete application in its smallest form: names and an empty scene.
#include "Tickwell.h"

Tickwell::Tickwell(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strApplicationName = "Tickwell";
    m_strScreensaverTitle = m_strApplicationName + " 3D Screensaver";
    m_strWallpaperTitle = m_strApplicationName + " 3D Animated Wallpaper";
    m_strShortName = "tickwell";
}

Tickwell::~Tickwell() = default;

HRESULT Tickwell::UpdateScene() { return S_OK; }
HRESULT Tickwell::LoadScene() { return S_OK; }
void Tickwell::ReleaseSceneDeviceObjects() {}
HRESULT Tickwell::RenderSceneContent() { return S_OK; }
