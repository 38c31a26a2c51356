// The light-sphere test and yaw/pitch direction arithmetic; the triangle-box
// and ray-box tests are the device layer's (BoxIntersection.cpp).

#include "Engine/Intersection.h"

#include <cfloat>
#include <cmath>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
}  // namespace

bool SphereBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                      const D3DXVECTOR3& centre)
{
    float d = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (centre[axis] < boxMin[axis])
            d += (centre[axis] - boxMin[axis]) * (centre[axis] - boxMin[axis]);
        else if (centre[axis] > boxMax[axis])
            d += (centre[axis] - boxMax[axis]) * (centre[axis] - boxMax[axis]);
    }
    return d <= radius * radius;
}

bool LightTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float range,
                     const D3DXMATRIX& objectWorld, const D3DXVECTOR3& lightPosition)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &objectWorld))
        return false;
    const D3DXVECTOR3 edge = lightPosition + D3DXVECTOR3(0.0f, 0.0f, 1.0f) * range;
    D3DXVECTOR3 localCentre, localEdge;
    D3DXVec3TransformCoord(&localCentre, &lightPosition, &inverse);
    D3DXVec3TransformCoord(&localEdge, &edge, &inverse);
    const D3DXVECTOR3 diff = localEdge - localCentre;
    return SphereBoxOverlap(boxMin, boxMax, D3DXVec3Length(&diff), localCentre);
}

void DirectionToAngles(const D3DXVECTOR3& d, float* yaw, float* pitch)
{
    float y = asinf(d.y / sqrtf(d.x * d.x + d.y * d.y));
    if (std::isnan(y))
        y = 0.0f;
    else if (d.x < 0.0f)
        y = kPi - y;
    float p = -asinf(d.z);
    if (std::isnan(p))
        p = 0.0f;
    if (yaw)
        *yaw = y;
    if (pitch)
        *pitch = p;
}

D3DXVECTOR3 AnglesToDirection(float yaw, float pitch)
{
    D3DXMATRIX ry, rz, m;
    D3DXMatrixRotationY(&ry, pitch);
    D3DXMatrixRotationZ(&rz, yaw);
    D3DXMatrixMultiply(&m, &ry, &rz);
    const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 r;
    D3DXVec3TransformNormal(&r, &x, &m);
    return r;
}

float LerpAngle(float a, float b, float t)
{
    float d = b - a;
    if (std::fabs(d) > kPi)
        d = (d < 0.0f ? 1.0f : -1.0f) * (kTwoPi - std::fabs(d));
    return a + d * t;
}

D3DXVECTOR3 SlerpDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t)
{
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &from);
    D3DXVec3Normalize(&b, &to);
    float yawA, pitchA, yawB, pitchB;
    DirectionToAngles(a, &yawA, &pitchA);
    DirectionToAngles(b, &yawB, &pitchB);
    return AnglesToDirection(LerpAngle(yawA, yawB, t), LerpAngle(pitchA, pitchB, t));
}

D3DXVECTOR3* SafeNormalize(D3DXVECTOR3* out, const D3DXVECTOR3* in)
{
    const float length = D3DXVec3Length(in);
    if (length > FLT_EPSILON)
        *out = *in / length;
    return out;
}

bool IsNearlyZero(float x)
{
    return std::fabs(x) < 1e-5f;
}

uint32_t Hash3(uint32_t a, uint32_t b, uint32_t c)
{
    return a ^ b ^ c;
}

D3DXVECTOR3 VecMultiply(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.x * b.x, a.y * b.y, a.z * b.z);
}

D3DXVECTOR3 VecAdd(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a + b;
}

void VecCopy(D3DXVECTOR3* out, const D3DXVECTOR3& in)
{
    *out = in;
}

bool IsNaN(float x)
{
    return std::isnan(x);
}

bool IsNaN(double x)
{
    return std::isnan(x);
}

int FloatClass(float x)
{
    return std::fpclassify(x);
}
