// The player's command queue and its sequences, over our stand-in library,
// whose streams "play" on the wall clock without sound.

#include "Engine/MusicPlayer.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

namespace
{
constexpr int kBytesPerSecond = 176400;

class MusicQueueTest : public SoundDeviceFixture
{
protected:
    void SetUp() override
    {
        SoundDeviceFixture::SetUp();
        InstallLibrary(FAKE_BASS_DLL);
        // Three-second tracks for the stand-in library.
        WriteTestFile("three.bin", std::string(3 * kBytesPerSecond, '\0'));
    }
    // The global clock drives the fades; tests move it by hand.
    void SetClock(double seconds) { GetGlobalTimer()->SetTime(static_cast<float>(seconds)); }
};

MusicTrackInfo Track(const char* name)
{
    MusicTrackInfo info;
    info.name = name;
    info.kind = 2;
    return info;
}
}

TEST(MusicQueue, ImmediateCommandsDropWhatWaitsBeforeThem)
{
    CMusicPlayer player;
    EXPECT_EQ(player.Pop(), 0);  // an empty queue reads as stop
    player.Push(4, false);
    player.Push(1, false);
    player.Push(11, true);
    EXPECT_EQ(player.GetQueuedCommands(), (std::vector<int>{11}));
    player.Push(6, false);
    player.Push(11, true);  // the immediate front entry stays
    EXPECT_EQ(player.GetQueuedCommands(), (std::vector<int>{11, 6, 11}));
    EXPECT_EQ(player.Pop(), 11);
    EXPECT_EQ(player.Pop(), 6);
    EXPECT_EQ(player.Pop(), 11);
    EXPECT_TRUE(player.GetQueuedCommands().empty());
}

TEST(MusicQueue, WithoutTracksNothingHappens)
{
    CMusicPlayer player;
    player.Play(false, true);
    player.PlayNext(true, false);
    player.Stop(true);
    player.StopNow();
    EXPECT_EQ(player.GetCurrentIndex(), -1);
    EXPECT_EQ(player.GetState(), 0);
}

TEST_F(MusicQueueTest, LoopingWithoutFadeFallsIdleAndIgnoresStop)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.IsLibraryUsable());
    ASSERT_TRUE(player.AddTrack(Track("three.bin")));
    player.Play(true, false);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
    EXPECT_TRUE(player.GetQueuedCommands().empty());
    EXPECT_EQ(player.GetPlayingIndex(), 0);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 100);
    player.Stop(false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
}

TEST_F(MusicQueueTest, APlaylistFadesEachTrackInAndOutAndWraps)
{
    CMusicPlayer player;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(player.AddTrack(Track("three.bin")));
    SetClock(100.0);
    player.Play(false, true);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeIn);
    EXPECT_EQ(player.GetPlayingIndex(), 0);
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 0);

    SetClock(100.5);
    player.Update();
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 50);
    SetClock(101.0);
    player.Update();  // the fade-in has run its time
    player.Update();  // full volume, then waiting for the fade-out point
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 100);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kWaitForFadeOut);

    // The fade-out starts 2 s before the end of the 3 s track.
    ASSERT_TRUE(WaitFor([&] {
        player.Update();
        return player.GetState() == CMusicPlayer::kFadeOut;
    }));
    SetClock(102.0);
    player.Update();
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 50);
    SetClock(103.0);
    player.Update();
    player.Update();  // floor, stop, next track and its start
    EXPECT_FALSE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(player.GetPlayingIndex(), 1);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeIn);

    // Past the last track the first comes again.
    player.PlayNext(false, false);
    player.PlayNext(false, false);
    EXPECT_EQ(player.GetCurrentIndex(), 0);
}

TEST_F(MusicQueueTest, AZeroFadeInEndsOnItsFirstUpdate)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(Track("three.bin")));
    player.SetFadeInTime(0.0f);
    SetClock(10.0);
    player.Play(true, true);
    player.Update();
    EXPECT_EQ(player.GetTrack(0)->GetVolume(), 100);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kWaitForFadeOut);
}

TEST_F(MusicQueueTest, WithoutFadeEachTrackPlaysToItsEnd)
{
    WriteTestFile("short.bin", std::string(kBytesPerSecond / 4, '\0'));
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(Track("short.bin")));
    ASSERT_TRUE(player.AddTrack(Track("short.bin")));
    player.Play(false, false);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kWaitForEnd);
    ASSERT_TRUE(WaitFor([&] {
        player.Update();
        return player.GetPlayingIndex() == 1;
    }));
    EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
    player.StopNow();
    EXPECT_FALSE(player.GetTrack(1)->IsPlaying());
}

TEST_F(MusicQueueTest, VolumeRangesMuteAndTheSharedLibraryVolume)
{
    CMusicPlayer player;
    MusicTrackInfo info = Track("three.bin");
    info.volumeLow = 20;
    info.volumeHigh = 80;
    ASSERT_TRUE(player.AddTrack(info));
    CMusicTrack* track = player.GetTrack(0);
    EXPECT_EQ(track->GetVolume(), 20);  // every track starts at the bottom of its range
    track->SetVolume(50);
    EXPECT_EQ(track->GetVolume(), 50);
    track->SetVolumeRange(0, 50);
    track->SetVolume(50);
    EXPECT_EQ(track->GetVolume(), 25);
    EXPECT_EQ(Bass::g_functions.GetConfig(Bass::kConfigStreamVolume), 2500u);

    player.ToggleMute();
    EXPECT_EQ(Bass::g_functions.GetConfig(Bass::kConfigStreamVolume), 0u);
    track->SetVolume(100);  // remembered, not heard
    EXPECT_EQ(Bass::g_functions.GetConfig(Bass::kConfigStreamVolume), 0u);
    player.ToggleMute();
    EXPECT_EQ(Bass::g_functions.GetConfig(Bass::kConfigStreamVolume), 5000u);
}
