#pragma once
// Everything that stands in the scene is an Object: a node of the scene tree
// with a local and a world matrix (row vectors: world = local x parent world,
// translation in the fourth row), an optional keyframe animation of its local
// matrix, modifiers that change its world matrix every frame, a billboard
// mode chosen by its name and free-form JSON metadata. The Scene owns every
// object; an object owns neither its children nor its modifiers.

#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Timer.h"

namespace ScenePack
{
class ObjectProperties;
}
class Camera;
class CLog;
class Object;

// Type codes returned by Object::GetType. In the scene's lookups the code of
// a plain object also stands for "any type".
enum EObjectType
{
    OBJECT_TYPE_GEOM = 0,
    OBJECT_TYPE_LIGHT = 1,
    OBJECT_TYPE_CAMERA = 2,
    OBJECT_TYPE_OBJECT = 3,
    OBJECT_TYPE_ANY = 3,
};

// Changes an object's world matrix once per frame, after the object's own
// update and before its children's. Objects keep plain pointers to their
// modifiers: whoever makes a modifier keeps it alive, and a modifier is never
// deleted through this interface.
class ObjectModifier
{
public:
    virtual void Apply(Object* object) = 0;
    virtual std::string GetTypeName() { return "Undefined"; }

protected:
    ~ObjectModifier() = default;
};

class Object
{
public:
    // A callback at an animation time: (value, object, animation time in s).
    typedef std::function<void(int, Object*, float)> TimedEventFunction;
    struct STimedEvent
    {
        float fTime;  // seconds of key time
        TimedEventFunction fnCallback;
        int iValue;
    };
    // A callback run when sampling lands on a key.
    struct SKeyCallback
    {
        int iKey;
        void (*pfnCallback)();
    };
    // The record GetFirstMatrixFrame fills.
    struct SMatrixFrame
    {
        float fTime;
        D3DXMATRIX Matrix;
    };

    Object();
    explicit Object(const std::string& name);
    explicit Object(const ScenePack::ObjectProperties& props);
    // A copy under a new name, attached to the source's parent.
    Object(const Object& source, const std::string& name);
    Object(const Object& source);
    Object& operator=(const Object& source);

    // Matrices are worked on with aligned 4-float operations.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // ---- virtual operations (slot order matters to derived classes) -------
    virtual int GetType() { return OBJECT_TYPE_OBJECT; }
    virtual bool HasGeometry() { return false; }
    virtual bool TestMaterialFlags() { return false; }
    virtual void Reserved1(int32_t) {}
    virtual void Reserved2(int32_t) {}
    virtual void Reserved3(int32_t) {}
    // Animation step, world = local x parent world, billboard step.
    virtual void Update(const D3DXMATRIX* parentWorld);
    virtual void UpdateMeshAnimation() {}
    virtual ~Object();
    virtual bool IsVisible() { return true; }
    virtual D3DXVECTOR3* GetWorldPosition();
    virtual D3DXVECTOR3* GetLocalPosition();
    // Clears static here and on every descendant.
    virtual void MakeDynamic();
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo();

    // ---- tree ---------------------------------------------------------------
    void AddChild(Object* child);
    // Debug display, modifiers, then every child's mesh animation, Update
    // and subtree, in order. The object itself is not Updated.
    void UpdateSubtree();
    // All children of a node are visited before their own children.
    void ForEachDescendant(const std::function<void(Object*)>& fn);
    const std::string& GetName() const { return m_strName; }
    // Replaces the name only; a scene keeps the key it was registered under.
    void SetName(const std::string& name) { m_strName = name; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_strParentName; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return !m_Children.empty(); }

    // ---- matrices and properties -------------------------------------------
    D3DXMATRIX& GetLocalMatrix() { return m_matLocal; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_matLocal; }
    void SetLocalMatrix(const D3DXMATRIX& m) { m_matLocal = m; }
    D3DXMATRIX& GetWorldMatrix() { return m_matWorld; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_matWorld; }
    void SetWorldMatrix(const D3DXMATRIX& m) { m_matWorld = m; }
    // Writes the local translation and clears static (without MakeDynamic).
    void SetLocalPosition(const D3DXVECTOR3& position);
    void SetStatic(bool value) { m_bStatic = value; }
    bool IsStatic() const { return m_bStatic; }

    void EnableBillboard() { m_bBillboard = true; }
    void SetCameraFacingBillboard() { m_bBillboardAxisLocked = false; }
    bool IsBillboard() const { return m_bBillboard; }
    bool IsBillboardAxisLocked() const { return m_bBillboardAxisLocked; }
    bool IsBillboardUpAxis() const { return m_bBillboardUpAxis; }
    // The camera billboards turn toward: the scene publishes its current
    // camera (possibly null) every frame.
    static void SetBillboardCamera(Camera* camera);
    static Camera* GetBillboardCamera();

    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    // For additions made from inside an Apply: runs from the next subtree
    // update on, after the modifiers already there.
    void AddPendingModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    const std::vector<ObjectModifier*>& GetModifiers() const { return m_Modifiers; }
    // The first modifier whose GetTypeName equals the name, or null.
    ObjectModifier* FindModifier(const std::string& typeName) const;

    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    // ---- keyframe animation ----------------------------------------------------
    // Times in milliseconds unless named otherwise.
    void Play(uint32_t from, uint32_t to, float speed, int32_t loopCount, bool recursive,
              bool rewindAtEnd, float startOffsetMs);
    void PlayBlended(uint32_t from, uint32_t to, float speed, int32_t loopCount, bool recursive,
                     bool rewindAtEnd, float startOffsetMs, float blendDuration);
    void Stop(bool recursive, bool resetToFirstKey);
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed();
    void SetFollowsParent(bool value, bool recursive);
    bool GetFollowsParent() const { return m_bFollowsParent; }
    // This object or any descendant.
    bool IsPlaying() const;
    bool HasAnimation() const { return GetKeyCount() >= 2; }
    int GetKeyCount() const;
    float GetAnimationPositionMs();
    float GetAnimationProgress();
    void AddKey(uint32_t timeMs, const D3DXMATRIX& matrix);
    void ClearKeys();
    void SetReversed(bool value);
    bool IsReversed() const { return m_bReversed; }
    // Private copies of the keys, so changes no longer reach copies.
    void MakeKeysUnique();
    // One record shared by all objects, overwritten by every call.
    const SMatrixFrame* GetFirstMatrixFrame() const;
    void AddTimedEvent(float timeSeconds, const TimedEventFunction& fn, int32_t value);
    void ClearTimedEvents() { m_TimedEvents.clear(); }
    void AddKeyCallback(int32_t keyIndex, void (*callback)());
    void ClearKeyCallbacks() { m_KeyCallbacks.clear(); }

    const D3DXMATRIX& GetKeyMatrix(int i) const { return (*m_pKeyMatrices)[i]; }
    float GetKeyTime(int i) const { return (*m_pKeyTimes)[i]; }
    const std::vector<D3DXMATRIX>& GetKeyMatrices() const { return *m_pKeyMatrices; }
    const std::vector<float>& GetKeyTimes() const { return *m_pKeyTimes; }
    float GetTickInterval() const { return m_fTickInterval; }
    const std::vector<int32_t>& GetKeyTable() const { return m_KeyTable; }
    uint32_t GetAnimTimeStart() const { return m_uAnimTimeStart; }
    uint32_t GetAnimTimeEnd() const { return m_uAnimTimeEnd; }
    void SetAnimTimeEnd(uint32_t ms) { m_uAnimTimeEnd = ms; }
    CLocalTimer& GetAnimationTimer() { return m_AnimTimer; }
    bool IsAnimationRunning() const { return m_bPlaying; }

    // ---- debugging ------------------------------------------------------------
    void DumpTree(const std::string& indent);
    static void DumpMatrix(CLog* log, const D3DXMATRIX& m);
    void DrawDebugInfo();

protected:
    // The per-frame animation step; may rewrite the local matrix.
    void AdvanceAnimation();
    // Builds keys, tick grid and lookup table from the pack's frames
    // (times in ms, matrices row by row).
    void BuildKeys(const std::vector<int32_t>& timesMs, const std::vector<D3DXMATRIX>& matrices);
    void ApplyBillboard();

    D3DXMATRIX m_matLocal;
    D3DXMATRIX m_matWorld;
    D3DXMATRIX m_matBlendFrom;
    bool m_bPlaying = false;
    int32_t m_iLoopCount = 0;
    float m_fAnimLength = 0.0f;
    float m_fAnimStart = 0.0f;
    bool m_bRewindAtEnd = false;
    double m_dLastTimerValue = 0.0;
    CLocalTimer m_AnimTimer;
    bool m_bFollowsParent = true;
    bool m_bBlending = false;
    float m_fBlendDuration = 0.0f;
    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_strName;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_strParentName;
    uint32_t m_uAnimTimeStart = 0;
    uint32_t m_uAnimTimeEnd = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pKeyMatrices;
    std::shared_ptr<std::vector<float>> m_pKeyTimes;
    float m_fTickInterval = 0.0f;
    std::vector<int32_t> m_KeyTable;
    std::vector<SKeyCallback> m_KeyCallbacks;
    bool m_bBillboard = false;
    bool m_bBillboardAxisLocked = true;
    bool m_bBillboardUpAxis = false;
    float m_fLastEventTime = 0.0f;
    std::vector<STimedEvent> m_TimedEvents;
    bool m_bReversed = false;
    bool m_bShowDebugInfo = false;
    nlohmann::json m_Metadata;
};

// Appends root and then, breadth-first, every object below it to out;
// returns out's size. A null root or out appends nothing.
int CollectObjectTree(Object* root, std::vector<Object*>* out);
