// The octree manager: which geometry objects are static, their boxes, the
// per-frame test and its flags, exclusions, removal, debug drawing and the
// dump.

#include "Engine/OctreeManager.h"

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/FormatString.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SceneIterator.h"

#include <algorithm>

namespace
{
// Keeps one record per static geometry object, with its world box, and flags as culled those the
// frustum test places outside the view. Build gathers the records from the scene, measures their
// boxes and hands them to the tree of nodes; TestFrustum then clears the flags and lets the tree
// report its verdicts through the marker. The manager owns the records and the nodes only point at
// them, so a record must leave the tree before the tree is used again. Exclusions count only while
// the records are gathered.
void MarkObject(StaticObject* object, bool culled, void*)
{
    if (object->object)
        object->object->SetCulledByOctree(culled);
}

// AddBox is given a centre and a full size, so corners (0,0,0) and (2,4,6) become centre (1,2,3)
// and size (2,4,6).
void AddBoxEdges(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR4& colour)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CDebugInfo::Instance()->AddBox((boxMin + boxMax) * 0.5f, boxMax - boxMin, identity, colour);
}

void DrawEmptyLeaves(const OctreeNode* node)
{
    // Only a leaf is drawn, in red, and only when no object fitted wholly into it.
    if (node->GetChildren().empty())
    {
        if (node->GetObjects().empty())
            AddBoxEdges(node->GetBoxMin(), node->GetBoxMax(), D3DXVECTOR4(1, 0, 0, 1));
        return;
    }
    for (const OctreeNode* child : node->GetChildren())
        DrawEmptyLeaves(child);
}
}  // namespace

COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(new OctreeNode) {}

COctreeManager::~COctreeManager()
{
    // Only the records are deleted here and not the objects behind them, which may already be
    // gone: the scene's destructor deletes its objects before this manager.
    for (StaticObject* object : m_StaticObjects)
        delete object;
    m_StaticObjects.clear();
    m_ExcludedObjects.clear();
    delete m_pRoot;
}

void COctreeManager::Build(int32_t type, int32_t depth)
{
    CollectStaticObjects();
    Rebuild(type, depth);
}

void COctreeManager::Rebuild(int32_t type, int32_t depth)
{
    for (StaticObject* object : m_StaticObjects)
        UpdateBoundingPoints(object);
    BuildTree(type, depth);
}

void COctreeManager::BuildTree(int32_t type, int32_t depth)
{
    m_pRoot->Build(m_StaticObjects, type, nullptr, depth);
}

void COctreeManager::Reset()
{
    // The flags live on the geometry objects and are reached through the records, so they must be
    // cleared before the records go.
    ClearCulled();
    for (StaticObject* object : m_StaticObjects)
        delete object;
    m_StaticObjects.clear();
    delete m_pRoot;
    m_pRoot = new OctreeNode;
}

void COctreeManager::CollectStaticObjects()
{
    if (!m_pScene)
        return;
    std::vector<GeomObject*> bones;
    for (CSceneObjectIterator<GeomObject> it(m_pScene->GetObjects(".*")); !it.IsEnd(); ++it)
    {
        GeomObject* object = *it;
        object->SetOctreeManager(this);
        if (object->m_Meshes.empty() || object->IsBillboard())
            continue;
        bool hasBones = false;
        for (const auto& mesh : object->m_Meshes)
        {
            if (!mesh)
                continue;
            for (uint32_t i = 0; i < mesh->GetBoneCount(); ++i)
            {
                hasBones = true;
                GeomObject* bone = m_pScene->FindGeomObject(mesh->GetBone(i));
                if (bone && std::find(bones.begin(), bones.end(), bone) == bones.end())
                    bones.push_back(bone);
            }
        }
        if (hasBones ||
            std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), object) != m_ExcludedObjects.end())
            continue;
        object->SetStatic(true);
        StaticObject* record = new StaticObject;
        record->object = object;
        m_StaticObjects.push_back(record);
    }
    // Bones turn dynamic only after the loop: one visited after the mesh that names it would
    // otherwise be set static again.
    for (GeomObject* bone : bones)
        bone->MakeDynamic();
    if (GeomObject* root = m_pScene->GetRoot())
        for (Object* child : root->GetChildren())
            if (child && !child->IsStatic())
                child->MakeDynamic();
}

void COctreeManager::UpdateBoundingPoints(StaticObject* record)
{
    GeomObject* object = record->object;
    if (!object || object->m_Meshes.empty())
    {
        LogPrintf("Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  object ? object->Object::GetName().c_str() : "");
        // The record stays in the list with a point box at the origin, which stretches the root
        // box to include the origin.
        record->boxMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        record->boxMin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return;
    }
    record->boxMax = object->GetWorldBoundsMax(false);
    record->boxMin = object->GetWorldBoundsMin(false);
}

// Takes effect at the next CollectStaticObjects; an object already recorded stays recorded.
void COctreeManager::AddExcludedStaticObject(GeomObject* object)
{
    m_ExcludedObjects.push_back(object);
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(name) : nullptr;
    if (!object)
    {
        LogPrintf("Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n", name.c_str());
        return;
    }
    m_ExcludedObjects.push_back(object);
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    auto it = std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                           [object](const StaticObject* record) { return record->object == object; });
    if (it == m_StaticObjects.end())
        return;
    StaticObject* record = *it;
    // The nodes hold the same raw pointer, so it must leave all of them before the delete; the
    // node boxes keep their size.
    m_pRoot->RemoveObject(record);
    m_StaticObjects.erase(it);
    delete record;
    // With its record gone, ClearCulled no longer reaches this object, so a flag left set would
    // stay set.
    if (object)
        object->SetCulledByOctree(false);
}

void COctreeManager::RemoveStaticObject(Object* object)
{
    if (object && object->GetType() == OBJECT_TYPE_GEOM)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::TestFrustum()
{
    TestFrustum(GetCurrentFrustumPlanes());
}

void COctreeManager::TestFrustum(const D3DXPLANE* planes)
{
    // An early return leaves the flags of the previous test as they are. The pointer must lead to
    // six planes, since a node may read that many.
    if (m_StaticObjects.empty() || !m_bEnabled || !planes)
        return;
    // The tree reports nothing for objects that fit only in partly visible nodes, so without this
    // step they would keep an old culled flag.
    ClearCulled();
    m_pRoot->Test(planes, MarkObject, nullptr);
}

void COctreeManager::SetEnabled(bool enabled)
{
    // Once disabled, TestFrustum returns before it clears anything, so objects culled by the last
    // test would stay flagged.
    if (m_bEnabled && !enabled)
        ClearCulled();
    m_bEnabled = enabled;
}

void COctreeManager::ClearCulled()
{
    for (StaticObject* record : m_StaticObjects)
        if (record->object)
            record->object->SetCulledByOctree(false);
}

int COctreeManager::GetCulledCount() const
{
    int count = 0;
    for (const StaticObject* record : m_StaticObjects)
        if (record->object && record->object->IsCulledByOctree())
            ++count;
    return count;
}

void COctreeManager::SetMeshFrustumTest(bool enable)
{
    // Reaches only the meshes of objects recorded at this moment; objects recorded later keep
    // their own setting.
    for (StaticObject* record : m_StaticObjects)
        if (record->object)
            for (auto& mesh : record->object->m_Meshes)
                if (mesh)
                    mesh->SetCullingEnabled(enable);
}

void COctreeManager::DrawDebug()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR4 white(1, 1, 1, 1);
    debug->AddText(200, 100, FormatString("Total object count: %u", static_cast<unsigned>(m_StaticObjects.size())).c_str(), white, false);
    debug->AddText(200, 120, FormatString("Cctree occluded count: %d", GetCulledCount()).c_str(), white, false);
    DrawEmptyLeaves(m_pRoot);
    for (const StaticObject* record : m_StaticObjects)
        AddBoxEdges(record->boxMin, record->boxMax, white);
}

void COctreeManager::DumpStaticObjects()
{
    LogPrintf("==================================================\n");
    LogPrintf("= Scene static objects (%d)\n", static_cast<int>(m_StaticObjects.size()));
    int number = 1;
    for (const StaticObject* record : m_StaticObjects)
        LogPrintf("(% 4i) Static object: \"%s\"\n", number++,
                  record->object ? record->object->Object::GetName().c_str() : "");
    LogPrintf("==================================================\n");
}
