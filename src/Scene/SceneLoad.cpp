// Loading a scene pack into the scene: parsing (LoadScenePack), then
// building textures, materials, the environment, lights, geometry objects
// and cameras, and wiring the tree by parent names (Load).

#include "Engine/Scene.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Storage.h"
#include "ScenePackReader.h"

#include "Scene.pb.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>

namespace
{
// Puts the folder beside the pack into the storage search, behind the
// built-in resources, where it stays until the program ends: textures that
// materials load later, after a device reset or on first use, still find it.
// A folder already in the search is not added again.
void AddTextureFolder(const std::string& packPath)
{
    if (packPath.size() < 4)
        return;
    std::string folder = packPath.substr(0, packPath.size() - 4) + ".textures";
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    // Never deleted: the main storage points at them until it is destroyed
    // at exit.
    static std::set<std::string>* added = new std::set<std::string>;
    if (!added->insert(folder).second)
        return;
    Storage::CDiskStorage* storage = new Storage::CDiskStorage;
    storage->SetRoot(folder.c_str());
    Storage::CMainStorage::Instance()->AddStorage(storage, false);
}

// The maps of the scene's materials keep their textures in the scene's
// cache and make them on the scene's device.
class CSceneTextureCache : public Map::CTextureCache
{
public:
    explicit CSceneTextureCache(Scene* scene) : m_pScene(scene) {}
    IDirect3DTexture9* FindCachedTexture(const std::string& name, int mapId) override
    {
        return m_pScene->FindCachedTexture(name, mapId);
    }
    void AddCachedTexture(const std::string& name, int mapId, IDirect3DTexture9* texture) override
    {
        m_pScene->AddCachedTexture(name, mapId, texture);
    }
    IDirect3DDevice9* GetDevice() override { return m_pScene->GetDevice(); }

private:
    Scene* m_pScene;
};

// The builders rely on invariants the wire format cannot express; a record
// that breaks one is refused. The parse logs it (see RefusedRecords); the
// build only leaves it out.
template <class Record>
bool Acceptable(const Record& record, bool (*check)(const Record&, std::string*))
{
    return check(record, nullptr);
}

// Logs every record of the pack that breaks what the builders rely on, one
// line each; the number of them.
int LogRefusedRecords(const std::string& path, const ScenePack::Scene& pack)
{
    int refused = 0;
    std::string problem;
    auto report = [&](const char* kind, const std::string& name) {
        LogPrintf("Scene file %s: %s %s refused: %s\n", path.c_str(), kind, name.c_str(), problem.c_str());
        ++refused;
    };
    for (const ScenePack::Light& record : pack.light())
        if (!CheckLight(record, &problem))
            report("light", record.object().name());
    for (const ScenePack::GeomObject& record : pack.geomobject())
        if (!CheckGeomObject(record, &problem))
            report("object", record.object().name());
    for (const ScenePack::Camera& record : pack.camera())
        if (!CheckCamera(record, &problem))
            report("camera", record.object().name());
    return refused;
}
}  // namespace

D3DCOLOR Scene::ColorToD3D(float r, float g, float b, float a)
{
    auto channel = [](float c) -> DWORD {
        if (c >= 1.0f)
            return 255;
        if (c <= 0.0f || c != c)
            return 0;
        return static_cast<DWORD>(c * 255.0f + 0.5f);
    };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

int32_t Scene::LoadScenePack(const std::string& path)
{
    m_iItemTotal = 0;
    m_bPackRefused = true;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(path.c_str());
    if (!file)
        return 0;

    // A built-in pack is handed out in place; a pack on disk is read once.
    // The checked reader walks every byte before the parser builds from it.
    auto pack = std::make_unique<ScenePack::Scene>();
    const int size = file->GetSize();
    const char* data = file->GetData(size);
    if (!data)
        LogPrintf("FAILED to load scene file: %s\n", path.c_str());
    else
        m_bPackRefused = !ParseScenePack(data, static_cast<size_t>(size), path.c_str(), pack.get());
    file->FreeData();
    // A pack that parses but holds records the builders cannot take is
    // damaged as well: those records are named, and the pack counts as
    // refused (the scene would lack them).
    if (!m_bPackRefused && LogRefusedRecords(path, *pack) > 0)
    {
        LogPrintf("Scene pack %s is damaged: records that cannot be built\n", path.c_str());
        m_bPackRefused = true;
    }
    storage->Close(file);

    m_iItemTotal = pack->textureimage_size() + pack->material_size() + pack->geomobject_size() +
                   pack->camera_size() + pack->light_size();
    auto cached = m_PackCache.find(path);
    if (cached != m_PackCache.end())
    {
        delete cached->second;
        cached->second = pack.release();
    }
    else
        m_PackCache[path] = pack.release();
    return m_iItemTotal;
}

const ScenePack::Scene* Scene::GetParsedPack(const std::string& path) const
{
    auto cached = m_PackCache.find(path);
    return cached == m_PackCache.end() ? nullptr : cached->second;
}

struct Scene::Environment
{
    bool bAmbient = false;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
    std::vector<std::string> excluded;

    bool Excludes(const std::string& name) const
    {
        return std::find(excluded.begin(), excluded.end(), name) != excluded.end();
    }
};

void Scene::Load(const std::string& path, CLoadingProgressHandler* handler)
{
    m_strPath = path;
    if (m_strFirstPath.empty())
        m_strFirstPath = path;

    AddTextureFolder(path);
    if (!m_PackCache.count(path))
        LoadScenePack(path);
    auto cached = m_PackCache.find(path);
    if (cached == m_PackCache.end() || !cached->second)
    {
        LogPrintf("FAILED to load scene file: %s\n", path.c_str());
        return;
    }
    std::unique_ptr<ScenePack::Scene> pack(cached->second);
    m_PackCache.erase(cached);
    BuildFromPack(*pack, handler);
    m_pRoot->UpdateSubtree();
}

void Scene::BuildFromPack(const ScenePack::Scene& pack, CLoadingProgressHandler* handler)
{
    int32_t done = 0;
    auto progress = [&]() {
        if (handler)
            handler->OnLoadingProgress(done, m_iItemTotal);
        ++done;
    };

    TextureTable textures;
    CSceneTextureCache textureCache(this);
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        textures[image.name()] = &image;
        progress();
    }

    for (const ScenePack::Material& record : pack.material())
    {
        RunLoadingCallbacks(record.name(), 1);
        Material* material = new Material(record, textures, textureCache);
        Material*& slot = m_Materials[record.name()];
        if (slot && slot != material)
            m_ReplacedMaterials.push_back(slot);
        slot = material;
        RunLoadingCallbacks(record.name(), 0);
        progress();
    }

    std::unique_ptr<Environment> environment;
    if (pack.has_environment())
    {
        environment = std::make_unique<Environment>();
        const ScenePack::Environment& record = pack.environment();
        environment->bAmbient = record.has_ambient();
        environment->r = record.ambient().r();
        environment->g = record.ambient().g();
        environment->b = record.ambient().b();
        environment->excluded.assign(record.ambientexcludedobject().begin(), record.ambientexcludedobject().end());
        m_dwAmbient = ColorToD3D(environment->r, environment->g, environment->b, environment->a);
    }

    std::multimap<std::string, Object*> newObjects;
    std::vector<Light*> lights;
    for (const ScenePack::Light& record : pack.light())
    {
        const std::string& name = record.object().name();
        if (Acceptable(record, CheckLight))
        {
            RunLoadingCallbacks(name, 1);
            Light* light = new Light(record);
            newObjects.emplace(name, light);
            lights.push_back(light);
            RunLoadingCallbacks(name, 0);
        }
        progress();
    }

    for (const ScenePack::GeomObject& record : pack.geomobject())
    {
        const std::string& name = record.object().name();
        if (Acceptable(record, CheckGeomObject))
        {
            RunLoadingCallbacks(name, 1);
            GeomObject* object = new GeomObject(record, this);
            RunLoadingCallbacks(name, 0);
            if (environment && !(environment->bAmbient && environment->Excludes(name)))
                object->SetAmbient(m_dwAmbient);
            for (Light* light : lights)
                if (light->ListsObject(name))
                {
                    object->m_bUseExcludedLights = true;
                    object->AddExcludedLight(light);
                }
            newObjects.emplace(name, object);
        }
        progress();
    }

    for (const ScenePack::Camera& record : pack.camera())
    {
        const std::string& name = record.object().name();
        if (Acceptable(record, CheckCamera))
        {
            RunLoadingCallbacks(name, 1);
            Camera* camera = new Camera(record);
            newObjects.emplace(name, camera);
            RunLoadingCallbacks(name, 0);
            if (!m_pCurrentCamera)
                m_pCurrentCamera = camera;
        }
        progress();
    }

    LinkNewObjects(newObjects);
}

void Scene::LinkNewObjects(const std::multimap<std::string, Object*>& newObjects)
{
    for (const auto& entry : newObjects)
    {
        Object* object = entry.second;
        const std::string& parentName = object->GetParentName();
        Object* parent = nullptr;
        if (!parentName.empty())
        {
            // The first entered of that name, not just any of them.
            auto found = newObjects.lower_bound(parentName);
            if (found != newObjects.end() && found->first == parentName)
                parent = found->second;
            else
                parent = FindObject(parentName, OBJECT_TYPE_ANY);
        }
        // A parent chain that leads back to the object would make the tree
        // a loop, which every tree walk would follow for ever.
        for (Object* up = parent; up; up = up->GetParent())
            if (up == object)
            {
                LogPrintf("ERROR: object \"%s\" would become its own ancestor through \"%s\"; it hangs "
                          "under SceneRoot\n",
                          object->GetName().c_str(), parentName.c_str());
                parent = nullptr;
                break;
            }
        if (!parent)
            parent = m_pRoot;
        parent->AddChild(object);
        AddObject(object);
        if (FindObject(object->GetName(), OBJECT_TYPE_ANY) != object)
            m_UnregisteredObjects.push_back(object);
    }
}

void Scene::AddLoadingCallback(const std::string& pattern, LoadingCallback callback)
{
    m_LoadingCallbacks[pattern] = std::move(callback);
}

void Scene::RunLoadingCallbacks(const std::string& name, int32_t stage)
{
    for (auto& entry : m_LoadingCallbacks)
        if (std::regex_match(name, std::regex(entry.first, std::regex::ECMAScript)))
            entry.second(stage);
}
