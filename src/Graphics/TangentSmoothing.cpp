// Tangent frames per vertex from positions and texture coordinates, with
// vertex splitting where smoothing groups meet.

#include "Engine/TangentSmoothing.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
// Normalises v in place when its length exceeds FLT_EPSILON.
void NormalizeIfLong(D3DXVECTOR3& v)
{
    float len = D3DXVec3Length(&v);
    if (len > FLT_EPSILON)
        v /= len;
}

// Compares exactly, without a tolerance: vertices that differ in the last bit of a coordinate are
// different places and are not smoothed together.
bool SamePosition(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool AtPosition(const D3DXVECTOR3& p, const MeshMender::PositionKey& key)
{
    return p.x == key.x && p.y == key.y && p.z == key.z;
}

// Takes copies, so normalising leaves the triangles' own vectors alone. Two zero vectors count as
// alike. If just one is zero the dot product is 0, which passes only for a limit of 0 or less.
// Non-finite vectors make the comparison false, so triangles with degenerate texture coordinates
// join nobody.
bool CheckVectors(D3DXVECTOR3 a, D3DXVECTOR3 b, float minCosine)
{
    if (a.x == 0 && a.y == 0 && a.z == 0 && b.x == 0 && b.y == 0 && b.z == 0)
        return true;
    NormalizeIfLong(a);
    NormalizeIfLong(b);
    return D3DXVec3Dot(&a, &b) >= minCosine;
}

// Copies the bit pattern with memcpy because reading a float through an integer pointer would
// break the aliasing rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}
}

class MeshMender::CanSmoothNormalsChecker : public MeshMender::CanSmoothChecker
{
public:
    bool Check(const MendTriangle& a, const MendTriangle& b, const float& minCosine) const override
    {
        return CheckVectors(a.normal, b.normal, minCosine);
    }
};

// Tangents and binormals are judged by separate checkers, so one position can be split differently
// for each of them.
class MeshMender::CanSmoothTangentsChecker : public MeshMender::CanSmoothChecker
{
public:
    bool Check(const MendTriangle& a, const MendTriangle& b, const float& minCosine) const override
    {
        return CheckVectors(a.tangent, b.tangent, minCosine);
    }
};

class MeshMender::CanSmoothBinormalsChecker : public MeshMender::CanSmoothChecker
{
public:
    bool Check(const MendTriangle& a, const MendTriangle& b, const float& minCosine) const override
    {
        return CheckVectors(a.binormal, b.binormal, minCosine);
    }
};

bool MeshMender::PositionKey::operator==(const PositionKey& o) const
{
    return x == o.x && y == o.y && z == o.z;
}

// Keys that compare equal must hash equally. XOR ignores the order of the coordinates, so (1,2,3)
// and (3,2,1) collide; operator== then tells them apart.
size_t MeshMender::PositionHash::operator()(const PositionKey& p) const
{
    // + 0.0f turns -0 into +0, which compares equal to it.
    return Bits(p.x + 0.0f) ^ Bits(p.y + 0.0f) ^ Bits(p.z + 0.0f);
}

// Resets the state of an earlier run, computes face vectors and lists the triangles at each
// position. Returns false if a triangle had an index out of range; that triangle is skipped and
// the others are still built. One or two leftover indices at the end are ignored.
bool MeshMender::BuildTriangles(std::vector<MendVertex>& vertices, const std::vector<uint32_t>& indices,
                                std::vector<uint32_t>& vertexMap)
{
    const uint32_t n = static_cast<uint32_t>(vertices.size());
    vertexMap.resize(n);
    // Each vertex starts as its own source. Copies made later append the source of the vertex they
    // came from, so an entry always names a vertex of the input.
    for (uint32_t i = 0; i < n; ++i)
        vertexMap[i] = i;
    m_uOriginalVertexCount = n;
    m_Triangles.clear();
    m_PositionMap.clear();
    m_PositionOrder.clear();

    bool allValid = true;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        if (indices[i] >= n || indices[i + 1] >= n || indices[i + 2] >= n)
        {
            allValid = false;
            continue;
        }
        MendTriangle tri;
        for (int c = 0; c < 3; ++c)
            tri.indices[c] = indices[i + c];
        const MendVertex& v0 = vertices[tri.indices[0]];
        const MendVertex& v1 = vertices[tri.indices[1]];
        const MendVertex& v2 = vertices[tri.indices[2]];
        D3DXVECTOR3 e1 = v1.pos - v0.pos;
        D3DXVECTOR3 e2 = v2.pos - v0.pos;
        // The edges satisfy e1 = ds1 * T + dt1 * B and e2 = ds2 * T + dt2 * B, solved below for T
        // and B. With e1 = (2,0,0), e2 = (0,2,0) and coordinates (0,0), (1,0), (0,1), r is 1, the
        // tangent (2,0,0) and the binormal (0,2,0).
        float ds1 = v1.s - v0.s, ds2 = v2.s - v0.s;
        float dt1 = v1.t - v0.t, dt2 = v2.t - v0.t;
        // Degenerate texture coordinates give non-finite face vectors on
        // purpose: the orthogonalisation gives those vertices a fallback frame.
        float r = 1.0f / (dt2 * ds1 - ds2 * dt1);
        // Tangent and binormal keep their length, so a face where the texture is stretched further
        // weighs more in the sums of SmoothAt. The normal is brought to unit length.
        tri.tangent = (e1 * dt2 - e2 * dt1) * r;
        tri.binormal = (e2 * ds1 - e1 * ds2) * r;
        D3DXVec3Cross(&tri.normal, &e1, &e2);
        NormalizeIfLong(tri.normal);
        // The id is the index this triangle will have in m_Triangles. It has to be taken before
        // the push_back below, and skipped triangles leave no gap.
        tri.id = static_cast<int>(m_Triangles.size());
        for (int c = 0; c < 3; ++c)
        {
            const D3DXVECTOR3& p = vertices[tri.indices[c]].pos;
            PositionKey key{p.x, p.y, p.z};
            // Grouping goes by position and not by index, so separate vertices on a texture seam
            // still meet in one list. m_PositionOrder keeps the order of first appearance, which
            // makes the result independent of the hash map's iteration order.
            auto it = m_PositionMap.find(key);
            if (it == m_PositionMap.end())
            {
                m_PositionMap.emplace(key, std::vector<int>{tri.id});
                m_PositionOrder.push_back(key);
            }
            else if (it->second.back() != tri.id)  // a collapsed corner lists its triangle once
                it->second.push_back(tri.id);
        }
        m_Triangles.push_back(tri);
    }
    return allValid;
}

// Two triangles are neighbours when they share an edge in either direction, as (0,1) and (1,0) do.
// Comparing positions keeps this true after SmoothAt has given one side a new vertex index;
// comparing indices would then see no shared edge.
bool MeshMender::AreNeighbours(const MendTriangle& a, const MendTriangle& b,
                               const std::vector<MendVertex>& vertices) const
{
    for (int i = 0; i < 3; ++i)
    {
        uint32_t a0 = a.indices[i], a1 = a.indices[(i + 1) % 3];
        for (int j = 0; j < 3; ++j)
        {
            uint32_t b0 = b.indices[j], b1 = b.indices[(j + 1) % 3];
            if (m_bNeighboursByIndex)
            {
                if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))
                    return true;
            }
            else
            {
                const D3DXVECTOR3 &pa0 = vertices[a0].pos, &pa1 = vertices[a1].pos;
                const D3DXVECTOR3 &pb0 = vertices[b0].pos, &pb1 = vertices[b1].pos;
                if ((SamePosition(pa0, pb0) && SamePosition(pa1, pb1)) ||
                    (SamePosition(pa0, pb1) && SamePosition(pa1, pb0)))
                    return true;
            }
        }
    }
    return false;
}

// Splits the triangles around one position into groups whose neighbours pass the checker. In a
// strip 0-1-2 where 0 and 1 agree but 1 and 2 do not, 0 opens group 0, 1 joins it and 2 opens
// group 1.
void MeshMender::GroupTriangles(const std::vector<int>& ids, const std::vector<MendVertex>& vertices,
                                const CanSmoothChecker& checker, float minCosine,
                                std::vector<std::vector<int>>& groups)
{
    groups.clear();
    for (int id : ids)
    {
        // A triangle appears in the lists of several positions and is grouped once per field, so
        // marks of the previous pass must be cleared.
        m_Triangles[id].visited = false;
        m_Triangles[id].group = -1;
    }
    // Depth first, the triangle before its first neighbour's walk and that
    // before its second's; an explicit stack keeps large fans off the call
    // stack.
    std::vector<int> stack;
    for (int start : ids)
    {
        if (m_Triangles[start].visited)
            continue;
        stack.push_back(start);
        while (!stack.empty())
        {
            int id = stack.back();
            stack.pop_back();
            MendTriangle& tri = m_Triangles[id];
            // A triangle can be on the stack twice when two others push it before its turn comes.
            if (tri.visited)
                continue;
            // The first two neighbours in the order of ids are used, matching the two edges that
            // meet the position in an ordinary fan. Further ones on a shared edge are not looked
            // at.
            int found[2] = {-1, -1};
            int count = 0;
            for (int other : ids)
            {
                if (other == id || !AreNeighbours(tri, m_Triangles[other], vertices))
                    continue;
                found[count++] = other;
                if (count == 2)
                    break;
            }
            for (int k = 0; k < 2; ++k)
            {
                if (found[k] < 0)
                    continue;
                const MendTriangle& n = m_Triangles[found[k]];
                // Only neighbours that already have a group can be joined. If both pass but belong
                // to different groups, the triangle is listed in both and keeps the number of the
                // second.
                if (n.group >= 0 && checker.Check(tri, n, minCosine))
                {
                    // Joining the same group through both neighbours counts once.
                    if (tri.group != n.group)
                        groups[n.group].push_back(id);
                    tri.group = n.group;
                }
            }
            // Reached when no neighbour has a group yet, or when the checker rejected those that
            // have one.
            if (tri.group < 0)
            {
                tri.group = static_cast<int>(groups.size());
                groups.push_back(std::vector<int>{id});
            }
            tri.visited = true;
            for (int k = 1; k >= 0; --k)
                if (found[k] >= 0 && !m_Triangles[found[k]].visited)
                    stack.push_back(found[k]);
        }
    }
}

// Gives each smoothing group at this position one common vector, the normalised sum over its
// faces. The first group to reach a vertex writes into it; a later group that needs the same
// vertex gets a copy, which grows vertices and vertexMap together.
void MeshMender::SmoothAt(Field field, const std::vector<int>& ids, std::vector<MendVertex>& vertices,
                          std::vector<uint32_t>& vertexMap, const PositionKey& position)
{
    static const CanSmoothNormalsChecker normals;
    static const CanSmoothTangentsChecker tangents;
    static const CanSmoothBinormalsChecker binormals;
    const CanSmoothChecker* checker = &tangents;
    float minCosine = m_fMinTangentsCreaseCos;
    if (field == Field::Normal)
    {
        checker = &normals;
        minCosine = m_fMinNormalsCreaseCos;
    }
    else if (field == Field::Binormal)
    {
        checker = &binormals;
        minCosine = m_fMinBinormalsCreaseCos;
    }
    auto faceVector = [field](const MendTriangle& t) -> const D3DXVECTOR3& {
        return field == Field::Normal ? t.normal : field == Field::Tangent ? t.tangent : t.binormal;
    };
    // Returns a reference, so assigning to the result writes the chosen field of the vertex
    // itself.
    auto vertexVector = [field](MendVertex& v) -> D3DXVECTOR3& {
        return field == Field::Normal ? v.normal : field == Field::Tangent ? v.tangent : v.binormal;
    };

    std::vector<std::vector<int>> groups;
    GroupTriangles(ids, vertices, *checker, minCosine, groups);

    std::set<uint32_t> taken;
    for (const std::vector<int>& group : groups)
    {
        D3DXVECTOR3 sum(0, 0, 0);
        for (int id : group)
            sum += faceVector(m_Triangles[id]);
        // A sum that is too short or not a number stays as it is; MakeFramesOrthogonal deals with
        // it later.
        NormalizeIfLong(sum);

        // Kept apart from taken until the group is done. Otherwise the second triangle of a group
        // would find its shared vertex already taken and split it from the first.
        std::set<uint32_t> mine;
        for (int id : group)
        {
            for (int c = 0; c < 3; ++c)
            {
                uint32_t v = m_Triangles[id].indices[c];
                // The other corners lie elsewhere and get their turn when their own position is
                // processed.
                if (!AtPosition(vertices[v].pos, position))
                    continue;
                if (!taken.count(v))
                {
                    vertexVector(vertices[v]) = sum;
                    if (field == Field::Binormal)
                        vertices[v].w = 1.0f;
                }
                else
                {
                    // The copy keeps everything else, including a tangent smoothed just before a
                    // binormal split. Say vertex 5 of 10 serves two groups: the first writes into
                    // 5, the second gets copy 10, and vertexMap[10] takes over the entry of 5.
                    MendVertex copy = vertices[v];
                    vertexVector(copy) = sum;
                    if (field == Field::Binormal)
                        copy.w = 1.0f;
                    uint32_t newIndex = static_cast<uint32_t>(vertices.size());
                    vertices.push_back(copy);
                    vertexMap.push_back(vertexMap[v]);
                    // Moves the whole group to the copy at once. Its remaining triangles then find
                    // newIndex, which is not in taken, and write in place instead of making
                    // another copy.
                    for (int other : group)
                        for (uint32_t& corner : m_Triangles[other].indices)
                            if (corner == v)
                                corner = newIndex;
                    v = newIndex;
                }
                mine.insert(v);
            }
        }
        taken.insert(mine.begin(), mine.end());
    }
}

void MeshMender::SmoothTangentsAt(const std::vector<int>& ids, std::vector<MendVertex>& vertices,
                                  std::vector<uint32_t>& vertexMap, const PositionKey& position)
{
    SmoothAt(Field::Tangent, ids, vertices, vertexMap, position);
}

void MeshMender::SmoothBinormalsAt(const std::vector<int>& ids, std::vector<MendVertex>& vertices,
                                   std::vector<uint32_t>& vertexMap, const PositionKey& position)
{
    SmoothAt(Field::Binormal, ids, vertices, vertexMap, position);
}

void MeshMender::SmoothNormalsAt(const std::vector<int>& ids, std::vector<MendVertex>& vertices,
                                 std::vector<uint32_t>& vertexMap, const PositionKey& position)
{
    SmoothAt(Field::Normal, ids, vertices, vertexMap, position);
}

// Removes the normal's share from tangent and binormal and scales both to unit length. The normal
// is read and not changed; the projection presumes it has unit length.
void MeshMender::MakeFramesOrthogonal(std::vector<MendVertex>& vertices) const
{
    for (MendVertex& v : vertices)
    {
        const D3DXVECTOR3& n = v.normal;
        D3DXVECTOR3 t = v.tangent - n * D3DXVec3Dot(&n, &v.tangent);
        D3DXVECTOR3 b = v.binormal - n * D3DXVec3Dot(&n, &v.binormal) - t * D3DXVec3Dot(&t, &v.binormal);
        // A vector that vanishes here lay along the normal (or along the
        // tangent): it keeps its stored value but counts as missing, so the
        // fallbacks below rebuild it from the other one.
        float lt = 0.0f, lb = 0.0f;
        float len = D3DXVec3Length(&t);
        // Written as a negation so that NaN enters too: the length computed inside is then NaN and
        // fails the tests below, which counts the vector as missing. A non-finite tangent also
        // spoils b, so both are then rebuilt from the normal.
        if (!(len <= FLT_EPSILON))
        {
            v.tangent = t / len;
            lt = D3DXVec3Length(&v.tangent);
        }
        len = D3DXVec3Length(&b);
        if (!(len <= FLT_EPSILON))
        {
            v.binormal = b / len;
            lb = D3DXVec3Length(&v.binormal);
        }
        // After scaling, a length is about 1 or still 0, so these limits merely tell present from
        // missing. Both present is the usual case; with one missing, a cross product with the
        // normal supplies it.
        if (lt > 0.001f && lb > 0.001f)
        {
            // Tangent and binormal pointing almost the same way span no plane, so the binormal is
            // replaced by a perpendicular one.
            if (D3DXVec3Dot(&v.tangent, &v.binormal) > 0.999f)
                D3DXVec3Cross(&v.binormal, &n, &v.tangent);
        }
        else if (lt > 0.5f)
            D3DXVec3Cross(&v.binormal, &n, &v.tangent);
        else if (lb > 0.5f)
            D3DXVec3Cross(&v.tangent, &v.binormal, &n);
        else
        {
            D3DXVECTOR3 axis = n.y > n.x ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
            D3DXVec3Cross(&v.tangent, &n, &axis);
            D3DXVec3Cross(&v.binormal, &n, &v.tangent);
        }
    }
}

// Repairs triangles that cross the texture's wrap-around edge. If s runs from 0.9 to 0.1, the gap
// of 0.8 exceeds 0.5, so the 0.1 corner gets a copy with 1.1 and the gap shrinks to 0.2. Drawing
// the result needs wrapped texture addressing.
void MeshMender::RaiseWrappedCoordinates(std::vector<MendVertex>& vertices, std::vector<uint32_t>& indices,
                                         std::vector<uint32_t>& vertexMap) const
{
    // Taken before copies are appended. A copy is used only by the triangle that made it, so the
    // range test still sees input indices.
    const uint32_t count = static_cast<uint32_t>(vertices.size());
    for (size_t tri = 0; tri + 2 < indices.size(); tri += 3)
    {
        if (indices[tri] >= count || indices[tri + 1] >= count || indices[tri + 2] >= count)
            continue;
        // One corner may need raising in both s and t. The flag makes the second step reuse the
        // copy made by the first.
        bool copied[3] = {false, false, false};
        for (int k = 0; k < 3; ++k)
        {
            int k1 = (k + 1) % 3;
            for (int coord = 0; coord < 2; ++coord)
            {
                // Looks the vertex up through indices on every call, so after a copy it reaches
                // the new vertex, even if push_back moved the array.
                auto value = [&](int corner) -> float& {
                    MendVertex& v = vertices[indices[tri + corner]];
                    return coord == 0 ? v.s : v.t;
                };
                float a = value(k), b = value(k1);
                // Values outside 0 to 1 are left alone. This also stops a corner already raised to
                // 1.1 from being handled again at the triangle's next edge.
                if (a < 0 || a > 1 || b < 0 || b > 1 || std::fabs(a - b) <= 0.5f)
                    continue;
                int low = a < b ? k : k1;
                if (!copied[low])
                {
                    uint32_t source = indices[tri + low];
                    MendVertex copy = vertices[source];
                    vertices.push_back(copy);
                    vertexMap.push_back(vertexMap[source]);
                    indices[tri + low] = static_cast<uint32_t>(vertices.size() - 1);
                    copied[low] = true;
                }
                // Only the copy changes, so other triangles that use the source vertex keep their
                // coordinate.
                value(low) += 1.0f;
            }
        }
    }
}

// Rebuilds the list from the stored triangles, which hold the indices changed by splitting.
// Triangles skipped by BuildTriangles are therefore missing from it.
void MeshMender::GetIndices(std::vector<uint32_t>& indices) const
{
    indices.clear();
    indices.reserve(m_Triangles.size() * 3);
    for (const MendTriangle& t : m_Triangles)
        indices.insert(indices.end(), t.indices, t.indices + 3);
}

// Replaces indices and may append vertices; input vertices keep their places and normals. A false
// result means some triangles were dropped, while the rest have been processed fully.
bool MeshMender::Run(std::vector<MendVertex>& vertices, std::vector<uint32_t>& indices,
                     std::vector<uint32_t>& vertexMap)
{
    // A cosine limit of 0 lets faces smooth together up to an angle of 90 degrees.
    m_fMinNormalsCreaseCos = 0.0f;
    m_fMinTangentsCreaseCos = 0.0f;
    m_fMinBinormalsCreaseCos = 0.0f;
    m_bNeighboursByIndex = false;
    bool valid = BuildTriangles(vertices, indices, vertexMap);
    // Covers just the positions used by a valid triangle; other vertices go only through the
    // orthogonalisation.
    for (const PositionKey& key : m_PositionOrder)
    {
        const std::vector<int>& ids = m_PositionMap[key];
        SmoothTangentsAt(ids, vertices, vertexMap, key);
        SmoothBinormalsAt(ids, vertices, vertexMap, key);
    }
    GetIndices(indices);
    // Has to come after the loop, since it works on the averaged vectors and must also cover the
    // vertices added by splitting.
    MakeFramesOrthogonal(vertices);
    return valid;
}
