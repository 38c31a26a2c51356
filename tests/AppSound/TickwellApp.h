#pragma once
// The clockwork application without its scene, for driving its settings,
// sound and per-frame operations in process, on a stand-in window.

#include "StandInWindowApp.h"
#include "Tickwell.h"

#include <string>

class CTickwellApp : public TestCommon::CStandInWindowApp<Tickwell>
{
public:
    explicit CTickwellApp(const std::string& title) : CStandInWindowApp(title, "TickwellApp", "") {}

    // Access for the tests.
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_dwVideoMemory;
    using CD3DApplication::m_fFadeLevel;
    using CD3DApplication::m_iAntialiasingLevel;
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_bMusicReady;
    using CScreensaverApp::m_bSoundsReady;
    using CScreensaverApp::m_pMusicPlayer;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_Sounds;
};
