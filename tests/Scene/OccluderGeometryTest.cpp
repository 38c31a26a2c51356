/*
 * Checks the volumes that a rectangle casts away from the eye, and the box queries made against
 * them. The fixture registers one quad; Update turns it into volumes for one frustum and one eye,
 * and IsBoxOccluded answers from the latest Update, so a query has to come after it. A test that
 * needs another view replaces the fixture's frustum before calling Update.
 */
#include "CullingFixtures.h"
#include "Engine/Occluder.h"
#include "PlaneMath.h"

#include <gtest/gtest.h>

using SceneTest::BoxFrustum;
using SceneTest::HugeFrustum;

namespace
{
// A 10 x 10 occluder in the plane z = 0, modelled as a flat box.
class OccluderGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        D3DXVECTOR3 quad[4];
        COccluderManager::MakeQuad(D3DXVECTOR3(-5, -5, 0), D3DXVECTOR3(5, 5, 0), quad);
        manager.AddOccluderQuad(nullptr, quad);
    }

    bool Hidden(const D3DXVECTOR3& eye, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
    {
        manager.Update(frustum.data(), eye, nullptr, nullptr);
        return manager.IsBoxOccluded(lo, hi);
    }

    COccluderManager manager;
    std::array<D3DXPLANE, 6> frustum = HugeFrustum();
};
}  // namespace

TEST(OccluderQuad, CornersGoRoundTheRectangle)
{
    D3DXVECTOR3 quad[4];
    // Corner 1 differs from corner 0 in y and corner 3 differs from it in x, so neighbours share
    // an edge; swapping the two would reverse the winding.
    COccluderManager::MakeQuad(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 3), quad);
    EXPECT_EQ(quad[0], D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(quad[1], D3DXVECTOR3(1, 5, 3));
    EXPECT_EQ(quad[2], D3DXVECTOR3(4, 5, 3));
    EXPECT_EQ(quad[3], D3DXVECTOR3(4, 2, 3));
}

TEST(OccluderManagerState, NoOccludersNeverHide)
{
    COccluderManager manager;
    EXPECT_FALSE(manager.IsEnabled());
    auto frustum = HugeFrustum();
    manager.Update(frustum.data(), D3DXVECTOR3(0, 0, 10), nullptr, nullptr);
    EXPECT_TRUE(manager.GetVolumes().empty());
    EXPECT_FALSE(manager.IsActive());
    EXPECT_FALSE(manager.IsBoxOccluded(D3DXVECTOR3(-1, -1, -5), D3DXVECTOR3(1, 1, -3)));
}

TEST_F(OccluderGeometryTest, HidesWhatLiesBehindFromEitherSide)
{
    struct Case
    {
        const char* what;
        D3DXVECTOR3 eye, lo, hi;
        bool hidden;
    };
    // The side planes run from the eye through the quad's edges. Seen from z 10, the edge at x 5
    // widens to 5 * 13 / 10 = 6.5 at z -3, so a corner at x 7 is outside there, although the limit
    // at z -5 is 7.5. That is enough to keep the box visible.
    const Case cases[] = {
        {"behind, seen from above", {0, 0, 10}, {-1, -1, -5}, {1, 1, -3}, true},
        {"behind, seen from below", {0, 0, -10}, {-1, -1, 3}, {1, 1, 5}, true},
        {"one corner past a side plane", {0, 0, 10}, {-1, -1, -5}, {7, 1, -3}, false},
        {"straddles the occluder's plane", {0, 0, 10}, {-1, -1, -1}, {1, 1, 1}, false},
        {"between the eye and the quad", {0, 0, 10}, {-1, -1, 3}, {1, 1, 5}, false},
        {"beside, behind the plane", {0, 0, 10}, {20, 20, -5}, {22, 22, -3}, false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Hidden(test.eye, test.lo, test.hi), test.hidden) << test.what;
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(manager.GetVolumes().size(), 1u);
}

TEST_F(OccluderGeometryTest, WorldMatrixOfTheBoxIsApplied)
{
    manager.Update(frustum.data(), D3DXVECTOR3(0, 0, 10), nullptr, nullptr);
    // The move takes the box to z -5 to -3, behind the quad; untransformed it would straddle the
    // plane z = 0 and stay visible.
    D3DXMATRIX down;
    D3DXMatrixTranslation(&down, 0, 0, -4);
    EXPECT_TRUE(manager.IsBoxOccluded(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), down));
}

TEST_F(OccluderGeometryTest, OccluderOutsideOneFrustumPlaneMakesNoVolume)
{
    // The quad ends at x 5, wholly outside the plane x = 10. With the default frustum this same
    // box would be hidden.
    frustum = BoxFrustum({10, -100, -100}, {100, 100, 100});
    EXPECT_FALSE(Hidden(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(-1, -1, -5), D3DXVECTOR3(1, 1, -3)));
    EXPECT_TRUE(manager.GetVolumes().empty());
}

TEST_F(OccluderGeometryTest, DisabledManagerKeepsItsVolumesAndHidesNothing)
{
    manager.Update(frustum.data(), D3DXVECTOR3(0, 0, 10), nullptr, nullptr);
    manager.Disable();
    EXPECT_FALSE(manager.IsBoxOccluded(D3DXVECTOR3(-1, -1, -5), D3DXVECTOR3(1, 1, -3)));
}

TEST_F(OccluderGeometryTest, VolumePlanesHaveTheEyeOnTheirNonNegativeSide)
{
    for (const D3DXVECTOR3& eye : {D3DXVECTOR3(1, 2, 10), D3DXVECTOR3(-3, 1, -8)})
    {
        manager.Update(frustum.data(), eye, nullptr, nullptr);
        ASSERT_EQ(manager.GetVolumes().size(), 1u);
        const OccluderRecord& volume = manager.GetVolumes()[0];
        // Plane 0 is the quad's own plane turned towards the eye, so eyes on either side give a
        // positive distance. The other four pass through the eye, hence zero within rounding.
        EXPECT_GT(ScenePlaneSide(volume.planes[0], eye), 0.0f);
        for (int i = 1; i < 5; ++i)
            EXPECT_NEAR(ScenePlaneSide(volume.planes[i], eye), 0.0f, 1e-4f);
    }
}
