// The neutral scene side of a mesh: no owner, an empty scene, no camera
// applied, no occluders. The scene library installs its own links.

#include "Engine/Mesh.h"

namespace
{
// Returned by value so each matrix getter below can give it back in a single expression.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

CMeshSceneLinks g_DefaultLinks;
// Starts at the neutral object, and SetSceneLinks turns null back into it, so code that uses
// GetSceneLinks needs no null check.
CMeshSceneLinks* g_pLinks = &g_DefaultLinks;
}

std::string CMeshSceneLinks::GetOwnerName(const GeomObject*) { return std::string(); }
D3DXMATRIX CMeshSceneLinks::GetOwnerWorldMatrix(const GeomObject*) { return Identity(); }
bool CMeshSceneLinks::IsOwnerOccludable(const GeomObject*) { return true; }
D3DXMATRIX CMeshSceneLinks::GetOwnerBindPose(const GeomObject*) { return Identity(); }
bool CMeshSceneLinks::MatchesObjectPattern(Scene*, const std::string&) { return false; }
// The out parameter is nulled even though the search fails, so a caller that ignores the result
// does not go on with a stale pointer.
bool CMeshSceneLinks::FindMaterial(Scene*, const std::string&, Material** material)
{
    if (material)
        *material = nullptr;
    return false;
}
Object* CMeshSceneLinks::FindObject(Scene*, const std::string&) { return nullptr; }
D3DXMATRIX CMeshSceneLinks::GetObjectWorldMatrix(const Object*) { return Identity(); }
D3DXMATRIX CMeshSceneLinks::GetObjectBindPose(const Object*) { return Identity(); }
// DrawBoneBoxes reuses one vector for all bones; without the clear, a bone would inherit the
// children of the bone before it.
void CMeshSceneLinks::GetChildPositions(const Object*, std::vector<D3DXVECTOR3>& positions) { positions.clear(); }
const D3DXPLANE* CMeshSceneLinks::GetFrustumPlanes() { return nullptr; }
bool CMeshSceneLinks::GetCameraMatrices(const Camera*, D3DXMATRIX*, D3DXMATRIX*) { return false; }
size_t CMeshSceneLinks::GetOccluderVolumeCount(const COccluderManager*) { return 0; }
const D3DXPLANE* CMeshSceneLinks::GetOccluderVolumePlanes(const COccluderManager*, size_t) { return nullptr; }

// Only the pointer is stored and no ownership is taken, so an installed object must live until
// another one, or null, replaces it.
void Mesh::SetSceneLinks(CMeshSceneLinks* links) { g_pLinks = links ? links : &g_DefaultLinks; }
CMeshSceneLinks* Mesh::GetSceneLinks() { return g_pLinks; }
