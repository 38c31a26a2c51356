// Triangle against the unit cube after Voorhies (face planes, edge and corner
// bevels, edge crossings, then the cube diagonals through the triangle) and
// the slab test of a ray against a box. They live in the device layer so the
// mesh's triangle octree and the scene objects share one copy.

#include "Engine/BoxIntersection.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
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

// Sets one bit for each face plane of the cube that p lies beyond. The cube is centred on the
// origin with side 1, so (0.7, 0, -0.6) gives 0x21. The comparisons are strict: a point on the
// surface has code 0 and counts as inside.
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

// One bit for each corner, against the plane that touches the cube there; the coordinates of a
// corner sum to 1.5 once the signs are applied.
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
        // The mask holds the other five face bits. The face's own bit is left out because rounding
        // may put the crossing point a hair beyond the plane it was computed for.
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
        // The callers pass segments whose ends share no outside plane, so just one end lies beyond
        // this face and alpha falls between 0 and 1. From x = -1 to x = 1 the face at 0.5 gives
        // 1.5 / 2 = 0.75.
        const float alpha = (face.plane - a[face.axis]) / denominator;
        const Point q = {Lerp(alpha, p1.x, p2.x), Lerp(alpha, p1.y, p2.y), Lerp(alpha, p1.z, p2.z)};
        if ((FacePlane(q) & face.mask) == 0)
            return true;
    }
    return false;
}

bool PointInTriangle(const Point& p, const Point& a, const Point& b, const Point& c)
{
    // Points outside the triangle's axis-aligned bounds are rejected before any cross product is
    // taken.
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

// Returns 0 when the triangle touches the cube and 1 when it does not, the reverse of a truth
// value. v holds three corners of three floats each, already scaled to the unit cube.
int TriangleCubeIntersect(const float* v)
{
    const Point a = {v[0], v[1], v[2]}, b = {v[3], v[4], v[5]}, c = {v[6], v[7], v[8]};

    const uint32_t va = FacePlane(a), vb = FacePlane(b), vc = FacePlane(c);
    if (va == 0 || vb == 0 || vc == 0)
        return 0;
    // A bit common to the three corners means that the whole triangle lies beyond one plane: x
    // values of 0.6, 0.9 and 2 share 0x01.
    if (va & vb & vc)
        return 1;

    // The codes are packed side by side: faces in bits 0 to 5, edges in 8 to 19, corners in 24 to
    // 31. The shifts keep the groups from overlapping.
    const uint32_t ea = va | (Bevel2d(a) << 8), eb = vb | (Bevel2d(b) << 8), ec = vc | (Bevel2d(c) << 8);
    if (ea & eb & ec)
        return 1;
    const uint32_t ca = ea | (Bevel3d(a) << 24), cb = eb | (Bevel3d(b) << 24), cc = ec | (Bevel3d(c) << 24);
    if (ca & cb & cc)
        return 1;

    // An edge whose ends share an outside plane cannot reach the cube, so it is skipped. CheckLine
    // relies on this test for its range of alpha.
    if ((va & vb) == 0 && CheckLine(a, b, va | vb))
        return 0;
    if ((va & vc) == 0 && CheckLine(a, c, va | vc))
        return 0;
    if ((vb & vc) == 0 && CheckLine(b, c, vb | vc))
        return 0;

    // What is left is a triangle whose edges all miss the cube. If the cube pokes through its
    // inside, one of the diagonals must cross it. Points p of the triangle's plane satisfy n · p =
    // d.
    const Point n = CrossP(Sub(a, b), Sub(a, c));
    const float d = n.x * a.x + n.y * a.y + n.z * a.z;
    static const Point kDiagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const Point& diagonal : kDiagonals)
    {
        const float denominator = n.x * diagonal.x + n.y * diagonal.y + n.z * diagonal.z;
        // A diagonal parallel to the plane has no single crossing point. A triangle with no area
        // has a zero normal, so it skips all four.
        if (std::fabs(denominator) > 1e-4f)
        {
            const float t = d / denominator;
            const Point hit = {diagonal.x * t, diagonal.y * t, diagonal.z * t};
            // The components of hit are t or -t, so |t| up to 0.5 means inside the cube. The plane
            // x = 0.2 meets the first diagonal at t = 0.2.
            if (std::fabs(t) <= 0.5f && PointInTriangle(hit, a, b, c))
                return 0;
        }
    }
    return 1;
}

bool TriangleBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& a,
                        const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // Moves and scales the box onto the unit cube and takes the triangle along: for a box from 2
    // to 6 the centre is 4 and the scale 1/4, so 5 becomes 0.25. The box must have a size other
    // than zero on each axis, as the scale is its reciprocal.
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

// Takes the maximum corner first. The two have the same type, so the compiler does not notice a
// mix-up with TriangleBoxOverlap.
bool TriangleBoxOverlapMaxMin(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin,
                              const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return TriangleBoxOverlap(boxMin, boxMax, a, b, c);
}

// Narrows the interval [tNear, tFar] to the part of the ray inside one slab and returns false once
// nothing in front of the origin is left. The caller carries the interval from axis to axis.
bool ClipRayToSlab(float* tNear, float* tFar, float origin, float direction, float slabMin,
                   float slabMax)
{
    // A ray almost parallel to the slab never crosses its planes, so the interval stays as it is
    // and the origin alone decides.
    if (std::fabs(direction) < 1e-5f)
        return slabMin <= origin && origin <= slabMax;
    if ((origin < slabMin && direction < 0.0f) || (origin > slabMax && direction > 0.0f))
        return false;
    float t1 = (slabMin - origin) / direction;
    float t2 = (slabMax - origin) / direction;
    // A negative direction meets slabMax first: from 5 towards -1, the slab 0 to 2 gives 5 and 3,
    // swapped to 3 and 5.
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 > *tNear)
        *tNear = t1;
    if (t2 < *tFar)
        *tFar = t2;
    return *tNear <= *tFar && *tFar >= 0.0f;
}

// The direction comes before the origin. It need not have unit length, but components below 1e-5
// count as parallel.
bool RayBoxIntersect(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin,
                     const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis)
        if (!ClipRayToSlab(&tNear, &tFar, origin[axis], direction[axis], boxMin[axis], boxMax[axis]))
            return false;
    return tNear <= tFar && tFar >= 0.0f;
}
