// One part of a geometry object in the render queue: its sort key and group,
// and its draw with the blend states its transparency asks for.

#include <cmath>
#include <map>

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

float GeomObjectPart::ComputeSortKey(float distance, unsigned partIndex, bool transparent)
{
    if (std::isnan(distance))
        distance = 0.0f;
    // Parts of one object at one distance keep their part order.
    float sortKey = distance + static_cast<float>(partIndex) * 0.0001f;
    // Ascending order then draws transparent parts back to front.
    return transparent ? -sortKey : sortKey;
}

int32_t GeomObjectPart::GetVertexBufferGroup(const void* vertexBuffer)
{
    // Never cleared: a buffer keeps its number for the life of the process.
    static std::map<const void*, int32_t> s_Sequence;
    auto it = s_Sequence.find(vertexBuffer);
    if (it == s_Sequence.end())
        it = s_Sequence.emplace(vertexBuffer, static_cast<int32_t>(s_Sequence.size())).first;
    return it->second;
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
