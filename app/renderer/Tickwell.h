#pragma once
// Tickwell: the concrete application of the renderer program. This is its
// smallest form: the names, and an empty scene, so that the program builds
// and runs; the clockwork scene replaces it.

#include "Engine/ScreensaverApp.h"

class Tickwell : public CScreensaverApp
{
public:
    explicit Tickwell(const std::string& commandLine);
    ~Tickwell() override;

    HRESULT UpdateScene() override;
    HRESULT LoadScene() override;
    void ReleaseSceneDeviceObjects() override;
    HRESULT RenderSceneContent() override;
};
