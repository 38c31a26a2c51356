// Picking and ray tests of geometry objects, their screen rectangle and the
// information the object overlay reads.

#include <cfloat>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/RenderStateManager.h"

const std::string& GeomObject::GetName() const
{
    return Object::GetName();
}

unsigned GeomObject::GetVertexCount()
{
    unsigned count = 0;
    for (RefPtr<Mesh>& mesh : m_Meshes)
        count += mesh->GetVertexCount();
    return count;
}

unsigned GeomObject::GetTriangleCount()
{
    unsigned count = 0;
    for (RefPtr<Mesh>& mesh : m_Meshes)
        count += mesh->GetTriangleCount();
    return count;
}

bool GeomObject::Pick(unsigned x, unsigned y, float* distance)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!device || FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 ||
        viewport.Height == 0)
        return false;

    const D3DXMATRIX& view = *manager->GetTransform(D3DTS_VIEW);
    D3DXMATRIX viewProjection, inverse, inverseView;
    D3DXMatrixMultiply(&viewProjection, &view, manager->GetTransform(D3DTS_PROJECTION));
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) ||
        !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;

    // A point beyond the far plane in clip space; with a perspective
    // projection it lands behind the eye, so the ray runs along -d.
    const D3DXVECTOR3 screen(static_cast<float>(x) / viewport.Width * 2.0f - 1.0f,
                             1.0f - static_cast<float>(y) / viewport.Height * 2.0f, 2.0f);
    D3DXVECTOR3 farPoint, eye;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverse);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXVec3TransformCoord(&eye, &origin, &inverseView);
    const D3DXVECTOR3 d = farPoint - eye;
    const D3DXVECTOR3 direction = -d;

    D3DXVECTOR3 hit;
    bool found = false;
    for (RefPtr<Mesh>& mesh : m_Meshes)
    {
        // The cached frustum result: meshes outside the frustum cost nothing.
        if (mesh->IsCullingEnabled() && !mesh->IsVisible(false))
            continue;
        if (mesh->IntersectRay(&hit, eye, direction, m_matWorld))
        {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    if (distance)
    {
        const D3DXVECTOR3 toHit = hit - eye;
        *distance = D3DXVec3Length(&toHit);
        if (D3DXVec3Dot(&toHit, &d) >= 0.0f)
            *distance = -*distance;
    }
    return true;
}

bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin,
                              const D3DXVECTOR3& direction)
{
    bool found = false;
    float nearest = FLT_MAX;
    D3DXVECTOR3 best;
    for (RefPtr<Mesh>& mesh : m_Meshes)
    {
        D3DXVECTOR3 point;
        if (!mesh->IntersectRay(&point, origin, direction, m_matWorld))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float length = D3DXVec3Length(&offset);
        if (!found || length < nearest)
        {
            found = true;
            nearest = length;
            best = point;
        }
    }
    if (found && hit)
        *hit = best;
    return found;
}

bool GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!camera || !device || FAILED(device->GetViewport(&viewport)) ||
        m_vLocalBoxMin.x > m_vLocalBoxMax.x)
        return false;

    const D3DXPLANE* planes = camera->GetFrustumPlanes();
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera->GetView(), &camera->GetProjection());
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);

    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    bool any = false;
    auto add = [&](const D3DXVECTOR3& p, bool clamp) {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &p, &viewProjection);
        if (clip.w == 0.0f)
            return;
        float x = (clip.x / clip.w * 0.5f + 0.5f) * width;
        float y = (0.5f - clip.y / clip.w * 0.5f) * height;
        if (clamp)
        {
            x = std::clamp(x, 0.0f, width);
            y = std::clamp(y, 0.0f, height);
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        any = true;
    };

    D3DXVECTOR3 corners[8];
    GetBoxCorners(m_vLocalBoxMin, m_vLocalBoxMax, m_matWorld, corners);
    bool inside[8];
    bool allInside = true;
    for (int i = 0; i < 8; ++i)
    {
        inside[i] = IsPointInFrustum(planes, corners[i]);
        allInside = allInside && inside[i];
        if (inside[i])
            add(corners[i], false);
    }
    if (!allInside)
    {
        // Where the edges leaving an inside corner cross the side planes
        // (left, right, top, bottom), in front of the near plane.
        for (const auto& edge : kBoxEdges)
        {
            const int a = inside[edge[0]] ? edge[0] : edge[1];
            const int b = a == edge[0] ? edge[1] : edge[0];
            if (!inside[a] || inside[b])
                continue;
            for (int side = 0; side < 4; ++side)
            {
                const float da = PlaneDistance(planes[side], corners[a]);
                const float db = PlaneDistance(planes[side], corners[b]);
                if (!(da >= 0.0f && db < 0.0f))
                    continue;
                const float t = da / (da - db);
                const D3DXVECTOR3 crossing = corners[a] + (corners[b] - corners[a]) * t;
                if (PlaneDistance(planes[4], crossing) >= 0.0f)
                    add(crossing, true);
            }
        }
    }
    if (!any)
        return false;
    if (minX)
        *minX = x0;
    if (minY)
        *minY = y0;
    if (maxX)
        *maxX = x1;
    if (maxY)
        *maxY = y1;
    return true;
}
