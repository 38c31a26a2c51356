// The outside library is optional: without it every track plays through the
// back end its kind names; with it every track goes to the library.

#include "Engine/DirectShowObject.h"
#include "Engine/MusicPlayer.h"
#include "DamagedOgg.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

#include <algorithm>
#include <vector>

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

TEST_F(MusicPlayerTest, FailingTracksAreNamedOnceAndPassedOver)
{
    // Files a user's playlist may hold: junk under media names, folders, and
    // an Ogg file whose audio is damaged (it opens, and fails as it plays).
    WriteTestFile("junk.mp3", std::string(20000, '\x5A'));
    WriteTestFile("junk.wav", "RIFF is not what this is");
    MakeEmptyTestFolder("a folder");
    MakeEmptyTestFolder("folder.ogg");
    WriteTestFile("damaged.ogg", TestCommon::DamageOggAudioPages(ReadTestFile("two.ogg")));
    const char* const kDamagedLine = "Music track \"damaged.ogg\" failed while playing; skipped\n";
    const char* const kReadError = "  COggSoundRead::Read error: error in the stream\n";

    struct Case
    {
        std::vector<const char*> files;
        // The tracks left to play, and the one of them that is whole.
        int tracks;
        int whole;
    };
    const Case cases[] = {
        {{"junk.mp3", "a folder", "damaged.ogg", "folder.ogg", "junk.wav", "stereo.ogg"}, 2, 1},
        {{"damaged.ogg", "junk.mp3"}, 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.files.size() << " files");
        LogWatch log;
        CMusicPlayer player;
        for (const char* file : c.files)
            player.AddTrack(Info(file, std::string(file).find(".ogg") != std::string::npos ? 1 : 2));
        ASSERT_EQ(player.GetTrackCount(), c.tracks);
        for (const char* file : {"junk.mp3", "a folder", "folder.ogg", "junk.wav"})
            EXPECT_EQ(log.Count(std::string("Music track \"") + file + "\" cannot be played; skipped\n"),
                      std::count(c.files.begin(), c.files.end(), std::string(file)) ? 1 : 0)
                << file;

        // The damaged track plays what it can, and is named as the player
        // leaves it.
        player.Play(false, false);
        ASSERT_TRUE(WaitFor(5000, [&] {
            player.Update();
            return log.Count(kDamagedLine) == 1;
        }));
        const int readErrors = log.Count(kReadError);
        EXPECT_GE(readErrors, 1);

        // From then on only the whole track plays, again and again; without
        // one the music ends.
        int starts = 0;
        bool wasPlaying = false;
        const bool ran = WaitFor(c.whole >= 0 ? 4000 : 1500, [&] {
            player.Update();
            EXPECT_NE(player.GetPlayingIndex(), 0);
            const bool playing = c.whole >= 0 && player.GetTrack(c.whole)->IsPlaying();
            starts += playing && !wasPlaying;
            wasPlaying = playing;
            return c.whole >= 0 ? starts >= 3 : false;
        });
        EXPECT_EQ(ran, c.whole >= 0);
        if (c.whole < 0)
        {
            EXPECT_EQ(player.GetPlayingIndex(), -1);
            EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
        }
        EXPECT_EQ(log.Count(kDamagedLine), 1);
        EXPECT_EQ(log.Count(kReadError), readErrors);
        player.StopNow();
    }
}
