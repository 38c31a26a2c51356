/*
 * Loads a sound into a DirectSound buffer and controls its playback, volume, mute and frequency.
 * Create drives the data path: a reader opens the sound, its format and size shape the buffer, and
 * FillBuffer decodes into it. Playback rests on the started, silenced and looping flags, which the
 * per-frame Update shares; a silenced sound counts as playing although its DirectSound buffer is
 * stopped. Volume goes from percent through range and distance gain to an attenuation, and the
 * last one sent is remembered. Every object is in a shared list from construction to destruction,
 * so walks such as ToggleMuteAll reach it.
 */
#include "Engine/SoundObject.h"

#include "Engine/DXError.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/SpeedUps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A function-local static is built on first use, so a global SoundObject can register itself
// whatever the order of static initialization.
std::vector<SoundObject*>& List()
{
    static std::vector<SoundObject*> list;
    return list;
}
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;

// Bytes decoded per step, between two progress calls.
constexpr UINT kDecodeStep = 100000;
// A lost buffer is tried this many times (10 ms apart while DirectSound
// still reports it lost), about a second, before the sound gives up for this
// play.
constexpr int kRestoreTries = 100;
}

// Handed to positional sounds when their buffer is created; buffers that already exist are not
// affected by a change.
SoundObject::CDistanceGain* g_pDefaultDistanceGain = nullptr;

// Gives hundredths of a decibel as 5000 times log10(percent / 100), rounded to nearest: 100 gives
// 0, 50 gives -1505 and 10 gives -5000. Zero is handled apart because its logarithm is not finite.
int PercentToAttenuation(int percent)
{
    if (percent == 0)
        return DSBVOLUME_MIN;
    return static_cast<int>(std::floor(std::log10(percent * 0.01f) * 5000.0f + 0.5f));
}

// The inverse mapping: -1505 gives 50 again. DSBVOLUME_MIN is -10000, which 1 percent also maps
// to, so 1 reads back as 0.
int AttenuationToPercent(int attenuation)
{
    if (attenuation == DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(std::floor(std::pow(10.0f, attenuation * 0.0002f) * 100.0f + 0.5f));
}

SoundObject::SoundObject()
{
    m_3DParameters.dwSize = sizeof(m_3DParameters);
    List().push_back(this);
}

SoundObject::~SoundObject()
{
    // Leaving the list keeps later walks over it from reaching a dead
    // object, whatever order the owners are destroyed in.
    auto& list = List();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_pReader.reset();
    // The 3-D interface was queried from the buffer, so it is given up before the buffer itself.
    if (m_p3DBuffer)
        m_p3DBuffer->Release();
    if (m_pDSBuffer)
        m_pDSBuffer->Release();
}

// Returns the live list, not a copy: creating or destroying a sound during a walk invalidates the
// walk's iterators.
const std::vector<SoundObject*>& SoundObject::GetAll()
{
    return List();
}

// The handler is kept by pointer and must outlive its use here; null turns the progress calls off.
void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler)
{
    g_pLoadingProgressHandler = handler;
}

void SoundObject::SetDefaultDistanceGain(CDistanceGain* gain)
{
    g_pDefaultDistanceGain = gain;
}

HRESULT SoundObject::Create(int resourceId, const std::string& name, int kind, bool positional,
                            bool frequencyControl)
{
    if (!g_pDS)
    {
        LogPrintf("  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    HRESULT hr = CreateStaticBuffer(resourceId, name, kind, positional, frequencyControl);
    if (FAILED(hr))
        return hr;
    FillBuffer();
    // The decoded sound now lives only in the buffer.
    m_pReader->Close();
    m_strName = name.empty() ? FormatString("Sound id %u", static_cast<unsigned>(resourceId)) : name;
    return S_OK;
}

// Builds the reader and a buffer of the size it reports, but puts no sound data in it; FillBuffer
// does that. What the object held before is released first, so a failure does not bring the old
// sound back.
HRESULT SoundObject::CreateStaticBuffer(int resourceId, const std::string& name, int kind, bool positional,
                                        bool frequencyControl)
{
    if (!g_pDS || !g_pDSListener)
    {
        LogPrintf("  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    m_pReader.reset();
    if (m_p3DBuffer)
    {
        m_p3DBuffer->Release();
        m_p3DBuffer = nullptr;
    }
    if (m_pDSBuffer)
    {
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
    }

    // Kind 0 reads wave data and kind 1 reads Ogg; any other value fails with the object left
    // empty.
    if (kind == 0)
        m_pReader = std::make_unique<CWaveSoundRead>();
    else if (kind == 1)
        m_pReader = std::make_unique<COggSoundRead>();
    else
        return E_FAIL;
    HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr))
        return hr;

    WAVEFORMATEX format = {};
    m_pReader->GetFormat(&format);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // Capabilities are fixed when the buffer is created: without the volume flag, SetVolume on it
    // would fail. Global focus keeps the sound audible while another application has the focus.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (positional)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    // A new buffer has not received any attenuation yet, so the remembered one must not suppress
    // the first SetVolume.
    m_bAttenuationSent = false;
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr))
    {
        LogPrintf("  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  m_strName.c_str(), DXErrorName(hr));
        m_pDSBuffer = nullptr;
        return hr;
    }
    // Creation can succeed with a code other than DS_OK, so it is kept for the
    // DS_NO_VIRTUALIZATION warning below.
    const HRESULT created = hr;

    m_uSize = desc.dwBufferBytes;
    // For example, 176400 bytes at 88200 bytes per second last 2 seconds. A zero rate gives
    // duration 0, and SetPlayPosition then refuses every position.
    m_fDuration = format.nAvgBytesPerSec ? static_cast<float>(m_uSize) / format.nAvgBytesPerSec : 0.0f;
    DWORD frequency = 0;
    m_pDSBuffer->GetFrequency(&frequency);
    m_uCreationFrequency = frequency;

    if (positional)
    {
        if (created == DS_NO_VIRTUALIZATION)
            LogPrintf("  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_p3DBuffer));
        if (FAILED(hr))
        {
            LogPrintf("  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      m_strName.c_str(), DXErrorName(hr));
            m_p3DBuffer = nullptr;
            return hr;
        }
        m_3DParameters.dwSize = sizeof(m_3DParameters);
        // The buffer's parameters are read first so that setting the mode sends the others back as
        // they were.
        hr = m_p3DBuffer->GetAllParameters(&m_3DParameters);
        if (FAILED(hr))
            LogPrintf("  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      m_strName.c_str(), DXErrorName(hr));
        m_3DParameters.dwMode = DS3DMODE_NORMAL;
        hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf("  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      m_strName.c_str(), DXErrorName(hr));
        if (g_pDefaultDistanceGain)
            m_pDistanceGain = g_pDefaultDistanceGain;
    }
    return S_OK;
}

// Decodes the whole sound into memory before locking, so the buffer is locked only for one copy,
// and a failed read leaves its contents untouched.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pDSBuffer || !m_pReader)
        return E_FAIL;
    const UINT total = m_pReader->GetSize();
    // What the reader does not deliver stays silence.
    std::vector<BYTE> data(total, 0);
    UINT offset = 0;
    // With 250000 bytes the steps are 100000, 100000 and 50000. A read that succeeds with 0 bytes
    // ends the loop, which would otherwise never finish on a short source.
    while (offset < total)
    {
        UINT got = 0;
        HRESULT hr = m_pReader->Read(std::min(kDecodeStep, total - offset), data.data() + offset, &got);
        if (FAILED(hr))
            return hr;
        offset += got;
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
        if (got == 0)
            break;
    }
    // Besides rewinding, this restores the wave reader's size, which Read counts down and GetSize
    // reports.
    m_pReader->Reset();

    void* region = nullptr;
    void* region2 = nullptr;
    DWORD bytes = 0, bytes2 = 0;
    // A lock from offset 0 over the whole buffer does not wrap, so the first region holds it all.
    HRESULT hr = m_pDSBuffer->Lock(0, m_uSize, &region, &bytes, &region2, &bytes2, 0);
    if (FAILED(hr))
    {
        LogPrintf("  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_strName.c_str(),
                  DXErrorName(hr));
        return hr;
    }
    std::memcpy(region, data.data(), std::min<size_t>(bytes, data.size()));
    m_pDSBuffer->Unlock(region, bytes, region2, bytes2);
    return S_OK;
}

// Returns S_OK at once when there is no buffer or it is not lost. Only DSERR_BUFFERLOST waits
// between tries; other errors are retried immediately.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf("  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), DXErrorName(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;

    hr = m_pDSBuffer->Restore();
    for (int tries = 1; FAILED(hr) && tries < kRestoreTries; ++tries)
    {
        if (hr == DSERR_BUFFERLOST)
            Sleep(10);
        hr = m_pDSBuffer->Restore();
    }
    if (FAILED(hr))
        return hr;
    return FillBuffer();
}

// Shared by both PlayBuffer overloads, which record the repeats and the looping flag only after
// this succeeds.
HRESULT SoundObject::Play(bool looping)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr))
    {
        LogPrintf("  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_strName.c_str(), DXErrorName(hr));
        return hr;
    }
    // For a silenced positional sound the rewind only moves the remembered position and restarts
    // the silence clock; Update starts the real buffer once the sound can be heard again.
    if (m_bSilenced || (status & DSBSTATUS_PLAYING))
        SetPlayPosition(0.0f);
    else
    {
        hr = m_pDSBuffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0);
        if (FAILED(hr))
            return hr;
    }
    m_bStarted = true;
    return S_OK;
}

// One repeat is left, so Update counts it to 0 when the sound ends and does not start it again.
HRESULT SoundObject::PlayBuffer(bool looping)
{
    HRESULT hr = Play(looping);
    if (FAILED(hr))
        return hr;
    m_iRepeatsLeft = 1;
    m_bLooping = looping;
    return S_OK;
}

// Starts the first pass; Update starts the others. With 3, the count goes 3, 2, 1, 0 as passes
// end, giving three in all.
HRESULT SoundObject::PlayBuffer(int repeats)
{
    HRESULT hr = Play(false);
    if (FAILED(hr))
        return hr;
    m_iRepeatsLeft = repeats;
    m_bLooping = false;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return E_FAIL;
    // Update has already stopped the DirectSound buffer of a silenced sound, so only the flags and
    // position need resetting.
    if (!m_bSilenced)
    {
        HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr))
            return hr;
    }
    m_bStarted = false;
    m_bSilenced = false;
    // A stopped sound stays stopped: the per-frame step would otherwise
    // start the repeats still left again.
    m_iRepeatsLeft = 0;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_pDSBuffer)
        return false;
    // A sound silenced by distance still counts as playing, which keeps Update from using up a
    // repeat while it is out of earshot.
    if (m_bStarted && m_bSilenced)
        return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

// Works only with a 3-D buffer and for seconds from 0 up to, but not including, the duration. The
// position becomes a byte offset: 0.5 s of a 2 s, 176400-byte sound is byte 44100.
HRESULT SoundObject::SetPlayPosition(float seconds)
{
    if (!m_p3DBuffer || !(seconds >= 0.0f && seconds < m_fDuration))
        return E_FAIL;
    HRESULT hr = m_pDSBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_fDuration * m_uSize));
    // Update resumes from the remembered position plus the time since silencing, so both must
    // start anew here.
    if (m_bSilenced)
    {
        m_fSilencedPosition = seconds;
        m_dwSilenceStart = timeGetTime();
    }
    return hr;
}

// Returns seconds, or -1 when there is no 3-D buffer, the size is 0 or DirectSound fails.
float SoundObject::GetPlayPosition()
{
    DWORD play = 0, write = 0;
    if (!m_p3DBuffer || m_uSize == 0 || FAILED(m_pDSBuffer->GetCurrentPosition(&play, &write)))
        return -1.0f;
    return static_cast<float>(play) / m_uSize * m_fDuration;
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    if (m_pDSBuffer)
        m_pDSBuffer->GetCaps(&caps);
    return caps;
}

// The percent is stored before anything can fail, so a later call from Update, SetVolumeRange or
// ToggleMute can apply it.
HRESULT SoundObject::SetVolume(int percent)
{
    m_iVolume = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    int v = percent;
    // The percent is spread over the range: 25 in a range of 20 to 80 gives 35. A distance gain of
    // 0.5 then makes it 17, as the fraction is cut off.
    if (m_iVolumeLow != 0 || m_iVolumeHigh != 100)
    {
        const float low = static_cast<float>(static_cast<unsigned>(m_iVolumeLow));
        const float high = static_cast<float>(static_cast<unsigned>(m_iVolumeHigh));
        v = static_cast<int>(static_cast<float>(static_cast<unsigned>(percent)) * 0.01f * (high - low) + low);
    }
    if (m_pDistanceGain)
        v = static_cast<int>(v * m_fGain);
    if (m_bMuted)
        return E_FAIL;
    // The frame's volume rarely changes: the same value again is not sent.
    const LONG attenuation = PercentToAttenuation(v);
    if (SpeedUps::Enabled() && m_bAttenuationSent && m_lSentAttenuation == attenuation)
        return S_OK;
    HRESULT hr = m_pDSBuffer->SetVolume(attenuation);
    // After a failure the value counts as not sent, so the next call tries again even if it is the
    // same.
    m_bAttenuationSent = SUCCEEDED(hr);
    m_lSentAttenuation = attenuation;
    if (FAILED(hr))
        LogPrintf("  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                  DXErrorName(hr));
    return hr;
}

// Reads what the buffer really has, after range, distance gain and mute, so it can differ from the
// percent given to SetVolume.
int SoundObject::GetVolume()
{
    if (!m_pDSBuffer)
        return 0;
    LONG attenuation = 0;
    HRESULT hr = m_pDSBuffer->GetVolume(&attenuation);
    if (FAILED(hr))
    {
        LogPrintf("  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_strName.c_str(),
                  DXErrorName(hr));
        return 0;
    }
    return AttenuationToPercent(attenuation);
}

void SoundObject::SetVolumeRange(int low, int high)
{
    StoreVolumeRange(low, high);
    SetVolume(m_iVolume);
}

// Takes effect at the next SetVolume; SetVolumeRange is the variant that applies it at once.
void SoundObject::StoreVolumeRange(int low, int high)
{
    m_iVolumeLow = low;
    m_iVolumeHigh = high;
}

HRESULT SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        // The flag must be cleared first, because SetVolume sends nothing while it is set.
        m_bMuted = false;
        return SetVolume(m_iVolume);
    }
    HRESULT hr = m_pDSBuffer ? m_pDSBuffer->SetVolume(DSBVOLUME_MIN) : S_OK;
    // The buffer's volume was changed behind SetVolume's back, so the remembered attenuation no
    // longer holds.
    m_bAttenuationSent = false;
    m_bMuted = true;
    return hr;
}

// Flips each sound from its own state, so a mix of muted and audible sounds comes out reversed.
// Returns the number of sounds.
int SoundObject::ToggleMuteAll()
{
    for (SoundObject* sound : List())
        sound->ToggleMute();
    return static_cast<int>(List().size());
}

UINT SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (m_pDSBuffer)
        m_pDSBuffer->GetFrequency(&frequency);
    return frequency;
}

void SoundObject::SetFrequency(UINT hz)
{
    const DSCAPS& caps = GetSoundDeviceCaps();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    hz = std::clamp<UINT>(hz, caps.dwMinSecondarySampleRate, std::max(caps.dwMinSecondarySampleRate,
                                                                      caps.dwMaxSecondarySampleRate));
    if (m_pDSBuffer)
        m_pDSBuffer->SetFrequency(hz);
}
