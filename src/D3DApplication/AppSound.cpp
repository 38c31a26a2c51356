// The application's sounds and music: start-up from the settings, creating
// sounds, the listener that follows the camera, the sounds volume, release,
// and the two wallpaper switches with their tray toggles.
#include "Engine/ScreensaverApp.h"

#include "Engine/Camera.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/MusicPlayer.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Engine/SystemUtils.h"

#include <cmath>

namespace
{
constexpr int kReaderWav = 0;
constexpr int kReaderOgg = 1;

// A value counts only as an int; every other type reads 0.
int IntSetting(Node& settings, const char* name)
{
    return settings.Get(name).GetInt();
}

// WAV only for the exact endings ".wav" and ".WAV" after at least one
// character of name.
int ReaderKindForName(const std::string& name)
{
    if (name.size() > 4)
    {
        const std::string ending = name.substr(name.size() - 4);
        if (ending == ".wav" || ending == ".WAV")
            return kReaderWav;
    }
    return kReaderOgg;
}

// A stored volume the sounds cannot take as it is, is said once, at the
// sound start-up: one outside 0-100 is taken within that range, and one that
// is not a whole number ("3: loud", "1: 50.5") as 0, silence.
void LogVolumeSetting(Node& settings, const char* name)
{
    const int type = settings.Get(name).GetType();
    if (type == NodeValue::TYPE_FLOAT || type == NodeValue::TYPE_STRING)
    {
        LogPrintf("Warning: setting \"%s\" is not a whole number; using 0\n", name);
        return;
    }
    const int stored = IntSetting(settings, name);
    const int used = ScreensaverSettings::ClampVolume(stored);
    if (used != stored)
        LogPrintf("Warning: setting \"%s\" is out of range; using %i\n", name, used);
}

void WriteWallpaperSwitch(const std::string& screensaverTitle, const char* name, unsigned value)
{
    RegistryWriteString(HKEY_LOCAL_MACHINE, ScreensaverSettings::GetSettingsKey(screensaverTitle), name,
                        FormatString("2: %u", value), true);
}
}  // namespace

void CScreensaverApp::InitSound()
{
    if (m_bSoundEnabled)
    {
        m_bSoundEnabled = false;
        LogVolumeSetting(m_Settings, ScreensaverSettings::kSoundsVolumePercentage);
        const bool disabled = IntSetting(m_Settings, ScreensaverSettings::kDisableSound) != 0;
        const bool ok = !disabled && SUCCEEDED(InitDirectSound(m_hWnd));
        if (ok)
        {
            m_bSoundsReady = true;
            Object* first = m_pMainScene ? m_pMainScene->FindObject("Dummy_meter01", 3) : nullptr;
            Object* second = m_pMainScene ? m_pMainScene->FindObject("Dummy_meter02", 3) : nullptr;
            if (first && second)
            {
                const D3DXVECTOR3 a = *first->GetWorldPosition();
                const D3DXVECTOR3 b = *second->GetWorldPosition();
                const D3DXVECTOR3 d = a - b;
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Two markers in one place would give an infinite factor.
                if (distance > 0.0f)
                {
                    const float factor = 1.0f / distance;
                    if (SUCCEEDED(SetDistanceFactor(factor)))
                        LogPrintf(" SetDistanceFactor: %f\n", factor);
                    else
                        LogPrintf("Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
                }
            }
        }
        else if (!disabled)
        {
            LogPrintf("Warning: DirectSound init failed!\n");
            m_Settings.Get(ScreensaverSettings::kDisableSound) = NodeValue(1);
        }
    }

    if (m_bMusicEnabled)
    {
        m_bMusicEnabled = false;
        LogVolumeSetting(m_Settings, ScreensaverSettings::kMusicVolumePercentage);
        m_pMusicPlayer = new CMusicPlayer;
        if (IntSetting(m_Settings, ScreensaverSettings::kDisableMusic) != 0)
            return;
        if (m_bSoundsReady || SUCCEEDED(InitDirectSound(m_hWnd)))
            m_bMusicReady = true;
        else
        {
            LogPrintf("Warning: DirectSound init failed!\n");
            m_Settings.Get(ScreensaverSettings::kDisableMusic) = NodeValue(1);
        }
    }
}

SoundObject* CScreensaverApp::LoadSound(int resourceId, const std::string& name, bool sound3D, bool frequencyControl)
{
    SoundObject* sound = new SoundObject;
    if (m_bSoundsReady)
    {
        if (!name.empty())
            LogPrintf("Loading sound %s\n", name.c_str());
        if (FAILED(sound->Create(resourceId, name, ReaderKindForName(name), sound3D, frequencyControl)))
            LogPrintf("Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
        else if (FAILED(sound->SetVolume(GetVolumeSetting(ScreensaverSettings::kSoundsVolumePercentage))))
            LogPrintf("Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
    }
    if (m_Sounds.empty())
    {
        // The first sound plays once, silently: DirectSound's first start
        // then costs nothing when the scene's sounds begin.
        const int volume = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        sound->Stop();
        sound->SetVolume(volume);
    }
    m_Sounds.push_back(sound);
    return sound;
}

SoundObject* CScreensaverApp::LoadSoundByName(const std::string& name, bool sound3D, bool frequencyControl)
{
    return LoadSound(0, name, sound3D, frequencyControl);
}

void CScreensaverApp::UpdateSound()
{
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    D3DXVECTOR3 position = *camera->GetWorldPosition();
    D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
    const D3DXMATRIX& view = camera->GetView();
    D3DXVECTOR3 front(view._13, view._23, view._33);
    // The camera gives its up vector with y and z exchanged when its axis
    // swap is on.
    D3DXVECTOR3 top = camera->GetUp();
    SetListenerParameters(position, velocity, front, top, 0.0f);
}

void CScreensaverApp::ApplySoundsVolume(int percent, bool only3D)
{
    const int base = GetVolumeSetting(ScreensaverSettings::kSoundsVolumePercentage);
    for (SoundObject* sound : m_Sounds)
    {
        if (!sound || (only3D && !sound->Is3D()))
            continue;
        sound->SetVolume(static_cast<int>(percent / 100.0f * base));
    }
}

void CScreensaverApp::FreeSounds()
{
    for (SoundObject*& sound : m_Sounds)
    {
        if (!sound)
            continue;
        sound->Stop();
        delete sound;  // releases its reader and buffers and leaves the global list
        sound = nullptr;
    }
    m_Sounds.clear();
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->Stop(false);
        delete m_pMusicPlayer;  // releases and deletes every track, unloads the audio library
        m_pMusicPlayer = nullptr;
    }
}

int CScreensaverApp::GetVolumeSetting(const char* name)
{
    return ScreensaverSettings::ClampVolume(IntSetting(m_Settings, name));
}

bool CScreensaverApp::GetSoundsInWallpaper()
{
    return IntSetting(m_Settings, ScreensaverSettings::kSoundsInWallpaper) > 0;
}

bool CScreensaverApp::GetMusicInWallpaper()
{
    return IntSetting(m_Settings, ScreensaverSettings::kMusicInWallpaper) > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    const int value = IntSetting(m_Settings, ScreensaverSettings::kSoundsInWallpaper) < 1 ? 1 : 0;
    m_Settings.Get(ScreensaverSettings::kSoundsInWallpaper) = NodeValue(value);
    if (m_bDeviceObjectsReady)
        SoundObject::ToggleMuteAll();
    else
        m_bSoundsMuted = value == 1;
    WriteWallpaperSwitch(m_strScreensaverTitle, ScreensaverSettings::kSoundsInWallpaper, static_cast<unsigned>(value));
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (!m_pMusicPlayer)
        return;
    const int value = IntSetting(m_Settings, ScreensaverSettings::kMusicInWallpaper) < 1 ? 1 : 0;
    m_Settings.Get(ScreensaverSettings::kMusicInWallpaper) = NodeValue(value);
    if (m_bDeviceObjectsReady)
    {
        for (int i = 0; i < m_pMusicPlayer->GetTrackCount(); ++i)
            m_pMusicPlayer->GetTrack(i)->ToggleMute();
    }
    else
        m_bMusicMuted = value == 1;
    WriteWallpaperSwitch(m_strScreensaverTitle, ScreensaverSettings::kMusicInWallpaper, static_cast<unsigned>(value));
}
