#pragma once
// One sound effect held whole in one DirectSound secondary buffer: decoded
// completely at creation, then played once, a number of times or in a loop,
// optionally positional and following a scene object. Every sound object is
// in one process-wide list that the application updates once per frame.

#include "Engine/SoundDevice.h"
#include "Engine/SoundRead.h"

#include <memory>
#include <string>
#include <vector>

class Object;

// Percent 0-100 to DirectSound attenuation in hundredths of a decibel and
// back: 0 % is silence (-10000), 50 % is -1505.
int PercentToAttenuation(int percent);
int AttenuationToPercent(int attenuation);

class SoundObject
{
public:
    // The linear gain at a distance (0 = inaudible), for sounds that fade by
    // their own rule instead of DirectSound's roll-off.
    class CDistanceGain
    {
    public:
        virtual ~CDistanceGain() = default;
        virtual float GetGain(float distance, float minDistance, float maxDistance) = 0;
    };

    // Told after every decoded chunk, so that a loading screen stays alive.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int done, int total) = 0;
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // kind 0 WAV, 1 Ogg; the resource by id, by name when id is 0, else the
    // disk file of that name.
    HRESULT Create(int resourceId, const std::string& name, int kind, bool positional, bool frequencyControl);
    HRESULT CreateStaticBuffer(int resourceId, const std::string& name, int kind, bool positional,
                               bool frequencyControl);
    HRESULT FillBuffer();
    HRESULT RestoreBuffers();
    static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);
    static void SetDefaultDistanceGain(CDistanceGain* gain);

    HRESULT PlayBuffer(bool looping);
    // Plays the sound this many times in a row (0 and 1: once).
    HRESULT PlayBuffer(int repeats);
    // Stops and rewinds the sound and drops the repeats still left.
    HRESULT Stop();
    bool IsPlaying();
    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();
    float GetDuration() const { return m_fDuration; }
    std::string GetName() const { return m_strName; }
    DSBCAPS GetCaps();

    HRESULT SetVolume(int percent);
    int GetVolume();
    void SetVolumeRange(int low, int high);
    void StoreVolumeRange(int low, int high);
    HRESULT ToggleMute();
    static int ToggleMuteAll();
    UINT GetFrequency();
    UINT GetOriginalFrequency() const { return m_uCreationFrequency; }
    void SetFrequency(UINT hz);

    // Vectors in the scene's axes.
    HRESULT SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float minDistance,
                                float maxDistance);
    HRESULT SetObjectProperties(float minDistance, float maxDistance);
    void SetDistancesFrom(const DS3DBUFFER& record);
    void GetMinMaxDistance(float* minDistance, float* maxDistance) const;
    void GetObjectProperties(DS3DBUFFER* record);
    void SetPosition(const D3DXVECTOR3& position);
    D3DXVECTOR3 GetPosition();
    void SetVelocity(const D3DXVECTOR3& velocity);
    D3DXVECTOR3 GetVelocity();
    void SetConeAngles(UINT inside, UINT outside);
    bool Is3D() const { return m_p3DBuffer != nullptr; }
    bool IsSoftwareBuffer();
    void SetDistanceGain(CDistanceGain* gain) { m_pDistanceGain = gain; }

    void AttachToNode(Object* node);
    void DetachFromNode() { m_pNode = nullptr; }
    Object* GetNode() const { return m_pNode; }
    static SoundObject* FindByNode(const Object* node);
    void UpdatePosition();
    static void UpdateAllPositions(float scale);

    // The per-frame step: follow the node, repeat, fade by distance.
    void Update();
    static void UpdateAll();

    static const std::vector<SoundObject*>& GetAll();

private:
    HRESULT ApplyDistances(float minDistance, float maxDistance, bool logFailure);
    HRESULT Play(bool looping);
    void SetBufferPosition(const D3DXVECTOR3& position);

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    IDirectSound3DBuffer* m_p3DBuffer = nullptr;
    DS3DBUFFER m_3DParameters = {};
    UINT m_uSize = 0;
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pReader;
    bool m_bStarted = false;
    std::string m_strName;
    int m_iVolumeLow = 0;
    int m_iVolumeHigh = 100;
    int m_iVolume = 100;
    // The attenuation the buffer was last given through SetVolume; unknown
    // after anything else set it.
    LONG m_lSentAttenuation = 0;
    bool m_bAttenuationSent = false;
    bool m_bMuted = false;
    int m_iRepeatsLeft = 0;
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Object* m_pNode = nullptr;
    UINT m_uCreationFrequency = 0;
    bool m_bLooping = false;
    CDistanceGain* m_pDistanceGain = nullptr;
    float m_fGain = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    bool m_bSilenced = false;
    float m_fSilencedPosition = 0.0f;
    DWORD m_dwSilenceStart = 0;
};

// A vector times the scale last given to SoundObject::UpdateAllPositions.
D3DXVECTOR3 ScaleSoundPosition(const D3DXVECTOR3& v);
