/*
 * Builds small pack files byte by byte, opens them with CSSSFileStorage and checks keys, contents,
 * refusal of damaged bytes and closing. MakePack lays out the bytes, OpenPack writes them to a
 * disk folder and opens the result through a CMetaStorage, and ReadEntry fetches one entry by key.
 * The CMetaStorage counts open files, so the tests can tell whether a pack still holds its file.
 * Damage to the index fails the whole open, while a bad data length shows up only when that entry
 * is opened.
 */
#include "Engine/Storage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace Storage;

namespace
{
struct PackEntry
{
    std::string name, kind, data;
};

// Gives the lowest bytes of value, least significant first, whatever the byte order of the
// machine: Le(1000, 4) is E8 03 00 00. With bytes at most 8 the shift stays below the 64 bits of
// value.
std::string Le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A pack file: index size, index (count, then name, kind and offset per
// entry), then each entry's data length and data.
std::string MakePack(const std::vector<PackEntry>& entries)
{
    std::string index = Le(entries.size(), 2);
    // The index size has to be known before the first offset can be written, so it is summed up
    // front: 2 for the count, then per entry two 2-byte lengths, the two texts and an 8-byte
    // offset.
    size_t indexSize = 2;
    for (const PackEntry& e : entries)
        indexSize += 2 + e.name.size() + 2 + e.kind.size() + 8;
    // Offsets count from the start of the file, hence the 4 for the index size field. They point
    // at an entry's length field, not at its data.
    uint64_t offset = 4 + indexSize;
    std::string body;
    for (const PackEntry& e : entries)
    {
        index += Le(e.name.size(), 2) + e.name + Le(e.kind.size(), 2) + e.kind + Le(offset, 8);
        body += Le(e.data.size(), 4) + e.data;
        offset += 4 + e.data.size();
    }
    return Le(index.size(), 4) + index + body;
}

class PackStorageTest : public ::testing::Test
{
protected:
    // The source keeps a pointer to the folder. The folder is declared first and so destroyed
    // last, and packs local to a test go before both.
    void SetUp() override
    {
        MakeEmptyTestFolder("packs");
        folder.SetRoot("packs");
        source.AddStorage(&folder, false);
    }

    // Opens a pack written with the given bytes through the source storage.
    bool OpenPack(CSSSFileStorage& pack, const std::string& bytes)
    {
        WriteTestFile("packs\\test.sss", bytes);
        return pack.OpenPack(&source, "test.sss");
    }

    // A key that cannot be opened gives "(none)", which keeps it apart from an entry that opens
    // with no data and gives "".
    static std::string ReadEntry(CSSSFileStorage& pack, const char* key)
    {
        IStorageFile* file = pack.Open(key);
        if (!file)
            return "(none)";
        std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
        file->Read(bytes.data(), file->GetSize());
        pack.Close(file);
        return bytes;
    }

    CDiskStorage folder;
    CMetaStorage source;  // records what is open, so a leak of the pack file shows
};
}

TEST_F(PackStorageTest, KeysCarryTheKindWord)
{
    // The kind is compared with its case: "Env" adds a word, while "ENV" and "go" count as unknown
    // and leave the plain name as the key, as an empty kind does.
    const struct
    {
        const char* kind;
        const char* key;
    } cases[] = {{"GO", "Hand+object"}, {"C", "Hand+camera"},       {"L", "Hand+light"},
                 {"M", "Hand+material"}, {"Env", "Hand+environment"}, {"go", "Hand"},
                 {"X", "Hand"},          {"", "Hand"},               {"ENV", "Hand"}};
    for (const auto& c : cases)
    {
        CSSSFileStorage pack;
        ASSERT_TRUE(OpenPack(pack, MakePack({{"Hand", c.kind, "bytes"}}))) << c.kind;
        EXPECT_EQ("bytes", ReadEntry(pack, c.key)) << c.kind;
        // Where a word was added, the bare name must not open the entry as well.
        if (std::string(c.key) != "Hand")
        {
            EXPECT_EQ(nullptr, pack.Open("Hand")) << c.kind;
        }
        EXPECT_EQ(nullptr, pack.Open("hand+object")) << "keys are case-sensitive";
    }
}

// Two entries with the same name and kind share one key, so four entries give three keys. The
// expected order fits both the order in the pack and byte order, where capitals come before small
// letters.
TEST_F(PackStorageTest, ReadsEntriesAndListsKeysInOrder)
{
    CSSSFileStorage pack;
    ASSERT_TRUE(OpenPack(pack, MakePack({{"Gear01", "GO", "gear"},
                                         {"Main", "C", "camera"},
                                         {"Gear01", "GO", "later"},
                                         {"empty", "", ""}})));
    EXPECT_EQ("later", ReadEntry(pack, "Gear01+object"));  // the later entry replaces
    EXPECT_EQ("camera", ReadEntry(pack, "Main+camera"));
    EXPECT_EQ("", ReadEntry(pack, "empty"));

    std::vector<std::string> names;
    EXPECT_TRUE(pack.FindFiles(".*", &names));
    EXPECT_EQ((std::vector<std::string>{"Gear01+object", "Main+camera", "empty"}), names);
    // Patterns ignore case, unlike the keys given to Open, and must match the whole key: "Gear01"
    // alone does not match "Gear01+object".
    EXPECT_TRUE(pack.FindFiles("gear.*", nullptr));
    EXPECT_FALSE(pack.FindFiles("Gear01", nullptr));
}

TEST_F(PackStorageTest, EmptyIndexAndMissingPack)
{
    // A pack with a count of zero is valid and opens; it merely has nothing to list.
    CSSSFileStorage pack;
    EXPECT_TRUE(OpenPack(pack, MakePack({})));
    EXPECT_FALSE(pack.FindFiles(".*", nullptr));

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.OpenPack(&source, "missing.sss"));
    EXPECT_EQ(nullptr, missing.Open("anything"));
}

TEST_F(PackStorageTest, DamagedPacksAreRefusedWhole)
{
    // The good pack has its index in bytes 0 to 23 and its data block from 24, 38 bytes in all.
    // The cut index ends right after the kind length (2 + 2 + 4 + 2 = 10). The pack cut to 24
    // bytes has an offset equal to the file size, which leaves no room for the length field. The
    // last case has a complete 15-byte index, so only its offset can be at fault.
    std::string good = MakePack({{"Hand", "GO", "0123456789"}});
    // The index of the good pack: 4 + 2 + (2 + 4 + 2 + 2 + 8) bytes = 24.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short header", good.substr(0, 3)},
        {"index larger than the file", Le(1000, 4) + good.substr(4)},
        {"index cut inside an entry", Le(10, 4) + good.substr(4, 10)},
        {"entry count beyond the index", Le(2, 4) + Le(5, 2)},
        {"name length beyond the index", Le(4, 4) + Le(1, 2) + Le(500, 2)},
        {"offset beyond the file", MakePack({{"Hand", "GO", ""}}).substr(0, 24)},
        {"offset far beyond the file", Le(15, 4) + Le(1, 2) + Le(1, 2) + "a" + Le(0, 2) +
                                           Le(0xFFFFFFF0ull, 8)},
    };
    for (const auto& c : cases)
    {
        CSSSFileStorage pack;
        LogWatch log;
        // Each refusal logs once, leaves no key behind and gives the pack file back to the source.
        EXPECT_FALSE(OpenPack(pack, c.bytes)) << c.what;
        EXPECT_EQ(1, log.Count("is damaged")) << c.what;
        EXPECT_EQ(nullptr, pack.Open("Hand+object")) << c.what;
        EXPECT_FALSE(pack.FindFiles(".*", nullptr)) << c.what;
        EXPECT_EQ(0u, source.GetOpenFileCount()) << c.what << ": the pack file stays open";
    }
}

TEST_F(PackStorageTest, EntryRunningPastTheEndIsNotRead)
{
    std::string pack = MakePack({{"Cut", "", "0123456789"}, {"Whole", "", "ok"}});
    // Enlarge the first entry's length field beyond the end of the file.
    const size_t lengthAt = pack.find("0123456789") - 4;
    // Four bytes replace four, so the second entry's offset stays right. Opening still succeeds
    // because the length is looked at only when the entry itself is opened.
    pack.replace(lengthAt, 4, Le(100000, 4));
    CSSSFileStorage storage;
    ASSERT_TRUE(OpenPack(storage, pack));
    LogWatch log;
    EXPECT_EQ("(none)", ReadEntry(storage, "Cut"));
    EXPECT_EQ(1, log.Count("runs past the end"));
    EXPECT_EQ("ok", ReadEntry(storage, "Whole"));
}

TEST_F(PackStorageTest, DestructionClosesThePackThroughItsSource)
{
    {
        // The inner scope destroys the pack while the source is still there to be asked for its
        // count.
        CSSSFileStorage pack;
        ASSERT_TRUE(OpenPack(pack, MakePack({{"a", "", "x"}})));
        EXPECT_EQ(1u, source.GetOpenFileCount());
        // Opening another pack closes the first.
        ASSERT_TRUE(OpenPack(pack, MakePack({{"b", "", "y"}})));
        EXPECT_EQ(1u, source.GetOpenFileCount());
        EXPECT_EQ("y", ReadEntry(pack, "b"));
    }
    EXPECT_EQ(0u, source.GetOpenFileCount());
}
