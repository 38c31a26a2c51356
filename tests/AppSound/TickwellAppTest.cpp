// The clockwork application's own settings defaults, its sound start-up and
// its per-frame fade with the one music start, driven in process.
#include "TickwellApp.h"

#include "Engine/MusicPlayer.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Engine/SystemUtils.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ScreensaverSettings;

namespace
{
const char* const kTitle = "TickwellAppTest 3D Screensaver";

void RemoveSettingsKey()
{
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, GetSettingsKey(kTitle).c_str(), KEY_WOW64_64KEY, 0);
}

class TickwellApp : public ::testing::Test
{
protected:
    void SetUp() override { RemoveSettingsKey(); }
    void TearDown() override
    {
        app.reset();
        ReleaseDirectSound();
        RemoveSettingsKey();
    }
    CTickwellApp& Make()
    {
        app = std::make_unique<CTickwellApp>(kTitle);
        return *app;
    }
    // An application whose device reads the scan line and reports the pixel
    // shader version and video memory given.
    CTickwellApp& MakeWithHardware(DWORD pixelShaderVersion, DWORD memoryMiB)
    {
        CTickwellApp& a = Make();
        a.m_d3dCaps.Caps = D3DCAPS_READ_SCANLINE;
        a.m_d3dCaps.PixelShaderVersion = pixelShaderVersion;
        a.m_dwVideoMemory = memoryMiB << 20;
        return a;
    }
    // An application after its sound start-up with music on, the sounds
    // on or off, and the playlist on when asked.
    CTickwellApp& MakeWithSound(bool sounds, bool playlist)
    {
        CTickwellApp& a = Make();
        a.m_Settings.Get(kDisableSound) = NodeValue(sounds ? 0 : 1);
        a.m_Settings.Get(kDisableMusic) = NodeValue(0);
        if (playlist)
            a.m_Settings.Get(kUsePlaylist) = NodeValue(1);
        a.InitSound();
        return a;
    }
    std::unique_ptr<CTickwellApp> app;
};
}  // namespace

TEST_F(TickwellApp, HardwareDefaultsNeedShaderThreeAndMoreThan256MiB)
{
    struct Case
    {
        int shaderMajor, shaderMinor;
        DWORD memoryMiB;
        int quality;
    };
    const Case cases[] = {
        {3, 0, 512, 4},
        {3, 0, 257, 4},
        {3, 0, 256, 0},
        {2, 0, 512, 0},
        {2, 0, 256, 0},
    };
    for (const Case& c : cases)
    {
        CTickwellApp& a = MakeWithHardware(D3DPS_VERSION(c.shaderMajor, c.shaderMinor), c.memoryMiB);
        a.RegisterDefaultSettings();
        const std::string what = std::to_string(c.shaderMajor) + "." + std::to_string(c.shaderMinor) + ", " +
                                 std::to_string(c.memoryMiB) + " MiB";
        EXPECT_EQ(c.quality, a.m_Settings.Get(kGraphicsQuality).GetInt()) << what;
        EXPECT_EQ(70, a.m_Settings.Get(kMusicVolumePercentage).GetInt()) << what;
        EXPECT_EQ(static_cast<int>(D3DFMT_X8R8G8B8), a.m_Settings.Get(kModeFormat).GetInt()) << what;
    }

    // Without the device's capabilities there is nothing to detect from.
    CTickwellApp& none = Make();
    none.m_d3dCaps.Caps = 0;
    none.RegisterDefaultSettings();
    EXPECT_FALSE(none.m_Settings.HasValue(kGraphicsQuality, NodeValue::TYPE_INT));
}

TEST_F(TickwellApp, AntialiasingDefaultFollowsTheDetectedQuality)
{
    for (int quality : {0, 4})
    {
        CTickwellApp& a = MakeWithHardware(D3DPS_VERSION(3, 0), quality == 4 ? 512u : 128u);
        a.ReadSettings();
        EXPECT_EQ(quality, a.m_Settings.Get(kGraphicsQuality).GetInt());
        EXPECT_EQ(quality == 4 ? 2 : 0, a.m_Settings.Get(kAntialisingLevel).GetInt()) << quality;
        EXPECT_EQ(quality == 4 ? 2 : 0, a.m_iAntialiasingLevel) << quality;
        EXPECT_EQ(2, a.m_Settings.Get(kCameraSpeed).GetInt());
    }
    // A stored level wins over the default.
    ASSERT_TRUE(SUCCEEDED(
        RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(kTitle), kAntialisingLevel, "2: 3", true)));
    CTickwellApp& stored = MakeWithHardware(D3DPS_VERSION(2, 0), 0);
    stored.ReadSettings();
    EXPECT_EQ(0, stored.m_Settings.Get(kGraphicsQuality).GetInt());
    EXPECT_EQ(3, stored.m_Settings.Get(kAntialisingLevel).GetInt());
}

TEST_F(TickwellApp, InitSoundAddsTheBuiltInTrackOrThePlaylistFiles)
{
    CTickwellApp& a = MakeWithSound(true, false);
    ASSERT_TRUE(a.m_bMusicReady);
    ASSERT_TRUE(a.m_bSoundsReady);
    // The built-in music (85.7 seconds), and the two loop sounds.
    ASSERT_EQ(1, a.m_pMusicPlayer->GetTrackCount());
    EXPECT_NEAR(85.7f, a.m_pMusicPlayer->GetTrack(0)->GetDuration(), 0.2f);
    EXPECT_GE(a.m_Sounds.size(), 2u);
    app.reset();
    ReleaseDirectSound();

    // With the playlist on, the files it lists (here the same music as a
    // file of the user's).
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(10));
    ASSERT_NE(nullptr, resource);
    const std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, resource))),
                            SizeofResource(nullptr, resource));
    ASSERT_TRUE(WriteTestFile("playlist music.ogg", bytes));
    char full[MAX_PATH];
    GetFullPathNameA("playlist music.ogg", MAX_PATH, full, nullptr);
    ASSERT_TRUE(SUCCEEDED(RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(kTitle), kPlayList,
                                              std::string(full) + "\n", true)));
    CTickwellApp& b = MakeWithSound(false, true);
    ASSERT_EQ(1, b.m_pMusicPlayer->GetTrackCount());
    EXPECT_NEAR(85.7f, b.m_pMusicPlayer->GetTrack(0)->GetDuration(), 0.2f);

    // Playlist on but empty: no track.
    ASSERT_TRUE(SUCCEEDED(RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(kTitle), kPlayList, "", true)));
    app.reset();
    ReleaseDirectSound();
    CTickwellApp& c = MakeWithSound(false, true);
    EXPECT_EQ(0, c.m_pMusicPlayer->GetTrackCount());
}

TEST_F(TickwellApp, UpdateFadesInOverThreeSecondsAndStartsTheMusicOnce)
{
    CTickwellApp& a = MakeWithSound(false, false);
    ASSERT_TRUE(a.m_bMusicReady);
    ASSERT_EQ(1, a.m_pMusicPlayer->GetTrackCount());
    CMusicTrack* track = a.m_pMusicPlayer->GetTrack(0);
    ASSERT_FALSE(track->IsPlaying());

    // The fade counts from the first update, whatever the clock says then;
    // that update starts the music.
    a.m_AppClock.SetTime(10.0f);
    a.UpdateScene();
    EXPECT_NEAR(0.0f, a.m_fFadeLevel, 1e-3f);
    EXPECT_TRUE(track->IsPlaying());

    // Later updates of the fade do not start it again: it plays on.
    EXPECT_TRUE(TestCommon::WaitFor([&] { return track->GetPosition() > 0.3f; }));
    const float played = track->GetPosition();
    EXPECT_GT(played, 0.3f);
    a.m_AppClock.SetTime(11.5f);
    a.UpdateScene();
    EXPECT_NEAR(std::sin(0.5f * 3.1415927f * 0.5f), a.m_fFadeLevel, 1e-3f);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_GE(track->GetPosition(), played);

    a.m_AppClock.SetTime(13.5f);
    a.UpdateScene();
    EXPECT_EQ(1.0f, a.m_fFadeLevel);
    EXPECT_GE(track->GetPosition(), played);
}
