// Every mesh of the real scene pack: built as the geometry objects build
// them, with tangent frames checked against the texture directions.

#include "MeshTestSupport.h"
#include "ScenePackReader.h"
#include "TestFiles.h"

#include <cmath>

namespace
{
const ScenePack::Scene& Pack()
{
    // Both are function statics, so the file is read once, on the first call, and shared by the
    // tests. The scene must be declared before the flag, whose initialiser fills it. The result is
    // kept, so each test calling this reports a failed read, not just the first.
    static ScenePack::Scene scene;
    static bool read = ReadScenePackFile("tickwell.SSS", &scene);
    EXPECT_TRUE(read);
    return scene;
}

class MeshPackTest : public MeshLinksTest
{
};
}

TEST_F(MeshPackTest, EveryMeshBuildsCleanly)
{
    const ScenePack::Scene& pack = Pack();
    ASSERT_GT(pack.geomobject_size(), 0);
    size_t meshes = 0;
    LogWatch log;
    for (const ScenePack::GeomObject& object : pack.geomobject())
    {
        // Must come before meshframe(0) below, which needs at least one frame.
        if (object.meshframe_size() == 0)
            continue;
        // One fake owner serves all objects and is renamed before the meshes of each are built, so
        // log lines carry the right name.
        links.ownerNames[FakeOwner(0)] = object.object().name();
        const ScenePack::MeshFrame& frame = object.meshframe(0);
        for (int i = 0; i < frame.mesh_size(); ++i)
        {
            const ScenePack::Mesh& message = frame.mesh(i);
            // Only an object with a single frame has its meshes optimised; with several frames the
            // vertex order of the message is kept.
            RefPtr<Mesh> mesh(new Mesh(message, nullptr, FakeOwner(0), uint32_t(i), object.meshframe_size() == 1));
            SCOPED_TRACE(object.object().name() + " mesh " + std::to_string(i));
            ASSERT_EQ(mesh->GetVertexCount(), message.numvertices());
            // The division drops an incomplete last triangle: 7 indices would count as 6.
            ASSERT_EQ(mesh->GetIndexCount(), uint32_t(message.numindices() / 3 * 3));
            for (uint32_t k = 0; k < mesh->GetIndexCount(); ++k)
                ASSERT_LT(mesh->GetIndex(k), mesh->GetVertexCount());
            const D3DXVECTOR3 &lo = mesh->GetBoxMin(), &hi = mesh->GetBoxMax();
            // Equality is allowed, because a flat mesh has a box without depth. A NaN in the box
            // fails too, as it compares false with everything.
            EXPECT_TRUE(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z);
            ++meshes;
        }
    }
    // Guards against a pass in which nearly every object was skipped.
    EXPECT_GT(meshes, 10u);
    // One watch covers all meshes, so a single bad one fails here; the text is cut to keep the
    // report readable.
    EXPECT_EQ(log.Count("ERROR"), 0) << log.Text().substr(0, 2000);
    EXPECT_EQ(log.Count("FAILED"), 0) << log.Text().substr(0, 2000);
}

TEST_F(MeshPackTest, TangentFramesFollowTheTextureDirections)
{
    const ScenePack::Scene& pack = Pack();
    size_t checked = 0, corners = 0, disagreeing = 0;
    for (const ScenePack::GeomObject& object : pack.geomobject())
    {
        if (object.meshframe_size() == 0)
            continue;
        const ScenePack::MeshFrame& frame = object.meshframe(0);
        for (int i = 0; i < frame.mesh_size(); ++i)
        {
            RefPtr<Mesh> mesh(new Mesh(frame.mesh(i), nullptr, nullptr, uint32_t(i), object.meshframe_size() == 1));
            // EnsureTangentFrames may add vertices, so the count is taken before it. The vertex,
            // index and tangent data below are fetched only after the call, so that they belong
            // together.
            uint32_t before = mesh->GetVertexCount();
            size_t disagreeingBefore = disagreeing;
            mesh->EnsureTangentFrames();
            SCOPED_TRACE(object.object().name() + " mesh " + std::to_string(i));
            ASSERT_TRUE(mesh->GetTangentSlice(false));
            ASSERT_GE(mesh->GetVertexCount(), before);
            const auto& slice = mesh->GetTangentSlice(false);
            // Eight floats for each vertex: the tangent is read from 0 to 2 and the second
            // direction from 4 to 6.
            const float* t = static_cast<const float*>(slice->Lock(false));
            const auto& bytes = mesh->GetVertices();
            const uint32_t stride = mesh->GetStride();
            const auto& idx = mesh->GetIndices();
            for (size_t k = 0; k + 2 < idx.size(); k += 3)
            {
                D3DXVECTOR3 p[3];
                float u[3], v[3];
                for (int c = 0; c < 3; ++c)
                {
                    // Position at byte 0, normal at 12, u at 24 and v at 28 within each vertex.
                    p[c] = ReadAt<D3DXVECTOR3>(bytes, size_t(idx[k + c]) * stride);
                    u[c] = ReadAt<float>(bytes, size_t(idx[k + c]) * stride + 24);
                    v[c] = ReadAt<float>(bytes, size_t(idx[k + c]) * stride + 28);
                }
                D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0], fn;
                float du1 = u[1] - u[0], du2 = u[2] - u[0], dv1 = v[1] - v[0], dv2 = v[2] - v[0];
                // The edges satisfy e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B, and det is
                // the determinant of that system. It is zero when the texture coordinates of the
                // triangle collapse to a line or a point, and the solution below divides by it.
                float det = du1 * dv2 - du2 * dv1;
                D3DXVec3Cross(&fn, &e1, &e2);
                if (std::fabs(det) < 1e-8f || D3DXVec3Length(&fn) < 1e-6f)
                    continue;  // no texture direction to agree with
                // Dividing by det matters despite the normalising, because its sign turns the
                // directions round on mirrored textures. With e1 = (1, 0, 0), e2 = (0, 1, 0), du1
                // = -1, dv2 = 1 and the others 0, det is -1, T becomes (-1, 0, 0) and B stays (0,
                // 1, 0).
                D3DXVECTOR3 ft = (e1 * dv2 - e2 * dv1) / det, fb = (e2 * du1 - e1 * du2) / det;
                D3DXVec3Normalize(&ft, &ft);
                D3DXVec3Normalize(&fb, &fb);
                for (int c = 0; c < 3; ++c)
                {
                    const float* r = t + size_t(idx[k + c]) * 8;
                    D3DXVECTOR3 vt(r[0], r[1], r[2]), vb(r[4], r[5], r[6]);
                    D3DXVECTOR3 n = ReadAt<D3DXVECTOR3>(bytes, size_t(idx[k + c]) * stride + 12);
                    ASSERT_NEAR(D3DXVec3Dot(&vt, &n), 0, 2e-3);
                    ASSERT_NEAR(D3DXVec3Dot(&vb, &n), 0, 2e-3);
                    ASSERT_NEAR(D3DXVec3Length(&vt), 1, 2e-3);
                    // Counts triangle corners, not vertices: a vertex used by six triangles is
                    // compared with six faces. A corner counts as disagreeing once, even if both
                    // directions fail.
                    ++corners;
                    // Smoothing averages over the triangles around a
                    // position: the vertex frame must lie on the face's side.
                    if (D3DXVec3Dot(&vt, &ft) <= 0 || D3DXVec3Dot(&vb, &fb) <= 0)
                        ++disagreeing;
                }
            }
            ++checked;
            // Only names the meshes that contribute most; the verdict is the overall share checked
            // at the end.
            if (disagreeing - disagreeingBefore > 100)
                std::printf("%s mesh %d: %u disagreeing\n", object.object().name().c_str(), i,
                            unsigned(disagreeing - disagreeingBefore));
        }
    }
    // Counts meshes, even those whose triangles were all skipped. The share below covers that
    // case: with no corners it compares 0 with 0 and fails.
    EXPECT_GT(checked, 10u);
    // Faces up to 90 degrees apart are smoothed together, so on thin, strongly
    // curved parts (the chains' links, the balance wheel's rim) some corner
    // frames lean past a right angle from their own face; nearly all agree.
    EXPECT_LT(double(disagreeing), corners * 0.015) << disagreeing << " of " << corners;
    std::printf("checked %u meshes, %u corners, %u disagreeing\n", unsigned(checked), unsigned(corners),
                unsigned(disagreeing));
}
