// One part of a geometry object in the render queue: its sort key and group,
// and its draw with the blend states its transparency asks for.

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"

GeomObjectPart::GeomObjectPart(GeomObject* owner, unsigned partIndex)
    : m_pOwner(owner), m_uPartIndex(partIndex)
{
    Mesh* mesh = owner->GetMesh(partIndex);
    m_bTransparent = mesh && mesh->IsTransparent();
    group = m_bTransparent ? kTransparentGroup : kOpaqueGroup;
}

Mesh* GeomObjectPart::GetMesh() const
{
    return m_pOwner->GetMesh(m_uPartIndex);
}

void GeomObjectPart::UpdateSortKey()
{
    float distance = 0.0f;
    Camera* camera = GetCurrentCamera();
    const D3DXVECTOR3* ownerPosition = m_pOwner->GetWorldPosition();
    if (camera && ownerPosition)
    {
        const D3DXVECTOR3 d = *camera->GetWorldPosition() - *ownerPosition;
        distance = D3DXVec3Length(&d);
    }
    key = ComputeSortKey(distance, m_uPartIndex, m_bTransparent);

    if (m_bTransparent || m_bGroupAssigned)
        return;
    m_bGroupAssigned = true;
    Mesh* mesh = GetMesh();
    const void* buffer = mesh ? static_cast<const void*>(mesh->GetVertexBuffer()) : nullptr;
    group = kOpaqueGroup + GetVertexBufferGroup(buffer);
}

void GeomObjectPart::Render()
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    if (m_bTransparent)
    {
        manager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        manager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        manager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    else
    {
        manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        manager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->RenderPart(manager->GetDevice(), m_uPartIndex);
}
