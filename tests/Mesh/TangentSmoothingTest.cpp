// The tangent-frame smoother on its own: groups, vertex splits, the final
// orthogonalisation and its fallbacks, wrapped texture coordinates.

#include "Engine/TangentSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Sets just the smoother's input; tangent, binormal and w are left for the smoother to fill in.
MendVertex V(float x, float y, float z, float s, float t, D3DXVECTOR3 n = D3DXVECTOR3(0, 0, 1))
{
    MendVertex v;
    v.pos = D3DXVECTOR3(x, y, z);
    v.normal = n;
    v.s = s;
    v.t = t;
    return v;
}

void ExpectVec(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}

TEST(TangentSmoothingTest, APlanarQuadGetsTheCommonFaceFrameWithoutCopies)
{
    // u along +x, v down the quad (-y), as the pack maps its textures.
    std::vector<MendVertex> v = {V(-1, 1, 0, 0, 0), V(1, 1, 0, 1, 0), V(1, -1, 0, 1, 1), V(-1, -1, 0, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3}, map;
    MeshMender mender;
    EXPECT_TRUE(mender.Run(v, indices, map));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    for (const MendVertex& m : v)
    {
        // From corner 0 to corner 1 the position moves by (2, 0, 0) while u grows by 1. The result
        // has length 1, so the size of the quad does not show in the frame.
        ExpectVec(m.tangent, D3DXVECTOR3(1, 0, 0));
        ExpectVec(m.binormal, D3DXVECTOR3(0, -1, 0));
        EXPECT_EQ(m.w, 1.0f);
    }
}

TEST(TangentSmoothingTest, TrianglesSharingOnlyAVertexSplitIt)
{
    // The two triangles meet at vertex 0 but share no edge. Their texture directions are also
    // opposite: +x and +y in the first, -x and -y in the second.
    std::vector<MendVertex> v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0),
                                 V(0, -1, 0, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 2, 0, 3, 4}, map;
    MeshMender mender;
    mender.Run(v, indices, map);
    ASSERT_EQ(v.size(), 6u);
    // The copy is appended as vertex 5 and its map entry names its source, 0. The first triangle
    // keeps the original vertex, and the second is redirected to the copy.
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 5, 3, 4}));
    EXPECT_EQ(v[5].pos, v[0].pos);
}

TEST(TangentSmoothingTest, TangentsAtRightAnglesAreSmoothedMirroredOnesSplit)
{
    // Right angle: separate vertices along the shared edge, tangents +x and +y.
    {
        // The triangles meet along the edge from (1, 0, 0) to (0, 1, 0) but have their own
        // vertices there, because the texture coordinates differ. The second has tangent +y and
        // binormal -x, so smoothing has to find neighbours by position, not by index.
        std::vector<MendVertex> v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0),  V(0, 1, 0, 0, 1),
                                     V(1, 0, 0, 0, -1), V(0, 1, 0, 1, 0), V(1, 1, 0, 1, -1)};
        std::vector<uint32_t> indices = {0, 1, 2, 3, 5, 4}, map;
        MeshMender mender;
        mender.Run(v, indices, map);
        EXPECT_EQ(v.size(), 6u);
        D3DXVECTOR3 diagonal(std::sqrt(0.5f), std::sqrt(0.5f), 0);
        // +x and +y add up to (1, 1, 0), which normalises to the diagonal. The vertices were
        // separate already, so the count stays at 6.
        ExpectVec(v[1].tangent, v[3].tangent);
        // Before orthogonalisation both corners at (1, 0, 0) got the normalised sum.
        EXPECT_NEAR(D3DXVec3Dot(&v[1].tangent, &diagonal), 1.0f, 1e-4f);
    }
    // Mirrored: u = |x| across x = 0; the vertices on the mirror line split.
    {
        // The tangents are +x on the right and -x on the left and would cancel in a sum. Both
        // vertices on the shared edge are therefore doubled, 4 + 2 = 6.
        std::vector<MendVertex> v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0)};
        std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3}, map;
        MeshMender mender;
        mender.Run(v, indices, map);
        ASSERT_EQ(v.size(), 6u);
        // The sum leaves open which of the two copies is appended first.
        EXPECT_EQ(map[4] + map[5], 2u);  // copies of vertices 0 and 2
        ExpectVec(v[1].tangent, D3DXVECTOR3(1, 0, 0));
        ExpectVec(v[3].tangent, D3DXVECTOR3(-1, 0, 0));
        // indices[3] is the second triangle's corner at the origin and indices[0] the first
        // triangle's: the same position, now with opposite tangents.
        ExpectVec(v[indices[3]].tangent, D3DXVECTOR3(-1, 0, 0));
        ExpectVec(v[indices[0]].tangent, D3DXVECTOR3(1, 0, 0));
    }
}

TEST(TangentSmoothingTest, OrthogonalisationFallbacks)
{
    MeshMender mender;
    // Each vertex is one case, handed straight to the orthogonalisation without a smoother run. It
    // works in place and treats each vertex by its own normal and frame.
    std::vector<MendVertex> v(5);
    for (MendVertex& m : v)
        m.normal = D3DXVECTOR3(0, 0, 1);
    v[0].tangent = v[0].binormal = D3DXVECTOR3(1, 0, 0);  // parallel: B = N x T
    v[1].tangent = v[1].binormal = D3DXVECTOR3(0, 0, 0);  // both vanish: the axis frame
    v[2].tangent = D3DXVECTOR3(0, 0, 0);                  // only B: T = B x N
    v[2].binormal = D3DXVECTOR3(0, 1, 0);
    // Taking the part along the normal out of (0, 0, -2) leaves nothing, so the binormal becomes N
    // x T = (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
    v[3].tangent = D3DXVECTOR3(1, 0, 0);  // binormal along the normal: rebuilt from T
    v[3].binormal = D3DXVECTOR3(0, 0, -2);
    // The reverse case: (0, 0, 3) vanishes as well, and B x N = (0, 1, 0) x (0, 0, 1) gives (1, 0,
    // 0).
    v[4].tangent = D3DXVECTOR3(0, 0, 3);  // tangent along the normal: rebuilt from B
    v[4].binormal = D3DXVECTOR3(0, 1, 0);
    mender.MakeFramesOrthogonal(v);
    ExpectVec(v[0].tangent, D3DXVECTOR3(1, 0, 0));
    ExpectVec(v[0].binormal, D3DXVECTOR3(0, 1, 0));
    ExpectVec(v[1].tangent, D3DXVECTOR3(-1, 0, 0));
    ExpectVec(v[1].binormal, D3DXVECTOR3(0, -1, 0));
    ExpectVec(v[2].tangent, D3DXVECTOR3(1, 0, 0));
    ExpectVec(v[2].binormal, D3DXVECTOR3(0, 1, 0));
    ExpectVec(v[3].tangent, D3DXVECTOR3(1, 0, 0));
    ExpectVec(v[3].binormal, D3DXVECTOR3(0, 1, 0));
    ExpectVec(v[4].tangent, D3DXVECTOR3(1, 0, 0));
    ExpectVec(v[4].binormal, D3DXVECTOR3(0, 1, 0));
}

TEST(TangentSmoothingTest, DegenerateTextureCoordinatesEndWithFiniteFrames)
{
    // Vertices 0 and 1 share one texture point, so du1 and dv1 are 0 and so is the determinant du1
    // * dv2 - du2 * dv1. Dividing by it unchecked would give infinite or undefined directions.
    std::vector<MendVertex> v = {V(0, 0, 0, 0.5f, 0.5f), V(1, 0, 0, 0.5f, 0.5f), V(0, 1, 0, 0.2f, 0.7f),
                                 V(5, 5, 5, 0, 0)};
    std::vector<uint32_t> indices = {0, 1, 2}, map;
    MeshMender mender;
    mender.Run(v, indices, map);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Finite(v[i].tangent)) << i;
        EXPECT_TRUE(Finite(v[i].binormal)) << i;
        EXPECT_NEAR(D3DXVec3Dot(&v[i].tangent, &v[i].normal), 0, 1e-5f);
    }
    // w tells the two kinds of vertex apart: 1 for one that a triangle uses, 0 for one that got no
    // frame from any.
    EXPECT_EQ(v[3].w, 0.0f);  // on no triangle
    EXPECT_EQ(v[0].w, 1.0f);
}

TEST(TangentSmoothingTest, BadIndicesDropTheirTriangle)
{
    std::vector<MendVertex> v = {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1)};
    // Index 7 lies beyond the three vertices. The return value reports the dropped triangle, but
    // the good one is kept and the index list shrinks from 6 to 3.
    std::vector<uint32_t> indices = {0, 1, 2, 0, 1, 7}, map;
    MeshMender mender;
    EXPECT_FALSE(mender.Run(v, indices, map));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(TangentSmoothingTest, WrappedCoordinatesAreRaisedOnACopy)
{
    std::vector<MendVertex> v = {V(0, 0, 0, 0.9f, 0), V(1, 0, 0, 0.1f, 0), V(0, 1, 0, 0.9f, 0.2f)};
    // The map has to come in filled, because a copy takes over its source's entry.
    std::vector<uint32_t> indices = {0, 1, 2}, map = {0, 1, 2};
    MeshMender mender;
    mender.RaiseWrappedCoordinates(v, indices, map);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3, 2}));
    EXPECT_EQ(map[3], 1u);
    // From 0.9 to 0.1 is a step of -0.8. Adding 1 to the low end turns it into 0.9 to 1.1, a step
    // of 0.2 in the right direction.
    EXPECT_FLOAT_EQ(v[3].s, 1.1f);
    EXPECT_FLOAT_EQ(v[1].s, 0.1f);  // the input vertex stays
}
