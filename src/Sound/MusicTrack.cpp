/*
 * Plays one piece of music through whichever back end it has: a sound buffer, a DirectShow graph,
 * an Ogg stream or a BASS stream handle. Playback calls and queries look for them in that order
 * and pass the work to the first one present. Open builds the DirectShow or Ogg back end on
 * demand, so volume and mute are kept in the track itself, outlive Close and are handed to the
 * next back end.
 */
#include "Engine/MusicPlayer.h"

#include "Engine/DirectShowObject.h"
#include "Engine/OggStream.h"
#include "Engine/SoundObject.h"

#include <memory>

namespace
{
// A library position or length of all ones means "not available".
constexpr Bass::QWORD kNoPosition = ~Bass::QWORD(0);

float LibrarySeconds(Bass::HSTREAM stream, Bass::QWORD bytes)
{
    if (bytes == kNoPosition || !Bass::g_functions.ChannelBytes2Seconds)
        return 0.0f;
    const double seconds = Bass::g_functions.ChannelBytes2Seconds(stream, bytes);
    return seconds < 0.0 ? 0.0f : static_cast<float>(seconds);
}
}

CMusicTrack::~CMusicTrack()
{
    Release();
}

// An Ogg source is checked with a temporary reader, without making a stream or a thread. Other
// kinds are opened, measured and closed again.
bool CMusicTrack::Check()
{
    if (m_source.kind == 1)
        return COggStream::Check(m_source.resourceId, m_source.name, &m_fDuration);
    // A graph tells whether DirectShow can play the file only once it is
    // built from it.
    if (!Open())
        return false;
    // Read before Close: with no back end left, GetDuration returns this very field.
    m_fDuration = GetDuration();
    Close();
    return true;
}

bool CMusicTrack::Open()
{
    if (HasBackEnd())
        return true;
    if (m_source.kind == 2)
    {
        auto object = std::make_unique<DirectShowObject>();
        // The unique_ptr owns the object until both steps succeed, so a half-built one is
        // destroyed here and the member stays null.
        if (object->Init() && object->Open(m_source.name))
            m_pDirectShow = object.release();
    }
    else if (m_source.kind == 1)
    {
        auto stream = std::make_unique<COggStream>();
        if (stream->Init() && stream->Open(m_source.resourceId, m_source.name))
            m_pOggStream = stream.release();
    }
    if (!HasBackEnd())
    {
        m_bFailed = true;
        return false;
    }
    // The new back end takes the track's state: muted first, so that the
    // volume is the one it comes back to.
    if (m_bMuted)
    {
        if (m_pDirectShow)
            m_pDirectShow->ToggleMute();
        else
            m_pOggStream->ToggleMute();
    }
    if (m_pDirectShow)
        m_pDirectShow->SetVolume(m_iVolume);
    else
        m_pOggStream->SetVolume(m_iVolume);
    return true;
}

void CMusicTrack::Close()
{
    // The stream's own verdict is lost with the delete below, so it is copied into the track
    // first.
    if (m_pOggStream && m_pOggStream->HasGivenUp())
        m_bFailed = true;
    // Their destructors stop them and end their threads.
    delete m_pOggStream;
    m_pOggStream = nullptr;
    delete m_pDirectShow;
    m_pDirectShow = nullptr;
}

void CMusicTrack::Play(bool loop)
{
    if (!Open())
        return;
    if (m_pSound)
        m_pSound->PlayBuffer(loop);
    else if (m_pDirectShow)
        m_pDirectShow->Play(loop);
    else if (m_pOggStream)
        m_pOggStream->Play(loop);
    else if (m_hStream)
    {
        // The third argument is the mask of flags to change, so just the loop bit is set or
        // cleared. TRUE in the next call restarts from the beginning.
        Bass::g_functions.ChannelFlags(m_hStream, loop ? Bass::kSampleLoop : 0, Bass::kSampleLoop);
        Bass::g_functions.ChannelPlay(m_hStream, TRUE);
    }
}

void CMusicTrack::Stop()
{
    if (m_pSound)
        m_pSound->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
    else if (m_hStream)
        Bass::g_functions.ChannelStop(m_hStream);
}

void CMusicTrack::SetVolume(int percent)
{
    int v = percent;
    // A narrower range squeezes percent between low and high and drops the fraction: with 20 and
    // 75, 50 gives 55 * 0.5 + 20 = 47.5, stored as 47.
    if (m_iVolumeLow != 0 || m_iVolumeHigh != 100)
        v = static_cast<int>(static_cast<float>(m_iVolumeHigh - m_iVolumeLow) * (percent * 0.01f) + m_iVolumeLow);
    m_iVolume = v;
    if (m_pSound)
        m_pSound->SetVolume(v);
    else if (m_pDirectShow)
        m_pDirectShow->SetVolume(v);
    else if (m_pOggStream)
        m_pOggStream->SetVolume(v);
    else if (m_hStream)
    {
        // While muted the new level is just noted, as setting it would make the music audible;
        // ToggleMute applies it later. A level of 50 is passed to the library as 5000.
        if (m_bMuted)
            m_iSavedLibraryVolume = v * 100;
        else
            Bass::g_functions.SetConfig(Bass::kConfigStreamVolume, static_cast<DWORD>(v * 100));
    }
}

bool CMusicTrack::HasFailed() const
{
    return m_bFailed || (m_pOggStream && m_pOggStream->HasGivenUp());
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->IsPlaying();
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    if (m_hStream)
        return Bass::g_functions.ChannelIsActive(m_hStream) == Bass::kActivePlaying;
    return false;
}

void CMusicTrack::ToggleMute()
{
    if (m_pSound)
        m_pSound->ToggleMute();
    else if (!m_hStream)
    {
        // Flips even with nothing open, and Open then mutes the new back end to match. A sound
        // buffer keeps its own mute state instead.
        m_bMuted = !m_bMuted;
        if (m_pDirectShow)
            m_pDirectShow->ToggleMute();
        else if (m_pOggStream)
            m_pOggStream->ToggleMute();
    }
    else
    {
        if (!m_bMuted)
        {
            // Read before it is zeroed. The setting belongs to the library rather than to this
            // stream, so unmuting has to put it back.
            m_iSavedLibraryVolume = static_cast<int>(Bass::g_functions.GetConfig(Bass::kConfigStreamVolume));
            Bass::g_functions.SetConfig(Bass::kConfigStreamVolume, 0);
            m_bMuted = true;
        }
        else
        {
            Bass::g_functions.SetConfig(Bass::kConfigStreamVolume, static_cast<DWORD>(m_iSavedLibraryVolume));
            m_bMuted = false;
        }
    }
}

float CMusicTrack::GetPosition()
{
    if (m_pSound)
        return 0.0f;
    if (m_pDirectShow)
        return m_pDirectShow->GetPosition();
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    if (m_hStream)
        return LibrarySeconds(m_hStream, Bass::g_functions.ChannelGetPosition(m_hStream, Bass::kPositionBytes));
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->GetDuration();
    if (m_pDirectShow)
        return m_pDirectShow->GetDuration();
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    if (m_hStream)
        return LibrarySeconds(m_hStream, Bass::g_functions.ChannelGetLength(m_hStream, Bass::kPositionBytes));
    return m_fDuration;
}

void CMusicTrack::Release()
{
    Stop();
    Close();
    delete m_pSound;
    m_pSound = nullptr;
    if (m_hStream && Bass::g_functions.StreamFree)
        Bass::g_functions.StreamFree(m_hStream);
    m_hStream = 0;
}
