// Geometry objects: construction from the scene pack, copies and clones,
// per-mesh settings and box queries.

#include <cfloat>

#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/OctreeManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SoftwareMesh.h"
#include "Scene.pb.h"

namespace
{
// An inverted box is the neutral start for a search: the first corner replaces both values. An
// object without meshes keeps minimum above maximum, which marks its box as empty.
const D3DXVECTOR3 kEmptyMin(FLT_MAX, FLT_MAX, FLT_MAX);
const D3DXVECTOR3 kEmptyMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);

// Records kept alive for objects that asked for render-time queries.
std::vector<std::shared_ptr<CQueryRenderTimeEntity>>& RenderTimeEntities()
{
    // The list owns the records, and objects hold plain pointers into it. Growing the vector moves
    // only the shared pointers, so those plain pointers stay valid.
    static std::vector<std::shared_ptr<CQueryRenderTimeEntity>> s_Entities;
    return s_Entities;
}

void MinInto(D3DXVECTOR3& into, const D3DXVECTOR3& p)
{
    into.x = std::min(into.x, p.x);
    into.y = std::min(into.y, p.y);
    into.z = std::min(into.z, p.z);
}

void MaxInto(D3DXVECTOR3& into, const D3DXVECTOR3& p)
{
    into.x = std::max(into.x, p.x);
    into.y = std::max(into.y, p.y);
    into.z = std::max(into.z, p.z);
}
}  // namespace

GeomObject::GeomObject(const std::string& name)
    : Object(name), m_vLocalBoxMin(kEmptyMin), m_vLocalBoxMax(kEmptyMax)
{
}

// The first frame supplies the drawable meshes. With several frames, each one, the first included,
// also supplies software meshes that UpdateMeshAnimation blends between. A message without frames
// gives no meshes and an empty box.
GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* scene)
    : Object(message.object()), m_vLocalBoxMin(kEmptyMin), m_vLocalBoxMax(kEmptyMax)
{
    const int frameCount = message.meshframe_size();
    if (frameCount > 1)
        m_MeshFrames.resize(frameCount);
    for (int e = 0; e < frameCount; ++e)
    {
        const ScenePack::MeshFrame& frame = message.meshframe(e);
        // The message counts in milliseconds and the animation in seconds: 1500 becomes 1.5.
        const float time = frame.time() * 0.001f;
        if (e == 0)
        {
            // Meshes of animated objects keep the message's vertex order,
            // which the frames' software meshes follow.
            for (int i = 0; i < frame.mesh_size(); ++i)
                m_Meshes.emplace_back(new Mesh(frame.mesh(i), scene, this, i, frameCount == 1));
        }
        if (frameCount > 1)
        {
            // The player's times and m_MeshFrames grow in step, because the index that Sample
            // returns is used to look up m_MeshFrames.
            m_MeshAnimation.AddFrameTime(time);
            MeshFrame& entry = m_MeshFrames[e];
            entry.m_fTime = time;
            for (int i = 0; i < frame.mesh_size(); ++i)
                entry.m_Meshes.emplace_back(new SoftwareMesh(frame.mesh(i)));
        }
    }
    // Must follow the loop, since the box is measured from the finished meshes.
    m_vLocalBoxMin = GetLocalBoundsMin();
    m_vLocalBoxMax = GetLocalBoundsMax();
}

// Copies every member first, then removes what belongs to the source alone. Parts are dropped
// because they were built with a pointer to the source, and the timing record because its
// measurements are the source's.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshBuffers)
    : GeomObject(source)
{
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
    m_PendingModifiers.clear();
    m_Parts.clear();
    SetName(name);
    m_pRenderTimeEntity = nullptr;

    // The member copy left references to the source's own meshes. Each is replaced by a separate
    // Mesh in both modes, so that setting an owner or material here does not touch the source.
    m_Meshes.clear();
    for (size_t i = 0; i < source.m_Meshes.size(); ++i)
    {
        Mesh* from = source.m_Meshes[i].get();
        Mesh* copy = cloneMeshBuffers ? from->Clone() : new Mesh(*from);
        copy->SetOwner(this, static_cast<uint32_t>(i));
        m_Meshes.emplace_back(copy);
    }
}

GeomObject::~GeomObject() = default;

// Copies this object and, when recursive, its geometry children; children of other types are left
// out. The copy takes part in the scene only when attach is set.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* parent,
                              bool cloneMaterials, bool cloneMeshBuffers, bool attach,
                              bool recursive)
{
    GeomObject* copy = new GeomObject(*this, GetName() + suffix, cloneMeshBuffers);

    // Without a scene there is nowhere to look up or register a material, so cloneMaterials then
    // has no effect.
    if (cloneMaterials && scene)
    {
        for (RefPtr<Mesh>& mesh : copy->m_Meshes)
        {
            Material* material = mesh->GetMaterial();
            if (!material)
                continue;
            const std::string name = material->GetName() + suffix;
            // The lookup by name lets meshes that share a material share its clone too, across
            // recursive calls as well. Two meshes using "Wheel" with suffix "_2" both end with
            // "Wheel_2".
            Material* cloned = scene->FindMaterial(name);
            if (!cloned)
            {
                cloned = new Material(*material, name);
                scene->SetMaterial(name, cloned);
            }
            mesh->SetMaterial(cloned);
        }
    }

    if (attach)
    {
        // Without an explicit parent the copy becomes a sibling of the source.
        Object* newParent = parent ? parent : GetParent();
        if (newParent)
            newParent->AddChild(copy);
    }

    if (recursive)
    {
        for (Object* child : GetChildren())
        {
            // The new copy is passed as parent, so the cloned tree has the shape of the source
            // tree.
            if (child->GetType() == OBJECT_TYPE_GEOM)
                static_cast<GeomObject*>(child)->Clone(suffix, scene, copy, cloneMaterials,
                                                       cloneMeshBuffers, attach, recursive);
        }
    }

    // Comes after the recursion, so child copies are added to the scene before their parent.
    if (scene && attach)
        scene->AddObject(copy);
    return copy;
}

// ---- Object -------------------------------------------------------------------

bool GeomObject::TestMaterialFlags()
{
    // The first mesh alone decides for the whole object.
    if (m_Meshes.empty())
        return false;
    Material* material = m_Meshes[0]->GetMaterial();
    return material && material->HasAlphaMap();
}

D3DXVECTOR3* GeomObject::GetWorldPosition()
{
    // The translation row _41, _42, _43 is read in place as a vector. The caller gets a live
    // pointer, so writing through it moves the object.
    return reinterpret_cast<D3DXVECTOR3*>(&m_matWorld._41);
}

void GeomObject::MakeDynamic()
{
    if (m_pOctreeManager)
        m_pOctreeManager->RemoveStaticObject(this);
    Object::MakeDynamic();
}

// ---- parts and meshes ------------------------------------------------------------

GeomObjectPart* GeomObject::GetPart(unsigned index)
{
    // Creates every missing part up to the index: asking for 3 when only part 0 exists adds 1, 2
    // and 3. The index is not checked against the mesh count. Earlier part pointers survive, as
    // the vector holds shared pointers.
    while (index >= m_Parts.size())
        m_Parts.push_back(
            std::make_shared<GeomObjectPart>(this, static_cast<unsigned>(m_Parts.size())));
    return m_Parts[index].get();
}

Mesh* GeomObject::GetMesh(unsigned part) const
{
    return part < m_Meshes.size() ? m_Meshes[part].get() : nullptr;
}

// The identity matrix keeps the corners in the object's own space.
D3DXVECTOR3 GeomObject::GetLocalBoundsMin() const
{
    D3DXVECTOR3 result = kEmptyMin;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const RefPtr<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        mesh->GetMinCorner(&corner, identity);
        MinInto(result, corner);
    }
    return result;
}

D3DXVECTOR3 GeomObject::GetLocalBoundsMax() const
{
    D3DXVECTOR3 result = kEmptyMax;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const RefPtr<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        mesh->GetMaxCorner(&corner, identity);
        MaxInto(result, corner);
    }
    return result;
}

// Each object applies its own world matrix, so the children's matrices must be current before a
// recursive call. An empty child returns FLT_MAX and leaves the result unchanged. A geometry
// object below a child of another type is not reached.
D3DXVECTOR3 GeomObject::GetWorldBoundsMin(bool recursive)
{
    D3DXVECTOR3 result = kEmptyMin;
    for (const RefPtr<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        mesh->GetMinCorner(&corner, m_matWorld);
        MinInto(result, corner);
    }
    if (recursive)
    {
        for (Object* child : GetChildren())
            if (child->GetType() == OBJECT_TYPE_GEOM)
                MinInto(result, static_cast<GeomObject*>(child)->GetWorldBoundsMin(true));
    }
    return result;
}

D3DXVECTOR3 GeomObject::GetWorldBoundsMax(bool recursive)
{
    D3DXVECTOR3 result = kEmptyMax;
    for (const RefPtr<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        mesh->GetMaxCorner(&corner, m_matWorld);
        MaxInto(result, corner);
    }
    if (recursive)
    {
        for (Object* child : GetChildren())
            if (child->GetType() == OBJECT_TYPE_GEOM)
                MaxInto(result, static_cast<GeomObject*>(child)->GetWorldBoundsMax(true));
    }
    return result;
}

bool GeomObject::IsAnyMeshVisible(bool recompute)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    // The device and the manager's copy must hold the same world matrix before the meshes are
    // tested. Without a device only the copy is set.
    if (IDirect3DDevice9* device = manager->GetDevice())
        device->SetTransform(D3DTS_WORLD, &m_matWorld);
    *manager->GetTransform(D3DTS_WORLD) = m_matWorld;
    bool visible = false;
    // IsVisible stands on the left of the || so that it runs for each mesh, even after one was
    // found visible.
    for (RefPtr<Mesh>& mesh : m_Meshes)
        visible = mesh->IsVisible(recompute) || visible;
    return visible;
}

// ---- settings --------------------------------------------------------------------

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    for (Object* child : GetChildren())
        if (child->GetType() == OBJECT_TYPE_GEOM)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

void GeomObject::ApplyExtraRenderStates(CRenderStateManager* manager)
{
    for (const auto& [state, value] : m_ExtraRenderStates)
        manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
}

void GeomObject::SetCullMode(DWORD mode)
{
    m_dwCullMode = mode;
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->SetCullMode(mode);
}

// Writes to the material, not the mesh, so other objects using that material change too. Clone
// with cloneMaterials avoids the sharing.
void GeomObject::SetAlphaRef(DWORD ref)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaReference(static_cast<int32_t>(ref));
}

void GeomObject::SetMapFrameRate(unsigned rate, int32_t mapSlot)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetMapFrameRate(rate, mapSlot);
}

// Compares pointers, not names. A null oldMaterial selects the meshes that have no material.
void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
}

void GeomObject::SetDumpRenderInfo(bool dump)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->SetDumpRenderInformation(dump);
}

void GeomObject::SetHardwareSkinning(bool enable)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->SetSkinningEnabled(enable);
}

// True only if no mesh has it switched off, and therefore also true for an object without meshes.
bool GeomObject::IsHardwareSkinning() const
{
    for (const RefPtr<Mesh>& mesh : m_Meshes)
        if (!mesh->IsSkinningEnabled())
            return false;
    return true;
}

void GeomObject::BuildTriangleOctrees()
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->BuildTriangleOctree();
}

// The order holds for the given point and the current world matrix; once either changes, it needs
// sorting again.
void GeomObject::SortTriangles(const D3DXVECTOR3& point, bool farthestFirst)
{
    for (RefPtr<Mesh>& mesh : m_Meshes)
        mesh->SortTriangles(point, m_matWorld, farthestFirst);
}

void GeomObject::RemoveMesh(Mesh* mesh)
{
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
    {
        if (it->get() == mesh)
        {
            // The erase invalidates the iterator, hence the immediate return. Later meshes move
            // down one index, which changes what GetMesh returns for them.
            m_Meshes.erase(it);
            return;
        }
    }
}

void GeomObject::AddExcludedLight(Light* light)
{
    m_ExcludedLights.push_back(light);
    m_bUseExcludedLights = true;
}

void GeomObject::EnableRenderTimeQuery()
{
    // Each call makes a fresh record, and the object points to the newest.
    auto entity = std::make_shared<CQueryRenderTimeEntity>();
    entity->m_Begin.reserve(6);
    entity->m_End.reserve(6);
    entity->m_Frequency.reserve(6);
    entity->m_Total.reserve(1);
    RenderTimeEntities().push_back(entity);
    m_pRenderTimeEntity = entity.get();
}
