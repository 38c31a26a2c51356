// The playlist's text form and playlist files, against real files in the
// test's working folder.

#include "Engine/Playlist.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
// Gives the current folder with a trailing backslash, so that a file name can be appended
// directly. The string is built from the returned length, which does not count the terminating
// null.
std::string CurrentFolder()
{
    char buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    return std::string(buffer, length) + "\\";
}

// Each of the two files stands in one folder only: song.mp3 in Lists, present.ogg in the current
// folder. An entry resolved against the wrong folder is therefore not found, and the test that
// relies on it fails.
class PlaylistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist before song.mp3 is written into it.
        MakeEmptyTestFolder("Lists");
        WriteTestFile("Lists\\song.mp3", "x");
        WriteTestFile("present.ogg", "x");
        m_strRoot = CurrentFolder();
        m_strLists = m_strRoot + "Lists\\";
    }

    // Both paths are absolute and end in a backslash.
    std::string m_strRoot;
    std::string m_strLists;
};
}

TEST_F(PlaylistTest, ParseKeepsOnlyExistingPaths)
{
    CPlaylist list;
    const std::string existing = m_strRoot + "present.ogg";
    // Of the four lines only the first names a file that exists. The comment, the empty line and
    // the missing file add nothing, and one kept entry is enough for true.
    EXPECT_TRUE(list.Parse("", existing + "\n# a comment\n\n" + m_strRoot + "missing.ogg\n"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), existing);
}

// Every entry that is dropped is named once in the log; the lines that are
// meant to be skipped (empty ones, comments) are not.
TEST_F(PlaylistTest, ParseNamesEveryEntryItDrops)
{
    const std::string missing = m_strRoot + "missing.ogg";
    // "named" lists the entries expected in the log, one element for each expected line; an entry
    // dropped twice is therefore listed twice.
    const struct
    {
        const char* label;
        std::string base;
        std::string text;
        std::vector<std::string> named;
    } cases[] = {
        {"missing files only", "", missing + "\nno such.mp3\n", {missing, "no such.mp3"}},
        {"beside valid ones", "", "present.ogg\n#EXTM3U\n\n" + missing + "\npresent.ogg\n", {missing}},
        {"a base folder", m_strLists, "song.mp3\nother.mp3\n", {"other.mp3"}},
        {"twice the same", "", "gone.ogg\ngone.ogg\n", {"gone.ogg", "gone.ogg"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        LogWatch log;
        CPlaylist list;
        list.Parse(c.base, c.text);
        // The expected count is how often the entry stands in "named": gone.ogg must be logged
        // twice, and both rounds of the loop check for 2.
        for (const std::string& entry : c.named)
            EXPECT_EQ(log.Count("Playlist entry \"" + entry + "\" does not exist; skipped\n"),
                      std::count(c.named.begin(), c.named.end(), entry))
                << entry;
        // The total catches lines that no entry accounts for, such as one for #EXTM3U or for the
        // empty line.
        EXPECT_EQ(log.Lines(), static_cast<int>(c.named.size())) << log.Text();
    }
}

// A text of many missing files names the first twenty and counts the rest in
// one line, so that the log keeps room for what comes after; each text is
// counted by itself.
TEST_F(PlaylistTest, ParseNamesTwentyDroppedEntriesAndCountsTheRest)
{
    // The cases stand on both sides of the limit: 20 are all named without a count line, 21 leave
    // 1 over, and 1000 leave 980.
    const struct
    {
        int missing;
        const char* countLine;  // null: none
    } cases[] = {
        {20, nullptr},
        {21, "Playlist: 1 more entries do not exist; skipped\n"},
        {1000, "Playlist: 980 more entries do not exist; skipped\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.missing);
        std::string text;
        // A valid entry follows each missing one, so the limit has to count dropped entries and
        // not lines, and valid entries must still be added after the naming has stopped.
        for (int i = 0; i < c.missing; ++i)
            text += "gone" + std::to_string(i) + ".ogg\npresent.ogg\n";
        // The second pass parses the same text again. A count carried over from the first pass
        // would leave its entries unnamed.
        for (int pass = 0; pass < 2; ++pass)
        {
            LogWatch log;
            CPlaylist list;
            EXPECT_TRUE(list.Parse("", text));
            EXPECT_EQ(list.GetCount(), c.missing);
            // The number is closed in by "gone" and ".ogg", so the message for gone1 does not also
            // match gone10.
            for (int i = 0; i < c.missing; ++i)
                EXPECT_EQ(log.Count("Playlist entry \"gone" + std::to_string(i) + ".ogg\" does not exist; skipped\n"),
                          i < 20 ? 1 : 0)
                    << i;
            if (c.countLine)
                EXPECT_EQ(log.Count(c.countLine), 1) << log.Text();
            // Twenty named entries, plus the count line where there is one.
            EXPECT_EQ(log.Lines(), c.countLine ? 21 : 20) << log.Text();
        }
    }
}

TEST_F(PlaylistTest, ParseOfNothingValidIsFalse)
{
    struct Case { const char* text; };
    // Nothing at all, only line feeds, only comments, and only a missing file: in each case no
    // entry is added, which is what false reports.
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
    // Add does not look for the file: "kept" does not exist and still becomes an entry.
    list.Add("kept");
    // The last line has no line feed and is read all the same. The same path twice gives two
    // entries.
    EXPECT_TRUE(list.Parse("", "present.ogg\npresent.ogg"));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(0), "kept");
    EXPECT_EQ(list.GetItem(1), "present.ogg");
    EXPECT_EQ(list.GetItem(2), "present.ogg");
}

TEST_F(PlaylistTest, LoadResolvesEntriesBesideTheFile)
{
    // The lines end in CR LF. The carriage return must not stay on the entry, or the path would
    // name no file and would differ from the expected one.
    WriteTestFile("Lists\\list.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - Song\r\nsong.mp3\r\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_strLists + "list.m3u"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), m_strLists + "song.mp3");
}

TEST_F(PlaylistTest, LoadPrefersTheFileFolderOverTheCurrentFolder)
{
    // Now present.ogg exists in both folders, so only the order of the search decides which path
    // is stored.
    WriteTestFile("Lists\\present.ogg", "x");
    WriteTestFile("Lists\\list.m3u", "present.ogg\n");
    CPlaylist list;
    EXPECT_TRUE(list.Load(m_strLists + "list.m3u"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), m_strLists + "present.ogg");
}

TEST_F(PlaylistTest, LoadStopsAtAnOverlongLine)
{
    // b.mp3 exists, so its absence from the list can only come from the reading having stopped
    // before it.
    WriteTestFile("Lists\\a.mp3", "x");
    WriteTestFile("Lists\\b.mp3", "x");
    // 2022 characters still fit; 2023 end the reading there.
    const std::string fits(2022, '#');
    const std::string tooLong(2023, 'x');
    WriteTestFile("Lists\\long.m3u", "a.mp3\n" + fits + "\nsong.mp3\n" + tooLong + "\nb.mp3\n");
    LogWatch log;
    CPlaylist list;
    // Stopping early is no failure: the entries read before the long line are kept and the result
    // is true.
    EXPECT_TRUE(list.Load(m_strLists + "long.m3u"));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0), m_strLists + "a.mp3");
    EXPECT_EQ(list.GetItem(1), m_strLists + "song.mp3");
    // The line that ends the reading is named once, with what it drops.
    EXPECT_EQ(log.Count("Playlist file \"" + m_strLists +
                        "long.m3u\": line 4 is longer than 2022 characters; it and the lines after it are skipped\n"),
              1)
        << log.Text();
    EXPECT_EQ(log.Lines(), 1) << log.Text();

    // A last line of 2022 characters without a line end is read whole.
    WriteTestFile("Lists\\fits.m3u", "a.mp3\n" + fits);
    // A second watch, because the first has already seen the message about long.m3u.
    LogWatch quiet;
    CPlaylist whole;
    EXPECT_TRUE(whole.Load(m_strLists + "fits.m3u"));
    // The long last line is a comment, so a.mp3 is the only entry.
    EXPECT_EQ(whole.GetCount(), 1);
    EXPECT_EQ(quiet.Lines(), 0) << quiet.Text();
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
    // Save writes the entries as they were added, without a header, each ended by CR LF.
    EXPECT_EQ(ReadTestFile("Lists\\saved.m3u"),
              m_strLists + "song.mp3\r\n" + m_strRoot + "present.ogg\r\n");

    CPlaylist again;
    EXPECT_TRUE(again.Load(m_strLists + "saved.m3u"));
    ASSERT_EQ(again.GetCount(), 2);
    // present.ogg is not in the folder of saved.m3u, so an absolute entry has to be taken as it
    // stands and not be joined to that folder.
    EXPECT_EQ(again.GetItem(1), m_strRoot + "present.ogg");
}

TEST_F(PlaylistTest, ToStringAppendsEveryEntryWithALineFeed)
{
    CPlaylist list;
    std::string out = "x";
    // An empty list leaves the string untouched. Later calls append to what it holds, and end
    // entries with a line feed alone where Save writes CR LF.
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
    // With two entries left, 2 is the first index past the end and -1 lies before the start; both
    // calls leave the list unchanged.
    list.Remove(2);
    list.Remove(-1);
    // A bad index yields an empty string. This call and the two removals each log one message,
    // which makes the three counted below.
    EXPECT_EQ(list.GetItem(5), "");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(log.Count("out of range"), 3);
}
