// The concrete application: names, settings, tuning changes, the per-frame
// fade and music start, the loop sounds and the music tracks.
#include "Tickwell.h"

#include "Engine/CameraDirector.h"
#include "Engine/Log.h"
#include "Engine/MusicPlayer.h"
#include "Engine/Object.h"
#include "Engine/Playlist.h"
#include "Engine/Scene.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SoundObject.h"
#include "Engine/SystemUtils.h"

#include <cmath>
#include <exception>

using namespace ScreensaverSettings;

// The application name comes first because both titles are built from it. The screensaver title is
// also part of the registry path under which InitSound looks for the playlist.
Tickwell::Tickwell(const std::string& commandLine)
    : CScreensaverApp(commandLine), m_pCameraDirector(std::make_unique<CameraDirector>())
{
    m_strApplicationName = "Tickwell";
    m_strScreensaverTitle = m_strApplicationName + " 3D Screensaver";
    m_strWallpaperTitle = m_strApplicationName + " 3D Animated Wallpaper";
    m_strShortName = "tickwell";
    m_strVersion = "1.0";
    m_fFrameRateCap = 60.0f;
}

// The water surface is held by a raw pointer and needs an explicit release; the camera director
// and the caustic renderer go with their smart pointers.
Tickwell::~Tickwell()
{
    ReleaseWater();
}

// ---- settings --------------------------------------------------------------------------

void Tickwell::RegisterDefaultSettings()
{
    CScreensaverApp::RegisterDefaultSettings();
    // The hardware defaults need the device's capabilities.
    if (m_d3dCaps.Caps == 0)
        return;
    m_Settings.Get(kGraphicsQuality) = NodeValue(4);
    m_Settings.Get(kUseDesktopRes) = NodeValue(1);
    m_Settings.Get(kModeFormat) = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
    m_Settings.Get(kMusicVolumePercentage) = NodeValue(70);
    m_Settings.Get(kSoundsVolumePercentage) = NodeValue(100);
    // Major and minor version make one number to compare: shader model 3.0 gives 30, 2.0 gives 20.
    const int shaderLevel = D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 +
                            D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion);
    // The shift divides by 1048576, so 268435456 gives 256, which the test below still counts as
    // too little.
    const DWORD memoryMiB = GetTotalVideoMemory() >> 20;
    // Either shortage alone lowers the quality default from 4 to 0, which in turn makes
    // ReadSettings choose antialiasing level 0 when none is stored.
    if (shaderLevel < 30 || memoryMiB <= 256)
        m_Settings.Get(kGraphicsQuality) = NodeValue(0);
}

// Lets the base class read first, then fills in what is still absent; stored values win. The base
// class's result is returned unchanged.
int Tickwell::ReadSettings()
{
    const int result = CScreensaverApp::ReadSettings();
    if (m_Settings.HasValue(kGraphicsQuality, NodeValue::TYPE_INT))
    {
        if (m_Settings.HasValue(kAntialisingLevel, NodeValue::TYPE_INT))
        {
            LogPrintf("Antialiasing level: %i\n", m_Settings.Get(kAntialisingLevel).GetInt());
        }
        else
        {
            // Only quality 4 gets level 2 by default; every other quality gets 0. The choice is
            // written back to the settings, so the read below finds a value in both cases.
            const int level = m_Settings.Get(kGraphicsQuality).GetInt() == 4 ? 2 : 0;
            m_Settings.Get(kAntialisingLevel) = NodeValue(level);
            LogPrintf("Setting antialiasing level: %i\n", level);
        }
        m_iAntialiasingMode = 2;
        m_iAntialiasingLevel = m_Settings.Get(kAntialisingLevel).GetInt();
    }
    if (!m_Settings.HasValue(kCameraSpeed, NodeValue::TYPE_INT))
        m_Settings.Get(kCameraSpeed) = NodeValue(2);
    return result;
}

// ---- tuning changes ------------------------------------------------------------------------

void Tickwell::OnChange(const std::string& path, float*)
{
    // The branches test prefixes, and the first match ends the call. A path shorter than the
    // prefix simply compares unequal. "ControlledCamera.Enable" does not match here, as it only
    // contains the word further on.
    if (path.compare(0, 6, "Camera") == 0)
    {
        m_pCameraDirector->BindTuning(m_Tuning);
        return;
    }
    if (path.compare(0, 11, "Water.Waves") == 0)
        return;  // the wave sources are bound once, under the water prefix
    if (path.compare(0, 7, "Caustic") == 0)
    {
        BindCausticTuning();
        return;
    }
    // The prefix covers both the MinDist and the MaxDist name. Both distances are read again
    // whichever changed, because the sound takes them in one call.
    if (path.compare(0, 17, "Sounds.ClockSound") == 0)
    {
        Object* minuteHand = m_pMainScene ? m_pMainScene->FindObject("Arrow_min01", OBJECT_TYPE_ANY) : nullptr;
        if (!m_pClockSound || !minuteHand)
            return;
        const float maxDistance = *m_Tuning.GetFloat("Sounds.ClockSoundMaxDist", 100000.0f);
        const float minDistance = *m_Tuning.GetFloat("Sounds.ClockSoundMinDist", 500.0f);
        m_pClockSound->SetObjectProperties(*minuteHand->GetWorldPosition(), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                           minDistance, maxDistance);
    }
}

// ---- per frame -----------------------------------------------------------------------------

HRESULT Tickwell::UpdateScene()
{
    try
    {
        // The fade and the music start count from the first update, which
        // comes only after the scene has loaded.
        const double now = m_AppClock.GetTime();
        // Pins the start of the fade, so t is 0 on this update however long loading took.
        if (!m_bFirstUpdateSeen)
        {
            m_bFirstUpdateSeen = true;
            m_dFirstUpdateTime = now;
        }
        const double t = now - m_dFirstUpdateTime;
        if (t < 3.0)
        {
            const float f = static_cast<float>(t) / 3.0f;
            // A quarter sine wave rises quickly and levels off. At 1.5 seconds f is 0.5 and the
            // fade 0.707: the picture uses 0.707, the sounds get a linear 50, and a music setting
            // of 70 gives 49.
            const float fade = std::sin(f * 3.1415927f * 0.5f);
            m_fFadeLevel = fade;
            if (m_bSoundsReady)
                ApplySoundsVolume(static_cast<int>(f * 100.0f), false);
            if (m_bMusicReady && m_pMusicPlayer)
            {
                const int music = GetVolumeSetting(kMusicVolumePercentage);
                m_pMusicPlayer->SetVolume(static_cast<int>(static_cast<float>(music) * fade));
                // The music starts silent even if it becomes ready in the middle of the fade; the
                // next update raises it to the level computed above. This is inside the
                // three-second branch, so nothing here starts it later.
                if (!m_bMusicStarted)
                {
                    m_bMusicStarted = true;
                    m_pMusicPlayer->SetVolume(0);
                    // The first argument is true when the playlist is off, which is when InitSound
                    // added just the one built-in track.
                    m_pMusicPlayer->Play(m_Settings.Get(kUsePlaylist).GetInt() == 0, false);
                }
            }
        }
        else
        {
            m_fFadeLevel = 1.0f;
            // The name is looked up once and the value read through the pointer on each frame, so
            // a tuning change still takes effect at once.
            if (!m_pControlledCameraEnable)
                m_pControlledCameraEnable = m_Tuning.GetFloat("ControlledCamera.Enable", 0.0f);
            const float controlled = *m_pControlledCameraEnable;
            // While the controlled camera is on, the sound volume is left as it is instead of
            // being set to 100 on each frame.
            if (!(controlled > 0.0f))
                ApplySoundsVolume(100, false);
        }
        // Comes after the volume calls, so a loop that starts during the fade starts at the faded
        // level.
        StartLoopSounds();
        if (m_pMusicPlayer)
            m_pMusicPlayer->Update();
    }
    catch (const std::exception&)
    {
        // Clearing both flags keeps later frames from trying the sounds again. The function still
        // returns 0, so a sound failure does not stop the drawing.
        m_bSoundsReady = false;
        m_bMusicReady = false;
        LogPrintf("EXCEPTION: Update sounds failed\n");
    }
    return 0;
}

// ---- sounds and music --------------------------------------------------------------------------

void Tickwell::InitSound()
{
    try
    {
        // Runs first because the code below depends on the ready flag and the music player.
        CScreensaverApp::InitSound();
        if (m_bSoundsReady)
        {
            m_pAmbientSound = LoadSound(201, "MRV2-ambient2.ogg", false, false);
            m_pClockSound = LoadSound(202, "MRV2-clockticks2.ogg", true, false);
            Object* minuteHand =
                m_pMainScene ? m_pMainScene->FindObject("Arrow_min01", OBJECT_TYPE_ANY) : nullptr;
            const float maxDistance = *m_Tuning.GetFloat("Sounds.ClockSoundMaxDist", 100000.0f);
            const float minDistance = *m_Tuning.GetFloat("Sounds.ClockSoundMinDist", 500.0f);
            // Without the minute hand the clock sound stays loaded but gets no position here.
            if (m_pClockSound && minuteHand)
                m_pClockSound->SetObjectProperties(*minuteHand->GetWorldPosition(), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                                   minDistance, maxDistance);
        }
        if (m_pMusicPlayer)
        {
            if (m_Settings.Get(kUsePlaylist).GetInt() != 0)
            {
                std::string text;
                RegistryReadString(HKEY_LOCAL_MACHINE, std::string(kMakerKey) + "\\" + m_strScreensaverTitle,
                                   kPlayList, &text, true);
                CPlaylist playlist;
                playlist.Parse("", text);
                for (int i = 0; i < playlist.GetCount(); ++i)
                {
                    MusicTrackInfo track;
                    track.name = playlist.GetItem(i);
                    // The size test protects the subtraction: for a two-letter name, size minus 3
                    // would wrap around and compare would throw. "song.ogg" gives kind 1,
                    // "song.mp3" kind 2.
                    const bool ogg = track.name.size() >= 3 && track.name.compare(track.name.size() - 3, 3, "ogg") == 0;
                    track.kind = ogg ? 1 : 2;
                    m_pMusicPlayer->AddTrack(track);
                }
            }
            else
            {
                MusicTrackInfo track;
                track.name = "MRV2-2009-05-26.ogg";
                track.resourceId = 200;
                track.kind = 1;
                m_pMusicPlayer->AddTrack(track);
            }
        }
    }
    catch (const std::exception&)
    {
        m_bSoundsReady = false;
        m_bMusicReady = false;
        LogPrintf("EXCEPTION: Sounds initialization failed\n");
    }
}

// Called on each update. Each sound has its own flag, so one that is missing does not hold back
// the other, and a flag is set before playing, so a throwing start is not repeated.
void Tickwell::StartLoopSounds()
{
    if (!m_bSoundsReady)
        return;
    if (!m_bAmbientStarted && m_pAmbientSound)
    {
        m_bAmbientStarted = true;
        m_pAmbientSound->PlayBuffer(true);
    }
    if (!m_bClockStarted && m_pClockSound)
    {
        m_bClockStarted = true;
        m_pClockSound->PlayBuffer(true);
    }
}

// ---- device objects -------------------------------------------------------------------------------

void Tickwell::ReleaseSceneDeviceObjects()
{
    // The surface goes first because InitWater handed it both cube textures, which are released
    // below.
    ReleaseWater();
    if (m_pEnvironmentCube)
    {
        m_pEnvironmentCube->Release();
        m_pEnvironmentCube = nullptr;
    }
    if (m_pSpecularCube)
    {
        m_pSpecularCube->Release();
        m_pSpecularCube = nullptr;
    }
}
