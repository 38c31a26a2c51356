// WAV and Ogg readers over built-in resources, disk files and damaged data.

#include "Engine/SoundRead.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Appends the value's bytes as they lie in memory, low byte first on x86, which is the order RIFF
// expects: 8000 goes out as 40 1F 00 00.
void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }

// A RIFF/WAVE file; dataDeclared lets a test claim more data than it holds.
std::string MakeWave(uint16_t tag, const std::string& extra, const std::string& data,
                     uint32_t dataDeclared, uint32_t fmtSize = 16)
{
    // The fields must follow the order of WAVEFORMAT: tag, channels, rate, bytes per second, block
    // size, bits. One 16-bit channel at 8000 Hz gives blocks of 2 bytes and 16000 bytes a second.
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, 1);
    Put32(fmt, 8000);
    Put32(fmt, 16000);
    Put16(fmt, 2);
    Put16(fmt, 16);
    // Only other tags get the size word and the extra bytes; for PCM, extra is ignored. With 32
    // extra bytes the chunk is 16 + 2 + 32 = 50 bytes long.
    if (tag != WAVE_FORMAT_PCM)
    {
        Put16(fmt, static_cast<uint16_t>(extra.size()));
        fmt += extra;
    }
    // fmtSize can shorten the chunk but not pad it. A caller with a non-PCM tag has to pass the
    // full length, 50 in the example above, or the default of 16 cuts the extra bytes off.
    fmt.resize(fmtSize < fmt.size() ? fmtSize : fmt.size());
    std::string body = "WAVE";
    body += "fmt ";
    Put32(body, static_cast<uint32_t>(fmt.size()));
    body += fmt;
    body += "data";
    // Written as given, whereas the RIFF size below counts the bytes really present. With 1000
    // declared and 10 held, the RIFF size is 4 + 24 + 8 + 10 = 46.
    Put32(body, dataDeclared);
    body += data;
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Reads in pieces until a read fails or brings nothing. Both endings look the same to the caller,
// so a test that cares has to check the size or the samples left as well.
std::vector<BYTE> ReadAll(CSoundRead& reader, UINT piece)
{
    std::vector<BYTE> all;
    std::vector<BYTE> buffer(piece);
    for (;;)
    {
        UINT got = 0;
        if (FAILED(reader.Read(piece, buffer.data(), &got)) || got == 0)
            break;
        // Only the bytes delivered count, as the last piece is usually short: 5512 bytes in pieces
        // of 1000 come as five full ones and one of 512.
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    return all;
}
}

TEST(OggSoundRead, FormatFollowsTheStream)
{
    // A frame is one sample for each channel, so the expected size in bytes is frames times align:
    // 88200 * 4 = 352800 for the two seconds of stereo.
    struct Case { int id; const char* name; WORD channels; DWORD rate; WORD align; DWORD bytesPerSecond; UINT frames; };
    const Case cases[] = {
        {301, "", 1, 22050, 2, 44100, 22050},            // resource by number
        {0, "STEREO.OGG", 2, 44100, 4, 176400, 88200},   // resource by name
        {0, "stereo.ogg", 2, 44100, 4, 176400, 88200},   // names match without case
        {0, "mono22050.ogg", 1, 22050, 2, 44100, 22050}, // no such resource: the disk file
    };
    for (const Case& c : cases)
    {
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(c.id, c.name), S_OK) << c.name;
        WAVEFORMATEX format;
        // Junk beforehand makes a field that GetFormat leaves unset show up, above all cbSize,
        // which has to come back as 0.
        std::memset(&format, 0xCD, sizeof(format));
        reader.GetFormat(&format);
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, c.channels) << c.name;
        EXPECT_EQ(format.nSamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.nBlockAlign, c.align) << c.name;
        EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSecond) << c.name;
        EXPECT_EQ(format.cbSize, 0);
        EXPECT_EQ(reader.GetSize(), c.frames * c.align) << c.name;
        EXPECT_EQ(reader.SamplesLeft(), static_cast<int64_t>(c.frames)) << c.name;
        EXPECT_NEAR(reader.GetDuration(), static_cast<float>(c.frames) / c.rate, 1e-3) << c.name;
    }
}

TEST(OggSoundRead, ReadsWholeStreamThenNothingAndResetStartsOver)
{
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "STEREO.OGG"), S_OK);
    // 100000 bytes are 25000 stereo frames, about 0.57 s at 44100 Hz, hence the position beyond
    // 0.5 below.
    std::vector<BYTE> first(100000);
    UINT got = 0;
    ASSERT_EQ(reader.Read(100000, first.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    // The Ogg reader keeps reporting the size of the whole stream after a read; the wave reader's
    // size shrinks instead.
    EXPECT_EQ(reader.GetSize(), 88200u * 4);
    EXPECT_GT(reader.GetPosition(), 0.5f);

    std::vector<BYTE> rest = ReadAll(reader, 65536);
    EXPECT_EQ(got + rest.size(), reader.GetSize());
    EXPECT_EQ(reader.SamplesLeft(), 0);
    std::vector<BYTE> none(16);
    // The end of the stream is a success with zero bytes, not an error. ReadAll and other read
    // loops depend on that to stop.
    ASSERT_EQ(reader.Read(16, none.data(), &got), S_OK);
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(reader.Reset(), S_OK);
    std::vector<BYTE> again(100000);
    ASSERT_EQ(reader.Read(100000, again.data(), &got), S_OK);
    EXPECT_EQ(got, 100000u);
    EXPECT_EQ(again, first);
    // A tone, not silence.
    int16_t peak = 0;
    // Steps through whole 16-bit samples and leaves out an odd last byte. The copy avoids reading
    // an int16_t through a BYTE pointer.
    for (size_t i = 0; i + 1 < again.size(); i += 2)
    {
        int16_t sample;
        std::memcpy(&sample, &again[i], 2);
        peak = std::max<int16_t>(peak, sample);
    }
    EXPECT_GT(peak, 10000);
}

TEST(OggSoundRead, FailuresAreLoggedAndReadsAfterCloseFail)
{
    // This file exists but holds no Ogg data, so the failure comes from ov_open, one step later
    // than for the two names that cannot be opened.
    WriteTestFile("broken.ogg", std::string(5000, 'x'));
    struct Case { const char* name; const char* message; };
    for (const Case& c : {Case{"", "fopen call failed"}, Case{"nothing-here.ogg", "fopen call failed"},
                          Case{"broken.ogg", "ov_open returned"}})
    {
        LogWatch log;
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, c.name), E_FAIL) << c.name;
        EXPECT_EQ(log.Count(c.message), 1) << c.name;
        // Starts at 1 so that the 0 below proves that Read clears the count even when it fails. A
        // caller may then use the count without looking at the result.
        UINT got = 1;
        BYTE buffer[8];
        EXPECT_EQ(reader.Read(8, buffer, &got), E_FAIL);
        EXPECT_EQ(got, 0u);
    }

    COggSoundRead reader;
    ASSERT_EQ(reader.Open(301, ""), S_OK);
    reader.Close();
    LogWatch log;
    UINT got = 1;
    BYTE buffer[8];
    EXPECT_EQ(reader.Read(8, buffer, &got), E_FAIL);
    EXPECT_EQ(log.Count("COggSoundRead::Read error: error in the stream"), 1);
    // Closing a reader that is already closed has to do no harm.
    reader.Close();
}

TEST(OggSoundRead, OpeningAgainStartsOver)
{
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(301, ""), S_OK);
    // There is no Close in between. The first stream is mono with 22050 frames, so two channels
    // and 88200 samples left show that nothing of it remains.
    ASSERT_EQ(reader.Open(0, "STEREO.OGG"), S_OK);
    WAVEFORMATEX format;
    reader.GetFormat(&format);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(reader.SamplesLeft(), 88200);
}

TEST(WaveSoundRead, ResourceAndDiskFileGiveTheSameData)
{
    CWaveSoundRead fromResource, fromDisk;
    ASSERT_EQ(fromResource.Open(0, "TONE.WAV"), S_OK);
    ASSERT_EQ(fromDisk.Open(0, "tone.wav"), S_OK);  // the resource: names match without case
    CWaveSoundRead diskOnly;
    // The leading ".\" keeps the name from matching the resource, so this reader has to go to the
    // disk.
    ASSERT_EQ(diskOnly.Open(0, ".\\tone.wav"), S_OK);

    WAVEFORMATEX format;
    diskOnly.GetFormat(&format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 11025u);
    EXPECT_EQ(format.cbSize, 0);
    // Taken before ReadAll, because reading lowers what GetSize returns.
    const UINT size = diskOnly.GetSize();
    EXPECT_EQ(size, 2756u * 2);
    EXPECT_EQ(fromResource.GetSize(), size);
    // The piece sizes differ on purpose: the data must not depend on how the reads are cut.
    EXPECT_EQ(ReadAll(fromResource, 1000), ReadAll(diskOnly, 777));
    EXPECT_EQ(diskOnly.SamplesLeft(), 0);
}

TEST(WaveSoundRead, SizeCountsDownAndResetRestores)
{
    std::string data(5000, '\0');
    // The pattern repeats every 256 bytes. Offset 1000 is no multiple of that, so a second read
    // that wrongly began at the start again would not match.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    WriteTestFile("counted.wav", MakeWave(WAVE_FORMAT_PCM, "", data, 5000));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "counted.wav"), S_OK);
    EXPECT_EQ(reader.GetSize(), 5000u);
    std::vector<BYTE> buffer(6000);
    UINT got = 0;
    ASSERT_EQ(reader.Read(1000, buffer.data(), &got), S_OK);
    EXPECT_EQ(got, 1000u);
    // For a wave file this is what is still unread: 5000 - 1000.
    EXPECT_EQ(reader.GetSize(), 4000u);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 1000), 0);
    // Asking for more than is left succeeds and delivers the remaining 4000 bytes.
    ASSERT_EQ(reader.Read(6000, buffer.data(), &got), S_OK);
    EXPECT_EQ(got, 4000u);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 1000, 4000), 0);
    ASSERT_EQ(reader.Read(10, buffer.data(), &got), S_OK);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), 5000u);

    reader.Close();
    // Once closed, the reader refuses Reset and Read, yet another Close still returns S_OK.
    EXPECT_EQ(reader.Reset(), E_FAIL);
    EXPECT_EQ(reader.Read(10, buffer.data(), &got), E_FAIL);
    EXPECT_EQ(reader.Close(), S_OK);
}

TEST(WaveSoundRead, NonPcmFormatKeepsItsExtraBytesButHandsOutEighteen)
{
    WriteTestFile("adpcm.wav", MakeWave(2, std::string(32, '\x11'), std::string(64, 'a'), 64, 50));
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, "adpcm.wav"), S_OK);
    // Eight spare bytes behind the 18 of WAVEFORMATEX catch a copy that runs on into the extra
    // bytes.
    unsigned char format[sizeof(WAVEFORMATEX) + 8];
    std::memset(format, 0xEE, sizeof(format));
    reader.GetFormat(reinterpret_cast<WAVEFORMATEX*>(format));
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(format)->wFormatTag, 2);
    // The count stays 32 although those bytes are not handed out, so a caller must not go looking
    // for them behind the structure.
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(format)->cbSize, 32);
    EXPECT_EQ(format[18], 0xEE);  // nothing past cbSize
}

TEST(WaveSoundRead, DamagedFilesAreRefusedWithTheirMessage)
{
    struct Case { const char* name; std::string bytes; const char* message; };
    // Each file gets one step further before it fails: no chunk at all, the wrong form type, no
    // fmt chunk, one of 12 bytes where 16 are needed, and no data chunk. Cutting at 36 keeps the
    // 12-byte RIFF header, the 8-byte chunk header and the 16-byte format. Literals with zero
    // bytes inside need their length given, or the string would end at the first one.
    const Case cases[] = {
        {"empty.wav", "", "ReadMMIO error: mmioDescend returned"},
        {"notwave.wav", std::string("RIFF\x04\0\0\0AVI ", 12), "ReadMMIO error: not RIFF/WAVE format"},
        {"nofmt.wav", std::string("RIFF\x0c\0\0\0WAVEjunk\0\0\0\0", 20), "mmioDescend (MMIO_FINDCHUNK) returned"},
        {"shortfmt.wav", MakeWave(WAVE_FORMAT_PCM, "", "", 0, 12), "ckIn.cksize < size of PCMWAVEFORMAT"},
        {"nodata.wav", MakeWave(WAVE_FORMAT_PCM, "", "", 0).substr(0, 36), "WaveStartDataRead error: mmioDescend returned"},
    };
    for (const Case& c : cases)
    {
        WriteTestFile(c.name, c.bytes);
        LogWatch log;
        CWaveSoundRead reader;
        EXPECT_EQ(reader.Open(0, c.name), E_FAIL) << c.name;
        EXPECT_EQ(log.Count(c.message), 1) << c.name << "\n" << log.Text();
    }
    LogWatch log;
    CWaveSoundRead reader;
    EXPECT_EQ(reader.Open(0, "no-such.wav"), E_FAIL);
    EXPECT_EQ(log.Count("WaveOpenFile error: mmioOpen returned NULL"), 1);
}

TEST(WaveSoundRead, DataShorterThanItsChunkFailsInsteadOfReadingPastTheFile)
{
    WriteTestFile("truncated.wav", MakeWave(WAVE_FORMAT_PCM, "", std::string(10, 'z'), 1000));
    CWaveSoundRead reader;
    // Opening succeeds, as the headers are whole; the shortage only comes to light when the data
    // is read.
    ASSERT_EQ(reader.Open(0, "truncated.wav"), S_OK);
    std::vector<BYTE> buffer(1000);
    UINT got = 0;
    LogWatch log;
    EXPECT_EQ(reader.Read(1000, buffer.data(), &got), E_FAIL);
    // The ten bytes that do exist are not reported either: the read fails as a whole.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(log.Count("WaveReadFile error:"), 1);
}
