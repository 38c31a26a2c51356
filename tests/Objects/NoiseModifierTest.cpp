// Gradient noise and the noise coordinate: determinism and range, enabled
// axes, time offsets, fading, and the three matrix modifiers.

#include "Engine/NoiseModifier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
class NoiseTest : public ::testing::Test
{
protected:
    // The clock is shared between tests, so each starts again from zero before it creates its
    // coordinates.
    void SetUp() override { SetClock(0.0); }
};
}  // namespace

TEST(ImprovedNoise, ZeroAtLatticePointsDeterministicAndBounded)
{
    // Negative coordinates are included because rounding toward zero instead of down would pick
    // the wrong cell there.
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            EXPECT_FLOAT_EQ(ImprovedNoise(float(x), float(y), float(x * y)), 0.0f);

    float low = 0.0f, high = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        // Three unrelated step sizes carry the samples through many cells, with x running from -50
        // to about 296 and z down to about -142.
        const float x = i * 0.0173f - 50.0f, y = i * 0.0311f, z = -i * 0.0071f;
        const float n = ImprovedNoise(x, y, z);
        EXPECT_EQ(n, ImprovedNoise(x, y, z));
        low = std::min(low, n);
        high = std::max(high, n);
    }
    EXPECT_GE(low, -1.1f);
    EXPECT_LE(high, 1.1f);
    // Without these lower limits a function that returned zero everywhere would pass the bounds
    // above.
    EXPECT_LT(low, -0.4f);  // it does move
    EXPECT_GT(high, 0.4f);
    // Both points sit in the middle of their cells and differ only in which cell that is, so noise
    // that repeated every unit would fail here.
    EXPECT_NE(ImprovedNoise(0.5f, 0.5f, 0.5f), ImprovedNoise(0.5f, 0.5f, 1.5f));
    // A NaN input gives zero, so it cannot spread into positions or matrices.
    EXPECT_FLOAT_EQ(ImprovedNoise(NAN, 0.0f, 0.0f), 0.0f);
}

TEST(ImprovedNoise, DisplacedPointUsesTheOtherTwoCoordinates)
{
    const D3DXVECTOR3 p(0.3f, 0.6f, 0.9f);
    const D3DXVECTOR3 q = NoiseDisplacePoint(p, 2.0f, 0.5f, 2.0f, 1.0f, 2.0f, 3.0f);
    // The noise for x is taken from y and z, here doubled: 0.6 becomes 1.2 and 0.9 becomes 1.8.
    // The third input is 1.0 for all three axes, and the last factor is the amplitude of the axis.
    EXPECT_FLOAT_EQ(q.x, p.x + ImprovedNoise(1.2f, 1.8f, 1.0f) * 1.0f);
    EXPECT_FLOAT_EQ(q.y, p.y + ImprovedNoise(0.6f, 1.8f, 1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(q.z, p.z + ImprovedNoise(0.6f, 1.2f, 1.0f) * 3.0f);
}

TEST_F(NoiseTest, CameraDriftMovesXAndYSlowlyAndNeverZ)
{
    CNoiseCoord coord;
    coord.SetAmplitude(100.0f, 100.0f, 0.0f);
    coord.SetSpeed(0.1f, 0.1f, 0.0f);
    coord.SetTimeOffset(3.3f, -7.1f, 2.0f);
    D3DXVECTOR3 previous = coord.Evaluate();
    float largest = 0.0f;
    for (int second = 1; second <= 200; ++second)
    {
        SetClock(second);
        const D3DXVECTOR3 v = coord.Evaluate();
        EXPECT_EQ(v.z, 0.0f);
        // The limit is the amplitude of 100 times the noise bound of 1.1.
        EXPECT_LE(std::fabs(v.x), 110.0f);
        EXPECT_LE(std::fabs(v.y), 110.0f);
        // 0.1 noise units per second: a few units per second at most.
        EXPECT_LT(std::fabs(v.x - previous.x), 25.0f);
        largest = std::max(largest, std::fabs(v.x));
        previous = v;
    }
    // A coordinate stuck at zero would satisfy every upper limit in the loop; this one makes sure
    // it drifts.
    EXPECT_GT(largest, 20.0f);
    EXPECT_FALSE(coord.IsAxisEnabled(2));
}

TEST_F(NoiseTest, AnAxisOnceEnabledStaysEnabledButCanGiveZero)
{
    CNoiseCoord coord;
    // The position is kept off the lattice points, where noise is zero and the non-zero check
    // below could not hold.
    coord.SetPosition(D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    coord.SetScale(1.0f);
    coord.SetAmplitude(0.0f, 10.0f, 0.0f);
    SetClock(0.37);
    EXPECT_EQ(coord.Evaluate().x, 0.0f);
    coord.SetAmplitude(50.0f, 10.0f, 0.0f);
    EXPECT_TRUE(coord.IsAxisEnabled(0));
    EXPECT_NE(coord.Evaluate().x, 0.0f);
    coord.SetAmplitude(0.0f, 10.0f, 0.0f);
    EXPECT_TRUE(coord.IsAxisEnabled(0));
    EXPECT_EQ(coord.Evaluate().x, 0.0f);
}

TEST_F(NoiseTest, TimeOffsetsAreTakenOnlyAtTheFirstEvaluation)
{
    CNoiseCoord a, b;
    a.SetAmplitude(1.0f);
    b.SetAmplitude(1.0f);
    a.SetTimeOffset(1.25f);
    b.SetTimeOffset(1.25f);
    SetClock(0.5);
    const D3DXVECTOR3 first = a.Evaluate();
    EXPECT_EQ(b.Evaluate(), first);
    // Only one of the two gets a new offset, and only after its first evaluation. Equal results at
    // 0.8 show that it is ignored, so offsets have to be set before evaluating.
    a.SetTimeOffset(4.0f);
    SetClock(0.8);
    EXPECT_EQ(a.Evaluate(), b.Evaluate());
}

TEST_F(NoiseTest, FadeRampsTheWeightLinearly)
{
    CNoiseCoord coord;
    coord.SetAmplitude(10.0f);
    coord.SetTimeOffset(0.5f);
    SetClock(1.0);
    const D3DXVECTOR3 full = coord.Evaluate();
    coord.FadeTo(0.0f, 2.0f);
    // One of the two fade seconds has passed, so the weight is halfway from 1 to 0.
    SetClock(2.0);
    CNoiseCoord reference;  // the same noise at full weight
    reference.SetAmplitude(10.0f);
    // The first coordinate has run for 2 s with an offset of 0.5, which makes 2.5. The reference
    // has run for none and needs the whole 2.5 as its offset.
    reference.SetTimeOffset(2.5f);  // its clocks start now, 2 s later
    const D3DXVECTOR3 half = coord.Evaluate();
    EXPECT_NEAR(coord.GetWeight(), 0.5f, 1e-5f);
    const D3DXVECTOR3 unweighted = reference.Evaluate();
    EXPECT_NEAR(half.x, unweighted.x * 0.5f, 1e-4f);
    SetClock(3.0);
    EXPECT_EQ(coord.Evaluate(), D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(coord.GetWeight(), 0.0f);
    // A fade of zero length takes effect at once, without another evaluation.
    coord.FadeTo(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(coord.GetWeight(), 1.0f);
    EXPECT_NE(full, D3DXVECTOR3(0, 0, 0));
}

TEST_F(NoiseTest, RangeModeMapsNoiseBetweenTheEnds)
{
    CNoiseCoord coord;
    // The x ends are passed in falling order on purpose; GetRange gives them back sorted.
    coord.SetRange(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(5, 0, 0));
    D3DXVECTOR3 low, high;
    coord.GetRange(&low, &high);
    EXPECT_EQ(low, D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(high, D3DXVECTOR3(10, 0, 0));
    for (int i = 0; i < 50; ++i)
    {
        SetClock(i * 0.37);
        const D3DXVECTOR3 v = coord.Evaluate();
        // Noise may slightly exceed 1. Around the middle of 7.5, a value of 1.1 reaches 7.5 + 1.1
        // * 2.5 = 10.25, so the limits leave room on both sides.
        EXPECT_GE(v.x, 4.7f);
        EXPECT_LE(v.x, 10.3f);
        EXPECT_EQ(v.y, 0.0f);
    }
}

TEST_F(NoiseTest, TranslationAddsTheOffsetInWorldSpace)
{
    Object root("SceneRoot"), camera("MainCamera01");
    root.AddChild(&camera);
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, D3DX_PI / 2);
    // The quarter turn tells the two spaces apart: an offset added in object space would land on
    // the wrong world axes.
    camera.SetLocalMatrix(turned * Translation(1, 2, 3));
    CNoiseTranslation noise;
    noise.SetAmplitude(100.0f, 100.0f, 0.0f);
    noise.SetSpeed(0.1f, 0.1f, 0.0f);
    noise.SetTimeOffset(2.5f, -3.5f, 0.0f);
    camera.AddModifier(&noise);
    EXPECT_EQ(noise.GetTypeName(), "NoiseTranslation");

    // A separate coordinate with the same settings, also created at clock 0, supplies the expected
    // offset at the same time.
    CNoiseCoord same;
    same.SetAmplitude(100.0f, 100.0f, 0.0f);
    same.SetSpeed(0.1f, 0.1f, 0.0f);
    same.SetTimeOffset(2.5f, -3.5f, 0.0f);
    SetClock(4.0);
    root.UpdateSubtree();
    const D3DXVECTOR3 v = same.Evaluate();
    EXPECT_TRUE(VectorNear(*camera.GetWorldPosition(), D3DXVECTOR3(1, 2, 3) + v));
    EXPECT_NEAR(camera.GetWorldMatrix()._11, 0.0f, 1e-6f);  // orientation kept
}

TEST_F(NoiseTest, RotationAndScalingWorkInObjectSpace)
{
    Object root("SceneRoot"), thing("Thing");
    root.AddChild(&thing);
    thing.SetLocalMatrix(Translation(5, 0, 0));
    CNoiseScaling scaling;
    // Equal ends turn the noise into a constant 2, so the matrix can be checked exactly.
    scaling.SetRange(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2));
    thing.AddModifier(&scaling);
    root.UpdateSubtree();
    EXPECT_NEAR(thing.GetWorldMatrix()._11, 2.0f, 1e-5f);
    EXPECT_NEAR(thing.GetWorldMatrix()._41, 5.0f, 1e-5f);  // scaled about its own origin

    Object spinner("Spinner");
    root.AddChild(&spinner);
    spinner.SetLocalMatrix(Translation(0, 7, 0));
    // Made static before the modifier is attached; after the update the object must have become
    // dynamic, or its matrix would not keep following the noise.
    spinner.SetStatic(true);
    CNoiseRotation rotation;
    rotation.SetRange(D3DXVECTOR3(0, 0, 0.5f), D3DXVECTOR3(0, 0, 0.5f));
    spinner.AddModifier(&rotation);
    root.UpdateSubtree();
    EXPECT_FALSE(spinner.IsStatic());
    root.UpdateSubtree();
    const D3DXMATRIX& w = spinner.GetWorldMatrix();
    // The first row of a z rotation is (cos, sin), so atan2 recovers the fixed angle of 0.5
    // radians.
    EXPECT_NEAR(atan2f(w._12, w._11), 0.5f, 1e-5f);
    EXPECT_NEAR(w._42, 7.0f, 1e-5f);
    EXPECT_EQ(rotation.GetTypeName(), "Undefined");
}
