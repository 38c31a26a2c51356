// Tangent generation on the largest mesh of the real scene pack: how long
// the smoother run and the rebuilt slices take, and how much the vertex
// count grows. A benchmark program (./tickwell bench), not a test.

#include "MeshTestSupport.h"
#include "ScenePackReader.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace
{
double Seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}
}

TEST(MeshTangentBenchmark, LargestMeshOfThePack)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(ReadScenePackFile("tickwell.SSS", &pack));
    const ScenePack::Mesh* largest = nullptr;
    std::string owner;
    for (const ScenePack::GeomObject& object : pack.geomobject())
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                if (!largest || mesh.numvertices() > largest->numvertices())
                {
                    largest = &mesh;
                    owner = object.object().name();
                }
    ASSERT_NE(largest, nullptr);

    const int runs = 5;
    double build = 1e30, tangents = 1e30;
    uint32_t before = 0, after = 0, triangles = 0;
    for (int run = 0; run < runs; ++run)
    {
        double t0 = Seconds();
        RefPtr<Mesh> mesh(new Mesh(*largest, nullptr, nullptr, 0, true));
        double t1 = Seconds();
        before = mesh->GetVertexCount();
        mesh->EnsureTangentFrames();
        double t2 = Seconds();
        after = mesh->GetVertexCount();
        triangles = mesh->GetTriangleCount();
        // Tangent frames only split vertices, and every run gives the same.
        ASSERT_GE(after, before);
        ASSERT_GT(triangles, 0u);
        build = std::min(build, t1 - t0);
        tangents = std::min(tangents, t2 - t1);
    }
    std::printf("largest mesh: %s, %u vertices, %u triangles\n", owner.c_str(), before, triangles);
    std::printf("build (optimised): %.2f ms; tangent frames: %.2f ms (best of %d)\n", build * 1000, tangents * 1000,
                runs);
    std::printf("vertices after tangent generation: %u (+%.1f%%)\n", after, 100.0 * (after - before) / before);
}
