/*
 * Checks CResourceStorage against resources linked into the test program: opening by name or
 * number, the limits of the memory file it returns, and listing by pattern. Opened files are read
 * through IStorageFile and handed back to the storage with Close. Opening finds just RCDATA
 * resources, whereas FindFiles goes through other types too, so a listed name need not open.
 */
#include "Engine/Storage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace Storage;

namespace
{
// Also checks that Read reports the full size. The file stays open, and closing it is left to the
// caller.
std::string ReadAll(IStorageFile* file)
{
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    EXPECT_EQ(file->GetSize(), file->Read(bytes.data(), file->GetSize()));
    return bytes;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}
}

TEST(ResourceStorage, OpensRcdataByNameIgnoringCase)
{
    CResourceStorage storage;
    for (const char* name : {"BLOOM.XML", "bloom.xml", "Bloom.Xml"})
    {
        IStorageFile* file = storage.Open(name);
        ASSERT_NE(nullptr, file) << name;
        EXPECT_EQ("<Effect Name=\"Bloom\"/>\n", ReadAll(file));
        storage.Close(file);
    }
    // A resource with a number instead of a name is opened with a leading "#", but FindFiles lists
    // it as plain "200".
    IStorageFile* numbered = storage.Open("#200");
    ASSERT_NE(nullptr, numbered);
    EXPECT_EQ("numbered resource", ReadAll(numbered));
    storage.Close(numbered);

    EXPECT_EQ(nullptr, storage.Open("missing.xml"));
    EXPECT_EQ(nullptr, storage.Open(nullptr));
    // Another resource type is listed but never opened.
    EXPECT_EQ(nullptr, storage.Open("OTHER.XML"));
}

TEST(ResourceStorage, MemoryFileStaysInsideItsData)
{
    CResourceStorage storage;
    IStorageFile* file = storage.Open("SHARED.TXT");
    ASSERT_NE(nullptr, file);
    const int size = file->GetSize();
    ASSERT_EQ(18, size);

    // GetData hands out the bytes without moving the position, so Tell still gives 0.
    const char* data = file->GetData(size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ("from the resources", std::string(data, size));
    EXPECT_EQ(0, file->Tell());

    // From 14 only 4 of the 18 bytes remain, so a request for 32 is cut to "rces". At the end, or
    // with a negative count, Read returns 0.
    file->Seek(14);
    char buffer[32];
    EXPECT_EQ(4, file->Read(buffer, 32));
    EXPECT_EQ("rces", std::string(buffer, 4));
    EXPECT_EQ(18, file->Tell());
    EXPECT_EQ(0, file->Read(buffer, 1));
    EXPECT_EQ(0, file->Read(buffer, -5));

    LogWatch log;
    // Seek clamps to the range 0 to size, and GetData refuses a count outside the data. Each of
    // these four calls logs one line.
    file->Seek(1000);
    EXPECT_EQ(size, file->Tell());
    file->Seek(-3);
    EXPECT_EQ(0, file->Tell());
    EXPECT_EQ(nullptr, file->GetData(size + 1));
    EXPECT_EQ(nullptr, file->GetData(-1));
    EXPECT_EQ(4, log.Lines());
    // The end itself is a valid position, and asking for zero bytes there still gives a pointer.
    file->Seek(size);
    EXPECT_NE(nullptr, file->GetData(0));
    storage.Close(file);
}

TEST(ResourceStorage, FindFilesListsEveryTypeInUpperCase)
{
    CResourceStorage storage;
    std::vector<std::string> names;
    EXPECT_TRUE(storage.FindFiles(".*\\.xml", &names));
    EXPECT_TRUE(Has(names, "BLOOM.XML"));
    EXPECT_TRUE(Has(names, "OTHER.XML"));
    EXPECT_FALSE(Has(names, "X.XML.BAK"));
    // The count proves that the pattern has to match the whole name; a match on a part would let
    // X.XML.BAK in.
    EXPECT_EQ(2u, names.size());

    names.clear();
    EXPECT_TRUE(storage.FindFiles("\\d+", &names));
    EXPECT_TRUE(Has(names, "200"));

    // Without a vector it only tells whether a name matches.
    EXPECT_TRUE(storage.FindFiles("shared\\.txt", nullptr));
    EXPECT_FALSE(storage.FindFiles("shared", nullptr));
    // A malformed pattern is not swallowed: the regex exception reaches the caller.
    EXPECT_THROW(storage.FindFiles("*", &names), std::regex_error);
}
