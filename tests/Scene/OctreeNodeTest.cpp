/*
 * Builds trees over three small boxes and checks their shape, where the objects end up and what a
 * frustum test reports. Build takes the root box from the objects and splits it by tree type down
 * to the given depth. Test then passes its verdicts to the Mark callback, which stores them in the
 * map handed over as context. Nodes wholly inside or outside settle their objects, while a partly
 * visible leaf leaves its own undecided. Building again replaces the tree, so one root serves
 * several shapes.
 */
#include "CullingFixtures.h"
#include "Engine/OctreeManager.h"

#include <gtest/gtest.h>

#include <map>

using SceneTest::BoxFrustum;
using SceneTest::HugeFrustum;

namespace
{
// A missing key means that no verdict was given, which is not the same as a stored false.
typedef std::map<const StaticObject*, bool> Verdicts;

// The context has to be a Verdicts map. A second report for the same object overwrites the first.
void Mark(StaticObject* object, bool culled, void* context)
{
    (*static_cast<Verdicts*>(context))[object] = culled;
}

StaticObject Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    StaticObject object;
    object.boxMin = D3DXVECTOR3(x0, y0, z0);
    object.boxMax = D3DXVECTOR3(x1, y1, z1);
    return object;
}

size_t CountNodes(const OctreeNode& node)
{
    size_t count = 1;
    for (const OctreeNode* child : node.GetChildren())
        count += CountNodes(*child);
    return count;
}

bool Listed(const OctreeNode& node, const StaticObject* object)
{
    for (const StaticObject* listed : node.GetObjects())
        if (listed == object)
            return true;
    for (const OctreeNode* child : node.GetChildren())
        if (Listed(*child, object))
            return true;
    return false;
}

class OctreeNodeTest : public ::testing::Test
{
protected:
    // a: in the upper x/y/z child; b: in the lower one; c: across the
    // centre, so it stays in the root only.
    StaticObject a = Box(1, 1, 1, 2, 2, 2);
    StaticObject b = Box(-2, -2, -2, -1, -1, -1);
    StaticObject c = Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    // These point at the members above, which are declared first and so outlive both the list and
    // the tree.
    std::vector<StaticObject*> all{&a, &b, &c};
    OctreeNode root;
};
}  // namespace

TEST_F(OctreeNodeTest, RootBoxIsTheUnionAndCornersFollowTheFixedOrder)
{
    root.Build(all, OctreeTypeOctree, nullptr, 0);
    EXPECT_EQ(root.GetBoxMin(), D3DXVECTOR3(-2, -2, -2));
    EXPECT_EQ(root.GetBoxMax(), D3DXVECTOR3(2, 2, 2));
    ASSERT_EQ(root.GetCorners().size(), 8u);
    // The two extreme corners come first, then the other three of the upper z face, then the other
    // three of the lower one.
    const D3DXVECTOR3 expected[8] = {{-2, -2, -2}, {2, 2, 2}, {-2, -2, 2}, {-2, 2, 2},
                                     {2, -2, 2},   {2, -2, -2}, {2, 2, -2}, {-2, 2, -2}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(root.GetCorners()[i], expected[i]) << "corner " << i;
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST_F(OctreeNodeTest, ChildrenTakeTheObjectsTheyHoldWholeAndStraddlersStayInTheParent)
{
    root.Build(all, OctreeTypeOctree, nullptr, 1);
    ASSERT_EQ(root.GetChildren().size(), 8u);
    // Child 1 is upper x, upper y, upper z; child 6 lower in all three.
    const OctreeNode* upper = root.GetChildren()[1];
    const OctreeNode* lower = root.GetChildren()[6];
    EXPECT_EQ(upper->GetBoxMin(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(upper->GetBoxMax(), D3DXVECTOR3(2, 2, 2));
    EXPECT_EQ(lower->GetBoxMin(), D3DXVECTOR3(-2, -2, -2));
    EXPECT_EQ(upper->GetObjects(), std::vector<StaticObject*>{&a});
    EXPECT_EQ(lower->GetObjects(), std::vector<StaticObject*>{&b});
    for (const OctreeNode* child : root.GetChildren())
        for (const StaticObject* listed : child->GetObjects())
            EXPECT_NE(listed, &c);
    // The full-depth rule: empty nodes still get children.
    root.Build(all, OctreeTypeOctree, nullptr, 2);
    EXPECT_EQ(CountNodes(root), 1u + 8u + 64u);
}

TEST_F(OctreeNodeTest, TreeTypeSetsTheSplit)
{
    root.Build(all, OctreeTypeQuadtree, nullptr, 1);
    ASSERT_EQ(root.GetChildren().size(), 4u);
    for (const OctreeNode* child : root.GetChildren())
    {
        // A quadtree halves x and y only, so a child keeps the root's whole z range.
        EXPECT_EQ(child->GetBoxMin().z, -2.0f);
        EXPECT_EQ(child->GetBoxMax().z, 2.0f);
    }
    EXPECT_EQ(root.GetChildren()[1]->GetBoxMin(), D3DXVECTOR3(0, 0, -2));
    // With type 3 nothing is split, even though the depth allows four levels.
    root.Build(all, 3, nullptr, 4);
    EXPECT_TRUE(root.GetChildren().empty());
}

TEST_F(OctreeNodeTest, FrustumVerdicts)
{
    root.Build(all, OctreeTypeOctree, nullptr, 1);
    struct Case
    {
        const char* what;
        std::array<D3DXPLANE, 6> planes;
        Verdicts expected;
    };
    const Case cases[] = {
        {"everything inside", HugeFrustum(), {{&a, false}, {&b, false}, {&c, false}}},
        {"everything outside", BoxFrustum({5, -9, -9}, {9, 9, 9}), {{&a, true}, {&b, true}, {&c, true}}},
        // x > 0.5: the lower children lie wholly outside; a's child is only
        // partly inside and has no children, the straddler stays in the
        // partly visible root: neither gets a verdict.
        {"half", BoxFrustum({0.5f, -9, -9}, {9, 9, 9}), {{&b, true}}},
    };
    for (const Case& test : cases)
    {
        Verdicts verdicts;
        root.Test(test.planes.data(), Mark, &verdicts);
        // The whole map is compared, so an unexpected verdict fails the case just as a missing one
        // does.
        EXPECT_EQ(verdicts, test.expected) << test.what;
    }
    // A point on a plane does not count as inside.
    Verdicts verdicts;
    // The left plane is x = -2, where the root's lower corners give 1 * -2 + 2 = 0. That keeps the
    // root from being fully inside, yet it still reaches into the view box and so is visible.
    root.Test(BoxFrustum({-2, -9, -9}, {9, 9, 9}).data(), Mark, &verdicts);
    EXPECT_FALSE(root.IsFullyInside());
    EXPECT_TRUE(root.IsVisible());
}

TEST_F(OctreeNodeTest, AnEmptyTreeSettlesNothing)
{
    root.Build({}, OctreeTypeOctree, nullptr, 1);
    Verdicts verdicts;
    root.Test(HugeFrustum().data(), Mark, &verdicts);
    EXPECT_TRUE(verdicts.empty());
}

TEST_F(OctreeNodeTest, RemovedObjectLeavesEveryNode)
{
    // At depth 3 an object can sink several levels, so Listed searches the whole tree and not one
    // node. Finding b afterwards shows that only the given object was taken out.
    root.Build(all, OctreeTypeOctree, nullptr, 3);
    ASSERT_TRUE(Listed(root, &a));
    root.RemoveObject(&a);
    EXPECT_FALSE(Listed(root, &a));
    EXPECT_TRUE(Listed(root, &b));
}
