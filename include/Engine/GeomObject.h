#pragma once
// Geometry objects: scene objects that own one mesh per part and draw each
// part with their own world transform, render-state overrides and light
// selection; their vertex animation with timed events; the information
// interface the object overlay lists and picks through; their debug drawing.

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Object.h"
#include "Engine/RefCounter.h"
#include "Engine/RenderQueue.h"
#include "Engine/Timer.h"

namespace ScenePack
{
class GeomObject;
}

class Camera;
class COctreeManager;
class CRenderStateManager;
class GeomObject;
class Light;
class Material;
class Mesh;
class Scene;
class SoftwareMesh;

// What the object-information overlay needs of an object without knowing its
// class. Every instance registers itself on construction and leaves the
// registry on destruction.
class CObjectInformation
{
public:
    CObjectInformation();
    CObjectInformation(const CObjectInformation& source);
    CObjectInformation& operator=(const CObjectInformation& source);
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual unsigned GetVertexCount() = 0;
    virtual unsigned GetTriangleCount() = 0;
    virtual D3DXVECTOR3* GetPosition() = 0;
    // Screen position in viewport pixels; distance may be null.
    virtual bool Pick(unsigned x, unsigned y, float* distance) = 0;
    virtual bool IsVisible() = 0;

    // Every registered object, in registration order. The overlay picks only
    // the enabled ones.
    static const std::vector<CObjectInformation*>& GetRegisteredObjects();

    bool m_bEnabled = true;
};

// The clock of a vertex animation over the object's mesh-frame time line.
class MeshAnimationPlayer
{
public:
    MeshAnimationPlayer();

    // Start and end in seconds on the frame time line; a loop count of -1
    // plays for ever. Initial time in seconds on the animation clock.
    void Play(float start, float end, float speed, int32_t loopCount, bool rewindWhenDone,
              float initialTime);
    // The frame pair around the current time: frames frameIndex and
    // frameIndex + 1 blended with factor blend. Only frameIndex is written
    // while the animation is stopped.
    void Sample(unsigned& frameIndex, float& blend, float& time);
    void Stop() { m_bPlaying = false; }
    bool IsPlaying() const { return m_bPlaying; }
    float GetLength() const { return m_fLength; }
    float GetStart() const { return m_fStart; }
    void SetSpeed(float speed) { m_Timer.SetSpeed(speed); }
    void AddFrameTime(float seconds) { m_FrameTimes.push_back(seconds); }
    unsigned GetFrameTimeCount() const { return static_cast<unsigned>(m_FrameTimes.size()); }
    float GetFrameTime(unsigned index) const { return m_FrameTimes[index]; }
    // Drives the clock off another parent (the global timer by default),
    // restarting it at time 0 with speed 1.
    void SetParentTimer(CTimer* parent);
    CLocalTimer& GetTimer() { return m_Timer; }

    float m_fLength = 0.0f;
    float m_fStart = 0.0f;
    int32_t m_iLoopCount = 0;
    bool m_bPlaying = false;
    bool m_bRewindWhenDone = false;
    CLocalTimer m_Timer;
    std::vector<float> m_FrameTimes;
};

// One mesh frame of a vertex animation: its time and one software mesh per
// mesh of the object, in mesh order.
struct MeshFrame
{
    float m_fTime = 0.0f;
    std::vector<RefPtr<SoftwareMesh>> m_Meshes;
};

// A callback fired when the animation time passes a point of its time line.
struct TimedEvent
{
    using Callback = std::function<void(int32_t value, GeomObject* object, float time)>;
    float m_fTime = 0.0f;
    Callback m_Callback;
    int32_t m_iValue = 0;
};

// Timing record an object can carry; nothing fills or reads it yet.
struct CQueryRenderTimeEntity
{
    std::vector<uint64_t> m_Begin;
    std::vector<uint64_t> m_End;
    std::vector<uint64_t> m_Frequency;
    std::vector<uint64_t> m_Total;
    unsigned m_uQueries = 0;
    unsigned m_uFrames = 0;
};

// One part of a geometry object as the render queue sees it.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    GeomObjectPart(GeomObject* owner, unsigned partIndex);
    virtual ~GeomObjectPart() = default;

    void Render() override;
    void UpdateSortKey() override;

    int32_t GetGroup() const { return group; }
    // Fixes the group; UpdateSortKey keeps it from now on.
    void SetGroup(int32_t value)
    {
        group = value;
        m_bGroupAssigned = true;
    }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    bool IsTransparent() const { return m_bTransparent; }
    unsigned GetPartIndex() const { return m_uPartIndex; }
    GeomObject* GetOwner() const { return m_pOwner; }
    Mesh* GetMesh() const;

    // The key and group rules on their own, for a part at the given camera
    // distance. The group of an opaque part comes from its vertex buffer.
    static float ComputeSortKey(float distance, unsigned partIndex, bool transparent);
    // Sequence number of a vertex buffer in first-seen order (process-wide).
    static int32_t GetVertexBufferGroup(const void* vertexBuffer);

    GeomObject* m_pOwner;
    unsigned m_uPartIndex;
    bool m_bGroupAssigned = false;
    bool m_bTransparent = false;
};

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    // An empty object (the scene root).
    explicit GeomObject(const std::string& name);
    // Built from a geometry object of the scene pack.
    GeomObject(const ScenePack::GeomObject& message, Scene* scene);
    // A copy under a new name, sharing the source's mesh buffers or with its
    // own vertex buffers (cloneMeshBuffers). It is not attached anywhere.
    GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshBuffers);
    GeomObject& operator=(const GeomObject&) = delete;
    ~GeomObject() override;

    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMaterials,
                      bool cloneMeshBuffers, bool attach, bool recursive);

    // Object
    int GetType() override { return 0; }
    bool HasGeometry() override { return true; }
    bool TestMaterialFlags() override;
    void UpdateMeshAnimation() override;
    bool IsVisible() override { return m_bVisible; }
    D3DXVECTOR3* GetWorldPosition() override;
    void MakeDynamic() override;

    // CObjectInformation
    const std::string& GetName() const override;
    unsigned GetVertexCount() override;
    unsigned GetTriangleCount() override;
    D3DXVECTOR3* GetPosition() override { return GetWorldPosition(); }
    bool Pick(unsigned x, unsigned y, float* distance) override;

    // RenderQueueObject
    unsigned GetPartCount() override { return static_cast<unsigned>(m_Meshes.size()); }
    GeomObjectPart* GetPart(unsigned index) override;

    // Drawing
    void RenderPart(IDirect3DDevice9* device, unsigned part);
    void RenderDebugInfo(unsigned part);
    // The object RenderPart last made current; null before the first draw.
    static GeomObject* GetCurrentObject();

    // Queries
    Mesh* GetMesh(unsigned part) const;
    D3DXVECTOR3 GetLocalBoundsMin() const;
    D3DXVECTOR3 GetLocalBoundsMax() const;
    D3DXVECTOR3 GetLocalSize() const { return GetLocalBoundsMax() - GetLocalBoundsMin(); }
    D3DXVECTOR3 GetWorldBoundsMin(bool recursive);
    D3DXVECTOR3 GetWorldBoundsMax(bool recursive);
    bool IsAnyMeshVisible(bool recompute);
    // The nearest hit of any mesh with the ray, in world space; hit is left
    // unwritten without one.
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    // Viewport rectangle covered by the part of the world box inside the
    // camera's frustum; false when none of it is inside.
    bool GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY);
    const D3DXVECTOR3& GetBoxMin() const { return m_vLocalBoxMin; }
    const D3DXVECTOR3& GetBoxMax() const { return m_vLocalBoxMax; }

    // Settings
    void SetVisible(bool visible, bool recursive);
    void SetAmbient(D3DCOLOR color)
    {
        m_dwAmbient = color;
        m_bAmbientSet = true;
    }
    void ClearAmbient() { m_bAmbientSet = false; }
    D3DCOLOR GetAmbient() const { return m_dwAmbient; }
    bool HasAmbient() const { return m_bAmbientSet; }
    void SetSrcBlendToDestColor()
    {
        m_dwSrcBlend = D3DBLEND_DESTCOLOR;
        m_bSrcBlendSet = true;
    }
    void SetDestBlendToSrcColor()
    {
        m_dwDestBlend = D3DBLEND_SRCCOLOR;
        m_bDestBlendSet = true;
    }
    void SetFogColor(D3DCOLOR color)
    {
        m_dwFogColor = color;
        m_bFogColorSet = true;
    }
    D3DCOLOR GetFogColor() const { return m_dwFogColor; }
    void EnableAlphaTest()
    {
        m_dwAlphaTestEnable = TRUE;
        m_bAlphaTestEnableSet = true;
    }
    void SetAlphaBlend(bool enable)
    {
        m_bAlphaBlendEnable = enable;
        m_bAlphaBlendEnableSet = true;
    }
    void SetFogEnable(bool enable)
    {
        m_bFogEnable = enable;
        m_bFogEnableSet = true;
    }
    void SetDepthBias(float bias)
    {
        m_fDepthBias = bias;
        m_bDepthBiasSet = true;
    }
    void SetFogDensity(float density)
    {
        m_fFogDensity = density;
        m_bFogDensitySet = true;
    }
    void SetZWriteEnable(DWORD value) { m_dwZWriteEnable = value; }
    void SetRenderState(int32_t state, DWORD value) { m_ExtraRenderStates[state] = value; }
    void RemoveRenderState(int32_t state) { m_ExtraRenderStates.erase(state); }
    void ApplyExtraRenderStates(CRenderStateManager* manager);
    void SetLightRangeTest(bool enable) { m_bLightRangeTest = enable; }
    void EnableOcclusion() { m_bOccludable = true; }
    void DisableOcclusion() { m_bOccludable = false; }
    bool IsOccludable() const { return m_bOccludable; }
    void SetOctreeManager(COctreeManager* manager) { m_pOctreeManager = manager; }
    void SetOctreeCullable(bool cullable) { m_bOctreeCullable = cullable; }
    bool IsOctreeCullable() const { return m_bOctreeCullable; }
    void SetCulledByOctree(bool culled) { m_bCulledByOctree = culled; }
    bool IsCulledByOctree() const { return m_bCulledByOctree; }
    void ShowAllDebugInfo() { m_uDebugFlags |= kDebugAll; }
    void HideAllDebugInfo() { m_uDebugFlags &= ~kDebugAll; }
    void SetDebugFlags(uint32_t flags) { m_uDebugFlags = flags; }
    uint32_t GetDebugFlags() const { return m_uDebugFlags; }
    static void SetDebugAxisLength(float length);
    static float GetDebugAxisLength();
    void SetCullMode(DWORD mode);
    DWORD GetCullMode() const { return m_dwCullMode; }
    void SetAlphaRef(DWORD ref);
    void SetMapFrameRate(unsigned rate, int32_t mapSlot);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    void SetDumpRenderInfo(bool dump);
    void SetHardwareSkinning(bool enable);
    bool IsHardwareSkinning() const;
    void BuildTriangleOctrees();
    void SortTriangles(const D3DXVECTOR3& point, bool farthestFirst);
    void RemoveMesh(Mesh* mesh);
    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    void EnableRenderTimeQuery();
    void DisableRenderTimeQuery() { m_pRenderTimeEntity = nullptr; }
    CQueryRenderTimeEntity* GetRenderTimeEntity() const { return m_pRenderTimeEntity; }

    // Vertex animation and timed events
    void PlayMeshAnimation(unsigned startMs, unsigned endMs, unsigned initialTimeMs, float speed,
                           int32_t loopCount, bool rewindWhenDone);
    void AddMeshFrame(unsigned timeMs, const std::vector<SoftwareMesh*>& meshes);
    unsigned GetFrameCount() const { return static_cast<unsigned>(m_MeshFrames.size()); }
    const MeshFrame& GetFrame(unsigned index) const { return m_MeshFrames[index]; }
    unsigned GetFirstFrameTimeMs() const;
    unsigned GetLastFrameTimeMs() const;
    unsigned GetCurrentFrameTime();
    float GetProgress();
    bool IsPlaying() const { return m_MeshAnimation.IsPlaying(); }
    void SetSpeed(float speed) { m_MeshAnimation.SetSpeed(speed); }
    void AddTimedEvent(float time, const TimedEvent::Callback& callback, int32_t value);
    MeshAnimationPlayer& GetMeshAnimationPlayer() { return m_MeshAnimation; }

    // Where the name label goes for a position given in clip space, on a
    // viewport of the given size, under the label bits of flags.
    struct SLabelPlacement
    {
        bool bDraw = false;
        bool bClamped = false;  // drawn at the screen edge, pink
        unsigned uX = 0;
        unsigned uY = 0;
        float fAlignX = 0.0f;  // 1: anchored at its right edge
        float fAlignY = 0.0f;  // 1: anchored at its bottom edge
    };
    static SLabelPlacement PlaceLabel(const D3DXVECTOR4& clip, float width, float height,
                                      uint32_t flags, int textWidth, int lineHeight);
    // The local box's corners under the matrix: 0-3 on the min-z face and
    // 4-7 on the max-z face, each face (min x, min y), (max x, min y),
    // (max x, max y), (min x, max y).
    static void GetBoxCorners(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                              const D3DXMATRIX& world, D3DXVECTOR3 corners[8]);
    // The twelve box edges as corner index pairs.
    static const int kBoxEdges[12][2];

    // Debug drawing bits.
    static constexpr uint32_t kDebugAxes = 0x01;
    static constexpr uint32_t kDebugBox = 0x02;
    static constexpr uint32_t kDebugLabel = 0x08;
    static constexpr uint32_t kDebugLabelClamped = 0x10;
    static constexpr uint32_t kDebugMesh = 0x20;
    static constexpr uint32_t kDebugAll = 0x3f;

    std::vector<RefPtr<Mesh>> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_bUseExcludedLights = false;
    MeshAnimationPlayer m_MeshAnimation;
    std::vector<MeshFrame> m_MeshFrames;
    bool m_bVisible = true;
    D3DCOLOR m_dwAmbient = 0;
    bool m_bAmbientSet = false;
    DWORD m_dwZWriteEnable = 1;
    float m_fDepthBias = 0.0f;
    bool m_bDepthBiasSet = false;
    DWORD m_dwCullMode = D3DCULL_NONE;
    bool m_bSrcBlendSet = false;
    DWORD m_dwSrcBlend = 0;
    bool m_bDestBlendSet = false;
    DWORD m_dwDestBlend = 0;
    bool m_bFogColorSet = false;
    DWORD m_dwFogColor = 0;
    bool m_bAlphaTestEnableSet = false;
    DWORD m_dwAlphaTestEnable = 0;
    bool m_bAlphaBlendEnableSet = false;
    bool m_bAlphaBlendEnable = false;
    bool m_bFogEnableSet = false;
    bool m_bFogEnable = true;
    float m_fPreviousAnimationTime = 0.0f;
    std::vector<TimedEvent> m_TimedEvents;
    uint32_t m_uDebugFlags = 0;
    bool m_bOccludable = true;
    COctreeManager* m_pOctreeManager = nullptr;
    bool m_bOctreeCullable = true;
    bool m_bCulledByOctree = false;
    D3DXVECTOR3 m_vLocalBoxMin;
    D3DXVECTOR3 m_vLocalBoxMax;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightRangeTest = true;
    bool m_bFogDensitySet = false;
    float m_fFogDensity = 0.0f;
    std::map<int32_t, DWORD> m_ExtraRenderStates;
    CQueryRenderTimeEntity* m_pRenderTimeEntity = nullptr;

private:
    // Member-wise, for the copy under a new name only.
    GeomObject(const GeomObject& source) = default;
    void ApplyRenderStateOverrides(CRenderStateManager* manager);
    // Switches off the lights that must not light this draw; returns them.
    std::vector<Light*> SelectLights(CRenderStateManager* manager);
};
