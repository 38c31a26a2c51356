// The renderer program with a damaged scene pack built in: it refuses the
// pack with a log line that names the damaged field and its byte, and starts
// itself again to tell the user to reinstall, instead of drawing whatever
// part of the scene came before the damage.
#include "RendererProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace
{
struct SDamagedPack
{
    const char* exe;
    const char* folder;
    const char* where;  // the field the log names
};

std::string MessageBoxTexts(HWND box)
{
    std::string texts;
    EnumChildWindows(
        box,
        [](HWND window, LPARAM data) -> BOOL {
            char text[512] = {};
            GetWindowTextA(window, text, sizeof(text));
            *reinterpret_cast<std::string*>(data) += std::string(text) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}
}  // namespace

class DamagedPack : public ::testing::TestWithParam<SDamagedPack>
{
};

TEST_P(DamagedPack, IsRefusedWithWhereItIsDamagedAndTheReinstallMessage)
{
    const SDamagedPack& pack = GetParam();
    MakeEmptyTestFolder(pack.folder);
    CRegistryValue logs("LogsRootDir", FullPath(pack.folder));

    char exe[MAX_PATH];
    GetFullPathNameA(pack.exe, MAX_PATH, exe, nullptr);
    std::string commandLine = "\"" + std::string(exe) + "\" /TESTINGMODE=1,2,1";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               FullPath(pack.folder).c_str(), &startup, &process));

    // The message comes from the instance the program starts in its place.
    HWND box = nullptr;
    for (int i = 0; i < 600 && !box; ++i)
    {
        box = FindWindowA("#32770", "Error!");
        if (!box)
            Sleep(100);
    }
    std::string texts = box ? MessageBoxTexts(box) : std::string();
    if (box)
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    DWORD code = 999;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 999);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    ASSERT_NE(nullptr, box) << "no message box";
    EXPECT_NE(std::string::npos, texts.find("Can't find the resource file! Please reinstall screensaver.")) << texts;
    EXPECT_EQ(1u, code);
    // Let the second instance end before the log is read.
    for (int i = 0; i < 100 && FindWindowA("#32770", "Error!"); ++i)
        Sleep(100);

    const std::string log = ReadTestFile(std::string(pack.folder) + "\\Tickwell.log");
    const std::string damaged = std::string("Scene pack tickwell.SSS is damaged: ") + pack.where + " at byte ";
    EXPECT_NE(std::string::npos, log.find(damaged)) << log;
    EXPECT_NE(std::string::npos, log.find("runs past the end")) << log;
    EXPECT_NE(std::string::npos, log.find("FAILED to parse scene file: tickwell.SSS")) << log;
    EXPECT_NE(std::string::npos, log.find("FAILED to load the built-in scene")) << log;
    // Nothing was set up from the part that was read.
    EXPECT_EQ(std::string::npos, log.find("Init cameras")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Packs, DamagedPack,
    ::testing::Values(SDamagedPack{TRUNCATED_PACK_EXE, "truncated", "Scene.material[1]"},
                      SDamagedPack{FLIPPED_PACK_EXE, "flipped", "Scene.material[1].name"}),
    [](const ::testing::TestParamInfo<SDamagedPack>& info) { return std::string(info.param.folder); });
