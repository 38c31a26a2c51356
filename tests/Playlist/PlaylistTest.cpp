// The playlist's text form and playlist files, against real files in the
// test's working folder.

#include "Engine/Playlist.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
std::string CurrentFolder()
{
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    return std::string(buffer, length) + "\\";
}

class PlaylistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeEmptyTestFolder("Lists");
        WriteTestFile("Lists\\song.mp3", "x");
        WriteTestFile("present.ogg", "x");
        m_strRoot = CurrentFolder();
        m_strLists = m_strRoot + "Lists\\";
    }

    std::string m_strRoot;
    std::string m_strLists;
};
}

TEST_F(PlaylistTest, ParseKeepsOnlyExistingPaths)
{
    CPlaylist list;
    const std::string existing = m_strRoot + "present.ogg";
    EXPECT_TRUE(list.Parse("", existing + "\n# a comment\n\n" + m_strRoot + "missing.ogg\n"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), existing);
}

TEST_F(PlaylistTest, ParseOfNothingValidIsFalse)
{
    struct Case { const char* text; };
    for (const Case& c : {Case{""}, Case{"\n\n"}, Case{"#EXTM3U\n#EXTINF:1,x\n"}, Case{"no such file\n"}})
    {
        CPlaylist list;
        EXPECT_FALSE(list.Parse("", c.text)) << c.text;
        EXPECT_EQ(list.GetCount(), 0) << c.text;
    }
}

TEST_F(PlaylistTest, ParseAppendsToEntriesItHolds)
{
    CPlaylist list;
    list.Add("kept");
    EXPECT_TRUE(list.Parse("", "present.ogg\npresent.ogg"));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(0), "kept");
    EXPECT_EQ(list.GetItem(1), "present.ogg");
    EXPECT_EQ(list.GetItem(2), "present.ogg");
}

TEST_F(PlaylistTest, LoadResolvesEntriesBesideTheFile)
{
    WriteTestFile("Lists\\list.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - Song\r\nsong.mp3\r\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_strLists + "list.m3u"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), m_strLists + "song.mp3");
}

TEST_F(PlaylistTest, LoadPrefersTheFileFolderOverTheCurrentFolder)
{
    WriteTestFile("Lists\\present.ogg", "x");
    WriteTestFile("Lists\\list.m3u", "present.ogg\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_strLists + "list.m3u"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), m_strLists + "present.ogg");
}

TEST_F(PlaylistTest, LoadStopsAtAnOverlongLine)
{
    WriteTestFile("Lists\\a.mp3", "x");
    WriteTestFile("Lists\\b.mp3", "x");
    // 2022 characters still fit; 2023 end the reading there.
    const std::string fits(2022, '#');
    const std::string tooLong(2023, 'x');
    WriteTestFile("Lists\\long.m3u", "a.mp3\n" + fits + "\nsong.mp3\n" + tooLong + "\nb.mp3\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_strLists + "long.m3u"));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0), m_strLists + "a.mp3");
    EXPECT_EQ(list.GetItem(1), m_strLists + "song.mp3");
}

TEST_F(PlaylistTest, LoadOfAMissingFileIsEmptyAndFalse)
{
    CPlaylist list;
    EXPECT_FALSE(list.Load(m_strLists + "none.m3u"));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PlaylistTest, SaveWritesLinesThatLoadReadsBack)
{
    CPlaylist list;
    list.Add(m_strLists + "song.mp3");
    list.Add(m_strRoot + "present.ogg");
    list.Save("Lists\\saved.m3u");
    EXPECT_EQ(ReadTestFile("Lists\\saved.m3u"),
              m_strLists + "song.mp3\r\n" + m_strRoot + "present.ogg\r\n");

    CPlaylist again;
    EXPECT_TRUE(again.Load(m_strLists + "saved.m3u"));
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetItem(1), m_strRoot + "present.ogg");
}

TEST_F(PlaylistTest, ToStringAppendsEveryEntryWithALineFeed)
{
    CPlaylist list;
    std::string out = "x";
    list.ToString(out);
    EXPECT_EQ(out, "x");
    list.Add("a");
    list.Add("b");
    list.ToString(out);
    EXPECT_EQ(out, "xa\nb\n");
}

TEST_F(PlaylistTest, RemoveMovesLaterEntriesUpAndRefusesBadIndices)
{
    CPlaylist list;
    for (const char* name : {"a", "b", "c"})
        list.Add(name);
    list.Remove(1);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(1), "c");

    LogWatch log;
    list.Remove(2);
    list.Remove(-1);
    EXPECT_EQ(list.GetItem(5), "");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(log.Count("out of range"), 3);
}
