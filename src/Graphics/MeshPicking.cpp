// CPU geometry queries of a mesh: ray picking (brute force or through a
// triangle octree), the octree itself and sorting triangles by distance.
//
// The octree's cell tests (triangle against unit cube, ray against box) are
// kept here: the mesh lives in the Graphics library, below the scene
// library that holds the general intersection helpers.

#include "Engine/Mesh.h"

#include "Engine/DebugInfo.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
// --- triangle against the cube [-0.5, 0.5]^3 (Voorhies) ----------------------
constexpr float kEps = 1e-5f;

// Builds a six-bit outcode, two bits per axis, of the cube face planes that p lies beyond. Zero
// means p is inside or exactly on the surface, since the comparisons are strict: x = 0.5 sets
// nothing, while x = 0.6 sets 0x01.
long FaceBits(const D3DXVECTOR3& p)
{
    long c = 0;
    if (p.x > 0.5f) c |= 0x01;
    if (p.x < -0.5f) c |= 0x02;
    if (p.y > 0.5f) c |= 0x04;
    if (p.y < -0.5f) c |= 0x08;
    if (p.z > 0.5f) c |= 0x10;
    if (p.z < -0.5f) c |= 0x20;
    return c;
}

// Does for the twelve cube edges what FaceBits does for the faces. Each bit stands for a plane
// that touches the cube along one edge and leans 45 degrees; for example x + y = 1 passes through
// x = y = 0.5. The point (0.6, 0.6, 0) gives 1.2 and sets 0x001.
long EdgeBits(const D3DXVECTOR3& p)
{
    long c = 0;
    if (p.x + p.y > 1.0f) c |= 0x001;
    if (p.x - p.y > 1.0f) c |= 0x002;
    if (-p.x + p.y > 1.0f) c |= 0x004;
    if (-p.x - p.y > 1.0f) c |= 0x008;
    if (p.x + p.z > 1.0f) c |= 0x010;
    if (p.x - p.z > 1.0f) c |= 0x020;
    if (-p.x + p.z > 1.0f) c |= 0x040;
    if (-p.x - p.z > 1.0f) c |= 0x080;
    if (p.y + p.z > 1.0f) c |= 0x100;
    if (p.y - p.z > 1.0f) c |= 0x200;
    if (-p.y + p.z > 1.0f) c |= 0x400;
    if (-p.y - p.z > 1.0f) c |= 0x800;
    return c;
}

// One bit per cube corner, for the plane that touches the cube only there. The corner (0.5, 0.5,
// 0.5) sums to exactly 1.5, so a point has to be strictly farther out to set the bit.
long CornerBits(const D3DXVECTOR3& p)
{
    long c = 0;
    if (p.x + p.y + p.z > 1.5f) c |= 0x01;
    if (p.x + p.y - p.z > 1.5f) c |= 0x02;
    if (p.x - p.y + p.z > 1.5f) c |= 0x04;
    if (p.x - p.y - p.z > 1.5f) c |= 0x08;
    if (-p.x + p.y + p.z > 1.5f) c |= 0x10;
    if (-p.x + p.y - p.z > 1.5f) c |= 0x20;
    if (-p.x - p.y + p.z > 1.5f) c |= 0x40;
    if (-p.x - p.y - p.z > 1.5f) c |= 0x80;
    return c;
}

// Where the segment a-b crosses the face of the given bit lies inside the
// other five faces.
bool SegmentHitsFace(const D3DXVECTOR3& a, const D3DXVECTOR3& b, long outcodeOr)
{
    // Each mask holds every face bit except the tested face's own. The crossing point lies on that
    // face's plane, so rounding may put it slightly beyond, and that must not count as a miss.
    static const long masks[6] = {0x3e, 0x3d, 0x3b, 0x37, 0x2f, 0x1f};
    for (int face = 0; face < 6; ++face)
    {
        if (!(outcodeOr & (1L << face)))
            continue;
        // Faces come in pairs per axis, even ones at +0.5 and odd ones at -0.5, in the bit order
        // of FaceBits. Face 3 is therefore axis 1 (y) at -0.5.
        int axis = face / 2;
        float plane = (face % 2) ? -0.5f : 0.5f;
        float fa = (&a.x)[axis], fb = (&b.x)[axis];
        // A segment parallel to this plane has no single crossing, and the division below would be
        // by zero.
        if (fb == fa)
            continue;
        // Tracing a = (1, 0, 0) to b = (0, 1, 0) on face 0: alpha = (0.5 - 1) / (0 - 1) = 0.5 and
        // p = (0.5, 0.5, 0). No other face bit is set, so grazing the cube's edge counts as a hit.
        float alpha = (plane - fa) / (fb - fa);
        D3DXVECTOR3 p = a + (b - a) * alpha;
        if (!(FaceBits(p) & masks[face]))
            return true;
    }
    return false;
}

bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // A cheap rejection first: a point outside the triangle's bounding box on some axis cannot be
    // in the triangle. Indexing from &p.x relies on x, y and z being consecutive floats.
    for (int axis = 0; axis < 3; ++axis)
    {
        float v = (&p.x)[axis];
        float lo = std::min({(&a.x)[axis], (&b.x)[axis], (&c.x)[axis]});
        float hi = std::max({(&a.x)[axis], (&b.x)[axis], (&c.x)[axis]});
        if (v < lo || v > hi)
            return false;
    }
    // Each cross product pairs an edge with the vector from p to that edge's first vertex. For a
    // point inside the triangle all three products point the same way, whichever way the triangle
    // winds.
    D3DXVECTOR3 ab = a - b, ap = a - p, bc = b - c, bp = b - p, ca = c - a, cp = c - p, v1, v2, v3;
    D3DXVec3Cross(&v1, &ab, &ap);
    D3DXVec3Cross(&v2, &bc, &bp);
    D3DXVec3Cross(&v3, &ca, &cp);
    for (int axis = 0; axis < 3; ++axis)
    {
        float x = (&v1.x)[axis], y = (&v2.x)[axis], z = (&v3.x)[axis];
        if ((x > -1e-4f && y > -1e-4f && z > -1e-4f) || (x < 1e-4f && y < 1e-4f && z < 1e-4f))
            return true;
    }
    return false;
}

// 0 when the triangle touches the unit cube, 1 when it does not.
int TriangleTouchesCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // The tests run from cheap to costly. A vertex with no face bits is in the cube, which settles
    // the question at once.
    long va = FaceBits(a), vb = FaceBits(b), vc = FaceBits(c);
    if (!va || !vb || !vc)
        return 0;
    // A bit shared by all three vertices means the whole triangle is beyond one face plane, so it
    // cannot reach the cube.
    if (va & vb & vc)
        return 1;
    // The same shared-bit rejection with the edge planes added. Face bits keep positions 0 to 5
    // and edge bits move to 8 to 19, so the groups cannot collide; the corner bits then go to 24
    // and up.
    long ea = va | EdgeBits(a) << 8, eb = vb | EdgeBits(b) << 8, ec = vc | EdgeBits(c) << 8;
    if (ea & eb & ec)
        return 1;
    ea |= CornerBits(a) << 24;
    eb |= CornerBits(b) << 24;
    ec |= CornerBits(c) << 24;
    if (ea & eb & ec)
        return 1;
    // Two endpoints sharing a face bit are both beyond that plane, so the segment between them
    // cannot enter the cube and needs no crossing test. Otherwise only faces that one endpoint is
    // beyond can be crossed on the way in, hence the OR of the codes.
    if (!(va & vb) && SegmentHitsFace(a, b, va | vb))
        return 0;
    if (!(va & vc) && SegmentHitsFace(a, c, va | vc))
        return 0;
    if (!(vb & vc) && SegmentHitsFace(b, c, vb | vc))
        return 0;
    // What is left is a triangle whose edges all miss the cube while its interior may still cut
    // through it. A plane cutting the cube also crosses one of the four diagonals, so the triangle
    // is tested where its plane n.p = d meets each diagonal.
    D3DXVECTOR3 ab = a - b, ac = a - c, n;
    D3DXVec3Cross(&n, &ab, &ac);
    float d = D3DXVec3Dot(&n, &a);
    static const D3DXVECTOR3 diagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const D3DXVECTOR3& diagonal : diagonals)
    {
        float denominator = D3DXVec3Dot(&n, &diagonal);
        // A diagonal nearly parallel to the plane has no usable crossing and is skipped.
        if (std::fabs(denominator) > 1e-4f)
        {
            // The diagonals run through the origin, so the crossing is diagonal * t, and |t| <=
            // 0.5 keeps it within the cube. For the plane x = 0.2 with n = (1, 0, 0), d is 0.2 and
            // the first diagonal gives (0.2, 0.2, 0.2).
            float t = d / denominator;
            if (std::fabs(t) <= 0.5f && PointInTriangle(diagonal * t, a, b, c))
                return 0;
        }
    }
    return 1;
}

// Slab test of a ray against an axis-aligned box.
bool RayHitsBox(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& lo,
                const D3DXVECTOR3& hi)
{
    // The interval [tNear, tFar] is the stretch of the ray inside all slabs handled so far. It
    // starts unbounded and each axis can only shrink it.
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis)
    {
        float d = (&direction.x)[axis], o = (&origin.x)[axis], mn = (&lo.x)[axis], mx = (&hi.x)[axis];
        // A ray parallel to this slab never enters or leaves it, so the origin alone decides.
        // Dividing by such a small d would also give huge or undefined values.
        if (std::fabs(d) < kEps)
        {
            if (o < mn || o > mx)
                return false;
            continue;
        }
        // The origin is already past the slab and the ray moves farther away from it.
        if ((o < mn && d < 0) || (o > mx && d > 0))
            return false;
        float t1 = (mn - o) / d, t2 = (mx - o) / d;
        // For a negative d the high side is reached first, so the two are swapped to keep t1 as
        // entry and t2 as exit.
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        // An empty interval means the slabs are not crossed at the same time; a negative exit
        // means the box is wholly behind the origin. An origin inside the box passes, with tNear
        // below zero.
        if (tNear > tFar || tFar < 0)
            return false;
    }
    return tNear <= tFar && tFar >= 0;
}

typedef std::array<uint32_t, 3> Triangle;

// Filters the candidates down to those touching this node's cube, then either stores them as a
// leaf or hands them to eight children. A triangle that spans several cells is kept in each of
// them. Only leaves hold triangles, which the ray query relies on to tell leaves from inner nodes.
void BuildNode(TriangleOctreeNode& node, float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& candidates,
               const std::vector<D3DXVECTOR3>& positions, int depth)
{
    node.m_vCentre = centre;
    node.m_fSize = size;
    std::vector<Triangle> kept;
    for (const Triangle& t : candidates)
    {
        D3DXVECTOR3 q[3];
        for (int c = 0; c < 3; ++c)
        {
            const D3DXVECTOR3& p = positions[t[c]];
            // Moves the cell onto the unit cube that the overlap test expects. With centre.x = 1
            // and size 4, x = 3 becomes 0.5, exactly on the face, and so still counts as touching.
            q[c] = D3DXVECTOR3((p.x - centre.x) / size, (p.y - centre.y) / size, (p.z - centre.z) / size);
        }
        if (TriangleTouchesCube(q[0], q[1], q[2]) == 0)
            kept.push_back(t);
    }
    // A cell with at most one triangle gains nothing from a split. The depth limit stops triangles
    // that share a vertex from dividing without end; at depth 6 a cell is 1/64 of the root's edge.
    if (kept.size() <= 1 || depth >= 6)
    {
        node.m_Triangles = std::move(kept);
        return;
    }
    static const float signs[8][3] = {{1, 1, 1},   {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                      {1, -1, 1},  {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    // Child centres sit a quarter of the edge from the parent's centre. A cell of size 4 at the
    // origin gets children of size 2 centred at plus or minus 1 on each axis, which fill it
    // without gaps.
    const float q = size / 4;
    node.m_Children.resize(8);
    for (int i = 0; i < 8; ++i)
        BuildNode(node.m_Children[i], size / 2,
                  centre + D3DXVECTOR3(signs[i][0] * q, signs[i][1] * q, signs[i][2] * q), kept, positions, depth + 1);
}

// Walks the whole tree but outlines only nodes that hold triangles, so inner and empty cells stay
// invisible. The matrix takes the tree's local coordinates to the space the boxes are drawn in.
void DrawNode(const TriangleOctreeNode& node, const D3DXMATRIX& matrix, CDebugInfo* debug)
{
    if (!node.m_Triangles.empty())
    {
        const float h = node.m_fSize / 2;
        D3DXVECTOR3 corners[8];
        static const float signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        for (int i = 0; i < 8; ++i)
        {
            D3DXVECTOR3 p = node.m_vCentre + D3DXVECTOR3(signs[i][0] * h, signs[i][1] * h, signs[i][2] * h);
            D3DXVec3TransformCoord(&corners[i], &p, &matrix);
        }
        debug->AddBoxCorners(corners, D3DXVECTOR4(1, 1, 1, 1));
    }
    for (const TriangleOctreeNode& child : node.m_Children)
        DrawNode(child, matrix, debug);
}

// Expects the position in the first 12 bytes of each vertex. The copy avoids any demand on the
// alignment of the raw bytes, and widening i keeps the byte offset from wrapping at 32 bits.
D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertices + size_t(i) * stride, 12);
    return p;
}

// Lends the distance table to the key function while SortTrianglesByDistance runs. Being one
// shared pointer, it allows only one sort at a time.
const float* g_pSortDistances = nullptr;
}

// Solves for the barycentric coordinates u and v and the ray parameter t (the Moller-Trumbore
// method). It accepts both sides of the triangle, and points on its edges count. hit may be null
// and is written only on success.
bool IntersectRayTriangle(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& d)
{
    D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0, P, Q;
    D3DXVec3Cross(&P, &d, &e2);
    double det = D3DXVec3Dot(&e1, &P);
    // The determinant nears zero when the ray is parallel to the triangle's plane or the triangle
    // has no area; dividing by it would be meaningless.
    if (det > -1.1920929e-7 && det < 1.1920929e-7)
        return false;
    double inv = 1.0 / det;
    D3DXVECTOR3 s = origin - p0;
    // Example: the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, -1) along +z
    // give det = -1, u = 0.25, v = 0.25 and t = 1, so the hit is (0.25, 0.25, 0).
    double u = D3DXVec3Dot(&s, &P) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    D3DXVec3Cross(&Q, &s, &e1);
    double v = D3DXVec3Dot(&d, &Q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    double t = D3DXVec3Dot(&e2, &Q) * inv;
    if (hit)
        *hit = origin + d * float(t);
    return true;
}

bool TriangleOctreeNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit) const
{
    // m_fSize is the full edge length, so the box reaches half of it to each side of the centre.
    const D3DXVECTOR3 half(m_fSize / 2, m_fSize / 2, m_fSize / 2);
    if (!RayHitsBox(direction, origin, m_vCentre - half, m_vCentre + half))
        return false;
    if (!m_Triangles.empty())
    {
        for (const std::array<uint32_t, 3>& t : m_Triangles)
            if (IntersectRayTriangle(hit, positions[t[0]], positions[t[1]], positions[t[2]], origin, direction))
                return true;
        return false;
    }
    if (m_Children.empty())
        return false;
    // Children are visited by the distance of their centres from the origin, and the first one
    // reporting a hit ends the search. Sorting indices leaves the const node untouched, and the
    // stable sort keeps equally distant children in stored order.
    std::vector<size_t> order(m_Children.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<float> distance(m_Children.size());
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        D3DXVECTOR3 d = m_Children[i].m_vCentre - origin;
        distance[i] = D3DXVec3Length(&d);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance[a] < distance[b]; });
    for (size_t i : order)
        if (m_Children[i].IntersectRay(origin, direction, positions, hit))
            return true;
    return false;
}

// Rebuilds the tree in the mesh's local space from the vertex and index arrays. The positions are
// copied, so later changes to the vertices reach the tree only through another call.
void Mesh::BuildTriangleOctree()
{
    const std::vector<uint8_t>& vertices = *m_pVertices;
    m_OctreePositions.resize(m_uVertexCount);
    for (uint32_t i = 0; i < m_uVertexCount; ++i)
        m_OctreePositions[i] = PositionAt(vertices.data(), m_uStride, i);
    std::vector<Triangle> triangles(m_uTriangleCount);
    const std::vector<uint16_t>& indices = *m_pIndices;
    for (uint32_t t = 0; t < m_uTriangleCount; ++t)
        triangles[t] = {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]};
    // The root is a cube around the local origin, so its half edge is the largest absolute
    // coordinate of the bounding corners. A box from (-1, 0, 0) to (3, 2, 1) gives h = 3 and a
    // cube of edge 6.
    float h = 0.0f;
    for (const D3DXVECTOR3& c : m_Corners)
        h = std::max({h, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
    // The old tree is dropped before the check for triangles, so a mesh without any ends up with a
    // fresh root instead of stale cells.
    m_OctreeRoot = TriangleOctreeNode();
    if (triangles.empty())
        return;
    BuildNode(m_OctreeRoot, 2 * h, D3DXVECTOR3(0, 0, 0), triangles, m_OctreePositions, 0);
}

bool Mesh::IntersectRay(D3DXVECTOR3* hit, uint32_t* triangle, const D3DXVECTOR3& origin,
                        const D3DXVECTOR3& direction, const D3DXMATRIX& world)
{
    if (!m_OctreeRoot.IsEmpty())
    {
        // The tree is in local space, so the ray is taken there and the hit brought back. A world
        // matrix without an inverse cannot be picked through and gives no hit.
        D3DXMATRIX inverse, transpose;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXMatrixTranspose(&transpose, &world);
        D3DXVECTOR3 localOrigin, localDirection, localHit;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &transpose);
        if (!m_OctreeRoot.IntersectRay(localOrigin, localDirection, m_OctreePositions, &localHit))
            return false;
        if (hit)
            D3DXVec3TransformCoord(hit, &localHit, &world);
        return true;
    }
    if (!m_pVertexBuffer || !m_pIndexBuffer || m_uStride < 12)
        return false;
    const uint8_t* vertices = static_cast<const uint8_t*>(m_pVertexBuffer->Lock(false));
    const uint16_t* indices = static_cast<const uint16_t*>(m_pIndexBuffer->Lock(false));
    if (!vertices || !indices)
        return false;
    // The counts are limited to what the buffers really hold, at 6 bytes for each triangle of
    // three 16-bit indices. A 100-byte index buffer allows 16 triangles, whatever the mesh's own
    // count says.
    const uint32_t vertexCount = std::min<uint32_t>(m_uVertexCount, m_pVertexBuffer->GetSize() / m_uStride);
    const uint32_t triangleCount = std::min<uint32_t>(m_uTriangleCount, m_pIndexBuffer->GetSize() / 6);
    float best = 3.4028235e38f;
    bool found = false;
    for (uint32_t k = 0; k < triangleCount; ++k)
    {
        D3DXVECTOR3 p[3];
        bool valid = true;
        for (int c = 0; c < 3; ++c)
        {
            uint16_t index = indices[k * 3 + c];
            // A triangle naming a vertex past the limit is skipped whole, and the scan goes on
            // with the next one.
            if (index >= vertexCount)
            {
                valid = false;
                break;
            }
            D3DXVECTOR3 local = PositionAt(vertices, m_uStride, index);
            // Vertices are moved to world space, where the ray already is, so the distances
            // compared below are world distances.
            D3DXVec3TransformCoord(&p[c], &local, &world);
        }
        D3DXVECTOR3 point;
        if (!valid || !IntersectRayTriangle(&point, p[0], p[1], p[2], origin, direction))
            continue;
        D3DXVECTOR3 d = point - origin;
        float distance = D3DXVec3Length(&d);
        // Keeps the nearest hit so far; on a tie the earlier triangle stays. The outputs are
        // written only here, so they keep their old values when nothing is hit.
        if (distance < best)
        {
            best = distance;
            found = true;
            if (hit)
                *hit = point;
            if (triangle)
                *triangle = k;
        }
    }
    return found;
}

bool Mesh::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world)
{
    return IntersectRay(hit, nullptr, origin, direction, world);
}

// Reorders the index triples in place by the mean distance of their corners from the point, which
// must be in the space the matrix maps to. The indices inside a triple keep their order, so the
// winding survives.
void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                             const void* vertices, uint32_t vertexCount, uint32_t stride, uint16_t* triangles,
                             uint32_t triangleCount)
{
    if (!vertices || !triangles || stride < 12)
        return;
    // Every index is checked before anything moves, because the comparison looks up distances
    // unchecked. One bad index leaves the whole list as it was.
    for (uint32_t i = 0; i < triangleCount * 3; ++i)
        if (triangles[i] >= vertexCount)
        {
            LogPrintf("ERROR: triangle sort: index %u beyond %u vertices; left unsorted\n", triangles[i], vertexCount);
            return;
        }
    // Distances are worked out once per vertex, so corners shared by several triangles and the
    // many comparisons of the sort need no new square roots.
    std::vector<float> distances(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        D3DXVECTOR3 p = PositionAt(static_cast<const uint8_t*>(vertices), stride, i), q;
        D3DXVec3TransformCoord(&q, &p, &matrix);
        q -= point;
        distances[i] = D3DXVec3Length(&q);
    }
    struct Tri
    {
        // Gives std::sort a whole triangle as its unit of movement. It must be exactly 6 bytes to
        // lie over the packed index array, which the assertion guards.
        uint16_t i[3];
    };
    static_assert(sizeof(Tri) == 6, "packed triangle");
    Tri* begin = reinterpret_cast<Tri*>(triangles);
    g_pSortDistances = distances.data();
    // Corner distances of 3, 6 and 9 give a key of 6.
    auto key = [](const Tri& t) {
        return (g_pSortDistances[t.i[0]] + g_pSortDistances[t.i[1]] + g_pSortDistances[t.i[2]]) * 0.33333334f;
    };
    // Both comparisons are strict, as std::sort requires. Triangles with equal keys may end up in
    // either order.
    if (farthestFirst)
        std::sort(begin, begin + triangleCount, [&](const Tri& a, const Tri& b) { return key(a) > key(b); });
    else
        std::sort(begin, begin + triangleCount, [&](const Tri& a, const Tri& b) { return key(a) < key(b); });
    // The table is freed on return, so the pointer must not outlive it.
    g_pSortDistances = nullptr;
}

void Mesh::SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst)
{
    // The stride is a divisor below, so zero has to be turned away here.
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_uStride)
        return;
    uint16_t* indices = static_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    const void* vertices = m_pVertexBuffer->Lock(false);
    if (!indices || !vertices)
        return;
    // The same limits as in the brute-force pick, so the sort reads and rewrites only what both
    // buffers hold.
    const uint32_t vertexCount = std::min<uint32_t>(m_uVertexCount, m_pVertexBuffer->GetSize() / m_uStride);
    const uint32_t triangleCount = std::min<uint32_t>(m_uTriangleCount, m_pIndexBuffer->GetSize() / 6);
    SortTrianglesByDistance(point, matrix, farthestFirst, vertices, vertexCount, m_uStride, indices, triangleCount);
}

void Mesh::DrawTriangleOctree(const D3DXMATRIX& matrix) { DrawNode(m_OctreeRoot, matrix, CDebugInfo::Instance()); }
