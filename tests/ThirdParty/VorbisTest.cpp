// libogg, libvorbis and vorbisfile decode an Ogg Vorbis file from memory:
// a 1-second 440 Hz sine at 44.1 kHz, made by the build with oggenc.

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
const char* kFile = "sine440.ogg"; // made in the test's working folder
const long kRate = 44100;
const double kFrequency = 440.0;

// Reads from a byte vector, as the program reads sounds from its resources.
struct CMemoryStream
{
    // Not owned: the vector must outlive the stream and the decoder reading through it.
    const std::vector<char>* pData;
    size_t uPos;

    // Follows fread: copies whole items only and returns their number, 0 at the end. With 10 bytes
    // left, a request for three items of 4 bytes gives 2 and moves the position by 8.
    static size_t Read(void* pBuffer, size_t uSize, size_t uCount, void* pSource)
    {
        auto* s = static_cast<CMemoryStream*>(pSource);
        if (uSize == 0)
            return 0;
        // Does not wrap below zero, because Seek refuses positions past the end.
        const size_t uLeft = s->pData->size() - s->uPos;
        const size_t uItems = std::min(uCount, uLeft / uSize);
        std::memcpy(pBuffer, s->pData->data() + s->uPos, uItems * uSize);
        s->uPos += uItems * uSize;
        return uItems;
    }
    // A target outside 0 to size returns -1 and leaves the position alone. The size itself is
    // allowed, since vorbisfile seeks to the end to learn the length.
    static int Seek(void* pSource, ogg_int64_t llOffset, int iWhence)
    {
        auto* s = static_cast<CMemoryStream*>(pSource);
        const long long llBase = iWhence == SEEK_SET ? 0 : iWhence == SEEK_CUR ? s->uPos : s->pData->size();
        const long long llPos = llBase + llOffset;
        if (llPos < 0 || llPos > static_cast<long long>(s->pData->size()))
            return -1;
        s->uPos = static_cast<size_t>(llPos);
        return 0;
    }
    static long Tell(void* pSource) { return static_cast<long>(static_cast<CMemoryStream*>(pSource)->uPos); }
};

// In the order read, seek, close, tell. Close is null because the test owns the data.
const ov_callbacks kCallbacks = {CMemoryStream::Read, CMemoryStream::Seek, nullptr, CMemoryStream::Tell};

std::vector<char> ReadFile(const char* szPath)
{
    std::ifstream in(szPath, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}

TEST(Vorbis, DecodesSineFromMemory)
{
    const std::vector<char> data = ReadFile(kFile);
    ASSERT_FALSE(data.empty()) << kFile << " is missing from the working folder";
    CMemoryStream stream{&data, 0};
    OggVorbis_File vf;
    ASSERT_EQ(0, ov_open_callbacks(&stream, &vf, nullptr, 0, kCallbacks));

    const vorbis_info* pInfo = ov_info(&vf, -1);
    ASSERT_NE(nullptr, pInfo);
    EXPECT_EQ(1, pInfo->channels);
    EXPECT_EQ(kRate, pInfo->rate);
    EXPECT_EQ(kRate, ov_pcm_total(&vf, -1));

    std::vector<int16_t> samples;
    char buffer[4096];
    int iSection = 0;
    for (;;)
    {
        // Asks for little-endian, 2-byte, signed samples. A call may return less than the buffer
        // holds, so lBytes / 2 sets how many samples are kept; 0 means the end.
        const long lBytes = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &iSection);
        ASSERT_GE(lBytes, 0) << "decoding failed";
        if (lBytes == 0)
            break;
        const auto* p = reinterpret_cast<const int16_t*>(buffer);
        samples.insert(samples.end(), p, p + lBytes / 2);
    }
    ov_clear(&vf);
    ASSERT_EQ(static_cast<size_t>(kRate), samples.size());

    // A 440 Hz sine crosses zero upwards 440 times a second; the peaks stay
    // near the encoded amplitude of half the full scale.
    int iUpward = 0;
    int iPeak = 0;
    for (size_t i = 1; i < samples.size(); ++i)
    {
        // Counted once a cycle: -5, 0, 5 is one crossing, as the pair 0, 5 does not start below
        // zero.
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++iUpward;
        iPeak = std::max(iPeak, std::abs(static_cast<int>(samples[i])));
    }
    EXPECT_NEAR(kFrequency, iUpward, 3);
    // 16384 is half of 32768; the margin allows for lossy coding.
    EXPECT_NEAR(16384, iPeak, 2000);
}

TEST(Vorbis, RejectsDataThatIsNotVorbis)
{
    // No Ogg page begins anywhere in these bytes, so the open fails and leaves nothing for
    // ov_clear to release.
    std::vector<char> data(4096, 'x');
    CMemoryStream stream{&data, 0};
    OggVorbis_File vf;
    EXPECT_NE(0, ov_open_callbacks(&stream, &vf, nullptr, 0, kCallbacks));
}
