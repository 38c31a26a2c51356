// The geometry of occluders: the quad of an occluder's box, the occlusion
// volume seen from the eye, and the test of a box against the volumes.

#include "Engine/Occluder.h"

#include "PlaneMath.h"

namespace
{
// As D3DXPlaneFromPoints: normal = normalise((b - a) x (c - a)).
D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

// Inside means strictly on the positive side; a corner exactly on the plane does not count.
bool AnyCornerInside(const D3DXPLANE& plane, const D3DXVECTOR3* corners, int count)
{
    for (int i = 0; i < count; ++i)
        if (ScenePlaneSide(plane, corners[i]) > 0.0f)
            return true;
    return false;
}
}  // namespace

void COccluderManager::MakeQuad(const D3DXVECTOR3& m, const D3DXVECTOR3& M, D3DXVECTOR3 quad[4])
{
    quad[0] = D3DXVECTOR3(m.x, m.y, m.z);
    quad[1] = D3DXVECTOR3(m.x, M.y, M.z);
    quad[2] = D3DXVECTOR3(M.x, M.y, M.z);
    quad[3] = D3DXVECTOR3(M.x, m.y, M.z);
}

// The corners must run around the edge of the quad, as each side plane passes through the eye and
// two neighbouring corners. Returns false, with the volume untouched, when the quad lies wholly
// beyond one of the six frustum planes, whose positive sides face inwards.
bool COccluderManager::BuildVolume(const D3DXVECTOR3 w[4], const D3DXPLANE* frustumPlanes,
                                   const D3DXVECTOR3& eye, OccluderRecord* volume)
{
    for (int p = 0; p < 6; ++p)
        if (!AnyCornerInside(frustumPlanes[p], w, 4))
            return false;

    // The winding is chosen so that all five normals point out of the hidden region. For a unit
    // square at z = 0 with w[1] at y = 1 and w[3] at x = 1, this normal is (0, 0, 1). An eye at z
    // = 5 takes the first branch, and the space below z = 0 is hidden; an eye at z = -5 needs
    // every plane reversed.
    D3DXPLANE own = PlaneThrough(w[0], w[3], w[1]);
    if (ScenePlaneSide(own, eye) > 0.0f)
    {
        volume->planes[0] = own;
        volume->planes[1] = PlaneThrough(eye, w[1], w[0]);
        volume->planes[2] = PlaneThrough(eye, w[3], w[2]);
        volume->planes[3] = PlaneThrough(eye, w[2], w[1]);
        volume->planes[4] = PlaneThrough(eye, w[0], w[3]);
    }
    else
    {
        volume->planes[0] = PlaneThrough(w[0], w[1], w[3]);
        volume->planes[1] = PlaneThrough(eye, w[2], w[3]);
        volume->planes[2] = PlaneThrough(eye, w[0], w[1]);
        volume->planes[3] = PlaneThrough(eye, w[1], w[2]);
        volume->planes[4] = PlaneThrough(eye, w[3], w[0]);
    }
    for (int i = 0; i < 4; ++i)
        volume->quad[i] = w[i];
    return true;
}

// The volume is convex, so a box is inside once all eight corners are. One corner sticking out
// past any plane makes the box visible.
bool COccluderManager::IsInsideVolume(const D3DXVECTOR3 corners[8], const OccluderRecord& volume)
{
    for (const D3DXPLANE& plane : volume.planes)
        if (AnyCornerInside(plane, corners, 8))
            return false;
    return true;
}

// Uses the volumes of the last Update, so that must run first for the current camera. One volume
// has to hide the whole box; two that cover it only together do not count.
bool COccluderManager::IsBoxOccluded(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                                     const D3DXMATRIX& world) const
{
    if (!m_bEnabled || m_Volumes.empty())
        return false;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose between minimum and maximum: i = 5 gives the largest x, the
        // smallest y and the largest z.
        D3DXVECTOR3 local((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                          (i & 4) ? boxMax.z : boxMin.z);
        D3DXVec3TransformCoord(&corners[i], &local, &world);
    }
    for (const OccluderRecord& volume : m_Volumes)
        if (IsInsideVolume(corners, volume))
            return true;
    return false;
}

// For a box whose corners are already in world space.
bool COccluderManager::IsBoxOccluded(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return IsBoxOccluded(boxMin, boxMax, identity);
}

void COccluderManager::AddOccluderQuad(GeomObject* object, const D3DXVECTOR3 quad[4])
{
    OccluderRecord record;
    for (int i = 0; i < 4; ++i)
        record.quad[i] = quad[i];
    record.object = object;
    m_Occluders.push_back(record);
    // The first occluder switches the manager on; Update does nothing while this flag is off.
    m_bEnabled = true;
}

void COccluderManager::Update(const D3DXPLANE* frustumPlanes, const D3DXVECTOR3& cameraPosition, Camera* camera,
                              WorldMatrixOf worldOf)
{
    if (!m_bEnabled)
        return;
    // Cleared before the frustum check, so without frustum planes no old volume remains and
    // nothing is reported as occluded.
    m_Volumes.clear();
    m_pCamera = camera;
    // Only the pointer is kept, so the planes must outlive its use.
    m_pFrustumPlanes = frustumPlanes;
    m_vCameraPosition = cameraPosition;
    if (!frustumPlanes)
        return;
    for (const OccluderRecord& occluder : m_Occluders)
    {
        D3DXVECTOR3 w[4];
        // Without a world matrix the stored quad is taken to be in world space already.
        const D3DXMATRIX* world = worldOf ? worldOf(occluder.object) : nullptr;
        for (int i = 0; i < 4; ++i)
        {
            if (world)
                D3DXVec3TransformCoord(&w[i], &occluder.quad[i], world);
            else
                w[i] = occluder.quad[i];
        }
        OccluderRecord volume;
        if (!BuildVolume(w, frustumPlanes, cameraPosition, &volume))
            continue;
        volume.object = occluder.object;
        m_Volumes.push_back(volume);
    }
}
