#pragma once
// Scene cameras. A Camera is an object of the scene tree whose world matrix
// gives the view; applying it hands view and projection to the render-state
// manager and leaves the six frustum planes where the culling code reads
// them. The scene is authored Z-up; the view is a left-handed Direct3D view
// in which the authored camera (looking down its own -Z) looks along +Z.

#include "Engine/Object.h"
#include "Engine/Timer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

namespace ScenePack
{
class Camera;
}

// Frustum plane order of Camera and of the applied planes.
enum EFrustumPlane
{
    FRUSTUM_LEFT = 0,
    FRUSTUM_RIGHT = 1,
    FRUSTUM_TOP = 2,
    FRUSTUM_BOTTOM = 3,
    FRUSTUM_NEAR = 4,
    FRUSTUM_FAR = 5,
    FRUSTUM_PLANE_COUNT = 6,
};

class Camera : public Object
{
public:
    explicit Camera(const std::string& name);
    // The projection data come from the message's projection matrix (sixteen
    // values, row-major); a shorter list leaves the missing elements zero.
    explicit Camera(const ScenePack::Camera& message);
    Camera(const Camera& source);
    Camera(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& source);
    ~Camera() override;

    // ---- Object ---------------------------------------------------------
    int GetType() override;
    // The world translation; with axis swap on, a copy ordered (x, z, y) in
    // one buffer shared by all cameras.
    D3DXVECTOR3* GetWorldPosition() override;

    // ---- own virtual slots ---------------------------------------------
    // Makes this the applied camera, sends view and projection to the
    // render-state manager and publishes the frustum planes. The device is
    // not used. Always S_OK.
    virtual HRESULT Apply(IDirect3DDevice9* device);
    // Local translation = p (or (p.x, p.z, p.y) with axis swap on); the
    // subtree's world matrices follow.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Runs a fov transition, the height hold, and rebuilds view, up, right.
    virtual void UpdateView();

    // ---- projection ------------------------------------------------------
    void UpdateProjection();
    void SetFov(float fov);
    // Eases the fov from its current value to the target over the duration
    // (global-timer seconds) with a half-cosine; below 1.1920929e-7 s it is
    // SetFov.
    void SetFovAnimated(float fov, float duration);
    void SetNearPlane(float value);
    void SetFarPlane(float value);
    void SetAspect(float value);
    void SetOrthoSize(float width, float height);
    // Keeps the horizontal extent of a 4:3 frame whatever the aspect.
    void SetFovCorrection(bool on);
    float GetFov() const { return m_fFov; }
    float GetNearPlane() const { return m_fNear; }
    float GetFarPlane() const { return m_fFar; }
    float GetAspect() const { return m_fAspect; }
    float GetOrthoWidth() const { return m_fOrthoWidth; }
    float GetOrthoHeight() const { return m_fOrthoHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }
    bool GetFovCorrection() const { return m_bFovCorrection; }

    // ---- target and height -----------------------------------------------
    Object* GetTarget() const { return m_pTarget; }
    void SetTarget(Object* target);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    bool HasTargetPoint() const { return m_bHasTargetPoint; }
    // The target object's world position, else the target point when set,
    // else a shared zero vector.
    const D3DXVECTOR3* GetTargetPosition();
    void HoldHeight() { m_bHoldHeight = true; }
    // Leaves the held height taken: a later hold pins the first height again.
    void ReleaseHeight() { m_bHoldHeight = false; }

    void SetAxisSwap(bool on) { m_bAxisSwap = on; }
    bool GetAxisSwap() const { return m_bAxisSwap; }
    void SetReflectionPlane(const D3DXPLANE& plane);

    // ---- view results ------------------------------------------------------
    const D3DXMATRIX& GetView() const { return m_matView; }
    const D3DXMATRIX& GetProjection() const { return m_matProjection; }
    // UpdateView, then the world-space viewing direction (view._13, _23, _33).
    D3DXVECTOR3 GetDirection();
    // UpdateView, then up; with axis swap on (up.x, up.z, up.y).
    D3DXVECTOR3 GetUp();
    // Right as of the last UpdateView.
    D3DXVECTOR3 GetRight() const { return m_vRight; }

    // ---- frustum and picking ----------------------------------------------
    // The six planes of view x projection, kept in the camera.
    const D3DXPLANE* ComputeFrustumPlanes();
    const D3DXPLANE* GetFrustumPlanes() const { return m_FrustumPlanes; }
    bool IsCubeInFrustum(const D3DXVECTOR3& center, float half);
    // x, y in 0..1 across the viewport; the normalized world-space ray
    // direction from the camera's world position.
    D3DXVECTOR3 GetPickRay(float x, float y);
    // Euler angles of the world matrix; false at the poles (gimbal lock).
    bool GetEulerAngles(float* ax, float* ay, float* az) const;

    // Used by the controlled cameras: the cursor held while a drag rotates.
    bool m_bCursorCaptured = false;
    int m_iSavedCursorX = 0;
    int m_iSavedCursorY = 0;

protected:
    // The fov transition step of UpdateView.
    void UpdateFovTransition();
    // The default values shared by both constructors.
    void InitDefaults();
    // view x projection -> six planes (inside positive).
    void PlanesFromViewProjection(D3DXPLANE* planes) const;
    // Every member this class adds (the Object part untouched).
    void CopyCameraMembers(const Camera& source);

    Object* m_pTarget = nullptr;
    D3DXVECTOR3 m_vTargetPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bHasTargetPoint = false;
    float m_fHeldHeight = 0.0f;
    bool m_bHoldHeight = false;
    bool m_bHeightHeld = false;
    D3DXPLANE m_FrustumPlanes[FRUSTUM_PLANE_COUNT];
    bool m_bMirror = false;
    bool m_bOrthographic = false;
    D3DXMATRIX m_matMirrorPostScale;
    D3DXMATRIX m_matMirrorReflection;
    D3DXMATRIX m_matProjection;
    D3DXMATRIX m_matView;
    D3DXVECTOR3 m_vUp = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vRight = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fFov = 1.5707964f;
    float m_fFovTransitionDuration = 0.0f;
    CLocalTimer m_FovTimer;
    float m_fFovTarget = 0.0f;
    float m_fFovStart = 0.0f;
    float m_fNear = 10.0f;
    float m_fFar = 10000.0f;
    float m_fAspect = 1.3333334f;
    bool m_bAxisSwap = false;
    bool m_bFovCorrection = false;
    float m_fOrthoWidth = 1.0f;
    float m_fOrthoHeight = 1.0f;
};

// A camera whose view is a fixed matrix: the application renders the scene
// from an arbitrary view with it.
class CSimpleCamera : public Camera
{
public:
    explicit CSimpleCamera(const Camera& source);
    ~CSimpleCamera() override;

    D3DXVECTOR3* GetWorldPosition() override { return &m_vPosition; }
    void UpdateView() override;
    // view = fixed view = m; position = -(m._41, m._42, m._43) / m._44.
    void SetView(const D3DXMATRIX& view);
    // The position the camera reports (GetWorldPosition), for a caller that
    // knows the eye point better than SetView's rule.
    void SetWorldPosition(const D3DXVECTOR3& position) { m_vPosition = position; }
    // The projection used as it is (nothing rebuilds it from the camera's
    // parameters until one of them is set).
    void SetProjection(const D3DXMATRIX& projection) { m_matProjection = projection; }

private:
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX m_matFixedView;
};

// ---- the applied camera -----------------------------------------------------
// The camera applied last (null before the first Apply, and again once that
// camera is destroyed).
Camera* GetCurrentCamera();
// The frustum planes of the camera applied last: left, right, top, bottom,
// near, far; not normalized; the inside is on the positive side.
const D3DXPLANE* GetCurrentFrustumPlanes();

// ---- frustum and screen helpers ---------------------------------------------
// a x + b y + (c z + d) for the plane.
float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& p);
// Inside when on the non-negative side of all six planes (a point on a plane
// counts as inside; a NaN comparison does not reject).
bool IsPointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& p);
// Pixels across the device viewport for x and y (origin not added); z is the
// projected z before the division by w.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& p);
// The view whose first three columns are the axes, last row
// (-x.eye, -y.eye, -z.eye, 1).
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& xAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& zAxis,
                        const D3DXVECTOR3& eye);

// ---- utilities for cameras and lights built without a scene ----------------
void MakeDefaultLight(D3DLIGHT9* light, D3DLIGHTTYPE type, float x, float y, float z);
HRESULT LoadManagedTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                           D3DFORMAT format);
// Zeroes every level-0 texel equal to the colour (A8R8G8B8, A1R5G5B5,
// A4R4G4B4 only; E_FAIL for others).
HRESULT ClearColorKeyTexels(IDirect3DTexture9* texture, D3DCOLOR colour);
HRESULT AssembleVertexShaderFile(IDirect3DDevice9* device, const char* fileName,
                                 IDirect3DVertexShader9** shader);
// Look-at from the origin to +X, -X, +Y, -Y, +Z, -Z for faces 0..5.
D3DXMATRIX CubeFaceViewMatrix(DWORD face);
// Trackball quaternion of the cursor in the window's client area.
D3DXQUATERNION TrackballRotation(HWND window, float radius);

// Mouse arcball: a left drag rotates, a right drag moves in x and y, a
// middle drag in z.
class CDragRotator
{
public:
    CDragRotator();
    void SetWindow(int width, int height, float radius = 1.0f);
    // Feeds a window message; true when it was a mouse message it used.
    bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    const D3DXQUATERNION& GetRotation() const { return m_qNow; }
    const D3DXVECTOR3& GetTranslation() const { return m_vTranslation; }
    D3DXMATRIX GetMatrix() const;
    bool IsDragging() const { return m_bDrag; }

    // The sphere point of a window position (outside the unit circle pulled
    // onto it).
    D3DXVECTOR3 ScreenToSphere(float x, float y) const;

private:
    int m_iWidth = 1;
    int m_iHeight = 1;
    float m_fRadius = 1.0f;
    bool m_bDrag = false;
    int m_iButton = 0;
    D3DXQUATERNION m_qDown;
    D3DXQUATERNION m_qNow;
    D3DXVECTOR3 m_vDownPoint;
    D3DXVECTOR3 m_vTranslation;
    POINT m_LastPoint = {0, 0};
};

// A free look-at camera for tools: eye, look-at point, up.
class CLookAtCamera
{
public:
    CLookAtCamera();
    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    void SetProjParams(float fov, float aspect, float nearPlane, float farPlane);
    const D3DXMATRIX& GetView() const { return m_matView; }
    const D3DXMATRIX& GetBillboard() const { return m_matBillboard; }
    const D3DXMATRIX& GetProjection() const { return m_matProjection; }
    const D3DXVECTOR3& GetEye() const { return m_vEye; }
    const D3DXVECTOR3& GetLookAt() const { return m_vLookAt; }

private:
    D3DXVECTOR3 m_vEye;
    D3DXVECTOR3 m_vLookAt;
    D3DXVECTOR3 m_vUp;
    D3DXMATRIX m_matView;
    D3DXMATRIX m_matBillboard;
    D3DXMATRIX m_matProjection;
};
