#pragma once
// The one DirectSound 8 device of the renderer, its primary buffer and the
// 3-D listener. The scene is z-up and DirectSound y-up: every vector handed
// to DirectSound has its y and z exchanged.

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <d3dx9math.h>

#include <string>

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

HRESULT InitDirectSound(HWND window);
// How long the end of the program waits for the sound driver to let go of
// the device.
constexpr DWORD kSoundDeviceReleaseWaitMs = 3000;
// Releases the primary buffer, the listener and the device. The release
// runs on a thread of its own and is waited for at most the time given:
// S_FALSE when it was still going then (it goes on by itself, see
// IsSoundDeviceReleasePending).
HRESULT ReleaseDirectSound(DWORD waitMilliseconds = kSoundDeviceReleaseWaitMs);
// True while a release that outlasted its wait still runs.
bool IsSoundDeviceReleasePending();
IDirectSound8* GetDirectSound();

void GetSoundDeviceBufferCaps(DSCAPS* caps);
// The device's capabilities as InitDirectSound read them; they bound every
// frequency change of a sound.
const DSCAPS& GetSoundDeviceCaps();
std::string GetSoundDeviceSpeakerConfig();
// The sentence for one speaker configuration value.
std::string DescribeSpeakerConfig(DWORD config);

HRESULT SetRolloffFactor(float factor);
HRESULT SetDistanceFactor(float factor);
float GetDistanceFactor();
// Converts the four vectors in place to DirectSound axes and applies the
// whole listener record.
HRESULT SetListenerParameters(D3DXVECTOR3& position, D3DXVECTOR3& velocity, D3DXVECTOR3& front,
                              D3DXVECTOR3& top, float dopplerFactor);
// The listener record last applied, in DirectSound axes.
const DS3DLISTENER& GetListenerRecord();
// Where the listener stands in the scene's axes.
const D3DXVECTOR3& GetListenerPosition();
void TogglePrimaryMute();

// y and z exchanged, in place.
inline void SwapToSoundAxes(D3DXVECTOR3& v)
{
    const float y = v.y;
    v.y = v.z;
    v.z = y;
}
