// The application's sound control on the real DirectSound device (ALSA's
// file device under Wine) with the built-in sounds and music of the program.
#include "SoundTestApp.h"
#include "TickwellApp.h"

#include "Engine/Camera.h"
#include "Engine/Log.h"
#include "Engine/Object.h"
#include "Engine/MusicPlayer.h"
#include "Engine/Scene.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Engine/SystemUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
// The title selects the registry key that TearDown deletes, so it must not be the title of a
// program whose settings are to be kept.
const char* const kTitle = "AppSoundTest 3D Screensaver";

// A short mono 16-bit WAV file of a quiet tone.
void WriteToneWav(const std::string& path)
{
    // A quarter of a second: 22050 / 4 is 5512 in whole samples, close enough to the 0.25 seconds
    // that the reader test expects.
    const int rate = 22050, samples = rate / 4;
    std::vector<short> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = static_cast<short>(3000 * std::sin(i * 2 * 3.14159 * 440 / rate));
    const int dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    // The bytes go out in memory order, which on Windows is the little-endian order that WAV
    // requires.
    auto u32 = [&](unsigned v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](unsigned short v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the data chunk's head make 36, plus the samples. Here that is 36 + 11024 = 11060.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // The format chunk has 16 bytes: PCM, one channel, the sample rate, bytes per second, 2 bytes
    // per sample frame and 16 bits per sample. These fields must agree with the buffer of shorts
    // above.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
}

class AppSoundTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The application goes before the device that its sounds were made on.
        app.reset();
        ReleaseDirectSound();
        // The flag selects the 64-bit registry view even from a 32-bit process. The result is
        // ignored, so a test that never created the key does not fail here.
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, ScreensaverSettings::GetSettingsKey(kTitle).c_str(), KEY_WOW64_64KEY, 0);
    }
    // Builds the application and fills in its settings but does not start the sound. Tests call
    // InitSound themselves, after any further settings or scene they need.
    SoundTestApp& Make(int disableSound, int disableMusic, int volume = 80)
    {
        // The new application is constructed before the assignment destroys an old one, so a test
        // that needs a second one resets app first.
        app = std::make_unique<SoundTestApp>(kTitle);
        app->m_Settings.Get(ScreensaverSettings::kDisableSound) = NodeValue(disableSound);
        app->m_Settings.Get(ScreensaverSettings::kDisableMusic) = NodeValue(disableMusic);
        app->m_Settings.Get(ScreensaverSettings::kSoundsVolumePercentage) = NodeValue(volume);
        return *app;
    }
    std::unique_ptr<SoundTestApp> app;
};
}  // namespace

TEST_F(AppSoundTest, SoundStartUpFollowsTheDisableSettings)
{
    struct Case
    {
        int disableSound, disableMusic;
        bool soundsReady, musicReady;
    };
    // The four combinations show that the two switches work independently: turning one half off
    // must not keep the other from starting.
    for (const Case& c : {Case{0, 0, true, true}, Case{1, 0, false, true}, Case{0, 1, true, false},
                          Case{1, 1, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "DisableSound " << c.disableSound << " DisableMusic " << c.disableMusic);
        SoundTestApp& a = Make(c.disableSound, c.disableMusic);
        a.InitSound();
        EXPECT_EQ(a.m_bSoundsReady, c.soundsReady);
        EXPECT_EQ(a.m_bMusicReady, c.musicReady);
        // The player exists in every case; it stays silent when music is off.
        EXPECT_NE(a.m_pMusicPlayer, nullptr);
        // Each half runs once per process.
        CMusicPlayer* player = a.m_pMusicPlayer;
        a.InitSound();
        EXPECT_EQ(a.m_pMusicPlayer, player);
        // The next case must start without this application and its device, or it would check what
        // this one left behind.
        app.reset();
        ReleaseDirectSound();
    }
}

TEST_F(AppSoundTest, SoundsTakeTheSettingsVolumeAndTheFirstOnePlaysSilentlyOnce)
{
    SoundTestApp& a = Make(0, 0, 75);
    a.InitSound();
    ASSERT_TRUE(a.m_bSoundsReady);
    // Neither sound is given a volume here; the 75 expected below has to come from the settings
    // passed to Make.
    SoundObject* ambient = a.LoadSound(201, "MRV2-ambient2.ogg", false, false);
    SoundObject* ticks = a.LoadSound(202, "MRV2-clockticks2.ogg", true, false);
    ASSERT_EQ(a.m_Sounds.size(), 2u);
    EXPECT_EQ(ambient->GetVolume(), 75);
    EXPECT_EQ(ticks->GetVolume(), 75);
    EXPECT_FALSE(ambient->IsPlaying());
    EXPECT_NEAR(ambient->GetDuration(), 24.0f, 0.05f);
    // The clock ticks are positional: a mono buffer of a two-second loop.
    EXPECT_TRUE(ticks->Is3D());
    EXPECT_NEAR(ticks->GetDuration(), 2.0f, 0.05f);

    // 50 % of 75 is 37.5, truncated.
    a.ApplySoundsVolume(50, false);
    EXPECT_EQ(ambient->GetVolume(), 37);
    EXPECT_EQ(ticks->GetVolume(), 37);
    // With true only the positional ticks change. They return to 75 and not to 37, so the
    // percentage applies to the volume in the settings and not to the current one.
    a.ApplySoundsVolume(100, true);
    EXPECT_EQ(ambient->GetVolume(), 37);
    EXPECT_EQ(ticks->GetVolume(), 75);

    // Besides emptying the application's list, this has to remove the music player and leave no
    // sound in the list shared by the SoundObject class.
    a.FreeSounds();
    EXPECT_TRUE(a.m_Sounds.empty());
    EXPECT_EQ(a.m_pMusicPlayer, nullptr);
    EXPECT_TRUE(SoundObject::GetAll().empty());
}

TEST_F(AppSoundTest, TheReaderFollowsTheExactWavEnding)
{
    WriteToneWav("tone.wav");
    // The mixed-case file is written under another name and then renamed. Windows treats names
    // that differ only in case as one file, so what decides the outcome is the spelling passed to
    // LoadSound, not the contents.
    WriteToneWav("tone.WAV.wav");
    std::remove("tone.Wav");
    std::rename("tone.WAV.wav", "tone.Wav");
    WriteToneWav(".wav");
    SoundTestApp& a = Make(0, 1);
    a.InitSound();
    ASSERT_TRUE(a.m_bSoundsReady);
    // ".wav" is read as WAV; ".Wav" goes to the Ogg reader, which cannot
    // read it: the sound stays in the list, inert.
    SoundObject* wav = a.LoadSound(0, "tone.wav", false, false);
    SoundObject* other = a.LoadSound(0, "tone.Wav", false, false);
    // 5512 samples at 22050 per second last just under 0.25 seconds.
    EXPECT_NEAR(wav->GetDuration(), 0.25f, 0.01f);
    EXPECT_EQ(other->GetDuration(), 0.0f);
    // A name of four characters is never taken for a WAV file.
    SoundObject* bare = a.LoadSound(0, ".wav", false, false);
    EXPECT_EQ(bare->GetDuration(), 0.0f);
    // The two sounds that could not be read count as well, so a failed load does not shorten the
    // list.
    EXPECT_EQ(a.m_Sounds.size(), 3u);
}

TEST_F(AppSoundTest, SoundsMadeWithoutDirectSoundStayInert)
{
    // With both halves disabled, LoadSound must still return an object. Its duration of zero shows
    // that nothing was loaded.
    SoundTestApp& a = Make(1, 1);
    a.InitSound();
    SoundObject* sound = a.LoadSound(201, "MRV2-ambient2.ogg", false, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetDuration(), 0.0f);
    a.UpdateSound();  // no scene, no camera: nothing to follow
}

TEST_F(AppSoundTest, TheListenerFollowsTheCameraWithItsAxisSwap)
{
    SoundTestApp& a = Make(0, 1);
    a.InitSound();
    ASSERT_TRUE(a.m_bSoundsReady);
    // The scene and the camera live on this test's stack while the application belongs to the
    // fixture and outlives them, which is why m_pMainScene is cleared at the end.
    Scene scene(nullptr);
    a.m_pMainScene = &scene;
    Camera source("Listener");
    CSimpleCamera camera(source);
    // A camera at (1, 2, 3) looking along +x, z up.
    D3DXMATRIX view;
    D3DXVECTOR3 eye(1, 2, 3), at(2, 2, 3), up(0, 0, 1);
    // In this row-vector matrix the third column holds the viewing direction, here (1, 0, 0).
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera.SetView(view);
    scene.SetCurrentCamera(&camera);

    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "axis swap" : "no axis swap");
        camera.SetAxisSwap(swap);
        a.UpdateSound();
        // Position and up vector are read again in each round, after SetAxisSwap, because the swap
        // changes what GetUp returns. An up vector kept from the first round would give wrong
        // expectations in the second.
        const D3DXVECTOR3 position = *camera.GetWorldPosition();
        const D3DXVECTOR3 top = camera.GetUp();
        const DS3DLISTENER& listener = GetListenerRecord();
        // DirectSound's axes: y and z exchanged.
        EXPECT_NEAR(listener.vPosition.x, position.x, 1e-4);
        // A camera at (1, 2, 3) puts the listener at (1, 3, 2).
        EXPECT_NEAR(listener.vPosition.y, position.z, 1e-4);
        EXPECT_NEAR(listener.vPosition.z, position.y, 1e-4);
        // The front is the view matrix's third column, _13, _23, _33, with its last two entries
        // exchanged.
        EXPECT_NEAR(listener.vOrientFront.x, view._13, 1e-4);
        EXPECT_NEAR(listener.vOrientFront.y, view._33, 1e-4);
        EXPECT_NEAR(listener.vOrientFront.z, view._23, 1e-4);
        EXPECT_NEAR(listener.vOrientTop.x, top.x, 1e-4);
        EXPECT_NEAR(listener.vOrientTop.y, top.z, 1e-4);
        EXPECT_NEAR(listener.vOrientTop.z, top.y, 1e-4);
        // A factor of zero turns the Doppler effect off, so camera movement does not shift the
        // pitch.
        EXPECT_EQ(listener.flDopplerFactor, 0.0f);
    }
    // The swap reaches the listener: with it on, DirectSound's top is the
    // camera's up vector as it stands; without it, y and z exchanged.
    camera.SetAxisSwap(false);
    // This up vector is taken with the swap off and serves both checks. If it is (0, 0, 1), the
    // listener's top has y = 1 without the swap, and y = 0, z = 1 with it.
    const D3DXVECTOR3 up0 = camera.GetUp();
    a.UpdateSound();
    EXPECT_NEAR(GetListenerRecord().vOrientTop.y, up0.z, 1e-4);
    camera.SetAxisSwap(true);
    a.UpdateSound();
    EXPECT_NEAR(GetListenerRecord().vOrientTop.y, up0.y, 1e-4);
    EXPECT_NEAR(GetListenerRecord().vOrientTop.z, up0.z, 1e-4);
    a.m_pMainScene = nullptr;
}

TEST_F(AppSoundTest, MusicStartsWithTheBuiltInTrackOrAPlaylistFile)
{
    // The application's own start-up adds the built-in track.
    auto tickwell = std::make_unique<CTickwellApp>(kTitle);
    CTickwellApp& a = *tickwell;
    // Sounds are off and music is on, so the player has to work without the sound half.
    a.m_Settings.Get(ScreensaverSettings::kDisableSound) = NodeValue(1);
    a.m_Settings.Get(ScreensaverSettings::kDisableMusic) = NodeValue(0);
    a.InitSound();
    ASSERT_TRUE(a.m_bMusicReady);
    ASSERT_EQ(1, a.m_pMusicPlayer->GetTrackCount());
    a.m_pMusicPlayer->Play(true, false);
    // Playback is driven by Update, so the loop calls it for about 200 ms before the state is
    // checked.
    for (int i = 0; i < 20; ++i)
    {
        a.m_pMusicPlayer->Update();
        Sleep(10);
    }
    EXPECT_EQ(a.m_pMusicPlayer->GetPlayingIndex(), 0);
    EXPECT_TRUE(a.m_pMusicPlayer->GetTrack(0)->IsPlaying());
    EXPECT_NEAR(a.m_pMusicPlayer->GetTrack(0)->GetDuration(), 85.7f, 0.2f);
    // This application is not the fixture's, so TearDown would not destroy it. It has to go before
    // the device is released below.
    tickwell.reset();

    // A playlist entry on disk: the same music as a file of the user's.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(10));
    // A null module means the running executable, so the music must be linked into the test
    // program as a resource.
    ASSERT_NE(resource, nullptr);
    const void* data = LockResource(LoadResource(nullptr, resource));
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the player opens it.
    std::ofstream("my music.ogg", std::ios::binary)
        .write(static_cast<const char*>(data), SizeofResource(nullptr, resource));
    app.reset();
    ReleaseDirectSound();
    // SoundTestApp is used here instead of CTickwellApp, whose start-up adds the built-in track.
    // The file is thus expected at index 0.
    SoundTestApp& b = Make(1, 0);
    b.InitSound();
    MusicTrackInfo file;
    file.name = "my music.ogg";
    file.kind = 1;
    ASSERT_TRUE(b.m_pMusicPlayer->AddTrack(file));
    b.m_pMusicPlayer->Play(false, false);
    for (int i = 0; i < 20; ++i)
    {
        b.m_pMusicPlayer->Update();
        Sleep(10);
    }
    EXPECT_TRUE(b.m_pMusicPlayer->GetTrack(0)->IsPlaying());
}

TEST_F(AppSoundTest, WallpaperTogglesMuteWhileRunningAndRememberWhileStopped)
{
    SoundTestApp& a = Make(0, 0);
    // The two settings start out opposite, so a toggle that reached the wrong one would show.
    a.m_Settings.Get(ScreensaverSettings::kSoundsInWallpaper) = NodeValue(0);
    a.m_Settings.Get(ScreensaverSettings::kMusicInWallpaper) = NodeValue(1);
    a.InitSound();
    SoundObject* sound = a.LoadSound(201, "MRV2-ambient2.ogg", false, false);
    EXPECT_FALSE(a.GetSoundsInWallpaper());
    EXPECT_TRUE(a.GetMusicInWallpaper());

    // Running: the toggle flips the mute at once and writes the value.
    a.m_bDeviceObjectsReady = true;
    a.ToggleSoundsInWallpaper();
    EXPECT_TRUE(a.GetSoundsInWallpaper());
    std::string stored;
    // The value is read back from the registry itself, which shows that the toggle stored it and
    // did not only change it in memory.
    ASSERT_EQ(RegistryReadString(HKEY_LOCAL_MACHINE, ScreensaverSettings::GetSettingsKey(kTitle), "SoundsInWallpaper",
                                 &stored, true),
              S_OK);
    EXPECT_EQ(stored, "2: 1");
    const int volume = sound->GetVolume();
    (void)volume;

    // Stopped: only the muted flag follows the new value.
    a.m_bDeviceObjectsReady = false;
    // Sounds are on at this point. The first toggle turns them off and clears the muted flag, the
    // second turns them on and sets it. While stopped, the flag thus marks sounds that are wanted
    // but held silent until the start.
    a.ToggleSoundsInWallpaper();
    EXPECT_FALSE(a.m_bSoundsMuted);
    a.ToggleSoundsInWallpaper();
    EXPECT_TRUE(a.m_bSoundsMuted);
    // Music was on, so one toggle turns it off, and nothing is left to unmute later.
    a.ToggleMusicInWallpaper();
    EXPECT_FALSE(a.GetMusicInWallpaper());
    EXPECT_FALSE(a.m_bMusicMuted);
    ASSERT_EQ(RegistryReadString(HKEY_LOCAL_MACHINE, ScreensaverSettings::GetSettingsKey(kTitle), "MusicInWallpaper",
                                 &stored, true),
              S_OK);
    EXPECT_EQ(stored, "2: 0");
}

TEST_F(AppSoundTest, AStoppedWallpaperMutesAndTheStartUnmutes)
{
    SoundTestApp& a = Make(0, 1);
    a.m_Settings.Get(ScreensaverSettings::kSoundsInWallpaper) = NodeValue(1);
    a.InitSound();
    a.LoadSound(201, "MRV2-ambient2.ogg", false, false);
    a.m_bDeviceObjectsReady = true;
    // Stopping has to clear the ready flag as well as mute, because the toggles below choose their
    // behaviour by that flag.
    a.StopWallpaper();
    EXPECT_FALSE(a.m_bDeviceObjectsReady);
    EXPECT_TRUE(a.m_bSoundsMuted);
    // Off and on again while stopped: still unmuted at the next start.
    a.ToggleSoundsInWallpaper();
    a.ToggleSoundsInWallpaper();
    EXPECT_TRUE(a.m_bSoundsMuted);
    // The start must lift the mute that the stop and the second toggle have set.
    a.StartWallpaper();
    EXPECT_TRUE(a.m_bDeviceObjectsReady);
    EXPECT_FALSE(a.m_bSoundsMuted);
}

TEST_F(AppSoundTest, TheSceneMetreMarkersSetTheDistanceFactor)
{
    struct Case
    {
        const char* label;
        bool markers;
        float distance;
        float factor;  // expected; 0 = the device default stays
    };
    // The factor is metres per unit, the inverse of the distance between two markers one metre
    // apart: 1 / 2.5 = 0.4. Markers in one place give no usable inverse, so the default has to
    // stay, as it does without markers.
    for (const Case& c : {Case{"no markers", false, 0.0f, 0.0f}, Case{"2.5 units apart", true, 2.5f, 0.4f},
                          Case{"one place", true, 0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(g_Log.Open("distance.log"));
        SoundTestApp& a = Make(0, 1);
        Scene scene(nullptr);
        if (c.markers)
        {
            auto* first = new Object("Dummy_meter01");
            auto* second = new Object("Dummy_meter02");
            D3DXMATRIX m;
            D3DXMatrixTranslation(&m, 1.0f, 2.0f, 3.0f);
            first->SetWorldMatrix(m);
            // The markers differ only in y, so their distance is exactly the case's value.
            D3DXMatrixTranslation(&m, 1.0f, 2.0f + c.distance, 3.0f);
            second->SetWorldMatrix(m);
            scene.AddObject(first);
            scene.AddObject(second);
        }
        // The scene has to be in place before InitSound, which reads the markers while it starts
        // the device.
        a.m_pMainScene = &scene;
        // Only text logged after this point is searched, so earlier lines cannot satisfy or spoil
        // the checks.
        const size_t start = g_Log.GetText().size();
        a.InitSound();
        ASSERT_TRUE(a.m_bSoundsReady);
        const std::string log = g_Log.GetText().substr(start);
        if (c.factor > 0.0f)
        {
            EXPECT_NEAR(GetDistanceFactor(), c.factor, 1e-5);
            // The text is fixed to the one case with a factor; another distance in the table would
            // need its own text here.
            EXPECT_NE(log.find(" SetDistanceFactor: 0.400000\n"), std::string::npos) << log;
        }
        else
        {
            EXPECT_NEAR(GetDistanceFactor(), DS3D_DEFAULTDISTANCEFACTOR, 1e-5);
            // Keeping the default must also mean that no factor was logged, not that the default
            // was set again.
            EXPECT_EQ(log.find("SetDistanceFactor"), std::string::npos) << log;
        }
        // The pointer is cleared first so that the application is not destroyed while still
        // pointing at this local scene. The log closes last and can still take messages from the
        // shutdown.
        a.m_pMainScene = nullptr;
        app.reset();
        ReleaseDirectSound();
        g_Log.Close();
    }
}
