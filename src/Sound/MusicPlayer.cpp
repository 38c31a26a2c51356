#include "Engine/MusicPlayer.h"

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Playlist.h"
#include "Engine/SoundObject.h"

#include <memory>

namespace
{
// The one line that names a track the player passes over for good.
void LogSkippedTrack(CMusicTrack& track, const char* what)
{
    LogPrintf("Music track \"%s\" %s; skipped\n", track.GetName().c_str(), what);
    track.SetFailureLogged();
}
}

CMusicPlayer::CMusicPlayer()
    : m_fadeInTimer(GetGlobalTimer()), m_fadeOutTimer(GetGlobalTimer())
{
    m_hLibrary = Bass::Load(&m_bLibraryUsable);
}

CMusicPlayer::~CMusicPlayer()
{
    Stop(false);
    for (CMusicTrack* track : m_vecTracks)
    {
        track->Release();
        delete track;
    }
    m_vecTracks.clear();
    Bass::Unload(m_hLibrary, m_bLibraryUsable);
}

// ---- the command queue ------------------------------------------------------

void CMusicPlayer::Push(int code, bool immediate)
{
    m_queue.push_back({code, immediate});
    if (!immediate)
        return;
    // An immediate command drops what waits before it, but not an immediate
    // one already at the front.
    while (!m_queue.front().immediate)
        m_queue.pop_front();
    m_bInterrupt = true;
}

int CMusicPlayer::Pop()
{
    if (m_queue.empty())
        return kStop;
    const int code = m_queue.front().code;
    m_queue.pop_front();
    m_bInterrupt = !m_queue.empty() && m_queue.front().immediate;
    return code;
}

void CMusicPlayer::Queue(std::initializer_list<int> codes)
{
    for (int code : codes)
        Push(code, false);
}

std::vector<int> CMusicPlayer::GetQueuedCommands() const
{
    std::vector<int> codes;
    for (const QueuedCommand& command : m_queue)
        codes.push_back(command.code);
    return codes;
}

// ---- operations -------------------------------------------------------------

bool CMusicPlayer::BeginPlayCommand(bool loop, bool fade)
{
    if (m_vecTracks.empty())
    {
        Update();
        return false;
    }
    if (m_iCurrentIndex == -1)
        m_iCurrentIndex = 0;
    m_bLoop = loop;
    m_bFade = fade;
    Push(kIdle, true);
    return true;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (!BeginPlayCommand(loop, fade))
        return;
    // A track still playing is ended first, so that two never sound at once.
    if (CMusicTrack* playing = PlayingTrack(); playing && playing->IsPlaying())
    {
        if (fade)
            Queue({kFadeOut, kVolumeToFloor});
        Queue({kStop});
    }
    if (fade && loop)
        Queue({kVolumeToFloor, kPlayLooping, kFadeIn, kVolumeToPlayer, kWaitForFadeOut});
    else if (fade)
        Queue({kVolumeToFloor, kPlayOnce, kFadeIn, kVolumeToPlayer, kWaitForFadeOut, kFadeOut, kVolumeToFloor, kStop,
               kNextTrack});
    else if (loop)
        Queue({kVolumeToFloor, kPlayLooping, kVolumeToPlayer});
    else
        Queue({kVolumeToFloor, kPlayOnce, kVolumeToPlayer, kWaitForEnd, kStop, kNextTrack});
    Update();
}

void CMusicPlayer::Stop(bool fade)
{
    if (m_iState != kWaitForEnd && m_iState != kWaitForFadeOut)
        return;
    Push(kIdle, true);
    if (fade)
        Queue({kFadeOut, kVolumeToFloor});
    Queue({kStop});
    Update();
}

void CMusicPlayer::PlayNext(bool loop, bool fade)
{
    if (!BeginPlayCommand(loop, fade))
        return;
    if (m_iCurrentIndex < GetTrackCount() && m_vecTracks[m_iCurrentIndex]->IsPlaying())
        Stop(m_bFade);
    Queue({kNextTrack});
    Update();
}

void CMusicPlayer::StopNow()
{
    if (m_iState == kWaitForEnd || m_iState == kWaitForFadeOut)
    {
        Push(kIdle, true);
        Queue({kStop});
        Update();
    }
    m_fadeInTimer.SetTime(0.0f);
}

CMusicTrack* CMusicPlayer::PlayingTrack()
{
    if (m_iPlayingIndex < 0 || m_iPlayingIndex >= GetTrackCount())
        return nullptr;
    return m_vecTracks[m_iPlayingIndex];
}

void CMusicPlayer::Execute(int code)
{
    switch (code)
    {
    case kStop:
        if (CMusicTrack* track = PlayingTrack())
        {
            LogFailedTrack(track);
            track->Stop();
            track->Close();
        }
        m_iPlayingIndex = -1;
        m_iState = kIdle;
        break;
    case kPlayOnce:
    case kPlayLooping:
        // A track that ended by itself is left open when PlayNext moves on
        // without a stop command: it is let go here.
        if (CMusicTrack* previous = PlayingTrack(); previous && m_iPlayingIndex != m_iCurrentIndex)
            previous->Close();
        m_iPlayingIndex = m_iCurrentIndex;
        if (CMusicTrack* track = PlayingTrack())
        {
            // A track is opened when its turn comes; one that cannot be (its
            // file went away since it was added) does not play, and the
            // commands that wait on it move on.
            if (track->Open())
                track->Play(code == kPlayLooping);
            else if (!track->IsFailureLogged())
                LogSkippedTrack(*track, "cannot be played");
        }
        m_iState = kIdle;
        break;
    case kVolumeToFloor:
        if (CMusicTrack* track = PlayingTrack())
            track->SetVolume(m_iFadeFloor);
        m_iState = kIdle;
        break;
    case kVolumeToPlayer:
        if (CMusicTrack* track = PlayingTrack())
            track->SetVolume(m_iVolume);
        m_iState = kIdle;
        break;
    case kFadeOut:
        m_fadeOutTimer.SetTime(0.0f);
        break;
    case kFadeIn:
        m_fadeInTimer.SetTime(0.0f);
        break;
    case kNextTrack:
        m_iState = kIdle;
        // With every track failed the music ends here.
        if (SelectNextPlayableTrack() && m_queue.empty())
            Play(m_bLoop, m_bFade);
        break;
    default:  // kHalt, kWaitForEnd, kWaitForFadeOut and kIdle keep their state
        break;
    }
}

bool CMusicPlayer::SelectNextPlayableTrack()
{
    const int count = GetTrackCount();
    for (int step = 1; step <= count; ++step)
    {
        const int index = (m_iCurrentIndex + step) % count;
        if (!m_vecTracks[index]->HasFailed())
        {
            m_iCurrentIndex = index;
            return true;
        }
    }
    return false;
}

void CMusicPlayer::LogFailedTrack(CMusicTrack* track)
{
    if (track && track->HasFailed() && !track->IsFailureLogged())
        LogSkippedTrack(*track, "failed while playing");
}

void CMusicPlayer::Update()
{
    if (m_iCurrentIndex == -1)
        return;
    // A failed track is named as the player leaves it: here once it has
    // stopped by itself (a looping one only does when its back end gives
    // up), else at the stop command.
    if (CMusicTrack* track = PlayingTrack(); track && !track->IsPlaying())
        LogFailedTrack(track);

    for (;;)
    {
        if (!m_bInterrupt)
        {
            if (m_iState == kWaitForEnd)
            {
                CMusicTrack* track = PlayingTrack();
                if (!track || !track->IsPlaying())
                    m_iState = kIdle;
                break;  // the next command runs on the next update
            }
            if (m_iState != kIdle || m_queue.empty())
                break;
        }
        const int code = Pop();
        m_iState = code;
        Execute(code);
    }

    CMusicTrack* track = PlayingTrack();
    if (m_iState == kWaitForFadeOut)
    {
        if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - m_fFadeOutTime)
            m_iState = kIdle;
    }
    else if (m_iState == kFadeIn && track)
    {
        const float t = static_cast<float>(m_fadeInTimer.GetTime());
        if (m_fFadeInTime > t)
        {
            const float e = t / m_fFadeInTime;
            track->SetVolume(static_cast<int>((1.0f - e) * static_cast<unsigned>(m_iFadeFloor) +
                                              static_cast<unsigned>(m_iVolume) * e));
        }
        else
            m_iState = kIdle;
    }
    else if (m_iState == kFadeOut && track)
    {
        const float t = static_cast<float>(m_fadeOutTimer.GetTime());
        if (m_fFadeOutTime > t)
        {
            const float e = 1.0f - t / m_fFadeOutTime;
            track->SetVolume(static_cast<int>(static_cast<unsigned>(m_iFadeFloor) * (1.0f - e) +
                                              static_cast<unsigned>(m_iVolume) * e));
        }
        else
            m_iState = kIdle;
    }
}

void CMusicPlayer::SetVolume(int percent)
{
    m_iVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    for (CMusicTrack* track : m_vecTracks)
        track->ToggleMute();
}

// ---- tracks -----------------------------------------------------------------

bool CMusicPlayer::CreateBackEnd(CMusicTrack* track, const MusicTrackInfo& info)
{
    // Ogg streams and DirectShow graphs are made when the track plays.
    if (info.kind == 1 || info.kind == 2)
    {
        track->SetSource(info);
        return track->Check();
    }
    // On a failure the track releases what was made for it.
    auto* sound = new SoundObject();
    track->SetSound(sound);
    return SUCCEEDED(sound->Create(info.resourceId, info.name, info.kind, false, false));
}

bool CMusicPlayer::AddTrack(MusicTrackInfo info)
{
    auto track = std::make_unique<CMusicTrack>();
    track->SetName(info.name.empty() ? FormatString("resource %i", info.resourceId) : info.name);

    if (m_bLibraryUsable)
    {
        HMODULE module = GetModuleHandleA(nullptr);
        const char* id = info.resourceId != 0 ? MAKEINTRESOURCEA(info.resourceId) : info.name.c_str();
        Bass::HSTREAM stream = 0;
        if (HRSRC resource = FindResourceA(module, id, MAKEINTRESOURCEA(10) /* RT_RCDATA */))
        {
            HGLOBAL handle = LoadResource(module, resource);
            const void* data = handle ? LockResource(handle) : nullptr;
            if (!data)
            {
                LogPrintf("  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
                LogSkippedTrack(*track, "cannot be played");
                return false;
            }
            stream = Bass::g_functions.StreamCreateFile(TRUE, data, 0, SizeofResource(module, resource), 0);
        }
        if (!stream)
            stream = Bass::g_functions.StreamCreateFile(FALSE, info.name.c_str(), 0, 0, 0);
        if (stream)
            track->SetStream(stream);
        else
            LogPrintf("BASS_StreamCreateFile FAILED with error: %d!\n", Bass::g_functions.ErrorGetCode());
    }

    // The back end's own lines say why a track cannot be had; the last line
    // says which track it was.
    if (!track->HasBackEnd() && !CreateBackEnd(track.get(), info))
    {
        LogSkippedTrack(*track, "cannot be played");
        return false;
    }

    track->SetVolumeRange(info.volumeLow, info.volumeHigh);
    track->SetVolume(0);
    m_vecTracks.push_back(track.release());
    return true;
}

bool CMusicPlayer::AddPlaylistFile(const std::string& path, int low, int high)
{
    CPlaylist playlist;
    if (!playlist.Load(path))
        return false;
    for (int i = 0; i < playlist.GetCount(); ++i)
    {
        MusicTrackInfo info;
        info.name = playlist.GetItem(i);
        const bool ogg = info.name.size() >= 3 && info.name.compare(info.name.size() - 3, 3, "ogg") == 0;
        info.kind = ogg ? 1 : 2;
        info.volumeLow = low;
        info.volumeHigh = high;
        AddTrack(info);
    }
    return true;
}
