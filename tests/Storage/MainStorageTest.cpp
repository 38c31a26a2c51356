#include "Engine/StartupOrder.h"
#include "Engine/Storage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Storage;

namespace
{
// A global built before the main storage's own row asks for it: the storage
// made then must survive the start-up of later rows.
struct EarlyUser
{
    EarlyUser() : pStorage(CMainStorage::Instance()) {}
    CMainStorage* pStorage;
} g_EarlyUser TW_STARTUP(STARTUP_VERTEX_BUFFER_MANAGER);

std::string ReadAll(Storage::IStorage& storage, IStorageFile* file)
{
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), file->GetSize());
    storage.Close(file);
    return bytes;
}

// The main storage is one per program: each test adds its folders and
// removes them again.
class MainStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = CMainStorage::Instance();
        MakeEmptyTestFolder("main");
        WriteTestFile("main\\Tangents\\shared.txt", "from the folder");
        WriteTestFile("main\\Tangents\\mesh1.mend", "tangents");
        WriteTestFile("main\\Tangents\\folder.xml", "<f/>");
        WriteTestFile("main\\Scene.textures\\folder.xml", "<g/>");
        WriteTestFile("main\\Scene.textures\\x.xml.bak", "bak");
        tangents.SetRoot("main\\Tangents");
        textures.SetRoot("main\\Scene.textures");
    }
    void TearDown() override
    {
        main->RemoveStorage(&tangents);
        main->RemoveStorage(&textures);
        EXPECT_EQ(1u, main->GetStorages().size());
        EXPECT_EQ(0u, main->GetOpenFileCount());
    }

    CMainStorage* main = nullptr;
    CDiskStorage tangents;
    CDiskStorage textures;
};
}

TEST_F(MainStorageTest, OneInstanceWithTheResourcesFirst)
{
    EXPECT_EQ(main, g_EarlyUser.pStorage);
    EXPECT_EQ(main, CMainStorage::Instance());
    ASSERT_EQ(1u, main->GetStorages().size());
    EXPECT_EQ(main->GetResourceStorage(), main->GetStorages()[0]);
}

TEST_F(MainStorageTest, AFolderInFrontWinsOverTheResources)
{
    EXPECT_EQ("from the resources", ReadAll(*main, main->Open("shared.txt")));
    main->AddStorage(&tangents, true);
    main->AddStorage(&textures, false);
    EXPECT_EQ(&tangents, main->GetStorages().front());
    EXPECT_EQ(&textures, main->GetStorages().back());

    EXPECT_EQ("from the folder", ReadAll(*main, main->Open("shared.txt")));
    EXPECT_EQ("<Effect Name=\"Bloom\"/>\n", ReadAll(*main, main->Open("bloom.xml")));
    EXPECT_EQ("tangents", ReadAll(*main, main->Open("mesh1.mend")));
    // The texture folder comes after the tangent folder.
    EXPECT_EQ("<f/>", ReadAll(*main, main->Open("folder.xml")));
    EXPECT_EQ(nullptr, main->Open("nowhere.bin"));
    EXPECT_EQ(0u, main->GetOpenFileCount());
}

TEST_F(MainStorageTest, FilesGoBackToTheChildThatOpenedThem)
{
    main->AddStorage(&tangents, true);
    IStorageFile* fromFolder = main->Open("mesh1.mend");
    IStorageFile* fromResources = main->Open("BLOOM.XML");
    ASSERT_NE(nullptr, fromFolder);
    ASSERT_NE(nullptr, fromResources);
    EXPECT_EQ(2u, main->GetOpenFileCount());

    // A file the main storage did not open is left alone.
    IStorageFile* foreign = tangents.Open("shared.txt");
    main->Close(foreign);
    EXPECT_EQ(2u, main->GetOpenFileCount());
    EXPECT_EQ("from the folder", ReadAll(tangents, foreign));

    main->Close(fromFolder);
    main->Close(fromResources);
    EXPECT_EQ(0u, main->GetOpenFileCount());
    main->Close(fromFolder);  // no longer known: ignored
}

TEST_F(MainStorageTest, FindFilesCollectsInChildOrder)
{
    main->AddStorage(&textures, false);
    main->AddStorage(&tangents, true);
    std::vector<std::string> names;
    EXPECT_TRUE(main->FindFiles(".*\\.xml", &names));
    // Tangents first, then the resources in upper case, then the texture
    // folder; the same name twice is kept twice; x.xml.bak does not match.
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ("folder.xml", names[0]);
    std::vector<std::string> resources(names.begin() + 1, names.end() - 1);
    std::sort(resources.begin(), resources.end());
    EXPECT_EQ((std::vector<std::string>{"BLOOM.XML", "OTHER.XML"}), resources);
    EXPECT_EQ("folder.xml", names[3]);
    // Without a vector a folder only reports that it can be listed.
    EXPECT_TRUE(main->FindFiles("nothing\\.at\\.all", nullptr));
    main->RemoveStorage(&textures);
    main->RemoveStorage(&tangents);
    EXPECT_FALSE(main->FindFiles("nothing\\.at\\.all", nullptr));
    EXPECT_TRUE(main->FindFiles("bloom\\.xml", nullptr));
}

TEST_F(MainStorageTest, FileTimeComesFromTheFirstChildThatKnowsIt)
{
    EXPECT_EQ(0, main->GetFileTime("BLOOM.XML"));
    main->AddStorage(&tangents, false);
    EXPECT_NE(0, main->GetFileTime("mesh1.mend"));
    EXPECT_EQ(tangents.GetFileTime("mesh1.mend"), main->GetFileTime("mesh1.mend"));
    EXPECT_EQ(0, main->GetFileTime("nowhere.bin"));
}

TEST_F(MainStorageTest, RemovingAStorageClosesItsFiles)
{
    main->AddStorage(&tangents, true);
    main->AddStorage(&tangents, false);  // nothing checks for twice
    EXPECT_EQ(3u, main->GetStorages().size());
    IStorageFile* a = main->Open("mesh1.mend");
    IStorageFile* b = main->Open("shared.txt");
    IStorageFile* resource = main->Open("BLOOM.XML");
    ASSERT_TRUE(a && b && resource);
    EXPECT_EQ(3u, main->GetOpenFileCount());

    main->RemoveStorage(&textures);  // not in the list: nothing changes
    EXPECT_EQ(3u, main->GetStorages().size());

    main->RemoveStorage(&tangents);
    EXPECT_EQ(1u, main->GetStorages().size());
    EXPECT_EQ(1u, main->GetOpenFileCount());
    main->Close(resource);
}
