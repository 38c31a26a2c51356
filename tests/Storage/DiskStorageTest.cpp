/*
 * Checks file access, listing and modification times below one root folder on disk. The fixture
 * builds a fresh tree for each of its tests and puts outside.txt next to the root, so that a name
 * leading out would have something real to hit. Files come from Open and go back to the same
 * storage through Close; in between, reading and seeking share one position. Refusals show as
 * null, zero or false, and LogWatch tells a forbidden name from one that is merely absent.
 */
#include "Engine/Storage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

using namespace Storage;

namespace
{
class DiskStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied first, because the listing test compares the complete contents of the root and
        // would trip over leftovers.
        MakeEmptyTestFolder("disk");
        WriteTestFile("disk\\root\\data.bin", "0123456789");
        WriteTestFile("disk\\root\\sub\\inner.txt", "inner");
        WriteTestFile("disk\\root\\a.xml", "<a/>");
        // Has .xml in the middle of its name, so a pattern that matched only part of a name would
        // find it.
        WriteTestFile("disk\\root\\x.xml.bak", "bak");
        WriteTestFile("disk\\outside.txt", "secret");
        storage.SetRoot("disk\\root");
    }

    CDiskStorage storage;
};

// Asks for the whole size from the current position, so the file must be freshly opened. After a
// seek, the end of the string would stay filled with zero bytes.
std::string ReadAll(IStorageFile* file)
{
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), file->GetSize());
    return bytes;
}
}

TEST(DiskStorageRoot, SetRootEndsInOneBackslash)
{
    const struct
    {
        const char* path;
        const char* root;
    } cases[] = {{"Tangents", "Tangents\\"}, {"Tangents\\", "Tangents\\"}, {"", "\\"},
                 {"a\\b", "a\\b\\"}, {"a/", "a/\\"}};
    // A backslash is added unless the path already ends in one. A forward slash does not count, so
    // "a/" becomes "a/\", and an empty path becomes a lone backslash.
    for (const auto& c : cases)
    {
        CDiskStorage storage;
        storage.SetRoot(c.path);
        EXPECT_EQ(c.root, storage.GetRoot()) << c.path;
    }
}

TEST_F(DiskStorageTest, OpensReadsAndClosesAFile)
{
    IStorageFile* file = storage.Open("data.bin");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(10, file->GetSize());
    char buffer[4] = {};
    EXPECT_EQ(4, file->Read(buffer, 4));
    EXPECT_EQ("0123", std::string(buffer, 4));
    EXPECT_EQ(4, file->Tell());
    // Neither the size nor GetData moves the position.
    EXPECT_EQ(10, file->GetSize());
    EXPECT_EQ(4, file->Tell());
    // Starts at the current position, 4, and so covers bytes 4 to 6.
    const char* data = file->GetData(3);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("456", std::string(data, 3));
    EXPECT_EQ(4, file->Tell());
    file->FreeData();
    file->Seek(8);
    EXPECT_EQ(2, file->Read(buffer, 4));  // fewer at the end
    EXPECT_EQ("89", std::string(buffer, 2));
    storage.Close(file);
    storage.Close(nullptr);  // ignored
}

TEST_F(DiskStorageTest, GetDataPastTheEndIsRefused)
{
    IStorageFile* file = storage.Open("data.bin");
    ASSERT_NE(nullptr, file);
    file->Seek(6);
    LogWatch log;
    // 6 + 5 passes the end at 10, and GetData gives nothing rather than a shorter block, unlike
    // Read. Asking for 4 ends exactly at 10 and is allowed.
    EXPECT_EQ(nullptr, file->GetData(5));
    EXPECT_EQ(1, log.Lines());
    EXPECT_EQ(6, file->Tell());
    EXPECT_NE(nullptr, file->GetData(4));
    storage.Close(file);
}

TEST_F(DiskStorageTest, NamesInsideTheRootOpen)
{
    // Either slash, any case and a "." step all lead to the same file.
    for (const char* name : {"sub\\inner.txt", "sub/inner.txt", "SUB\\INNER.TXT", "sub\\.\\inner.txt"})
    {
        IStorageFile* file = storage.Open(name);
        ASSERT_NE(nullptr, file) << name;
        EXPECT_EQ("inner", ReadAll(file)) << name;
        storage.Close(file);
    }
    EXPECT_EQ(nullptr, storage.Open("missing.bin"));
}

TEST_F(DiskStorageTest, NamesLeadingOutOfTheRootAreRefused)
{
    // Each of these would reach outside.txt or another file outside the root.
    const char* names[] = {"..\\outside.txt", "../outside.txt", "sub\\..\\..\\outside.txt",
                           "..", ".. \\outside.txt", "...\\outside.txt",
                           "\\work\\outside.txt", "/outside.txt", "\\\\?\\C:\\outside.txt",
                           "C:\\windows\\win.ini", "c:outside.txt", "Z:outside.txt"};
    // The names climb with "..", hide the climb behind trailing dots or spaces, which Windows
    // drops, start at a root, or name a drive. "sub\..\..\outside.txt" goes down one folder and up
    // two; "c:outside.txt" depends on the drive's current folder.
    for (const char* name : names)
    {
        LogWatch log;
        EXPECT_EQ(nullptr, storage.Open(name)) << name;
        // An absent file would give null too; the log line proves that the name itself was
        // refused. It is counted before GetFileTime gets the same name.
        EXPECT_EQ(1, log.Count("leads out of the folder")) << name;
        EXPECT_EQ(0, storage.GetFileTime(name)) << name;
        EXPECT_FALSE(CDiskStorage::IsNameInsideRoot(name)) << name;
    }
    // Dots are harmless as part of a longer name, even two in a row or one before a space.
    for (const char* name : {"a..b", ".hidden", "x.xml.bak", "sub\\inner.txt", "a. b"})
        EXPECT_TRUE(CDiskStorage::IsNameInsideRoot(name)) << name;
    EXPECT_FALSE(CDiskStorage::IsNameInsideRoot(nullptr));
}

TEST_F(DiskStorageTest, FindFilesMatchesWholeNamesIgnoringCase)
{
    std::vector<std::string> names;
    EXPECT_TRUE(storage.FindFiles(".*\\.XML", &names));
    EXPECT_EQ(std::vector<std::string>{"a.xml"}, names);

    // Every entry is listed, folders and "." and ".." included.
    names.clear();
    EXPECT_TRUE(storage.FindFiles(".*", &names));
    // The order in which a folder is listed is not fixed, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{".", "..", "a.xml", "data.bin", "sub", "x.xml.bak"}), names);

    // Matches are added to the list without clearing it, and finding none still counts as success.
    names = {"kept"};
    EXPECT_TRUE(storage.FindFiles("nothing", &names));
    EXPECT_EQ(std::vector<std::string>{"kept"}, names);
    // A malformed pattern reaches the caller as an exception, not as false.
    EXPECT_THROW(storage.FindFiles("([", &names), std::regex_error);
}

TEST_F(DiskStorageTest, FindFilesOnEmptyAndMissingFolders)
{
    CreateDirectoryA("disk\\empty", nullptr);
    CDiskStorage empty;
    empty.SetRoot("disk\\empty");
    std::vector<std::string> names;
    EXPECT_TRUE(empty.FindFiles(".*\\.xml", &names));
    EXPECT_TRUE(names.empty());
    // Without a pattern or a list, the result only says whether the folder could be listed.
    EXPECT_TRUE(empty.FindFiles(nullptr, nullptr));

    CDiskStorage missing;
    missing.SetRoot("disk\\missing");
    EXPECT_FALSE(missing.FindFiles(".*", &names));
    EXPECT_FALSE(missing.FindFiles(".*", nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(DiskStorageTest, FileTimeIsTheModificationTime)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExA("disk\\root\\data.bin", GetFileExInfoStandard, &info));
    ULARGE_INTEGER t;
    t.LowPart = info.ftLastWriteTime.dwLowDateTime;
    t.HighPart = info.ftLastWriteTime.dwHighDateTime;
    // File times count 100 ns steps from 1601. Dividing by ten million gives seconds, and
    // 11644473600 is the number of seconds from 1601 to 1970, so 116444736000000000 becomes 0.
    const int64_t unixTime = static_cast<int64_t>(t.QuadPart / 10000000ull) - 11644473600ll;
    EXPECT_EQ(unixTime, storage.GetFileTime("data.bin"));
    EXPECT_NE(0, storage.GetFileTime("data.bin"));
    // Zero stands for no such file, which is why the existing file is also checked to be nonzero.
    EXPECT_EQ(0, storage.GetFileTime("missing.bin"));
}
