#pragma once
// Ogg Vorbis music streamed into a three-second DirectSound ring: the
// stream decodes chunk by chunk on its own thread, the ring has a thread of
// its own that notices when everything written has been played.

#include "Engine/SoundRead.h"
#include "Engine/Thread.h"

#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <memory>

class DirectSoundStream : public CThreadImpl<DirectSoundStream>
{
public:
    DirectSoundStream();
    ~DirectSoundStream() override;

    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
    UINT GetAvailableSize();
    UINT GetBufferSize() const { return m_caps.dwBufferBytes; }
    bool AddSoundData(const BYTE* data, UINT bytes);
    bool AddSilence();
    WAVEFORMATEX GetFormat();
    bool Play();
    bool Stop();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying() const { return m_pSoundBuffer && m_iState == 2; }
    bool IsFinished() const { return m_bEnded && !IsPlaying(); }
    bool HasEnded() const { return m_bEnded; }
    UINT GetWriteCursor() const { return m_uWriteCursor; }
    // Bytes written into and played from the ring since the last stop; 64
    // bits, so that a track looping for days never wraps them.
    uint64_t GetWritten() const { return m_ullWritten; }
    uint64_t GetPlayed() const { return m_ullPlayed; }
    // What the play cursor had counted when the ring last ran dry (the stop
    // that follows clears the counts).
    uint64_t GetPlayedAtEnd() const { return m_ullPlayedAtEnd; }
    // For tests of long runs: both counts start the given number of bytes on.
    void StartCountsAt(uint64_t bytes);

    // The polling thread's body.
    DWORD Run();

private:
    bool StopLocked();
    // Empties the ring's counts: what the next start writes is played from
    // the start of the ring. Under the lock.
    void ClearCounts();
    // Adds the play cursor's progress since the last call; under the lock.
    uint64_t CountPlayed();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_caps = {sizeof(DSBCAPS)};
    DSBUFFERDESC m_desc = {sizeof(DSBUFFERDESC)};
    WAVEFORMATEX m_format = {};
    volatile UINT m_uWriteCursor = 0;
    int m_iSavedVolume = 0;
    bool m_bMuted = false;
    volatile bool m_bEnded = false;
    uint64_t m_ullWritten = 0;
    uint64_t m_ullPlayed = 0;
    volatile uint64_t m_ullPlayedAtEnd = 0;
    DWORD m_dwLastPlayCursor = 0;
    volatile int m_iState = 0;
    // Keeps the polling thread's end-of-data stop apart from the decoder's
    // writes into the ring.
    CRITICAL_SECTION m_lock;
};

class COggStream : public CThreadImpl<COggStream>
{
public:
    COggStream();
    ~COggStream() override;

    bool Init();
    bool Open(int resourceId, const std::string& name);
    // Whether Open of the resource or file would succeed now, without
    // keeping anything open: it opens as Ogg Vorbis (a failure is logged as
    // Open logs it) and there is a DirectSound device. Gives its duration in
    // seconds.
    static bool Check(int resourceId, const std::string& name, float* duration);
    // Streams from a reader that is open already (the other Open makes one
    // of the resource or file); tests hand in readers of their own.
    bool Open(std::unique_ptr<COggSoundRead> reader);
    bool FillBuffer();
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Reset();
    bool IsPlaying() const { return m_iState == 2 || m_iState == 3 || m_iState == 4; }
    // A read of the data failed since the stream was opened (the file is
    // damaged), or the decode thread gave up. A stream plays on over a few
    // failed reads; one whose decode thread gave up plays no more.
    bool HasFailed() const { return m_bFailed; }
    bool HasGivenUp() const { return m_bGaveUp; }
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    void Release();
    int GetState() const { return m_iState; }
    DirectSoundStream* GetRing() { return m_pRing.get(); }

    // The decode thread's body.
    DWORD Run();

    static constexpr UINT kChunkBytes = 40960;

private:
    // The reader of the resource or file, open; null (and the failure
    // logged) when it cannot be opened.
    static std::unique_ptr<COggSoundRead> OpenReader(int resourceId, const std::string& name);
    void ResetReader();

    std::unique_ptr<COggSoundRead> m_pReader;
    std::unique_ptr<DirectSoundStream> m_pRing;
    HLOCAL m_hDecodeMemory = nullptr;
    BYTE* m_pDecodeBuffer = nullptr;
    CRITICAL_SECTION m_lock;
    bool m_bLockReady = false;
    // 0 constructed, 1 stopped, 2 playing, 3 draining, 4 looping,
    // 5 paused, 6 paused while looping.
    volatile int m_iState = 0;
    std::atomic<bool> m_bFailed{false};
    // The decode thread has ended: nothing would fill the ring or end a play.
    std::atomic<bool> m_bGaveUp{false};
};
