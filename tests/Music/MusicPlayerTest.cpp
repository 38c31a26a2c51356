// The outside library is optional: without it every track plays through the
// back end its kind names; with it every track goes to the library.

#include "Engine/DirectShowObject.h"
#include "Engine/MusicPlayer.h"
#include "Engine/OggStream.h"
#include "DamagedOgg.h"
#include "MusicTestSupport.h"
#include "RendererProgram.h"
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

// The threads of this process.
int CountThreads()
{
    return CountProcessThreads(GetCurrentProcessId());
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
    ASSERT_TRUE(WaitFor([&] {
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
    // an Ogg file whose audio is damaged (it opens, fails one read as it
    // plays, and plays on past the damage).
    WriteTestFile("junk.mp3", std::string(20000, '\x5A'));
    WriteTestFile("junk.wav", "RIFF is not what this is");
    MakeEmptyTestFolder("a folder");
    MakeEmptyTestFolder("folder.ogg");
    WriteTestFile("damaged.ogg", TestCommon::DamageOggAudioPages(ReadTestFile("two.ogg")));
    const char* const kReadError = "  COggSoundRead::Read error: error in the stream\n";

    struct Case
    {
        std::vector<const char*> files;
        // The tracks left to play.
        int tracks;
    };
    const Case cases[] = {
        {{"junk.mp3", "a folder", "damaged.ogg", "folder.ogg", "junk.wav", "stereo.ogg"}, 2},
        {{"damaged.ogg", "junk.mp3"}, 1},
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

        // The damaged track meets its damage once each time it plays, and
        // comes again at every turn of the list, the whole track between.
        player.Play(false, false);
        int turns = 0;
        int last = player.GetCurrentIndex();
        EXPECT_TRUE(WaitFor([&] {
            player.Update();
            turns += player.GetCurrentIndex() != last;
            last = player.GetCurrentIndex();
            return log.Count(kReadError) >= 3 && turns >= 3 * (c.tracks - 1);
        })) << log.Text();
        EXPECT_EQ(log.Count("Music track \"damaged.ogg\""), 0) << log.Text();
        player.StopNow();
    }
}

// A track whose stream gives up while it plays (its file was cut short
// under it) is named once as the player leaves it, and passed over from then
// on; with no other track the music ends.
TEST_F(MusicPlayerTest, ATrackWhoseStreamGivesUpIsNamedOnceAndPassedOver)
{
    const char* const kGaveUpLine = "Music track \"cut.ogg\" failed while playing; skipped\n";
    for (bool other : {true, false})
    {
        SCOPED_TRACE(other ? "with another track" : "alone");
        ASSERT_TRUE(CopyFileA("long.ogg", "cut.ogg", FALSE));
        LogWatch log;
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrack(Info("cut.ogg", 1)));
        if (other)
        {
            ASSERT_TRUE(player.AddTrack(Info("stereo.ogg", 1)));
        }
        // Its stream holds the file open, its length known and none of its
        // sound read yet, when the file loses all but its first moment of
        // sound: whatever the scheduling, the stream meets the cut as it
        // plays, and every read from then on finds nothing.
        ASSERT_TRUE(player.GetTrack(0)->Open());
        ASSERT_NE(player.GetTrack(0)->GetOggStream(), nullptr);
        const size_t kept = TestCommon::OggLengthThroughFirstAudioPage(ReadTestFile("long.ogg"));
        ASSERT_LT(kept, ReadTestFile("long.ogg").size());
        HANDLE file = CreateFileA("cut.ogg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_NE(SetFilePointer(file, static_cast<LONG>(kept), nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_TRUE(SetEndOfFile(file));
        CloseHandle(file);
        player.Play(false, false);

        ASSERT_TRUE(WaitFor([&] {
            player.Update();
            return log.Count(kGaveUpLine) == 1;
        })) << log.Text();
        EXPECT_EQ(log.Count("OggStream::Run NumFails >= 10\n"), 1);

        int turns = 0;
        bool wasPlaying = false;
        const auto turn = [&] {
            player.Update();
            EXPECT_NE(player.GetPlayingIndex(), 0);
            const bool playing = other && player.GetTrack(1)->IsPlaying();
            turns += playing && !wasPlaying;
            wasPlaying = playing;
            return other && turns >= 3;
        };
        // With the other track: it comes round three times. Alone: for a
        // second and a half the cut track is not taken up again (a busy
        // machine can only make that look shorter).
        const bool ran = other ? WaitFor(turn) : WaitFor(1500, turn);
        EXPECT_EQ(ran, other);
        if (!other)
        {
            EXPECT_EQ(player.GetPlayingIndex(), -1);
            EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
        }
        EXPECT_EQ(log.Count("Music track \"cut.ogg\""), 1) << log.Text();
        EXPECT_EQ(player.GetTrack(0)->GetOggStream(), nullptr);
        player.StopNow();
    }
}

// A long playlist holds one track's stream at a time: every track of a
// thousand is added, and each plays when its turn comes.
TEST_F(MusicPlayerTest, EveryTrackOfAThousandPlaysInItsTurn)
{
    constexpr int kTracks = 1000;
    // Threads Wine may start for its own work while the test runs.
    constexpr int kSpareThreads = 6;
    LogWatch log;
    const int threadsBefore = CountThreads();
    CMusicPlayer player;
    for (int i = 0; i < kTracks; ++i)
        if (!player.AddTrack(Info("long.ogg", 1)))
            break;
    ASSERT_EQ(player.GetTrackCount(), kTracks) << log.Text();
    // Nothing of them is open before they play.
    EXPECT_LE(CountThreads(), threadsBefore + kSpareThreads);
    EXPECT_NEAR(player.GetTrack(kTracks - 1)->GetDuration(), 10.0f, 0.1f);

    player.Play(false, false);
    int mostThreads = 0;
    for (int i = 0; i < kTracks; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(player.GetPlayingIndex(), i);
        ASSERT_TRUE(player.GetTrack(i)->IsPlaying());
        if (i > 0)
        {
            ASSERT_EQ(player.GetTrack(i - 1)->GetOggStream(), nullptr);
        }
        if (i % 100 == 0 || i == kTracks - 1)
            mostThreads = std::max(mostThreads, CountThreads());
        player.PlayNext(false, false);
    }
    EXPECT_EQ(player.GetPlayingIndex(), 0);  // round to the first again
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    // The playing track's two threads, and a few of the system's own.
    EXPECT_LE(mostThreads, threadsBefore + 2 + kSpareThreads);
    for (const char* failure : {"skipped", "fopen call failed", "m_pOggStream"})
        EXPECT_EQ(log.Count(failure), 0) << failure << "\n" << log.Text();
    player.StopNow();
}

// Ogg and DirectShow tracks keep their mute and volume while they have no
// back end: the one that plays next takes them.
TEST_F(MusicPlayerTest, ATrackOpensWithTheMuteAndVolumeItWasGiven)
{
    CoInitialize(nullptr);
    for (int kind : {1, 2})
    {
        SCOPED_TRACE(kind);
        CMusicPlayer player;
        for (int i = 0; i < 2; ++i)
        {
            MusicTrackInfo info = Info(kind == 1 ? "long.ogg" : "track.wav", kind);
            info.volumeLow = 20;
            info.volumeHigh = 80;
            ASSERT_TRUE(player.AddTrack(info));
        }
        // The volume of the back end a track has now; -1 without one.
        auto volume = [&](int index) {
            CMusicTrack* track = player.GetTrack(index);
            if (track->GetOggStream())
                return track->GetOggStream()->GetVolume();
            if (track->GetDirectShowObject())
                return track->GetDirectShowObject()->GetVolume();
            return -1;
        };
        EXPECT_EQ(volume(0), -1);
        // A volume given while a track is closed is the one it opens with,
        // and, opened muted, the one it comes back to: no command of the
        // player sets one in between.
        CMusicTrack* closed = player.GetTrack(1);
        closed->SetVolume(25);  // 20 + (80 - 20) x 25 % = 35
        ASSERT_TRUE(closed->Open());
        EXPECT_EQ(volume(1), 35);
        closed->Close();
        closed->ToggleMute();
        ASSERT_TRUE(closed->Open());
        EXPECT_EQ(volume(1), 0);
        closed->ToggleMute();
        EXPECT_EQ(volume(1), 35);
        closed->Close();
        EXPECT_EQ(volume(1), -1);
        player.ToggleMute();
        player.Play(false, false);
        EXPECT_EQ(volume(0), 0);
        player.PlayNext(false, false);
        EXPECT_EQ(volume(0), -1);
        EXPECT_EQ(volume(1), 0);
        player.ToggleMute();
        EXPECT_EQ(volume(1), 80);
        player.PlayNext(false, false);
        EXPECT_EQ(volume(0), 80);
        player.StopNow();
        EXPECT_EQ(volume(0), -1);
    }
    CoUninitialize();
}
