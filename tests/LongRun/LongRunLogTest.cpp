// The log over a long run with a persistent fault: a failure logged every
// frame leaves one line and its count, and the file (with its copy in
// memory) stops at its stated size with a closing line.

#include "Engine/Log.h"
#include "LogText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// The file as text: it is written in text mode, so its lines end in CR LF.
std::string ReadLogFile(const char* path)
{
    std::string text = ReadTestFile(path);
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    return plain;
}

// Each letter a line of its own.
std::string Lines(const std::string& letters)
{
    std::string lines;
    for (char letter : letters)
        lines += std::string(1, letter) + "\n";
    return lines;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
}  // namespace

TEST(LongRunLog, AFailureRepeatedEveryFrameLeavesOneLineWithItsCount)
{
    CLogFile log;
    ASSERT_TRUE(log.Open("repeated.log"));
    LogPrintf(&log, "Rendering started\n");
    for (int i = 0; i < 100000; ++i)
        LogPrintf(&log, "Failed to set render target: %s\n", "D3DERR_INVALIDCALL");
    // The count is on disk at every moment, not only when the run of
    // repeats ends.
    const std::string during = ReadLogFile("repeated.log");
    EXPECT_NE(std::string::npos, during.find("The message above was repeated 99999 more times.\n")) << during;
    LogPrintf(&log, "Rendering ended\n");
    log.Close();

    EXPECT_LT(ReadTestFile("repeated.log").size(), CLogFile::kDefaultSizeLimit);
    const std::string text = ReadLogFile("repeated.log");
    EXPECT_LT(text.size(), 200u) << text;
    EXPECT_EQ(1u, CountOf(text, "Failed to set render target: D3DERR_INVALIDCALL\n")) << text;
    EXPECT_EQ(1u, CountOf(text, "The message above was repeated 99999 more times.\n")) << text;
    EXPECT_LT(text.find("Rendering started"), text.find("Failed to set render target"));
    EXPECT_LT(text.find("repeated 99999"), text.find("Rendering ended"));
    // The copy in memory keeps each message, but only the latest ones.
    const std::string copy = log.GetText();
    EXPECT_LE(copy.size(), CLogFile::kDefaultSizeLimit);
    EXPECT_EQ(copy.size() - std::string("Rendering ended\n").size(), copy.rfind("Rendering ended\n"));
    EXPECT_GT(CountOf(copy, "Failed to set render target: D3DERR_INVALIDCALL\n"), 10000u);
}

TEST(LongRunLog, RepeatsCountOnlyWhileTheMessageIsTheSame)
{
    CLogFile log;
    ASSERT_TRUE(log.Open("counts.log"));
    LogPrintf(&log, "A\n");
    LogPrintf(&log, "A\n");
    LogPrintf(&log, "B\n");
    LogPrintf(&log, "A\n");
    LogPrintf(&log, "part ");
    LogPrintf(&log, "A\n");  // the end of another line
    LogPrintf(&log, "A\n");
    log.Close();
    const std::string text = ReadLogFile("counts.log");
    EXPECT_EQ(4u, CountOf(text, "A\n")) << text;
    EXPECT_EQ(1u, CountOf(text, "repeated 1 more time.\n")) << text;
    EXPECT_EQ(1u, CountOf(text, "B\n"));
}

TEST(LongRunLog, RoundsOfSeveralMessagesFoldAndNothingNewIsLost)
{
    // Each message a letter; the file as it stands after the last one (the
    // log still open), without time stamps.
    const struct
    {
        const char* name;
        std::string messages;
        int rounds;  // the messages repeated this many times
        std::string file;
    } cases[] = {
        // A failure of every frame that alternates with another line.
        {"alternating", "XE", 10000, "X\nE\nThe 2 lines above were repeated 9999 more times.\n"},
        // A round cut short: what it had written stays, then the new line.
        {"cut short", "XEXEXZ", 1, "X\nE\nThe 2 lines above were repeated 1 more time.\nX\nZ\n"},
        // No round is ever complete: written as it came.
        {"no round", "ABACAD", 1, "A\nB\nA\nC\nA\nD\n"},
        // A repeat inside a longer round: the count line is one of its lines.
        {"nested", "XXY", 3,
         "X\nThe message above was repeated 1 more time.\nY\nThe 3 lines above were repeated 2 more times.\n"},
        // A one-off line in a run of rounds: written, and the run folds again.
        {"one-off", "XEXEZXEXEXE", 1,
         "X\nE\nThe 2 lines above were repeated 1 more time.\nZ\nX\nE\nX\nE\nThe 2 lines above were repeated 1 more "
         "time.\n"},
        // Rounds longer than the window are not folded.
        {"too long", "ABCDEFGHI", 2, Lines("ABCDEFGHIABCDEFGHI")},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string path = "rounds" + std::to_string(index++) + ".log";
        CLogFile log;
        ASSERT_TRUE(log.Open(path.c_str()));
        for (int round = 0; round < c.rounds; ++round)
            for (char letter : c.messages)
                LogPrintf(&log, "%c\n", letter);
        EXPECT_EQ(c.file, WithoutTimeStamps(ReadLogFile(path.c_str()))) << c.name;
        // The copy in memory holds every message.
        EXPECT_EQ(c.messages.size() * static_cast<size_t>(c.rounds), CountOf(log.GetText(), "\n")) << c.name;
        log.Close();
    }
}

TEST(LongRunLog, TheFileStopsAtItsSizeLimitWithAClosingLine)
{
    CLogFile log;
    ASSERT_TRUE(log.Open("full.log"));
    LogPrintf(&log, "First message\n");
    // About 40 bytes a line: well past the limit of 4 MB.
    for (int i = 0; i < 130000; ++i)
        LogPrintf(&log, "Frame %d: sound %d failed\n", i, i % 7);
    log.Close();
    // The file on disk, CR LF and all, stays within the limit.
    const size_t size = ReadTestFile("full.log").size();
    EXPECT_LE(size, CLogFile::kDefaultSizeLimit);
    EXPECT_GT(size, CLogFile::kDefaultSizeLimit - 300);
    const std::string text = ReadLogFile("full.log");
    EXPECT_EQ(0u, text.find(text.substr(0, 16) + "First message\n"));
    const std::string closing = "Log size limit of 4194304 bytes reached: later messages are not written.\n";
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(closing, text.substr(text.size() - closing.size()));
    EXPECT_EQ(1u, CountOf(text, "Log size limit"));
    // The copy in memory stays within the size too, holding the latest
    // messages.
    const std::string copy = log.GetText();
    EXPECT_LE(copy.size(), CLogFile::kDefaultSizeLimit);
    EXPECT_NE(std::string::npos, copy.find("Frame 129999: sound " + std::to_string(129999 % 7) + " failed\n"));
}
