/*
 * Reads wave sounds through the Windows multimedia I/O functions, from a program resource or from
 * a file. Open obtains a handle, lets ReadMMIO check the RIFF header and store the format, then
 * calls Reset to stand at the start of the sample data. Read hands out bytes from there and counts
 * the remaining size down in m_ckData, which GetSize reports, so Reset is needed before a second
 * pass. Close gives up only the handle; the format lives until the next Open or destruction.
 */
#include "Engine/SoundRead.h"

#include "Engine/Log.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The part of a WAVEFORMATEX every reader hands out: up to and including
// cbSize.
constexpr size_t kFormatBytes = 18;
}

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
    FreeFormat();
    if (m_hResource)
        FreeResource(m_hResource);
}

void CWaveSoundRead::FreeFormat()
{
    std::free(m_pFormat);
    m_pFormat = nullptr;
}

HRESULT CWaveSoundRead::Open(int resourceId, const std::string& name)
{
    FreeFormat();
    Close();

    // A resource is opened as an in-memory file over its locked bytes. When none is found, the
    // name is used as a file path instead.
    if (HRSRC resource = FindSoundResource(resourceId, name))
    {
        HGLOBAL handle = LoadResource(GetModuleHandleA(nullptr), resource);
        void* data = handle ? LockResource(handle) : nullptr;
        if (data)
        {
            m_hResource = handle;
            MMIOINFO info = {};
            info.fccIOProc = FOURCC_MEM;
            info.cchBuffer = static_cast<LONG>(SizeofResource(GetModuleHandleA(nullptr), resource));
            info.pchBuffer = static_cast<HPSTR>(data);
            m_hMmio = mmioOpenA(nullptr, &info, MMIO_READWRITE);
        }
    }
    else
    {
        m_hMmio = mmioOpenA(const_cast<char*>(name.c_str()), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }

    if (!m_hMmio)
    {
        LogPrintf("  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    HRESULT hr = ReadMMIO();
    if (FAILED(hr))
    {
        Close();
        return hr;
    }
    return Reset();
}

// Leaves m_ckRiff describing the outer chunk, which Reset needs to find its way back, and
// m_pFormat allocated on success. Failures after the allocation free it again.
HRESULT CWaveSoundRead::ReadMMIO()
{
    MMRESULT result = mmioDescend(m_hMmio, &m_ckRiff, nullptr, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (m_ckRiff.ckid != FOURCC_RIFF || m_ckRiff.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
    {
        LogPrintf("  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }

    MMCKINFO ckIn = {};
    ckIn.ckid = mmioFOURCC('f', 'm', 't', ' ');
    result = mmioDescend(m_hMmio, &ckIn, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    // The format chunk must hold at least the 16 bytes of a PCMWAVEFORMAT, which are read next.
    if (ckIn.cksize < sizeof(PCMWAVEFORMAT))
    {
        LogPrintf("  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }

    PCMWAVEFORMAT pcm = {};
    if (mmioRead(m_hMmio, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm))
    {
        LogPrintf("  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }

    // Plain PCM has no extra bytes, so cbSize is set to 0 rather than read from the file.
    if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM)
    {
        m_pFormat = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
        std::memcpy(m_pFormat, &pcm, sizeof(pcm));
        m_pFormat->cbSize = 0;
    }
    else
    {
        WORD extraBytes = 0;
        if (mmioRead(m_hMmio, reinterpret_cast<HPSTR>(&extraBytes), sizeof(extraBytes)) != sizeof(extraBytes))
        {
            LogPrintf("  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        // Other formats carry a count and that many bytes, stored directly behind the structure;
        // the allocation grows to fit them.
        m_pFormat = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX) + extraBytes));
        std::memcpy(m_pFormat, &pcm, sizeof(pcm));
        m_pFormat->cbSize = extraBytes;
        if (mmioRead(m_hMmio, reinterpret_cast<HPSTR>(m_pFormat) + kFormatBytes, extraBytes) != extraBytes)
        {
            LogPrintf("  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            FreeFormat();
            return E_FAIL;
        }
    }

    // Leaves the format chunk, so the file position is back at the level of the RIFF chunk's
    // children.
    result = mmioAscend(m_hMmio, &ckIn, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  ReadMMIO error: mmioAscend returned %x\n", result);
        FreeFormat();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_hMmio)
        return E_FAIL;
    // Goes to the first chunk inside RIFF, just past the 4-byte form type. With RIFF at the start
    // of the file its data begins at 8, so this seeks to 12.
    if (mmioSeek(m_hMmio, static_cast<LONG>(m_ckRiff.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
    {
        LogPrintf("  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    m_ckData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    MMRESULT result = mmioDescend(m_hMmio, &m_ckData, &m_ckRiff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    return S_OK;
}

// Copies straight from the I/O buffer. At the end of the data it succeeds with 0 bytes, which
// FillBuffer takes as its signal to stop; on failure the count is also 0.
HRESULT CWaveSoundRead::Read(UINT wanted, BYTE* buffer, UINT* got)
{
    *got = 0;
    if (!m_hMmio)
        return E_FAIL;

    MMIOINFO info = {};
    MMRESULT result = mmioGetInfo(m_hMmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  WaveReadFile error: mmioGetInfo returned %x\n", result);
        return E_FAIL;
    }

    // Limited to what is left of the data chunk, so chunks that follow it are not read as sound.
    const UINT count = wanted < m_ckData.cksize ? wanted : m_ckData.cksize;
    m_ckData.cksize -= count;
    for (UINT i = 0; i < count; ++i)
    {
        // The I/O buffer is used up and must be refilled. If it is still empty after that, the
        // file is shorter than its chunk size claims.
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_hMmio, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR)
            {
                LogPrintf("  WaveReadFile error: mmioAdvance returned %x\n", result);
                return E_FAIL;
            }
            if (info.pchNext == info.pchEndRead)
            {
                LogPrintf("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        buffer[i] = static_cast<BYTE>(*info.pchNext++);
    }

    // Hands the advanced pointer back; without this the next Read would start at the same bytes
    // again.
    result = mmioSetInfo(m_hMmio, &info, 0);
    if (result != MMSYSERR_NOERROR)
    {
        LogPrintf("  WaveReadFile error: mmioSetInfo returned %x\n", result);
        return E_FAIL;
    }
    *got = count;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    if (m_hMmio)
    {
        mmioClose(m_hMmio, 0);
        m_hMmio = nullptr;
    }
    return S_OK;
}

// The bytes still unread, which is the full size only right after Open or Reset.
UINT CWaveSoundRead::GetSize()
{
    return m_ckData.cksize;
}

// Copies only the fixed part, so the extra bytes of a non-PCM format are not passed on even though
// cbSize counts them. Without a format the result is all zeros.
void CWaveSoundRead::GetFormat(WAVEFORMATEX* format)
{
    if (m_pFormat)
        std::memcpy(format, m_pFormat, kFormatBytes);
    else
        std::memset(format, 0, kFormatBytes);
}
