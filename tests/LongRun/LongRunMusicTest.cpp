// The music ring after hours of a looping track: its byte counts start just
// below 2^32 (6.8 hours of 44.1 kHz stereo) and the track plays on across
// them, its end told by the play cursor.

#include "Engine/OggStream.h"
#include "SoundDeviceFixture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using LongRunMusic = TestCommon::CSoundDeviceTest;

constexpr uint64_t kWrap = uint64_t(1) << 32;
}  // namespace

TEST_F(LongRunMusic, ALoopingTrackPlaysOnAcrossTheWrapOfTheByteCounts)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "loop.ogg"));  // half a second of 44.1 kHz stereo
    DirectSoundStream* ring = stream.GetRing();
    ASSERT_EQ(176400u, ring->GetFormat().nAvgBytesPerSec);
    // One second of music short of the wrap.
    ring->StartCountsAt(kWrap - 176400);
    ASSERT_TRUE(stream.Play(true));
    // The sound device plays it on: the wait ends once half a second past
    // the wrap has been played, or at once when the ring stops on its way.
    bool stopped = false;
    TestCommon::WaitFor([&] {
        stopped |= !ring->IsPlaying();
        return stopped || ring->GetPlayed() > kWrap + 176400 / 2;
    });
    const bool crossed = ring->GetPlayed() > kWrap + 176400 / 2;
    EXPECT_TRUE(crossed) << "played " << ring->GetPlayed() - (kWrap - 176400) << " bytes";
    EXPECT_FALSE(stopped) << "the ring stopped on its way";
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_EQ(4, stream.GetState());
    EXPECT_GT(ring->GetWritten(), kWrap);
    EXPECT_GE(ring->GetWritten(), ring->GetPlayed());
    EXPECT_LE(ring->GetWritten() - ring->GetPlayed(), ring->GetBufferSize());
    stream.Release();
}

TEST_F(LongRunMusic, ATrackThatEndsStopsWhenItsLastByteIsPlayed)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "loop.ogg"));
    DirectSoundStream* ring = stream.GetRing();
    ring->StartCountsAt(kWrap - 1000);
    ASSERT_TRUE(stream.Play(false));
    const uint64_t written = ring->GetWritten();
    EXPECT_GT(written, kWrap);
    ASSERT_TRUE(TestCommon::WaitFor([&] { return !stream.IsPlaying(); }));
    EXPECT_TRUE(ring->HasEnded());
    stream.Release();
}
