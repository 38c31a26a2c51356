// Stand-in for the sound control until AppSound*.cpp exists: the program
// runs silent.
#include "Engine/ScreensaverApp.h"

// Keeps the program silent: InitSound clears both sound flags, the loaders return null, and the
// update, volume, free and toggle calls do nothing. The two wallpaper getters still read their
// settings and take a value above zero as on.
void CScreensaverApp::InitSound()
{
    m_bSoundEnabled = false;
    m_bMusicEnabled = false;
}

SoundObject* CScreensaverApp::LoadSound(int, const std::string&, bool, bool) { return nullptr; }
SoundObject* CScreensaverApp::LoadSoundByName(const std::string&, bool, bool) { return nullptr; }
void CScreensaverApp::UpdateSound() {}
void CScreensaverApp::ApplySoundsVolume(int, bool) {}
void CScreensaverApp::FreeSounds() {}
bool CScreensaverApp::GetSoundsInWallpaper() { return m_Settings.Get("SoundsInWallpaper").GetInt() > 0; }
bool CScreensaverApp::GetMusicInWallpaper() { return m_Settings.Get("MusicInWallpaper").GetInt() > 0; }
void CScreensaverApp::ToggleSoundsInWallpaper() {}
void CScreensaverApp::ToggleMusicInWallpaper() {}
