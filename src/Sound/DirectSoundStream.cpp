/*
 * Plays wave data through a looping DirectSound buffer that serves as a ring of about three
 * seconds. After Create, a producer adds blocks with AddSoundData and Play starts the buffer
 * together with the watching thread in Run. That thread compares the bytes played with the bytes
 * written and stops the stream once it has run dry. The write cursor and both totals are shared
 * between the threads under m_lock. State 1 means ready or stopped, and state 2 means playing.
 */
#include "Engine/OggStream.h"

#include "Engine/CriticalSectionLock.h"
#include "Engine/Log.h"
#include "Engine/SoundObject.h"

#include <cstring>
#include <vector>

DirectSoundStream::DirectSoundStream()
{
    InitializeCriticalSection(&m_lock);
}

DirectSoundStream::~DirectSoundStream()
{
    // The thread is ended first, because Run uses both the buffer and the lock that are destroyed
    // below.
    Terminate();
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
    DeleteCriticalSection(&m_lock);
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    // The format is copied into a member because m_desc keeps a pointer to it, which Run also
    // tests.
    m_format = format;
    m_desc = {};
    m_desc.dwSize = sizeof(m_desc);
    // No global focus: the music falls silent while another program has it.
    m_desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    // Three seconds of sound: 44100 Hz stereo at 16 bits is 176400 bytes per second, which gives
    // 529200 bytes.
    m_desc.dwBufferBytes = 3 * m_format.nAvgBytesPerSec;
    m_desc.lpwfxFormat = &m_format;
    HRESULT hr = device->CreateSoundBuffer(&m_desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr))
    {
        LogPrintf("pDirectSound->CreateSoundBuffer FAILED: %x\n", static_cast<unsigned>(hr));
        m_pSoundBuffer = nullptr;
        return false;
    }
    // DirectSound requires the size field to be set before the call. The ring arithmetic then uses
    // the size reported here, not the one requested.
    m_caps.dwSize = sizeof(m_caps);
    hr = m_pSoundBuffer->GetCaps(&m_caps);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->GetCaps FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_iState = 1;
    return true;
}

// Returns the bytes that can be written without overtaking the play cursor, or 0 when there is no
// buffer or its position cannot be read.
UINT DirectSoundStream::GetAvailableSize()
{
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0, write = 0;
    HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, &write);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    const UINT size = m_caps.dwBufferBytes;
    const UINT cursor = m_uWriteCursor;
    // The free space wraps round the end: with a ring of 529200, play at 50000 and the write
    // cursor at 200000, 379200 bytes are free.
    if (play < cursor)
        return size + play - cursor;
    if (cursor < play)
        return play - cursor;
    // Equal cursors count as an empty ring.
    return size;
}

bool DirectSoundStream::AddSoundData(const BYTE* data, UINT bytes)
{
    if (!m_pSoundBuffer || !data || bytes == 0)
        return false;
    // The room check, the copy and the cursor update share one lock, so that a stop by the
    // watching thread cannot reset the cursor between them.
    CCriticalSectionLock lock(m_lock);
    if (GetAvailableSize() < bytes)
    {
        LogPrintf("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_uWriteCursor, bytes, &first, &firstBytes, &second, &secondBytes, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, bytes, &first, &firstBytes, &second, &secondBytes, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->Lock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // A block that crosses the end of the ring comes back as two pieces. In a ring of 529200 with
    // the cursor at 500000, a block of 40000 splits into 29200 and 10800 bytes, and the cursor
    // moves on to 10800.
    std::memcpy(first, data, firstBytes);
    if (second && secondBytes)
        std::memcpy(second, data + firstBytes, secondBytes);
    hr = m_pSoundBuffer->Unlock(first, firstBytes, second, secondBytes);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->Unlock FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_ullWritten += bytes;
    m_uWriteCursor = (m_uWriteCursor + bytes) % m_caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    // A tenth of a second: 17640 bytes at 176400 bytes per second.
    const UINT bytes = static_cast<UINT>(m_format.nAvgBytesPerSec * 0.1);
    std::vector<BYTE> silence;
    try
    {
        silence.assign(bytes, 0);
    }
    catch (const std::bad_alloc&)
    {
        LogPrintf("AddSilence::malloc FAILED\n");
        return false;
    }
    AddSoundData(silence.data(), bytes);
    return true;
}

// Without a buffer, the result is a structure of zeros.
WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format = {};
    if (m_pSoundBuffer)
    {
        DWORD written = 0;
        HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), &written);
        if (FAILED(hr))
            LogPrintf("m_pSoundBuffer->GetFormat FAILED: %x\n", static_cast<unsigned>(hr));
    }
    return format;
}

bool DirectSoundStream::Play()
{
    if (!m_pSoundBuffer)
    {
        LogPrintf("DirectSoundStream == Can't play!\n");
        return false;
    }
    // The buffer must loop because it is a ring; the end of the sound is found by Run, not by
    // DirectSound.
    HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->Play FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_bEnded = false;
    {
        // What has been played is counted from here by the play cursor.
        CCriticalSectionLock lock(m_lock);
        DWORD play = 0;
        if (SUCCEEDED(m_pSoundBuffer->GetCurrentPosition(&play, nullptr)))
            m_dwLastPlayCursor = play;
    }
    // The state is set before the thread wakes, since Run pauses itself again whenever it finds a
    // state other than 2.
    m_iState = 2;
    CThreadT::Resume();
    return true;
}

bool DirectSoundStream::Stop()
{
    CCriticalSectionLock lock(m_lock);
    return StopLocked();
}

// The caller holds m_lock. Stop and the end check in Run both come through here. The result is
// true only if a playing buffer was actually stopped.
bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer)
        return false;
    if (m_iState != 2)
    {
        // A ring that ran dry stopped itself, and the decoder may have
        // refilled part of it since: a stop still empties it, or the next
        // start would play that stale part first.
        ClearCounts();
        return false;
    }
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    // The play cursor returns to 0 to match the write cursor that ClearCounts resets, so the next
    // data is written where playback will start.
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    ClearCounts();
    m_iState = 1;
    return true;
}

// m_ullPlayedAtEnd is left out on purpose of these resets' reach: it still holds the total of the
// last run that ended by itself.
void DirectSoundStream::ClearCounts()
{
    m_uWriteCursor = 0;
    m_ullWritten = 0;
    m_ullPlayed = 0;
    m_dwLastPlayCursor = 0;
}

bool DirectSoundStream::SetVolume(int percent)
{
    if (!m_pSoundBuffer)
        return false;
    // While muted, the new level is only remembered; ToggleMute applies it when sound returns.
    if (m_bMuted)
    {
        m_iSavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pSoundBuffer->SetVolume(PercentToAttenuation(percent));
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    if (!m_pSoundBuffer)
        return 0;
    LONG attenuation = 0;
    HRESULT hr = m_pSoundBuffer->GetVolume(&attenuation);
    if (FAILED(hr))
    {
        LogPrintf("m_pSoundBuffer->GetVolume FAILED: %x\n", static_cast<unsigned>(hr));
        return 0;
    }
    return AttenuationToPercent(attenuation);
}

void DirectSoundStream::ToggleMute()
{
    HRESULT hr = S_OK;
    if (!m_bMuted)
    {
        // The level has to be read before the buffer is silenced, or unmuting would restore
        // silence.
        m_iSavedVolume = GetVolume();
        if (m_pSoundBuffer)
            hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        if (m_pSoundBuffer)
            hr = m_pSoundBuffer->SetVolume(PercentToAttenuation(m_iSavedVolume));
    }
    if (FAILED(hr))
        LogPrintf("m_pSoundBuffer->SetVolume FAILED: %x\n", static_cast<unsigned>(hr));
}

uint64_t DirectSoundStream::CountPlayed()
{
    // The end is told by the sound card's own play cursor, not by a clock:
    // a card that plays slightly slow or fast must not be stopped early or
    // late after hours. The ring is polled far more often than it takes to
    // play it once, so the cursor's step since the last poll is unambiguous.
    DWORD play = 0;
    // A failed query leaves the total unchanged, so the next successful poll picks up the whole
    // step. The size test prevents a modulo by zero below.
    if (FAILED(m_pSoundBuffer->GetCurrentPosition(&play, nullptr)) || m_caps.dwBufferBytes == 0)
        return m_ullPlayed;
    const DWORD size = m_caps.dwBufferBytes;
    // Adding the size first keeps the unsigned difference from going below zero when the cursor
    // has wrapped: from 500000 to 20000 in a ring of 529200 is a step of 49200.
    m_ullPlayed += (play + size - m_dwLastPlayCursor % size) % size;
    m_dwLastPlayCursor = play;
    return m_ullPlayed;
}

// Both totals move by the same amount, so the bytes still waiting, and with them the end check,
// are unaffected while the played total starts from the given offset. A stop clears the offset
// again.
void DirectSoundStream::StartCountsAt(uint64_t bytes)
{
    CCriticalSectionLock lock(m_lock);
    m_ullWritten += bytes;
    m_ullPlayed += bytes;
}

DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    while (m_desc.lpwfxFormat)
    {
        if (IsStopRequested())
            return 0;
        if (m_pSoundBuffer && m_iState == 2)
        {
            CCriticalSectionLock lock(m_lock);
            // The state is tested again under the lock because Stop may have run since the first
            // test. Data must be written before Play: with nothing written, 0 >= 0 already counts
            // as the end.
            if (m_iState == 2 && !m_bEnded && CountPlayed() >= m_ullWritten)
            {
                // The total is saved before StopLocked, which clears it on success.
                m_ullPlayedAtEnd = m_ullPlayed;
                m_bEnded = true;
                StopLocked();
            }
        }
        else if (!PauseSelf())
            return 0;
        // Polling every 50 ms is far shorter than one pass of the ring, as CountPlayed needs to
        // tell a step from a full turn.
        if (!SleepSafely(50))
            return 0;
        if (!m_pSoundBuffer)
            break;
    }
    return 0;
}
