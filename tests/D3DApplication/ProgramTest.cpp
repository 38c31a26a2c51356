// The framework in a program of its own (FrameworkTestApp): started as a
// process, waited for while it makes progress, judged by its exit code, its
// log file and its testing-mode screenshots.
#include "LogText.h"
#include "PictureFile.h"
#include "ProgramWait.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
class CProgram
{
public:
    // Starts the program in a fresh folder of the working folder.
    CProgram(const std::string& folder, const std::string& arguments) : m_strFolder(folder)
    {
        MakeEmptyTestFolder(folder);
        char exe[MAX_PATH], directory[MAX_PATH];
        GetFullPathNameA(FRAMEWORK_TEST_APP_EXE, MAX_PATH, exe, nullptr);
        GetFullPathNameA(folder.c_str(), MAX_PATH, directory, nullptr);
        std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                                    &m_Process) != FALSE;
    }
    ~CProgram()
    {
        if (m_bStarted)
        {
            Wait();
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // Waits for the end (a program that stops making progress is ended and
    // reported by its exit code 999).
    DWORD Wait()
    {
        if (!m_bStarted)
            return 0xFFFFFFFF;
        return TestCommon::ProgramExitCode(m_Process.hProcess);
    }
    bool Started() const { return m_bStarted; }
    HANDLE Handle() const { return m_Process.hProcess; }
    // The log file's text without time stamps, its line ends as "\n" (it
    // is written in text mode).
    std::string Log() const
    {
        std::string text = ReadTestFile(m_strFolder + "\\FrameworkTestApp.log");
        std::string lines;
        for (char c : text)
            if (c != '\r')
                lines += c;
        return WithoutTimeStamps(lines);
    }
    std::string File(const std::string& name) const { return m_strFolder + "\\" + name; }

private:
    std::string m_strFolder;
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(S_OK, m_Device.Create(64, 64)) << m_Device.GetError(); }

    // The screenshot after n frames of the fixed-step clock: 400x300, the
    // background colour, the quad where the clocks put it.
    void CheckScreenshot(const std::string& file, int frames)
    {
        SCOPED_TRACE(file);
        TestCommon::CPixels picture;
        ASSERT_TRUE(TestCommon::LoadPictureFile(m_Device.GetDevice(), file, picture));
        EXPECT_EQ(400u, picture.uWidth);
        EXPECT_EQ(300u, picture.uHeight);
        const double t = frames * static_cast<double>(0.04f);  // the clock's own steps
        const int x = 40 * static_cast<int>(std::floor(t + 0.5));
        const int y = 100 + 10 * static_cast<int>(t);
        EXPECT_TRUE(TestCommon::ColorNear(0xE02020, picture.At(x + 16, y + 16), 16))
            << x << "," << y << " " << TestCommon::ColorText(picture.At(x + 16, y + 16));
        for (auto point : {std::pair<int, int>{5, 5}, {395, 295}, {x + 16, y - 10}, {x - 10, y + 16}, {x + 42, y + 16}})
            if (point.first >= 0 && point.second >= 0)
                EXPECT_TRUE(TestCommon::ColorNear(0x203060, picture.At(point.first, point.second), 16))
                << point.first << "," << point.second << " " << TestCommon::ColorText(picture.At(point.first, point.second));
    }

    TestCommon::CTestDevice m_Device;
};
}

TEST_F(ProgramTest, RunsFramesUnderTheCapAndEndsCleanly)
{
    CProgram program("normal", "--frames=40");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(0u, program.Wait());
    std::string log = program.Log();
    EXPECT_EQ(1, Count(log, "Using device: HAL")) << log;
    EXPECT_EQ(1, Count(log, "Release m_pd3dDevice\n"));
    EXPECT_EQ(1, Count(log, "FinalCleanup\n"));
    EXPECT_EQ(1, Count(log, "Test program: Run returned 0 after 40 frames\n"));
    EXPECT_EQ(0, Count(log, "Message box"));
    EXPECT_EQ(0, Count(log, "Error in "));
    // Without the outside screensaver manager nothing of it is found.
    EXPECT_EQ(0, Count(log, "PM: Found"));

    int frames = 0, presents = 0;
    unsigned elapsed = 0;
    double cap = 0;
    size_t at = log.find("Test program: 40 frames");
    ASSERT_NE(std::string::npos, at) << log;
    ASSERT_EQ(4, std::sscanf(log.c_str() + at, "Test program: %d frames, %d presents in %u ms, cap %lf", &frames,
                             &presents, &elapsed, &cap));
    EXPECT_TRUE(cap == 25.0 || cap == 30.0) << cap;
    // One frame rendered ahead, presented when the cap allows: about one
    // present per frame, never faster than the cap.
    EXPECT_GE(presents, 38);
    EXPECT_LE(presents, 40);
    EXPECT_GE(elapsed * cap / 1000.0 + 2.0, presents) << elapsed << " ms for " << presents << " presents";
}

TEST_F(ProgramTest, ALostDeviceIsResetAndTheRunGoesOn)
{
    CProgram program("lost", "--frames=30 --lose-device-at=10");
    EXPECT_EQ(0u, program.Wait());
    std::string log = program.Log();
    EXPECT_EQ(1, Count(log, "Test program: device lost at frame 10\n")) << log;
    EXPECT_EQ(1, Count(log, "Test program: device reset\n"));
    EXPECT_EQ(0, Count(log, "FAILED to reset device"));
    EXPECT_EQ(1, Count(log, "Test program: Run returned 0 after 30 frames\n"));
}

TEST_F(ProgramTest, TestingModeSavesNumberedScreenshots)
{
    CProgram program("testing", "/x /TESTINGMODE=3,2,1");
    EXPECT_EQ(0u, program.Wait());
    std::string log = program.Log();
    EXPECT_EQ(1, Count(log, "Test program: Run returned 0 after 100 frames\n")) << log;
    EXPECT_EQ(1, Count(log, "FinalCleanup\n"));
    CheckScreenshot(program.File("FrameworkTestApp01.jpg"), 50);
    CheckScreenshot(program.File("FrameworkTestApp02.jpg"), 75);
    CheckScreenshot(program.File("FrameworkTestApp03.jpg"), 100);
    EXPECT_FALSE(FileExists(program.File("FrameworkTestApp04.jpg")));
}

TEST_F(ProgramTest, TwoTestingRunsSaveTheSamePicture)
{
    CProgram first("same1", "/TESTINGMODE=1,1,0");
    EXPECT_EQ(0u, first.Wait());
    CProgram second("same2", "/TESTINGMODE=1,1,0");
    EXPECT_EQ(0u, second.Wait());
    std::string a = ReadTestFile(first.File("FrameworkTestApp01.jpg"));
    std::string b = ReadTestFile(second.File("FrameworkTestApp01.jpg"));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    CheckScreenshot(first.File("FrameworkTestApp01.jpg"), 25);
}

TEST_F(ProgramTest, ADelayOrIntervalOfZeroStillRendersAFrameForEachScreenshot)
{
    // Each screenshot is the picture of a frame drawn for it, never a back
    // buffer that was already presented.
    CProgram program("nodelay", "/TESTINGMODE=2,0,1");
    EXPECT_EQ(0u, program.Wait());
    EXPECT_EQ(1, Count(program.Log(), "Test program: Run returned 0 after 26 frames\n")) << program.Log();
    CheckScreenshot(program.File("FrameworkTestApp01.jpg"), 1);
    CheckScreenshot(program.File("FrameworkTestApp02.jpg"), 26);

    CProgram nointerval("nointerval", "/TESTINGMODE=3,1,0");
    EXPECT_EQ(0u, nointerval.Wait());
    EXPECT_EQ(1, Count(nointerval.Log(), "Test program: Run returned 0 after 27 frames\n")) << nointerval.Log();
    CheckScreenshot(nointerval.File("FrameworkTestApp01.jpg"), 25);
    CheckScreenshot(nointerval.File("FrameworkTestApp02.jpg"), 26);
    CheckScreenshot(nointerval.File("FrameworkTestApp03.jpg"), 27);
}

TEST_F(ProgramTest, AskedForScreenshotIsTheFrameDrawnBeforeItIsPresented)
{
    char pictures[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, TRUE));
    const std::string file = std::string(pictures) + "\\FrameworkTestApp Screenshot 01.jpg";
    DeleteFileA(file.c_str());
    CProgram program("asked", "/TESTINGMODE=1,2,0 --screenshot-at=30");
    EXPECT_EQ(0u, program.Wait());
    // The picture of frame 30, not black and not the presented frame before.
    CheckScreenshot(file, 30);
    DeleteFileA(file.c_str());
}

TEST_F(ProgramTest, NoScreenshotsRenderNothing)
{
    CProgram program("none", "/TESTINGMODE=0,3,3");
    EXPECT_EQ(0u, program.Wait());
    std::string log = program.Log();
    EXPECT_EQ(1, Count(log, "Test program: Run returned 0 after 0 frames\n")) << log;
    EXPECT_EQ(1, Count(log, "FinalCleanup\n"));
    EXPECT_FALSE(FileExists(program.File("FrameworkTestApp01.jpg")));
}

TEST_F(ProgramTest, ClosingTheWindowEndsTestingModeAtOnce)
{
    CProgram program("closed", "/TESTINGMODE=3,2,1 --frames=10");
    EXPECT_EQ(1u, program.Wait());
    std::string log = program.Log();
    EXPECT_EQ(1, Count(log, "Test program: Run returned 1 after 10 frames\n")) << log;
    EXPECT_EQ(1, Count(log, "FinalCleanup\n"));
    EXPECT_FALSE(FileExists(program.File("FrameworkTestApp01.jpg")));
}

// Testing-mode values a run cannot take: a delay or interval past an hour of
// simulated time leaves the switch unread, with the line of any other bad
// value, and the program runs as it would without it (here until its window
// closes); values at the limit start testing mode. A screenshot count past
// 1000 is cut to 1000, and the log says so. More than 1000 forced device
// resets leave their switch unread.
TEST_F(ProgramTest, TestingModeValuesPastTheirLimitsAreIgnoredOrCut)
{
    struct TCase
    {
        const char* Folder;
        const char* Arguments;
        DWORD ExitCode;
        const char* Logged;   // the switch's line, or none
        const char* Testing;  // the test program's line on the testing mode it runs, or none
        const char* RunLine;
    };
    const TCase cases[] = {
        {"delay", "/TESTINGMODE=1,2147483647,1 --frames=5", 0,
         "Command line: \"/TESTINGMODE=1,2147483647,1\" ignored: /TESTINGMODE= takes 3 whole numbers separated by "
         "commas up to 2147483647, 3600 and 3600\n",
         nullptr, "Test program: Run returned 0 after 5 frames\n"},
        {"interval", "/TESTINGMODE=2,1,3601 --frames=5", 0,
         "Command line: \"/TESTINGMODE=2,1,3601\" ignored: /TESTINGMODE= takes 3 whole numbers separated by commas up "
         "to 2147483647, 3600 and 3600\n",
         nullptr, "Test program: Run returned 0 after 5 frames\n"},
        // Testing mode ends with 1 when its window is closed.
        {"atlimit", "/TESTINGMODE=2,3600,3600 --frames=5", 1, nullptr,
         "Test program: testing mode, 2 screenshots, the first after 3600 s, then every 3600 s\n",
         "Test program: Run returned 1 after 5 frames\n"},
        {"count", "/TESTINGMODE=2147483647,0,0 --frames=3", 1,
         "Command line: /TESTINGMODE= asks for 2147483647 screenshots; only the first 1000 are taken\n",
         "Test program: testing mode, 1000 screenshots, the first after 0 s, then every 0 s\n",
         "Test program: Run returned 1 after 3 frames\n"},
        // Forced resets past 1000 would take hours (the reset count once
        // overflowed into a loop that never ended): the switch is left unread.
        {"resets", "/TESTINGMODE=2,3600,3600 /TESTRESETS=2147483647 --frames=3", 1,
         "Command line: \"/TESTRESETS=2147483647\" ignored: /TESTRESETS= takes a whole number up to 1000\n",
         "Test program: testing mode, 2 screenshots, the first after 3600 s, then every 3600 s\n",
         "Test program: Run returned 1 after 3 frames\n"},
        // The hand-over test switches act in every mode: past a minute a
        // frame or a minute of shutdown the program would seem never to end.
        {"slowframes", "/TESTINGMODE=2,3600,3600 /TESTSLOWFRAMES=2147483647 --frames=3", 1,
         "Command line: \"/TESTSLOWFRAMES=2147483647\" ignored: /TESTSLOWFRAMES= takes a whole number up to 60000\n",
         "Test program: testing mode, 2 screenshots, the first after 3600 s, then every 3600 s\n",
         "Test program: Run returned 1 after 3 frames\n"},
        {"slowshutdown", "/TESTINGMODE=2,3600,3600 /TESTSLOWSHUTDOWN=60001 --frames=3", 1,
         "Command line: \"/TESTSLOWSHUTDOWN=60001\" ignored: /TESTSLOWSHUTDOWN= takes a whole number up to 60000\n",
         "Test program: testing mode, 2 screenshots, the first after 3600 s, then every 3600 s\n",
         "Test program: Run returned 1 after 3 frames\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Arguments);
        CProgram program(c.Folder, c.Arguments);
        EXPECT_EQ(c.ExitCode, program.Wait());
        const std::string log = program.Log();
        if (c.Logged)
        {
            EXPECT_EQ(1, Count(log, c.Logged)) << log;
        }
        else
        {
            EXPECT_EQ(0, Count(log, "Command line:")) << log;
        }
        EXPECT_EQ(c.Testing ? 1 : 0, Count(log, c.Testing ? c.Testing : "Test program: testing mode")) << log;
        EXPECT_EQ(1, Count(log, c.RunLine)) << log;
        EXPECT_EQ(0, Count(log, "Message box")) << log;
    }
}

TEST_F(ProgramTest, FatalStartUpFailuresEndWithTheirCodes)
{
    struct TCase
    {
        const char* Arguments;
        DWORD ExitCode;
        const char* LogPart;
    };
    const TCase cases[] = {
        {"--no-direct3d", 0x80004005,
         "Message box \"Framework test program\": Could not initialize Direct3D. You may\nwant to check"},
        {"--no-adapters", 0x82000005,
         "Message box \"Framework test program\": No hardware-accelerated Direct3D devices were found.\nPlease refer "
         "to https://www.quorvane.com/support\n\nThis screensaver will now exit.\n"},
        {"--no-adapters", 0x82000005, "No hardware-accelerated Direct3D devices\n"},
        {"--fail=initapp", 0x80004004, "Error in Startup.cpp, line "},
        {"--fail=device", 0x8876086A, "Can't CreateDevice: D3DERR_NOTAVAILABLE!\n"},
        {"--fail=outofvideomemory", 0x8876017C,
         "Message box \"Framework test program\": Not enough video memory for selected mode.\n\nThis screensaver "
         "will now exit.\n"},
        {"--fail=objects", 0x8007000E, "Message box \"Framework test program\": Not enough memory.\n"},
        {"--fail=objects", 0x8007000E, "Error: InitDeviceObjects FAILED!\n"},
    };
    for (const TCase& c : cases)
    {
        CProgram program("failure", c.Arguments);
        EXPECT_EQ(c.ExitCode, program.Wait()) << c.Arguments;
        std::string log = program.Log();
        EXPECT_EQ(1, Count(log, c.LogPart)) << c.Arguments << "\n" << log;
        EXPECT_EQ(0, Count(log, "Test program: Run returned")) << c.Arguments;
    }
}

TEST_F(ProgramTest, TheScreensaverManagerSwitchesTheMonitorOffAndInputBringsItBack)
{
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer");
    HANDLE start = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event start timer");
    HANDLE restart = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event restart timer");
    HANDLE powerOff = CreateEventA(nullptr, TRUE, TRUE, "Quorvane screensaver manager event monitor power off");
    {
        CProgram program("manager", "--frames=40 --monitor-timeout=600 --input-after-off");
        ASSERT_TRUE(program.Started());
        auto set = [](HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
        EXPECT_TRUE(TestCommon::WaitForProgram(program.Handle(), [&] { return set(stop); }))
            << "the monitor was not switched off";
        ResetEvent(powerOff);
        EXPECT_TRUE(TestCommon::WaitForProgram(program.Handle(), [&] { return set(start); }))
            << "input did not bring it back";
        EXPECT_EQ(0u, program.Wait());
        std::string log = program.Log();
        for (const char* line :
             {"PM: Found m_hMonitorPowerTimerStopEvent\n", "PM: Found m_hMonitorPowerTimerStartEvent\n",
              "PM: Found m_hMonitorPowerTimerRestartEvent\n", "PM: Found m_hMonitorPowerOffEvent\n",
              "PM: MonitorPowerOffTimeOut: 600\n", "PM: m_hMonitorPowerOffEvent is signaling\n",
              "PM: sending SC_MONITORPOWER\n", "Test program: monitor power broadcast refused\n", "Test program: monitor off\n", "PM: monitor power on\n",
              "Test program: Run returned 0 after 40 frames\n"})
            EXPECT_LE(1, Count(log, line)) << line << log;
    }
    for (HANDLE h : {stop, start, restart, powerOff})
        CloseHandle(h);
}
