// Vertex displacement of geometry objects: MaxNoiseModifier (capture, camera
// fade, distance weighting, determinism) and the random-walk jitter.

#include <gtest/gtest.h>

#include "Engine/BufferManager.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Mesh.h"
#include "Engine/NoiseModifier.h"
#include "GeomObjectTestSupport.h"
#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
// Copies the positions out, so a result taken before Apply can be compared with one taken after
// it. Each position is read from the start of its vertex, and the vertex count is the slice size
// divided by the stride.
std::vector<D3DXVECTOR3> Positions(GeomObject& object)
{
    std::vector<D3DXVECTOR3> positions;
    const Mesh::VertexSlice& slice = object.GetMesh(0)->GetVertexSlice();
    const uint8_t* data = static_cast<const uint8_t*>(slice->Lock(false));
    for (UINT i = 0; i < slice->GetSize() / slice->GetStride(); ++i)
        positions.push_back(*reinterpret_cast<const D3DXVECTOR3*>(data + i * slice->GetStride()));
    return positions;
}

class VertexNoiseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClock(0.0);
        // The clock speed is shared state, so TearDown sets it again for the tests that follow.
        Clock()->SetSpeed(0.5f);
    }
    void TearDown() override
    {
        Clock()->SetSpeed(0.01f);
        // The camera belongs to the class, not to one modifier, and a test may have published a
        // local one. It must not stay set for the next test.
        MaxNoiseModifier::SetCamera(nullptr);
    }

    // The caller owns the returned object; the tests put it straight into a unique_ptr.
    static GeomObject* Quad(const std::string& name, float x0, float y0, float x1, float y1)
    {
        return new GeomObject(GeomTest::MakeObject(name, {{x0, y0, x1, y1, 0, 0xffffffff}}), nullptr);
    }
};
}  // namespace

TEST_F(VertexNoiseTest, OnlyGeometryObjectsAreDisplaced)
{
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.0f, D3DXVECTOR3(1, 1, 1), false);
    Light light("Lamp");
    Camera camera("Camera01");
    Object plain("Plain");
    SetClock(1.0);
    noise.Apply(&light);
    noise.Apply(&camera);
    noise.Apply(&plain);
    // The three calls leave no capture behind, so the modifier could still take its base from a
    // geometry object later.
    EXPECT_FALSE(noise.IsCaptured());
    EXPECT_EQ(noise.GetTypeName(), "Undefined");
}

TEST_F(VertexNoiseTest, CaptureMakesTheBufferDynamicAndNoiseMovesVertices)
{
    std::unique_ptr<GeomObject> a(Quad("A", -1, -1, 1, 1)), b(Quad("B", -1, -1, 1, 1));
    // Has to be read before the first Apply, since that call both captures the vertices and
    // displaces them.
    const std::vector<D3DXVECTOR3> before = Positions(*a);
    MaxNoiseModifier noiseA, noiseB;
    // Two modifiers with the same parameters work on equal quads, so any difference in the result
    // would have to come from hidden state or chance.
    for (MaxNoiseModifier* n : {&noiseA, &noiseB})
        n->SetParameters(0.7f, 1.0f, 0.25f, D3DXVECTOR3(0.5f, 0.5f, 0.5f), false);
    SetClock(1.0);
    noiseA.Apply(a.get());
    noiseB.Apply(b.get());
    EXPECT_TRUE(noiseA.IsCaptured());
    EXPECT_TRUE(a->GetMesh(0)->GetBufferUsage() & D3DUSAGE_DYNAMIC);

    const std::vector<D3DXVECTOR3> after = Positions(*a);
    ASSERT_EQ(after.size(), before.size());
    bool moved = false;
    for (size_t i = 0; i < after.size(); ++i)
    {
        const D3DXVECTOR3 d = after[i] - before[i];
        // An amplitude of 0.5 times the noise bound of 1.1 gives 0.55; 0.6 leaves a little room.
        EXPECT_LE(std::fabs(d.x), 0.6f);
        EXPECT_LE(std::fabs(d.y), 0.6f);
        EXPECT_LE(std::fabs(d.z), 0.6f);
        moved = moved || D3DXVec3Length(&d) > 1e-4f;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(Positions(*b), after);  // the same input gives the same output

    // A changed time offset forgets the capture; the original positions stay the base.
    noiseA.SetTimeOffset(3.0f);
    EXPECT_FALSE(noiseA.IsCaptured());
    SetClock(2.0);
    noiseA.Apply(a.get());
    EXPECT_TRUE(noiseA.IsCaptured());
    // Measured from the first positions, not the last ones. If displaced vertices were captured as
    // the new base, two displacements of up to 0.55 could add up and break this limit.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_LE(std::fabs(Positions(*a)[i].x - before[i].x), 0.6f);
}

TEST_F(VertexNoiseTest, ACameraBeyondTheFadeLeavesTheVerticesAlone)
{
    std::unique_ptr<GeomObject> quad(Quad("Quad", -1, -1, 1, 1));
    const std::vector<D3DXVECTOR3> before = Positions(*quad);
    Camera camera("Camera01");
    // At 150 the camera is well past the fade end of 100, while the quad lies within 1.5 units of
    // the origin.
    camera.SetWorldMatrix(Translation(150, 0, 0));
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.0f, D3DXVECTOR3(1, 1, 1), false);
    noise.SetCameraFade(true, 0.0f, 100.0f);

    SetClock(1.0);
    noise.Apply(quad.get());  // no published camera: nothing
    EXPECT_EQ(Positions(*quad), before);
    MaxNoiseModifier::SetCamera(&camera);
    // The clock moves on before each Apply, so unchanged positions come from the camera condition
    // and not from time standing still.
    SetClock(2.0);
    noise.Apply(quad.get());
    EXPECT_EQ(Positions(*quad), before);

    // At a distance of about 50 the camera is inside the fade, and the same modifier now has to
    // move vertices.
    camera.SetWorldMatrix(Translation(50, 0, 0));
    SetClock(3.0);
    noise.Apply(quad.get());
    EXPECT_NE(Positions(*quad), before);
}

TEST_F(VertexNoiseTest, DistanceWeightingKeepsTheCentreStill)
{
    // One corner lies on the origin, which is the centre the weighting measures from; the other
    // corners are 2 or more away.
    std::unique_ptr<GeomObject> quad(Quad("Quad", 0, 0, 2, 2));
    const std::vector<D3DXVECTOR3> before = Positions(*quad);
    MaxNoiseModifier noise;
    // The last argument switches distance weighting on; the other tests pass false.
    noise.SetParameters(1.3f, 1.0f, 0.5f, D3DXVECTOR3(1, 1, 1), true);
    SetClock(1.0);
    noise.Apply(quad.get());
    const std::vector<D3DXVECTOR3> after = Positions(*quad);
    int centres = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        if (D3DXVec3Length(&before[i]) == 0.0f)
        {
            ++centres;
            EXPECT_EQ(after[i], before[i]);
        }
    }
    // Makes sure the check in the loop ran, and for exactly one vertex.
    EXPECT_EQ(centres, 1);
}

TEST_F(VertexNoiseTest, RandomWalkStaysOnItsAxesAndWithinItsAmplitude)
{
    std::unique_ptr<GeomObject> quad(Quad("Quad", -1, -1, 1, 1));
    const std::vector<D3DXVECTOR3> before = Positions(*quad);
    RandomWalkVertexJitter jitter;
    jitter.Setup(D3DXVECTOR3(0.5f, 0, 0), 0.001f, 0.002f);
    // Forty steps give a walk time to add up, so a missing limit would show. Each frame is
    // compared with the original positions, not with the previous frame.
    for (int frame = 1; frame <= 40; ++frame)
    {
        SetClock(frame * 0.1);
        jitter.Apply(quad.get());
        const std::vector<D3DXVECTOR3> now = Positions(*quad);
        for (size_t i = 0; i < now.size(); ++i)
        {
            EXPECT_LE(std::fabs(now[i].x - before[i].x), 0.5f + 1e-4f);
            // Axes with zero amplitude must keep their exact values, so no tolerance is allowed.
            EXPECT_EQ(now[i].y, before[i].y);
            EXPECT_EQ(now[i].z, before[i].z);
        }
    }
}
