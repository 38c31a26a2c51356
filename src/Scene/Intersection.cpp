// Triangle-cube test after Voorhies (face planes, edge and corner bevels,
// edge crossings, then the cube diagonals through the triangle), slab tests
// for rays, the light-sphere test and yaw/pitch direction arithmetic.

#include "Engine/Intersection.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

struct Point
{
    float x, y, z;
};

Point Sub(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point CrossP(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

uint32_t FacePlane(const Point& p)
{
    uint32_t code = 0;
    if (p.x > 0.5f) code |= 0x01;
    if (p.x < -0.5f) code |= 0x02;
    if (p.y > 0.5f) code |= 0x04;
    if (p.y < -0.5f) code |= 0x08;
    if (p.z > 0.5f) code |= 0x10;
    if (p.z < -0.5f) code |= 0x20;
    return code;
}

uint32_t Bevel2d(const Point& p)
{
    uint32_t code = 0;
    if (p.x + p.y > 1.0f) code |= 0x001;
    if (p.x - p.y > 1.0f) code |= 0x002;
    if (-p.x + p.y > 1.0f) code |= 0x004;
    if (-p.x - p.y > 1.0f) code |= 0x008;
    if (p.x + p.z > 1.0f) code |= 0x010;
    if (p.x - p.z > 1.0f) code |= 0x020;
    if (-p.x + p.z > 1.0f) code |= 0x040;
    if (-p.x - p.z > 1.0f) code |= 0x080;
    if (p.y + p.z > 1.0f) code |= 0x100;
    if (p.y - p.z > 1.0f) code |= 0x200;
    if (-p.y + p.z > 1.0f) code |= 0x400;
    if (-p.y - p.z > 1.0f) code |= 0x800;
    return code;
}

uint32_t Bevel3d(const Point& p)
{
    uint32_t code = 0;
    if (p.x + p.y + p.z > 1.5f) code |= 0x01;
    if (p.x + p.y - p.z > 1.5f) code |= 0x02;
    if (p.x - p.y + p.z > 1.5f) code |= 0x04;
    if (p.x - p.y - p.z > 1.5f) code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f) code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f) code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f) code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f) code |= 0x80;
    return code;
}

float Lerp(float alpha, float a, float b)
{
    return a + alpha * (b - a);
}

// Whether the segment p1-p2 crosses a face of the cube that its outcodes
// span, at a point inside the other faces.
bool CheckLine(const Point& p1, const Point& p2, uint32_t outcodeDiff)
{
    struct Face
    {
        uint32_t bit, mask;
        int axis;
        float plane;
    };
    static const Face kFaces[6] = {{0x01, 0x3e, 0, 0.5f},  {0x02, 0x3d, 0, -0.5f},
                                   {0x04, 0x3b, 1, 0.5f},  {0x08, 0x37, 1, -0.5f},
                                   {0x10, 0x2f, 2, 0.5f},  {0x20, 0x1f, 2, -0.5f}};
    const float a[3] = {p1.x, p1.y, p1.z};
    const float b[3] = {p2.x, p2.y, p2.z};
    for (const Face& face : kFaces)
    {
        if (!(outcodeDiff & face.bit))
            continue;
        const float denominator = b[face.axis] - a[face.axis];
        if (denominator == 0.0f)
            continue;
        const float alpha = (face.plane - a[face.axis]) / denominator;
        const Point q = {Lerp(alpha, p1.x, p2.x), Lerp(alpha, p1.y, p2.y), Lerp(alpha, p1.z, p2.z)};
        if ((FacePlane(q) & face.mask) == 0)
            return true;
    }
    return false;
}

bool PointInTriangle(const Point& p, const Point& a, const Point& b, const Point& c)
{
    const float minX = std::fmin(a.x, std::fmin(b.x, c.x)), maxX = std::fmax(a.x, std::fmax(b.x, c.x));
    const float minY = std::fmin(a.y, std::fmin(b.y, c.y)), maxY = std::fmax(a.y, std::fmax(b.y, c.y));
    const float minZ = std::fmin(a.z, std::fmin(b.z, c.z)), maxZ = std::fmax(a.z, std::fmax(b.z, c.z));
    if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY || p.z < minZ || p.z > maxZ)
        return false;
    const Point c1 = CrossP(Sub(a, b), Sub(a, p));
    const Point c2 = CrossP(Sub(b, c), Sub(b, p));
    const Point c3 = CrossP(Sub(c, a), Sub(c, p));
    const float v1[3] = {c1.x, c1.y, c1.z}, v2[3] = {c2.x, c2.y, c2.z}, v3[3] = {c3.x, c3.y, c3.z};
    for (int i = 0; i < 3; ++i)
    {
        if (v1[i] > -1e-4f && v2[i] > -1e-4f && v3[i] > -1e-4f)
            return true;
        if (v1[i] < 1e-4f && v2[i] < 1e-4f && v3[i] < 1e-4f)
            return true;
    }
    return false;
}
}  // namespace

int TriangleCubeIntersect(const float* v)
{
    const Point a = {v[0], v[1], v[2]}, b = {v[3], v[4], v[5]}, c = {v[6], v[7], v[8]};

    const uint32_t va = FacePlane(a), vb = FacePlane(b), vc = FacePlane(c);
    if (va == 0 || vb == 0 || vc == 0)
        return 0;
    if (va & vb & vc)
        return 1;

    const uint32_t ea = va | (Bevel2d(a) << 8), eb = vb | (Bevel2d(b) << 8), ec = vc | (Bevel2d(c) << 8);
    if (ea & eb & ec)
        return 1;
    const uint32_t ca = ea | (Bevel3d(a) << 24), cb = eb | (Bevel3d(b) << 24), cc = ec | (Bevel3d(c) << 24);
    if (ca & cb & cc)
        return 1;

    if ((va & vb) == 0 && CheckLine(a, b, va | vb))
        return 0;
    if ((va & vc) == 0 && CheckLine(a, c, va | vc))
        return 0;
    if ((vb & vc) == 0 && CheckLine(b, c, vb | vc))
        return 0;

    const Point n = CrossP(Sub(a, b), Sub(a, c));
    const float d = n.x * a.x + n.y * a.y + n.z * a.z;
    static const Point kDiagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const Point& diagonal : kDiagonals)
    {
        const float denominator = n.x * diagonal.x + n.y * diagonal.y + n.z * diagonal.z;
        if (std::fabs(denominator) > 1e-4f)
        {
            const float t = d / denominator;
            const Point hit = {diagonal.x * t, diagonal.y * t, diagonal.z * t};
            if (std::fabs(t) <= 0.5f && PointInTriangle(hit, a, b, c))
                return 0;
        }
    }
    return 1;
}

bool TriangleBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& a,
                        const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 centre = (boxMin + boxMax) * 0.5f;
    const D3DXVECTOR3 size = boxMax - boxMin;
    const float scale[3] = {1.0f / size.x, 1.0f / size.y, 1.0f / size.z};
    const D3DXVECTOR3* in[3] = {&a, &b, &c};
    float v[9];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            v[i * 3 + k] = ((*in[i])[k] - centre[k]) * scale[k];
    return TriangleCubeIntersect(v) == 0;
}

bool TriangleBoxOverlapMaxMin(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin,
                              const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return TriangleBoxOverlap(boxMin, boxMax, a, b, c);
}

bool ClipRayToSlab(float* tNear, float* tFar, float origin, float direction, float slabMin,
                   float slabMax)
{
    if (std::fabs(direction) < 1e-5f)
        return slabMin <= origin && origin <= slabMax;
    if ((origin < slabMin && direction < 0.0f) || (origin > slabMax && direction > 0.0f))
        return false;
    float t1 = (slabMin - origin) / direction;
    float t2 = (slabMax - origin) / direction;
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 > *tNear)
        *tNear = t1;
    if (t2 < *tFar)
        *tFar = t2;
    return *tNear <= *tFar && *tFar >= 0.0f;
}

bool RayBoxIntersect(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin,
                     const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis)
        if (!ClipRayToSlab(&tNear, &tFar, origin[axis], direction[axis], boxMin[axis], boxMax[axis]))
            return false;
    return tNear <= tFar && tFar >= 0.0f;
}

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
