// The occluder manager's side that knows geometry objects and cameras: an
// occluder's quad from its first mesh, and the per-frame step with the
// scene's camera.

#include "Engine/Occluder.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

namespace
{
const D3DXMATRIX* OccluderWorld(GeomObject* object)
{
    return object ? &object->GetWorldMatrix() : nullptr;
}
}  // namespace

void COccluderManager::Update(Camera* camera)
{
    if (!camera)
        return;
    const D3DXVECTOR3* position = camera->GetWorldPosition();
    D3DXVECTOR3 eye = position ? *position : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Update(camera->GetFrustumPlanes(), eye, camera, OccluderWorld);
}

void COccluderManager::AddOccluder(GeomObject* object)
{
    if (!object || object->m_Meshes.empty() || !object->m_Meshes[0])
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 boxMin, boxMax, quad[4];
    object->m_Meshes[0]->GetMinCorner(&boxMin, identity);
    object->m_Meshes[0]->GetMaxCorner(&boxMax, identity);
    MakeQuad(boxMin, boxMax, quad);
    AddOccluderQuad(object, quad);
}
