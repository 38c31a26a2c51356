// The music ring after hours of a looping track: its byte counts start just
// below 2^32 (6.8 hours of 44.1 kHz stereo) and the track plays on across
// them, its end told by the play cursor.

#include "Engine/OggStream.h"
#include "SoundDeviceFixture.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace
{
using LongRunMusic = TestCommon::CSoundDeviceTest;

constexpr uint64_t kWrap = uint64_t(1) << 32;

struct RingCounts
{
    uint64_t written = 0;
    uint64_t played = 0;
    bool playing = false;
};

// The ring's counts as one moment saw them: both only grow until a stop
// empties them, so two equal reads in a row hold a pair that belonged
// together (the decode and polling threads move them between any two reads
// of this thread, which a busy machine can hold up for long).
RingCounts ReadCounts(const DirectSoundStream& ring)
{
    for (;;)
    {
        RingCounts first{ring.GetWritten(), ring.GetPlayed(), ring.IsPlaying()};
        std::atomic_signal_fence(std::memory_order_seq_cst);  // read them again, from memory
        RingCounts second{ring.GetWritten(), ring.GetPlayed(), ring.IsPlaying()};
        if (first.written == second.written && first.played == second.played && first.playing == second.playing)
            return second;
    }
}
}  // namespace

TEST_F(LongRunMusic, ALoopingTrackPlaysOnAcrossTheWrapOfTheByteCounts)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "loop.ogg"));  // half a second of 44.1 kHz stereo
    DirectSoundStream* ring = stream.GetRing();
    ASSERT_EQ(176400u, ring->GetFormat().nAvgBytesPerSec);
    const uint64_t start = kWrap - 176400;  // one second of music short of the wrap
    const uint64_t past = kWrap + 176400 / 2;

    // A busy machine can hold the decode thread up for longer than the ring
    // lasts: the ring runs dry, stops (which empties its counts) and starts
    // again, as it should, but that try never reaches the wrap. Such a try
    // is started over from one second short of it; a fault at the wrap
    // stops every try.
    constexpr int kTries = 5;
    RingCounts counts;
    bool dry = true;
    for (int tries = 1; dry && tries <= kTries; ++tries)
    {
        if (tries > 1)
        {
            ASSERT_TRUE(stream.Stop());
        }
        ring->StartCountsAt(start);
        ASSERT_TRUE(stream.Play(true));
        // The wait ends once half a second past the wrap has been played, or
        // at once when the ring stops on its way.
        TestCommon::WaitFor([&] {
            counts = ReadCounts(*ring);
            dry = !counts.playing || counts.written < start;
            return dry || counts.played > past;
        });
        if (dry)
            std::printf("try %d of %d: the ring ran dry %lld bytes from the wrap\n", tries, kTries,
                        static_cast<long long>(ring->GetPlayedAtEnd() - kWrap));
    }
    ASSERT_FALSE(dry) << "the ring stopped on its way in every try";
    ASSERT_GT(counts.played, past) << "played " << counts.played - start << " bytes";
    EXPECT_EQ(4, stream.GetState());
    EXPECT_GT(counts.written, kWrap);
    EXPECT_GE(counts.written, counts.played);
    EXPECT_LE(counts.written - counts.played, ring->GetBufferSize());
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
