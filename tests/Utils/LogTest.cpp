/*
 * Checks the log from the stamping of a single text up to whole files and several threads.
 * LogPrintf formats a message, stamps the start of each line and hands the result to the log,
 * which remembers whether the next message starts a new line. CLogFile::Write takes text without
 * stamping it, which the line limit tests use to get exact results. The log keeps its text in
 * memory whether or not a file is open, so most checks read GetText.
 */
#include "Engine/Log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
// A stamp is 16 characters long: 13 for the time and 3 for the separator. The test of cut lines
// counts on that length.
const char* kStamp = R"(\d\d:\d\d:\d\d:\d\d\d\d - )";

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps CR LF as it is on disk, so the line ends can be checked.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole text has to match the pattern, so anything extra before or after it fails.
bool Matches(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}
}

// A stamp goes in front when the text begins a line, and after a line break only if more text
// follows. "AB\n" thus ends without a stamp for the line to come. The return value says whether
// the text ended with a line break, which is the atLineStart of the next call.
TEST(LogStamps, TableOfTexts)
{
    const LogDetail::Time t{9, 5, 7, 42};
    struct Case
    {
        const char* text;
        bool atLineStart;
        const char* expected;
        bool endsWithNewline;
    } cases[] = {
        {"AB\n", true, "09:05:07:0042 - AB\n", true},
        {"B\n", false, "B\n", true},
        {"one\ntwo\n", true, "09:05:07:0042 - one\n09:05:07:0042 - two\n", true},
        {"open", true, "09:05:07:0042 - open", false},
        {"", true, "09:05:07:0042 - ", false},
        {"", false, "", false},
        {"a\n\nb", false, "a\n09:05:07:0042 - \n09:05:07:0042 - b", false},
        {"\n", true, "09:05:07:0042 - \n", true},
    };
    for (const Case& c : cases)
    {
        char out[256];
        bool nl = LogDetail::StampText(c.text, c.atLineStart, t, out, sizeof(out));
        EXPECT_STREQ(c.expected, out) << "text: " << c.text;
        EXPECT_EQ(c.endsWithNewline, nl) << "text: " << c.text;
    }
}

TEST(LogStamps, ResultIsCutToTheBuffer)
{
    // Stamp and text would need 32 characters. The buffer holds 19 and the terminator.
    char out[20];
    LogDetail::StampText("0123456789abcdef", true, {1, 2, 3, 4}, out, sizeof(out));
    EXPECT_EQ(19u, strlen(out));
}

TEST(LogFile, MessagesWithoutNewlineContinueTheLine)
{
    CLogFile log;
    // The first message leaves the line open, so the second gets no stamp and both end up as AB
    // behind a single one.
    LogPrintf(&log, "A");
    LogPrintf(&log, "B\n");
    EXPECT_TRUE(Matches(log.GetText(), std::string(kStamp) + "AB\n")) << log.GetText();
    EXPECT_TRUE(log.m_bLineStart);
}

TEST(LogFile, EachLineOfAMessageGetsTheSameStamp)
{
    CLogFile log;
    LogPrintf(&log, "first %d\nsecond %s\n", 1, "x");
    std::smatch m;
    std::string text = log.GetText();
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\S+) - first 1\n(\S+) - second x\n)"))) << text;
    // The time is taken once per message, not once per line.
    EXPECT_EQ(m[1].str(), m[2].str());
    EXPECT_TRUE(log.m_bLineStart);
}

// An empty message at a line start still writes its stamp and leaves the line open. The next
// message continues behind it without a second stamp.
TEST(LogFile, EmptyMessageWritesABareStamp)
{
    CLogFile log;
    LogPrintf(&log, "%s", "");
    EXPECT_FALSE(log.m_bLineStart);
    LogPrintf(&log, "next\n");
    EXPECT_TRUE(Matches(log.GetText(), std::string(kStamp) + "next\n")) << log.GetText();
}

TEST(LogFile, LineLimitSuspendsKeepsAndReleases)
{
    CLogFile log;
    log.SetLineLimit(2);
    // Two lines pass, the third triggers the warning once, and m3 to m5 are held back. Setting the
    // limit to -1 releases them in order, ahead of m6.
    for (int i = 1; i <= 5; ++i)
        log.Write(("m" + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(std::string("m1\nm2\n") + CLogFile::kLimitWarning, log.GetText());
    log.SetLineLimit(-1);
    log.Write("m6\n");
    EXPECT_EQ(std::string("m1\nm2\n") + CLogFile::kLimitWarning + "m3\nm4\nm5\nm6\n", log.GetText());
    EXPECT_EQ(65u, strlen(CLogFile::kLimitWarning));
}

// Ten messages are kept while suspended, so of twelve the first two are lost. Only -1 releases
// them: with -5 the log writes again but holds on to the ring, which is why x comes before 3.
TEST(LogFile, SuspendedRingKeepsTheLastTen)
{
    CLogFile log;
    log.SetLineLimit(0);
    for (int i = 1; i <= 12; ++i)
        log.Write((std::to_string(i) + ",").c_str());
    EXPECT_EQ("", log.GetText());  // suspended at once, without the warning
    log.SetLineLimit(-5);          // written again, but the ring is kept
    log.Write("x,");
    EXPECT_EQ("x,", log.GetText());
    log.SetLineLimit(-1);
    EXPECT_EQ("x,3,4,5,6,7,8,9,10,11,12,", log.GetText());
}

TEST(LogFile, FileGetsEveryMessageAtOnceAndOpenReplacesIt)
{
    const std::string path = "logtest.log";
    {
        std::ofstream old(path);
        old << "an older run\n";
    }
    CLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.m_bOpen);
    LogPrintf(&log, "hello %d\n", 7);
    // Flushed after every message: readable while still open. The file is
    // written in text mode, so lines end with CR LF as Windows tools expect.
    EXPECT_TRUE(Matches(ReadFile(path), std::string(kStamp) + "hello 7\r\n")) << ReadFile(path);
    // Open was given a relative path, but GetFileName returns the full one.
    char full[MAX_PATH];
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    EXPECT_EQ(full, log.GetFileName());
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.m_bOpen);
    LogPrintf(&log, "after close\n");
    EXPECT_EQ(std::string::npos, ReadFile(path).find("after close"));
    EXPECT_NE(std::string::npos, log.GetText().find("after close"));
}

TEST(LogFile, OpenFailureKeepsTheLogInMemory)
{
    CLogFile log;
    EXPECT_FALSE(log.Open("no-such-folder\\x\\run.log"));
    EXPECT_FALSE(log.m_bOpen);
    EXPECT_TRUE(log.Close());  // never opened: nothing to do
    LogPrintf(&log, "kept\n");
    EXPECT_NE(std::string::npos, log.GetText().find("kept"));
}

TEST(LogFile, ACutLineKeepsItsEndAndItsLineBreak)
{
    // Too long for the buffer, formatted or once stamped: the middle goes,
    // the note says how much, and the end stays with its line break, so the
    // next message starts a line of its own.
    std::string manyLines;
    for (int i = 0; i < 2000; ++i)
        manyLines += "line " + std::to_string(i) + "\n";
    const struct
    {
        const char* name;
        std::string message;
        const char* end;
    } cases[] = {
        {"one long line", "Command line: \"/TESTINGMODE=" + std::string(20000, '9') + "\" ignored: it takes numbers\n",
         "\" ignored: it takes numbers\n"},
        {"many lines", manyLines, "line 1999\n"},
    };
    for (const auto& c : cases)
    {
        CLogFile log;
        LogPrintf(&log, "%s", c.message.c_str());
        LogPrintf(&log, "next\n");
        const std::string text = log.GetText();
        const size_t next = text.rfind("next\n");
        ASSERT_NE(std::string::npos, next) << c.name;
        // The 16 characters before "next" are its stamp, so the cut message ends just ahead of
        // them.
        const std::string cut = text.substr(0, next - 16);
        EXPECT_TRUE(Matches(text.substr(next - 16), std::string(kStamp) + "next\n")) << c.name;
        EXPECT_LE(cut.size(), 14999u) << c.name;
        ASSERT_GE(cut.size(), strlen(c.end)) << c.name;
        EXPECT_EQ(c.end, cut.substr(cut.size() - strlen(c.end))) << c.name;
        EXPECT_TRUE(Matches(cut.substr(0, 16), kStamp)) << c.name;
        // The note counts what was left out: the stamped text is as long as
        // what is left plus that count, less the note itself.
        std::smatch note;
        ASSERT_TRUE(std::regex_search(cut, note, std::regex(R"(\[(\d+) characters cut\])"))) << c.name;
        EXPECT_EQ(cut.find("characters cut"), cut.rfind("characters cut")) << c.name << ": one note";
        size_t lines = 0;
        for (char ch : c.message)
            lines += ch == '\n';
        // In the first case the message has 20056 characters and one line, so stamped it has
        // 20072. That must equal what is left without the note, plus the number in the note.
        EXPECT_EQ(c.message.size() + 16 * lines, cut.size() - note.length(0) + std::stoul(note[1].str())) << c.name;
    }
}

// Each line must be one whole message with its stamp, and 4 threads with 200 messages each give
// 800 lines. A message torn by another thread would break the pattern or the count.
TEST(LogFile, MessagesOfSeveralThreadsDoNotMix)
{
    CLogFile log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                LogPrintf(&log, "thread %d message %d\n", t, i);
        });
    for (auto& th : threads)
        th.join();
    std::istringstream lines(log.GetText());
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        ++count;
        EXPECT_TRUE(Matches(line, std::string(kStamp) + R"(thread \d message \d+)")) << line;
    }
    EXPECT_EQ(800, count);
}

TEST(LogFile, ExternLogPassesTextOnAsIs)
{
    CLogFile target;
    CExternLog ext(&target);
    // The text is not used as a format, so %s stays as it is. The three numbers do not show up in
    // the output.
    ext.Printf(1, 2, 3, "100%s done\n");
    EXPECT_TRUE(Matches(target.GetText(), std::string(kStamp) + "100%s done\n"));
}

// The result stays valid for nine further calls; the tenth one after it gets the same buffer again
// and overwrites the text.
TEST(LogFile, TempFormatRotatesTenBuffers)
{
    char* first = TempFormat("%d", 0);
    for (int i = 1; i < 10; ++i)
        EXPECT_NE(first, TempFormat("%d", i));
    EXPECT_STREQ("0", first);
    EXPECT_EQ(first, TempFormat("again"));
}

TEST(LogFile, HeaderNamesTheRealArchitecture)
{
    CLogFile log;
    WriteLogHeader(&log, "Tickwell 3D Screensaver", "1.0.0", "Dec 14 2026", "05:10:00", "abc123");
    std::string stamp(kStamp);
    // Each of the three header lines carries a stamp of its own.
    EXPECT_TRUE(Matches(log.GetText(), stamp + "Tickwell 3D Screensaver 1.0.0 \\(Dec 14 2026 05:10:00\\)\n" + stamp +
                                           "Architecture: x64\n" + stamp + "Build Hash: abc123\n"))
        << log.GetText();
}
