// The renderer program under Wine: testing mode, the log file and its
// switches, damaged shapes of the settings key, log folders that cannot take
// the log, and two real instances meeting through the named objects (as
// screensavers, as wallpapers over the stand-in shell, a screensaver beside
// the wallpaper, and a screensaver waiting for its settings program).
#include "DesktopTestSupport.h"
#include "LogText.h"
#include "ProgramWait.h"
#include "RendererProgram.h"
#include "ScreenPixels.h"
#include "StandInShell.h"
#include "TestFiles.h"
#include "TestRegistryKey.h"

#include "Engine/SingleInstance.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Saves named values of a key (64-bit view) and puts them back.
class CValuesGuard
{
public:
    CValuesGuard(const std::string& path, std::vector<std::string> names) : m_strPath(path)
    {
        for (const std::string& name : names)
            m_Saved.push_back({name, Read(name)});
    }
    ~CValuesGuard()
    {
        for (const auto& [name, value] : m_Saved)
            if (value)
                Set(name, *value);
            else
                Remove(name);
    }
    CValuesGuard(const CValuesGuard&) = delete;
    CValuesGuard& operator=(const CValuesGuard&) = delete;

    std::optional<std::string> Read(const std::string& name) const
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return std::nullopt;
        char data[4096];
        DWORD size = sizeof(data), type = 0;
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS || type != REG_SZ)
            return std::nullopt;
        return std::string(data, size);
    }
    void Set(const std::string& name, const std::string& text) const
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_strPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()));
        RegCloseKey(key);
    }
    void Remove(const std::string& name) const
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strPath.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            return;
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }

private:
    std::string m_strPath;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

class CRenderer
{
public:
    // Starts the program in a folder of the working folder (made empty
    // first unless keep is set).
    // With a copy name the program runs as a copy of that name in the
    // folder.
    CRenderer(const std::string& folder, const std::string& arguments, bool keep = false,
              const std::string& copyName = std::string())
    {
        if (!keep)
            MakeEmptyTestFolder(folder);
        char exe[MAX_PATH], directory[MAX_PATH];
        GetFullPathNameA(RENDERER_EXE, MAX_PATH, exe, nullptr);
        if (!copyName.empty())
        {
            const std::string copy = folder + "\\" + copyName;
            CopyFileA(exe, copy.c_str(), FALSE);
            GetFullPathNameA(copy.c_str(), MAX_PATH, exe, nullptr);
        }
        GetFullPathNameA(folder.c_str(), MAX_PATH, directory, nullptr);
        std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted = CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                                    &m_Process) != FALSE;
    }
    ~CRenderer()
    {
        if (m_bStarted)
        {
            // One the test did not wait for (it stopped half-way) is ended.
            if (Running())
            {
                TerminateProcess(m_Process.hProcess, 999);
                WaitForSingleObject(m_Process.hProcess, TestCommon::kHangLimitMs);
            }
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
    }
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    bool Started() const { return m_bStarted; }
    // The exit code once the program has ended, by itself or brought about
    // by the others (instances that end it); one that stopped making
    // progress while they did too is ended and reported as 999.
    DWORD Wait(const std::vector<HANDLE>& others = {})
    {
        return TestCommon::ProgramExitCode(m_Process.hProcess, others);
    }
    bool Running() { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD ProcessId() const { return m_Process.dwProcessId; }
    HANDLE Handle() const { return m_Process.hProcess; }

private:
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
};

// The log file's text without its time stamps.
std::string LogText(const std::string& path)
{
    std::string text = ReadTestFile(path);
    std::string lines;
    for (char c : text)
        if (c != '\r')
            lines += c;
    return WithoutTimeStamps(lines);
}

std::string LogOf(const std::string& folder)
{
    return LogText(folder + "\\Tickwell.log");
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Waits until the log file holds the line, true when it does and the
// program still runs; false when the program ended or stopped making
// progress first.
bool WaitForLogFileLine(CRenderer& program, const std::string& path, const std::string& line)
{
    return TestCommon::WaitForProgram(program.Handle(),
                                      [&] { return LogText(path).find(line) != std::string::npos; }) &&
           program.Running();
}

// The same for the usual log file in the folder.
bool WaitForLogLine(CRenderer& program, const std::string& folder, const std::string& line)
{
    return WaitForLogFileLine(program, folder + "\\Tickwell.log", line);
}

// The line a new instance writes about the one it took over from: found only
// in the new instance's log.
std::string HandOverLine(const char* mode, DWORD processId, bool byForce)
{
    return std::string("Another ") + mode + " instance (process " + std::to_string(processId) +
           (byForce ? ") made no progress after the quit request: it was ended by force"
                    : ") was asked to quit and shut down by itself in ");
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool MutexExists(const char* name)
{
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

class ProgramTest : public ::testing::Test
{
protected:
    ProgramTest()
    {
        m_Settings.Remove("ShowFPS");
        m_Settings.Remove("WidescreenMode");
        m_Maker.Remove("DisableLogging");
        MakeEmptyTestFolder("logs");
        m_Maker.Set("LogsRootDir", FullPath("logs"));
    }

    CValuesGuard m_Maker{"Software\\Quorvane", {"LogsRootDir", "DisableLogging", "EnableShowFPS"}};
    CValuesGuard m_Settings{"Software\\Quorvane\\Tickwell 3D Screensaver", {"ShowFPS", "WidescreenMode"}};
};
}

TEST_F(ProgramTest, TestingModeEndsWithZeroAScreenshotAndTheStartUpLog)
{
    CRenderer program("testing", "/TESTINGMODE=1,1,1");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(0u, program.Wait());

    const std::string picture = ReadTestFile("testing\\Tickwell01.jpg");
    ASSERT_GT(picture.size(), 2u);
    EXPECT_EQ('\xFF', picture[0]);
    EXPECT_EQ('\xD8', picture[1]);

    const std::string log = LogOf("logs");
    EXPECT_EQ(0u, log.find("Tickwell 3D Screensaver 1.0 (")) << log.substr(0, 200);
    for (const char* line : {"Architecture: x64\n", "Build Hash: tickwell_1\n", "Installation directory: ",
                             "Reading m_Settings\n", "Monitor ", "Sound initialization completed\n",
                             "Deleting resources...\n", "Releasing managers\n", "Deleting resources completed\n",
                             "Release m_pd3dDevice\n", "Release m_pD3D\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    // Nothing was toggled: nothing is written back.
    EXPECT_FALSE(m_Settings.Read("ShowFPS"));
    EXPECT_FALSE(m_Settings.Read("WidescreenMode"));
}

TEST_F(ProgramTest, DisableLoggingNeedsExactlyOne)
{
    m_Maker.Set("DisableLogging", "1");
    {
        CRenderer program("nolog", "/TESTINGMODE=1,0,1");
        EXPECT_EQ(0u, program.Wait());
    }
    EXPECT_FALSE(Exists("logs\\Tickwell.log"));
    EXPECT_TRUE(Exists("nolog\\Tickwell01.jpg"));

    m_Maker.Set("DisableLogging", "1 ");
    {
        CRenderer program("withlog", "/TESTINGMODE=1,0,1");
        EXPECT_EQ(0u, program.Wait());
    }
    EXPECT_TRUE(Exists("logs\\Tickwell.log"));
}

TEST_F(ProgramTest, ASecondInstanceAsksTheFirstToQuitAndRuns)
{
    CRenderer first("first", "");
    ASSERT_TRUE(first.Started());
    // The first instance holds the mutex from its start and draws once its
    // start-up log is complete: the second comes once it has drawn.
    const bool ready = TestCommon::WaitForProgram(first.Handle(), [] {
        const std::string log = LogOf("logs");
        return MutexExists("Quorvane Screensaver mutex") &&
               log.find("Sound initialization completed\n") != std::string::npos &&
               log.find("Total video memory used:") != std::string::npos;
    });
    ASSERT_TRUE(ready && first.Running()) << "the first instance did not start";

    CRenderer second("second", "/TESTINGMODE=1,1,1");
    ASSERT_TRUE(second.Started());
    // Asked through its quit event, the first instance shuts down normally
    // (a forced end would give kForcedEndExitCode).
    EXPECT_EQ(0u, first.Wait({second.Handle()}));
    EXPECT_EQ(0u, second.Wait());
    EXPECT_TRUE(Exists("second\\Tickwell01.jpg"));
    EXPECT_FALSE(MutexExists("Quorvane Screensaver mutex"));
}

TEST_F(ProgramTest, AScreensaverInstanceSetsTheWallpapersPauseEvent)
{
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, "Quorvane Animated Wallpaper pause event");
    ASSERT_NE(nullptr, pause);
    {
        CRenderer program("pause", "/TESTINGMODE=1,0,1");
        EXPECT_EQ(0u, program.Wait());
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pause, 0));
    CloseHandle(pause);
}

TEST_F(ProgramTest, AnInstanceThatCannotBeDisplacedMakesTheStartFail)
{
    // The mutex is held by this test on a thread of its own, which answers
    // no quit request and cannot be ended as a renderer.
    struct Holder
    {
        HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    } holder;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            Holder* h = static_cast<Holder*>(p);
            HANDLE mutex = CreateMutexA(nullptr, TRUE, "Quorvane Screensaver mutex");
            SetEvent(h->held);
            WaitForSingleObject(h->release, INFINITE);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            return 0;
        },
        &holder, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.held, TestCommon::kHangLimitMs));

    const DWORD start = GetTickCount();
    DeleteFileA("logs\\Tickwell.log");
    DeleteFileA("logs\\Tickwell.screensaver.log");
    {
        // The blocked start ends only a holder that a record names as a
        // process of its own file name, and none names this one; a copy of
        // a name of its own keeps it apart from the other programs all the
        // same.
        CRenderer program("blocked", "/TESTINGMODE=1,0,1", false, "Blocked Tickwell Screensaver.exe");
        EXPECT_EQ(1u, program.Wait());
    }
    // One second for the quit request, the liveness time without a record,
    // then ten tries half a second apart.
    EXPECT_GE(GetTickCount() - start, 5500u);
    // Nothing was shown. The usual log file is left to the instances that
    // claim; the start's own log says what it found and why it gives up.
    EXPECT_FALSE(Exists("blocked\\Tickwell01.jpg"));
    EXPECT_FALSE(Exists("logs\\Tickwell.log"));
    const std::string log = LogText("logs\\Tickwell.screensaver.log");
    EXPECT_EQ(0u, log.find("This screensaver start could not take the claim from the instance that holds it: it "
                           "writes its log to \"" +
                           FullPath("logs\\Tickwell.screensaver.log") + "\", and \"" + FullPath("logs\\Tickwell.log") +
                           "\" is left to the instance that runs\nTickwell 3D Screensaver 1.0 ("))
        << log;
    EXPECT_NE(std::string::npos, log.find("Another screensaver instance made no progress after the quit request, and "
                                          "no record named its process: none was ended\nThis screensaver start gives "
                                          "up (exit code 1): the claim is still held "))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Total video memory used:")) << log;

    SetEvent(holder.release);
    WaitForSingleObject(thread, TestCommon::kHangLimitMs);
    CloseHandle(thread);
    CloseHandle(holder.held);
    CloseHandle(holder.release);
}

TEST_F(ProgramTest, SeveralStartsAtOnceLeaveOneInstanceAndEachLogSaysWhatHappened)
{
    // The running instance stops making progress in its shutdown (a driver
    // that does not let go). Two starts ask it to quit, three seconds apart.
    // It is ended by force, and one start takes the claim and runs. The
    // other, which asked the first too, gives up with exit code 1 and says
    // why in a log of its own; the log of the one that runs says how the
    // first went. On a busy machine the later start can come only once the
    // earlier one has ended the first and claimed: it then asks that one to
    // quit in its turn, as any start asks the instance it finds, and that
    // one shuts down, or is ended by force when it is still starting up
    // with no progress for the liveness time. Whichever came about, the
    // logs must say it.
    DeleteFileA("logs\\Tickwell.log");
    DeleteFileA("logs\\Tickwell.screensaver.log");
    CRenderer first("starts 1", "/TESTSLOWSHUTDOWN=30000");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForLogLine(first, "logs", "Total video memory used:")) << LogOf("logs");

    CRenderer second("starts 2", "");
    ASSERT_TRUE(second.Started());
    Sleep(3000);
    CRenderer third("starts 3", "");
    ASSERT_TRUE(third.Started());
    EXPECT_EQ(kForcedEndExitCode, first.Wait({second.Handle(), third.Handle()}));

    TestCommon::WaitForPrograms({second.Handle(), third.Handle()},
                                [&] { return !second.Running() || !third.Running(); });
    const bool secondRuns = second.Running();
    ASSERT_TRUE(secondRuns != third.Running()) << "neither start gave up, or both ended";
    CRenderer& other = secondRuns ? third : second;
    CRenderer& running = secondRuns ? second : third;
    const DWORD otherCode = other.Wait();
    const bool tookOver = otherCode == 0u || otherCode == kForcedEndExitCode;
    EXPECT_TRUE(otherCode == 1u || tookOver) << "the start that does not run ended with " << otherCode;
    ASSERT_TRUE(running.Running());
    ASSERT_TRUE(WaitForLogLine(running, "logs", "Total video memory used:")) << LogOf("logs");
    EXPECT_TRUE(SignalNamedEvent(kScreensaverQuitEventName));
    EXPECT_EQ(0u, running.Wait());

    // The usual file is the running instance's, from its banner on. It
    // names the instance this one found holding the claim: the first (ended
    // by this one or by the other start), or the other start once that had
    // taken over from the first.
    const std::string firstName = "Another screensaver instance (process " + std::to_string(first.ProcessId()) + ")";
    const std::string otherName = "Another screensaver instance (process " + std::to_string(other.ProcessId()) + ")";
    const std::string log = LogOf("logs");
    EXPECT_EQ(0u, log.find("Tickwell 3D Screensaver 1.0 (")) << log.substr(0, 200);
    EXPECT_EQ(std::string::npos, log.find("gives up")) << log;
    if (tookOver)
    {
        EXPECT_EQ(0u, Count(log, firstName)) << log;
        EXPECT_EQ(1u, Count(log, otherName)) << log;
        if (otherCode == 0u)
            EXPECT_NE(std::string::npos, log.find(otherName + " was asked to quit and shut down by itself in ")) << log;
        else
            EXPECT_TRUE(log.find(otherName + " made no progress after the quit request: it was ended by force (exit "
                                             "code 9) after ") != std::string::npos ||
                        log.find(otherName + " kept making progress but had not shut down at the shutdown limit "
                                             "after the quit request: it was ended by force (exit code 9) after ") !=
                            std::string::npos)
                << log;
        // No start gave up.
        EXPECT_FALSE(Exists("logs\\Tickwell.screensaver.log"));
        return;
    }
    EXPECT_EQ(1u, Count(log, firstName)) << log;
    EXPECT_TRUE(log.find(firstName + " made no progress after the quit request: it was ended by force (exit code "
                                     "9) after ") != std::string::npos ||
                log.find(firstName + " made no progress after the quit request: it was ended by force by another "
                                     "start (exit code 9) after ") != std::string::npos ||
                log.find(firstName + " was asked to quit and was ended by force by another start (exit code 9) "
                                     "after ") != std::string::npos)
        << log;

    const std::string ownLog = LogText("logs\\Tickwell.screensaver.log");
    EXPECT_EQ(0u, ownLog.find("This screensaver start could not take the claim from the instance that holds it"))
        << ownLog;
    EXPECT_EQ(1u, Count(ownLog, firstName)) << ownLog;
    EXPECT_NE(std::string::npos,
              ownLog.find("This screensaver start gives up (exit code 1): another start (process " +
                          std::to_string(running.ProcessId()) + ") took the claim first\n"))
        << ownLog;
    EXPECT_EQ(std::string::npos, ownLog.find("Total video memory used:")) << ownLog;
}

namespace
{
BOOL CALLBACK CollectTexts(HWND window, LPARAM data)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof(text));
    *reinterpret_cast<std::string*>(data) += std::string(text) + "\n";
    return TRUE;
}
}

TEST_F(ProgramTest, TheMissingResourceMessageWinsOverTheCrashReport)
{
    // The message and its caption come from the program's own text block, in
    // the language of the settings.
    CValuesGuard language{"Software\\Quorvane\\Tickwell 3D Screensaver", {"Language"}};
    const struct
    {
        const char* stored;
        const char* caption;
        const char* text;
    } cases[] = {
        {"3: de", "Fehler!",
         "Die Ressourcendatei wurde nicht gefunden! Bitte installieren Sie den Bildschirmschoner neu."},
        {nullptr, "Error!", "Can't find the resource file! Please reinstall screensaver."},
    };
    char exe[MAX_PATH];
    GetFullPathNameA(RENDERER_EXE, MAX_PATH, exe, nullptr);
    DWORD code = 999;
    for (const auto& c : cases)
    {
        if (c.stored)
            language.Set("Language", c.stored);
        else
            language.Remove("Language");
        std::string commandLine = "\"" + std::string(exe) + "\" /SHOWEXCEPTION /SHOWNORES";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        // Visible once its texts are set: a message box is made with every
        // button of its kind and shown after it has hidden the unused ones
        // and set its text.
        HWND box = nullptr;
        TestCommon::WaitForProgram(process.hProcess, [&] {
            box = FindProcessWindow(process.dwProcessId, nullptr, c.caption);
            return box != nullptr && IsWindowVisible(box);
        });
        std::string texts;
        if (box)
        {
            EnumChildWindows(box, CollectTexts, reinterpret_cast<LPARAM>(&texts));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        else
            TerminateProcess(process.hProcess, 999);  // it shows something else, or hangs
        code = TestCommon::ProgramExitCode(process.hProcess);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        ASSERT_NE(nullptr, box) << "no message box " << c.caption;
        EXPECT_NE(std::string::npos, texts.find(c.text)) << texts;
        EXPECT_EQ(0u, code);
    }
    // The message comes before the single-instance objects and the log.
    EXPECT_FALSE(Exists("logs\\Tickwell.log"));
}

namespace
{
const std::string kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
}

TEST_F(ProgramTest, DamagedSettingsKeysAreReadWithinTheStatedLimits)
{
    // Low quality: quick frames, and a line that shows the key's ordinary
    // values were read beside each shape.
    CValuesGuard values{kSettingsKey, {"GraphicsQuality", "Notes"}};
    std::string deepPath = kSettingsKey;
    for (int level = 0; level < 32; ++level)
        deepPath += "\\Nested";
    const struct
    {
        const char* name;
        std::function<void()> make;
        std::string line;
    } shapes[] = {
        {"subkeys nested 500 deep",
         [] { ASSERT_TRUE(MakeNestedKeys(HKEY_LOCAL_MACHINE, kSettingsKey, "Nested", 500)); },
         "Warning: settings key \"" + deepPath +
             "\" has subkeys nested more than 32 levels deep; the deeper ones are not read\n"},
        {"a value of 3,000 bytes", [&values] { values.Set("GraphicsQuality", "2: 0" + std::string(3000, ' ')); },
         "Setting graphics quality: 0\n"},
        {"a value past the stated size", [&values] { values.Set("Notes", "3: " + std::string(70000, 'x')); },
         "Warning: settings value \"Notes\" of \"" + kSettingsKey + "\" is longer than 65536 bytes; ignored\n"},
    };
    for (const auto& shape : shapes)
    {
        values.Set("GraphicsQuality", "2: 0");
        shape.make();
        {
            CRenderer program("shapes", "/TESTINGMODE=1,0,1");
            ASSERT_TRUE(program.Started());
            EXPECT_EQ(0u, program.Wait()) << shape.name;
        }
        EXPECT_TRUE(Exists("shapes\\Tickwell01.jpg")) << shape.name;
        const std::string log = LogOf("logs");
        EXPECT_NE(std::string::npos, log.find(shape.line)) << shape.name << "\n" << log.substr(0, 3000);
        EXPECT_NE(std::string::npos, log.find("Setting graphics quality: 0\n")) << shape.name;
        EXPECT_EQ(std::string::npos, log.find("Can't load m_Settings")) << shape.name;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kSettingsKey + "\\Nested").c_str());
        values.Remove("Notes");
    }
}

namespace
{
// A LogsRootDir that cannot take the log, made ready in the working folder.
struct LogFolderCase
{
    const char* name;
    std::string (*prepare)();
};

std::string MissingFolder()
{
    MakeEmptyTestFolder("logfolder-missing");
    RemoveDirectoryA("logfolder-missing");
    return FullPath("logfolder-missing");
}

std::string AFile()
{
    WriteTestFile("logfolder-file", "not a folder\n");
    return FullPath("logfolder-file");
}

// A folder where no file can be created: the process file system of the
// machine below Wine, read-only for files as a write-protected folder is.
std::string ReadOnlyFolder()
{
    return "Z:\\proc";
}

std::string LongPath()
{
    std::string path = FullPath("logfolder-long") + "\\";
    while (path.size() < 3000)
        path += "deeper\\";
    return path.substr(0, 3000);
}

std::string AbsentShare()
{
    return "\\\\tickwell-absent-host\\logs";
}

std::string LogPathIsAFolder()
{
    MakeEmptyTestFolder("logfolder-dir");
    CreateDirectoryA("logfolder-dir\\Tickwell.log", nullptr);
    return FullPath("logfolder-dir") + "\\";
}

class LogFolderTest : public ProgramTest, public ::testing::WithParamInterface<LogFolderCase>
{
protected:
    // Low quality: quick frames.
    LogFolderTest() { m_Quality.Set("GraphicsQuality", "2: 0"); }
    ~LogFolderTest() override { DeleteFileA(RendererLogPath().c_str()); }

    CValuesGuard m_Quality{kSettingsKey, {"GraphicsQuality"}};
};
}  // namespace

TEST_P(LogFolderTest, TheSystemFolderTakesTheLogAndItsFirstLineNamesTheFolder)
{
    const std::string root = GetParam().prepare();
    m_Maker.Set("LogsRootDir", root);
    DeleteFileA(RendererLogPath().c_str());
    {
        CRenderer program("logfolder", "/TESTINGMODE=1,0,1");
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(0u, program.Wait());
    }
    EXPECT_TRUE(Exists("logfolder\\Tickwell01.jpg"));
    const std::string file = root + (root.back() == '\\' ? "" : "\\") + "Tickwell.log";
    const std::string log = LogText(RendererLogPath());
    const std::string first =
        "Log folder \"" + root + "\" (LogsRootDir) cannot take the log file \"" + file + "\" (error ";
    EXPECT_EQ(0u, log.find(first)) << log.substr(0, 300);
    const size_t second = log.find('\n') + 1;
    EXPECT_EQ(second, log.find("Tickwell 3D Screensaver 1.0 (")) << log.substr(0, 300);
    EXPECT_NE(std::string::npos, log.find("Deleting resources completed\n"));
    // The place named holds no log file.
    const DWORD attributes = GetFileAttributesA(file.c_str());
    EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) << file;
}

INSTANTIATE_TEST_SUITE_P(LogFolder, LogFolderTest,
                         ::testing::Values(LogFolderCase{"MissingFolder", MissingFolder}, LogFolderCase{"AFile", AFile},
                                           LogFolderCase{"ReadOnlyFolder", ReadOnlyFolder},
                                           LogFolderCase{"LongPath", LongPath},
                                           LogFolderCase{"AbsentShare", AbsentShare},
                                           LogFolderCase{"LogPathIsAFolder", LogPathIsAFolder}),
                         [](const ::testing::TestParamInfo<LogFolderCase>& info) { return info.param.name; });

namespace
{
// The desktop of a hand-over case: a wallpaper case draws over the user's
// desktop picture and colour, behind the stand-in shell.
struct HandOverDesktop
{
    explicit HandOverDesktop(bool wallpaper)
    {
        if (!wallpaper)
            return;
        Fixture.emplace("C:\\users\\Public\\my garden.bmp", "10", RGB(58, 110, 165));
        Shell.emplace();
    }
    std::optional<DesktopFixture> Fixture;
    std::optional<StandInShell> Shell;
};
}  // namespace

TEST_F(ProgramTest, FrozenInstanceIsEndedByForceAndASlowOneShutsDownByItself)
{
    // An instance whose main thread has stopped (a hung driver call) is
    // ended by force (kForcedEndExitCode) once it has shown no progress for
    // the liveness time; one that is only slow (frames of seconds) is waited
    // for and ends by itself. Either way the new instance draws. A frozen
    // wallpaper is ended the same way.
    const struct
    {
        const char* name;
        const char* mode;
        const char* arguments;
        const char* takesEffect;
        DWORD exitCode;
    } cases[] = {
        {"frozen", "", "/TESTFREEZE=5", "Test switch: the main thread stops for good after frame 5\n",
         kForcedEndExitCode},
        {"slow", "", "/TESTSLOWFRAMES=4000", "Test switch: every frame takes 4000 ms longer\n", 0},
        {"frozen wallpaper", "/w", "/TESTFREEZE=5", "Test switch: the main thread stops for good after frame 5\n",
         kForcedEndExitCode},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool wallpaper = std::string(c.mode) == "/w";
        HandOverDesktop desktop(wallpaper);
        const DesktopSnapshot before = DesktopSnapshot::Take();
        const char* mutex = wallpaper ? kWallpaperMutexName : kScreensaverMutexName;

        DeleteFileA("logs\\Tickwell.log");
        CRenderer first(std::string(c.name) + " 1", std::string(c.mode) + " " + c.arguments);
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitForLogLine(first, "logs", c.takesEffect)) << LogOf("logs");
        ASSERT_TRUE(MutexExists(mutex));

        const std::string folder = std::string(c.name) + " 2";
        CRenderer second(folder, std::string(c.mode) + " /TESTINGMODE=1,1,1");
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(c.exitCode, first.Wait({second.Handle()}));
        EXPECT_EQ(0u, second.Wait());
        EXPECT_TRUE(Exists(folder + "\\Tickwell01.jpg"));
        EXPECT_FALSE(MutexExists(mutex));
        EXPECT_TRUE(DesktopSnapshot::Take() == before);
        // The second's log says how the first went: a frozen one was given
        // up on once it showed no progress for the liveness time (the
        // second's own verdict, which a loaded machine cannot change), not
        // kept until the shutdown limit.
        const std::string log = LogOf("logs");
        const bool forced = c.exitCode == kForcedEndExitCode;
        EXPECT_NE(std::string::npos,
                  log.find(HandOverLine(wallpaper ? "wallpaper" : "screensaver", first.ProcessId(), forced)))
            << log;
    }
}

TEST_F(ProgramTest, SlowShutdownIsWaitedForAndTheLogAndTheDesktopStayTheSecondInstancesOwn)
{
    // The first instance's shutdown takes three seconds more (as a sound
    // driver slow to let go of the device). The second one starts only
    // after it: one instance is left, its log starts clean with its own
    // banner (the first's log is replaced whole, without a gap of NUL bytes
    // or a line of the first), and as a wallpaper its window, tray icon and
    // desktop are its own after the first has ended.
    const struct
    {
        const char* name;
        const char* mode;
        const char* title;
        const char* mutex;
        const char* quitEvent;
    } cases[] = {
        {"plain", "", "Tickwell 3D Screensaver 1.0 (", kScreensaverMutexName, kScreensaverQuitEventName},
        {"wallpaper", "/w", "Tickwell 3D Animated Wallpaper 1.0 (", kWallpaperMutexName, kWallpaperQuitEventName},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool wallpaper = std::string(c.mode) == "/w";
        HandOverDesktop desktop(wallpaper);
        std::optional<StandInShell>& shell = desktop.Shell;
        const DesktopSnapshot before = DesktopSnapshot::Take();

        DeleteFileA("logs\\Tickwell.log");
        CRenderer first(std::string(c.name) + "1", std::string(c.mode) + " /TESTSLOWSHUTDOWN=3000");
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitForLogLine(first, "logs", "Total video memory used:")) << LogOf("logs");
        ASSERT_TRUE(MutexExists(c.mutex));

        CRenderer second(std::string(c.name) + "2", c.mode);
        ASSERT_TRUE(second.Started());
        // Asked to quit, the first shuts down by itself (not ended by force).
        EXPECT_EQ(0u, first.Wait({second.Handle()}));
        // Until the second has opened it, the file still holds the first's
        // lines: its start-up is waited for by a line only it writes.
        ASSERT_TRUE(WaitForLogLine(second, "logs", HandOverLine(wallpaper ? "wallpaper" : "screensaver",
                                                                first.ProcessId(), false)))
            << LogOf("logs");
        ASSERT_TRUE(WaitForLogLine(second, "logs", "Total video memory used:")) << LogOf("logs");
        EXPECT_TRUE(second.Running());

        const std::string raw = ReadTestFile("logs\\Tickwell.log");
        EXPECT_EQ(std::string::npos, raw.find('\0'));
        const std::string log = LogOf("logs");
        EXPECT_EQ(0u, log.find(c.title)) << log.substr(0, 200);
        EXPECT_EQ(1u, Count(log, "Build Hash: "));
        EXPECT_EQ(1u, Count(log, "Total video memory used:"));
        EXPECT_EQ(std::string::npos, log.find("Test switch: the shutdown pauses")) << log;
        EXPECT_EQ(std::string::npos, log.find("Deleting resources")) << log;

        if (wallpaper)
        {
            HWND window = FindWindowExA(shell->WallpaperWorker(), nullptr, "Direct3D Window", nullptr);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            EXPECT_EQ(second.ProcessId(), owner);
            EXPECT_TRUE(IsWindowVisible(window));
            EXPECT_EQ(1, shell->TrayIcons());
            EXPECT_EQ(0, shell->DeadTrayIcons());
            EXPECT_TRUE(DesktopSnapshot::Take() == before);
            EXPECT_FALSE(DesktopFixture::HasKeptState());
        }

        EXPECT_TRUE(SignalNamedEvent(c.quitEvent));
        EXPECT_EQ(0u, second.Wait());
        EXPECT_FALSE(MutexExists(c.mutex));
        if (wallpaper)
        {
            EXPECT_EQ(0, shell->TrayIcons());
            EXPECT_TRUE(DesktopSnapshot::Take() == before);
        }
    }
}

namespace
{
// Waits until the window's pixels change on the screen: the program draws
// into it. False when it ended or stopped making progress first.
bool WaitForNewPicture(CRenderer& program, HWND window)
{
    const TestCommon::CScreenPixels first = TestCommon::CaptureClient(window);
    return TestCommon::WaitForProgram(program.Handle(),
                                      [&] { return TestCommon::CaptureClient(window).data != first.data; });
}
}  // namespace

TEST_F(ProgramTest, AScreensaverBesideTheWallpaperEndsOnlyItsFrozenInstanceAndLeavesEachLogWhole)
{
    // The wallpaper runs; a screensaver starts over it, pauses it, writes a
    // log of its own (the wallpaper writes the usual one) and freezes. The
    // next screensaver start ends the frozen one by force, and nothing else:
    // the wallpaper resumes once the screensaver has ended, draws on and
    // ends by itself, its desktop given back and its log whole.
    HandOverDesktop desktop(true);
    const DesktopSnapshot before = DesktopSnapshot::Take();
    const std::string wallpaperLog = "logs\\Tickwell.log";
    const std::string screensaverLog = "logs\\Tickwell.screensaver.log";
    DeleteFileA(wallpaperLog.c_str());
    DeleteFileA(screensaverLog.c_str());

    CRenderer wallpaper("beside wallpaper", "/w");
    ASSERT_TRUE(wallpaper.Started());
    ASSERT_TRUE(WaitForLogFileLine(wallpaper, wallpaperLog, "Total video memory used:")) << LogText(wallpaperLog);

    CRenderer frozen("beside frozen", "/TESTFREEZE=5");
    ASSERT_TRUE(frozen.Started());
    ASSERT_TRUE(WaitForLogFileLine(frozen, screensaverLog, "Test switch: the main thread stops for good after frame 5\n"))
        << LogText(screensaverLog);
    ASSERT_TRUE(WaitForLogFileLine(wallpaper, wallpaperLog, "Wallpaper paused while the screensaver runs\n"))
        << LogText(wallpaperLog);

    CRenderer next("beside next", "/TESTINGMODE=1,1,1");
    ASSERT_TRUE(next.Started());
    EXPECT_EQ(kForcedEndExitCode, frozen.Wait({next.Handle()}));
    EXPECT_EQ(0u, next.Wait());
    EXPECT_TRUE(Exists("beside next\\Tickwell01.jpg"));
    const std::string nextLog = LogText(screensaverLog);
    EXPECT_EQ(0u, nextLog.find("Log file \"" + FullPath(wallpaperLog) + "\" is in use by another instance of the "
                               "program running beside this one; this screensaver writes its log to \"" +
                               FullPath(screensaverLog) + "\"\n"))
        << nextLog.substr(0, 400);
    EXPECT_NE(std::string::npos, nextLog.find(HandOverLine("screensaver", frozen.ProcessId(), true))) << nextLog;
    EXPECT_EQ(std::string::npos, ReadTestFile(screensaverLog).find('\0'));

    ASSERT_TRUE(WaitForLogFileLine(wallpaper, wallpaperLog, "Wallpaper resumed: the screensaver has ended\n"))
        << LogText(wallpaperLog);
    HWND window = FindWindowExA(desktop.Shell->WallpaperWorker(), nullptr, "Direct3D Window", nullptr);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(WaitForNewPicture(wallpaper, window));

    EXPECT_TRUE(SignalNamedEvent(kWallpaperQuitEventName));
    EXPECT_EQ(0u, wallpaper.Wait());
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    EXPECT_EQ(0, desktop.Shell->TrayIcons());

    // The wallpaper's log holds its start-up, the pause, the resume and its
    // shutdown, once each, to its last line, and nothing of the screensavers.
    EXPECT_EQ(std::string::npos, ReadTestFile(wallpaperLog).find('\0'));
    const std::string log = LogText(wallpaperLog);
    EXPECT_EQ(0u, log.find("Tickwell 3D Animated Wallpaper 1.0 (")) << log.substr(0, 200);
    for (const char* line : {"Build Hash: ", "Total video memory used:", "Wallpaper paused while the screensaver runs\n",
                             "Wallpaper resumed: the screensaver has ended\n", "Deleting resources completed\n"})
        EXPECT_EQ(1u, Count(log, line)) << line << "\n" << log;
    const std::string last = "\nRelease m_pD3D\n";
    EXPECT_EQ(log.size() - last.size(), log.rfind(last)) << log;
    EXPECT_EQ(std::string::npos, log.find("Tickwell 3D Screensaver 1.0 (")) << log;
    EXPECT_EQ(std::string::npos, log.find("Test switch")) << log;
}

namespace
{
// The renderer waits this long by the clock for the settings program it
// started after S; only meanwhile does a new start's request find it waiting.
constexpr DWORD kSettingsWaitMs = 60000;
const char* const kAskedDuringSettingsWait =
    "Asked to quit while waiting for the settings program; the settings program stays open\n";

// Whether the log says the settings program was started: the wait for it
// begins right after.
bool SettingsProgramStarted(const std::string& log)
{
    const size_t opening = log.find("Opening settings window: ");
    return opening != std::string::npos && log.find(" ... succeeded\n", opening) != std::string::npos;
}

// The line of a new screensaver instance's log about the instance of the
// process; empty when it found none.
std::string HandOverLineAbout(const std::string& log, DWORD processId)
{
    const size_t at = log.find("Another screensaver instance (process " + std::to_string(processId) + ")");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// The milliseconds a hand-over line ends with: how long the new instance
// waited from its quit request to its claim.
std::optional<DWORD> WaitedAfterTheRequestMs(const std::string& line)
{
    const size_t unit = line.rfind(" ms");
    size_t digits = unit;
    while (digits != std::string::npos && digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9')
        --digits;
    if (unit == std::string::npos || digits == unit)
        return std::nullopt;
    return static_cast<DWORD>(std::stoul(line.substr(digits, unit - digits)));
}

void CloseSettingsDialog(HWND settings)
{
    DWORD settingsProcess = 0;
    GetWindowThreadProcessId(settings, &settingsProcess);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, settingsProcess);
    PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
    if (process)
    {
        EXPECT_TRUE(TestCommon::WaitForProgramEnd(process));
        CloseHandle(process);
    }
}
}  // namespace

TEST_F(ProgramTest, AStartDuringTheSettingsWaitLetsTheWaitingInstanceEndByItself)
{
    // After S the screensaver has shut down its display and waits for the
    // settings program it started, a minute at most. A new start meanwhile
    // asks it to quit: it stops waiting and ends by itself (never by force),
    // and the settings program stays open. The new start comes as soon as
    // the wait has begun. A machine busy enough can still spend the minute
    // before the request arrives: the first then ends by itself, the case
    // has not arisen, and it is tried again from a fresh first instance, a
    // few times at most: only a machine that spent the whole minute brings
    // that about, and not three times over, whereas a program that stops
    // holding its claim while it waits looks so every time (the new start
    // finds nobody to ask), and must fail here rather than at CTest's
    // time-out, which would take the program's other results with it. A
    // request shown to have come within the minute is never tried again:
    // the checks hold it to what the program must do.
    // The second instance writes its log to a folder of its own, so that the
    // first's stays whole and tells whether the request found it waiting.
    MakeEmptyTestFolder("logs 2");
    constexpr int kAttempts = 3;
    std::string lastHandOver;
    for (int attempt = 1; attempt <= kAttempts; ++attempt)
    {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        m_Maker.Set("LogsRootDir", FullPath("logs"));
        DeleteFileA("logs\\Tickwell.log");
        DeleteFileA("logs 2\\Tickwell.log");
        CRenderer first("settings wait 1", "");
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitForLogLine(first, "logs", "Total video memory used:")) << LogOf("logs");
        HWND window = FindProcessWindow(first.ProcessId(), "Direct3D Window", nullptr);
        ASSERT_NE(nullptr, window);
        // The wait begins after the key: its minute runs out no sooner than
        // a minute from here.
        const DWORD keySent = GetTickCount();
        PostMessageA(window, WM_KEYDOWN, 'S', 0);
        // Seen late, the line may come after the minute has run out and the
        // first has ended: that is told apart below, not here.
        ASSERT_TRUE(TestCommon::WaitForProgram(first.Handle(), [] { return SettingsProgramStarted(LogOf("logs")); }))
            << LogOf("logs");

        // The settings dialog takes the foreground when it shows: the new
        // start comes once it does, since a screensaver whose window loses
        // the foreground ends (and the new one's testing mode with it).
        WaitForDialog(first.Handle(), "Tickwell 3D Screensaver 1.0 Configuration", 0);

        m_Maker.Set("LogsRootDir", FullPath("logs 2"));
        CRenderer second("settings wait 2", "/TESTINGMODE=1,1,1");
        ASSERT_TRUE(second.Started());
        const DWORD firstExitCode = first.Wait({second.Handle()});
        const DWORD firstEnded = GetTickCount();
        // The second says what it found once it has claimed, with how long
        // it waited after its request: the request was made no later than
        // the line is seen less that wait.
        TestCommon::WaitForProgram(second.Handle(),
                                   [&] { return !HandOverLineAbout(LogOf("logs 2"), first.ProcessId()).empty(); });
        const DWORD handOverSeen = GetTickCount();
        const DWORD secondExitCode = second.Wait();
        const std::string firstLog = LogOf("logs");
        const std::string log = LogOf("logs 2");

        const std::string handOver = HandOverLineAbout(log, first.ProcessId());
        const std::optional<DWORD> waited = WaitedAfterTheRequestMs(handOver);
        const bool requestWithinTheMinute =
            !handOver.empty() &&
            (!waited || static_cast<LONG>(handOverSeen - *waited - keySent) < static_cast<LONG>(kSettingsWaitMs));
        // The minute ran out before the request arrived: the first did not
        // see it while waiting, the second found no instance or cannot be
        // shown to have asked within the minute, the first ended by itself
        // no sooner than the minute could run out, and the second ran.
        const bool ranOut = firstLog.find(kAskedDuringSettingsWait) == std::string::npos && !requestWithinTheMinute &&
                            firstExitCode == 0 && secondExitCode == 0 && firstEnded - keySent >= kSettingsWaitMs;

        HWND settings = WaitForDialog(first.Handle(), "Tickwell 3D Screensaver 1.0 Configuration", 0);
        ASSERT_NE(nullptr, settings) << firstLog;
        if (!ranOut)
        {
            EXPECT_EQ(0u, firstExitCode);
            EXPECT_EQ(0u, secondExitCode);
            EXPECT_NE(std::string::npos, log.find(HandOverLine("screensaver", first.ProcessId(), false))) << log;
            EXPECT_NE(std::string::npos, firstLog.find(kAskedDuringSettingsWait)) << firstLog;
            EXPECT_TRUE(IsWindow(settings) && IsWindowVisible(settings));
        }
        CloseSettingsDialog(settings);
        if (!ranOut)
            return;
        lastHandOver = handOver.empty() ? "it found no instance" : handOver;
        printf("Attempt %d: the settings wait ran out before the new start's request (%s)%s\n", attempt,
               lastHandOver.c_str(), attempt < kAttempts ? "; trying again" : "");
    }
    FAIL() << "the settings wait's minute ran out before the new start's request in every one of " << kAttempts
           << " attempts (the last time " << lastHandOver
           << "): the waiting instance was never found waiting, as if it stopped holding its claim while it waits";
}
