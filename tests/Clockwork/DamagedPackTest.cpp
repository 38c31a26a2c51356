// The renderer program with a scene pack it cannot make the screensaver
// from (damaged, empty, with records that cannot be built, without a part
// the screensaver needs): it refuses the pack with a log line that says
// what is wrong, and starts itself again to tell the user to reinstall,
// instead of drawing part of a scene or a black screen. Each program is a
// copy of the shipped renderer with only its scene-pack resource replaced;
// the same copy with the intact pack draws the clockwork, so a refusal
// comes from the pack and nothing else.
#include "PictureFile.h"
#include "ProgramWait.h"
#include "RendererProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace
{
const char* const kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
const char* const kPackResource = "TICKWELL.SSS";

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
            WaitForSingleObject(process, TestCommon::kHangLimitMs);
            CloseHandle(process);
        }
}

// The language of every copy of the pack resource in a program file.
std::vector<WORD> PackLanguages(const std::string& exe)
{
    std::vector<WORD> languages;
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return languages;
    EnumResourceLanguagesA(
        module, reinterpret_cast<LPCSTR>(RT_RCDATA), kPackResource,
        [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR data) -> BOOL {
            reinterpret_cast<std::vector<WORD>*>(data)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(module);
    return languages;
}

// The pack resource of a program file; false when it has none.
bool ReadPackResource(const std::string& exe, std::string* bytes)
{
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    HRSRC found = FindResourceA(module, kPackResource, reinterpret_cast<LPCSTR>(RT_RCDATA));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (data)
        bytes->assign(data, SizeofResource(module, found));
    FreeLibrary(module);
    return data != nullptr;
}

// Sets the size of the pack resource in the program file's resource
// directory. The handle FindResource gives for a file loaded as data points
// at the resource's data entry in the view of the file, so its place in the
// view is its place in the file.
bool SetPackResourceSize(const std::string& exe, DWORD size)
{
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    const char* view = reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR(3));
    HRSRC found = FindResourceA(module, kPackResource, reinterpret_cast<LPCSTR>(RT_RCDATA));
    const LONG offset = found ? static_cast<LONG>(reinterpret_cast<const char*>(found) - view) : -1;
    FreeLibrary(module);
    if (offset < 0)
        return false;
    HANDLE file = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = SetFilePointer(file, offset + offsetof(IMAGE_RESOURCE_DATA_ENTRY, Size), nullptr, FILE_BEGIN) !=
                        INVALID_SET_FILE_POINTER &&
                    WriteFile(file, &size, sizeof(size), &written, nullptr) && written == sizeof(size);
    CloseHandle(file);
    return ok;
}

// A copy of the shipped renderer, named exeName in the folder, whose scene
// pack is the file's bytes: every other byte of the program is the shipped
// one. Empty on success, else what failed.
std::string MakeRendererWithPack(const std::string& folder, const std::string& exeName, const std::string& packFile)
{
    const std::string exe = FullPath(folder + "\\" + exeName);
    if (!CopyFileA(FullPath(RENDERER_EXE).c_str(), exe.c_str(), FALSE))
        return "the renderer could not be copied";
    const std::string pack = ReadTestFile(FullPath(packFile));
    const std::vector<WORD> languages = PackLanguages(exe);
    if (languages.empty())
        return "the renderer has no scene pack resource";
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update)
        return "BeginUpdateResource failed: " + std::to_string(GetLastError());
    // UpdateResource takes no data of no bytes: an empty pack is written as
    // one byte, and its size set to 0 afterwards.
    char none[1] = {0};
    char* data = pack.empty() ? none : const_cast<char*>(pack.data());
    const DWORD size = pack.empty() ? 1 : static_cast<DWORD>(pack.size());
    for (WORD language : languages)
        if (!UpdateResourceA(update, reinterpret_cast<LPCSTR>(RT_RCDATA), kPackResource, language, data, size))
        {
            EndUpdateResourceA(update, TRUE);
            return "UpdateResource failed: " + std::to_string(GetLastError());
        }
    if (!EndUpdateResourceA(update, FALSE))
        return "EndUpdateResource failed: " + std::to_string(GetLastError());
    if (pack.empty() && !SetPackResourceSize(exe, 0))
        return "the pack resource's size could not be set to 0";
    std::string written;
    if (!ReadPackResource(exe, &written) || written != pack)
        return "the program's pack resource is not the pack file (" + std::to_string(written.size()) + " of " +
               std::to_string(pack.size()) + " bytes)";
    return std::string();
}

// One run of a renderer made by MakeRendererWithPack: its exit code (999
// when it stopped making progress and was ended), the box it showed and the
// log it wrote into the folder.
struct SRun
{
    DWORD dwExitCode = 999;
    bool bBox = false;
    std::string strCaption;
    std::string strBoxTexts;
    std::string strDesktop;  // what the desktop held when no box came
    std::string strLog;  // lines ending in "\n"
};

SRun RunRendererWithPack(const std::string& folder, const std::string& exeName, const std::string& arguments)
{
    SRun run;
    CRegistryValue logs("LogsRootDir", FullPath(folder));
    CRegistryValue quality("GraphicsQuality", "", kSettingsKey);
    CRegistryValue level("AntialisingLevel", "", kSettingsKey);
    const std::string exe = FullPath(folder + "\\" + exeName);
    std::string commandLine = "\"" + exe + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        FullPath(folder).c_str(), &startup, &process))
    {
        run.strDesktop = "the program did not start";
        return run;
    }

    // A refusal's message comes from the instance the program starts in its
    // place; the first one ends meanwhile. Without a refusal the program
    // ends without a box. Both are watched as the program and what it
    // started, the second also once the first has ended.
    TestCommon::CProgressWatch watch(process.dwProcessId);
    auto gone = [&] {
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 && ProcessesNamed(exeName).empty();
    };
    HWND box = nullptr;
    while (!(box = FindProgramsBox(exeName)) && !gone() && watch.Progressing())
        Sleep(100);
    if (box)
    {
        run.bBox = true;
        char caption[256] = {};
        GetWindowTextA(box, caption, sizeof(caption));
        run.strCaption = caption;
        run.strBoxTexts = MessageBoxTexts(box);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    else
        run.strDesktop = DescribeDesktop(exeName);
    run.dwExitCode = TestCommon::ProgramExitCode(process.hProcess);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Let the second instance end before the log is read.
    while (!ProcessesNamed(exeName).empty() && watch.Progressing())
        Sleep(100);
    EndProgramsLeft(exeName);
    // The log is written in text mode: its lines end in "\r\n".
    for (char c : ReadTestFile(folder + "\\Tickwell.log"))
        if (c != '\r')
            run.strLog += c;
    return run;
}

std::string PackFile(const char* name)
{
    return std::string(BAD_PACKS_DIR) + "/" + name;
}

struct SBadPack
{
    const char* name;                  // the case, the folder and the program's name
    const char* pack;                  // file of BAD_PACKS_DIR
    std::vector<const char*> lines;    // in the log
    std::vector<const char*> absent;   // not in the log
};

const char* const kLacks = "Scene pack tickwell.SSS lacks what the screensaver needs: ";
}  // namespace

class BadScenePack : public ::testing::TestWithParam<SBadPack>
{
};

TEST_P(BadScenePack, IsRefusedWithWhatIsWrongAndTheReinstallMessage)
{
    const SBadPack& c = GetParam();
    MakeEmptyTestFolder(c.name);
    const std::string exeName = std::string(c.name) + ".exe";
    ASSERT_EQ("", MakeRendererWithPack(c.name, exeName, PackFile(c.pack)));
    const SRun run = RunRendererWithPack(c.name, exeName, "/TESTINGMODE=1,2,1");

    ASSERT_TRUE(run.bBox) << "no message box\n" << run.strDesktop << "log:\n" << run.strLog;
    EXPECT_EQ("Error!", run.strCaption);
    EXPECT_NE(std::string::npos, run.strBoxTexts.find("Can't find the resource file! Please reinstall screensaver."))
        << run.strBoxTexts;
    EXPECT_EQ(1u, run.dwExitCode);
    for (const char* line : c.lines)
        EXPECT_NE(std::string::npos, run.strLog.find(line)) << line << "\n" << run.strLog;
    for (const char* line : c.absent)
        EXPECT_EQ(std::string::npos, run.strLog.find(line)) << line << "\n" << run.strLog;
    EXPECT_NE(std::string::npos, run.strLog.find("FAILED to load the built-in scene\n")) << run.strLog;
    // Nothing was set up from what was read.
    EXPECT_EQ(std::string::npos, run.strLog.find("Init cameras")) << run.strLog;
    DeleteFileA((std::string(c.name) + "\\" + exeName).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Packs, BadScenePack,
    ::testing::Values(
        // Cut short in the second material.
        SBadPack{"TruncatedPack", "truncated.SSS",
                 {"Scene pack tickwell.SSS is damaged: Scene.material[1] at byte ", "runs past the end",
                  "FAILED to parse scene file: tickwell.SSS\n"},
                 {kLacks}},
        // The second material's name is longer than its material.
        SBadPack{"FlippedBitPack", "flipped.SSS",
                 {"Scene pack tickwell.SSS is damaged: Scene.material[1].name at byte ", "runs past the end",
                  "FAILED to parse scene file: tickwell.SSS\n"},
                 {kLacks}},
        // No byte at all: a valid, empty message, which holds nothing the
        // screensaver needs.
        SBadPack{"EmptyPack", "empty.SSS",
                 {"Scene pack tickwell.SSS is empty: no textures, materials, lights, objects or cameras\n",
                  "Scene pack tickwell.SSS lacks what the screensaver needs: object \"Arrow_hour01\", object "
                  "\"Arrow_min01\", object \"Arrow_sec01\", object \"Arrow_data01\", object \"Arrow_day01\", object "
                  "\"Arrow_hour01shadow\", object \"Arrow_min01shadow\", object \"Arrow_sec_shadow01\", object "
                  "\"W_moondisk01\", camera \"MainCamera01\", camera \"Camera01\", camera \"Camera01_01\", object "
                  "\"Camera_dummy01_01\", object \"Water01\", material \"Water 01\"\n"},
                 {"is damaged", "FAILED to parse"}},
        // Whole and parsed, but two objects index past their vertices:
        // each is named, and the pack is refused before anything is built.
        SBadPack{"DamagedObjectsPack", "damaged.SSS",
                 {"Scene file tickwell.SSS: object Arrow_min01 refused: mesh frame 0, mesh 0: index 65535 (entry 0) "
                  "is not below the vertex count ",
                  "Scene file tickwell.SSS: object W_moondisk01 refused: mesh frame 0, mesh 0: index 65535 (entry 0) "
                  "is not below the vertex count ",
                  "Scene pack tickwell.SSS is damaged: records that cannot be built\n"},
                 {kLacks}},
        // Whole and buildable, without a clock hand, the first viewpoint and
        // the water.
        SBadPack{"LackingPartsPack", "lacking.SSS",
                 {"Scene pack tickwell.SSS lacks what the screensaver needs: object \"Arrow_sec01\", camera "
                  "\"Camera01_01\", object \"Water01\", material \"Water 01\"\n"},
                 {"is damaged", "refused:", "FAILED to parse"}}),
    [](const ::testing::TestParamInfo<SBadPack>& info) { return std::string(info.param.name); });

// The shipped renderer with its own pack put in the same way draws the
// clockwork: what the copies refuse is their pack.
TEST(IntactScenePack, TheRendererMadeTheSameWayDrawsTheClockwork)
{
    MakeEmptyTestFolder("IntactPack");
    ASSERT_EQ("", MakeRendererWithPack("IntactPack", "IntactPack.exe", INTACT_PACK));
    const SRun run = RunRendererWithPack("IntactPack", "IntactPack.exe", "/TESTINGMODE=1,3,1");

    EXPECT_EQ(0u, run.dwExitCode) << run.strLog;
    EXPECT_FALSE(run.bBox) << run.strCaption << "\n" << run.strBoxTexts;
    for (const char* line : {"Init cameras", "InitWater end."})
        EXPECT_NE(std::string::npos, run.strLog.find(line)) << line << "\n" << run.strLog;
    for (const char* bad : {"FAILED to find suitable effect", "FAILED to load", "FAILED to parse", "refused", "lacks",
                            "not found.", "Failed to init"})
        EXPECT_EQ(std::string::npos, run.strLog.find(bad)) << bad << "\n" << run.strLog;
    const TestCommon::SPictureFigures figures = TestCommon::MeasurePicture("IntactPack\\Tickwell01.jpg");
    EXPECT_GT(figures.dCovered, 0.7);
    EXPECT_GT(figures.dBrightness, 60.0);
    EXPECT_GT(figures.uColours, 300u);
    DeleteFileA("IntactPack\\IntactPack.exe");
}
