// The render queue's order and the sort-key rules of geometry-object parts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/RenderQueue.h"

namespace
{
// A part at a fixed camera distance that records when it is drawn.
class FakePart : public RenderQueueObjectPart
{
public:
    // drawn is borrowed and may be null as long as Render is not called on the part, as in the
    // layout test below. The key is not computed here: UpdateSortKey sets it.
    FakePart(std::string name, float distance, unsigned index, bool transparent, int32_t g,
             std::vector<std::string>* drawn)
        : m_strName(std::move(name)), m_fDistance(distance), m_uIndex(index),
          m_bTransparent(transparent), m_pDrawn(drawn)
    {
        group = transparent ? kTransparentGroup : g;
    }
    void Render() override { m_pDrawn->push_back(m_strName); }
    void UpdateSortKey() override
    {
        // Counts the refreshes, so a test can check that one Render updates a part's key once and
        // not once per comparison.
        ++m_iKeyUpdates;
        key = GeomObjectPart::ComputeSortKey(m_fDistance, m_uIndex, m_bTransparent);
    }

    std::string m_strName;
    float m_fDistance;
    unsigned m_uIndex;
    bool m_bTransparent;
    std::vector<std::string>* m_pDrawn;
    int m_iKeyUpdates = 0;
};

class FakeObject : public RenderQueueObject
{
public:
    unsigned GetPartCount() override { return static_cast<unsigned>(m_Parts.size()); }
    // The queue stores these addresses, so m_Parts must not grow or be reassigned once the object
    // was added: a reallocation would leave the queue with dangling pointers.
    RenderQueueObjectPart* GetPart(unsigned index) override { return &m_Parts[index]; }
    std::vector<FakePart> m_Parts;
};

class RenderQueueTest : public ::testing::Test
{
protected:
    FakeObject& Make(std::initializer_list<FakePart> parts)
    {
        m_Objects.emplace_back();
        m_Objects.back().m_Parts.assign(parts);
        return m_Objects.back();
    }
    FakePart Part(const char* name, float distance, unsigned index = 0, bool transparent = false,
                  int32_t g = RenderQueueObjectPart::kOpaqueGroup)
    {
        return FakePart(name, distance, index, transparent, g, &m_Drawn);
    }

    std::vector<std::string> m_Drawn;
    // A list, because Make returns references: in a vector, making the next object could move the
    // earlier ones and leave those references dangling.
    std::list<FakeObject> m_Objects;
    RenderQueue m_Queue;
};
}  // namespace

TEST(SortKeyTest, GroupComesBeforeKeyInThePart)
{
    FakeObject object;
    RenderQueueObjectPart& part = object.m_Parts.emplace_back("a", 0.0f, 0, false, 0, nullptr);
    // Compares addresses and not values: the test pins the memory layout, group in front of key
    // and four bytes each.
    EXPECT_LT(reinterpret_cast<char*>(&part.group), reinterpret_cast<char*>(&part.key));
    EXPECT_EQ(sizeof(part.group), 4u);
    EXPECT_EQ(sizeof(part.key), 4u);
}

TEST(SortKeyTest, KeysFromDistancePartIndexAndTransparency)
{
    struct Case
    {
        float distance;
        unsigned index;
        bool transparent;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The key is the distance plus 0.0001 per index, negated when transparent: 10 with index 3
    // gives 10 + 0.0003 = 10.0003, and transparent with index 2 gives -(10 + 0.0002) = -10.0002. A
    // NaN distance counts as 0.
    const Case cases[] = {
        {10.0f, 0, false, 10.0f},
        {10.0f, 1, false, 10.0001f},
        {10.0f, 3, false, 10.0003f},
        {10.0f, 0, true, -10.0f},
        {10.0f, 2, true, -10.0002f},
        {nan, 0, false, 0.0f},   // only the index term is left
        {nan, 5, false, 0.0005f},
        {nan, 5, true, -0.0005f},
    };
    for (const Case& c : cases)
    {
        const float key = GeomObjectPart::ComputeSortKey(c.distance, c.index, c.transparent);
        // EXPECT_FLOAT_EQ allows four units in the last place, about 0.000004 near 10, so it still
        // tells one index step of 0.0001 from the next.
        EXPECT_FLOAT_EQ(key, c.expected) << c.distance << " " << c.index << " " << c.transparent;
    }
    // Two parts of one object at one distance differ by the index term.
    EXPECT_NEAR(GeomObjectPart::ComputeSortKey(3.0f, 1, false) -
                    GeomObjectPart::ComputeSortKey(3.0f, 0, false),
                0.0001f, 1e-6f);
}

TEST(SortKeyTest, VertexBuffersAreNumberedInFirstSeenOrder)
{
    int a, b, c;
    // The first number is read and not assumed, because earlier calls in the same process may have
    // used up some.
    const int32_t first = GeomObjectPart::GetVertexBufferGroup(&a);
    EXPECT_EQ(GeomObjectPart::GetVertexBufferGroup(&b), first + 1);
    // The third distinct buffer.
    EXPECT_EQ(GeomObjectPart::GetVertexBufferGroup(&c), first + 2);
    // A later part on the first buffer joins its group.
    EXPECT_EQ(GeomObjectPart::GetVertexBufferGroup(&a), first);
    EXPECT_EQ(GeomObjectPart::GetVertexBufferGroup(&c), first + 2);
}

TEST_F(RenderQueueTest, EmptyQueueDrawsNothing)
{
    m_Queue.Render();
    EXPECT_TRUE(m_Drawn.empty());
    EXPECT_TRUE(m_Queue.IsEmpty());
}

TEST_F(RenderQueueTest, OpaqueNearestFirstThenTransparentFarthestFirst)
{
    // The keys are 2, 50 and 500 for the rocks, -400 and -1 for the glass. Ascending order within
    // a group thus gives near to far for opaque and far to near for transparent parts, across both
    // objects.
    FakeObject& closeBy = Make({Part("glass-near", 1.0f, 0, true), Part("rock-near", 2.0f)});
    FakeObject& distant = Make({Part("rock-far", 500.0f), Part("glass-far", 400.0f, 0, true),
                            Part("rock-mid", 50.0f)});
    m_Queue.Add(&closeBy);
    m_Queue.Add(&distant);
    m_Queue.Render();
    const std::vector<std::string> expected = {"rock-near", "rock-mid", "rock-far", "glass-far",
                                               "glass-near"};
    EXPECT_EQ(m_Drawn, expected);
    for (FakeObject* o : {&closeBy, &distant})
        for (FakePart& p : o->m_Parts)
            EXPECT_EQ(p.m_iKeyUpdates, 1);
}

TEST_F(RenderQueueTest, GroupsComeBeforeDistances)
{
    // The glass has the smallest key, -0.5, and is still drawn last, so the group is compared
    // first; group 100000 likewise puts a part at 90 before one at 1.
    FakeObject& o = Make({Part("second-buffer-near", 1.0f, 0, false, 100001),
                          Part("first-buffer-far", 90.0f, 0, false, 100000),
                          Part("glass", 0.5f, 0, true)});
    m_Queue.Add(&o);
    m_Queue.Render();
    const std::vector<std::string> expected = {"first-buffer-far", "second-buffer-near", "glass"};
    EXPECT_EQ(m_Drawn, expected);
}

TEST_F(RenderQueueTest, EqualDistancesFollowPartIndex)
{
    // The keys are 7.0002, 7 and 7.0001 for the opaque parts and -7.0001 and -7 for the
    // transparent ones.
    FakeObject& o = Make({Part("p2", 7.0f, 2), Part("p0", 7.0f, 0), Part("p1", 7.0f, 1),
                          Part("t1", 7.0f, 1, true), Part("t0", 7.0f, 0, true)});
    m_Queue.Add(&o);
    m_Queue.Render();
    // Transparent keys are negated: the higher index counts as farther.
    const std::vector<std::string> expected = {"p0", "p1", "p2", "t1", "t0"};
    EXPECT_EQ(m_Drawn, expected);
}

TEST_F(RenderQueueTest, QueueKeepsItsSortedOrder)
{
    FakeObject& o = Make({Part("b", 2.0f), Part("a", 1.0f)});
    m_Queue.Add(&o);
    // Before the first Render the parts stand in the order in which they were added; Render then
    // sorts the stored vector itself.
    ASSERT_EQ(m_Queue.GetParts()[0], &o.m_Parts[0]);
    m_Queue.Render();
    EXPECT_EQ(m_Queue.GetParts()[0], &o.m_Parts[1]);
    EXPECT_EQ(m_Queue.GetParts()[1], &o.m_Parts[0]);
}

TEST_F(RenderQueueTest, RemoveTakesOutOnlyThatObjectsParts)
{
    FakeObject& a = Make({Part("a0", 1.0f), Part("a1", 2.0f)});
    FakeObject& b = Make({Part("b0", 3.0f)});
    FakeObject& stranger = Make({Part("s0", 4.0f)});
    m_Queue.Add(&a);
    m_Queue.Add(&b);
    m_Queue.Add(&a);  // twice: Remove takes the first of each

    m_Queue.Remove(&stranger);  // never added: unchanged
    // 2 + 1 + 2 parts: the queue does not filter duplicates and now reads a0, a1, b0, a0, a1.
    ASSERT_EQ(m_Queue.GetParts().size(), 5u);

    m_Queue.Remove(&a);
    std::vector<RenderQueueObjectPart*> expected = {&b.m_Parts[0], &a.m_Parts[0], &a.m_Parts[1]};
    EXPECT_EQ(m_Queue.GetParts(), expected);

    m_Queue.Remove(&b);
    m_Queue.Remove(&b);  // the second time removes nothing
    expected = {&a.m_Parts[0], &a.m_Parts[1]};
    EXPECT_EQ(m_Queue.GetParts(), expected);
}
