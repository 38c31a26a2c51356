#include "Engine/SystemUtils.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <set>
#include <vector>

namespace
{
const char* const kProgram = "launch dir\\echo args.exe";

// Adds to the family the processes its members started (this test's
// process is its first member; a member that has ended stays one, so that
// what it started is still found) and returns one of them that runs, 0 when
// none does.
DWORD RunningStarted(std::set<DWORD>& family)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::vector<PROCESSENTRY32> processes;
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof(process);
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process))
        processes.push_back(process);
    CloseHandle(snapshot);
    DWORD running = 0;
    for (bool grown = true; grown;)
    {
        grown = false;
        for (const PROCESSENTRY32& entry : processes)
            if (entry.th32ProcessID != GetCurrentProcessId() && family.count(entry.th32ParentProcessID))
            {
                grown |= family.insert(entry.th32ProcessID).second;
                running = entry.th32ProcessID;
            }
    }
    return running;
}

// What the helper wrote (it writes the whole file at once), once it has
// written it: waited for while a program this test started runs and makes
// progress.
std::string WaitForOutput(const std::string& path)
{
    const auto written = [&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; };
    std::set<DWORD> family = {GetCurrentProcessId()};
    while (!written())
    {
        const DWORD started = RunningStarted(family);
        if (!started)
            return written() ? ReadTestFile(path) : "(no output)";  // none runs any more
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, started);
        if (!process)
        {
            Sleep(20);  // it has just ended
            continue;
        }
        TestCommon::WaitForProgram(process, written);
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        CloseHandle(process);
        if (!ended && !written())
            return "(no output)";  // it stopped making progress
    }
    return ReadTestFile(path);
}

class LaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeEmptyTestFolder("launch dir");
        ASSERT_TRUE(CopyFileA(ECHO_ARGS_EXE, kProgram, FALSE));
    }
};
}

TEST_F(LaunchTest, StartsAProgramWithBlanksInItsPath)
{
    ASSERT_TRUE(LaunchProgram(kProgram, "\"launch dir\\direct.txt\" second", false));
    EXPECT_EQ("argc=3\nargv0=launch dir\\echo args.exe\nargv1=launch dir\\direct.txt\nargv2=second\n",
              WaitForOutput("launch dir\\direct.txt"));
}

TEST_F(LaunchTest, WithoutAProgramTheArgumentsAreTheCommandLine)
{
    ASSERT_TRUE(LaunchProgram("", "\"launch dir\\echo args.exe\" \"launch dir\\line.txt\"", false));
    EXPECT_EQ("argc=2\nargv0=launch dir\\echo args.exe\nargv1=launch dir\\line.txt\n",
              WaitForOutput("launch dir\\line.txt"));
}

TEST_F(LaunchTest, StartsThroughTheShell)
{
    ASSERT_TRUE(LaunchProgram(kProgram, "\"launch dir\\shell.txt\"", true));
    std::string output = WaitForOutput("launch dir\\shell.txt");
    EXPECT_NE(std::string::npos, output.find("argc=2\n")) << output;
    EXPECT_NE(std::string::npos, output.find("argv1=launch dir\\shell.txt\n")) << output;
}

TEST_F(LaunchTest, MissingProgramsAreNotStarted)
{
    EXPECT_FALSE(LaunchProgram("launch dir\\missing.exe", "x", false));
    EXPECT_FALSE(LaunchProgram("launch dir\\missing.exe", "", true));
    EXPECT_FALSE(LaunchProgram("", "", false));
    EXPECT_FALSE(LaunchProgram("launch \"dir\\echo args.exe", "x", false));
}
