// The renderer program with a damaged scene pack built in: it refuses the
// pack with a log line that names the damaged field and its byte, and starts
// itself again to tell the user to reinstall, instead of drawing whatever
// part of the scene came before the damage.
#include "RendererProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <string>
#include <vector>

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

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every running process whose program file has this name.
std::set<DWORD> ProcessesNamed(const std::string& name)
{
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (_stricmp(entry.szExeFile, name.c_str()) == 0)
            ids.insert(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

struct STopWindow
{
    HWND hWnd;
    DWORD dwProcess;
    std::string strClass;
    std::string strCaption;
};

std::vector<STopWindow> TopWindows()
{
    std::vector<STopWindow> windows;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            STopWindow top = {window, 0, {}, {}};
            GetWindowThreadProcessId(window, &top.dwProcess);
            char text[256] = {};
            GetClassNameA(window, text, sizeof(text));
            top.strClass = text;
            GetWindowTextA(window, text, sizeof(text));
            top.strCaption = text;
            reinterpret_cast<std::vector<STopWindow>*>(data)->push_back(top);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The shown dialog box of a process running this program, whatever its
// caption says: the caption is checked apart, so that a wrong one is not
// taken for a box that never came. A box is filled in before it is shown.
HWND FindProgramsBox(const std::string& exeName)
{
    const std::set<DWORD> programs = ProcessesNamed(exeName);
    for (const STopWindow& top : TopWindows())
        if (top.strClass == "#32770" && programs.count(top.dwProcess) && IsWindowVisible(top.hWnd))
            return top.hWnd;
    return nullptr;
}

std::string DescribeDesktop(const std::string& exeName)
{
    std::string text = "processes running " + exeName + ":";
    for (DWORD id : ProcessesNamed(exeName))
        text += " " + std::to_string(id);
    text += "\ntop-level windows:\n";
    for (const STopWindow& top : TopWindows())
        text += "  process " + std::to_string(top.dwProcess) + " class \"" + top.strClass + "\" caption \"" +
                top.strCaption + "\"" + (IsWindowVisible(top.hWnd) ? " visible" : "") + "\n";
    return text;
}

// Whatever is left of the program (its second instance above all) must not
// outlive the test: it would hold the test's output open and keep CTest
// waiting for it.
void EndProgramsLeft(const std::string& exeName)
{
    for (DWORD id : ProcessesNamed(exeName))
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id))
        {
            TerminateProcess(process, 998);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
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
    const std::string exeName = FileNameOf(exe);
    HWND box = nullptr;
    for (int i = 0; i < 600 && !box; ++i)
    {
        box = FindProgramsBox(exeName);
        if (!box)
            Sleep(100);
    }
    const std::string desktop = box ? std::string() : DescribeDesktop(exeName);
    char caption[256] = {};
    if (box)
        GetWindowTextA(box, caption, sizeof(caption));
    std::string texts = box ? MessageBoxTexts(box) : std::string();
    if (box)
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    DWORD code = 999;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 999);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Let the second instance end before the log is read.
    for (int i = 0; i < 100 && !ProcessesNamed(exeName).empty(); ++i)
        Sleep(100);
    EndProgramsLeft(exeName);

    const std::string log = ReadTestFile(std::string(pack.folder) + "\\Tickwell.log");
    ASSERT_NE(nullptr, box) << "no message box\n" << desktop << "log:\n" << log;
    EXPECT_STREQ("Error!", caption);
    EXPECT_NE(std::string::npos, texts.find("Can't find the resource file! Please reinstall screensaver.")) << texts;
    EXPECT_EQ(1u, code);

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
