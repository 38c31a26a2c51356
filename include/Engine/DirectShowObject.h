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
    // Whether the waiter thread runs with COM set up (it calls the graph).
    bool IsWaiterComReady() const { return m_bWaiterComReady; }

    // The waiter thread's body.
    DWORD Run();

private:
    DWORD WaitForEnds();
    void DropEvents();

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_iSavedVolume = 0;
    bool m_bMuted = false;
    volatile bool m_bLooping = false;
    // 0 not initialised, 1 stopped, 2 playing, 3 paused; written by the main
    // thread and by the waiter at the end of the file, both under the lock.
    volatile int m_iState = 0;
    // Counts the starts and stops, so that the waiter can tell the end of an
    // earlier run from the end of the current one.
    unsigned m_uRun = 0;
    volatile bool m_bWaiterComReady = false;
    // Keeps the waiter's end handling apart from Play, Stop, Pause and
    // Resume on the main thread.
    CRITICAL_SECTION m_lock;
};
