// The scene: construction and teardown, adding objects, the lights, the
// culling managers and the per-frame update.

#include "Engine/Scene.h"

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/NoiseModifier.h"
#include "Engine/Occluder.h"
#include "Engine/OctreeManager.h"
#include "SceneMeshLinks.h"

#include "Scene.pb.h"

#include <algorithm>

namespace
{
// Occluders are found by name: "Occluder" anywhere in a name of at least
// eight characters.
bool IsOccluderName(const std::string& name)
{
    // The search is case-sensitive: "WallOccluder" matches, "occluder_wall" does not.
    return name.size() >= 8 && name.find("Occluder") != std::string::npos;
}
}  // namespace

Scene::Scene(IDirect3DDevice9* device) : m_pDevice(device)
{
    InstallSceneMeshLinks();
    m_pRoot = new GeomObject("SceneRoot");
    m_pLightManager = new CLightManager;
    // Tells the destructor to delete the light manager; it goes false once SetLightManager puts in
    // one that the caller keeps.
    m_bOwnsLightManager = true;
    m_pOccluderManager = new COccluderManager;
    m_pOctreeManager = new COctreeManager(this);
}

Scene::~Scene()
{
    // The render queue points into the objects' parts.
    m_RenderQueue.clear();
    // Objects go before the managers, because they and their meshes were handed pointers to the
    // octree and occluder managers.
    for (auto& entry : m_Objects)
        delete entry.second;
    m_Objects.clear();
    for (Object* object : m_UnregisteredObjects)
        delete object;
    m_UnregisteredObjects.clear();
    for (auto& entry : m_Materials)
        delete entry.second;
    m_Materials.clear();
    for (Material* material : m_ReplacedMaterials)
        delete material;
    m_ReplacedMaterials.clear();
    for (auto& entry : m_TextureCache)
        if (entry.second)
            entry.second->Release();
    m_TextureCache.clear();
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    m_pLightManager = nullptr;
    delete m_pRoot;
    delete m_pOccluderManager;
    delete m_pOctreeManager;
    // Packs parsed for counting but never loaded would otherwise be lost.
    for (auto& entry : m_PackCache)
        delete entry.second;
    m_PackCache.clear();
}

// Registers the object under its name, hangs it under the root if it has no parent, and enters it
// by type into the render queue or the lights. The first object of a name wins: a second is logged
// and left out of all of these, and the scene does not take ownership of it here.
void Scene::AddObject(Object* object)
{
    if (!object)
        return;
    const std::string& name = object->GetName();
    if (m_Objects.count(name))
    {
        LogPrintf("ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return;
    }
    m_Objects[name] = object;

    // rfind with position 0 tests only the start of the name; "bb2_tree" fails the first test at
    // its third character and reaches the second.
    if (name.rfind("bb_", 0) == 0)
        object->EnableBillboard();
    else if (name.rfind("bb2_", 0) == 0)
    {
        object->EnableBillboard();
        object->SetCameraFacingBillboard();
    }

    // LinkNewObjects attaches an object before adding it, so only one added without a parent goes
    // to the root here.
    if (!object->GetParent())
        m_pRoot->AddChild(object);

    if (object->GetType() == OBJECT_TYPE_GEOM)
    {
        GeomObject* geom = static_cast<GeomObject*>(object);
        if (!geom->m_Meshes.empty())
        {
            for (unsigned i = 0; i < geom->GetPartCount(); ++i)
                m_RenderQueue.push_back(geom->GetPart(i));
            for (auto& mesh : geom->m_Meshes)
                if (mesh)
                    mesh->SetOccluderManager(m_pOccluderManager);
            // This test sits inside the mesh check, so an object without meshes does not become an
            // occluder by its name. An occluder is itself exempt from occlusion and made
            // invisible.
            if (IsOccluderName(static_cast<CObjectInformation*>(geom)->GetName()))
            {
                m_pOccluderManager->AddOccluder(geom);
                geom->DisableOcclusion();
                geom->m_bVisible = false;
            }
        }
    }
    else if (object->GetType() == OBJECT_TYPE_LIGHT)
    {
        Light* light = static_cast<Light*>(object);
        light->SetDevice(m_pDevice);
        light->Enable();
        if (m_pLightManager)
            m_pLightManager->AddLight(light, true);
        m_Lights.push_back(light);
    }
}

// Searches by pointer, since the name may belong to another object. The object is neither deleted
// nor detached from its parent here; once out of the map, the destructor no longer deletes it
// through m_Objects.
void Scene::RemoveObject(Object* object)
{
    for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it)
    {
        if (it->second != object)
            continue;
        m_Objects.erase(it);
        if (object && object->GetType() == OBJECT_TYPE_GEOM)
        {
            GeomObject* geom = static_cast<GeomObject*>(object);
            for (unsigned i = 0; i < geom->GetPartCount(); ++i)
            {
                auto part = std::find(m_RenderQueue.begin(), m_RenderQueue.end(), geom->GetPart(i));
                if (part != m_RenderQueue.end())
                    m_RenderQueue.erase(part);
            }
        }
        return;
    }
}

void Scene::UseControlledCamera()
{
    m_pCurrentCamera = CControlledCamera::Instance(m_pCurrentCamera);
}

// --- Lights ------------------------------------------------------------------

void Scene::SetLightManager(CLightManager* manager)
{
    // Without this check, setting the scene's own manager again would delete it and then go on
    // using it.
    if (manager == m_pLightManager)
        return;
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    m_bOwnsLightManager = false;
    m_pLightManager = manager;
    if (!m_pLightManager)
        return;
    // Lights added earlier are passed on to the new manager, and indices are assigned once after
    // the last.
    for (Light* light : m_Lights)
        m_pLightManager->AddLight(light, false);
    m_pLightManager->AssignIndices();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
    if (m_pLightManager)
        m_pLightManager->AssignIndices();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_Lights)
        light->Disable();
    if (m_pLightManager)
        m_pLightManager->AssignIndices();
}

// --- Culling -----------------------------------------------------------------

void Scene::EnableOcclusion()
{
    m_pOccluderManager->Enable();
}

void Scene::DisableOcclusion()
{
    m_pOccluderManager->Disable();
}

void Scene::BuildOctree(int32_t type, int32_t depth)
{
    m_pOctreeManager->Build(type, depth);
}

void Scene::ResetOctree()
{
    m_pOctreeManager->Reset();
}

void Scene::SetOctreeCulling(bool enable)
{
    m_pOctreeManager->SetEnabled(enable);
}

void Scene::UpdateOctree()
{
    m_pOctreeManager->TestFrustum();
}

int Scene::GetOctreeCulledCount() const
{
    return m_pOctreeManager->GetCulledCount();
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    m_pOctreeManager->AddExcludedStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctreeManager->AddExcludedStaticObject(name);
}

void Scene::RemoveStaticObject(Object* object)
{
    m_pOctreeManager->RemoveStaticObject(object);
}

void Scene::DumpStaticObjects()
{
    m_pOctreeManager->DumpStaticObjects();
}

// --- Per frame ---------------------------------------------------------------

void Scene::Update()
{
    // These are set on the classes, not on this scene, so another scene may have replaced them
    // since the last frame.
    Object::SetBillboardCamera(m_pCurrentCamera);
    EnvironmentMap::SetCamera(m_pCurrentCamera);
    ProjectionMap::SetCamera(m_pCurrentCamera);
    MaxNoiseModifier::SetCamera(m_pCurrentCamera);

    // Cameras added to the scene hang in the tree too, so the tree is updated before the current
    // camera is applied.
    m_pRoot->UpdateSubtree();

    if (m_pCurrentCamera)
    {
        m_pCurrentCamera->Apply(m_pDevice);
        m_pOctreeManager->TestFrustum();
    }
    if (m_pLightManager)
        m_pLightManager->Update(m_pCurrentCamera);
    if (m_pCurrentCamera)
        m_pOccluderManager->Update(m_pCurrentCamera);
}

// Repeats the tree update, camera and culling steps of Update, so culling matches the state at
// drawing time even if objects moved in between. Without a camera the culling is skipped, but the
// parts are still rendered.
void Scene::Render()
{
    if (m_pCurrentCamera)
    {
        Object::SetBillboardCamera(m_pCurrentCamera);
        EnvironmentMap::SetCamera(m_pCurrentCamera);
        ProjectionMap::SetCamera(m_pCurrentCamera);
        MaxNoiseModifier::SetCamera(m_pCurrentCamera);
    }
    m_pRoot->UpdateSubtree();
    if (m_pCurrentCamera)
    {
        m_pCurrentCamera->Apply(m_pDevice);
        m_pOctreeManager->TestFrustum();
        m_pOccluderManager->Update(m_pCurrentCamera);
    }
    if (m_pLightManager)
        m_pLightManager->Update(m_pCurrentCamera);

    // Keys are refreshed before sorting, because DrawsBefore reads them and they must not change
    // while the sort runs.
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->UpdateSortKey();
    // A stable sort keeps parts of equal group and key in their previous order, so they do not
    // swap from frame to frame.
    std::stable_sort(m_RenderQueue.begin(), m_RenderQueue.end(), RenderQueue::DrawsBefore);
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->Render();
}
