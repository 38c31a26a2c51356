// The renderer program under Wine with bad sound settings: volumes out of
// their range, and a playlist of damaged files, junk and folders. What it
// plays is read back from the harness's sound device.
#include "Engine/SystemUtils.h"

#include "DamagedOgg.h"
#include "RendererProgram.h"
#include "SoundOut.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
// One simulated second: the music is faded in to half by the end.
const char* const kTestingMode = "/TESTINGMODE=1,1,1";
// A run that has made no progress for this long has hung.
const DWORD kTimeLimit = 300000;

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// One run of the program with settings values of the test's own (removed
// afterwards), its log in a folder of its own.
class CSoundRun
{
public:
    explicit CSoundRun(const std::string& folder) : m_strFolder(folder)
    {
        MakeEmptyTestFolder(folder);
        MakeEmptyTestFolder(folder + "\\logs");
        Set("LogsRootDir", FullPath(folder + "\\logs"), "Software\\Quorvane");
        Set("DisableLogging", "", "Software\\Quorvane");
    }
    void Set(const char* name, const std::string& value, const char* key = kSettingsKey)
    {
        m_Values.push_back(std::make_unique<CRegistryValue>(name, value, key));
    }
    // Runs the program to its end: its exit code; the log, the loudest
    // sample it played and the most threads it had are kept.
    DWORD Run()
    {
        const long long soundStart = TestCommon::SoundOutSize();
        const DWORD code = RunRenderer(m_strFolder, kTestingMode, kTimeLimit, &m_iMostThreads);
        m_fPeak = TestCommon::SoundOutPeak(soundStart);
        // Its lines end with CR LF.
        for (char c : ReadTestFile(m_strFolder + "\\logs\\Tickwell.log"))
            if (c != '\r')
                m_strLog += c;
        return code;
    }
    const std::string& Log() const { return m_strLog; }
    float Peak() const { return m_fPeak; }
    int MostThreads() const { return m_iMostThreads; }

private:
    std::string m_strFolder;
    std::vector<std::unique_ptr<CRegistryValue>> m_Values;
    std::string m_strLog;
    float m_fPeak = -1.0f;
    int m_iMostThreads = 0;
};

// The settings value as stored now.
std::string Stored(const char* name)
{
    std::string value;
    RegistryReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, &value, true);
    return value;
}
}  // namespace

// A volume the sounds cannot take is used as the nearer end of 0-100, or as
// 0 when it is not a whole number, said once; no volume call fails, and the
// stored value stays as it was.
TEST(ProgramSoundTest, VolumesOutOfRangeAreUsedWithinIt)
{
    const struct
    {
        const char* stored;
        int used;
        const char* warning;
    } cases[] = {
        {"2: 99999999999", 100, "is out of range; using 100"},
        {"2: -5", 0, "is out of range; using 0"},
        {"3: loud", 0, "is not a whole number; using 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        CSoundRun run("volumes");
        run.Set("SoundsVolumePercentage", c.stored);
        run.Set("MusicVolumePercentage", c.stored);
        run.Set("DisableSound", "2: 0");
        run.Set("DisableMusic", "2: 0");
        run.Set("UsePlaylist", "2: 0");
        ASSERT_EQ(0u, run.Run());

        const std::string& log = run.Log();
        ASSERT_NE(std::string::npos, log.find("Sound initialization completed\n")) << log;
        for (const char* name : {"SoundsVolumePercentage", "MusicVolumePercentage"})
        {
            EXPECT_EQ(1, Count(log, std::string("Warning: setting \"") + name + "\" " + c.warning + "\n")) << name;
            EXPECT_EQ(1, Count(log, std::string("Warning: setting \"") + name + "\"")) << name;
        }
        for (const char* failure : {"SetVolume", "Error in "})
            EXPECT_EQ(0, Count(log, failure)) << failure << "\n" << log;
        EXPECT_EQ(c.stored, Stored("SoundsVolumePercentage"));
        EXPECT_EQ(c.stored, Stored("MusicVolumePercentage"));
        // Full volume is heard, none is silence (a volume that failed to be
        // set would leave the sounds at full).
        if (c.used == 0)
            EXPECT_LT(run.Peak(), 0.001f);
        else
            EXPECT_GT(run.Peak(), 0.01f);
    }
}

// Each playlist entry that cannot be played is named once in the log and
// passed over; the next one plays. An entry that names no file is named as
// the playlist is read. A damaged Ogg file whose stream recovers from the
// damage plays as any other and is not named.
TEST(ProgramSoundTest, FailingPlaylistTracksAreNamedOnceAndSkipped)
{
    MakeEmptyTestFolder("music");
    MakeEmptyTestFolder("music\\a folder");
    MakeEmptyTestFolder("music\\folder.ogg");
    ASSERT_TRUE(WriteTestFile("music\\junk.mp3", std::string(30000, '\x3C')));
    ASSERT_TRUE(WriteTestFile("music\\junk.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16)));
    // The damaged track is quiet (at most 0.02) and the whole one loud (0.5).
    const std::string quiet = ReadTestFile("quiet.ogg");
    ASSERT_GT(quiet.size(), 1000u);
    ASSERT_TRUE(WriteTestFile("music\\damaged.ogg", TestCommon::DamageOggAudioPages(quiet)));
    ASSERT_TRUE(CopyFileA("loud.ogg", "music\\loud.ogg", FALSE));

    const struct
    {
        std::vector<const char*> entries;
        bool wholeTrack;
        bool damagedTrack;
    } cases[] = {
        {{"damaged.ogg", "junk.mp3", "a folder", "missing.ogg", "folder.ogg", "junk.wav", "loud.ogg"}, true, true},
        {{"junk.mp3", "damaged.ogg"}, false, true},
        {{"missing.ogg", "missing.mp3"}, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entries.size());
        CSoundRun run("playlist");
        std::string playlist;
        for (const char* entry : c.entries)
            playlist += FullPath(std::string("music\\") + entry) + "\n";
        run.Set("UsePlaylist", "2: 1");
        run.Set("PlayList", playlist);
        run.Set("DisableSound", "2: 1");  // the music alone is heard
        run.Set("DisableMusic", "2: 0");
        run.Set("MusicVolumePercentage", "2: 100");
        ASSERT_EQ(0u, run.Run());

        const std::string& log = run.Log();
        for (const char* entry : c.entries)
        {
            const std::string path = FullPath(std::string("music\\") + entry);
            const bool playable = std::string(entry) == "loud.ogg" || std::string(entry) == "damaged.ogg";
            const bool missing = std::string(entry).find("missing") == 0;
            const std::string line = missing ? "Playlist entry \"" + path + "\" does not exist; skipped\n"
                                             : "Music track \"" + path + "\" cannot be played; skipped\n";
            EXPECT_EQ(playable ? 0 : 1, Count(log, line)) << entry << "\n" << log;
            // Named in that line alone.
            EXPECT_EQ(playable ? 0 : 1, Count(log, "\"" + path + "\"")) << entry;
        }
        // Played (once or more, as the run's length allows): its damage is
        // met each time, and it plays on.
        EXPECT_EQ(c.damagedTrack, Count(log, "COggSoundRead::Read error: error in the stream\n") >= 1) << log;
        EXPECT_EQ(0, Count(log, "failed while playing")) << log;
        // Faded in to half, the loud track peaks near 0.09, the quiet one
        // below 0.004.
        if (c.wholeTrack)
            EXPECT_GT(run.Peak(), 0.04f);
        else
            EXPECT_LT(run.Peak(), 0.01f);
    }
}

// A playlist of a thousand entries, one file each time: every entry becomes
// a track and none is named unplayable; the music plays, and the program
// holds the threads of one track at a time, as with its built-in music.
TEST(ProgramSoundTest, AThousandTrackPlaylistPlays)
{
    MakeEmptyTestFolder("music");
    ASSERT_TRUE(CopyFileA("loud.ogg", "music\\loud.ogg", FALSE));
    std::string playlist;
    for (int i = 0; i < 1000; ++i)
        playlist += FullPath("music\\loud.ogg") + "\n";

    int threads[2] = {};
    for (bool thousand : {false, true})
    {
        SCOPED_TRACE(thousand ? "a thousand tracks" : "the built-in track");
        CSoundRun run("thousand");
        run.Set("UsePlaylist", thousand ? "2: 1" : "2: 0");
        run.Set("PlayList", playlist);
        run.Set("DisableSound", "2: 1");  // the music alone is heard
        run.Set("DisableMusic", "2: 0");
        run.Set("MusicVolumePercentage", "2: 100");
        ASSERT_EQ(0u, run.Run());
        threads[thousand] = run.MostThreads();
        RecordProperty(thousand ? "MostThreadsWithAThousandTracks" : "MostThreadsWithTheBuiltInTrack",
                       run.MostThreads());

        const std::string& log = run.Log();
        for (const char* failure : {"skipped", "fopen call failed", "Playlist "})
            EXPECT_EQ(0, Count(log, failure)) << failure << "\n" << log;
        EXPECT_GT(run.Peak(), 0.01f);
    }
    EXPECT_GT(threads[0], 0);
    // Counted while other work comes and goes: some are Wine's own, and
    // their number varies from run to run.
    EXPECT_LE(threads[1], threads[0] + 16);
}
