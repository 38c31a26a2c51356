#pragma once
// The clockwork application without its scene, for driving its settings,
// sound and per-frame operations in process: a plain window as its device
// window (DirectSound needs one) and a settings title of its own, so that
// its registry reads and writes never touch the real settings.

#include "Tickwell.h"

#include <string>

class CTickwellApp : public Tickwell
{
public:
    explicit CTickwellApp(const std::string& title) : Tickwell("")
    {
        m_strScreensaverTitle = title;
        m_hWnd = CreateWindowExA(0, "Static", "TickwellApp", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    }
    ~CTickwellApp() override
    {
        FreeSounds();
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    // Access for the tests.
    using CScreensaverApp::m_AppClock;
    using CScreensaverApp::m_bMusicReady;
    using CScreensaverApp::m_bSoundsReady;
    using CScreensaverApp::m_pMusicPlayer;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_Sounds;
};
