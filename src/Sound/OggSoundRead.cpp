/*
 * Decodes an Ogg Vorbis sound to 16-bit PCM with vorbisfile, from a program resource or, if none
 * is found, from a file on disk. Resource bytes are served by stdio-like callbacks over a cursor
 * in memory. Open leaves the decoder ready and the wave format filled in; Read then delivers PCM,
 * Reset rewinds, and Close prepares the reader for another Open. The decoder holds a pointer to
 * the cursor inside the reader, so the reader must stay at one address while a resource is open.
 */
#include "Engine/SoundRead.h"

#include "Engine/Log.h"

#include <cstring>

namespace
{
using MemorySource = COggSoundRead::MemorySource;

// Follows fread: the result counts whole items, and 0 means the end of the data. An item size of 0
// is turned away because the code divides by it.
size_t MemoryRead(void* destination, size_t size, size_t count, void* datasource)
{
    auto* source = static_cast<MemorySource*>(datasource);
    if (size == 0 || source->m_uPosition >= source->m_uSize)
        return 0;
    size_t bytes = size * count;
    const size_t left = source->m_uSize - source->m_uPosition;
    // Near the end just the whole items are copied: with items of 4 bytes and 10 bytes left, 8
    // bytes are copied and 2 items reported.
    if (bytes > left)
        bytes = left - left % size;
    std::memcpy(destination, source->m_pData + source->m_uPosition, bytes);
    source->m_uPosition += bytes;
    return bytes / size;
}

// A real fseek over the bytes: the offset counts from the start, the current
// place or the end, and a place outside the data is refused with -1 and
// leaves the position where it was.
int MemorySeek(void* datasource, ogg_int64_t offset, int whence)
{
    auto* source = static_cast<MemorySource*>(datasource);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<ogg_int64_t>(source->m_uPosition);
    else if (whence == SEEK_END)
        base = static_cast<ogg_int64_t>(source->m_uSize);
    else if (whence != SEEK_SET)
        return -1;
    const ogg_int64_t target = base + offset;
    // The place just past the last byte is allowed: vorbisfile seeks to the end and asks for the
    // position to learn the length.
    if (target < 0 || target > static_cast<ogg_int64_t>(source->m_uSize))
        return -1;
    source->m_uPosition = static_cast<size_t>(target);
    return 0;
}

// The resource belongs to the reader, not to the decoder.
int MemoryClose(void*)
{
    return 0;
}

long MemoryTell(void* datasource)
{
    return static_cast<long>(static_cast<MemorySource*>(datasource)->m_uPosition);
}

// Decoded bytes asked of vorbisfile at once.
constexpr int kDecodeChunk = 4096;
}

COggSoundRead::COggSoundRead()
{
    // Open and the destructor both go through Close, which hands the decoder to ov_clear, so it
    // must be zeroed before either runs.
    std::memset(&m_decoder, 0, sizeof(m_decoder));
    m_callbacks.read_func = MemoryRead;
    m_callbacks.seek_func = MemorySeek;
    m_callbacks.close_func = MemoryClose;
    m_callbacks.tell_func = MemoryTell;
}

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(int resourceId, const std::string& name)
{
    // A second open starts over instead of leaking the first decoder.
    Close();

    if (HRSRC resource = FindSoundResource(resourceId, name))
    {
        HGLOBAL handle = LoadResource(GetModuleHandleA(nullptr), resource);
        void* data = handle ? LockResource(handle) : nullptr;
        if (!data)
        {
            LogPrintf("  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        m_hResource = handle;
        m_source.m_pData = static_cast<const unsigned char*>(data);
        m_source.m_uSize = SizeofResource(GetModuleHandleA(nullptr), resource);
        m_source.m_uPosition = 0;
        int result = ov_open_callbacks(&m_source, &m_decoder, nullptr, 0, m_callbacks);
        if (result < 0)
        {
            LogPrintf("  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            Close();
            return E_FAIL;
        }
    }
    else
    {
        m_pFile = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
        if (!m_pFile)
        {
            LogPrintf("  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        // vorbisfile's own stdio callbacks, made here so that its static
        // copies stay out of every file that includes the header.
        ov_callbacks fileCallbacks = {
            [](void* p, size_t s, size_t n, void* f) { return std::fread(p, s, n, static_cast<FILE*>(f)); },
            [](void* f, ogg_int64_t o, int w) { return fseeko64(static_cast<FILE*>(f), o, w); },
            nullptr,  // the reader closes its file itself
            [](void* f) { return static_cast<long>(std::ftell(static_cast<FILE*>(f))); }};
        int result = ov_open_callbacks(m_pFile, &m_decoder, nullptr, 0, fileCallbacks);
        if (result < 0)
        {
            LogPrintf("  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            Close();
            return E_FAIL;
        }
    }
    // Set once the headers have been read; while it is false, Reset and the time and sample
    // queries keep off the decoder.
    m_bOpen = true;
    return OpenDecoder();
}

HRESULT COggSoundRead::OpenDecoder()
{
    vorbis_info* info = ov_info(&m_decoder, -1);
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(info->channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_format.wBitsPerSample = 16;
    // Read asks for 2-byte samples whatever the source, so stereo at 44100 Hz gives blocks of 4
    // bytes and 176400 bytes per second.
    m_format.nBlockAlign = static_cast<WORD>(m_format.nChannels * 2);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.cbSize = 0;
    const ogg_int64_t frames = ov_pcm_total(&m_decoder, -1);
    // The total is in frames, one sample for each channel, and is negative when the length cannot
    // be told; the size is then 0.
    m_uPcmSize = frames > 0 ? static_cast<UINT>(frames * m_format.nBlockAlign) : 0;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_source.m_uPosition = 0;
    if (m_pFile)
        std::fseek(m_pFile, 0, SEEK_SET);
    // Moving the source alone is not enough: the decoder has buffered data and a place of its own,
    // which this seek discards.
    if (m_bOpen)
        ov_raw_seek(&m_decoder, 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(UINT wanted, BYTE* buffer, UINT* got)
{
    *got = 0;
    while (*got < wanted)
    {
        const UINT left = wanted - *got;
        int section = 0;
        // One call may return less than asked, hence the loop. The arguments 0, 2 and 1 ask for
        // little-endian, 16-bit, signed samples.
        long result = ov_read(&m_decoder, reinterpret_cast<char*>(buffer + *got),
                              left < kDecodeChunk ? static_cast<int>(left) : kDecodeChunk, 0, 2, 1, &section);
        // The end of the data is no failure: the call succeeds with got below wanted, possibly 0.
        if (result == 0)
            break;
        if (result < 0)
        {
            LogPrintf("  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *got += static_cast<UINT>(result);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    // ov_clear zeroes the decoder, so a closed or never-opened reader
    // refuses every read.
    ov_clear(&m_decoder);
    m_bOpen = false;
    // The resource and the file go after the decoder is cleared, since it reads from them until
    // then.
    if (m_hResource)
    {
        FreeResource(m_hResource);
        m_hResource = nullptr;
    }
    if (m_pFile)
    {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_source = MemorySource();
    return S_OK;
}

void COggSoundRead::GetFormat(WAVEFORMATEX* format)
{
    std::memcpy(format, &m_format, 18);
}

int64_t COggSoundRead::SamplesLeft()
{
    if (!m_bOpen)
        return 0;
    // Counted in frames, not bytes: at frame 11025 of 44100 the answer is 33075. COggStream takes
    // 0 as the end of the data.
    return ov_pcm_total(&m_decoder, -1) - ov_pcm_tell(&m_decoder);
}

float COggSoundRead::GetDuration()
{
    return m_bOpen ? static_cast<float>(ov_time_total(&m_decoder, -1)) : 0.0f;
}

float COggSoundRead::GetPosition()
{
    return m_bOpen ? static_cast<float>(ov_time_tell(&m_decoder)) : 0.0f;
}
