// The renderer program in testing mode, with keys and mouse moves posted to
// its window once its first frame is drawn: which end the screensaver
// (exit code 1, a log line) and which do not (exit code 0).
#include "PictureFile.h"
#include "ProgramWait.h"
#include "RendererProgram.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

namespace
{
class CRendererRun
{
public:
    // The program of the build, or the one given, run in the folder (emptied
    // first).
    CRendererRun(const std::string& folder, const std::string& arguments, const char* program = TICKWELL_RENDERER_EXE)
    {
        DeleteFileA(RendererLogPath().c_str());
        MakeEmptyTestFolder(folder);
        char exe[MAX_PATH], directory[MAX_PATH];
        GetFullPathNameA(program, MAX_PATH, exe, nullptr);
        GetFullPathNameA(folder.c_str(), MAX_PATH, directory, nullptr);
        std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                                    &m_Process) != FALSE;
    }
    ~CRendererRun()
    {
        if (!m_bStarted)
            return;
        // A run the test did not wait for (it stopped half-way) is ended.
        if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
        {
            TerminateProcess(m_Process.hProcess, 999);
            WaitForSingleObject(m_Process.hProcess, TestCommon::kHangLimitMs);
        }
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
    }

    // Waits until the log tells that the first frame was drawn; the
    // program's window then. Null when the program ended or stopped making
    // progress first.
    HWND WaitForFirstFrame()
    {
        HWND window = nullptr;
        if (!m_bStarted)
            return nullptr;
        const bool drawn = TestCommon::WaitForProgram(m_Process.hProcess, [&] {
            if (ReadTestFile(RendererLogPath()).find("Total video memory used:") != std::string::npos)
                window = FindProcessWindow(m_Process.dwProcessId, "Direct3D Window", nullptr);
            return window != nullptr;
        });
        return drawn && WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT ? window : nullptr;
    }
    // The exit code (999: it stopped making progress and was ended).
    DWORD Wait()
    {
        if (!m_bStarted)
            return 0xFFFFFFFF;
        return TestCommon::ProgramExitCode(m_Process.hProcess);
    }
    bool Started() const { return m_bStarted; }
    HANDLE Handle() const { return m_Process.hProcess; }

private:
    CDefaultRendererLog m_Log;  // made before the process starts, kept until it has ended
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A testing-mode run long enough for the posted input to arrive: one
// screenshot after 3 simulated seconds: the input arrives within the first
// frames after it is posted.
const char kRun[] = "/TESTINGMODE=1,3,1";

struct KeyCase
{
    const char* label;
    UINT message;
    WPARAM key;
    DWORD exitCode;
    const char* logLine;  // expected in the log, or null for "no input ended it"
};

TEST(RendererInput, KeysAndButtonsThatEndTheScreensaverAndThoseThatDoNot)
{
    const KeyCase cases[] = {
        {"a letter", WM_KEYDOWN, 'Z', 1, "Key 0x5A ends the screensaver"},
        {"a mouse button", WM_LBUTTONDOWN, MK_LBUTTON, 1, "Key 0x01 ends the screensaver"},
        {"F1 shows the help", WM_KEYDOWN, VK_F1, 0, nullptr},
        {"M mutes", WM_KEYDOWN, 'M', 0, nullptr},
        {"Print Screen", WM_KEYDOWN, VK_SNAPSHOT, 0, nullptr},
        // F is not a command key unless EnableShowFPS is "1".
        {"F without EnableShowFPS", WM_KEYDOWN, 'F', 1, "Key 0x46 ends the screensaver"},
        // S: RendererInput.SOpensTheSettingsProgram.
    };
    int index = 0;
    for (const KeyCase& c : cases)
    {
        CRendererRun run("run" + std::to_string(index++), kRun);
        ASSERT_TRUE(run.Started()) << c.label;
        HWND window = run.WaitForFirstFrame();
        ASSERT_NE(nullptr, window) << c.label;
        PostMessageA(window, c.message, c.key, 0);
        EXPECT_EQ(c.exitCode, run.Wait()) << c.label;
        const std::string log = ReadTestFile(RendererLogPath());
        if (c.logLine)
            EXPECT_NE(std::string::npos, log.find(c.logLine)) << c.label;
        else
            EXPECT_EQ(0u, Count(log, "ends the screensaver")) << c.label;
        // The first frame's memory report, once per run.
        EXPECT_EQ(1u, Count(log, "Total video memory used:")) << c.label;
        EXPECT_NE(std::string::npos, log.find("Deleting resources completed")) << c.label;
    }
}

// A value under the renderer's settings key for the life of the object;
// what was there before is put back.
class CSettingsValue
{
public:
    CSettingsValue(const char* name, const std::string& text) : m_strName(name)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr);
        char old[256] = {};
        DWORD size = sizeof(old), type = 0;
        m_bHadValue = RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
                      ERROR_SUCCESS;
        if (m_bHadValue)
            m_strOld.assign(old, size);
        RegSetValueExA(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size()));
    }
    ~CSettingsValue()
    {
        if (m_bHadValue)
            RegSetValueExA(m_hKey, m_strName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(m_strOld.data()),
                           static_cast<DWORD>(m_strOld.size()));
        else
            RegDeleteValueA(m_hKey, m_strName.c_str());
        RegCloseKey(m_hKey);
    }
    CSettingsValue(const CSettingsValue&) = delete;
    CSettingsValue& operator=(const CSettingsValue&) = delete;

private:
    static constexpr const char* kKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
    std::string m_strName;
    std::string m_strOld;
    bool m_bHadValue = false;
    HKEY m_hKey = nullptr;
};

// Posts two mouse moves once the first frame is drawn; the exit code.
DWORD RunWithMouseMoves(const std::string& folder, LPARAM first, LPARAM second)
{
    CRendererRun run(folder, kRun);
    HWND window = run.WaitForFirstFrame();
    if (!window)
        return 0xFFFFFFFF;
    PostMessageA(window, WM_MOUSEMOVE, 0, first);
    PostMessageA(window, WM_MOUSEMOVE, 0, second);
    return run.Wait();
}

TEST(RendererInput, MouseMovesEndOnlyWhenAllowedAndThePositionChanges)
{
    // By default ("DisableOnMouseActivate" 1) moving the mouse does nothing.
    EXPECT_EQ(0u, RunWithMouseMoves("move-default", MAKELPARAM(200, 100), MAKELPARAM(260, 140)));
    EXPECT_EQ(std::string::npos, ReadTestFile(RendererLogPath()).find("Mouse move ends the screensaver"));

    CSettingsValue allowed("DisableOnMouseActivate", "2: 0");
    EXPECT_EQ(0u, RunWithMouseMoves("move-same", MAKELPARAM(200, 100), MAKELPARAM(200, 100)));
    EXPECT_EQ(1u, RunWithMouseMoves("move-changed", MAKELPARAM(200, 100), MAKELPARAM(201, 100)));
    EXPECT_NE(std::string::npos, ReadTestFile(RendererLogPath()).find("Mouse move ends the screensaver"));
}

// The texts of a dialog's direct children, one line each.
std::string ChildTexts(HWND dialog)
{
    std::string texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        char text[2048] = {};
        GetWindowTextA(child, text, sizeof(text));
        texts += std::string(text) + "\n";
    }
    return texts;
}

// S ends the screensaver, and once its window has closed the settings
// program starts: from the system folder, else from the renderer's own
// folder, where the build leaves both programs. Where neither holds it, the
// user is told so and where it was looked for.
TEST(RendererInput, SOpensTheSettingsProgram)
{
    const std::string build = FullPath(TICKWELL_RENDERER_EXE);
    const std::string alone = FullPath("settings-alone") + "\\Tickwell 3D Screensaver.exe";
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string inSystem = std::string(system) + "\\Tickwell 3D Screensaver.scr";
    const std::string beside = build.substr(0, build.rfind('\\') + 1) + "Tickwell 3D Screensaver.scr";
    const std::string besideAlone = alone.substr(0, alone.rfind('\\') + 1) + "Tickwell 3D Screensaver.scr";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(inSystem.c_str())) << "nothing installs it in the test";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(beside.c_str())) << "the build leaves it beside the renderer";
    MakeEmptyTestFolder("settings-alone");
    ASSERT_TRUE(CopyFileA(build.c_str(), alone.c_str(), FALSE));

    struct SettingsCase
    {
        const char* label;
        std::string program;
        bool bFromRenderer;       // the window belongs to the renderer (else to the settings program)
        const char* caption;      // the window that appears
        std::string text;         // part of its children's texts
        std::string logLine;
        WPARAM close;             // the button that closes it
    } cases[] = {
        {"the settings program beside the renderer", build, false, "Tickwell 3D Screensaver 1.0 Configuration",
         "Run at Windows startup", "Opening settings window: " + beside + " ... succeeded", IDCANCEL},
        {"no settings program anywhere", alone, true, "Error!",
         "Can't find the settings program! Please reinstall screensaver.\n\n" + inSystem + "\n" + besideAlone,
         "Opening settings window: not found in " + inSystem + ", " + besideAlone, IDOK},
    };
    int index = 0;
    for (const SettingsCase& c : cases)
    {
        CRendererRun run("settings" + std::to_string(index++), kRun, c.program.c_str());
        HWND window = run.WaitForFirstFrame();
        ASSERT_NE(nullptr, window) << c.label;
        PostMessageA(window, WM_KEYDOWN, 'S', 0);
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        HWND shown = WaitForDialog(run.Handle(), c.caption, c.bFromRenderer ? processId : 0);
        ASSERT_NE(nullptr, shown) << c.label;
        EXPECT_NE(std::string::npos, ChildTexts(shown).find(c.text)) << c.label << ":\n" << ChildTexts(shown);
        PostMessageA(shown, WM_COMMAND, c.close, 0);
        EXPECT_EQ(1u, run.Wait()) << c.label;
        const std::string log = ReadTestFile(RendererLogPath());
        EXPECT_NE(std::string::npos, log.find("Key 0x53 ends the screensaver")) << c.label;
        EXPECT_NE(std::string::npos, log.find(c.logLine)) << c.label << ":\n" << log;
    }
}

TEST(RendererInput, PTakesAScreenshotIntoThePicturesFolder)
{
    char pictures[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, TRUE));
    const std::string first = std::string(pictures) + "\\Tickwell Screenshot 01.jpg";
    DeleteFileA(first.c_str());
    {
        CRendererRun run("screenshot", kRun);
        HWND window = run.WaitForFirstFrame();
        ASSERT_NE(nullptr, window);
        PostMessageA(window, WM_KEYDOWN, 'P', 0);
        EXPECT_EQ(0u, run.Wait());
    }
    const std::string picture = ReadTestFile(first);
    EXPECT_GT(picture.size(), 1000u);
    EXPECT_EQ(std::string("\xFF\xD8", 2), picture.substr(0, 2));
    // The picture is the scene as drawn, not a presented (black) buffer. The
    // key arrives during the start-up fade, so the scene is still dark: the
    // framework's program test compares the pixels with the frame drawn.
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(64, 64)) << device.GetError();
    TestCommon::CPixels pixels;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), first, pixels));
    EXPECT_EQ(1024u, pixels.uWidth);
    EXPECT_EQ(768u, pixels.uHeight);
    size_t lit = 0;
    for (uint32_t pixel : pixels.data)
        if ((pixel & 0xF0F0F0) != 0)
            ++lit;
    EXPECT_GT(lit, pixels.data.size() / 100) << lit << " of " << pixels.data.size() << " pixels are not black";
    DeleteFileA(first.c_str());
}
}  // namespace

namespace
{
TEST(RendererResources, LogoIsBuiltInAsResource104)
{
    char exe[MAX_PATH];
    GetFullPathNameA(TICKWELL_RENDERER_EXE, MAX_PATH, exe, nullptr);
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(104), MAKEINTRESOURCEA(10));  // RT_RCDATA
    ASSERT_NE(nullptr, resource);
    const DWORD size = SizeofResource(module, resource);
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    ASSERT_NE(nullptr, data);
    EXPECT_GT(size, 10000u);
    EXPECT_EQ(0xFF, data[0]);
    EXPECT_EQ(0xD8, data[1]);
    FreeLibrary(module);
}
}  // namespace
