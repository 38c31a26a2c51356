// The run, nothing and password modes of the real screensaver file.
#include "ProgramHarness.h"

#include <fstream>
#include <sstream>

using namespace harness;

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunMode : public ProgramTest
{
};
}

TEST_F(RunMode, StartsTheRendererBesideItAndWaitsForIt)
{
    const std::string folder = MakeInstall("beside", true);
    // Started from a third folder, so the renderer's folder in the record cannot simply be
    // inherited from the test.
    const std::string other = WorkingFolder() + "elsewhere";
    CreateDirectoryA(other.c_str(), nullptr);
    Start(folder + "Tickwell 3D Screensaver.scr", "/s", other);
    EXPECT_EQ(0, WaitForExit()) << "0, whatever the renderer's own exit code";
    // The record exists: the screensaver file ended after the renderer.
    const std::string record = ReadFile(folder + "launch-record.txt");
    // The last character is cut off because MakeInstall's path ends in a backslash and the
    // recorded current folder does not.
    EXPECT_EQ("\"" + folder + "Tickwell 3D Screensaver.exe\"\n" + folder.substr(0, folder.size() - 1) + "\n", record)
        << "quoted path as the whole command line; the renderer's folder as current folder";
}

TEST_F(RunMode, TheInstallationFolderIsTheCurrentFolder)
{
    const std::string folder = MakeInstall("withapppath", true);
    const std::string install = WorkingFolder() + "install dir";
    CreateDirectoryA(install.c_str(), nullptr);
    // This folder holds no renderer: the one beside the screensaver file still runs, but with
    // AppPath as its current folder.
    SetValue("AppPath", install);
    Start(folder + "Tickwell 3D Screensaver.scr", "-S");
    EXPECT_EQ(0, WaitForExit());
    const std::string record = ReadFile(folder + "launch-record.txt");
    EXPECT_EQ("\"" + folder + "Tickwell 3D Screensaver.exe\"\n" + install + "\n", record);
}

TEST_F(RunMode, TheRendererIsFoundThroughAppPath)
{
    const std::string folder = MakeInstall("lonely1", false);
    const std::string install = MakeInstall("installed", true);
    SetValue("AppPath", install.substr(0, install.size() - 1));
    Start(folder + "Tickwell 3D Screensaver.scr", "/s", folder);
    EXPECT_EQ(0, WaitForExit());
    EXPECT_NE("", ReadFile(install + "launch-record.txt"));
}

TEST_F(RunMode, NoRendererAnywhereShowsTheMessage)
{
    const std::string folder = MakeInstall("lonely2", false);
    const std::string empty = WorkingFolder() + "empty";
    CreateDirectoryA(empty.c_str(), nullptr);
    SetValue("AppPath", empty);
    Start(folder + "Tickwell 3D Screensaver.scr", "/s", folder);
    HWND box = FindDialog("Error!");
    ASSERT_NE(nullptr, box);
    bool found = false;
    // The message is the text of one of the box's child windows, so all of them are looked
    // through.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        found = found || Text(child) == "Can't find the main file! Please reinstall screensaver.";
    EXPECT_TRUE(found);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0, WaitForExit());
}

TEST_F(RunMode, NothingAndPasswordEndAtOnce)
{
    for (const char* arguments : {"/t", "/T 1234", "/a 1234"})
    {
        Start(SCREENSAVER_FILE, arguments);
        EXPECT_EQ(0, WaitForExit()) << arguments;
        // Start overwrites the handle without closing it, so each round closes its own. Setting it
        // to null keeps TearDown from closing the last one twice.
        CloseHandle(m_hProcess);
        m_hProcess = nullptr;
    }
}
