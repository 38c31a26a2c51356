// CPU geometry queries of a mesh: ray picking (brute force or through a
// triangle octree), the octree itself and sorting triangles by distance.

#include "Engine/Mesh.h"

#include "Engine/BoxIntersection.h"
#include "Engine/DebugInfo.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
typedef std::array<uint32_t, 3> Triangle;

void BuildNode(TriangleOctreeNode& node, float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& candidates,
               const std::vector<D3DXVECTOR3>& positions, int depth)
{
    node.m_vCentre = centre;
    node.m_fSize = size;
    std::vector<Triangle> kept;
    for (const Triangle& t : candidates)
    {
        float q[9];
        for (int c = 0; c < 3; ++c)
        {
            const D3DXVECTOR3& p = positions[t[c]];
            q[c * 3] = (p.x - centre.x) / size;
            q[c * 3 + 1] = (p.y - centre.y) / size;
            q[c * 3 + 2] = (p.z - centre.z) / size;
        }
        if (TriangleCubeIntersect(q) == 0)
            kept.push_back(t);
    }
    if (kept.size() <= 1 || depth >= 6)
    {
        node.m_Triangles = std::move(kept);
        return;
    }
    static const float signs[8][3] = {{1, 1, 1},   {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                      {1, -1, 1},  {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    const float q = size / 4;
    node.m_Children.resize(8);
    for (int i = 0; i < 8; ++i)
        BuildNode(node.m_Children[i], size / 2,
                  centre + D3DXVECTOR3(signs[i][0] * q, signs[i][1] * q, signs[i][2] * q), kept, positions, depth + 1);
}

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

D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertices + size_t(i) * stride, 12);
    return p;
}

const float* g_pSortDistances = nullptr;
}

bool IntersectRayTriangle(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& d)
{
    D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0, P, Q;
    D3DXVec3Cross(&P, &d, &e2);
    double det = D3DXVec3Dot(&e1, &P);
    if (det > -1.1920929e-7 && det < 1.1920929e-7)
        return false;
    double inv = 1.0 / det;
    D3DXVECTOR3 s = origin - p0;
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
    const D3DXVECTOR3 half(m_fSize / 2, m_fSize / 2, m_fSize / 2);
    if (!RayBoxIntersect(direction, origin, m_vCentre - half, m_vCentre + half))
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
    float h = 0.0f;
    for (const D3DXVECTOR3& c : m_Corners)
        h = std::max({h, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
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
            if (index >= vertexCount)
            {
                valid = false;
                break;
            }
            D3DXVECTOR3 local = PositionAt(vertices, m_uStride, index);
            D3DXVec3TransformCoord(&p[c], &local, &world);
        }
        D3DXVECTOR3 point;
        if (!valid || !IntersectRayTriangle(&point, p[0], p[1], p[2], origin, direction))
            continue;
        D3DXVECTOR3 d = point - origin;
        float distance = D3DXVec3Length(&d);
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

void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                             const void* vertices, uint32_t vertexCount, uint32_t stride, uint16_t* triangles,
                             uint32_t triangleCount)
{
    if (!vertices || !triangles || stride < 12)
        return;
    for (uint32_t i = 0; i < triangleCount * 3; ++i)
        if (triangles[i] >= vertexCount)
        {
            LogPrintf("ERROR: triangle sort: index %u beyond %u vertices; left unsorted\n", triangles[i], vertexCount);
            return;
        }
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
        uint16_t i[3];
    };
    static_assert(sizeof(Tri) == 6, "packed triangle");
    Tri* begin = reinterpret_cast<Tri*>(triangles);
    g_pSortDistances = distances.data();
    auto key = [](const Tri& t) {
        return (g_pSortDistances[t.i[0]] + g_pSortDistances[t.i[1]] + g_pSortDistances[t.i[2]]) * 0.33333334f;
    };
    if (farthestFirst)
        std::sort(begin, begin + triangleCount, [&](const Tri& a, const Tri& b) { return key(a) > key(b); });
    else
        std::sort(begin, begin + triangleCount, [&](const Tri& a, const Tri& b) { return key(a) < key(b); });
    g_pSortDistances = nullptr;
}

void Mesh::SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst)
{
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_uStride)
        return;
    uint16_t* indices = static_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    const void* vertices = m_pVertexBuffer->Lock(false);
    if (!indices || !vertices)
        return;
    const uint32_t vertexCount = std::min<uint32_t>(m_uVertexCount, m_pVertexBuffer->GetSize() / m_uStride);
    const uint32_t triangleCount = std::min<uint32_t>(m_uTriangleCount, m_pIndexBuffer->GetSize() / 6);
    SortTrianglesByDistance(point, matrix, farthestFirst, vertices, vertexCount, m_uStride, indices, triangleCount);
}

void Mesh::DrawTriangleOctree(const D3DXMATRIX& matrix) { DrawNode(m_OctreeRoot, matrix, CDebugInfo::Instance()); }
