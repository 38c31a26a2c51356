#pragma once
// A media file played by a DirectShow filter graph, with a worker thread
// that waits for the end of the file: a looping track starts over, any
// other stops and reports that it no longer plays.

#include "Engine/Thread.h"

#include <dshow.h>

#include <string>

class DirectShowObject : public CThreadImpl<DirectShowObject>
{
public:
    DirectShowObject();
    ~DirectShowObject() override;

    bool Init();
    bool Open(const std::string& path);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    float GetPosition();
    float GetDuration();
    bool IsPlaying() const { return m_iState == 2; }
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    void Release();
    int GetState() const { return m_iState; }

    // The waiter thread's body.
    DWORD Run();

private:
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_iSavedVolume = 0;
    bool m_bMuted = false;
    volatile bool m_bLooping = false;
    // 0 not initialised, 1 stopped, 2 playing, 3 paused; written by the main
    // thread and by the waiter at the end of the file.
    volatile int m_iState = 0;
};
