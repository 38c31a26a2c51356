// Ogg streams into the three-second DirectSound ring on Wine's DirectSound.

#include "Engine/OggStream.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

namespace
{
using OggStreamTest = SoundDeviceFixture;

std::unique_ptr<COggStream> OpenStream(int id, const char* name)
{
    auto stream = std::make_unique<COggStream>();
    if (!stream->Init() || !stream->Open(id, name))
        return nullptr;
    return stream;
}
}

TEST_F(OggStreamTest, TheRingHoldsThreeSecondsOfTheStreamFormat)
{
    auto stereo = OpenStream(302, "");
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->GetRing()->GetBufferSize(), 529200u);
    auto mono = OpenStream(0, "MUSIC.OGG");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->GetRing()->GetBufferSize(), 132300u);
    EXPECT_EQ(mono->GetRing()->GetFormat().nSamplesPerSec, 22050u);
    EXPECT_NEAR(mono->GetDuration(), 1.0f, 0.01f);
}

TEST_F(OggStreamTest, AShortStreamIsWrittenWholeAndEndsByItself)
{
    auto stream = OpenStream(0, "MUSIC.OGG");  // 1 s, 44100 bytes: less than two chunks
    ASSERT_TRUE(stream);
    const DWORD start = GetTickCount();
    ASSERT_TRUE(stream->Play(false));
    EXPECT_GE(stream->GetRing()->GetWritten(), 44100u);
    EXPECT_LE(stream->GetRing()->GetWritten(), 44100u + 2205u * 2);
    EXPECT_TRUE(stream->IsPlaying());
    ASSERT_TRUE(WaitFor(5000, [&] { return !stream->IsPlaying(); }));
    EXPECT_GE(GetTickCount() - start, 900u);
    EXPECT_EQ(stream->GetState(), 1);
}

TEST_F(OggStreamTest, ALoopingStreamNeverDrains)
{
    auto stream = OpenStream(0, "MUSIC.OGG");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(true));
    bool drained = false;
    WaitFor(2500, [&] {
        drained |= stream->GetState() == 3;
        return false;
    });
    EXPECT_FALSE(drained);
    EXPECT_EQ(stream->GetState(), 4);
    EXPECT_TRUE(stream->GetRing()->IsPlaying());
}

TEST_F(OggStreamTest, StopThenPlayStartsOverWithAnEmptyRing)
{
    auto stream = OpenStream(302, "");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false));
    Sleep(200);
    ASSERT_TRUE(stream->Stop());
    EXPECT_EQ(stream->GetState(), 1);
    EXPECT_EQ(stream->GetRing()->GetWriteCursor(), 0u);
    EXPECT_EQ(stream->GetRing()->GetWritten(), 0u);
    EXPECT_NEAR(stream->GetPosition(), 0.0f, 0.001f);
    ASSERT_TRUE(stream->Play(false));
    EXPECT_LT(stream->GetPosition(), 0.5f);  // two chunks in: under half a second
}

TEST_F(OggStreamTest, PauseAndResumeKeepTheLoopingState)
{
    auto stream = OpenStream(0, "MUSIC.OGG");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(true));
    ASSERT_TRUE(stream->Pause());
    EXPECT_EQ(stream->GetState(), 6);
    EXPECT_FALSE(stream->IsPlaying());
    ASSERT_TRUE(stream->Resume());
    EXPECT_EQ(stream->GetState(), 4);
}

TEST_F(OggStreamTest, OpenFailuresAreLogged)
{
    LogWatch log;
    auto stream = std::make_unique<COggStream>();
    ASSERT_TRUE(stream->Init());
    EXPECT_FALSE(stream->Open(0, "no-such-music.ogg"));
    EXPECT_EQ(log.Count("m_pOggStream->Open 0 no-such-music.ogg FAILED: 80004005\n"), 1);
    EXPECT_FALSE(stream->Play(false));
    EXPECT_FALSE(stream->Reset());
}

TEST_F(OggStreamTest, VolumeAndMuteGoThroughTheRing)
{
    auto stream = OpenStream(302, "");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->SetVolume(50));
    EXPECT_EQ(stream->GetVolume(), 50);
    stream->ToggleMute();
    EXPECT_EQ(stream->GetVolume(), 0);
    ASSERT_TRUE(stream->SetVolume(80));  // remembered while muted
    stream->ToggleMute();
    EXPECT_EQ(stream->GetVolume(), 80);
}

TEST_F(OggStreamTest, StopAndPlayHoldUpWhileTheDecodeThreadRuns)
{
    // Looping, so that the decode thread is always busy filling the ring:
    // every Stop and Play falls somewhere into its work.
    auto stream = OpenStream(302, "");
    ASSERT_TRUE(stream);
    DirectSoundStream* ring = stream->GetRing();
    int failures = 0;
    for (int i = 0; i < 2000 && failures < 5; ++i)
    {
        ASSERT_TRUE(stream->Play(true));
        if (stream->GetState() != 4 || !ring->IsPlaying() || ring->GetWritten() < 2 * COggStream::kChunkBytes)
            ++failures, ADD_FAILURE() << "after Play " << i << ": state " << stream->GetState();
        if (i % 3 == 0)
            Sleep(1);  // now and then the thread gets a pass of its own
        ASSERT_TRUE(stream->Stop());
        // A stopped stream stays empty: the thread writes nothing more.
        for (int look = 0; look < 2; ++look)
        {
            if (stream->GetState() != 1 || ring->GetWritten() != 0 || ring->GetWriteCursor() != 0)
                ++failures, ADD_FAILURE() << "after Stop " << i << ": state " << stream->GetState() << ", written "
                                          << ring->GetWritten();
            SwitchToThread();
        }
    }
    // The last start keeps playing and the thread keeps the ring topped up.
    ASSERT_TRUE(stream->Play(true));
    Sleep(1000);
    EXPECT_EQ(stream->GetState(), 4);
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_GT(ring->GetWritten(), 4 * COggStream::kChunkBytes);
    EXPECT_GT(stream->GetPosition(), 0.0f);
}
