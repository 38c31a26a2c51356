// The outside library is optional: without it every track plays through the
// back end its kind names; with it every track goes to the library.

#include "Engine/DirectShowObject.h"
#include "Engine/MusicPlayer.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

namespace
{
using MusicPlayerTest = SoundDeviceFixture;

MusicTrackInfo Info(const char* name, int kind, int id = 0)
{
    MusicTrackInfo info;
    info.name = name;
    info.kind = kind;
    info.resourceId = id;
    return info;
}
}

TEST_F(MusicPlayerTest, WithoutTheLibraryTracksUseTheirOwnBackEnds)
{
    LogWatch log;
    CMusicPlayer player;
    EXPECT_FALSE(player.IsLibraryUsable());
    EXPECT_EQ(log.Count("Loading bass library FAILED!\n"), 1);
    EXPECT_TRUE(player.AddTrack(Info("MUSIC.OGG", 1)));
    EXPECT_TRUE(player.AddTrack(Info("", 1, 302)));
    EXPECT_TRUE(player.AddTrack(Info("track.wav", 0)));
    EXPECT_FALSE(player.AddTrack(Info("no-such.ogg", 1)));
    EXPECT_FALSE(player.AddTrack(Info("track.wav", 9)));  // a kind no reader has
    EXPECT_EQ(player.GetTrackCount(), 3);
    EXPECT_EQ(player.GetTrack(2)->GetDuration(), 1.0f);
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 0);

    player.Play(false, false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    ASSERT_TRUE(WaitFor(5000, [&] {
        player.Update();
        return player.GetPlayingIndex() == 1;
    }));
    player.StopNow();
}

TEST_F(MusicPlayerTest, TheLibraryIsLoadedWithItsPlugins)
{
    InstallLibrary(FAKE_BASS_DLL);
    LogWatch log;
    {
        CMusicPlayer player;
        EXPECT_TRUE(player.IsLibraryUsable());
        EXPECT_EQ(log.Count("Using bass library 2040f00\n"), 1);
        for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
            EXPECT_EQ(log.Count(std::string("Bass: FAILED to load ") + plugin + " with error: 2!\n"), 1) << plugin;

        // A built-in track becomes a memory stream, a file a file stream.
        ASSERT_TRUE(player.AddTrack(Info("MUSIC.OGG", 1)));
        ASSERT_TRUE(player.AddTrack(Info("track.wav", 2)));
        EXPECT_NE(player.GetTrack(0)->GetStream(), 0u);
        EXPECT_NE(player.GetTrack(1)->GetStream(), 0u);
        // A stream the library cannot open falls back to the track's kind.
        EXPECT_FALSE(player.AddTrack(Info("no-such.ogg", 1)));
        EXPECT_EQ(log.Count("BASS_StreamCreateFile FAILED with error: 2!\n"), 1);
        player.GetTrack(1)->Play(false);
        EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
        EXPECT_GT(player.GetTrack(1)->GetDuration(), 0.2f);
    }
    EXPECT_EQ(Bass::g_functions.Init, nullptr);  // unloaded with the player
}

TEST_F(MusicPlayerTest, ALibraryWithoutPluginLoaderIsUsed)
{
    InstallLibrary(FAKE_BASS_NOPLUGINS_DLL);
    LogWatch log;
    CMusicPlayer player;
    EXPECT_TRUE(player.IsLibraryUsable());
    EXPECT_EQ(log.Count("Bass: no BASS_PluginLoad function found!\n"), 1);
}

TEST_F(MusicPlayerTest, ALibraryThatCannotStartIsNotUsed)
{
    InstallLibrary(FAKE_BASS_DLL);
    SetEnvironmentVariableA("FAKE_BASS_INIT_FAIL", "1");
    LogWatch log;
    {
        CMusicPlayer player;
        EXPECT_FALSE(player.IsLibraryUsable());
        EXPECT_EQ(log.Count("Bass init FAILED with error: 23!\n"), 1);
        EXPECT_TRUE(player.AddTrack(Info("MUSIC.OGG", 1)));
        EXPECT_EQ(player.GetTrack(0)->GetStream(), 0u);
    }
    SetEnvironmentVariableA("FAKE_BASS_INIT_FAIL", nullptr);
}

TEST_F(MusicPlayerTest, APlaylistFileBecomesTracksByExtension)
{
    WriteTestFile("list.m3u", "#EXTM3U\r\none.ogg\r\ntrack.wav\r\nmissing.mp3\r\n");
    CMusicPlayer player;
    EXPECT_TRUE(player.AddPlaylistFile("list.m3u", 10, 90));
    ASSERT_EQ(player.GetTrackCount(), 2);
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 10);
    EXPECT_FALSE(player.AddPlaylistFile("none.m3u", 0, 100));
}
