// The renderer's memory over a long testing-mode run: it renders 5,000 frames
// at the lowest quality, and the private memory committed in its address
// space at the end lies within 1 MB of where it stood after frame 500. The
// program logs its memory figures every 500 frames; the test prints them.

#include "RendererProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
const char* const kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
constexpr unsigned long long kMegabyte = 1024 * 1024;
// Wine's software rasteriser takes about 100 ms a frame here (most of it per
// draw call, not per pixel: a small screen is hardly faster), so 5,000 frames
// need minutes, more on a loaded machine; a program that has made no
// progress for this long has hung and is ended.
constexpr DWORD kWaitMilliseconds = 300 * 1000;

struct CMemoryFigures
{
    unsigned long long privateBytes = 0;
    unsigned long long workingSet = 0;
    unsigned long long committed = 0;
};

// The figures of the log's "Process memory after frame N" line.
std::optional<CMemoryFigures> MemoryAfterFrame(const std::string& log, int frame)
{
    const std::string head = "Process memory after frame " + std::to_string(frame) + ": ";
    const size_t at = log.find(head);
    if (at == std::string::npos)
        return std::nullopt;
    CMemoryFigures figures;
    if (std::sscanf(log.c_str() + at + head.size(),
                    "%llu private bytes, %llu working set bytes, %llu committed private bytes", &figures.privateBytes,
                    &figures.workingSet, &figures.committed) != 3)
        return std::nullopt;
    return figures;
}

void Print(int frame, const CMemoryFigures& figures)
{
    printf("After frame %d: %llu private bytes (%.2f MB), %llu working set bytes, %llu committed private bytes "
           "(%.2f MB)\n",
           frame, figures.privateBytes, figures.privateBytes / double(kMegabyte), figures.workingSet,
           figures.committed, figures.committed / double(kMegabyte));
}
}  // namespace

TEST(LongRunMemory, CommittedMemoryAfter5000FramesStaysWithin1MBOfFrame500)
{
    MakeEmptyTestFolder("run");
    DWORD code = 0;
    {
        CRegistryValue logs("LogsRootDir", FullPath("run"));
        CRegistryValue quality("GraphicsQuality", "2: 0", kSettingsKey);
        CRegistryValue level("AntialisingLevel", "", kSettingsKey);
        // 200 simulated seconds at 25 frames a second: 5,000 frames and one
        // screenshot at the end.
        code = RunRenderer("run", "/TESTINGMODE=1,200,0", kWaitMilliseconds);
    }
    const std::string log = ReadTestFile("run\\Tickwell.log");
    EXPECT_EQ(0u, code) << log;
    const std::optional<CMemoryFigures> first = MemoryAfterFrame(log, 500);
    const std::optional<CMemoryFigures> last = MemoryAfterFrame(log, 5000);
    ASSERT_TRUE(first && last) << log;
    for (int frame = 500; frame <= 5000; frame += 500)
        if (const std::optional<CMemoryFigures> figures = MemoryAfterFrame(log, frame))
            Print(frame, *figures);
    RecordProperty("PrivateBytesAfterFrame500", std::to_string(first->privateBytes));
    RecordProperty("PrivateBytesAfterFrame5000", std::to_string(last->privateBytes));
    RecordProperty("CommittedBytesAfterFrame500", std::to_string(first->committed));
    RecordProperty("CommittedBytesAfterFrame5000", std::to_string(last->committed));
    // What the program keeps is judged by the memory committed in its address
    // space: under Wine the private-bytes counter also holds the host's
    // software rasteriser, whose own buffers come and go by tens of
    // megabytes between frames (it is printed above for the record).
    EXPECT_GT(first->committed, 0u);
    EXPECT_LE(last->committed, first->committed + kMegabyte);
    EXPECT_GE(last->committed + kMegabyte, first->committed);
}
