/*
 * Tests the debug meshes: how their buffers grow, how indices turn into primitives, and one line
 * drawn to the back buffer. Adding a vertex returns its index, which the tests pass on to the
 * index list; uploading then sizes the buffers from both lists.
 */
#include "Engine/DebugInfo.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

using namespace OverlayTest;

namespace
{
class SimpleMeshTest : public COverlaySuite<64, 64>
{
};

TEST_F(SimpleMeshTest, VerticesWithoutIndicesDrawNothing)
{
    CDebugLineMesh mesh;
    mesh.AddVertex(SimpleMeshVertex{0, 0, 0, 0xFFFFFFFF});
    mesh.AddVertex(SimpleMeshVertex{1, 0, 0, 0xFFFFFFFF});
    mesh.Draw();
    // Drawing without indices must not even create buffers, so both capacities stay at zero.
    EXPECT_EQ(0, mesh.GetVertexCapacity());
    EXPECT_EQ(0, mesh.GetIndexCapacity());
}

TEST_F(SimpleMeshTest, BuffersGrowWithTwentyPercentHeadroom)
{
    CDebugLineMesh mesh;
    for (int i = 0; i < 100; ++i)
        mesh.AddIndex(mesh.AddVertex(SimpleMeshVertex{float(i), 0, 0, 0}));
    mesh.Upload();
    // 100 * 1.2 = 120.
    EXPECT_EQ(120, mesh.GetVertexCapacity());
    EXPECT_EQ(120, mesh.GetIndexCapacity());
    // 21 more make 121, one over the capacity, which forces a new size: 121 * 1.2 = 145.2, cut to
    // 145.
    for (int i = 0; i < 21; ++i)
        mesh.AddIndex(mesh.AddVertex(SimpleMeshVertex{float(i), 1, 0, 0}));
    mesh.Upload();
    EXPECT_EQ(145, mesh.GetVertexCapacity());
    mesh.Clear();
    EXPECT_EQ(0, mesh.GetVertexCount());
    // Clearing drops the contents but keeps the buffer for the next fill.
    EXPECT_EQ(145, mesh.GetVertexCapacity());
}

TEST_F(SimpleMeshTest, PrimitiveCountsFollowThePrimitiveType)
{
    CDebugLineMesh lines;
    CDebugTriangleMesh triangles;
    for (int i = 0; i < 6; ++i)
    {
        lines.AddIndex(lines.AddVertex(SimpleMeshVertex{}));
        triangles.AddIndex(triangles.AddVertex(SimpleMeshVertex{}));
    }
    // Six indices make 6 / 2 = 3 lines or 6 / 3 = 2 triangles.
    EXPECT_EQ(3, lines.GetPrimitiveCount());
    EXPECT_EQ(2, triangles.GetPrimitiveCount());
}

TEST_F(SimpleMeshTest, ScreenLinesReachTheBackBuffer)
{
    CDebugScreenLineMesh mesh;
    int a = mesh.AddVertex(SimpleMeshVertexRHW{4.5f, 10.5f, 0, 1, 0xFF00FF00});
    int b = mesh.AddVertex(SimpleMeshVertexRHW{60.5f, 10.5f, 0, 1, 0xFF00FF00});
    mesh.AddIndex(a);
    mesh.AddIndex(b);
    CRenderStateManager* m = CRenderStateManager::Instance();
    m->PushStates();
    m->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Takes the colour from the vertices alone, so the green arrives unchanged whatever texture is
    // set.
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    BeginFrame(Device(), 0);
    mesh.Draw();
    Device()->EndScene();
    // Paired with the push above, so the states set here don't leak into later tests.
    m->PopStates();
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0x00FF00u, pixels.Rgb(30, 10));
    // Ten rows below the line, where the cleared black must remain.
    EXPECT_EQ(0u, pixels.Rgb(30, 20));
}
}
