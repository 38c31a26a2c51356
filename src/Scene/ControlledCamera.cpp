// The free-flying camera: Y-up position and orientation, the input tick and
// the singleton with its timer.
#include "Engine/ControlledCamera.h"

#include "Engine/DirectInputMouse.h"
#include "Engine/Log.h"
#include "Engine/StartupOrder.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Turns polled keyboard and mouse state into a camera position and orientation, and builds the
// view from them. Instance creates the camera on first use, fills it from the stored views, a
// source camera or default planes, and starts a timer whose TimerProc calls HandleInput.
// HandleInput works in Y-up space; UpdateView exchanges Y and Z when it derives the scene's
// matrices. Platform calls go through g_pInput, which SetInput can replace. The camera is owned by
// this pointer, and replacing it destroys the previous one.
TW_STARTUP(STARTUP_CONTROLLED_CAMERA) std::unique_ptr<CControlledCamera> g_pControlledCamera;

// One input timer for the process: a second one would run every tick twice.
UINT_PTR g_uInputTimer = 0;

CControlledCamera::CInput g_RealInput;
// Never null: SetInput(nullptr) puts the real input back, so callers use it unchecked.
CControlledCamera::CInput* g_pInput = &g_RealInput;

// May be empty or return null; orbiting then turns about the origin.
std::function<const D3DXVECTOR3*()> g_fnOrbitCentre;

// Shared storage behind GetWorldPosition when axes are swapped; the next such call overwrites it,
// so callers should not keep the pointer.
D3DXVECTOR3 g_vSwappedPosition(0.0f, 0.0f, 0.0f);

const D3DXVECTOR3 kYAxis(0.0f, 1.0f, 0.0f);

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// The viewing direction: (0, 0, 1) turned by the orientation, its third row.
D3DXVECTOR3 Forward(const D3DXMATRIX& orientation)
{
    return D3DXVECTOR3(orientation._31, orientation._32, orientation._33);
}
}

// ---- platform input ---------------------------------------------------------------

SHORT CControlledCamera::CInput::GetKeyState(int key)
{
    return ::GetKeyState(key);
}

BOOL CControlledCamera::CInput::GetCursorPos(POINT* point)
{
    return ::GetCursorPos(point);
}

BOOL CControlledCamera::CInput::SetCursorPos(int x, int y)
{
    return ::SetCursorPos(x, y);
}

BOOL CControlledCamera::CInput::GetWindowRect(HWND window, RECT* rect)
{
    return ::GetWindowRect(window, rect);
}

int CControlledCamera::CInput::ShowCursor(BOOL show)
{
    return ::ShowCursor(show);
}

const int* CControlledCamera::CInput::PollMouse()
{
    return CDirectInputMouse::Instance()->Poll();
}

void CControlledCamera::SetInput(CInput* input)
{
    g_pInput = input ? input : &g_RealInput;
}

CControlledCamera::CInput* CControlledCamera::GetInput()
{
    return g_pInput;
}

void CControlledCamera::SetOrbitCentreSource(std::function<const D3DXVECTOR3*()> source)
{
    g_fnOrbitCentre = std::move(source);
}

// ---- construction --------------------------------------------------------------------

CControlledCamera::CControlledCamera() : Camera("ControlledCamera")
{
    D3DXMatrixIdentity(&m_matOrientation);
    m_bCursorCaptured = false;
    m_fFov = 1.0471976f;
    m_fNear = 2.0f;
    m_fFar = 70000.0f;
    UpdateProjection();
    m_States.assign(kStateCount, State{});
}

CControlledCamera::~CControlledCamera()
{
    if (m_bSaveOnDestruction)
        SaveStates(kStateFileName);
}

CControlledCamera* CControlledCamera::Instance(Camera* source)
{
    // Once a camera exists, the source argument has no effect.
    if (g_pControlledCamera)
        return g_pControlledCamera.get();

    CControlledCamera* camera = new CControlledCamera();
    SetInstance(camera);
    camera->LoadStates(kStateFileName);

    // Slot 1, the one the '1' key stores and recalls, doubles as the starting view and takes
    // precedence over the source camera.
    const State& first = camera->m_States[1];
    if (first.valid)
    {
        camera->m_matOrientation = D3DXMATRIX(first.orientation);
        camera->UpdateView();
        camera->SetPosition(D3DXVECTOR3(first.position));
        if (first.fov > 0.0f)
            camera->SetFov(first.fov);
        camera->m_fMoveSpeed = camera->m_fFar * 0.0025f;
    }
    else if (source)
        camera->StartFromCamera(source);
    else
    {
        camera->SetNearPlane(100.0f);
        camera->SetFarPlane(260000.0f);
    }

    StartInputTimer();
    return camera;
}

void CControlledCamera::StartInputTimer()
{
    // With no window, the callback runs from this thread's message loop, so ticks arrive only
    // while messages are dispatched. A failed SetTimer leaves zero, and a later call tries again.
    if (!g_uInputTimer)
        g_uInputTimer = SetTimer(nullptr, 0, 20, TimerProc);
}

void CControlledCamera::StartFromCamera(Camera* source)
{
    source->UpdateView();
    const D3DXMATRIX& p = source->GetProjection();
    const D3DXMATRIX& w = source->GetWorldMatrix();
    m_matProjection = p;
    // Y and Z trade places because the source matrix is in scene space and m_vPosition is Y-up.
    m_vPosition = D3DXVECTOR3(w._41, w._43, w._42);

    float a, b;
    // At _13 = 1 or -1 the two outer turns share one axis and cannot be told apart, so the other
    // branch puts the whole turn in a and sets b to zero.
    if (w._13 > -1.0f && w._13 < 1.0f)
    {
        a = std::atan2(-w._23, w._33);
        b = std::atan2(-w._12, w._11);
    }
    else
    {
        a = w._13 <= -1.0f ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
        b = 0.0f;
    }
    m_fAngles[0] = a + 1.5707964f;
    m_fAngles[1] = b;

    // Inverts the left-handed perspective terms _33 = f / (f - n) and _43 = -n * _33. For planes 2
    // and 102, _33 = 1.02 and _43 = -2.04, giving 2.04 / 1.02 = 2 and 1.02 * 2 / 0.02 = 102.
    const float nearPlane = -p._43 / p._33;
    const float farPlane = p._33 * nearPlane / (p._33 - 1.0f);
    // A projection the planes cannot be read from (not a perspective one)
    // keeps the camera's own planes rather than infinite ones.
    if (std::isfinite(nearPlane) && std::isfinite(farPlane) && farPlane > 0.0f)
    {
        m_fNear = nearPlane;
        m_fFar = farPlane;
    }
    else
        LogPrintf("ControlledCamera: the source camera's projection gives no clip planes; keeping %f..%f\n",
                  m_fNear, m_fFar);
    m_fMoveSpeed = m_fFar * 0.005f;
}

CControlledCamera* CControlledCamera::GetInstance()
{
    return g_pControlledCamera.get();
}

void CControlledCamera::SetInstance(CControlledCamera* camera)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the camera and leave it
    // dangling.
    if (camera == g_pControlledCamera.get())
        return;
    g_pControlledCamera.reset(camera);
}

void CALLBACK CControlledCamera::TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer does not depend on a camera being installed; without one a tick does nothing.
    if (g_pControlledCamera)
        g_pControlledCamera->HandleInput();
}

// ---- camera slots ------------------------------------------------------------------------

D3DXVECTOR3* CControlledCamera::GetWorldPosition()
{
    if (!m_bAxisSwap)
        return &m_vPosition;
    g_vSwappedPosition = D3DXVECTOR3(m_vPosition.x, m_vPosition.z, m_vPosition.y);
    return &g_vSwappedPosition;
}

HRESULT CControlledCamera::Apply(IDirect3DDevice9* device)
{
    return Camera::Apply(device);
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    m_vPosition = position;
}

void CControlledCamera::UpdateView()
{
    UpdateFovTransition();

    // Rotation about X by -90 degrees with its third column negated: the
    // exchange of Y and Z between the camera's Y-up space and the scene.
    D3DXMATRIX exchange;
    D3DXMatrixRotationX(&exchange, -1.5707964f);
    exchange._13 = -exchange._13;
    exchange._23 = -exchange._23;
    exchange._33 = -exchange._33;
    exchange._43 = -exchange._43;

    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    // Read left to right, this takes camera space to the scene: turn, move, then swap Y and Z, so
    // a position (1, 2, 3) lands at (1, 3, 2). Its inverse is the view.
    D3DXMATRIX camera = m_matOrientation * translation * exchange;
    D3DXMatrixInverse(&m_matView, nullptr, &camera);

    // The reflection acts on scene points before the view, the post-scale on the result after it.
    if (m_bMirror)
        m_matView = m_matMirrorReflection * m_matView * m_matMirrorPostScale;

    // The columns of a view matrix are the camera's axes in scene space. They are read after the
    // mirror step, so they include it.
    m_vUp = D3DXVECTOR3(m_matView._12, m_matView._22, m_matView._32);
    m_vRight = D3DXVECTOR3(m_matView._11, m_matView._21, m_matView._31);
    D3DXMatrixTranslation(&m_matWorld, m_vPosition.x, m_vPosition.z, m_vPosition.y);
}

// ---- input -----------------------------------------------------------------------------------

bool CControlledCamera::IsDown(int key) const
{
    // The high bit means held down; the low toggle bit falls outside the mask.
    return (static_cast<unsigned short>(g_pInput->GetKeyState(key)) & 0xF000) != 0;
}

void CControlledCamera::HandleInput()
{
    POINT cursor = {0, 0};
    g_pInput->GetCursorPos(&cursor);
    // Without a window there is no rectangle to leave: the cursor counts as
    // inside, so keyboard and mouse control keep working.
    RECT rect;
    if (m_hWindow && g_pInput->GetWindowRect(m_hWindow, &rect) &&
        (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top || cursor.y > rect.bottom))
    {
        m_bCursorOutside = true;
        // The totals are still taken over while the cursor is outside, so that movement made there
        // does not turn the camera in one jump on return.
        const int* totals = g_pInput->PollMouse();
        for (int i = 0; i < 4; ++i)
            m_iLastMouse[i] = totals[i];
        return;
    }
    m_bCursorOutside = false;

    const bool left = IsDown(m_bLetterKeys ? 'A' : VK_LEFT);
    const bool right = IsDown(m_bLetterKeys ? 'D' : VK_RIGHT);
    const bool forward = IsDown(m_bLetterKeys ? 'W' : VK_UP);
    const bool back = IsDown(m_bLetterKeys ? 'S' : VK_DOWN);
    const bool rise = IsDown(m_bLetterKeys ? 'R' : VK_END);
    const bool sink = IsDown(m_bLetterKeys ? 'F' : VK_INSERT);

    float speed = m_fMoveSpeed;
    // The low bit is the Caps Lock toggle, not the key being held. While it is on, a speed of 175
    // drops to 35.
    if (g_pInput->GetKeyState(VK_CAPITAL) & 0xF)
        speed *= 0.2f;

    const int* totals = g_pInput->PollMouse();
    const int dx = totals[0] - m_iLastMouse[0];
    const int dy = totals[1] - m_iLastMouse[1];
    const int dz = totals[2] - m_iLastMouse[2];
    for (int i = 0; i < 4; ++i)
        m_iLastMouse[i] = totals[i];
    // This comes after the totals are stored, so movement made while frozen is dropped instead of
    // being applied on release.
    if (m_bFrozen)
        return;

    const bool leftButton = IsDown(VK_LBUTTON);
    const bool middleButton = IsDown(VK_MBUTTON);
    if (leftButton || middleButton)
    {
        const float yaw = static_cast<float>(dx) * 0.002f;
        float pitch = static_cast<float>(dy) * 0.002f;
        const D3DXVECTOR3 f = Normalized(Forward(m_matOrientation));
        // The angle from straight up: 0 is up, about 1.57 level, 3.14 down. Clamping guards acos
        // against a rounded value just past 1.
        const float elevation = std::acos(std::max(-1.0f, std::min(1.0f, f.y)));
        // Pitch that would come within 0.01 radians of either pole is dropped whole, while yaw
        // still applies. At 0.05 with dy = -30, pitch is -0.06 and the sum -0.01, so it becomes
        // zero.
        if (elevation + pitch < 0.01f || elevation + pitch > 3.1315928f)
            pitch = 0.0f;
        D3DXMATRIX pitchRotation, yawRotation;
        const D3DXVECTOR3 axis = Cross(kYAxis, f);
        // Looking straight up or down there is no pitch axis.
        if (D3DXVec3LengthSq(&axis) > 0.0f)
        {
            const D3DXVECTOR3 a = Normalized(axis);
            D3DXMatrixRotationAxis(&pitchRotation, &a, pitch);
        }
        else
            D3DXMatrixIdentity(&pitchRotation);
        D3DXMatrixRotationY(&yawRotation, yaw);
        const D3DXMATRIX q = pitchRotation * yawRotation;
        // Multiplying on the right turns about the fixed world axes, so yaw stays about Y and adds
        // no roll.
        m_matOrientation = m_matOrientation * q;

        if (middleButton)
        {
            D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
            if (g_fnOrbitCentre)
                if (const D3DXVECTOR3* selected = g_fnOrbitCentre())
                    c = D3DXVECTOR3(selected->x, selected->z, selected->y);
            const D3DXVECTOR3 offset = m_vPosition - c;
            D3DXVECTOR3 turned;
            // The offset gets the same turn as the orientation, so the centre keeps its place in
            // the view and its distance.
            D3DXVec3TransformNormal(&turned, &offset, &q);
            m_vPosition = c + turned;
        }

        // The cursor position is saved on the first drag tick and restored on later ones, so it
        // never runs into a screen edge. Movement is measured from PollMouse, not from the cursor.
        if (!m_bCursorCaptured)
        {
            m_iSavedCursorX = cursor.x;
            m_iSavedCursorY = cursor.y;
            m_bCursorCaptured = true;
        }
        g_pInput->SetCursorPos(m_iSavedCursorX, m_iSavedCursorY);
    }
    else if (m_bCursorCaptured)
    {
        m_bCursorCaptured = false;
        g_pInput->SetCursorPos(m_iSavedCursorX, m_iSavedCursorY);
    }

    // Computed after the rotation above, so this tick's movement already follows the new
    // direction.
    const D3DXVECTOR3 rightAxis = Normalized(Cross(kYAxis, Forward(m_matOrientation)));
    if (IsDown(VK_RBUTTON))
    {
        // For forward (0, 0, 1), rightAxis is (1, 0, 0) and this vector is (0, -1, 0), so a
        // positive dy moves the camera down.
        const D3DXVECTOR3 up = Normalized(Cross(rightAxis, Forward(m_matOrientation)));
        m_vPosition += rightAxis * (speed * static_cast<float>(dx) * 0.3f) +
                       up * (speed * static_cast<float>(dy) * 0.3f);
    }

    if (left || right)
        m_vPosition += rightAxis * (speed * (left ? -1.0f : 1.0f));

    if (forward || back || dz != 0)
    {
        const D3DXVECTOR3 f = Normalized(Forward(m_matOrientation));
        // A change in the third mouse total overrides the keys for this tick; a dz of 120 moves
        // 120 * 0.05 = 6 times the speed.
        if (dz != 0)
            m_vPosition += f * (speed * static_cast<float>(dz) * 0.05f);
        else
            m_vPosition += f * (speed * (forward ? 1.0f : -1.0f));
    }

    if (rise)
        m_vPosition.y += speed;
    if (sink)
        m_vPosition.y -= speed;

    const bool control = IsDown(VK_CONTROL);
    const bool shift = IsDown(VK_SHIFT);
    for (int i = 0; i < kStateCount; ++i)
    {
        // Digit keys are tested by state, so a held key repeats its action each tick. Control
        // stores, shift clears, and control wins if both are down.
        if (!IsDown('0' + i))
            continue;
        if (control)
            StoreState(i);
        else if (shift)
            m_States[i].valid = 0;
        else
            RestoreState(i);
    }
}

bool CControlledCamera::IsCameraKey(int key)
{
    switch (key)
    {
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case 255:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        // Letters count as camera keys only while they steer the camera; the arrow keys are
        // reported in either mode.
        return m_bLetterKeys;
    default:
        return key >= '0' && key <= '9';
    }
}

// ---- settings --------------------------------------------------------------------------------

void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation)
{
    m_matOrientation = orientation;
    // Rebuilds the view at once, unlike SetPosition, which leaves that to the next UpdateView.
    UpdateView();
}

void CControlledCamera::SetAngles(float a, float b)
{
    UpdateView();
    m_fAngles[0] = a;
    m_fAngles[1] = b;
}

void CControlledCamera::SetSpeeds(float moveSpeed)
{
    m_fMoveSpeed = moveSpeed;
}

void CControlledCamera::SetFrozen(bool on)
{
    m_bFrozen = on;
    // Forgetting the capture keeps the next tick without a drag from moving the cursor back to the
    // saved position.
    m_bCursorCaptured = false;
}
