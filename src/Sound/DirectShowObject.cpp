#include "Engine/DirectShowObject.h"

#include "Engine/CriticalSectionLock.h"
#include "Engine/Log.h"
#include "Engine/SoundObject.h"

namespace
{
// The waiter looks up from its wait this often, so that stopping and ending
// never have to interrupt it inside DirectShow.
constexpr long kWaitSliceMs = 100;
// MAX_PATH wide characters and the terminating NUL.
constexpr int kPathBuffer = 261;

template <class T> void ReleaseInterface(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}
}

DirectShowObject::DirectShowObject()
{
    InitializeCriticalSection(&m_lock);
}

DirectShowObject::~DirectShowObject()
{
    if (m_iState == 2)
        Stop();
    Release();
    DeleteCriticalSection(&m_lock);
}

bool DirectShowObject::Init()
{
    if (m_iState != 0)
        return true;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr))
    {
        LogPrintf("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", static_cast<unsigned>(hr));
        m_pGraphBuilder = nullptr;
        return false;
    }
    const struct { REFIID iid; void** out; const char* message; } queries[] = {
        {IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl),
         "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n"},
        {IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent),
         "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n"},
        {IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition),
         "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n"},
        {IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio),
         "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n"},
    };
    for (const auto& q : queries)
    {
        hr = m_pGraphBuilder->QueryInterface(q.iid, q.out);
        if (FAILED(hr))
        {
            LogPrintf(q.message, static_cast<unsigned>(hr));
            *q.out = nullptr;
        }
    }
    m_iState = 1;
    return true;
}

bool DirectShowObject::Open(const std::string& path)
{
    if (!m_pGraphBuilder)
        return false;
    WCHAR wide[kPathBuffer];
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, kPathBuffer);
    HRESULT hr = length > 0 ? m_pGraphBuilder->RenderFile(wide, nullptr) : E_INVALIDARG;
    if (FAILED(hr))
    {
        LogPrintf("m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    IVideoWindow* video = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video))) && video)
    {
        video->put_AutoShow(OAFALSE);
        video->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    if (!m_pMediaControl)
        return false;
    CCriticalSectionLock lock(m_lock);
    if (m_iState == 2)
        Stop();
    // The graph keeps what it reported about earlier runs (their end
    // among it): the waiter must only ever see what this run reports.
    DropEvents();
    HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr))
    {
        LogPrintf("m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_bLooping = loop;
    m_iState = 2;
    // An end the waiter has seen but not yet handled belongs to the run
    // before this one.
    ++m_uRun;
    CThreadT::Resume();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaControl)
        return false;
    CCriticalSectionLock lock(m_lock);
    if (m_iState == 1)
        return true;
    HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        LogPrintf("m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    Rewind();
    m_iState = 1;
    ++m_uRun;
    // The waiter sees the state and pauses itself at its next look-up.
    CThreadT::Suspend();
    return true;
}

bool DirectShowObject::Pause()
{
    CCriticalSectionLock lock(m_lock);
    HRESULT hr = m_pMediaControl ? m_pMediaControl->Pause() : E_POINTER;
    if (FAILED(hr))
    {
        LogPrintf("m_pMediaControl->Pause FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_iState = 3;
    return true;
}

bool DirectShowObject::Resume()
{
    CCriticalSectionLock lock(m_lock);
    HRESULT hr = m_pMediaControl ? m_pMediaControl->Run() : E_POINTER;
    if (FAILED(hr))
    {
        LogPrintf("m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    m_iState = 2;
    // The waiter parked itself while the graph was paused: it waits for the
    // end again.
    CThreadT::Resume();
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return true;
}

float DirectShowObject::GetPosition()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME position = 0.0;
    HRESULT hr = m_pMediaPosition->get_CurrentPosition(&position);
    if (FAILED(hr))
        LogPrintf("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
    return static_cast<float>(position);
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME duration = 0.0;
    HRESULT hr = m_pMediaPosition->get_Duration(&duration);
    if (FAILED(hr))
        LogPrintf("m_pMediaPosition->get_Duration FAILED: %x\n", static_cast<unsigned>(hr));
    return static_cast<float>(duration);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio)
        return false;
    if (m_bMuted)
    {
        m_iSavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pBasicAudio->put_Volume(PercentToAttenuation(percent));
    if (FAILED(hr))
    {
        LogPrintf("m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    long attenuation = 0;
    HRESULT hr = m_pBasicAudio->get_Volume(&attenuation);
    if (FAILED(hr))
        LogPrintf("m_pBasicAudio->get_Volume FAILED: %x\n", static_cast<unsigned>(hr));
    return AttenuationToPercent(static_cast<int>(attenuation));
}

void DirectShowObject::ToggleMute()
{
    HRESULT hr = S_OK;
    if (!m_bMuted)
    {
        m_iSavedVolume = GetVolume();
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        if (m_pBasicAudio)
            hr = m_pBasicAudio->put_Volume(PercentToAttenuation(m_iSavedVolume));
    }
    if (FAILED(hr))
        LogPrintf("m_pBasicAudio->put_Volume FAILED: %x\n", static_cast<unsigned>(hr));
}

void DirectShowObject::Release()
{
    Terminate();
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
    m_iState = 0;
}

DWORD DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    // The graph's interfaces are called from this thread too.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com))
        LogPrintf("DirectShowObject: CoInitializeEx FAILED: %x\n", static_cast<unsigned>(com));
    m_bWaiterComReady = SUCCEEDED(com);
    const DWORD result = WaitForEnds();
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

void DirectShowObject::DropEvents()
{
    if (!m_pMediaEvent)
        return;
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (m_pMediaEvent->GetEvent(&code, &first, &second, 0) == S_OK)
        m_pMediaEvent->FreeEventParams(code, first, second);
}

DWORD DirectShowObject::WaitForEnds()
{
    for (;;)
    {
        if (IsStopRequested())
            return 0;
        unsigned run = 0;
        bool playing = false;
        {
            CCriticalSectionLock lock(m_lock);
            playing = m_iState == 2;
            run = m_uRun;
        }
        if (!playing)
        {
            if (!PauseSelf())
                return 0;
            continue;
        }
        // The graph's own queue of what happened: unlike the completion
        // state, it holds each end once, and Play empties it.
        long code = 0;
        LONG_PTR first = 0, second = 0;
        HRESULT hr = m_pMediaEvent->GetEvent(&code, &first, &second, kWaitSliceMs);
        if (hr == E_ABORT)
            continue;  // the slice ran out: look up and wait on
        if (SUCCEEDED(hr))
            m_pMediaEvent->FreeEventParams(code, first, second);
        if (SUCCEEDED(hr) && code != EC_COMPLETE && code != EC_ERRORABORT && code != EC_USERABORT)
            continue;  // not the end of the run
        // The main thread may have stopped, paused or started the graph
        // again while this thread waited: what it saw then is not the end of
        // the run that plays now, and only the main thread's own state
        // counts.
        CCriticalSectionLock lock(m_lock);
        if (m_iState != 2 || m_uRun != run)
            continue;
        if (FAILED(hr))
        {
            LogPrintf("m_pMediaEvent->GetEvent FAILED: %x\n", static_cast<unsigned>(hr));
            return 1;
        }
        if (code != EC_COMPLETE)
            return 0;

        if (m_pMediaPosition)
        {
            hr = m_pMediaPosition->put_CurrentPosition(0.0);
            if (FAILED(hr))
                LogPrintf("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", static_cast<unsigned>(hr));
        }
        if (!m_bLooping && m_pMediaControl)
        {
            hr = m_pMediaControl->Stop();
            if (FAILED(hr))
                LogPrintf("m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(hr));
            else
            {
                Rewind();
                m_iState = 1;
            }
        }
        else if (m_bLooping && m_pMediaControl)
        {
            // A graph that reached its end keeps running from the start.
            m_pMediaControl->Run();
        }
    }
}
