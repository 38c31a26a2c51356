// The scene's answers to a mesh's questions about its owner, the scene, the
// applied camera and the occluders.

#include "SceneMeshLinks.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Occluder.h"
#include "Engine/Scene.h"

namespace
{
// Multiplies the first-key matrices from the object up through its parents, child on the left as
// Direct3D's row vectors need: for C under B under A the result is C * B * A. A null object skips
// the loop and yields the identity.
D3DXMATRIX BindPose(const Object* object)
{
    D3DXMATRIX pose;
    D3DXMatrixIdentity(&pose);
    for (const Object* at = object; at; at = at->GetParent())
    {
        // Key 0 stands for the rest pose. An object without keys contributes its current local
        // matrix instead, so its part of the result follows later changes to that matrix.
        const D3DXMATRIX& key = at->GetKeyCount() > 0 ? at->GetKeyMatrix(0) : at->GetLocalMatrix();
        pose = pose * key;
    }
    return pose;
}

class CSceneMeshLinks : public CMeshSceneLinks
{
public:
    std::string GetOwnerName(const GeomObject* owner) override
    {
        // The qualified call picks Object's own GetName even if GeomObject declares one of the
        // same name.
        return owner ? owner->Object::GetName() : std::string();
    }
    D3DXMATRIX GetOwnerWorldMatrix(const GeomObject* owner) override
    {
        return owner ? owner->GetWorldMatrix() : CMeshSceneLinks::GetOwnerWorldMatrix(owner);
    }
    // A mesh without an owner counts as occludable.
    bool IsOwnerOccludable(const GeomObject* owner) override { return !owner || owner->IsOccludable(); }
    D3DXMATRIX GetOwnerBindPose(const GeomObject* owner) override { return BindPose(owner); }
    bool MatchesObjectPattern(Scene* scene, const std::string& name) override
    {
        return scene && scene->MatchesObjectPattern(name);
    }
    bool FindMaterial(Scene* scene, const std::string& name, Material** material) override
    {
        Material* found = scene ? scene->FindMaterial(name) : nullptr;
        // Written on failure too, as null, so a caller never keeps an old pointer. Passing null
        // for material just tests whether the name exists.
        if (material)
            *material = found;
        return found != nullptr;
    }
    Object* FindObject(Scene* scene, const std::string& name) override
    {
        return scene ? scene->FindObject(name, OBJECT_TYPE_ANY) : nullptr;
    }
    D3DXMATRIX GetObjectWorldMatrix(const Object* object) override
    {
        return object ? object->GetWorldMatrix() : CMeshSceneLinks::GetObjectWorldMatrix(object);
    }
    D3DXMATRIX GetObjectBindPose(const Object* object) override { return BindPose(object); }
    void GetChildPositions(const Object* object, std::vector<D3DXVECTOR3>& positions) override
    {
        // Clearing first makes a null object give an empty list instead of the previous contents.
        positions.clear();
        if (!object)
            return;
        for (const Object* child : object->GetChildren())
        {
            // The fourth row holds the translation, so these positions are relative to the parent
            // object, not to the world.
            const D3DXMATRIX& m = child->GetLocalMatrix();
            positions.emplace_back(m._41, m._42, m._43);
        }
    }
    const D3DXPLANE* GetFrustumPlanes() override { return GetCurrentFrustumPlanes(); }
    bool GetCameraMatrices(const Camera* camera, D3DXMATRIX* view, D3DXMATRIX* projection) override
    {
        // Without a camera both outputs stay untouched; the caller must test the result before
        // using them.
        if (!camera)
            return false;
        if (view)
            *view = camera->GetView();
        if (projection)
            *projection = camera->GetProjection();
        return true;
    }
    size_t GetOccluderVolumeCount(const COccluderManager* manager) override
    {
        // A disabled manager reports no volumes, which keeps a loop over the count from asking for
        // planes.
        return manager && manager->IsEnabled() ? manager->GetVolumes().size() : 0;
    }
    const D3DXPLANE* GetOccluderVolumePlanes(const COccluderManager* manager, size_t volume) override
    {
        if (!manager || volume >= manager->GetVolumes().size())
            return nullptr;
        return manager->GetVolumes()[volume].planes;
    }
};
}  // namespace

void InstallSceneMeshLinks()
{
    // The static lives until the program ends, so the pointer kept by Mesh stays valid, and a
    // repeated call installs the same object again.
    static CSceneMeshLinks links;
    Mesh::SetSceneLinks(&links);
}
