// Triangle-box, ray-box and sphere-box tests and the direction arithmetic.

#include "Engine/Intersection.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ObjectTestSupport.h"

using ObjectTest::VectorNear;

// Checks the intersection and direction helpers against cases small enough to work out by hand,
// some in tables and some as single calls. The tests share no state and can run in any order.
// Return values differ in sense: TriangleCubeIntersect gives 0 for an overlap and 1 for a miss,
// while the box, ray, sphere and light tests return true for contact.
TEST(Intersection, TriangleCubeTable)
{
    struct Case
    {
        const char* what;
        // Three corners in a row, x, y and z of each.
        float v[9];
        int expected;
    };
    // The cube reaches from -0.5 to 0.5 on each axis. In the bevel case x + y is 1.05 at all three
    // corners, yet no single face plane has the whole triangle outside it, so the edge plane must
    // reject it. In the face-crossing case no corner is inside, but the first edge passes x = 0 at
    // (0, 0.05, 0.05), so the edges must be tested too.
    const Case cases[] = {
        {"vertex at the origin", {0, 0, 0, 5, 5, 5, 5, -5, 5}, 0},
        {"beyond x = 0.5", {0.6f, -1, -1, 0.7f, 1, 0, 2, 0, 1}, 1},
        {"large triangle through the centre", {-10, -10, 0, 10, -10, 0, 0, 10, 0}, 0},
        {"outside the x + y = 1 edge bevel", {0.45f, 0.6f, -2, 0.6f, 0.45f, 2, 0.6f, 0.45f, -2}, 1},
        {"edge crossing a face", {-2, 0, 0, 2, 0.1f, 0.1f, 2, 0.2f, 0.3f}, 0},
        {"near a corner, all beyond x = 0.5", {0.55f, 0.55f, 0.55f, 0.9f, 0.5f, 0.52f, 0.52f, 0.9f, 0.5f}, 1},
        {"all below z", {0, 0, -0.6f, 1, 0, -0.7f, 0, 1, -0.8f}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TriangleCubeIntersect(c.v), c.expected) << c.what;
}

TEST(Intersection, TriangleBoxMapsTheBoxOntoTheUnitCube)
{
    // The sides are 2, 4 and 6, so each axis needs its own scale. The first point of the hitting
    // triangle is the box centre (11, 12, 13), which maps to the origin.
    const D3DXVECTOR3 mn(10, 10, 10), mx(12, 14, 16);
    EXPECT_TRUE(TriangleBoxOverlap(mn, mx, D3DXVECTOR3(11, 12, 13), D3DXVECTOR3(50, 0, 0),
                                   D3DXVECTOR3(0, 50, 0)));
    EXPECT_FALSE(TriangleBoxOverlap(mn, mx, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0),
                                    D3DXVECTOR3(0, 1, 0)));
    // This variant takes the maximum corner first; the same triangle must still hit.
    EXPECT_TRUE(TriangleBoxOverlapMaxMin(mx, mn, D3DXVECTOR3(11, 12, 13), D3DXVECTOR3(50, 0, 0),
                                         D3DXVECTOR3(0, 50, 0)));
}

TEST(Intersection, RayBoxTable)
{
    const D3DXVECTOR3 mn(-1, -1, -1), mx(1, 1, 1);
    struct Case
    {
        const char* what;
        // Direction comes before origin, as in the call below, and need not have unit length.
        D3DXVECTOR3 direction, origin;
        bool expected;
    };
    // A hit needs slab intervals that overlap and do not lie wholly behind the origin. Passing
    // beside gives 4 to 6 in x but -1 to 1 in y, so they never meet. The diagonal gives 2 to 4 on
    // all axes. The box behind gives -4 to -2 in z and is refused.
    const Case cases[] = {
        {"toward the box", {1, 0, 0}, {-5, 0, 0}, true},
        {"away from the box", {-1, 0, 0}, {-5, 0, 0}, false},
        {"parallel inside the slab, limited by the others", {1, 0, 0}, {-5, 0.5f, 0.5f}, true},
        {"parallel outside the slab", {1, 0, 0}, {-5, 2, 0}, false},
        {"from inside, any direction", {0.3f, -0.2f, 0.9f}, {0.2f, 0.1f, 0}, true},
        {"from inside along z", {0, 0, -1}, {0, 0, 0}, true},
        {"passing beside", {1, 1, 0}, {-5, 0, 0}, false},
        {"diagonal hit", {1, 1, 1}, {-3, -3, -3}, true},
        {"box behind, pointing away", {0, 0, 1}, {0, 0, 3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RayBoxIntersect(c.direction, c.origin, mn, mx), c.expected) << c.what;
}

TEST(Intersection, ClipRayToSlabNarrowsTheInterval)
{
    // Starts with the whole line and lets each slab cut it down. From -5 at speed 1, the slab -1
    // to 1 is entered at 4 and left at 6.
    float tNear = -FLT_MAX, tFar = FLT_MAX;
    EXPECT_TRUE(ClipRayToSlab(&tNear, &tFar, -5.0f, 1.0f, -1.0f, 1.0f));
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FLOAT_EQ(tFar, 6.0f);
    // Parallel: nothing written.
    EXPECT_TRUE(ClipRayToSlab(&tNear, &tFar, 0.0f, 0.0f, -1.0f, 1.0f));
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FALSE(ClipRayToSlab(&tNear, &tFar, 3.0f, 0.0f, -1.0f, 1.0f));
    // This slab spans 15 to 16, which misses the 4 to 6 left from before.
    EXPECT_FALSE(ClipRayToSlab(&tNear, &tFar, -5.0f, 1.0f, 10.0f, 11.0f));
}

TEST(Intersection, SphereAndLightAgainstABox)
{
    const D3DXVECTOR3 mn(0, 0, 0), mx(1, 1, 1);
    // A sphere of radius zero still overlaps when its centre is inside.
    EXPECT_TRUE(SphereBoxOverlap(mn, mx, 0.0f, D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    // Touching a corner exactly: d = 3 = radius^2.
    EXPECT_TRUE(SphereBoxOverlap(mn, mx, sqrtf(3.0f) * 1.0001f, D3DXVECTOR3(2, 2, 2)));
    // The nearest box point is 1 away, so radius 1 touches and counts, while 0.99 falls short.
    EXPECT_TRUE(SphereBoxOverlap(mn, mx, 1.0f, D3DXVECTOR3(2, 0.5f, 0.5f)));
    EXPECT_FALSE(SphereBoxOverlap(mn, mx, 0.99f, D3DXVECTOR3(2, 0.5f, 0.5f)));

    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    // In object space the light is at x = 2.5, a gap of 1.5: radius 2 reaches the box and radius 1
    // does not.
    EXPECT_TRUE(LightTouchesBox(mn, mx, 2.0f, world, D3DXVECTOR3(12.5f, 0.5f, 0.5f)));
    EXPECT_FALSE(LightTouchesBox(mn, mx, 1.0f, world, D3DXVECTOR3(12.5f, 0.5f, 0.5f)));
    // A z scale of 4 shrinks the light's radius in object space by 4.
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 1, 1, 4);
    // The light's z of 2 becomes 0.5, inside the box, which leaves the gap of 1.5 in x. Radius 4
    // shrinks to 1 and misses; radius 8 shrinks to 2 and touches.
    EXPECT_FALSE(LightTouchesBox(mn, mx, 4.0f, scaled, D3DXVECTOR3(2.5f, 0.5f, 2.0f)));
    EXPECT_TRUE(LightTouchesBox(mn, mx, 8.0f, scaled, D3DXVECTOR3(2.5f, 0.5f, 2.0f)));
}

TEST(Intersection, DirectionsAndAngles)
{
    float yaw = 1, pitch = 1;
    DirectionToAngles(D3DXVECTOR3(0, 1, 0), &yaw, &pitch);
    EXPECT_NEAR(yaw, D3DX_PI / 2, 1e-6f);
    EXPECT_NEAR(pitch, 0.0f, 1e-6f);
    // The pitch pointer may be null when just the yaw is wanted.
    DirectionToAngles(D3DXVECTOR3(-1, 0, 0), &yaw, nullptr);
    EXPECT_NEAR(yaw, D3DX_PI, 1e-6f);
    DirectionToAngles(D3DXVECTOR3(0, 0, 1), &yaw, &pitch);  // straight up: no yaw
    EXPECT_FLOAT_EQ(yaw, 0.0f);
    // Looking up is a negative pitch.
    EXPECT_NEAR(pitch, -D3DX_PI / 2, 1e-6f);

    // Unit vectors, because the angles do not carry a length back.
    const D3DXVECTOR3 directions[] = {{1, 0, 0}, {0, 1, 0}, {-0.6f, 0.8f, 0}, {0.48f, 0.64f, -0.6f}};
    for (const D3DXVECTOR3& d : directions)
    {
        DirectionToAngles(d, &yaw, &pitch);
        EXPECT_TRUE(VectorNear(AnglesToDirection(yaw, pitch), d, 1e-5f));
    }

    // From 3.0 to -3.0 the short way passes pi, not 0.
    const float half = LerpAngle(3.0f, -3.0f, 0.5f);
    // The short way is 2 * pi - 6, about 0.283, and half of it added to 3.0 gives pi. The absolute
    // value accepts -pi, the same direction.
    EXPECT_NEAR(std::fabs(half), 3.1415927f, 1e-5f);
    EXPECT_NEAR(LerpAngle(0.0f, 1.0f, 0.25f), 0.25f, 1e-6f);

    // Lengths 2 and 3 must not pull the result to one side: halfway is 45 degrees at unit length.
    const D3DXVECTOR3 mid = SlerpDirection(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0), 0.5f);
    EXPECT_TRUE(VectorNear(mid, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-5f));
}

TEST(Intersection, SmallHelpers)
{
    D3DXVECTOR3 out(7, 8, 9);
    const D3DXVECTOR3 zero(0, 0, 0), v(3, 0, 4);
    // A zero vector has no direction, so the output keeps its old value and its address is still
    // returned.
    EXPECT_EQ(SafeNormalize(&out, &zero), &out);
    EXPECT_TRUE(VectorNear(out, D3DXVECTOR3(7, 8, 9)));
    SafeNormalize(&out, &v);
    EXPECT_TRUE(VectorNear(out, D3DXVECTOR3(0.6f, 0, 0.8f)));

    EXPECT_TRUE(IsNearlyZero(9e-6f));
    // The limit itself no longer counts as nearly zero.
    EXPECT_FALSE(IsNearlyZero(1e-5f));
    EXPECT_EQ(Hash3(1, 2, 4), 7u);
    EXPECT_TRUE(VectorNear(VecMultiply(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(2, 3, 4)), D3DXVECTOR3(2, 6, 12)));
    EXPECT_TRUE(VectorNear(VecAdd(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(2, 3, 4)), D3DXVECTOR3(3, 5, 7)));
    VecCopy(&out, D3DXVECTOR3(1, 1, 1));
    EXPECT_TRUE(VectorNear(out, D3DXVECTOR3(1, 1, 1)));
    EXPECT_TRUE(IsNaN(std::nanf("")));
    EXPECT_TRUE(IsNaN(std::nan("")));
    EXPECT_FALSE(IsNaN(1.0f));
    EXPECT_EQ(FloatClass(0.0f), FP_ZERO);
    // Below the smallest normal float, about 1.18e-38, but not zero.
    EXPECT_EQ(FloatClass(1e-40f), FP_SUBNORMAL);
    EXPECT_EQ(FloatClass(INFINITY), FP_INFINITE);
    EXPECT_TRUE(HasAllBits(0x7, 0x5));
    // 0x4 has one of the two bits in 0x5, and sharing some bits is not enough.
    EXPECT_FALSE(HasAllBits(0x4, 0x5));
}
