// The camera that circles a centre point and looks along an axis.
#include "Engine/ControlledCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Both turning and aiming go through these three helpers, which return by value so that D3DX calls
// can be nested in one expression.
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

// D3DXVec3TransformNormal leaves out any translation, so the vector turns about a line through the
// origin and keeps its length. Angles are in radians.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return out;
}
}

CRoundControlledCamera::CRoundControlledCamera(bool saveOnDestruction)
{
    // A start position on the Z axis, used unless a stored state replaces it below.
    m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 20000.0f);
    m_bSaveOnDestruction = saveOnDestruction;
    if (saveOnDestruction)
    {
        LoadStates(kStateFileName);
        // Slot 1 is the start-up state: it is the one that Control with the '1' key writes in
        // HandleInput.
        const State& s = m_States[1];
        if (s.valid)
        {
            m_fNear = s.nearPlane;
            m_fFar = s.farPlane;
            m_vPosition = D3DXVECTOR3(s.position);
            m_vAxis = D3DXVECTOR3(s.axis);
            m_vCentre = D3DXVECTOR3(s.centre);
            m_fAngle = s.angle;
            if (s.fov > 0.0f)
                m_fFov = s.fov;
            UpdateProjection();
        }
    }
    // Runs with or without a stored state, so the matrices match the position from the first
    // frame.
    UpdateView();
}

CRoundControlledCamera::~CRoundControlledCamera() = default;

CRoundControlledCamera* CRoundControlledCamera::Instance(bool saveOnDestruction)
{
    // The argument counts only on the call that creates the camera; later calls ignore it and
    // return the existing one.
    if (!GetInstance())
    {
        SetInstance(new CRoundControlledCamera(saveOnDestruction));
        StartInputTimer();
    }
    // Null when the singleton is a plain controlled camera.
    return dynamic_cast<CRoundControlledCamera*>(GetInstance());
}

D3DXVECTOR3* CRoundControlledCamera::GetWorldPosition()
{
    return CControlledCamera::GetWorldPosition();
}

// Gives the unit direction from the centre out to the camera, rolled by m_fAngle about the look
// axis. It is not the direction of sight, which is m_vAxis; it serves as the up reference in
// UpdateView and as the mouse's turning line in HandleInput.
D3DXVECTOR3 CRoundControlledCamera::ViewDirection() const
{
    return Turned(Normalized(m_vPosition - m_vCentre), m_vAxis, m_fAngle);
}

// Builds a right-angled frame around the look axis: r is perpendicular to the axis and d, and u is
// the part of d perpendicular to the axis. With axis (1,0,0) and d (0,0,1), r is (0,-1,0) and u is
// (0,0,1). The axis must not be parallel to d, since the cross product would then vanish.
void CRoundControlledCamera::UpdateView()
{
    const D3DXVECTOR3 d = ViewDirection();
    const D3DXVECTOR3 r = Normalized(Cross(m_vAxis, d));
    const D3DXVECTOR3 u = Normalized(Cross(r, m_vAxis));
    m_matView = ViewFromAxes(r, u, m_vAxis, m_vPosition);
    m_vUp = u;
    m_vRight = r;
    // The world matrix carries the position only, not the orientation.
    D3DXMatrixTranslation(&m_matWorld, m_vPosition.x, m_vPosition.y, m_vPosition.z);
}

void CRoundControlledCamera::ReAim()
{
    const D3DXVECTOR3 d = Normalized(m_vPosition - m_vCentre);
    m_vAxis = Turned(-d, Cross(d, m_vAxis), (m_fMinTilt + m_fMaxTilt) * 0.5f);
}

void CRoundControlledCamera::SetTiltLimits(float minimum, float maximum)
{
    m_fMinTilt = minimum;
    m_fMaxTilt = maximum;
    ReAim();
}

// The given axis does not survive as passed, because ReAim replaces its tilt. Both fields must be
// set before that call, and the matrices follow only at the next UpdateView.
void CRoundControlledCamera::SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis)
{
    m_vPosition = position;
    m_vAxis = axis;
    ReAim();
}

void CRoundControlledCamera::SetDistance(float distance)
{
    m_vPosition = Normalized(m_vPosition - m_vCentre) * distance;
}

void CRoundControlledCamera::SetOptions(bool needLeftButton, bool angleKeys, bool zoomKeys, bool limitTilt)
{
    m_bNeedLeftButton = needLeftButton;
    m_bAngleKeys = angleKeys;
    m_bZoomKeys = zoomKeys;
    m_bLimitTilt = limitTilt;
}

// The mouse turns the axis first, then the keys move the camera, and the state slots come last. A
// recalled state therefore replaces this frame's motion, while a stored one includes it.
void CRoundControlledCamera::HandleInput()
{
    CInput* input = GetInput();
    POINT cursor = {0, 0};
    input->GetCursorPos(&cursor);
    // Without an earlier cursor position the first call must see no motion.
    if (!m_bHasLastCursor)
    {
        m_LastCursor = cursor;
        m_bHasLastCursor = true;
    }

    if (!m_bNeedLeftButton || IsDown(VK_LBUTTON))
    {
        if (!m_bCursorHidden)
        {
            input->ShowCursor(FALSE);
            m_HiddenCursor = cursor;
            m_bCursorHidden = true;
        }
        // Keep the cursor away from the screen edges so motion never stops.
        if (cursor.x < 10 || cursor.x > 400 || cursor.y < 10 || cursor.y > 400)
        {
            const POINT moved = {cursor.x < 10 || cursor.x > 400 ? 200 : cursor.x,
                                 cursor.y < 10 || cursor.y > 400 ? 200 : cursor.y};
            // The last position shifts by the same amount as the cursor, so the jump does not
            // count as motion. With the cursor at 405 and the last at 398, they become 200 and
            // 193, and dx is still 7.
            m_LastCursor.x += moved.x - cursor.x;
            m_LastCursor.y += moved.y - cursor.y;
            cursor = moved;
            input->SetCursorPos(cursor.x, cursor.y);
        }
        const float dx = static_cast<float>(cursor.x - m_LastCursor.x);
        const float dy = static_cast<float>(cursor.y - m_LastCursor.y);
        const D3DXVECTOR3 d0 = Normalized(m_vPosition - m_vCentre);
        const D3DXVECTOR3 d = ViewDirection();
        m_vAxis = Turned(m_vAxis, d, dx * -0.002f);
        // Saved after the sideways turn, so a refused pitch does not undo that turn.
        const D3DXVECTOR3 beforePitch = m_vAxis;
        m_vAxis = Turned(m_vAxis, Cross(m_vAxis, d), dy * -0.0003f);
        if (m_bLimitTilt)
        {
            m_vAxis = Normalized(m_vAxis);
            // The tilt is 0 when the axis points straight at the centre. Rounding can push the dot
            // product of unit vectors slightly past 1, where acos gives NaN and both limit tests
            // would fail to trigger; the clamp prevents that.
            const float tilt = std::acos(std::max(-1.0f, std::min(1.0f, -D3DXVec3Dot(&d0, &m_vAxis))));
            if (tilt < m_fMinTilt || tilt > m_fMaxTilt)
                m_vAxis = beforePitch;
        }
    }
    else if (m_bCursorHidden)
    {
        // The hidden flag pairs one show with each hide and brings the cursor back to where the
        // drag began.
        input->SetCursorPos(m_HiddenCursor.x, m_HiddenCursor.y);
        input->ShowCursor(TRUE);
        m_bCursorHidden = false;
    }
    // Stored with the button up as well, so motion between drags is not applied to the next one.
    m_LastCursor = cursor;

    const D3DXVECTOR3 d = Normalized(m_vPosition - m_vCentre);
    // Turns the position and a point 1000 units ahead together; their difference is the new look
    // axis, renormalised against rounding.
    auto turnAbout = [this](const D3DXVECTOR3& line, float angle) {
        const D3DXVECTOR3 point = m_vPosition + m_vAxis * 1000.0f;
        const D3DXVECTOR3 turnedPosition = Turned(m_vPosition, line, angle);
        const D3DXVECTOR3 turnedPoint = Turned(point, line, angle);
        m_vPosition = turnedPosition;
        m_vAxis = Normalized(turnedPoint - turnedPosition);
    };
    // This double cross product is the part of the look axis perpendicular to d. Turning about it
    // moves the camera sideways.
    const D3DXVECTOR3 side = Normalized(Cross(d, Cross(m_vAxis, d)));
    if (IsDown(m_bLetterKeys ? 'A' : VK_LEFT))
        turnAbout(side, -0.01f);
    else if (IsDown(m_bLetterKeys ? 'D' : VK_RIGHT))
        turnAbout(side, 0.01f);
    // Taken after the sideways turn, because that turn may have changed m_vAxis.
    const D3DXVECTOR3 across = Normalized(Cross(m_vAxis, d));
    if (IsDown(m_bLetterKeys ? 'W' : VK_UP))
        turnAbout(across, -0.01f);
    else if (IsDown(m_bLetterKeys ? 'S' : VK_DOWN))
        turnAbout(across, 0.01f);

    if (m_bZoomKeys)
    {
        if (IsDown(m_bLetterKeys ? 'R' : VK_END))
            m_vPosition += Normalized(m_vPosition - m_vCentre) * 100.0f;
        if (IsDown(m_bLetterKeys ? 'F' : VK_INSERT))
            m_vPosition -= Normalized(m_vPosition - m_vCentre) * 100.0f;
    }
    if (m_bAngleKeys)
    {
        if (IsDown(VK_DELETE))
            m_fAngle -= 0.01f;
        if (IsDown(VK_NEXT))
            m_fAngle += 0.01f;
    }

    const bool control = IsDown(VK_CONTROL);
    const bool shift = IsDown(VK_SHIFT);
    for (int i = 0; i < kStateCount; ++i)
    {
        // Slot i belongs to digit key i, so kStateCount must not exceed 10.
        if (!IsDown('0' + i))
            continue;
        State& s = m_States[i];
        // Control stores, Shift clears and a bare digit recalls; Control wins when both are held.
        if (control)
        {
            std::memcpy(s.position, &m_vPosition, sizeof(s.position));
            std::memcpy(s.centre, &m_vCentre, sizeof(s.centre));
            std::memcpy(s.axis, &m_vAxis, sizeof(s.axis));
            s.angle = m_fAngle;
            s.nearPlane = m_fNear;
            s.farPlane = m_fFar;
            s.fov = m_fFov;
            s.valid = 1;
        }
        else if (shift)
            s.valid = 0;
        else if (s.valid)
        {
            m_fNear = s.nearPlane;
            m_fFar = s.farPlane;
            m_vPosition = D3DXVECTOR3(s.position);
            m_vAxis = D3DXVECTOR3(s.axis);
            m_vCentre = D3DXVECTOR3(s.centre);
            m_fAngle = s.angle;
            // A record without a fov keeps the current one: a zero fov
            // gives no projection.
            if (s.fov > 0.0f)
                m_fFov = s.fov;
            UpdateProjection();
        }
    }
}

// The steering keys reported follow m_bLetterKeys, and zoom keys are included even when SetOptions
// has switched them off.
bool CRoundControlledCamera::IsCameraKey(int key)
{
    if (key == VK_LBUTTON || key == VK_CONTROL || key == VK_CAPITAL || key == 255 || (key >= '0' && key <= '9'))
        return true;
    if (m_bLetterKeys)
        return key == 'A' || key == 'D' || key == 'F' || key == 'R' || key == 'S' || key == 'W';
    return key == VK_NEXT || key == VK_END || key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN ||
           key == VK_INSERT || key == VK_DELETE;
}
