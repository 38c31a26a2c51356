// CPU-side mesh queries and data: ray picking (brute force and octree),
// triangle sorting, software meshes, skin streams, frame blending, vertex
// layouts and the frustum clipper.

#include "Engine/DebugInfo.h"
#include "Engine/SoftwareMesh.h"
#include "Engine/VertexFormat.h"
#include "MeshTestSupport.h"
#include "TestFiles.h"

#include <cmath>
#include <functional>

namespace
{
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A node without children has depth 0 and each level below adds one, so a root whose children are
// all leaves gives 1. The tests compare this number with the split limit of six.
int Depth(const TriangleOctreeNode& node)
{
    int d = 0;
    for (const TriangleOctreeNode& c : node.m_Children)
        d = std::max(d, 1 + Depth(c));
    return d;
}

// Two quads facing the viewer: one at z = near, one at z = far.
RefPtr<Mesh> TwoQuads(float nearZ, float farZ)
{
    std::vector<PNTVertex> v = QuadVertices(2.0f, nearZ);
    for (const PNTVertex& p : QuadVertices(2.0f, farZ))
        v.push_back(p);
    // Vertices 0 to 3 and triangles 0 and 1 belong to the near quad, vertices 4 to 7 and triangles
    // 2 and 3 to the far one. The tests tell the quads apart by these numbers, so the order of the
    // two loops matters.
    return RefPtr<Mesh>(new Mesh(MakeMessage(v, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), nullptr, nullptr, 0, false));
}

// Adds nothing to MeshLinksTest; it only gives these tests a suite name of their own on that
// fixture.
class MeshQueryTest : public MeshLinksTest
{
};
}

TEST(RayTriangleTest, ParallelRaysMissAndHitsBehindTheOriginCount)
{
    D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), hit;
    // The ray runs along x at z = 1, parallel to the triangle's plane z = 0, so there is no point
    // of intersection to report.
    EXPECT_FALSE(IntersectRayTriangle(&hit, p0, p1, p2, D3DXVECTOR3(0.2f, 0.2f, 1), D3DXVECTOR3(1, 0, 0)));
    // The ray starts at z = 1 and points away from the triangle. The hit one unit behind the
    // origin still counts: the ray is treated as an endless line.
    ASSERT_TRUE(IntersectRayTriangle(&hit, p0, p1, p2, D3DXVECTOR3(0.2f, 0.2f, 1), D3DXVECTOR3(0, 0, 1)));
    EXPECT_NEAR(hit.z, 0, 1e-6);
    // The line meets the plane at (0.8, 0.8), outside the edge x + y = 1 because 0.8 + 0.8 = 1.6.
    EXPECT_FALSE(IntersectRayTriangle(&hit, p0, p1, p2, D3DXVECTOR3(0.8f, 0.8f, 1), D3DXVECTOR3(0, 0, 1)));
}

TEST_F(MeshQueryTest, BruteForcePickingTakesTheNearestHitEvenBehindTheOrigin)
{
    // Seen from the origin of the ray at z = 0, one quad lies one unit behind and the other three
    // units ahead.
    RefPtr<Mesh> mesh = TwoQuads(-1.0f, 3.0f);
    D3DXVECTOR3 hit;
    // No triangle has the number 99, so the check below also proves that the call wrote its
    // result.
    uint32_t triangle = 99;
    ASSERT_TRUE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.1f, 0.2f, 0), D3DXVECTOR3(0, 0, 1), Identity()));
    EXPECT_NEAR(hit.z, -1.0f, 1e-6);
    EXPECT_LT(triangle, 2u);

    // Coincident quads: equal distances, the lower triangle number wins.
    RefPtr<Mesh> twins = TwoQuads(2.0f, 2.0f);
    ASSERT_TRUE(twins->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.3f, 0.1f, 0), D3DXVECTOR3(0, 0, 1), Identity()));
    EXPECT_LT(triangle, 2u);

    // The world matrix moves the mesh.
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    // The quads are two units wide and now span x = 9 to 11, so a ray at x = 0 passes them by.
    // This overload leaves out the triangle number.
    EXPECT_FALSE(mesh->IntersectRay(&hit, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), world));
    ASSERT_TRUE(mesh->IntersectRay(&hit, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 1), world));
    // The hit comes back in world space; in the mesh's own space x would be 0 here.
    EXPECT_NEAR(hit.x, 10, 1e-5);
}

TEST_F(MeshQueryTest, TheOctreeIsCentredOnTheOriginAndFindsTheSameHits)
{
    std::vector<PNTVertex> v;
    std::vector<uint16_t> idx;
    for (int i = 0; i < 6; ++i)
        for (const PNTVertex& p : QuadVertices(0.5f, float(i)))
        {
            v.push_back(p);
            v.back().x += 3.0f;  // everything on the +x side
        }
    // Each quad owns four vertices in a row, so its indices are shifted by q * 4; the last quad
    // uses 20 to 23.
    for (uint16_t q = 0; q < 6; ++q)
        for (uint16_t k : QuadIndices())
            idx.push_back(uint16_t(q * 4 + k));
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, idx), nullptr, nullptr, 0, false));
    mesh->BuildTriangleOctree();
    const TriangleOctreeNode& root = mesh->GetTriangleOctree();
    // The vertices span x = 2.75 to 3.25, yet the root stays at the origin. The cube is not fitted
    // around the mesh, so its size has to reach the farthest coordinate from zero.
    EXPECT_EQ(root.m_vCentre, D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(root.m_fSize, 2 * 5.0f);  // largest corner coordinate: z = 5
    EXPECT_EQ(root.m_Children.size(), 8u);
    EXPECT_LE(Depth(root), 6);

    D3DXMATRIX world, rotation, scale;
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    // D3DX multiplies row vectors from the left, so the scale acts first and the rotation second.
    // The translation written into the fourth row afterwards is neither scaled nor rotated.
    world = scale * rotation;
    world._41 = 1;
    // In mesh space the ray starts two units before the first quad and passes through all six, as
    // 3.1 and 0.1 lie within 0.25 of the quad centres. Both searches therefore have to choose the
    // nearest of several hits.
    D3DXVECTOR3 local(3.1f, 0.1f, -2), localDir(0, 0, 1), origin, dir;
    D3DXVec3TransformCoord(&origin, &local, &world);
    // Transforming as a normal leaves out the translation but keeps the scale, so the direction
    // has length 2. Picking has to cope with a direction that is not normalised.
    D3DXVec3TransformNormal(&dir, &localDir, &world);
    D3DXVECTOR3 octreeHit;
    ASSERT_TRUE(mesh->IntersectRay(&octreeHit, origin, dir, world));
    // The same data without an octree gives the brute force answer to compare with.
    RefPtr<Mesh> plain(new Mesh(MakeMessage(v, idx), nullptr, nullptr, 0, false));
    D3DXVECTOR3 bruteHit;
    ASSERT_TRUE(plain->IntersectRay(&bruteHit, origin, dir, world));
    EXPECT_NEAR(octreeHit.x, bruteHit.x, 1e-3);
    EXPECT_NEAR(octreeHit.y, bruteHit.y, 1e-3);
    EXPECT_NEAR(octreeHit.z, bruteHit.z, 1e-3);
    // The origin moves from z = -4 to z = 36, while the scaled mesh ends at z = 10. A ray along x
    // at that height meets nothing.
    EXPECT_FALSE(mesh->IntersectRay(&octreeHit, origin + D3DXVECTOR3(0, 0, 40), D3DXVECTOR3(1, 0, 0), world));
}

TEST_F(MeshQueryTest, TrianglesThatNeverSeparateStopSplittingAtDepthSix)
{
    std::vector<PNTVertex> v = QuadVertices(1.0f, 0.25f);
    // Both triangles use the same three vertices, so they fall into the same cells at every level.
    // Only the depth limit can end the splitting.
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, {0, 1, 2, 0, 1, 2}), nullptr, nullptr, 0, false));
    mesh->BuildTriangleOctree();
    EXPECT_EQ(Depth(mesh->GetTriangleOctree()), 6);
    // Somewhere at the bottom a leaf holds both.
    std::function<bool(const TriangleOctreeNode&, int)> leafWithTwo = [&](const TriangleOctreeNode& n, int d) {
        // The root is visited with d = 0, so a leaf is accepted only on the sixth level below it
        // and only if it still holds both triangles.
        if (n.m_Children.empty())
            return d == 6 && n.m_Triangles.size() == 2;
        for (const auto& c : n.m_Children)
            if (leafWithTwo(c, d + 1))
                return true;
        return false;
    };
    EXPECT_TRUE(leafWithTwo(mesh->GetTriangleOctree(), 0));
}

TEST_F(MeshQueryTest, SortingPutsTheFarthestTriangleFirst)
{
    RefPtr<Mesh> mesh = TwoQuads(1.0f, 9.0f);
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), Identity(), true);
    const uint16_t* sorted = static_cast<const uint16_t*>(mesh->GetIndexSlice()->Lock(false));
    // Entries 0 and 3 start the first two triangles, entry 6 the third. Indices from 4 up belong
    // to the quad at z = 9, so that quad has to come first in this order.
    EXPECT_GE(sorted[0], 4);
    EXPECT_GE(sorted[3], 4);
    EXPECT_LT(sorted[6], 4);
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), Identity(), false);
    EXPECT_LT(sorted[0], 4);
    EXPECT_FALSE(mesh->GetIndexSlice()->IsUploaded());

    // The mesh has eight vertices, but the call below passes a count of four, so index 7 is out of
    // range. The sort reports this in the log and does not follow the index.
    uint16_t bad[3] = {0, 1, 7};
    LogWatch log;
    SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), Identity(), true, mesh->GetVertices().data(), 4, 32, bad, 1);
    EXPECT_EQ(log.Count("left unsorted"), 1);
}

TEST(SoftwareMeshTest, KeepsPositionAndNormalOfEveryVertex)
{
    auto q = QuadVertices();
    RefPtr<SoftwareMesh> soft(new SoftwareMesh(MakeMessage(q, QuadIndices())));
    ASSERT_EQ(soft->GetVertexCount(), 4u);
    // The first 24 bytes of a vertex are three floats of position and three of normal. The texture
    // coordinate behind them is not compared.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, std::memcmp(&soft->GetVertices()[i], &q[i], 24));

    ScenePack::Mesh shortData = MakeMessage(q, QuadIndices());
    // 70 bytes hold two whole vertices of 32 bytes and 6 bytes of a third. The incomplete rest is
    // dropped with a log line, and the count is 2.
    shortData.set_vertices(shortData.vertices().substr(0, 70));
    LogWatch log;
    RefPtr<SoftwareMesh> cut(new SoftwareMesh(shortData));
    EXPECT_EQ(cut->GetVertexCount(), 2u);
    EXPECT_EQ(log.Count("bytes of vertex data"), 1);
}

TEST_F(MeshQueryTest, BlendingTwoFramesWritesPositionsAndNormals)
{
    auto a = QuadVertices(1.0f, 0.0f), b = QuadVertices(1.0f, 2.0f);
    for (PNTVertex& p : b)
    {
        p.nx = 1;
        p.nz = 0;
    }
    RefPtr<SoftwareMesh> fa(new SoftwareMesh(MakeMessage(a, QuadIndices())));
    RefPtr<SoftwareMesh> fb(new SoftwareMesh(MakeMessage(b, QuadIndices())));
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(a, QuadIndices()), nullptr, nullptr, 0, false));
    // Locks the slice anew for each check, so no pointer is kept across a call of BlendFrames.
    auto slice = [&] { return static_cast<const PNTVertex*>(mesh->GetVertexSlice()->Lock(false)); };
    // The weight belongs to the second frame: 1 gives frame b alone, 0 gives frame a alone.
    mesh->BlendFrames(fa.get(), fb.get(), 1.0f);
    EXPECT_EQ(0, std::memcmp(slice(), b.data(), 24));
    EXPECT_EQ(slice()[0].u, a[0].u);  // the rest of the vertex stays
    mesh->BlendFrames(fa.get(), fb.get(), 0.0f);
    EXPECT_EQ(0, std::memcmp(slice(), a.data(), 24));
    mesh->BlendFrames(fa.get(), fb.get(), 0.5f);
    D3DXVECTOR3 n(slice()[2].nx, slice()[2].ny, slice()[2].nz);
    // The blended normal is not normalised again. Halfway between two perpendicular unit normals
    // each part is 0.5 long, and the length is the root of 0.25 + 0.25.
    EXPECT_NEAR(D3DXVec3Length(&n), std::sqrt(0.5f), 1e-6);
    EXPECT_FLOAT_EQ(slice()[2].z, 1.0f);
    EXPECT_EQ(0, std::memcmp(mesh->GetVertices().data(), a.data(), a.size() * 32));  // own copy keeps frame a
}

TEST_F(MeshQueryTest, BoneInformationAndSkinningSwitch)
{
    // The layout has to match the vertex format passed below: with D3DFVF_LASTBETA_UBYTE4 the
    // fourth blend value is four packed bytes, behind three float weights. That makes 12 + 12 + 4
    // + 12 + 8 = 48 bytes.
    struct SkinVertex
    {
        float x, y, z;
        float w[3];
        uint8_t idx[4];
        float nx, ny, nz;
        float u, v;
    };
    std::vector<SkinVertex> v = {{0, 0, 0, {0.6f, 0.3f, 0.1f}, {2, 255, 4, 1}, 0, 0, 1, 0, 0},
                                 {1, 0, 0, {1, 0, 0}, {3, 255, 255, 255}, 0, 0, 1, 1, 0},
                                 {0, 1, 0, {1, 0, 0}, {3, 255, 255, 255}, 0, 0, 1, 0, 1}};
    ScenePack::Mesh message = MakeMessage(v, {0, 1, 2}, D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    message.add_bone()->set_name("Arm");
    message.mutable_bone(0)->set_index(1);
    message.add_bone()->set_name("Hand");
    message.mutable_bone(1)->set_index(3);
    RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, false));
    // The bone stream does not exist until skinning is switched on.
    EXPECT_FALSE(mesh->GetBoneInfoSlice());
    mesh->SetSkinningEnabled(true);
    EXPECT_FALSE(mesh->IsCullingEnabled());
    ASSERT_TRUE(mesh->GetBoneInfoSlice());
    // Three float weights take 12 bytes and the four bone indices another 4.
    EXPECT_EQ(mesh->GetBoneInfoSlice()->GetStride(), 16u);
    EXPECT_EQ(mesh->GetBoneInfoSlice()->GetName(), "BoneInfo");
    const uint8_t* info = static_cast<const uint8_t*>(mesh->GetBoneInfoSlice()->Lock(false));
    float w[3];
    std::memcpy(w, info, 12);
    EXPECT_FLOAT_EQ(w[0], 0.6f);
    EXPECT_EQ(w[1], 0.0f);  // second index 255: empty influence
    // The other weights are not scaled up to make good for the emptied one: 0.6 and 0.1 stay as
    // they were.
    EXPECT_FLOAT_EQ(w[2], 0.1f);
    EXPECT_EQ(info[12], 2);
    // The index 255 is replaced by 0 along with its weight, so it still names a palette slot but
    // adds nothing to the result.
    EXPECT_EQ(info[13], 0);
    EXPECT_EQ(info[14], 4);

    // Switching skinning on turns culling off even without skin data.
    RefPtr<Mesh> plain(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 0, false));
    plain->SetSkinningEnabled(true);
    EXPECT_FALSE(plain->IsCullingEnabled());
    EXPECT_FALSE(plain->GetBoneInfoSlice());
}

namespace
{
// Notes each name before passing the call on, so a test can tell a bone that is remembered from
// one that is looked up again.
class CountingLinks : public CTestSceneLinks
{
public:
    std::vector<std::string> lookups;
    Object* FindObject(Scene* scene, const std::string& name) override
    {
        lookups.push_back(name);
        return CTestSceneLinks::FindObject(scene, name);
    }
};
}

TEST(MeshBoneTest, BoneOffsetsAndRenamesLookBonesUpAgain)
{
    CountingLinks links;
    // The links are set on the class, not on one mesh, and point to a local object. They are taken
    // back at the end of the test, before that object goes.
    Mesh::SetSceneLinks(&links);
    struct SkinVertex
    {
        float x, y, z;
        float w[3];
        uint8_t idx[4];
        float nx, ny, nz;
        float u, v;
    };
    std::vector<SkinVertex> v(3, SkinVertex{0, 0, 0, {1, 0, 0}, {0, 255, 255, 255}, 0, 0, 1, 0, 0});
    ScenePack::Mesh message = MakeMessage(v, {0, 1, 2}, D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    message.add_bone()->set_name("Arm");
    message.mutable_bone(0)->set_index(2);  // sparse palette
    links.objects["Arm"] = FakeObject(1);
    D3DXMatrixTranslation(&links.objectPoses[FakeObject(1)], 0, 5, 0);
    D3DXMatrixTranslation(&links.ownerPoses[nullptr], 1, 0, 0);
    {
        // The inner block destroys the mesh while the links are still set.
        RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, false));
        mesh->SetSkinningEnabled(true);
        // No material technique: nothing bound, the stream number stays.
        EXPECT_EQ(mesh->SetBoneMatrices(nullptr, 2), 2u);
        // The palette is sparse, but only the named bone is looked up; the slots below index 2
        // cause no lookup.
        EXPECT_EQ(links.lookups, (std::vector<std::string>{"Arm"}));
        mesh->SetBoneMatrices(nullptr, 2);
        EXPECT_EQ(links.lookups.size(), 1u);  // resolved once
        mesh->RenameBone("Arm", "Leg");
        mesh->SetBoneMatrices(nullptr, 2);
        // Renaming drops the remembered object, so the next call searches under the new name.
        // "Leg" is not among the objects; only the name asked for matters here.
        EXPECT_EQ(links.lookups.back(), "Leg");
        mesh->AppendBoneNameSuffix("_copy");
        mesh->SetBoneMatrices(nullptr, 2);
        // The suffix goes onto the current name, not onto the one from the message.
        EXPECT_EQ(links.lookups.back(), "Leg_copy");
    }
    Mesh::SetSceneLinks(nullptr);
}

TEST(VertexFormatTest, DecodingTable)
{
    struct Case
    {
        DWORD fvf;
        VertexLayout expected;
    };
    // The expected values are flag and offset of the normal, flag and offset of the diffuse
    // colour, then number and offset of the texture coordinates. An absent element still gets the
    // offset where it would start. In the fourth row position and normal take 24 bytes, two
    // colours 8 more, so the texture coordinates start at 32.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {1, 12, 0, 24, 1, 24}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, {0, 12, 1, 12, 2, 16}},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3, {1, 12, 1, 24, 3, 32}},
        {D3DFVF_XYZ | D3DFVF_NORMAL, {1, 12, 0, 24, 0, 24}},
        {D3DFVF_XYZ | D3DFVF_TEX8, {0, 12, 0, 12, 8, 12}},
    };
    for (const Case& c : cases)
    {
        VertexLayout l = DecodeVertexFormat(c.fvf);
        EXPECT_EQ(0, std::memcmp(&l, &c.expected, sizeof(l))) << std::hex << c.fvf;
    }
}

TEST(FrustumClipperTest, InsideTrianglesStayCrossingOnesAreCutAtThePlane)
{
    D3DXMATRIX view, projection, world;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&world);
    // With an opening angle of 90 degrees and an aspect of 1 the side planes are |x| = z and |y| =
    // z. At z = 10 the view therefore ends at x = 10 and y = 10.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    // One triangle well inside at z = 10; one crossing the right plane x = z.
    std::vector<PNTVertex> v = {{-1, -1, 10, 0, 0, -1, 0, 0}, {1, -1, 10, 0, 0, -1, 1, 0}, {0, 1, 10, 0, 0, -1, 0.5f, 1},
                                {0, -1, 10, 0, 0, -1, 0, 0},  {20, -1, 10, 0, 0, -1, 1, 0}, {0, 1, 10, 0, 0, -1, 0, 1}};
    std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5};
    auto bytes = std::make_shared<std::vector<uint8_t>>(reinterpret_cast<uint8_t*>(v.data()),
                                                        reinterpret_cast<uint8_t*>(v.data()) + v.size() * 32);
    FrustumClipper clipper;
    clipper.Init(FrustumClipper::VertexSource{bytes, kPNTFormat, 32, 6}, idx);
    ASSERT_TRUE(clipper.GetVertexBuffer());
    EXPECT_EQ(clipper.GetVertexBuffer()->GetName(), "FrustumClipping");
    // Both buffers get one and a half times the source count as room for cut triangles: 6 * 1.5 =
    // 9 vertices and 9 indices.
    EXPECT_EQ(clipper.GetVertexBuffer()->GetSize(), 9u * 32);
    EXPECT_EQ(clipper.GetIndexBuffer()->GetSize(), 9u * 2);
    clipper.Clip(world, view, projection);
    EXPECT_EQ(clipper.GetVertexCount(), 8);  // two new vertices on x = 10
    // Cutting off the corner at x = 20 leaves four corners, which make two triangles. 3 + 6 = 9
    // indices fill the index buffer exactly.
    ASSERT_EQ(clipper.GetIndexCount(), 9);   // the inside triangle and a fan of two
    const uint16_t* out = static_cast<const uint16_t*>(clipper.GetIndexBuffer()->Lock(false));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 2);
    const PNTVertex* ov = static_cast<const PNTVertex*>(clipper.GetVertexBuffer()->Lock(false));
    // The source vertices keep places 0 to 5 and new ones are appended, so the indices of
    // untouched triangles stay valid.
    for (int i = 6; i < 8; ++i)
    {
        EXPECT_NEAR(ov[i].x, 10.0f, 1e-3) << i;
        EXPECT_NEAR(ov[i].nz, -1.0f, 1e-6);
    }
    // The texture coordinate on the bottom edge is interpolated: u = x / 20.
    for (int i = 6; i < 8; ++i)
        if (std::fabs(ov[i].y + 1) < 1e-4)
        {
            // The order of the two new vertices is left open, so the right one is found by y = -1.
            // The other lies at y = 0, halfway along the slanted edge.
            EXPECT_NEAR(ov[i].u, 0.5f, 1e-4);
        }

    // Without a camera nothing is drawn.
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetIndexCount(), 0);
    // The vertices added by the earlier clip are discarded as well; the count is back at the
    // source's six.
    EXPECT_EQ(clipper.GetVertexCount(), 6);
}

TEST(FrustumClipperTest, ClippingBeyondTheBuffersStopsWithALogLine)
{
    D3DXMATRIX view, projection, world;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&world);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    // One triangle poking out through two planes: more new vertices than
    // the 1.5 x 3 = 4 places hold.
    std::vector<PNTVertex> v = {{0, 0, 10, 0, 0, -1, 0, 0}, {30, 0, 10, 0, 0, -1, 1, 0}, {0, 30, 10, 0, 0, -1, 0, 1}};
    auto bytes = std::make_shared<std::vector<uint8_t>>(reinterpret_cast<uint8_t*>(v.data()),
                                                        reinterpret_cast<uint8_t*>(v.data()) + v.size() * 32);
    FrustumClipper clipper;
    clipper.Init(FrustumClipper::VertexSource{bytes, kPNTFormat, 32, 3}, {0, 1, 2});
    LogWatch log;
    // The cut at x = 10 alone adds (10, 0) and (10, 20). With the three source vertices that makes
    // five, one more than fits.
    clipper.Clip(world, view, projection);
    EXPECT_EQ(log.Count("outgrew its buffers"), 1);
    // Whatever was left out, the counts have to stay within the buffers, since they describe what
    // may be drawn from them.
    EXPECT_LE(clipper.GetVertexCount(), 4);
    EXPECT_LE(clipper.GetIndexCount(), 4);
}

TEST_F(MeshQueryTest, DebugViewsOfTheOctreeAndTheBones)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    RefPtr<Mesh> mesh = TwoQuads(1.0f, 3.0f);
    mesh->BuildTriangleOctree();
    // The debug lines are shared by the whole process, so only the difference from this count
    // belongs to the mesh.
    int before = debug->GetLines().GetPrimitiveCount();
    mesh->DrawTriangleOctree(Identity());
    int lines = debug->GetLines().GetPrimitiveCount() - before;
    // Without this check the next one would also pass with no lines at all, because 0 is a
    // multiple of 12.
    EXPECT_GT(lines, 0);
    EXPECT_EQ(lines % 12, 0);  // twelve edges per cell with triangles
}

TEST_F(MeshQueryTest, AUsageOverrideAppliesToLaterSlices)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 0, false));
    // The usage is set before the tangent slice exists, so the slice has to pick it up when it is
    // built.
    mesh->SetBufferUsage(D3DUSAGE_DYNAMIC);
    mesh->EnsureTangentFrames();
    EXPECT_EQ(mesh->GetTangentSlice(false)->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    // The vertex slice follows the override too. Both report the write-only flag besides the one
    // asked for, whereas a usage of 0 comes back below as plain 0.
    EXPECT_EQ(mesh->GetVertexSlice()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    // Changing it again also moves the tangent slice.
    mesh->SetBufferUsage(0);
    EXPECT_EQ(mesh->GetTangentSlice(false)->GetUsage(), 0u);
    EXPECT_EQ(mesh->GetBufferUsage(), 0u);
}
