// Billboard orientations toward the scene camera and the object debug display
// (axes, name label, animation path).

#include "Engine/Billboard.h"

#include <algorithm>

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/Object.h"
#include "Engine/RenderStateManager.h"

namespace
{
const D3DXVECTOR3 kZ(0.0f, 0.0f, 1.0f);

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &v);
    return r;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

// The transpose of the rotation whose columns are a, b, c: its rows are a, b, c.
D3DXMATRIX RotationTransposed(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return D3DXMATRIX(a.x, a.y, a.z, 0.0f, b.x, b.y, b.z, 0.0f, c.x, c.y, c.z, 0.0f, 0.0f, 0.0f, 0.0f,
                      1.0f);
}

// D3DXMatrixInverse returns null for a matrix that cannot be inverted, such as one with a zero
// scale; the callers then leave the world matrix as it was.
bool InverseOf(const D3DXMATRIX& m, D3DXMATRIX* inverse)
{
    return D3DXMatrixInverse(inverse, nullptr, &m) != nullptr;
}
}  // namespace

// Turns the object about its own Z axis only, following the camera's up direction as seen in local
// space. The two cross products give a and b at right angles to Z, with b opposite to the
// flattened up direction: for d = (0, 1, 0), a is (-1, 0, 0) and b is (0, -1, 0).
void BillboardUpAxis(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition,
                     const D3DXVECTOR3& cameraUp)
{
    D3DXMATRIX inverse;
    if (!InverseOf(*world, &inverse))
        return;
    const float length = D3DXVec3Length(&cameraPosition);
    // A second point along the up vector, so that both ends can go through the inverse. Their
    // difference drops the translation and leaves a pure direction.
    const D3DXVECTOR3 tip = cameraPosition + cameraUp * length;
    D3DXVECTOR3 p0, p1;
    D3DXVec3TransformCoord(&p0, &cameraPosition, &inverse);
    D3DXVECTOR3 d;
    D3DXVec3TransformCoord(&p1, &tip, &inverse);
    d = Normalized(p1 - p0);
    const D3DXVECTOR3 a = Normalized(Cross(kZ, d));
    const D3DXVECTOR3 b = Normalized(Cross(kZ, a));
    const D3DXMATRIX r = RotationTransposed(a, b, kZ);
    // The rotation stands on the left, so it acts in local space before the old world matrix;
    // position, scale and the direction of the Z axis are kept.
    D3DXMatrixMultiply(world, &r, world);
}

// Turns the object about its own Z axis until local +Y points at the camera. A camera at local (0,
// 5, 2) gives b = (0, 1, 0) and a = (1, 0, 0), which is no turn at all.
void BillboardAxis(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition)
{
    D3DXMATRIX inverse;
    if (!InverseOf(*world, &inverse))
        return;
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &cameraPosition, &inverse);
    // Dropping z leaves out the camera's height, so the object turns but does not tilt.
    const D3DXVECTOR3 b = Normalized(D3DXVECTOR3(q.x, q.y, 0.0f));
    const D3DXVECTOR3 a = Normalized(Cross(b, kZ));
    const D3DXMATRIX r = RotationTransposed(a, b, kZ);
    D3DXMatrixMultiply(world, &r, world);
}

// Builds a new world matrix in which local Y points at the camera and local Z leans towards the
// camera's up. The old rotation is discarded; only position and scale are carried over.
void BillboardCameraFacing(D3DXMATRIX* world, const D3DXVECTOR3& cameraPosition,
                           const D3DXVECTOR3& cameraUp)
{
    // Read first, because world is overwritten at the end.
    const D3DXVECTOR3 position(world->_41, world->_42, world->_43);
    const D3DXVECTOR3 b = Normalized(cameraPosition - position);
    const D3DXVECTOR3 a = Normalized(Cross(b, cameraUp));
    const D3DXVECTOR3 c = Normalized(Cross(a, b));
    // The lengths of the first three columns of the upper 3x3.
    const float sx = sqrtf(world->_11 * world->_11 + world->_21 * world->_21 + world->_31 * world->_31);
    const float sy = sqrtf(world->_12 * world->_12 + world->_22 * world->_22 + world->_32 * world->_32);
    const float sz = sqrtf(world->_13 * world->_13 + world->_23 * world->_23 + world->_33 * world->_33);
    D3DXMATRIX s, t;
    D3DXMatrixScaling(&s, sx, sy, sz);
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    D3DXMATRIX r = RotationTransposed(a, b, c);
    // Scaling follows the rotation, so each factor acts along a world axis. That matches the
    // measurement above, which took column lengths.
    D3DXMatrixMultiply(&r, &r, &s);
    D3DXMatrixMultiply(world, &r, &t);
}

// Returns true with the exact position when the point is on screen. Otherwise it puts the label on
// the left or right edge, chosen by the sign of objectSideX. In an 800 by 600 viewport, a point
// behind the camera with y = 100 and side -3 gives x = 0, y = 500 and anchor 0.
bool PlaceDebugLabel(const D3DXVECTOR3& screen, float viewportWidth, float viewportHeight,
                     float objectSideX, float* x, float* y, int* horizontalAnchor)
{
    if (screen.z > 0.0f && screen.x >= 0.0f && screen.x < viewportWidth && screen.y >= 0.0f &&
        screen.y < viewportHeight)
    {
        *x = screen.x;
        *y = screen.y;
        *horizontalAnchor = 0;
        return true;
    }
    // Behind the camera the projection mirrors the point.
    const float height = screen.z > 0.0f ? screen.y : viewportHeight - screen.y;
    *y = std::clamp(height, 0.0f, viewportHeight);
    *horizontalAnchor = objectSideX < 0.0f ? 0 : 1;
    *x = *horizontalAnchor ? viewportWidth : 0.0f;
    return false;
}

void Object::ApplyBillboard()
{
    Camera* camera = GetBillboardCamera();
    if (!camera)
        return;
    const D3DXMATRIX& c = camera->GetWorldMatrix();
    const D3DXVECTOR3 cameraPosition(c._41, c._42, c._43);
    // The up-axis flag wins if both flags are set; with neither, the object faces the camera
    // fully.
    if (m_bBillboardUpAxis)
        BillboardUpAxis(&m_matWorld, cameraPosition, camera->GetUp());
    else if (m_bBillboardAxisLocked)
        BillboardAxis(&m_matWorld, cameraPosition);
    else
        BillboardCameraFacing(&m_matWorld, cameraPosition, camera->GetUp());
}

void Object::DrawDebugInfo()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR3 position(m_matWorld._41, m_matWorld._42, m_matWorld._43);

    static const D3DXVECTOR4 kAxisColours[3] = {
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 3; ++i)
    {
        D3DXVECTOR3 axis(0.0f, 0.0f, 0.0f);
        axis[i] = 1.0f;
        D3DXVec3TransformNormal(&axis, &axis, &m_matWorld);
        // Normalizing removes the object's scale, so the arrows are 10 units long whatever its
        // size.
        axis = Normalized(axis);
        debug->AddArrow(position, position + axis * 10.0f, 0.0f, kAxisColours[i]);
    }

    IDirect3DDevice9* device = CRenderStateManager::Instance()->GetDevice();
    D3DVIEWPORT9 viewport;
    if (device && SUCCEEDED(device->GetViewport(&viewport)))
    {
        const D3DXVECTOR3 screen = ProjectToScreen(position);
        // Used only when no camera is applied: the distance from the middle of the screen stands
        // in for the side.
        float side = screen.x - viewport.Width * 0.5f;
        if (Camera* camera = GetCurrentCamera())
        {
            const D3DXVECTOR3 toObject = position - *camera->GetWorldPosition();
            const D3DXVECTOR3 right = camera->GetRight();
            // The sign tells right from left in the scene itself. Unlike the screen position, it
            // does not flip when the object is behind the camera.
            side = D3DXVec3Dot(&toObject, &right);
        }
        float x, y;
        int anchor;
        if (PlaceDebugLabel(screen, static_cast<float>(viewport.Width),
                            static_cast<float>(viewport.Height), side, &x, &y, &anchor))
        {
            debug->AddText(static_cast<unsigned>(x), static_cast<unsigned>(y), m_strName.c_str(),
                           D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
        }
        else
        {
            const float lineHeight = static_cast<float>(debug->GetLineHeight());
            // Keeps the label at least one text line below the top. std::clamp requires the line
            // height not to exceed the viewport height.
            y = std::clamp(y, lineHeight, static_cast<float>(viewport.Height));
            debug->AddTextAligned(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                  static_cast<float>(anchor), 1.0f, m_strName.c_str(),
                                  D3DXVECTOR4(1.0f, 0.7f, 0.7f, 1.0f));
        }
    }

    // A path needs at least two keys.
    if (GetKeyCount() >= 2)
    {
        D3DXMATRIX parentWorld;
        // The keys are relative to the parent, so its world matrix brings them into the scene;
        // without a parent they count as world matrices.
        if (m_pParent)
            parentWorld = m_pParent->m_matWorld;
        else
            D3DXMatrixIdentity(&parentWorld);
        // The first line runs from the object's present position to the first key, the others from
        // key to key.
        D3DXVECTOR3 from = position;
        const D3DXVECTOR4 colour(1.0f, 1.0f, 1.0f, 0.5f);
        for (const D3DXMATRIX& key : *m_pKeyMatrices)
        {
            D3DXMATRIX m;
            D3DXMatrixMultiply(&m, &key, &parentWorld);
            const D3DXVECTOR3 to(m._41, m._42, m._43);
            debug->AddLine(from, to, colour);
            from = to;
        }
    }
}
