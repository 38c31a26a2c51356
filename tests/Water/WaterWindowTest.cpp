// The part of the screen the water can show: its projected box widened by
// the largest refraction shift, the scissor rectangle round it and the
// planes that cull what lies outside.
#include "WaterWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A box of the given half size round the origin, at distance 1 in front of
// an eye whose clip space is the world's (x and y as seen, w = z).
void Box(float half, D3DXVECTOR3 corners[8])
{
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? 1.01f : 0.99f);
}

D3DXMATRIX EyeAtOrigin()
{
    // Row vectors: clip = (x, y, z, 1) M with w = z.
    D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0);
    return m;
}
}  // namespace

TEST(WaterWindow, TheShiftMarginGrowsWithTheSlopeUpToTheThicknessLimit)
{
    struct Case
    {
        float slope, bump, intensity, thickness, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.001f, 150.0f, 0.0f},
        // |n.xy| of the normalised (0.75, 1): 0.6.
        {0.75f, 1.0f, 0.001f, 150.0f, 0.001f * 150.0f * 0.6f},
        {0.375f, 2.0f, -0.001f, 150.0f, 0.001f * 150.0f * 0.6f},
        // A very steep slope never shifts by more than intensity x thickness.
        {1e6f, 1.0f, 0.002f, 150.0f, 0.3f},
        {1.0f, 1.0f, 0.001f, -5.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, RefractionShiftMargin(c.slope, c.bump, c.intensity, c.thickness), 1e-5f)
            << c.slope << " " << c.bump;
}

TEST(WaterWindow, TheWindowIsTheProjectedBoxWidenedByTheMargin)
{
    D3DXVECTOR3 corners[8];
    Box(0.5f, corners);
    const D3DXMATRIX m = EyeAtOrigin();
    // x/w runs -0.505..0.505: texture u 0.2475..0.7525.
    CWaterWindow window = ProjectWaterWindow(m, corners, 0.0f);
    EXPECT_NEAR(0.2475f, window.u0, 1e-4f);
    EXPECT_NEAR(0.7525f, window.u1, 1e-4f);
    EXPECT_NEAR(0.2475f, window.v0, 1e-4f);
    EXPECT_NEAR(0.7525f, window.v1, 1e-4f);
    EXPECT_FALSE(window.IsFull());
    window = ProjectWaterWindow(m, corners, 0.1f);
    EXPECT_NEAR(0.1475f, window.u0, 1e-4f);
    EXPECT_NEAR(0.8525f, window.v1, 1e-4f);
    // A wide margin is kept to the target: the whole target.
    EXPECT_TRUE(ProjectWaterWindow(m, corners, 0.5f).IsFull());

    // A corner behind the eye can land anywhere on the screen.
    corners[0].z = -0.5f;
    EXPECT_TRUE(ProjectWaterWindow(m, corners, 0.0f).IsFull());
}

TEST(WaterWindow, TheScissorCoversTheWindowWithTwoPixelsMoreAndThePlanesKeepItsInside)
{
    CWaterWindow window;
    window.u0 = 0.25f;
    window.u1 = 0.5f;
    window.v0 = 0.0f;
    window.v1 = 0.999f;
    const RECT rect = WaterScissorRect(window, 100, 50);
    EXPECT_EQ(23, rect.left);
    EXPECT_EQ(52, rect.right);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(50, rect.bottom);

    D3DXPLANE planes[6];
    const D3DXMATRIX m = EyeAtOrigin();
    WaterWindowPlanes(m, rect, 100, 50, planes);
    auto inside = [&](const D3DXVECTOR3& p) {
        for (const D3DXPLANE& plane : planes)
            if (plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d < 0.0f)
                return false;
        return true;
    };
    // Pixel column 40 (x/w = -0.2) is inside, column 10 (x/w = -0.8) and
    // column 90 (x/w = 0.8) are not; points behind the eye are not.
    EXPECT_TRUE(inside(D3DXVECTOR3(-0.2f, 0.0f, 1.0f)));
    EXPECT_FALSE(inside(D3DXVECTOR3(-0.8f, 0.0f, 1.0f)));
    EXPECT_FALSE(inside(D3DXVECTOR3(0.8f, 0.0f, 1.0f)));
    EXPECT_FALSE(inside(D3DXVECTOR3(-0.2f, 0.0f, -1.0f)));
}

TEST(WaterWindow, ABoxClippedByThePlanesKeepsTheCornersOfTheirCommonPart)
{
    // The unit cube moved by (10, 0, 0), cut by x <= 10.5 and y <= 0.25; the
    // other planes hold everything.
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10.0f, 0.0f, 0.0f);
    const D3DXPLANE open(0.0f, 0.0f, 0.0f, 1.0f);
    const D3DXPLANE planes[6] = {D3DXPLANE(-1.0f, 0.0f, 0.0f, 10.5f), D3DXPLANE(0.0f, -1.0f, 0.0f, 0.25f), open, open,
                                 open, open};
    std::vector<D3DXVECTOR3> corners;
    AppendClippedBoxCorners(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), world, planes, &corners);
    ASSERT_FALSE(corners.empty());
    D3DXVECTOR3 low = corners[0], high = corners[0];
    for (const D3DXVECTOR3& corner : corners)
    {
        D3DXVec3Minimize(&low, &low, &corner);
        D3DXVec3Maximize(&high, &high, &corner);
    }
    EXPECT_NEAR(10.0f, low.x, 1e-4f);
    EXPECT_NEAR(10.5f, high.x, 1e-4f);
    EXPECT_NEAR(0.0f, low.y, 1e-4f);
    EXPECT_NEAR(0.25f, high.y, 1e-4f);
    EXPECT_NEAR(0.0f, low.z, 1e-4f);
    EXPECT_NEAR(1.0f, high.z, 1e-4f);

    // Planes that leave the box out give nothing.
    const D3DXPLANE beyond[6] = {D3DXPLANE(1.0f, 0.0f, 0.0f, -20.0f), open, open, open, open, open};
    corners.clear();
    AppendClippedBoxCorners(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), world, beyond, &corners);
    EXPECT_TRUE(corners.empty());
}
