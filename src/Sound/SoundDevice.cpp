/*
 * Brings up the DirectSound device, its primary buffer and the 3D listener, keeps them in globals
 * and tears them down again. InitDirectSound has to run first; while the pointers are null, the
 * functions that need them return a failure or a default, or do nothing. Listener settings are
 * mirrored in a record that is sent to the device as a whole, so the setters of single factors
 * update it too. The release takes the objects out of the globals and drops them on a thread, so
 * that a slow driver need not hold up the caller for long.
 */
#include "Engine/SoundDevice.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace
{
DSCAPS g_caps = {sizeof(DSCAPS)};
DS3DLISTENER g_listener = {sizeof(DS3DLISTENER)};
// Kept in the caller's axes, as it was before SetListenerParameters swaps them for DirectSound.
D3DXVECTOR3 g_listenerPosition(0.0f, 0.0f, 0.0f);
// Read at the end of InitDirectSound, not at the moment of muting; unmuting goes back to this
// level.
LONG g_lSavedPrimaryVolume = 0;
bool g_bPrimaryMuted = false;

// Returning TRUE moves the enumeration on to the next device. Null strings are replaced because
// they go to a %s.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(" Sound device: %s\n", description ? description : "");
    LogPrintf(" Device module: %s\n", module ? module : "");
    return TRUE;
}

// Prints what g_caps holds, so the caller fills that record first.
void LogCaps()
{
    LogPrintf(" Sound device parameters:\n");
    const struct { DWORD flag; const char* text; } flags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const auto& f : flags)
        if (g_caps.dwFlags & f.flag)
            LogPrintf("%s", f.text);
    LogPrintf("  supports sample rates from %u Hz to %u Hz\n", static_cast<unsigned>(g_caps.dwMinSecondarySampleRate),
              static_cast<unsigned>(g_caps.dwMaxSecondarySampleRate));
    LogPrintf("  number of unallocated static buffers %u\n", static_cast<unsigned>(g_caps.dwFreeHwMixingStaticBuffers));
    LogPrintf("  maximum number of static buffers %u\n", static_cast<unsigned>(g_caps.dwMaxHwMixingStaticBuffers));
    LogPrintf("  number of unallocated 3-D buffers %u\n", static_cast<unsigned>(g_caps.dwFreeHw3DStaticBuffers));
    LogPrintf("  maximum number of static 3-D buffers %u\n", static_cast<unsigned>(g_caps.dwMaxHw3DStaticBuffers));
    LogPrintf("%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

// Both attempts ask for 3D control, because the listener interface is obtained from this buffer.
// If the first fails, the result of the second is returned.
HRESULT CreatePrimaryBuffer()
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    LogPrintf("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n", DXErrorName(hr));
    // Some drivers refuse volume control on the primary buffer; muting then
    // has no effect, but the sounds still play.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr))
        LogPrintf("  InitDirectSound error: CreateSoundBuffer returned %s\n", DXErrorName(hr));
    return hr;
}

// Takes the pointer by reference, so the caller's own copy is cleared. The message is written
// before the call, so the log shows which object a stuck release is at.
template <class T> void ReleaseLogged(T*& object, const char* message)
{
    if (!object)
        return;
    LogPrintf("%s", message);
    object->Release();
    object = nullptr;
}
}

// The steps build on each other: COM, device, cooperative level, primary buffer, listener, format.
// An early return leaves what was already made in the globals, where ReleaseDirectSound finds it.
HRESULT InitDirectSound(HWND window)
{
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
    {
        LogPrintf("  InitDirectSound error: CoInitialize returned %s\n", DXErrorName(hr));
        return hr;
    }
    DirectSoundEnumerateA(LogSoundDevice, nullptr);

    // The null device identifier picks the default device; the enumeration above merely fills the
    // log.
    hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr))
    {
        LogPrintf("  InitDirectSound error: DirectSoundCreate8 returned %s\n", DXErrorName(hr));
        return hr;
    }
    g_caps = {};
    GetSoundDeviceBufferCaps(&g_caps);
    LogCaps();

    // Setting the format of the primary buffer further down requires at least the priority level.
    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf("  InitDirectSound error: SetCooperativeLevel returned %s\n", DXErrorName(hr));
        return hr;
    }
    hr = CreatePrimaryBuffer();
    if (FAILED(hr))
        return hr;

    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr))
    {
        LogPrintf("  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  DXErrorName(hr));
        return hr;
    }
    g_listener = {};
    g_listener.dwSize = sizeof(g_listener);
    // Starts the record from the device's own values. SetListenerParameters sends the whole
    // record, so without this its first call would overwrite the rolloff and distance factors with
    // zeros. The call needs dwSize filled in beforehand.
    g_pDSListener->GetAllParameters(&g_listener);
    g_listenerPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // Two channels of 2 bytes make a block of 4, and 44100 blocks a second make 176400 bytes.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf("  InitDirectSound error: SetFormat returned %s\n", DXErrorName(hr));
        return hr;
    }
    g_pDSBPrimary->GetVolume(&g_lSavedPrimaryVolume);
    return S_OK;
}

namespace
{
// What a release hands to its thread: the objects are no longer the
// globals' once it starts.
struct SoundDeviceObjects
{
    IDirectSoundBuffer* pPrimary;
    IDirectSound3DListener* pListener;
    IDirectSound8* pDevice;
};

// A device release that outlasted its wait, still going.
HANDLE g_hPendingRelease = nullptr;

// Owns the record it is given and deletes it at the end. It runs as a thread, or as a plain call
// when no thread could be made. The device goes last, after the interfaces that were obtained
// through it.
DWORD WINAPI ReleaseSoundDeviceObjects(void* parameter)
{
    SoundDeviceObjects* objects = static_cast<SoundDeviceObjects*>(parameter);
    ReleaseLogged(objects->pPrimary, " Release g_pDSBPrimary\n");
    ReleaseLogged(objects->pListener, " Release g_pDSListener\n");
    ReleaseLogged(objects->pDevice, " Release g_pDS\n");
    delete objects;
    return 0;
}
}

// Returns S_OK when COM has been closed too, and S_FALSE when the wait ran out and the release
// goes on by itself. S_FALSE also passes SUCCEEDED, so a caller that cares has to compare for it.
HRESULT ReleaseDirectSound(DWORD waitMilliseconds)
{
    // Comes first because TogglePrimaryMute does nothing once the global is cleared, and the muted
    // flag would then stay set with no buffer behind it.
    if (g_bPrimaryMuted)
        TogglePrimaryMute();
    if (g_pDSBPrimary || g_pDSListener || g_pDS)
    {
        // Nothing of the program uses the device any more (sounds and music
        // are gone). Letting go of it may wait for the driver, which can
        // take long: the release runs on a thread of its own and the end of
        // the program waits for it only so long.
        auto* objects = new SoundDeviceObjects{g_pDSBPrimary, g_pDSListener, g_pDS};
        // Cleared before the thread starts, so that GetDirectSound and the others report no device
        // instead of one that is going away.
        g_pDSBPrimary = nullptr;
        g_pDSListener = nullptr;
        g_pDS = nullptr;
        HANDLE thread = CreateThread(nullptr, 0, &ReleaseSoundDeviceObjects, objects, 0, nullptr);
        // Without a thread the release happens here, and the time limit does not apply.
        if (!thread)
            ReleaseSoundDeviceObjects(objects);
        else if (WaitForSingleObject(thread, waitMilliseconds) == WAIT_TIMEOUT)
        {
            LogPrintf(" The sound device is still being released after %u ms: going on without it\n",
                      static_cast<unsigned>(waitMilliseconds));
            // COM stays as it is: the release may still need it.
            if (g_hPendingRelease)
                CloseHandle(g_hPendingRelease);
            // The handle stays open so that IsSoundDeviceReleasePending can ask whether the thread
            // has ended.
            g_hPendingRelease = thread;
            return S_FALSE;
        }
        else
            CloseHandle(thread);
    }
    CoUninitialize();
    return S_OK;
}

bool IsSoundDeviceReleasePending()
{
    // A wait of 0 ms returns at once: a timeout means the thread is still running. Once it has
    // ended, or if no release outlasted its wait, the answer is false.
    return g_hPendingRelease && WaitForSingleObject(g_hPendingRelease, 0) == WAIT_TIMEOUT;
}

IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

void GetSoundDeviceBufferCaps(DSCAPS* caps)
{
    // GetCaps needs the size filled in. Without a device the other fields stay as the caller
    // passed them, which is why InitDirectSound clears g_caps beforehand.
    caps->dwSize = sizeof(DSCAPS);
    if (!g_pDS)
        return;
    HRESULT hr = g_pDS->GetCaps(caps);
    if (FAILED(hr))
    {
        LogPrintf("  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DXErrorName(hr));
        *caps = {};
        caps->dwSize = sizeof(DSCAPS);
    }
}

const DSCAPS& GetSoundDeviceCaps()
{
    return g_caps;
}

std::string DescribeSpeakerConfig(DWORD config)
{
    // The low byte holds the arrangement and the third byte the stereo arc: 0x00140004 splits into
    // 4, stereo, and 0x14, 20 degrees. An arc other than the four tested below adds no second
    // sentence.
    switch (DSSPEAKER_CONFIG(config))
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO:
    {
        std::string text = "The audio is played through stereo speakers.\n";
        const DWORD degrees = DSSPEAKER_GEOMETRY(config);
        if (degrees == 5 || degrees == 10 || degrees == 20 || degrees == 180)
            text += "The speakers are directed over an arc of " + std::to_string(degrees) + " degrees.";
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return "unknown speaker config";
    }
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr))
    {
        LogPrintf("  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DXErrorName(hr));
        return "unknown speaker config";
    }
    return DescribeSpeakerConfig(config);
}

HRESULT SetRolloffFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf("  SetRolloffFactor error: SetRolloffFactor returned %s\n", DXErrorName(hr));
    // The record takes the factor as well; otherwise the next SetListenerParameters would send the
    // old one back to the device.
    g_listener.flRolloffFactor = factor;
    return hr;
}

HRESULT SetDistanceFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf("  SetDistanceFactor error: SetDistanceFactor returned %s\n", DXErrorName(hr));
    g_listener.flDistanceFactor = factor;
    return hr;
}

// Asks the device rather than the record. A result of 0 stands both for a missing listener and for
// a failed query.
float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr))
    {
        LogPrintf("  GetDistanceFactor error: GetDistanceFactor returned %s\n", DXErrorName(hr));
        return 0.0f;
    }
    return factor;
}

// The vectors are converted in place, so the caller gets them back in the sound axes and must not
// pass the same ones again as if unchanged.
HRESULT SetListenerParameters(D3DXVECTOR3& position, D3DXVECTOR3& velocity, D3DXVECTOR3& front,
                              D3DXVECTOR3& top, float dopplerFactor)
{
    g_listenerPosition = position;
    for (D3DXVECTOR3* v : {&position, &velocity, &front, &top})
        SwapToSoundAxes(*v);
    g_listener.vPosition = {position.x, position.y, position.z};
    g_listener.vVelocity = {velocity.x, velocity.y, velocity.z};
    g_listener.vOrientFront = {front.x, front.y, front.z};
    g_listener.vOrientTop = {top.x, top.y, top.z};
    g_listener.flDopplerFactor = dopplerFactor;
    // Tested after the record is filled, so GetListenerRecord and GetListenerPosition give the
    // latest values even without a listener.
    if (!g_pDSListener)
        return E_FAIL;
    return g_pDSListener->SetAllParameters(&g_listener, DS3D_IMMEDIATE);
}

const DS3DLISTENER& GetListenerRecord()
{
    return g_listener;
}

const D3DXVECTOR3& GetListenerPosition()
{
    return g_listenerPosition;
}

void TogglePrimaryMute()
{
    if (!g_pDSBPrimary)
        return;
    if (g_bPrimaryMuted)
    {
        g_pDSBPrimary->SetVolume(g_lSavedPrimaryVolume);
        g_bPrimaryMuted = false;
    }
    else
    {
        // Silences the primary buffer, where the sounds are mixed, and so leaves the volumes of
        // the single sounds alone.
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        g_bPrimaryMuted = true;
    }
}
