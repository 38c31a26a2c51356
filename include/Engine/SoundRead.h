#pragma once
// Sound readers: one stored sound as PCM bytes. Both look for a built-in
// RCDATA resource first (by id, or by name when the id is 0) and read it in
// place; only without one do they open a disk file of that name.

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <string>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    virtual HRESULT Open(int resourceId, const std::string& name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    virtual HRESULT Read(UINT wanted, BYTE* buffer, UINT* got) = 0;
    virtual HRESULT Close() = 0;
    virtual UINT GetSize() = 0;
    // Copies exactly the 18 bytes of a WAVEFORMATEX up to cbSize.
    virtual void GetFormat(WAVEFORMATEX* format) = 0;
    // Sample frames not yet read; 0 at the end (and always for WAV).
    virtual int64_t SamplesLeft() = 0;

protected:
    // The program's RCDATA resource: by id when it is not 0, else by name.
    static HRSRC FindSoundResource(int resourceId, const std::string& name);
};

// RIFF/WAVE through the multimedia file functions.
class CWaveSoundRead : public CSoundRead
{
public:
    ~CWaveSoundRead() override;
    HRESULT Open(int resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT wanted, BYTE* buffer, UINT* got) override;
    HRESULT Close() override;
    // The data bytes not yet read.
    UINT GetSize() override;
    void GetFormat(WAVEFORMATEX* format) override;
    int64_t SamplesLeft() override { return 0; }

private:
    HRESULT ReadMMIO();
    void FreeFormat();

    WAVEFORMATEX* m_pFormat = nullptr;
    HMMIO m_hMmio = nullptr;
    MMCKINFO m_ckData = {};
    MMCKINFO m_ckRiff = {};
    HGLOBAL m_hResource = nullptr;
};

// Ogg Vorbis through vorbisfile, decoded to 16-bit signed little-endian.
class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead();
    ~COggSoundRead() override;
    HRESULT Open(int resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT wanted, BYTE* buffer, UINT* got) override;
    HRESULT Close() override;
    // The whole stream's PCM bytes, however much has been read.
    UINT GetSize() override { return m_uPcmSize; }
    void GetFormat(WAVEFORMATEX* format) override;
    int64_t SamplesLeft() override;

    // Seconds.
    float GetDuration();
    float GetPosition();

    // The resource bytes vorbisfile reads through its callbacks.
    struct MemorySource
    {
        const unsigned char* m_pData = nullptr;
        size_t m_uSize = 0;
        size_t m_uPosition = 0;
    };

private:
    HRESULT OpenDecoder();

    OggVorbis_File m_decoder;
    ov_callbacks m_callbacks;
    MemorySource m_source;
    UINT m_uPcmSize = 0;
    WAVEFORMATEX m_format = {};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;
    bool m_bOpen = false;
};
