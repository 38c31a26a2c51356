#pragma once
// One loaded scene: every object by its unique name under the root object
// "SceneRoot", the materials by name, the textures made for the scene, the
// lights, the current camera and the managers that cull and light the scene.
// The application makes one Scene, fills it from a scene pack
// (LoadScenePack, then Load), looks objects up by name or pattern and calls
// Update once per frame before it draws the object parts itself.

#include "Engine/EffectManager.h"
#include "Engine/SceneIterator.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Object;
class GeomObject;
class Light;
class Camera;
class Material;
class CLightManager;
class COctreeManager;
class COccluderManager;
class RenderQueueObjectPart;
class TuningControl;
class Effect;

namespace ScenePack
{
class Scene;
}

class Scene : public EffectUpdateObserver
{
public:
    // Told after every item the loader builds; the application redraws its
    // loading screen and pumps its window messages from here.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(int32_t done, int32_t total) = 0;
        virtual ~CLoadingProgressHandler() = default;
    };

    typedef std::function<void(int32_t)> LoadingCallback;
    typedef std::function<void(Object*)> ObjectFunction;
    typedef std::function<void(Object*, int32_t)> ObjectValueFunction;
    typedef void (*MaterialFunction)(Material*);
    typedef void (*MaterialValueFunction)(Material*, int);

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- Objects ---------------------------------------------------------
    // Registers the object under its name (a second one of the same name is
    // logged and left unregistered), hangs a parentless object under
    // SceneRoot, enters geometry parts in the render queue, makes occluders
    // of objects named "...Occluder..." and hands lights to the light
    // manager. Null is ignored.
    void AddObject(Object* object);
    // Unregisters (neither deletes nor detaches) the object.
    void RemoveObject(Object* object);

    GeomObject* GetRoot() const { return m_pRoot; }
    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
    // Replaces the current camera by a controllable camera made from it.
    void UseControlledCamera();
    D3DCOLOR GetAmbient() const { return m_dwAmbient; }
    std::vector<RenderQueueObjectPart*>& GetRenderQueue() { return m_RenderQueue; }
    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetFirstPath() const { return m_strFirstPath; }
    void SetFirstPath(const std::string& path) { m_strFirstPath = path; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

    // --- Lights ----------------------------------------------------------
    // The new manager is not owned; every scene light joins it.
    void SetLightManager(CLightManager* manager);
    CLightManager* GetLightManager() const { return m_pLightManager; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    void EnableAllLights();
    void DisableAllLights();

    // --- Culling ---------------------------------------------------------
    void EnableOcclusion();
    void DisableOcclusion();
    // Collects the static objects and builds the tree: type 1 octree,
    // 2 quadtree; depth levels below the root.
    void BuildOctree(int32_t type, int32_t depth);
    // Forgets the static objects and the tree.
    void ResetOctree();
    void SetOctreeCulling(bool enable);
    void UpdateOctree();
    int GetOctreeCulledCount() const;
    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void RemoveStaticObject(Object* object);
    void DumpStaticObjects();
    COctreeManager* GetOctreeManager() const { return m_pOctreeManager; }
    COccluderManager* GetOccluderManager() const { return m_pOccluderManager; }

    // --- Per frame -------------------------------------------------------
    // Publishes the current camera, updates the object tree, applies the
    // camera and culls with the octree, then the lights and the occluders.
    void Update();
    // A complete generic draw through the render queue.
    void Render();

    // --- Loading ---------------------------------------------------------
    // Parses the pack through the bounds-checked reader and keeps it for
    // Load; returns the number of items Load will report (0 when the pack
    // cannot be opened). A damaged pack is refused with a log line that
    // says where; what was read before the fault is kept. So is a pack
    // with records the builders cannot take, each named in the log; Load
    // leaves those records out.
    int32_t LoadScenePack(const std::string& path);
    // Whether the last pack parsed was missing or refused as damaged: the
    // application then has no scene it can trust.
    bool WasPackRefused() const { return m_bPackRefused; }
    // The pack LoadScenePack parsed from the path, until Load builds it;
    // null when there is none.
    const ScenePack::Scene* GetParsedPack(const std::string& path) const;
    // Builds the pack's textures, materials, lights, geometry objects and
    // cameras into the scene. handler may be null.
    void Load(const std::string& path, CLoadingProgressHandler* handler);
    int32_t GetItemTotal() const { return m_iItemTotal; }
    // Callbacks run with stage 1 before and 0 after each item whose whole
    // name matches the pattern; the same pattern again replaces its
    // callback.
    void AddLoadingCallback(const std::string& pattern, LoadingCallback callback);
    void RunLoadingCallbacks(const std::string& name, int32_t stage);

    // --- Tuning ----------------------------------------------------------
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    void BindLightTuning(const std::string& prefix, TuningControl* tuning);
    void BindMaterialTuning(const std::string& prefix, TuningControl* tuning);
    // Effects were reloaded: call every binding again and bind the
    // materials anew under "Scene.".
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

    // --- Registry --------------------------------------------------------
    // Type 0 GeomObject, 1 Light, 2 Camera; 3 any.
    Object* FindObject(const std::string& name, int type) const;
    GeomObject* FindGeomObject(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    Camera* FindCamera(const std::string& name) const;
    const TSceneObjectMap& GetObjectMap() const { return m_Objects; }
    // The range the object iterator walks; a malformed pattern throws
    // std::regex_error.
    CScenePatternRange GetObjects(const std::string& pattern) const;

    void SetMaterial(const std::string& name, Material* material);
    Material* FindMaterial(const std::string& name) const;
    size_t GetMaterialCount() const { return m_Materials.size(); }
    // The i-th material in name order; i below the count.
    Material* GetMaterialByIndex(size_t index) const;

    // Every registered object (material) in name order whose whole name
    // matches the ECMAScript pattern.
    void ForEachObject(const std::string& pattern, ObjectFunction fn);
    void ForEachObject(const std::string& pattern, ObjectValueFunction fn, int32_t value);
    void ForEachMaterial(const std::string& pattern, MaterialFunction fn);
    void ForEachMaterial(const std::string& pattern, MaterialValueFunction fn, int userData);

    void AddObjectPattern(const std::string& pattern);
    // True when one of the stored patterns matches the whole name.
    bool MatchesObjectPattern(const std::string& name) const;

    // Textures made for the scene, by (name, map id); the scene releases
    // them. Adding under a key that is already there replaces (and
    // releases) the earlier texture.
    void AddCachedTexture(const std::string& name, int32_t mapId, IDirect3DTexture9* texture);
    IDirect3DTexture9* FindCachedTexture(const std::string& name, int32_t mapId) const;

    // Spaces and full stops become underscores (tuning paths).
    static std::string SanitizeName(const std::string& name);

private:
    struct Environment;
    void BuildFromPack(const ScenePack::Scene& pack, CLoadingProgressHandler* handler);
    void LinkNewObjects(const std::multimap<std::string, Object*>& newObjects);
    static D3DCOLOR ColorToD3D(float r, float g, float b, float a);

    std::string m_strPath;
    GeomObject* m_pRoot = nullptr;
    std::vector<Light*> m_Lights;
    Camera* m_pCurrentCamera = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bOwnsLightManager = false;
    CLightManager* m_pLightManager = nullptr;
    D3DCOLOR m_dwAmbient = 0;
    std::map<std::string, LoadingCallback> m_LoadingCallbacks;
    COccluderManager* m_pOccluderManager = nullptr;
    COctreeManager* m_pOctreeManager = nullptr;
    std::vector<RenderQueueObjectPart*> m_RenderQueue;
    std::unordered_map<std::string, ScenePack::Scene*> m_PackCache;
    int32_t m_iItemTotal = 0;
    bool m_bPackRefused = false;
    TuningControl* m_pTuning = nullptr;
    std::string m_strFirstPath;

    // Registry.
    TSceneObjectMap m_Objects;
    std::map<std::string, Material*> m_Materials;
    std::map<std::pair<std::string, int32_t>, IDirect3DTexture9*> m_TextureCache;
    std::vector<std::string> m_ObjectPatterns;

    // What the loader made but could not register (a name already taken)
    // or replaced: kept alive, since meshes and the tree may still point at
    // them, and deleted with the scene.
    std::vector<Object*> m_UnregisteredObjects;
    std::vector<Material*> m_ReplacedMaterials;
};
