// The scene camera: projection from its parameters, view from its world
// matrix (or a look-at), and the frustum planes of the applied camera.
#include "Engine/Camera.h"

#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"

#include "Scene.pb.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
const float kPi = 3.1415927f;
const float kEpsilon = 1.1920929e-7f;

// Set by Apply and cleared when that camera is destroyed, so GetCurrentCamera can return null.
Camera* g_pAppliedCamera = nullptr;
// A copy taken at Apply. Later changes to a camera's own planes do not reach it until the next
// Apply.
D3DXPLANE g_AppliedPlanes[FRUSTUM_PLANE_COUNT] = {};

// Shared by all cameras: the reordered world position of an axis-swapped
// camera, and the "no target" position.
D3DXVECTOR3 g_vSwappedPosition(0.0f, 0.0f, 0.0f);
const D3DXVECTOR3 g_vZero(0.0f, 0.0f, 0.0f);

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}
}

Camera* GetCurrentCamera()
{
    return g_pAppliedCamera;
}

const D3DXPLANE* GetCurrentFrustumPlanes()
{
    return g_AppliedPlanes;
}

// ---- construction -------------------------------------------------------------

Camera::Camera(const std::string& name) : Object(name), m_FovTimer(1.0f, 0.0, GetGlobalTimer())
{
    InitDefaults();
}

// Recovers the camera's parameters from a stored Direct3D left-handed projection matrix, then
// rebuilds the matrix from them, so that later setters change one parameter and keep the others.
Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object()), m_FovTimer(1.0f, 0.0, GetGlobalTimer())
{
    InitDefaults();

    // Elements the message does not carry stay zero; extra values are ignored.
    D3DXMATRIX p;
    for (int i = 0; i < 16; ++i)
        p.m[i / 4][i % 4] = 0.0f;
    const auto& values = message.projectionmatrix().values();
    for (int i = 0; i < values.size() && i < 16; ++i)
        p.m[i / 4][i % 4] = values.Get(i);

    m_matProjection = p;
    // The recovered angle is already the real vertical one, so it must not be corrected again.
    m_bFovCorrection = false;
    m_fOrthoWidth = 0.0f;
    m_fOrthoHeight = 0.0f;
    // _22 is the cotangent of half the angle and _11 is the same divided by the aspect, so the
    // quotient is the aspect.
    m_fAspect = p._22 / p._11;
    // _44 is 1 in an orthographic matrix and 0 in a perspective one.
    m_bOrthographic = p._44 > 0.0f;
    if (m_bOrthographic)
    {
        m_fOrthoHeight = 2.0f / p._22;
        m_fOrthoWidth = 2.0f / p._11;
        // Here _33 is 1 / (far - near) and _43 is -near / (far - near). With 0.01 and -0.01, near
        // is 1 and far is 100 + 1 = 101.
        m_fNear = -p._43 / p._33;
        m_fFar = 1.0f / p._33 + m_fNear;
    }
    else
    {
        // Here _33 is far / (far - near) and _43 is -near times that. With 1.25 and -1.25, far is
        // -1.25 / -0.25 = 5 and near is (1 - 0.8) * 5 = 1. Far has to come first because near is
        // computed from it.
        m_fFar = p._43 / (1.0f - p._33);
        m_fNear = (1.0f - 1.0f / p._33) * m_fFar;
    }
    m_fFov = 2.0f * std::atan(1.0f / p._22);
    UpdateProjection();
}

Camera::Camera(const Camera& source) = default;

Camera::Camera(const Camera& source, const std::string& name) : Object(source, name), m_FovTimer(source.m_FovTimer)
{
    // The object part keeps what the named copy made of it (attached to the
    // source's parent, no children, no modifiers): taking the source's child
    // and modifier lists as well would update those twice every frame.
    CopyCameraMembers(source);
    SetName(name);
}

Camera& Camera::operator=(const Camera& source)
{
    if (this != &source)
    {
        Object::operator=(source);
        CopyCameraMembers(source);
    }
    return *this;
}

// Shared by assignment and the named copy. A new camera member must be added to this list, or
// those two will leave it out; the defaulted copy constructor needs no such care. The target is
// copied as a reference to the same object.
void Camera::CopyCameraMembers(const Camera& source)
{
    m_bCursorCaptured = source.m_bCursorCaptured;
    m_iSavedCursorX = source.m_iSavedCursorX;
    m_iSavedCursorY = source.m_iSavedCursorY;
    m_pTarget = source.m_pTarget;
    m_vTargetPoint = source.m_vTargetPoint;
    m_bHasTargetPoint = source.m_bHasTargetPoint;
    m_fHeldHeight = source.m_fHeldHeight;
    m_bHoldHeight = source.m_bHoldHeight;
    m_bHeightHeld = source.m_bHeightHeld;
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        m_FrustumPlanes[i] = source.m_FrustumPlanes[i];
    m_bMirror = source.m_bMirror;
    m_bOrthographic = source.m_bOrthographic;
    m_matMirrorPostScale = source.m_matMirrorPostScale;
    m_matMirrorReflection = source.m_matMirrorReflection;
    m_matProjection = source.m_matProjection;
    m_matView = source.m_matView;
    m_vUp = source.m_vUp;
    m_vRight = source.m_vRight;
    m_fFov = source.m_fFov;
    m_fFovTransitionDuration = source.m_fFovTransitionDuration;
    m_FovTimer = source.m_FovTimer;
    m_fFovTarget = source.m_fFovTarget;
    m_fFovStart = source.m_fFovStart;
    m_fNear = source.m_fNear;
    m_fFar = source.m_fFar;
    m_fAspect = source.m_fAspect;
    m_bAxisSwap = source.m_bAxisSwap;
    m_bFovCorrection = source.m_bFovCorrection;
    m_fOrthoWidth = source.m_fOrthoWidth;
    m_fOrthoHeight = source.m_fOrthoHeight;
}

Camera::~Camera()
{
    // Nobody may read a destroyed camera through the applied pointer.
    if (g_pAppliedCamera == this)
        g_pAppliedCamera = nullptr;
}

void Camera::InitDefaults()
{
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        m_FrustumPlanes[i] = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXMatrixIdentity(&m_matView);
    UpdateProjection();
    // A reflection reverses the winding of triangles; this vertical flip reverses it back, so
    // culling works the same in a mirrored view.
    D3DXMatrixScaling(&m_matMirrorPostScale, 1.0f, -1.0f, 1.0f);
    // The mirror is the plane z = 0 until SetReflectionPlane gives another.
    D3DXPLANE floor(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXMatrixReflect(&m_matMirrorReflection, &floor);
    // The timer runs backwards, so its time is what remains of a field-of-view transition.
    m_FovTimer.SetSpeed(-1.0f);
}

int Camera::GetType()
{
    return OBJECT_TYPE_CAMERA;
}

// With the axis swap on, y and z are exchanged and the result lies in storage shared by all
// cameras. The next such call overwrites it, so callers should copy the vector rather than keep
// the pointer.
D3DXVECTOR3* Camera::GetWorldPosition()
{
    if (!m_bAxisSwap)
        return Object::GetWorldPosition();
    g_vSwappedPosition = D3DXVECTOR3(m_matWorld._41, m_matWorld._43, m_matWorld._42);
    return &g_vSwappedPosition;
}

// ---- projection ------------------------------------------------------------------

void Camera::UpdateProjection()
{
    float fovY = m_fFov;
    // Keeps the horizontal view of a 4:3 picture whatever the aspect. An angle of 90 degrees at
    // 16:9 gives 2 * atan(1.3333 / 1.7778), about 73.7 degrees; at 4:3 it stays 90.
    if (m_bFovCorrection)
        fovY = 2.0f * std::atan2(std::tan(m_fFov * 0.5f) * 1.3333334f, m_fAspect);
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_matProjection, m_fOrthoWidth, m_fOrthoHeight, m_fNear, m_fFar);
    else
        D3DXMatrixPerspectiveFovLH(&m_matProjection, fovY, m_fAspect, m_fNear, m_fFar);
}

void Camera::SetFov(float fov)
{
    m_fFov = fov;
    UpdateProjection();
}

// Starts an eased change that UpdateFovTransition carries on at each UpdateView. It begins from
// the present angle, so a new call during a transition does not jump.
void Camera::SetFovAnimated(float fov, float duration)
{
    // A duration of practically zero is applied at once, which also keeps it out of the division
    // in UpdateFovTransition.
    if (duration < kEpsilon)
    {
        SetFov(fov);
        return;
    }
    m_fFovStart = m_fFov;
    m_fFovTarget = fov;
    m_FovTimer.SetTime(duration);
    m_fFovTransitionDuration = duration;
    UpdateProjection();
}

void Camera::SetNearPlane(float value)
{
    m_fNear = value;
    UpdateProjection();
}

void Camera::SetFarPlane(float value)
{
    m_fFar = value;
    UpdateProjection();
}

void Camera::SetAspect(float value)
{
    m_fAspect = value;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    // The size affects the matrix only while the camera is orthographic.
    m_fOrthoWidth = width;
    m_fOrthoHeight = height;
    UpdateProjection();
}

void Camera::SetFovCorrection(bool on)
{
    m_bFovCorrection = on;
    UpdateProjection();
}

// ---- target, position -------------------------------------------------------------

void Camera::SetTarget(Object* target)
{
    // Target object and target point exclude each other: setting one drops the other. An object's
    // position is asked for at each use, so the view follows it.
    m_pTarget = target;
    m_bHasTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_vTargetPoint = point;
    m_bHasTargetPoint = true;
    m_pTarget = nullptr;
}

void Camera::ClearTarget()
{
    m_pTarget = nullptr;
    m_vTargetPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_bHasTargetPoint = false;
}

// Falls back to the origin when there is no target. UpdateView therefore checks for a target
// itself before using this.
const D3DXVECTOR3* Camera::GetTargetPosition()
{
    if (m_pTarget)
        return m_pTarget->GetWorldPosition();
    if (m_bHasTargetPoint)
        return &m_vTargetPoint;
    return &g_vZero;
}

void Camera::SetPosition(const D3DXVECTOR3& p)
{
    // Takes the position in the same axis order that GetWorldPosition returns. With the swap on,
    // (1, 2, 3) is stored as (1, 3, 2).
    m_matLocal._41 = p.x;
    m_matLocal._42 = m_bAxisSwap ? p.z : p.y;
    m_matLocal._43 = m_bAxisSwap ? p.y : p.z;
    UpdateSubtree();
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_matMirrorReflection, &plane);
}

// ---- view ---------------------------------------------------------------------------

void Camera::UpdateFovTransition()
{
    // A zero duration marks that no transition is running.
    if (m_fFovTransitionDuration <= kEpsilon)
        return;
    float t = static_cast<float>(m_FovTimer.GetTime());
    if (t > 0.0f)
    {
        // t is the time left, so c falls from 1 to 0 along a cosine, slow at both ends. From 1.0
        // to 0.5 over 2 seconds, with 1.5 left, c is about 0.854 and the angle about 0.927.
        float c = 0.5f - 0.5f * std::cos(kPi * t / m_fFovTransitionDuration);
        m_fFov = (1.0f - c) * m_fFovTarget + c * m_fFovStart;
    }
    else
    {
        // Lands exactly on the target and ends the transition.
        m_fFov = m_fFovTarget;
        m_fFovTransitionDuration = 0.0f;
    }
    UpdateProjection();
}

// Rebuilds the view from the world matrix in a fixed order: angle, held height, inverse or
// look-at, mirror, then the up and right vectors, which therefore describe the final view. It
// changes state, since it moves the transition on and may overwrite the world height.
void Camera::UpdateView()
{
    UpdateFovTransition();

    if (m_bHoldHeight)
    {
        // The first update after the hold is switched on records the height; later ones write it
        // back over whatever the world matrix has.
        if (m_bHeightHeld)
            m_matWorld._43 = m_fHeldHeight;
        else
        {
            m_fHeldHeight = m_matWorld._43;
            m_bHeightHeld = true;
        }
    }

    // The authored camera looks down its local -Z; flipping the third row
    // makes it look down +Z of the view space.
    D3DXMATRIX flipped = m_matWorld;
    flipped._31 = -flipped._31;
    flipped._32 = -flipped._32;
    flipped._33 = -flipped._33;
    flipped._34 = -flipped._34;
    D3DXMatrixInverse(&m_matView, nullptr, &flipped);

    if (m_pTarget || m_bHasTargetPoint)
    {
        const D3DXVECTOR3 e(m_matWorld._41, m_matWorld._42, m_matWorld._43);
        const D3DXVECTOR3 t = *GetTargetPosition();
        // Exchanging x and y changes handedness once, just as the flipped row does above, so both
        // ways lead to the same kind of view matrix.
        const D3DXVECTOR3 eye(e.y, e.x, e.z);
        const D3DXVECTOR3 at(t.y, t.x, t.z);
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_matView, &eye, &at, &up);
        // The look-at was built with x and y exchanged; exchanging the first
        // two rows brings it back to scene coordinates.
        std::swap(m_matView._11, m_matView._21);
        std::swap(m_matView._12, m_matView._22);
        std::swap(m_matView._13, m_matView._23);
    }

    // Row vectors pass from left to right: the scene is reflected first, then viewed, then flipped
    // vertically.
    if (m_bMirror)
        m_matView = m_matMirrorReflection * m_matView * m_matMirrorPostScale;

    // The camera's axes in world space are the columns of the view matrix, not its rows.
    m_vUp = Normalized(D3DXVECTOR3(m_matView._12, m_matView._22, m_matView._32));
    m_vRight = Normalized(D3DXVECTOR3(m_matView._11, m_matView._21, m_matView._31));
}

// Like GetUp, this updates the view first, with all the effects of UpdateView. The vector is
// returned without normalizing, so a scaled world matrix gives a length other than 1.
D3DXVECTOR3 Camera::GetDirection()
{
    UpdateView();
    return D3DXVECTOR3(m_matView._13, m_matView._23, m_matView._33);
}

D3DXVECTOR3 Camera::GetUp()
{
    UpdateView();
    if (m_bAxisSwap)
        return D3DXVECTOR3(m_vUp.x, m_vUp.z, m_vUp.y);
    return m_vUp;
}

// ---- applying, frustum ---------------------------------------------------------------

void Camera::PlanesFromViewProjection(D3DXPLANE* planes) const
{
    // Uses the view as it stands, so UpdateView must have run. Without the world matrix in the
    // product, the planes are in world space. They are not normalized: the sign shows the side,
    // but the value is no true distance.
    const D3DXMATRIX m = m_matView * m_matProjection;
    auto column = [&m](int k) { return D3DXPLANE(m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]); };
    const D3DXPLANE c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    auto add = [](const D3DXPLANE& a, const D3DXPLANE& b, float sign) {
        return D3DXPLANE(a.a + sign * b.a, a.b + sign * b.b, a.c + sign * b.c, a.d + sign * b.d);
    };
    planes[FRUSTUM_LEFT] = add(c4, c1, 1.0f);
    planes[FRUSTUM_RIGHT] = add(c4, c1, -1.0f);
    planes[FRUSTUM_TOP] = add(c4, c2, -1.0f);
    planes[FRUSTUM_BOTTOM] = add(c4, c2, 1.0f);
    // Depth in Direct3D clip space starts at 0, so the near plane is the third column alone.
    planes[FRUSTUM_NEAR] = c3;
    planes[FRUSTUM_FAR] = add(c4, c3, -1.0f);
}

HRESULT Camera::Apply(IDirect3DDevice9* /*device*/)
{
    // Materials live below the scene library: they learn of the applied
    // camera through this source.
    SetMaterialCameraSource(&GetCurrentCamera);
    g_pAppliedCamera = this;
    // Has to come before the transforms and planes below, which are taken from the updated
    // matrices.
    UpdateView();

    CRenderStateManager* states = CRenderStateManager::Instance();
    states->SetTransform(D3DTS_VIEW, &m_matView);
    states->SetTransform(D3DTS_PROJECTION, &m_matProjection);

    PlanesFromViewProjection(m_FrustumPlanes);
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        g_AppliedPlanes[i] = m_FrustumPlanes[i];
    return S_OK;
}

// Does not update the view first. The result points into the camera and is overwritten by the next
// call or the next Apply.
const D3DXPLANE* Camera::ComputeFrustumPlanes()
{
    PlanesFromViewProjection(m_FrustumPlanes);
    return m_FrustumPlanes;
}

// Tests the eight corners and returns true at the first one inside; half is half the edge length.
bool Camera::IsCubeInFrustum(const D3DXVECTOR3& center, float half)
{
    // The planes depend on nothing the loop changes: computing them once
    // gives the same answer as computing them per corner.
    const D3DXPLANE* planes = ComputeFrustumPlanes();
    const float offsets[2] = {-half, half};
    for (float dx : offsets)
        for (float dy : offsets)
            for (float dz : offsets)
                if (IsPointInFrustum(planes, D3DXVECTOR3(center.x + dx, center.y + dy, center.z + dz)))
                    return true;
    return false;
}

D3DXVECTOR3 Camera::GetPickRay(float x, float y)
{
    D3DXMATRIX viewProjection = m_matView * m_matProjection;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // x and y run from 0 to 1 with y downwards, so (0, 0) becomes (-1, 1) and the middle becomes
    // (0, 0). In a perspective view, depth -100 lies just in front of the eye: with near 1 and far
    // 101 it is about 0.01 away. The ray therefore points forward.
    const D3DXVECTOR3 clip(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &clip, &inverse);
    return Normalized(world - *GetWorldPosition());
}

// Expects a world matrix without scale, because _13 is taken as the sine of the second angle. At
// -1 or 1 the first and third angles turn about the same line, so the third is set to 0, the first
// takes the whole turn, and false reports that the split is arbitrary.
bool Camera::GetEulerAngles(float* ax, float* ay, float* az) const
{
    const D3DXMATRIX& w = m_matWorld;
    if (w._13 > -1.0f && w._13 < 1.0f)
    {
        *ax = std::atan2(-w._23, w._33);
        *ay = std::asin(w._13);
        *az = std::atan2(-w._12, w._11);
        return true;
    }
    if (w._13 <= -1.0f)
    {
        *ax = -std::atan2(w._21, w._22);
        *ay = -kPi / 2.0f;
    }
    else
    {
        *ax = std::atan2(w._21, w._22);
        *ay = kPi / 2.0f;
    }
    *az = 0.0f;
    return false;
}

// ---- CSimpleCamera ------------------------------------------------------------------

CSimpleCamera::CSimpleCamera(const Camera& source) : Camera(source)
{
    D3DXMatrixIdentity(&m_matFixedView);
}

CSimpleCamera::~CSimpleCamera() = default;

void CSimpleCamera::SetView(const D3DXMATRIX& view)
{
    m_matView = view;
    m_matFixedView = view;
    m_vPosition = -D3DXVECTOR3(view._41, view._42, view._43) / view._44;
}

// Starts from the stored view each time, so the mirror is not applied on top of itself. The
// target, height and angle steps of the base class are not done here.
void CSimpleCamera::UpdateView()
{
    if (m_bMirror)
        m_matView = m_matMirrorReflection * m_matFixedView * m_matMirrorPostScale;
    else
        m_matView = m_matFixedView;
}

// ---- free functions --------------------------------------------------------------------

float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + (plane.c * p.z + plane.d);
}

// Inside means not behind any plane; a point exactly on a plane counts as inside.
bool IsPointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& p)
{
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        if (PlaneDistance(planes[i], p) < 0.0f)
            return false;
    return true;
}

// Uses the view and projection last given to the render state manager, so a camera should have
// been applied. A point with x = y = 1 and w = 2 lands at (600, 150) in an 800 by 600 viewport.
// The returned z is not divided by w: its sign tells whether the point lies beyond the near plane,
// as PlaceDebugLabel expects.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& p)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    const D3DXMATRIX viewProjection = *states->GetTransform(D3DTS_VIEW) * *states->GetTransform(D3DTS_PROJECTION);
    // Zeroed so that without a device both screen coordinates are scaled by 0 instead of by
    // garbage.
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = states->GetDevice())
        device->GetViewport(&viewport);
    D3DXVECTOR4 q;
    D3DXVec3Transform(&q, &p, &viewProjection);
    return D3DXVECTOR3((q.x / q.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width),
                       (0.5f - q.y / q.w * 0.5f) * static_cast<float>(viewport.Height), q.z);
}

// Writes down the inverse of a rigid camera transform directly: axes as columns, and the eye
// projected on each axis and negated. This holds only for unit axes at right angles to each other.
// With the standard axes and the eye at (0, 0, -5), _43 is 5.
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& xAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& zAxis,
                        const D3DXVECTOR3& eye)
{
    D3DXMATRIX m;
    m._11 = xAxis.x; m._12 = yAxis.x; m._13 = zAxis.x; m._14 = 0.0f;
    m._21 = xAxis.y; m._22 = yAxis.y; m._23 = zAxis.y; m._24 = 0.0f;
    m._31 = xAxis.z; m._32 = yAxis.z; m._33 = zAxis.z; m._34 = 0.0f;
    m._41 = -D3DXVec3Dot(&xAxis, &eye);
    m._42 = -D3DXVec3Dot(&yAxis, &eye);
    m._43 = -D3DXVec3Dot(&zAxis, &eye);
    m._44 = 1.0f;
    return m;
}
