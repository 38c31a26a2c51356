#include "Engine/SystemUtils.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
const char* const kProgram = "launch dir\\echo args.exe";

// What the helper wrote, once it appears (up to 20 s).
std::string WaitForOutput(const std::string& path)
{
    for (int i = 0; i < 200; ++i)
    {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return ReadTestFile(path);
        Sleep(100);
    }
    return "(no output)";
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
