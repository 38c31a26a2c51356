// Ogg streams into the three-second DirectSound ring on Wine's DirectSound.

#include "Engine/OggStream.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace
{
using OggStreamTest = SoundDeviceFixture;

// A real reader of the test track whose reads fail when the rule says so
// (it is given the read's number, from 1); it counts every read asked of it
// on the stream's decode thread.
class CFailingOggRead : public COggSoundRead
{
public:
    explicit CFailingOggRead(std::function<bool(int)> fails) : m_fails(std::move(fails)) {}
    HRESULT Read(UINT wanted, BYTE* buffer, UINT* got) override
    {
        const int number = ++m_iReads;
        if (m_fails(number))
        {
            *got = 0;
            return E_FAIL;
        }
        return COggSoundRead::Read(wanted, buffer, got);
    }
    std::atomic<int> m_iReads{0};

private:
    std::function<bool(int)> m_fails;
};

// The ring as one reading: its own thread stops it (and clears its counts)
// once it has played all it was given, and the decode thread starts it
// again once it has refilled it, so single looks can each see another
// moment. Read until two readings agree.
struct CRingReading
{
    bool bPlaying = false;
    bool bRanDry = false;
    uint64_t ullWritten = 0;
};

CRingReading ReadRing(const DirectSoundStream& ring)
{
    for (;;)
    {
        const CRingReading reading{ring.IsPlaying(), ring.HasEnded(), ring.GetWritten()};
        if (reading.bPlaying == ring.IsPlaying() && reading.bRanDry == ring.HasEnded() &&
            reading.ullWritten == ring.GetWritten())
            return reading;
    }
}

// Whether the ring plays with at least the given bytes written, or has run
// dry by itself: on a machine so busy that the decode thread could not keep
// up, that is how a playing stream's ring looks until the refill.
bool PlaysOrRanDry(const DirectSoundStream& ring, uint64_t leastWritten)
{
    const CRingReading reading = ReadRing(ring);
    return reading.bPlaying ? reading.ullWritten >= leastWritten : reading.bRanDry;
}

// The stream over a failing reader of the stereo track (three seconds of
// ring, so that the decode thread starts filling at once).
std::unique_ptr<COggStream> OpenFailingStream(std::function<bool(int)> fails, CFailingOggRead** reader)
{
    auto failing = std::make_unique<CFailingOggRead>(std::move(fails));
    if (FAILED(failing->Open(302, "")))
        return nullptr;
    *reader = failing.get();
    auto stream = std::make_unique<COggStream>();
    if (!stream->Init() || !stream->Open(std::move(failing)))
        return nullptr;
    return stream;
}

// A real reader of the stereo track that tells where each read on the
// test's own thread began: bytes into the track, counted from its last
// Reset. The stream reads and resets only under its lock, so the count is
// never touched by two threads at once.
class CRecordingOggRead : public COggSoundRead
{
public:
    HRESULT Reset() override
    {
        m_ullOffset = 0;
        return COggSoundRead::Reset();
    }
    HRESULT Read(UINT wanted, BYTE* buffer, UINT* got) override
    {
        if (GetCurrentThreadId() == m_dwCaller)
            m_callerReads.push_back(m_ullOffset);
        const HRESULT hr = COggSoundRead::Read(wanted, buffer, got);
        if (SUCCEEDED(hr))
            m_ullOffset += *got;
        return hr;
    }
    std::vector<uint64_t> m_callerReads;

private:
    const DWORD m_dwCaller = GetCurrentThreadId();
    uint64_t m_ullOffset = 0;
};

std::unique_ptr<COggStream> OpenRecordingStream(CRecordingOggRead** reader)
{
    auto recording = std::make_unique<CRecordingOggRead>();
    if (FAILED(recording->Open(302, "")))
        return nullptr;
    *reader = recording.get();
    auto stream = std::make_unique<COggStream>();
    if (!stream->Init() || !stream->Open(std::move(recording)))
        return nullptr;
    return stream;
}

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
    ASSERT_TRUE(stream->Play(false));
    const CRingReading first = ReadRing(*stream->GetRing());
    if (first.bRanDry)
    {
        // The machine held this test up until the ring had played all of
        // it: what was written is gone with the counts; only the end is left
        // to see.
        EXPECT_TRUE(WaitFor([&] { return !stream->IsPlaying(); }));
        EXPECT_EQ(stream->GetState(), 1);
        return;
    }
    const uint64_t written = first.ullWritten;
    EXPECT_GE(written, 44100u);
    EXPECT_LE(written, 44100u + 2205u * 2);
    EXPECT_TRUE(stream->IsPlaying());
    // The end is told by the device's play cursor, whose pace is the
    // device's own (Wine's test device plays faster than real time, and in
    // bursts on a busy machine): the stream must not end before the cursor
    // has counted what was written.
    ASSERT_TRUE(WaitFor([&] { return !stream->IsPlaying(); }));
    EXPECT_GE(stream->GetRing()->GetPlayedAtEnd(), written);
    EXPECT_EQ(stream->GetState(), 1);
}

TEST_F(OggStreamTest, ALoopingStreamNeverDrains)
{
    auto stream = OpenStream(0, "MUSIC.OGG");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(true));
    // Watched while the device plays the one-second track eight times round
    // (some two and a half seconds here, where it plays fast), however long
    // that takes.
    const double rounds = 8.0 * stream->GetDuration() * stream->GetRing()->GetFormat().nAvgBytesPerSec;
    bool drained = false;
    ASSERT_TRUE(WaitFor([&] {
        drained |= stream->GetState() == 3;
        return drained || stream->GetRing()->GetPlayed() >= rounds;
    })) << "played " << stream->GetRing()->GetPlayed() << " bytes";
    EXPECT_FALSE(drained);
    EXPECT_EQ(stream->GetState(), 4);
    EXPECT_TRUE(PlaysOrRanDry(*stream->GetRing(), 0));
}

TEST_F(OggStreamTest, StopThenPlayStartsOverWithAnEmptyRing)
{
    CRecordingOggRead* reader = nullptr;
    auto stream = OpenRecordingStream(&reader);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false));
    Sleep(200);
    ASSERT_TRUE(stream->Stop());
    EXPECT_EQ(stream->GetState(), 1);
    EXPECT_EQ(stream->GetRing()->GetWriteCursor(), 0u);
    EXPECT_EQ(stream->GetRing()->GetWritten(), 0u);
    EXPECT_NEAR(stream->GetPosition(), 0.0f, 0.001f);
    // The decode thread fills the ring at the device's pace from the moment
    // Play lets it go, so what it has read by then is a matter of timing.
    // What Play itself reads is not: the first two chunks of the track, from
    // its first byte, before the ring starts.
    reader->m_callerReads.clear();
    ASSERT_TRUE(stream->Play(false));
    EXPECT_EQ(reader->m_callerReads, (std::vector<uint64_t>{0, COggStream::kChunkBytes}));
    EXPECT_TRUE(PlaysOrRanDry(*stream->GetRing(), 2u * COggStream::kChunkBytes));
}

// A ring that ran dry stops itself; what the decoder writes into it after
// that is gone with a stop, so that the next start begins with an empty
// ring and plays nothing stale.
TEST_F(OggStreamTest, AStopEmptiesARingThatRanDryAndWasPartlyRefilled)
{
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DirectSoundStream ring;
    ASSERT_TRUE(ring.Create(g_pDS, format));
    std::vector<BYTE> silence(4410, 0);
    ASSERT_TRUE(ring.AddSoundData(silence.data(), static_cast<UINT>(silence.size())));
    ASSERT_TRUE(ring.Play());
    ASSERT_TRUE(WaitFor([&] { return ring.IsFinished(); }));
    ASSERT_TRUE(ring.AddSoundData(silence.data(), static_cast<UINT>(silence.size())));
    EXPECT_EQ(ring.GetWriteCursor(), 4410u);
    ring.Stop();
    EXPECT_EQ(ring.GetWriteCursor(), 0u);
    EXPECT_EQ(ring.GetWritten(), 0u);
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
        if (stream->GetState() != 4 || !PlaysOrRanDry(*ring, 2 * COggStream::kChunkBytes))
            ++failures, ADD_FAILURE() << "after Play " << i << ": state " << stream->GetState() << ", written "
                                      << ring->GetWritten();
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
    EXPECT_TRUE(WaitFor([&] {
        return ring->GetWritten() > 4 * COggStream::kChunkBytes && stream->GetPosition() > 0.0f;
    }));
    EXPECT_EQ(stream->GetState(), 4);
    EXPECT_TRUE(PlaysOrRanDry(*ring, 4 * COggStream::kChunkBytes + 1));
    EXPECT_GT(stream->GetPosition(), 0.0f);
}

TEST_F(OggStreamTest, TenFailedReadsInARowEndTheStream)
{
    LogWatch log;
    CFailingOggRead* reader = nullptr;
    // The two chunks of the start are read; every read after them fails.
    auto stream = OpenFailingStream([](int read) { return read > 2; }, &reader);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false));
    ASSERT_TRUE(WaitFor([&] { return log.Count("OggStream::Run NumFails >= 10\n") > 0; }));
    ASSERT_TRUE(WaitFor([&] { return stream->GetState() == 1; }));
    EXPECT_FALSE(stream->GetRing()->IsPlaying());
    EXPECT_EQ(log.Count("m_pOggStream->Read FAILED: 80004005\n"), 10);
    // The thread has ended: nothing more is read or logged.
    ASSERT_TRUE(WaitFor([&] { return stream->HasEnded(); }));
    EXPECT_EQ(reader->m_iReads.load(), 12);
    EXPECT_EQ(log.Count("OggStream::Run NumFails >= 10\n"), 1);

    // Played again (the playlist came round to it), the stream refuses: with
    // no thread left to fill and end it, it would report playing for good.
    EXPECT_TRUE(stream->HasFailed());
    EXPECT_TRUE(stream->HasGivenUp());
    EXPECT_FALSE(stream->Play(false));
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(reader->m_iReads.load(), 12);
}

TEST_F(OggStreamTest, FailuresThatAreNotInARowDoNotEndTheStream)
{
    LogWatch log;
    CFailingOggRead* reader = nullptr;
    // After the start, nine reads of every ten fail: never ten in a row.
    auto stream = OpenFailingStream([](int read) { return read > 2 && (read - 2) % 10 != 0; }, &reader);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(true));
    ASSERT_TRUE(WaitFor([&] { return reader->m_iReads.load() > 2 + 5 * 10; }))
        << "reads: " << reader->m_iReads.load();
    EXPECT_EQ(log.Count("OggStream::Run NumFails >= 10\n"), 0);
    EXPECT_TRUE(stream->HasFailed());  // told, and played on
    EXPECT_FALSE(stream->HasGivenUp());
    EXPECT_EQ(stream->GetState(), 4);
    EXPECT_TRUE(PlaysOrRanDry(*stream->GetRing(), 0));  // fed a chunk in ten reads, it may run dry
    EXPECT_GE(log.Count("m_pOggStream->Read FAILED: 80004005\n"), 5 * 9);
}
