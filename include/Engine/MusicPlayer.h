#pragma once
// The music: a list of tracks played one after another (or one in a loop)
// with fades, driven by a queue of small commands that the per-frame update
// runs. Each track has one back end: a stream of the outside audio library
// when it is usable, else a DirectShow graph, an Ogg stream or a whole WAV
// sound object.

#include "Engine/BassLibrary.h"
#include "Engine/Timer.h"

#include <deque>
#include <string>
#include <vector>

class SoundObject;
class DirectShowObject;
class COggStream;

struct MusicTrackInfo
{
    std::string name;
    int resourceId = 0;
    // 0 a WAV sound object, 1 an Ogg stream, 2 a media file through
    // DirectShow.
    int kind = 0;
    int volumeLow = 0;
    int volumeHigh = 100;
};

// An Ogg stream holds its file, two threads and a three-second sound buffer,
// a DirectShow graph its file and a thread: a track of those kinds makes its
// back end only when it starts to play and lets it go when it stops, so that
// a playlist of any length holds one at a time. The track keeps its volume,
// mute and duration meanwhile. A library stream or a whole WAV sound is kept
// from the start.
class CMusicTrack
{
public:
    ~CMusicTrack();

    // What an Ogg stream or DirectShow graph of the track is made from.
    void SetSource(const MusicTrackInfo& info) { m_source = info; }
    // Whether the track's source can be played, without keeping it open; the
    // back end's lines say why not.
    bool Check();
    // Makes the Ogg stream or DirectShow graph when the track has none; true
    // when the track has a back end afterwards. A track whose back end cannot
    // be made fails (HasFailed).
    bool Open();
    // Lets go of the Ogg stream or DirectShow graph, stopping it.
    void Close();

    // Opens the track first when it is closed.
    void Play(bool loop);
    void Stop();
    void SetVolume(int percent);
    bool IsPlaying();
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    void Release();

    int GetVolume() const { return m_iVolume; }
    void SetVolumeRange(int low, int high)
    {
        m_iVolumeLow = low;
        m_iVolumeHigh = high;
    }
    void SetSound(SoundObject* sound) { m_pSound = sound; }
    void SetDirectShowObject(DirectShowObject* object) { m_pDirectShow = object; }
    void SetOggStream(COggStream* stream) { m_pOggStream = stream; }
    DirectShowObject* GetDirectShowObject() const { return m_pDirectShow; }
    COggStream* GetOggStream() const { return m_pOggStream; }
    void SetStream(Bass::HSTREAM stream) { m_hStream = stream; }
    Bass::HSTREAM GetStream() const { return m_hStream; }
    bool HasBackEnd() const { return m_pSound || m_pDirectShow || m_pOggStream || m_hStream; }
    // The file or resource name the track plays, for its log lines.
    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }
    // The track could not be opened when its turn came, or its back end gave
    // up while it played: the player passes over it from then on. A read
    // that failed and was recovered from does not count.
    bool HasFailed() const;
    bool IsFailureLogged() const { return m_bFailureLogged; }
    void SetFailureLogged() { m_bFailureLogged = true; }

private:
    SoundObject* m_pSound = nullptr;
    DirectShowObject* m_pDirectShow = nullptr;
    COggStream* m_pOggStream = nullptr;
    Bass::HSTREAM m_hStream = 0;
    int m_iSavedLibraryVolume = 0;
    // Library tracks: the shared volume is muted by this track. Ogg and
    // DirectShow tracks: the track is muted, also while it has no back end.
    bool m_bMuted = false;
    int m_iVolumeLow = 0;
    int m_iVolumeHigh = 100;
    int m_iVolume = 100;
    std::string m_strName;
    bool m_bFailureLogged = false;
    MusicTrackInfo m_source;
    // The duration found by Check, told while the track has no back end.
    float m_fDuration = 0.0f;
    bool m_bFailed = false;
};

class CMusicPlayer
{
public:
    // What a queued command does when the update runs it.
    enum Command
    {
        kStop = 0,
        kPlayOnce = 1,
        kPlayLooping = 2,
        kHalt = 3,
        kVolumeToFloor = 4,
        kVolumeToPlayer = 5,
        kFadeOut = 6,
        kFadeIn = 7,
        kNextTrack = 8,
        kWaitForEnd = 9,
        kWaitForFadeOut = 10,
        kIdle = 11,
    };

    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(MusicTrackInfo info);
    bool AddPlaylistFile(const std::string& path, int low, int high);
    void Play(bool loop, bool fade);
    void Stop(bool fade);
    void PlayNext(bool loop, bool fade);
    void StopNow();
    void Update();
    void SetVolume(int percent);
    void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
    void ToggleMute();

    int GetState() const { return m_iState; }
    int GetCurrentIndex() const { return m_iCurrentIndex; }
    int GetPlayingIndex() const { return m_iPlayingIndex; }
    int GetTrackCount() const { return static_cast<int>(m_vecTracks.size()); }
    CMusicTrack* GetTrack(int index) { return m_vecTracks[index]; }
    bool IsLibraryUsable() const { return m_bLibraryUsable; }
    // The queued codes, front first (for diagnostics and tests).
    std::vector<int> GetQueuedCommands() const;

    // The queue itself.
    void Push(int code, bool immediate);
    int Pop();

private:
    void Queue(std::initializer_list<int> codes);
    // The start of Play and PlayNext: with no tracks only runs the queue and
    // returns false; otherwise takes the options and clears the queue.
    bool BeginPlayCommand(bool loop, bool fade);
    void Execute(int code);
    CMusicTrack* PlayingTrack();
    // Current index := the next track after it, in list order and around,
    // that has not failed; false (and the index kept) when every track has.
    bool SelectNextPlayableTrack();
    // Names a failed track once in the log, when the player leaves it.
    static void LogFailedTrack(CMusicTrack* track);
    // Gives a track the back end its kind names (when the outside library
    // does not play it): a whole WAV sound now, an Ogg stream or DirectShow
    // graph when it plays, checked now. False when it cannot be had.
    static bool CreateBackEnd(CMusicTrack* track, const MusicTrackInfo& info);

    struct QueuedCommand
    {
        int code;
        bool immediate;
    };

    HMODULE m_hLibrary = nullptr;
    bool m_bLibraryUsable = false;
    std::deque<QueuedCommand> m_queue;
    bool m_bInterrupt = false;
    int m_iState = 0;
    std::vector<CMusicTrack*> m_vecTracks;
    int m_iCurrentIndex = -1;
    int m_iPlayingIndex = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_fadeInTimer;
    CAdjustableLocalTimer m_fadeOutTimer;
    float m_fFadeInTime = 1.0f;
    float m_fFadeOutTime = 2.0f;
    int m_iVolume = 100;
    int m_iFadeFloor = 0;
};
