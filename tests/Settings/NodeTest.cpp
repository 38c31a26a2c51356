/*
 * Checks the settings tree in memory, where a Node maps names to NodeValues and a NodeValue holds
 * a number, a text, a nested Node or nothing. Get walks a path split at "/", creates what is
 * missing and returns a reference to assign through, while HasValue only looks. Many checks here
 * depend on that difference, since a Get used to inspect the tree also changes it.
 */
#include "Engine/SettingsTree.h"

#include <gtest/gtest.h>

TEST(NodeValue, AccessorsDoNotConvert)
{
    NodeValue empty;
    EXPECT_EQ(NodeValue::TYPE_EMPTY, empty.GetType());
    NodeValue i(25), f(0.5f), s("text"), zero(0);
    // Asking for a type that is not stored gives zero, an empty text or null: the float 0.5 reads
    // as int 0 and as false.
    EXPECT_EQ(25, i.GetInt());
    EXPECT_TRUE(i.GetBool());
    EXPECT_FALSE(zero.GetBool());
    EXPECT_EQ(0.0f, i.GetFloat());
    EXPECT_EQ("", i.GetString());
    EXPECT_EQ(0.5f, f.GetFloat());
    EXPECT_EQ(0, f.GetInt());
    EXPECT_FALSE(f.GetBool());
    EXPECT_EQ("text", s.GetString());
    EXPECT_EQ(0, s.GetInt());
    EXPECT_EQ(nullptr, s.GetNode());
}

TEST(Node, GetCreatesThePathOnTheWay)
{
    Node root;
    root.Get("Graphics/Quality") = 3;
    ASSERT_TRUE(root.HasValue("Graphics", NodeValue::TYPE_NODE));
    EXPECT_TRUE(root.HasValue("Graphics/Quality", NodeValue::TYPE_INT));
    EXPECT_EQ(3, root.Get("Graphics").GetNode()->Get("Quality").GetInt());

    // A reference stays valid while other entries come and go.
    NodeValue& quality = root.Get("Graphics/Quality");
    for (int i = 0; i < 50; ++i)
        root.Get("Graphics/Other" + std::to_string(i)) = i;
    EXPECT_EQ(3, quality.GetInt());

    // The empty path and a trailing "/" name entries of this level.
    root.Get("") = "empty name";
    EXPECT_EQ("empty name", root.Get("").GetString());
    root.Get("Plain/") = 7;
    EXPECT_EQ(7, root.Get("Plain").GetInt());
}

TEST(Node, PathsThroughAValueThatIsNoSubtree)
{
    Node root;
    root.Get("A") = 1;
    // An int in mid-path makes HasValue answer false but makes Get throw, because going on would
    // mean replacing the stored value.
    EXPECT_FALSE(root.HasValue("A/B", NodeValue::TYPE_INT));
    EXPECT_THROW(root.Get("A/B"), Node::KeyNotFound);
    EXPECT_EQ(1, root.Get("A").GetInt());
    // A missing entry is not the same as an empty one: asking for TYPE_EMPTY is true only once the
    // entry exists.
    EXPECT_FALSE(root.HasValue("Missing", NodeValue::TYPE_EMPTY));
    EXPECT_FALSE(root.HasValue("Missing/X", NodeValue::TYPE_INT));
    EXPECT_EQ(1u, root.GetValues().size()) << "HasValue creates nothing";
}

TEST(Node, GetWithFallback)
{
    Node root;
    root.Get("B") = 5;
    // A does not exist yet, so B's value is returned; once A holds 1, it wins over B.
    EXPECT_EQ(5, root.GetWithFallback("A", "B").GetInt());
    EXPECT_TRUE(root.HasValue("A", NodeValue::TYPE_EMPTY)) << "the first path is created";
    root.Get("A") = 1;
    EXPECT_EQ(1, root.GetWithFallback("A", "B").GetInt());
}

TEST(Node, TypesAreReplacedByAssignment)
{
    Node root;
    // The double is kept as a float.
    root.Get("X") = 1.5;
    EXPECT_EQ(NodeValue::TYPE_FLOAT, root.Get("X").GetType());
    root.Get("X") = std::string("now text");
    EXPECT_EQ("now text", root.Get("X").GetString());
    EXPECT_EQ(0.0f, root.Get("X").GetFloat());
}

TEST(Node, UsesThe64BitViewOn64BitWindows)
{
    Node root;
    EXPECT_TRUE(root.UsesRegistryView64());
}
