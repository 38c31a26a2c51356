// Geometry objects built from the real scene pack.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "ScenePackReader.h"

namespace
{
// Builds GeomObjects from the messages of a scene pack on disk and compares them with figures
// worked out directly from the same bytes. The test reads the pack, picks objects whose first mesh
// frame holds at least two meshes, and walks their vertices to get a box and totals independent of
// the engine's own sums. Extend carries the running box from one vertex to the next.
const char* const kPack = "tickwell.SSS";

void Extend(D3DXVECTOR3& lo, D3DXVECTOR3& hi, const float* p)
{
    // Both corners are updated for each point, so a box that starts inverted at plus and minus
    // FLT_MAX collapses onto the first point and then grows.
    lo = D3DXVECTOR3(std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2]));
    hi = D3DXVECTOR3(std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2]));
}
}  // namespace

TEST(GeomObjectPack, ObjectsWithSeveralMaterialsHaveOnePartPerMesh)
{
    static ScenePack::Scene scene;
    ASSERT_TRUE(ReadScenePackFile(kPack, &scene));

    int built = 0;
    for (const ScenePack::GeomObject& message : scene.geomobject())
    {
        if (message.meshframe_size() == 0 || message.meshframe(0).mesh_size() < 2)
            continue;
        GeomObject object(message, nullptr);
        const ScenePack::MeshFrame& frame = message.meshframe(0);
        ASSERT_EQ(object.GetPartCount(), static_cast<unsigned>(frame.mesh_size()))
            << message.object().name();
        EXPECT_EQ(object.GetName(), message.object().name());

        // The box and the counts are those of the pack's vertices.
        D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        unsigned vertices = 0, triangles = 0;
        for (int i = 0; i < frame.mesh_size(); ++i)
        {
            const ScenePack::Mesh& mesh = frame.mesh(i);
            const uint32_t stride = ScenePackVertexStride(mesh.vertexformat());
            for (int v = 0; v < mesh.numvertices(); ++v)
            {
                float p[3];
                // The position is read as the first 12 bytes of a vertex; memcpy avoids relying on
                // the byte string being aligned for floats.
                std::memcpy(p, mesh.vertices().data() + v * stride, sizeof(p));
                Extend(lo, hi, p);
            }
            vertices += mesh.numvertices();
            triangles += mesh.numindices() / 3;
            ASSERT_NE(object.GetMesh(i), nullptr);
            EXPECT_EQ(object.GetPart(i)->GetPartIndex(), static_cast<unsigned>(i));
            EXPECT_EQ(object.GetPart(i)->IsTransparent(), object.GetMesh(i)->IsTransparent());
        }
        EXPECT_EQ(object.GetVertexCount(), vertices);
        EXPECT_EQ(object.GetTriangleCount(), triangles);
        EXPECT_EQ(object.GetBoxMin(), lo) << message.object().name();
        EXPECT_EQ(object.GetBoxMax(), hi) << message.object().name();
        // Ends after the third object built; if none qualifies, the check after the loop fails the
        // test rather than letting it pass with nothing compared.
        if (++built == 3)
            break;
    }
    EXPECT_GT(built, 0) << "the pack has no object with several meshes";
}
