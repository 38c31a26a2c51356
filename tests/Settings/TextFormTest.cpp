/*
 * Checks the text file form of the settings tree, in which an entry is its full path, a type
 * number and a value, each on a line of its own. Nothing but the order of lines tells a path from
 * a value, so the reader must take exactly the right number of lines for each entry. The tests
 * compare a saved file byte for byte, load it back, and feed in damaged files to see which entries
 * survive.
 */
#include "Engine/SettingsTree.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

TEST(SettingsFile, SavesPathTypeAndValueLines)
{
    Node tree;
    tree.Get("Volume") = 0.5f;
    tree.Get("Graphics/Quality") = 3;
    tree.Get("Graphics/Name") = "High quality";
    tree.Get("Nothing");
    tree.Get("Third") = 1.0f / 3.0f;
    tree.SaveToFile("settings.txt");
    // Text mode: every line ends in CR LF on Windows.
    EXPECT_EQ("Graphics/Name\r\n3\r\nHigh quality\r\n"
              "Graphics/Quality\r\n2\r\n3\r\n"
              "Nothing\r\n4\r\n"
              "Third\r\n1\r\n0.333333\r\n"
              "Volume\r\n1\r\n0.5\r\n",
              ReadTestFile("settings.txt"));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile("settings.txt"));
    EXPECT_EQ(0.5f, loaded.Get("Volume").GetFloat());
    EXPECT_EQ(3, loaded.Get("Graphics/Quality").GetInt());
    EXPECT_EQ("High quality", loaded.Get("Graphics/Name").GetString());
    // Floats are written with six significant digits, so 1/3 returns as 0.333333 and only a near
    // match can hold.
    EXPECT_NEAR(1.0f / 3.0f, loaded.Get("Third").GetFloat(), 1e-6f);
    EXPECT_FALSE(loaded.HasValue("Nothing", NodeValue::TYPE_EMPTY));
}

TEST(SettingsFile, LongStringsComeBackWhole)
{
    Node tree;
    const std::string text(500, 'y');
    tree.Get("Long") = text;
    // Z is sorted after the long text; if part of that text were left unread, Z would be lost.
    tree.Get("Z") = 1;
    tree.SaveToFile("long.txt");
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile("long.txt"));
    EXPECT_EQ(text, loaded.Get("Long").GetString());
    EXPECT_EQ(1, loaded.Get("Z").GetInt());
}

TEST(SettingsFile, BadEntriesAreSkippedOrStopTheRead)
{
    WriteTestFile("bad.txt",
                  "A\n2\nnot a number\n"  // skipped
                  "B\n2\n12\n"
                  "B/C\n2\n1\n"           // through an int: skipped
                  "D\n9\n"                // unknown type: nothing stored, no value line
                  "E\n3\nlast\n"
                  "F\nnot a type\n");     // stops the read
    Node tree;
    LogWatch log;
    // The load reports failure, yet B and E, read before the stop, stay in the tree.
    EXPECT_FALSE(tree.LoadFromFile("bad.txt"));
    EXPECT_EQ(3, log.Lines());
    EXPECT_FALSE(tree.HasValue("A", NodeValue::TYPE_INT));
    EXPECT_EQ(12, tree.Get("B").GetInt());
    EXPECT_FALSE(tree.HasValue("D", NodeValue::TYPE_EMPTY));
    EXPECT_EQ("last", tree.Get("E").GetString());

    // The file ends where the value line of a text entry should be.
    WriteTestFile("cut.txt", "A\n3\n");
    LogWatch cutLog;
    EXPECT_FALSE(tree.LoadFromFile("cut.txt"));
    EXPECT_EQ(1, cutLog.Lines());

    EXPECT_FALSE(tree.LoadFromFile("missing.txt"));
    // An empty file is a valid file without entries, unlike a missing one.
    WriteTestFile("empty.txt", "");
    EXPECT_TRUE(tree.LoadFromFile("empty.txt"));
}

TEST(SettingsFile, UncreatableFileIsLogged)
{
    Node tree;
    tree.Get("A") = 1;
    LogWatch log;
    tree.SaveToFile("no\\such\\folder\\settings.txt");
    EXPECT_EQ(1, log.Lines());
}
