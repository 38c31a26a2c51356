#pragma once
// The one gateway through which drawing code changes Direct3D 9 device
// state. It keeps a shadow copy of every render state, texture-stage state
// and sampler state and sends a change to the device only when the value
// differs from the copy; PushStates opens a save level whose changes one
// PopStates undoes. Beside the state cache it holds the transforms, the
// fixed-function lights, user clip plane 0, the registered device objects
// with the device reset that walks them, and the video-memory counters.
//
// Everything here runs on the main thread.
//
// Framework contract (device creation and reset):
//  - after creating the device: CRenderStateManager::Instance()->SetDevice(d);
//  - on D3DERR_DEVICENOTRESET: ResetDevice(&presentParameters). It calls
//    CDeviceObject::OnLostDevice of every registered object before
//    IDirect3DDevice9::Reset (also when the reset then fails) and, after a
//    successful reset, brings the cache and the device back in step;
//  - at shutdown the application calls NotifyLostDevice (or OnLostDevice of
//    each object of GetDeviceObjects) before releasing the device.
//
// The cache always matches the device: SetDevice sends the default table
// below to the device, reads every other state back from it, and restores
// the cached lights and transforms, so a later set is never skipped because
// the cache believed the device already held the value.

#include "Engine/DeviceBindings.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <list>
#include <set>
#include <vector>

class CDeviceObject;
class CLightManager;

class CRenderStateManager
{
public:
    static constexpr unsigned kMaxTextureStages = 8;
    static constexpr unsigned kTextureStageStates = 33;  // D3DTEXTURESTAGESTATETYPE 0..32
    static constexpr unsigned kMaxSamplers = 8;
    static constexpr unsigned kSamplerStates = 14;  // D3DSAMPLERSTATETYPE 0..13
    static constexpr unsigned kRenderStates = 210;  // D3DRENDERSTATETYPE 0..209
    static constexpr unsigned kMaxLights = 8;
    static constexpr unsigned kSaveLevels = 11;  // the base level and 10 nested PushStates

    // The manager, made on first call; destroyed at process exit.
    static CRenderStateManager* Instance();
    // The manager when it exists; null before the first Instance call and
    // once it has been destroyed at exit (device objects destroyed later
    // must not make a new one).
    static CRenderStateManager* InstanceIfExists();

    // ---- device ---------------------------------------------------------
    // Stores the device (no reference is taken) and brings cache and device
    // in step: the default table goes into the cache and to the device,
    // every other render, stage and sampler state is read from the device,
    // the cached lights and transforms are sent to it.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // Fills one process-wide D3DCAPS9 from the device (zeroed without one)
    // and returns it; the buffer pools read the same buffer.
    D3DCAPS9* GetDeviceCaps();

    // ---- cached states ---------------------------------------------------
    // A value equal to the cached one sends nothing. Out-of-range states,
    // stages and samplers are refused with a log line (effect files can ask
    // for them).
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Save levels: every state changed after PushStates is put back by the
    // matching PopStates. More than 10 nested levels, or a PopStates without
    // a PushStates, is logged and ignored (the pairs stay balanced).
    void PushStates();
    void PopStates();
    unsigned GetSaveLevel() const { return m_uLevel; }

    // ---- bindings ----------------------------------------------------------
    // Textures, streams, indices, vertex layout, shaders and shader
    // constants, sent only on change inside a drawing span (DeviceBindings.h).
    CDeviceBindings& Bindings() { return m_Bindings; }

    // ---- transforms --------------------------------------------------------
    // Caches the matrix and sends it (always; there is no equality filter).
    // View and projection set the transforms-changed flag.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    // The cached matrix; types without a slot of their own share one scratch
    // slot. Callers may write the cached matrix.
    D3DXMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type);
    // Pushes the near plane of perspective projections out by the factor
    // (0: projections reach the device unchanged).
    void SetProjectionDepthAdjust(float factor);

    // ---- lights ----------------------------------------------------------
    HRESULT LightEnable(DWORD index, BOOL enable);
    int GetEnabledLightCount() const { return m_iEnabledLightCount; }
    bool IsLightEnabled(DWORD index) const;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    // Copies the cached light; S_OK when it is enabled, else E_FAIL.
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    void SetLightManager(CLightManager* manager) { m_pLightManager = manager; }
    CLightManager* GetLightManager() const { return m_pLightManager; }

    // ---- clip plane 0 --------------------------------------------------------
    HRESULT SetClipPlane(DWORD index, const float* plane);
    bool IsClipPlaneEnabled() const;
    void ApplyClipSpacePlane();
    void ApplyWorldClipPlane();
    // Called around each draw: loads plane 0 in clip space while a vertex
    // shader is bound, in world space otherwise. True when a shader draw
    // follows one that used the world-space plane.
    bool UpdateClipPlane();
    void MarkWorldClipPlane() { m_bWorldClipPlane = true; }

    // ---- device objects ----------------------------------------------------
    void AddDeviceObject(CDeviceObject* object);
    void RemoveDeviceObject(CDeviceObject* object);
    // OnLostDevice of every registered object, in registration order. An
    // object unregistered by an earlier call is skipped.
    void NotifyLostDevice();
    const std::list<CDeviceObject*>& GetDeviceObjects() const { return m_DeviceObjects; }
    // Tells the device objects, resets the device and resynchronises the
    // cache. On failure logs "FAILED to reset device: %s\n", waits 500 ms
    // and returns false; the caller tries again on a later frame.
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);

    // ---- video-memory accounting ------------------------------------------
    // Size rules (use no member).
    static UINT GetFormatBytesPerPixel(D3DFORMAT format);
    static UINT GetTextureMemorySize(IDirect3DTexture9* texture);
    static UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);
    static UINT GetSurfaceMemorySize(IDirect3DSurface9* surface);

    // Creation through the manager's device with counting; each returns the
    // result of the call it wraps, and a failure counts nothing.
    HRESULT CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** out, HANDLE* sharedHandle);
    void OnVertexBufferReleased(UINT length);
    HRESULT CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** out, HANDLE* sharedHandle);
    void OnIndexBufferReleased(UINT length);
    // One level, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT whatever is asked.
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out);
    HRESULT CreateRenderTargetTextureD3DX(UINT width, UINT height, UINT levels, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out);
    HRESULT CreateTrackedCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DCubeTexture9** out, HANDLE* sharedHandle);
    // One level, usage 0, D3DPOOL_MANAGED whatever is asked.
    HRESULT CreateCubeTextureD3DX(UINT size, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DCubeTexture9** out);
    // Not multisampled, quality 0, discard, whatever is asked.
    HRESULT CreateTrackedDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                             BOOL discard, IDirect3DSurface9** out,
                                             HANDLE* sharedHandle);
    // The D3DX loaders' argument lists; usage 0, D3DPOOL_MANAGED, colour key
    // 0 and no palette replace the caller's.
    HRESULT CreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** out);
    // One level, usage 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, default filters,
    // colour key 0 and no palette replace the caller's.
    HRESULT CreateTextureFromFileEx(IDirect3DDevice9* device, LPCSTR file, UINT width,
                                    UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                    PALETTEENTRY* palette, IDirect3DTexture9** out);
    HRESULT CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** out);
    // As CreateTextureFromFileEx, from the program's own resources (the
    // module argument is not used).
    HRESULT CreateTextureFromResourceEx(IDirect3DDevice9* device, HMODULE module,
                                        LPCSTR resource, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                        PALETTEENTRY* palette, IDirect3DTexture9** out);
    HRESULT CreateTextureFromResource(HMODULE module, LPCSTR resource, IDirect3DTexture9** out);
    HRESULT CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size,
                                              IDirect3DCubeTexture9** out);

    // Counters in bytes (estimates: released textures are not subtracted).
    UINT GetTotalResourceMemory() const { return m_uTotalBytes; }
    UINT GetVertexBufferBytes() const { return m_uVertexBufferBytes; }
    UINT GetIndexBufferBytes() const { return m_uIndexBufferBytes; }
    UINT GetLoadedTextureBytes() const { return m_uLoadedTextureBytes; }
    UINT GetCreatedTextureBytes() const { return m_uCreatedTextureBytes; }
    // Counts a texture a D3DX loader made; returns the loader's result.
    HRESULT CountLoadedTexture(HRESULT hr, IDirect3DTexture9** texture);
    void AddLoadedTextureBytes(UINT bytes);
    void AddCreatedTextureBytes(UINT bytes);
    // Counting of buffers made elsewhere (the buffer pools).
    void OnVertexBufferCreated(IDirect3DVertexBuffer9* buffer, UINT length);
    void OnIndexBufferCreated(IDirect3DIndexBuffer9* buffer, UINT length);
    // Every buffer ever created through the manager (the lists only grow;
    // entries are not references and may point at released buffers).
    const std::vector<IDirect3DVertexBuffer9*>& GetCreatedVertexBuffers() const { return m_CreatedVertexBuffers; }
    const std::vector<IDirect3DIndexBuffer9*>& GetCreatedIndexBuffers() const { return m_CreatedIndexBuffers; }

    // ---- checks ----------------------------------------------------------
    // Sets random states through the cache and compares the device's values
    // after each step; logs every difference and returns their number.
    unsigned RunSelfTest(unsigned passes = 1000, unsigned steps = 5000, unsigned seed = 1);

    // ---- members read and written directly by the light manager ----------
    struct TLightSlot
    {
        BOOL bEnabled;
        D3DLIGHT9 Light;
    };
    TLightSlot m_Lights[kMaxLights] = {};
    int m_iEnabledLightCount = 0;
    // Set when the view or the projection is written; cleared once the
    // clip-space plane has been computed from them.
    bool m_bTransformsChanged = true;

    ~CRenderStateManager();

private:
    CRenderStateManager();
    CRenderStateManager(const CRenderStateManager&) = delete;
    CRenderStateManager& operator=(const CRenderStateManager&) = delete;
    friend struct CRenderStateManagerOwner;

    // One cache of N 32-bit states with its save levels. Each record list
    // has room for every state once, so recording never allocates.
    template <unsigned N>
    struct TStateCache
    {
        struct TRecord
        {
            uint32_t uIndex;
            DWORD dwOld;
        };
        struct TLevel
        {
            uint8_t Changed[N];
            TRecord Records[N + 1];
            unsigned uCount;
        };
        DWORD Values[N];
        TLevel Levels[kSaveLevels];

        // True when the value differs from the cache (the caller sends it).
        bool Change(unsigned level, unsigned index, DWORD value)
        {
            DWORD old = Values[index];
            if (old == value)
                return false;
            TLevel& l = Levels[level];
            if (!l.Changed[index])
            {
                l.Changed[index] = 1;
                l.Records[l.uCount++] = {index, old};
            }
            Values[index] = value;
            return true;
        }
    };

    enum ERefusal
    {
        REFUSE_RENDER_STATE,
        REFUSE_STAGE_STATE,
        REFUSE_SAMPLER_STATE,
        REFUSE_LIGHT,
        REFUSE_PUSH,
        REFUSE_POP,
    };
    // Logs a refused call, once per kind and numbers.
    void Refuse(ERefusal kind, unsigned a, unsigned b);
    void SyncStatesWithDevice();
    void RestoreLightsAndTransforms();
    bool ComputeClipSpacePlane();
    void AddCounter(UINT& counter, UINT bytes);
    void SubtractCounter(UINT& counter, UINT bytes);
    static unsigned TransformSlot(D3DTRANSFORMSTATETYPE type);

    IDirect3DDevice9* m_pDevice = nullptr;
    TStateCache<kMaxTextureStages * kTextureStageStates> m_StageStates;
    TStateCache<kMaxSamplers * kSamplerStates> m_SamplerStates;
    TStateCache<kRenderStates> m_RenderStates;
    unsigned m_uLevel = 0;
    unsigned m_uOverflowLevels = 0;  // PushStates refused beyond the last level
    std::set<uint64_t> m_RefusedStates;  // each refusal is logged once

    static constexpr unsigned kTransformSlots = 15;
    D3DXMATRIX m_Transforms[kTransformSlots];
    float m_fNearPlaneFactor = 0.0f;

    std::vector<IDirect3DVertexBuffer9*> m_CreatedVertexBuffers;
    std::vector<IDirect3DIndexBuffer9*> m_CreatedIndexBuffers;
    UINT m_uTotalBytes = 0;
    UINT m_uVertexBufferBytes = 0;
    UINT m_uIndexBufferBytes = 0;
    UINT m_uLoadedTextureBytes = 0;
    UINT m_uCreatedTextureBytes = 0;

    CLightManager* m_pLightManager = nullptr;
    std::list<CDeviceObject*> m_DeviceObjects;

    D3DXPLANE m_ClipPlaneClip = {0, 0, 0, 0};
    D3DXPLANE m_ClipPlaneWorld = {0, 0, 0, 0};
    bool m_bWorldClipPlane = true;  // the device holds the world-space plane

    CDeviceBindings m_Bindings;
};

// ---- hot paths ----------------------------------------------------------

inline void CRenderStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    unsigned i = static_cast<unsigned>(state);
    if (i >= kRenderStates)
    {
        Refuse(REFUSE_RENDER_STATE, i, 0);
        return;
    }
    if (m_RenderStates.Change(m_uLevel, i, value) && m_pDevice)
        m_pDevice->SetRenderState(state, value);
}

inline void CRenderStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                      DWORD value)
{
    unsigned t = static_cast<unsigned>(type);
    if (stage >= kMaxTextureStages || t >= kTextureStageStates)
    {
        Refuse(REFUSE_STAGE_STATE, stage, t);
        return;
    }
    if (m_StageStates.Change(m_uLevel, stage * kTextureStageStates + t, value) && m_pDevice)
        m_pDevice->SetTextureStageState(stage, type, value);
}

inline void CRenderStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                                 DWORD value)
{
    unsigned t = static_cast<unsigned>(type);
    if (sampler >= kMaxSamplers || t >= kSamplerStates)
    {
        Refuse(REFUSE_SAMPLER_STATE, sampler, t);
        return;
    }
    if (m_SamplerStates.Change(m_uLevel, sampler * kSamplerStates + t, value) && m_pDevice)
        m_pDevice->SetSamplerState(sampler, type, value);
}

// Free forms on the manager's device (the buffer-creation counting of the
// engine's other modules).
HRESULT CreateTrackedVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** out, HANDLE* sharedHandle);
void OnVertexBufferReleased(UINT length);
HRESULT CreateTrackedIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** out, HANDLE* sharedHandle);
void OnIndexBufferReleased(UINT length);
UINT GetFVFVertexSize(DWORD fvf);
// 2 for D3DFMT_INDEX16, 4 for any other format.
UINT GetIndexSize(D3DFORMAT format);
// Bytes of all mip levels of a texture, and of a cube texture (six faces).
inline UINT GetTextureMemorySize(IDirect3DTexture9* texture)
{
    return CRenderStateManager::GetTextureMemorySize(texture);
}
inline UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    return CRenderStateManager::GetCubeTextureMemorySize(texture);
}
