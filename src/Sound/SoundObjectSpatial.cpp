// Where a sound stands and how far it carries: 3-D buffer parameters, the
// scene object it follows, and the per-frame step that repeats sounds and
// silences them by distance.

#include "Engine/SoundObject.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/Object.h"

#include <cfloat>
#include <cmath>

namespace
{
// Set by UpdateAllPositions and applied by ScaleSoundPosition.
float g_fSoundPositionScale = 1.0f;

// Swaps y and z between scene and DirectSound axes: (1, 2, 3) becomes (1, 3, 2). The swap is its
// own inverse, so FromSound does the same.
D3DVECTOR ToSound(const D3DXVECTOR3& v)
{
    return {v.x, v.z, v.y};
}

D3DXVECTOR3 FromSound(const D3DVECTOR& v)
{
    return D3DXVECTOR3(v.x, v.z, v.y);
}
}

D3DXVECTOR3 ScaleSoundPosition(const D3DXVECTOR3& v)
{
    return v * g_fSoundPositionScale;
}

// Stores the real distances even when there is no 3-D buffer and it returns E_FAIL, because
// GetGain works from them. The minimum is raised to FLT_EPSILON to stay above zero.
HRESULT SoundObject::ApplyDistances(float minDistance, float maxDistance, bool logFailure)
{
    m_fMinDistance = std::max(minDistance, FLT_EPSILON);
    m_fMaxDistance = maxDistance;
    // A sound with its own distance gain must not be attenuated twice.
    m_3DParameters.flMinDistance = m_pDistanceGain ? FLT_MAX : m_fMinDistance;
    // With both distances at FLT_MAX the listener is always within the minimum distance, where
    // DirectSound does not attenuate.
    m_3DParameters.flMaxDistance = m_pDistanceGain ? FLT_MAX : m_fMaxDistance;
    if (!m_p3DBuffer)
        return E_FAIL;
    HRESULT hr = m_p3DBuffer->SetAllParameters(&m_3DParameters, DS3D_IMMEDIATE);
    if (FAILED(hr) && logFailure)
        LogPrintf("  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_strName.c_str(), DXErrorName(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                         float minDistance, float maxDistance)
{
    m_vPosition = position;
    m_3DParameters.vPosition = ToSound(position);
    m_3DParameters.vVelocity = ToSound(velocity);
    return ApplyDistances(minDistance, maxDistance, true);
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance)
{
    // ApplyDistances sends the whole parameter block, so the buffer's current position and
    // velocity are fetched first; otherwise older stored values would overwrite them.
    if (m_p3DBuffer)
    {
        m_p3DBuffer->GetPosition(&m_3DParameters.vPosition);
        m_p3DBuffer->GetVelocity(&m_3DParameters.vVelocity);
    }
    return ApplyDistances(minDistance, maxDistance, true);
}

void SoundObject::SetDistancesFrom(const DS3DBUFFER& record)
{
    ApplyDistances(record.flMinDistance, record.flMaxDistance, false);
}

void SoundObject::GetMinMaxDistance(float* minDistance, float* maxDistance) const
{
    *minDistance = m_fMinDistance;
    *maxDistance = m_fMaxDistance;
}

void SoundObject::GetObjectProperties(DS3DBUFFER* record)
{
    if (m_p3DBuffer)
    {
        // DirectSound requires the size to be filled in before the call.
        record->dwSize = sizeof(DS3DBUFFER);
        m_p3DBuffer->GetAllParameters(record);
    }
    if (m_pDistanceGain)
    {
        m_3DParameters.flMinDistance = m_fMinDistance;
        m_3DParameters.flMaxDistance = m_fMaxDistance;
    }
}

// Moves only the DirectSound buffer; m_vPosition, from which Update measures distance, is left to
// the callers.
void SoundObject::SetBufferPosition(const D3DXVECTOR3& position)
{
    if (m_p3DBuffer)
        m_p3DBuffer->SetPosition(position.x, position.z, position.y, DS3D_IMMEDIATE);
}

// For a sound attached to a node this lasts only until the next Update or UpdatePosition, which
// take the node's position again.
void SoundObject::SetPosition(const D3DXVECTOR3& position)
{
    m_vPosition = position;
    SetBufferPosition(position);
}

// Returns the origin when there is no 3-D buffer or the query fails, so callers cannot tell that
// from a sound placed there.
D3DXVECTOR3 SoundObject::GetPosition()
{
    D3DVECTOR v = {};
    if (!m_p3DBuffer || FAILED(m_p3DBuffer->GetPosition(&v)))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return FromSound(v);
}

void SoundObject::SetVelocity(const D3DXVECTOR3& velocity)
{
    if (m_p3DBuffer)
        m_p3DBuffer->SetVelocity(velocity.x, velocity.z, velocity.y, DS3D_IMMEDIATE);
}

D3DXVECTOR3 SoundObject::GetVelocity()
{
    D3DVECTOR v = {};
    if (!m_p3DBuffer || FAILED(m_p3DBuffer->GetVelocity(&v)))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return FromSound(v);
}

void SoundObject::SetConeAngles(UINT inside, UINT outside)
{
    if (m_p3DBuffer)
        m_p3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

bool SoundObject::IsSoftwareBuffer()
{
    return m_pDSBuffer && !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}

// Updates at once so the sound does not wait for the next frame to take the node's place. Null is
// ignored, so this cannot detach a sound.
void SoundObject::AttachToNode(Object* node)
{
    if (!node)
        return;
    m_pNode = node;
    Update();
}

// Returns the earliest created match when several sounds follow the same node.
SoundObject* SoundObject::FindByNode(const Object* node)
{
    for (SoundObject* sound : GetAll())
        if (sound->m_pNode == node)
            return sound;
    return nullptr;
}

void SoundObject::UpdatePosition()
{
    if (m_pNode)
        m_vPosition = *m_pNode->GetWorldPosition();
    SetBufferPosition(m_vPosition);
}

void SoundObject::UpdateAllPositions(float scale)
{
    g_fSoundPositionScale = scale;
    for (SoundObject* sound : GetAll())
        sound->UpdatePosition();
}

// Nothing called from Update, GetGain included, may create or destroy a sound, since that would
// change the list during this walk.
void SoundObject::UpdateAll()
{
    for (SoundObject* sound : GetAll())
        sound->Update();
}

// The order matters: the position is refreshed first because the gain is measured from it, and the
// volume is sent last because it uses the new gain.
void SoundObject::Update()
{
    if (m_pNode)
    {
        m_vPosition = *m_pNode->GetWorldPosition();
        SetBufferPosition(m_vPosition);
    }

    // The count drops when a pass has ended, and PlayBuffer stores the lowered count again. If
    // that call fails, the repeat is still used up.
    if (m_iRepeatsLeft != 0 && !IsPlaying())
    {
        --m_iRepeatsLeft;
        if (m_iRepeatsLeft != 0)
            PlayBuffer(m_iRepeatsLeft);
    }

    // Without its own gain the sound is left to DirectSound's distance attenuation and is not
    // silenced here.
    if (!m_pDistanceGain)
        return;
    const D3DXVECTOR3 offset = m_vPosition - GetListenerPosition();
    m_fGain = m_pDistanceGain->GetGain(D3DXVec3Length(&offset), m_fMinDistance, m_fMaxDistance);
    if (m_fGain > FLT_MIN)
    {
        if (m_bSilenced)
        {
            // Cleared before SetPlayPosition below, which would otherwise treat the sound as still
            // silenced and restart the silence clock.
            m_bSilenced = false;
            const float elapsed = (timeGetTime() - m_dwSilenceStart) / 1000.0f;
            bool resume = true;
            float position = 0.0f;
            // The loop is taken to have run on unheard: a 2 s loop silenced at 1.5 s and heard
            // again 3 s later resumes at 4.5 mod 2, or 0.5 s.
            if (m_bLooping)
                position = m_fDuration > 0.0f ? std::fmod(m_fSilencedPosition + elapsed, m_fDuration) : 0.0f;
            else if (elapsed > m_fDuration - m_fSilencedPosition)
            {
                // It would have ended while nobody could hear it.
                m_bStarted = false;
                // A 2 s sound silenced at 1.5 s has 0.5 s left, so after 1 s it is over. With both
                // flags cleared, the next Update sees it as ended and can start a remaining
                // repeat.
                resume = false;
                if (m_pDSBuffer && m_uSize > 0)
                    m_pDSBuffer->SetCurrentPosition(m_uSize - 1);
            }
            else
                position = m_fSilencedPosition + elapsed;
            if (resume && m_pDSBuffer)
            {
                SetPlayPosition(position);
                // Starts at the lowest volume so no moment is heard at an outdated level.
                // Forgetting the sent attenuation makes the SetVolume at the end send the proper
                // one.
                m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
                m_bAttenuationSent = false;
                m_pDSBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
            }
        }
    }
    else if (!m_bSilenced && m_bStarted)
    {
        // The position and the time are noted so that the resume branch can work out where the
        // sound would be by then.
        m_bSilenced = true;
        m_fSilencedPosition = GetPlayPosition();
        m_dwSilenceStart = timeGetTime();
        if (m_pDSBuffer)
            m_pDSBuffer->Stop();
    }
    SetVolume(m_iVolume);
}
