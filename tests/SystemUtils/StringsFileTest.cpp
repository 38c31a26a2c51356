/*
 * Checks how LoadStringsFile cuts a text file into lines, and that it finds the file through the
 * main storage. The fixture puts a disk folder in front of the resources, so files written there
 * are found first and other names fall through to the resources. The main storage is shared by the
 * whole program, so the folder is taken out again after each test.
 */
#include "Engine/Storage.h"
#include "Engine/SystemUtils.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
class StringsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeEmptyTestFolder("strings");
        folder.SetRoot("strings");
        Storage::CMainStorage::Instance()->AddStorage(&folder, true);
    }
    // The main storage outlives the fixture and holds a pointer to the folder, so it must be
    // removed before the folder is destroyed.
    void TearDown() override { Storage::CMainStorage::Instance()->RemoveStorage(&folder); }

    std::vector<std::string> Load(const std::string& bytes)
    {
        WriteTestFile("strings\\file.txt", bytes);
        // The old line shows what happened: a successful load replaces it, a failed one leaves it.
        std::vector<std::string> lines = {"old"};
        LoadStringsFile("file.txt", &lines);
        return lines;
    }

    Storage::CDiskStorage folder;
};

using Lines = std::vector<std::string>;
}

TEST_F(StringsFileTest, SplitsAtEveryLineBreakCharacter)
{
    // CR and LF each end a line, so the pair in "a\r\nb" gives an empty line between. A text with
    // n break characters always gives n + 1 lines, the last one empty if the text ends in a break.
    EXPECT_EQ((Lines{"a", "", "b"}), Load("a\r\nb"));
    EXPECT_EQ((Lines{"a", ""}), Load("a\n"));
    EXPECT_EQ((Lines{"a", "b", "c"}), Load("a\rb\nc"));
    EXPECT_EQ((Lines{"one line"}), Load("one line"));
    EXPECT_EQ((Lines{"", "", ""}), Load("\n\n"));
    EXPECT_EQ(0u, Storage::CMainStorage::Instance()->GetOpenFileCount());
}

TEST_F(StringsFileTest, ReadsResourcesThroughTheMainStorage)
{
    Lines lines;
    LoadStringsFile("strings.txt", &lines);
    EXPECT_EQ((Lines{"first", "second"}), lines);
}

TEST_F(StringsFileTest, MissingOrEmptyFilesLeaveTheLines)
{
    LogWatch log;
    // An existing file of zero bytes is treated like a missing one, with the same message.
    EXPECT_EQ((Lines{"old"}), Load(""));
    Lines lines = {"kept"};
    LoadStringsFile("missing.txt", &lines);
    EXPECT_EQ((Lines{"kept"}), lines);
    EXPECT_EQ(1, log.Count("Error: Failed to open strings file name \"file.txt\".\n"));
    EXPECT_EQ(1, log.Count("Error: Failed to open strings file name \"missing.txt\".\n"));
    EXPECT_EQ(0u, Storage::CMainStorage::Instance()->GetOpenFileCount());
}
