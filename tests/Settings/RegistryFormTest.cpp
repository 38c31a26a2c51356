/*
 * Checks how a settings tree is written to the registry and read back. Each value is stored as a
 * text that begins with its type, such as "2: 25" for an int, and each subtree becomes a subkey.
 * The tests write or read the raw texts through TestRegistryKey and compare them with what the
 * tree holds, so saving and loading are checked apart from each other as well as in a round trip.
 * A load merges into the tree that is already there, which is why several tests fill in defaults
 * first.
 */
#include "Engine/SettingsTree.h"
#include "TestFiles.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

namespace
{
// Reads a value without going through Node, so a mistake shared by saving and loading cannot hide.
// A missing value gives "(missing)", which differs from an empty text, and a type other than
// REG_SZ fails the test but still returns the data.
std::string Raw(const TestRegistryKey& key, const std::string& name, const std::string& subkey = "")
{
    DWORD type = 0;
    std::string data;
    if (!key.GetRaw(subkey, name, &type, &data))
        return "(missing)";
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << name;
    // The ANSI API hands texts out with a terminator, whether or not one was
    // stored.
    return data.c_str();
}
}

TEST(SettingsRegistry, SavesTheTypedTextForm)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsSave");
    Node tree;
    // The digit in front is the type: 1 for a float, 2 for an int and 3 for a text. An empty text
    // and an entry without a value are not written at all.
    tree.Get("Volume") = 0.5f;
    tree.Get("Width") = 25;
    tree.Get("Negative") = -7;
    tree.Get("Name") = "Tickwell";
    tree.Get("EmptyText") = "";
    tree.Get("Nothing");
    tree.Get("Video/Height") = 768;
    ASSERT_TRUE(tree.SaveToRegistry(key.Root(), key.Path()));

    EXPECT_EQ("1: 0.500000", Raw(key, "Volume"));
    EXPECT_EQ("2: 25", Raw(key, "Width"));
    EXPECT_EQ("2: -7", Raw(key, "Negative"));
    EXPECT_EQ("3: Tickwell", Raw(key, "Name"));
    EXPECT_EQ("(missing)", Raw(key, "EmptyText"));
    EXPECT_EQ("(missing)", Raw(key, "Nothing"));
    EXPECT_EQ("2: 768", Raw(key, "Height", "Video"));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(key.Root(), key.Path()));
    EXPECT_EQ(0.5f, loaded.Get("Volume").GetFloat());
    EXPECT_EQ(25, loaded.Get("Width").GetInt());
    EXPECT_EQ(-7, loaded.Get("Negative").GetInt());
    EXPECT_EQ("Tickwell", loaded.Get("Name").GetString());
    EXPECT_EQ(768, loaded.Get("Video/Height").GetInt());
    EXPECT_FALSE(loaded.HasValue("EmptyText", NodeValue::TYPE_STRING));
    // Get creates the entry it is asked for, so an empty type here means that the load stored
    // nothing under this name.
    EXPECT_EQ(NodeValue::TYPE_EMPTY, loaded.Get("EmptyText").GetType());
}

TEST(SettingsRegistry, SavingLeavesOtherValuesAlone)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsKeep");
    // The tree knows nothing of this value, so it survives only if saving sets its own values one
    // by one and does not clear the key first.
    ASSERT_TRUE(key.SetText("Foreign", "kept"));
    Node tree;
    tree.Get("Mine") = 1;
    ASSERT_TRUE(tree.SaveToRegistry(key.Root(), key.Path()));
    EXPECT_EQ("kept", Raw(key, "Foreign"));
    EXPECT_EQ("2: 1", Raw(key, "Mine"));
}

TEST(SettingsRegistry, LoadsWhatOtherWritersStored)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsLoad");
    // Ints may be hexadecimal or octal: 0x1F is 31 and 010 is 8. A text loses its leading blanks
    // and ends at a tab. The blank after the colon is required, so "2:5" is not loaded, and
    // neither is a type digit of 4 or a text without any prefix.
    const struct
    {
        const char* name;
        const char* data;
        int type;  // expected type after the load, 4 = not loaded
        const char* text;
    } cases[] = {
        {"Hex", "2: 0x1F", NodeValue::TYPE_INT, "31"},
        {"Octal", "2: 010", NodeValue::TYPE_INT, "8"},
        {"Float", "1: 0.25", NodeValue::TYPE_FLOAT, "0.25"},
        {"Blanks", "3:   x", NodeValue::TYPE_STRING, "x"},
        {"Tab", "3: a\tb", NodeValue::TYPE_STRING, "a"},
        {"NoText", "3: ", NodeValue::TYPE_STRING, ""},
        {"FourType", "4: x", NodeValue::TYPE_EMPTY, ""},
        {"NoPrefix", "abc", NodeValue::TYPE_EMPTY, ""},
        {"NoBlank", "2:5", NodeValue::TYPE_EMPTY, ""},
        {"NotAnInt", "2: many", NodeValue::TYPE_EMPTY, ""},
        {"NotAFloat", "1: half", NodeValue::TYPE_EMPTY, ""},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(key.SetText(c.name, c.data));
    // A terminating NUL, and text after an embedded one, change nothing.
    ASSERT_TRUE(key.SetRaw("", "WithNul", REG_SZ, "2: 12\0junk", 11));
    // A number value is skipped; a long value is read whole, and one past
    // the stated size is refused by name.
    DWORD number = 5;
    ASSERT_TRUE(key.SetRaw("", "Dword", REG_DWORD, &number, sizeof(number)));
    ASSERT_TRUE(key.SetText("Long", "3: " + std::string(3000, 'x')));
    // The text alone is as long as the limit, so the three characters before it take the value
    // over.
    ASSERT_TRUE(key.SetText("TooLong", "3: " + std::string(Node::kMaxRegistryValueSize, 'x')));

    Node tree;
    tree.Get("NotAnInt") = 99;  // a default that a bad value must not spoil
    tree.Get("Untouched") = 3;
    // The watch has to exist before the load, as the counts below are of lines logged while it
    // runs.
    LogWatch log;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Root(), key.Path()));
    for (const auto& c : cases)
    {
        // This entry had a default, so it keeps its int type and does not match the table; it is
        // checked after the loop.
        if (std::string(c.name) == "NotAnInt")
            continue;
        NodeValue& v = tree.Get(c.name);
        EXPECT_EQ(c.type, v.GetType()) << c.name;
        switch (c.type)
        {
        case NodeValue::TYPE_INT: EXPECT_EQ(std::stoi(c.text), v.GetInt()) << c.name; break;
        case NodeValue::TYPE_FLOAT: EXPECT_EQ(std::stof(c.text), v.GetFloat()) << c.name; break;
        case NodeValue::TYPE_STRING: EXPECT_EQ(c.text, v.GetString()) << c.name; break;
        default: break;
        }
    }
    EXPECT_EQ(99, tree.Get("NotAnInt").GetInt());
    EXPECT_EQ(3, tree.Get("Untouched").GetInt()) << "a load merges";
    EXPECT_EQ(12, tree.Get("WithNul").GetInt());
    EXPECT_EQ(NodeValue::TYPE_EMPTY, tree.Get("Dword").GetType());
    EXPECT_EQ(std::string(3000, 'x'), tree.Get("Long").GetString());
    EXPECT_EQ(NodeValue::TYPE_EMPTY, tree.Get("TooLong").GetType());
    // One line for each number that does not parse and one naming the value
    // refused.
    EXPECT_EQ(2, log.Count("is not a number"));
    EXPECT_EQ(1, log.Count("settings value \"TooLong\" of \"" + key.Path() +
                           "\" is longer than 65536 bytes; ignored\n"));
    EXPECT_EQ(0, log.Count("could not be read"));
}

TEST(SettingsRegistry, SubkeysBecomeSubtrees)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsSubkeys");
    ASSERT_TRUE(key.SetText("Height", "2: 600", "Video"));
    ASSERT_TRUE(key.SetText("Deep", "3: yes", "Video\\Inner"));
    // The registry separates keys with a backslash, so a slash is an ordinary character in a key
    // name.
    ASSERT_TRUE(key.SetText("Leaf", "2: 1", "With/Slash"));

    Node tree;
    tree.Get("Video") = 5;  // replaced by the subtree of that name
    tree.Get("Audio/Volume") = 9;
    ASSERT_TRUE(tree.LoadFromRegistry(key.Root(), key.Path()));
    EXPECT_EQ(600, tree.Get("Video/Height").GetInt());
    EXPECT_EQ("yes", tree.Get("Video/Inner/Deep").GetString());
    // The stored key has no Audio subkey, and the load leaves such a subtree alone.
    EXPECT_EQ(9, tree.Get("Audio/Volume").GetInt());
    // A key name with "/" is one entry.
    auto found = tree.GetValues().find("With/Slash");
    ASSERT_NE(tree.GetValues().end(), found);
    ASSERT_NE(nullptr, found->second.GetNode());
    EXPECT_EQ(1, found->second.GetNode()->Get("Leaf").GetInt());
}

TEST(SettingsRegistry, ValueNamesWithASlashAreOneEntry)
{
    // Read as paths, "A/B" would run through the int A and "A/" would name A
    // itself.
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsSlashValues");
    ASSERT_TRUE(key.SetText("A", "2: 1"));
    ASSERT_TRUE(key.SetText("A/B", "2: 3"));
    ASSERT_TRUE(key.SetText("A/", "3: x"));

    Node tree;
    bool loaded = false;
    // Taking "A/B" as a path would throw KeyNotFound at the int A. The result is kept in a
    // variable so that a throw and a plain failure are reported apart.
    ASSERT_NO_THROW(loaded = tree.LoadFromRegistry(key.Root(), key.Path()));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(1, tree.Get("A").GetInt());
    // Three entries show that "A/" did not overwrite A and that no subtree was made.
    EXPECT_EQ(3u, tree.GetValues().size());
    auto slash = tree.GetValues().find("A/B");
    ASSERT_NE(tree.GetValues().end(), slash);
    EXPECT_EQ(3, slash->second.GetInt());
    EXPECT_EQ("x", tree.GetValues().find("A/")->second.GetString());

    // Saved back under the same names.
    TestRegistryKey copy(HKEY_CURRENT_USER, "SettingsSlashValuesCopy");
    // Saving must also take the names as they are; split at the slash, "A/B" would end up as a
    // value B in a subkey A.
    ASSERT_TRUE(tree.SaveToRegistry(copy.Root(), copy.Path()));
    EXPECT_EQ("2: 3", Raw(copy, "A/B"));
    EXPECT_EQ("2: 1", Raw(copy, "A"));
}

TEST(SettingsRegistry, MissingKeyFailsAndChangesNothing)
{
    TestRegistryKey key(HKEY_CURRENT_USER, "SettingsMissing");
    Node tree;
    tree.Get("Default") = 1;
    // Nothing has been stored under this key, so there is none to open. The default must outlive
    // the failed load, which lets a caller set defaults first and load over them.
    EXPECT_FALSE(tree.LoadFromRegistry(key.Root(), key.Path()));
    EXPECT_EQ(1u, tree.GetValues().size());
    EXPECT_EQ(1, tree.Get("Default").GetInt());
    // A key that cannot be created is reported by the return value.
    EXPECT_FALSE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, "\\bad\\\\path\\"));
}

TEST(SettingsRegistry, MachineKeyUsesThe64BitView)
{
    // Windows keeps separate 32-bit and 64-bit views of the machine's software keys, so the key
    // must exist in one and be absent from the other. Writing here needs an account with rights to
    // HKEY_LOCAL_MACHINE.
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "SettingsView");
    Node tree;
    tree.Get("Value") = 42;
    ASSERT_TRUE(tree.SaveToRegistry(key.Root(), key.Path()));
    EXPECT_TRUE(key.Exists(KEY_WOW64_64KEY));
    EXPECT_FALSE(key.Exists(KEY_WOW64_32KEY));
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(key.Root(), key.Path()));
    EXPECT_EQ(42, loaded.Get("Value").GetInt());
}
