/*
 * Keeps a copy of the states, transforms, lights and clip plane of one Direct3D 9 device, so that
 * code can read them back and undo changes without asking the device. PushStates opens a save
 * level, and PopStates returns the recorded states to their old values, sending only those that
 * differ. SetDevice must run for a new device and after each reset, since it brings cache and
 * device into agreement; ResetDevice does this itself. Registered device objects are told before a
 * reset. One instance, created on first use, serves the whole process.
 */
#include "Engine/RenderStateManager.h"

#include "Engine/DXError.h"
#include "Engine/DeviceObject.h"
#include "Engine/Log.h"
#include "Engine/StartupOrder.h"
#include "RenderStateTables.h"

#include <d3dx9math.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Constant-initialised, so valid before and after the owner below.
CRenderStateManager* g_pRenderStateManager = nullptr;

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
}

// Destroys the manager at process exit, after the objects built later; it
// releases neither the device nor the registered objects.
struct CRenderStateManagerOwner
{
    ~CRenderStateManagerOwner()
    {
        delete g_pRenderStateManager;
        g_pRenderStateManager = nullptr;
    }
};
static CRenderStateManagerOwner g_RenderStateManagerOwner TW_STARTUP(STARTUP_RENDER_STATE_MANAGER);

CRenderStateManager* CRenderStateManager::Instance()
{
    if (!g_pRenderStateManager)
        g_pRenderStateManager = new CRenderStateManager;
    return g_pRenderStateManager;
}

// Never creates a manager, so code that runs at process exit, after the owner has deleted it, gets
// null instead of a new one.
CRenderStateManager* CRenderStateManager::InstanceIfExists()
{
    return g_pRenderStateManager;
}

CRenderStateManager::CRenderStateManager()
{
    // Zeroing the whole structures also empties their save levels and clears the changed flags,
    // the condition PushStates relies on when it opens a level.
    std::memset(&m_StageStates, 0, sizeof(m_StageStates));
    std::memset(&m_SamplerStates, 0, sizeof(m_SamplerStates));
    std::memset(&m_RenderStates, 0, sizeof(m_RenderStates));
    // A fresh device holds identity transforms.
    for (D3DXMATRIX& m : m_Transforms)
        D3DXMatrixIdentity(&m);
}

CRenderStateManager::~CRenderStateManager() = default;

void CRenderStateManager::Refuse(ERefusal kind, unsigned a, unsigned b)
{
    // The kind goes into the top byte and a starts at bit 28, above the small values of b. Each
    // key is logged once, so a bad call repeated on every draw does not flood the log.
    uint64_t key = (uint64_t(kind) << 56) ^ (uint64_t(a) << 28) ^ b;
    if (!m_RefusedStates.insert(key).second)
        return;
    switch (kind)
    {
    case REFUSE_RENDER_STATE:
        LogPrintf("CRenderStateManager: render state %u is out of range and was not set\n", a);
        break;
    case REFUSE_STAGE_STATE:
        LogPrintf("CRenderStateManager: texture stage %u state %u is out of range and was not set\n", a, b);
        break;
    case REFUSE_SAMPLER_STATE:
        LogPrintf("CRenderStateManager: sampler %u state %u is out of range and was not set\n", a, b);
        break;
    case REFUSE_LIGHT:
        LogPrintf("CRenderStateManager: light %u is out of range\n", a);
        break;
    case REFUSE_PUSH:
        LogPrintf("CRenderStateManager: PushStates beyond %u nested levels ignored\n", a);
        break;
    case REFUSE_POP:
        LogPrintf("CRenderStateManager: PopStates without PushStates ignored\n");
        break;
    }
}

// ---- device -----------------------------------------------------------------

void CRenderStateManager::SetDevice(IDirect3DDevice9* device)
{
    m_pDevice = device;
    // A new or reset device holds none of the bindings the cache remembers.
    m_Bindings.Forget();
    // With a null device this still fills the listed states from the tables, so the getters have
    // usable values before a device exists.
    SyncStatesWithDevice();
    RestoreLightsAndTransforms();
}

void CRenderStateManager::SyncStatesWithDevice()
{
    using namespace RenderStateTables;
    IDirect3DDevice9* d = m_pDevice;

    // States outside the table: whatever the device holds.
    if (d)
    {
        // This read comes before the table is applied, because the table must win. A state the
        // device refuses to report keeps its cached value.
        for (unsigned s = 0; s < kRenderStates; ++s)
        {
            DWORD v;
            if (SUCCEEDED(d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v)))
                m_RenderStates.Values[s] = v;
        }
    }
    for (size_t i = 0; i < kDefaultRenderStateCount; ++i)
    {
        const TStateValue& e = kDefaultRenderStates[i];
        DWORD v = e.Value;
        // For such an entry the device's value wins, and the table's serves only when there is no
        // device or the read fails.
        if (e.bTakeFromDevice)
        {
            if (!d || FAILED(d->GetRenderState(e.State, &v)))
                v = e.Value;
            m_RenderStates.Values[e.State] = v;
            continue;
        }
        // Written straight into the cache, so no open save level records the change.
        m_RenderStates.Values[e.State] = e.Value;
        if (d)
            d->SetRenderState(e.State, e.Value);
    }

    for (unsigned stage = 0; stage < kMaxTextureStages; ++stage)
    {
        for (unsigned t = 0; t < kTextureStageStates; ++t)
        {
            DWORD* slot = &m_StageStates.Values[stage * kTextureStageStates + t];
            auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(t);
            DWORD v;
            bool fromDevice;
            // A listed state with fromDevice false is forced onto the device. With fromDevice true
            // the device's value is preferred and the listed one is the fallback. An unlisted
            // state that cannot be read leaves its slot as it was.
            bool listed = DefaultTextureStageState(stage, t, &v, &fromDevice);
            if (listed && !fromDevice)
            {
                *slot = v;
                if (d)
                    d->SetTextureStageState(stage, type, v);
            }
            else if (d && SUCCEEDED(d->GetTextureStageState(stage, type, &v)))
                *slot = v;
            else if (listed)
                *slot = v;
        }
    }

    for (unsigned sampler = 0; sampler < kMaxSamplers; ++sampler)
    {
        for (unsigned t = 0; t < kSamplerStates; ++t)
        {
            DWORD* slot = &m_SamplerStates.Values[sampler * kSamplerStates + t];
            auto type = static_cast<D3DSAMPLERSTATETYPE>(t);
            DWORD v;
            bool fromDevice;
            // The default depends on the state alone, not on the sampler, so all samplers start
            // out alike.
            bool listed = DefaultSamplerState(t, &v, &fromDevice);
            if (listed && !fromDevice)
            {
                *slot = v;
                if (d)
                    d->SetSamplerState(sampler, type, v);
            }
            else if (d && SUCCEEDED(d->GetSamplerState(sampler, type, &v)))
                *slot = v;
            else if (listed)
                *slot = v;
        }
    }
}

// A reset clears the device's lights and transforms; the cached ones are
// what the drawing code believes it set, so they go back to the device.
void CRenderStateManager::RestoreLightsAndTransforms()
{
    if (!m_pDevice)
        return;
    // Counted afresh, because lights the device refuses below are dropped from the cache.
    m_iEnabledLightCount = 0;
    for (unsigned i = 0; i < kMaxLights; ++i)
    {
        TLightSlot& slot = m_Lights[i];
        // Direct3D light types start at 1, so type 0 marks a slot that was never given a light.
        if (slot.Light.Type != 0)
            m_pDevice->SetLight(i, &slot.Light);
        // Goes to the device directly: LightEnable would find the cached flag already set and send
        // nothing. A refused light is marked off so that the flag and the count match the device.
        if (slot.bEnabled && FAILED(m_pDevice->LightEnable(i, TRUE)))
            slot.bEnabled = FALSE;
        if (slot.bEnabled)
            ++m_iEnabledLightCount;
    }

    static const D3DTRANSFORMSTATETYPE kTypes[] = {
        D3DTS_VIEW,     D3DTS_WORLD,    D3DTS_PROJECTION, D3DTS_WORLD1,   D3DTS_WORLD2,
        D3DTS_WORLD3,   D3DTS_TEXTURE0, D3DTS_TEXTURE1,   D3DTS_TEXTURE2, D3DTS_TEXTURE3,
        D3DTS_TEXTURE4, D3DTS_TEXTURE5, D3DTS_TEXTURE6,   D3DTS_TEXTURE7,
    };
    // Copying a slot onto itself changes nothing, but SetTransform also sends it and applies the
    // near plane adjustment to the projection again. Transforms that share slot 0 are not in the
    // list and are not sent.
    for (D3DTRANSFORMSTATETYPE t : kTypes)
        SetTransform(t, GetTransform(t));

    // The device's clip planes are zero again; the next update loads one.
    m_bTransformsChanged = true;
    m_bWorldClipPlane = true;
}

// All calls share one static structure, so a returned pointer stays valid while its content is
// refreshed by the next call. Without a device, or when the query fails, every capability reads as
// 0.
D3DCAPS9* CRenderStateManager::GetDeviceCaps()
{
    static D3DCAPS9 caps;
    if (!m_pDevice || FAILED(m_pDevice->GetDeviceCaps(&caps)))
        std::memset(&caps, 0, sizeof(caps));
    return &caps;
}

// ---- cached states ------------------------------------------------------------

DWORD CRenderStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    unsigned i = static_cast<unsigned>(state);
    // A result of 0 can mean an index out of range as well as a state that holds 0.
    return i < kRenderStates ? m_RenderStates.Values[i] : 0;
}

DWORD CRenderStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    unsigned t = static_cast<unsigned>(type);
    if (stage >= kMaxTextureStages || t >= kTextureStageStates)
        return 0;
    return m_StageStates.Values[stage * kTextureStageStates + t];
}

DWORD CRenderStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    unsigned t = static_cast<unsigned>(type);
    if (sampler >= kMaxSamplers || t >= kSamplerStates)
        return 0;
    return m_SamplerStates.Values[sampler * kSamplerStates + t];
}

void CRenderStateManager::PushStates()
{
    // Level 0 is the state outside any push, which leaves kSaveLevels - 1 levels to nest.
    if (m_uOverflowLevels > 0 || m_uLevel + 1 >= kSaveLevels)
    {
        // Recorded changes go on into the last level; the matching pop is
        // ignored so that the pairs stay balanced.
        ++m_uOverflowLevels;
        Refuse(REFUSE_PUSH, kSaveLevels - 1, 0);
        return;
    }
    // A level is left empty by the PopStates that closed it (its flags
    // cleared record by record), so opening it touches nothing: clearing
    // every flag here cost about 590 bytes of stores two or three times a
    // draw.
    ++m_uLevel;
}

void CRenderStateManager::PopStates()
{
    // Surplus pushes are the innermost ones, so their pops come first and must be used up before a
    // real level closes.
    if (m_uOverflowLevels > 0)
    {
        --m_uOverflowLevels;
        return;
    }
    if (m_uLevel == 0)
    {
        Refuse(REFUSE_POP, 0, 0);
        return;
    }
    IDirect3DDevice9* d = m_pDevice;
    // One restore routine serves the three caches; send hides how a flat index turns into a device
    // call. The cache is put back even when there is no device.
    auto restore = [this](auto& cache, auto send) {
        auto& l = cache.Levels[m_uLevel];
        for (unsigned i = 0; i < l.uCount; ++i)
        {
            const auto& r = l.Records[i];
            // Clearing the flags of just the recorded entries leaves the level empty for the next
            // PushStates, which does no clearing itself.
            l.Changed[r.uIndex] = 0;
            // A state that was changed and then set back within the level needs no device call:
            // one going from 0 to 1 to 0 is skipped here.
            if (cache.Values[r.uIndex] != r.dwOld)
            {
                cache.Values[r.uIndex] = r.dwOld;
                send(r.uIndex, r.dwOld);
            }
        }
        l.uCount = 0;
    };
    restore(m_RenderStates, [d](unsigned i, DWORD v) {
        if (d)
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), v);
    });
    restore(m_StageStates, [d](unsigned i, DWORD v) {
        // The flat index is stage * kTextureStageStates + type, so division gives the stage and
        // the remainder the type.
        if (d)
            d->SetTextureStageState(i / kTextureStageStates,
                                    static_cast<D3DTEXTURESTAGESTATETYPE>(i % kTextureStageStates), v);
    });
    restore(m_SamplerStates, [d](unsigned i, DWORD v) {
        if (d)
            d->SetSamplerState(i / kSamplerStates,
                               static_cast<D3DSAMPLERSTATETYPE>(i % kSamplerStates), v);
    });
    --m_uLevel;
}

// ---- transforms -----------------------------------------------------------------

unsigned CRenderStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // D3DTS_WORLD and its siblings are macros outside the enumeration.
    const unsigned t = static_cast<unsigned>(type);
    if (t == D3DTS_VIEW)
        return 1;
    if (t == D3DTS_WORLD)
        return 2;
    if (t == D3DTS_PROJECTION)
        return 3;
    if (t == D3DTS_WORLD1)
        return 4;
    if (t == D3DTS_WORLD2)
        return 5;
    if (t == D3DTS_WORLD3)
        return 6;
    // The eight texture transforms have consecutive values and fill slots 7 to 14; D3DTS_TEXTURE3
    // goes to slot 10.
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7)
        return 7 + (t - D3DTS_TEXTURE0);
    // Types without a slot of their own overwrite each other here, so GetTransform returns
    // whichever was set last.
    return 0;  // the shared slot
}

D3DXMATRIX* CRenderStateManager::GetTransform(D3DTRANSFORMSTATETYPE type)
{
    // The pointer leads into the cache. Writing through it neither reaches the device nor marks
    // the clip plane for recomputing; SetTransform does both.
    return &m_Transforms[TransformSlot(type)];
}

void CRenderStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    if (!matrix)
        return;
    D3DXMATRIX& slot = m_Transforms[TransformSlot(type)];
    // The cache keeps the caller's matrix as given; only the matrix sent to the device is
    // adjusted. GetTransform therefore returns the unadjusted projection.
    slot = *matrix;
    const D3DMATRIX* sent = &slot;
    D3DXMATRIX adjusted;
    // A left-handed perspective projection is rebuilt with its near plane
    // pushed out; anything else (an orthographic projection) goes unchanged.
    if (type == D3DTS_PROJECTION && m_fNearPlaneFactor > kEpsilon && std::fabs(slot._33) > kEpsilon &&
        slot._34 == 1.0f && slot._33 != 1.0f)
    {
        // This reverses D3DX's left-handed formulas, _33 = zf / (zf - zn) and _43 = -zn * _33. For
        // zn = 1 and zf = 101 they are 1.01 and -1.01, so zf = -1.01 / -0.01 = 101 and zn = (1 - 1
        // / 1.01) * 101 = 1.
        float zf = slot._43 / (1.0f - slot._33);
        float zn = (1.0f - 1.0f / slot._33) * zf;
        float fov = 2.0f * std::atan(1.0f / slot._22);
        float aspect = slot._22 / slot._11;
        // A degenerate matrix, with _11 = 0 for instance, yields infinite values and is sent
        // unadjusted.
        if (std::isfinite(zf) && std::isfinite(zn) && std::isfinite(aspect))
        {
            // Only the near plane moves: a factor of 0.5 turns a near distance of 1 into 1.5,
            // while field of view, aspect and far plane stay.
            D3DXMatrixPerspectiveFovLH(&adjusted, fov, aspect, zn * (1.0f + m_fNearPlaneFactor), zf);
            sent = &adjusted;
        }
    }
    if (m_pDevice)
        m_pDevice->SetTransform(type, sent);
    // The clip plane is kept in world space, so its clip-space form depends on view and projection
    // but not on the world matrix.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bTransformsChanged = true;
}

void CRenderStateManager::SetProjectionDepthAdjust(float factor)
{
    if (std::fabs(m_fNearPlaneFactor - factor) <= kEpsilon)
        return;
    m_fNearPlaneFactor = factor;
    // The cached projection is unadjusted, so sending it again with a new factor replaces the old
    // adjustment instead of adding to it.
    D3DXMATRIX projection = m_Transforms[TransformSlot(D3DTS_PROJECTION)];
    SetTransform(D3DTS_PROJECTION, &projection);
}

// ---- lights -----------------------------------------------------------------------

HRESULT CRenderStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kMaxLights)
    {
        Refuse(REFUSE_LIGHT, index, 0);
        return D3DERR_INVALIDCALL;
    }
    BOOL value = enable ? TRUE : FALSE;
    TLightSlot& slot = m_Lights[index];
    // An unchanged light succeeds without a device call, even when there is no device.
    if ((slot.bEnabled ? TRUE : FALSE) == value)
        return S_OK;
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->LightEnable(index, value);
    if (FAILED(hr))
        return hr;
    // Flag and count change only after the device has accepted the call, which keeps the count
    // equal to the number of enabled slots.
    slot.bEnabled = value;
    m_iEnabledLightCount += value ? 1 : -1;
    return hr;
}

bool CRenderStateManager::IsLightEnabled(DWORD index) const
{
    return index < kMaxLights && m_Lights[index].bEnabled != 0;
}

HRESULT CRenderStateManager::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (index >= kMaxLights)
    {
        Refuse(REFUSE_LIGHT, index, 0);
        return D3DERR_INVALIDCALL;
    }
    if (!m_pDevice || !light)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_pDevice->SetLight(index, light);
    // Only a light the device accepted is remembered; RestoreLightsAndTransforms sends this copy
    // again after a reset.
    if (SUCCEEDED(hr))
        m_Lights[index].Light = *light;
    return hr;
}

HRESULT CRenderStateManager::GetLight(DWORD index, D3DLIGHT9* light) const
{
    if (index >= kMaxLights || !light)
        return E_FAIL;
    *light = m_Lights[index].Light;
    // The light is copied out even when it is off, and the result tells whether it is enabled, so
    // E_FAIL alone does not mean that nothing was written.
    return m_Lights[index].bEnabled ? S_OK : E_FAIL;
}

// ---- clip plane 0 ---------------------------------------------------------------------

HRESULT CRenderStateManager::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane)
        return D3DERR_INVALIDCALL;
    // The plane is remembered before the device is checked, so without one the call fails but
    // later updates still use the new plane.
    m_bTransformsChanged = true;
    m_ClipPlaneWorld = D3DXPLANE(plane);
    return m_pDevice ? m_pDevice->SetClipPlane(index, plane) : D3DERR_INVALIDCALL;
}

bool CRenderStateManager::IsClipPlaneEnabled() const
{
    // Bit 0 of this state switches plane 0; the other bits belong to further planes.
    return (m_RenderStates.Values[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

// Returns true when the plane was recomputed and false when the stored one still holds.
bool CRenderStateManager::ComputeClipSpacePlane()
{
    if (!m_bTransformsChanged)
        return false;
    D3DXMATRIX viewProjection, inverse, inverseTranspose;
    D3DXMatrixMultiply(&viewProjection, GetTransform(D3DTS_VIEW), GetTransform(D3DTS_PROJECTION));
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // Planes transform by the inverse transpose of the matrix that moves points. If points move by
    // +2 along z, the plane z = 3, stored as (0, 0, 1, -3), must become (0, 0, 1, -5).
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPlaneTransform(&m_ClipPlaneClip, &m_ClipPlaneWorld, &inverseTranspose);
    m_bTransformsChanged = false;
    return true;
}

void CRenderStateManager::ApplyClipSpacePlane()
{
    if (!IsClipPlaneEnabled())
        return;
    ComputeClipSpacePlane();
    // Direct3D 9 reads user clip planes in clip space while a vertex shader is active, and in
    // world space for fixed-function drawing, which ApplyWorldClipPlane serves.
    if (m_pDevice)
        m_pDevice->SetClipPlane(0, m_ClipPlaneClip);
    m_bWorldClipPlane = false;
}

void CRenderStateManager::ApplyWorldClipPlane()
{
    if (!IsClipPlaneEnabled())
        return;
    if (m_pDevice)
        m_pDevice->SetClipPlane(0, m_ClipPlaneWorld);
    m_bWorldClipPlane = true;
}

bool CRenderStateManager::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled() || !m_pDevice)
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_pDevice->GetVertexShader(&shader);
    if (shader)
    {
        // GetVertexShader adds a reference. Only the presence of a shader matters here, so the
        // reference is given back at once.
        shader->Release();
        ComputeClipSpacePlane();
        m_pDevice->SetClipPlane(0, m_ClipPlaneClip);
        // Read before the flag is cleared: the result is true only when this call switches the
        // device from the world plane to the clip-space one.
        bool wasWorld = m_bWorldClipPlane;
        m_bWorldClipPlane = false;
        return wasWorld;
    }
    m_pDevice->SetClipPlane(0, m_ClipPlaneWorld);
    m_bWorldClipPlane = true;
    return false;
}

// ---- device objects -------------------------------------------------------------------

void CRenderStateManager::AddDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.push_back(object);
}

void CRenderStateManager::RemoveDeviceObject(CDeviceObject* object)
{
    // Removes every entry equal to the pointer, so an object that was added twice is gone after
    // one call.
    m_DeviceObjects.remove(object);
}

void CRenderStateManager::NotifyLostDevice()
{
    // A call may register or unregister objects (one device object owning
    // another): walk a copy and skip the ones that are gone by then.
    std::vector<CDeviceObject*> objects(m_DeviceObjects.begin(), m_DeviceObjects.end());
    for (CDeviceObject* object : objects)
    {
        // The pointer is only compared until it is found in the live list, so an object that
        // unregistered and was destroyed during an earlier call is never dereferenced.
        if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
            object->OnLostDevice();
    }
}

bool CRenderStateManager::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters)
{
    // Must come before Reset, which fails while resources in the default pool are still held.
    NotifyLostDevice();
    HRESULT hr = m_pDevice ? m_pDevice->Reset(presentParameters) : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        LogPrintf("FAILED to reset device: %s\n", DXErrorName(hr));
        // Pauses half a second before giving up, so a caller that retries in a loop does not spin.
        Sleep(500);
        return false;
    }
    // The pointer is the same, but the reset put the device's states back to their defaults, so
    // the cache has to be synchronised as for a new device.
    SetDevice(m_pDevice);
    return true;
}
