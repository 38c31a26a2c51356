#include "Engine/OggStream.h"

#include "Engine/CriticalSectionLock.h"
#include "Engine/Log.h"
#include "Engine/SoundDevice.h"

#include <utility>

namespace
{
// The decoder keeps the ring topped up while more than two chunks are free.
constexpr UINT kRefillThreshold = 2 * COggStream::kChunkBytes;
// Failures in a row after which a stream's decode thread gives up.
constexpr int kMaxFailures = 10;
}

COggStream::COggStream() = default;

COggStream::~COggStream()
{
    Release();
}

void COggStream::Release()
{
    // The decode thread ends first, at its next safe point (never inside
    // the lock or the decoder): the reader and the ring are this thread's
    // alone afterwards.
    Terminate();
    m_iState = 0;
    if (m_pRing)
        m_pRing->Stop();
    ResetReader();
    m_iState = 1;
    if (m_pReader)
        m_pReader->Close();
    m_pReader.reset();
    m_pRing.reset();
    if (m_hDecodeMemory)
    {
        LocalUnlock(m_hDecodeMemory);
        LocalFree(m_hDecodeMemory);
        m_hDecodeMemory = nullptr;
        m_pDecodeBuffer = nullptr;
    }
    if (m_bLockReady)
    {
        DeleteCriticalSection(&m_lock);
        m_bLockReady = false;
    }
}

bool COggStream::Init()
{
    m_hDecodeMemory = LocalAlloc(LMEM_FIXED, kChunkBytes);
    if (!m_hDecodeMemory)
    {
        LogPrintf("m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeMemory));
    if (!m_pDecodeBuffer)
    {
        LogPrintf("m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        return false;
    }
    InitializeCriticalSection(&m_lock);
    m_bLockReady = true;
    m_iState = 1;
    return true;
}

std::unique_ptr<COggSoundRead> COggStream::OpenReader(int resourceId, const std::string& name)
{
    auto reader = std::make_unique<COggSoundRead>();
    HRESULT hr = reader->Open(resourceId, name);
    if (FAILED(hr))
    {
        LogPrintf("m_pOggStream->Open %u %s FAILED: %x\n", static_cast<unsigned>(resourceId), name.c_str(),
                  static_cast<unsigned>(hr));
        return nullptr;
    }
    return reader;
}

bool COggStream::Open(int resourceId, const std::string& name)
{
    std::unique_ptr<COggSoundRead> reader = OpenReader(resourceId, name);
    if (!reader)
    {
        m_pReader.reset();
        return false;
    }
    return Open(std::move(reader));
}

bool COggStream::Check(int resourceId, const std::string& name, float* duration)
{
    std::unique_ptr<COggSoundRead> reader = OpenReader(resourceId, name);
    if (!reader)
        return false;
    *duration = reader->GetDuration();
    return g_pDS != nullptr;
}

bool COggStream::Open(std::unique_ptr<COggSoundRead> reader)
{
    m_pReader = std::move(reader);
    if (!m_pReader)
        return false;
    WAVEFORMATEX format = {};
    m_pReader->GetFormat(&format);
    m_pRing = std::make_unique<DirectSoundStream>();
    if (!g_pDS)
        return false;
    return m_pRing->Create(g_pDS, format);
}

void COggStream::ResetReader()
{
    if (!m_pReader)
        return;
    HRESULT hr = m_pReader->Reset();
    if (FAILED(hr))
        LogPrintf("m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(hr));
}

bool COggStream::Reset()
{
    if (!m_pReader)
        return false;
    ResetReader();
    return true;
}

bool COggStream::FillBuffer()
{
    if (!m_bLockReady || !m_pReader || !m_pRing || !m_pDecodeBuffer)
        return false;
    CCriticalSectionLock lock(m_lock);
    if (m_pRing->GetAvailableSize() < kChunkBytes)
        return false;
    if (m_pReader->SamplesLeft() == 0)
    {
        if (m_iState != 4)
        {
            m_pRing->AddSilence();
            m_iState = 3;
            return true;
        }
        ResetReader();
    }
    UINT got = 0;
    HRESULT hr = m_pReader->Read(kChunkBytes, m_pDecodeBuffer, &got);
    if (FAILED(hr))
    {
        LogPrintf("m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(hr));
        m_bFailed = true;
        return false;
    }
    if (got == 0)
        return false;
    return m_pRing->AddSoundData(m_pDecodeBuffer, got);
}

bool COggStream::Play(bool loop)
{
    // Without its decode thread nothing would ever fill the ring or end the
    // play: the stream would report playing, silently, for good.
    if (!m_pReader || !m_bLockReady || !m_pRing || m_bGaveUp)
        return false;
    CCriticalSectionLock lock(m_lock);
    if (IsPlaying())
    {
        m_pRing->Stop();
        ResetReader();
        m_iState = 1;
    }
    ResetReader();
    // The state decides whether the end of the data loops, so it is set
    // before the first chunks go in.
    m_iState = loop ? 4 : 2;
    FillBuffer();
    if (m_iState != 3)
        FillBuffer();
    m_pRing->Play();
    CThreadT::Resume();
    return true;
}

bool COggStream::Stop()
{
    if (!m_bLockReady)
        return true;
    CCriticalSectionLock lock(m_lock);
    if (m_pRing)
        m_pRing->Stop();
    ResetReader();
    m_iState = 1;
    return true;
}

bool COggStream::Pause()
{
    if (!m_bLockReady)
        return true;
    CCriticalSectionLock lock(m_lock);
    if (m_pRing)
        m_pRing->Stop();
    m_iState = m_iState == 4 ? 6 : 5;
    return true;
}

bool COggStream::Resume()
{
    if (!m_bLockReady)
        return true;
    CCriticalSectionLock lock(m_lock);
    CThreadT::Resume();
    if (m_pRing)
        m_pRing->Play();
    m_iState = m_iState == 6 ? 4 : 2;
    return true;
}

float COggStream::GetPosition()
{
    // The decoder is not safe to share: its position is read under the lock.
    if (!m_pReader)
        return 0.0f;
    if (!m_bLockReady)
        return m_pReader->GetPosition();
    CCriticalSectionLock lock(m_lock);
    return m_pReader->GetPosition();
}

float COggStream::GetDuration()
{
    if (!m_pReader)
        return 0.0f;
    if (!m_bLockReady)
        return m_pReader->GetDuration();
    CCriticalSectionLock lock(m_lock);
    return m_pReader->GetDuration();
}

bool COggStream::SetVolume(int percent)
{
    if (!m_pRing)
        return false;
    m_pRing->SetVolume(percent);
    return true;
}

int COggStream::GetVolume()
{
    return m_pRing ? m_pRing->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pRing)
        m_pRing->ToggleMute();
}

DWORD COggStream::Run()
{
    if (!m_pReader || !m_pRing)
        return 1;
    // Every look at the state, the reader and the ring happens under the
    // lock, so that a Stop or Play on the main thread falls between two of
    // these steps and never into one: the thread neither writes into a ring
    // that was just stopped nor parks a stream that was just started again.
    // Parking and sleeping happen outside it.
    int failures = 0;
    while (failures < kMaxFailures)
    {
        if (IsStopRequested())
            return 0;
        enum class Step { Park, Wait, Fill } step;
        {
            CCriticalSectionLock lock(m_lock);
            const int state = m_iState;
            if (state == 1 || state == 5 || state == 6)
                step = Step::Park;
            else if ((state == 2 || state == 4) && m_pRing->GetAvailableSize() > kRefillThreshold)
                step = Step::Fill;
            else
                step = Step::Wait;
        }
        if (step == Step::Park)
        {
            if (!PauseSelf())
                return 0;
        }
        else if (step == Step::Wait)
        {
            if (!SleepSafely(10))
                return 0;
        }
        else
        {
            // One chunk per hold of the lock. Once the end of the data is
            // written only the ring plays on: more passes would pad it with
            // silence.
            for (;;)
            {
                CCriticalSectionLock lock(m_lock);
                if ((m_iState != 2 && m_iState != 4) || failures >= kMaxFailures ||
                    m_pRing->GetAvailableSize() <= kRefillThreshold)
                    break;
                // Only failures in a row give up: a few transient ones
                // spread over a long run must not silence the track.
                if (!FillBuffer())
                    ++failures;
                else
                    failures = 0;
                if (IsStopRequested())
                    return 0;
            }
            CCriticalSectionLock lock(m_lock);
            if (IsPlaying() && m_pRing->IsFinished() &&
                m_pRing->GetBufferSize() - m_pRing->GetAvailableSize() > kRefillThreshold)
                m_pRing->Play();  // it ran dry and starts again
        }

        // A ring that stopped ends the track when it was stopped from
        // outside, or when it ran dry with the data at its end. Not a
        // looping track's: its reader waits at the end only until the next
        // fill rewinds it, and a ring that ran dry then (this thread held up
        // on a busy machine) is refilled and started again.
        CCriticalSectionLock lock(m_lock);
        if (IsPlaying() && !m_pRing->IsPlaying())
        {
            if ((m_iState != 4 && m_pReader->SamplesLeft() == 0) || !m_pRing->HasEnded())
                m_iState = 1;
        }
    }
    LogPrintf("OggStream::Run NumFails >= 10\n");
    CCriticalSectionLock lock(m_lock);
    m_pRing->Stop();
    ResetReader();
    // Failed before stopped: whoever sees the stream stop sees why.
    m_bGaveUp = true;
    m_bFailed = true;
    m_iState = 1;
    return 0;
}
