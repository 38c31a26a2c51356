// The crash path for real: a helper program faults, writes the minidump into
// its temporary folder (the test's working folder) and restarts itself with
// " /SHOWEXCEPTION" unless a report was sent today.
#include "Engine/CrashReport.h"
#include "Engine/Log.h"

#include "TestFiles.h"
#include "TestRegistryKey.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A helper program is made to fault, and the tests check the files that it and its restarted copy
// leave in the current folder. The fixture removes old files and points TMP here before each test;
// Run then hands the helper the test registry key, whose LastErrorReportTime decides whether a
// restart follows. Program paths pass through WindowsPath, since Wine shows the Unix root as drive
// Z:. The tests outside the fixture call the path, command line and log functions directly,
// without a crash.
std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string CurrentFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

bool FileExists(const std::string& name)
{
    // Attributes exist for folders too, so a folder of that name also counts.
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class CrashTest : public ::testing::Test
{
protected:
    CrashTest() : m_Key(HKEY_LOCAL_MACHINE, "CrashReport")
    {
        // A restart.txt or minidump.dmp left by an earlier test would be taken for the result of
        // this one.
        for (const char* name : {"restart.txt", "module.txt", "minidump.dmp", "CrashHelper.log"})
            DeleteFileA(name);
        // The helper's temporary folder is this folder.
        m_strOldTmp.resize(MAX_PATH);
        // The call returns the length without the terminator, and the outer resize cuts the buffer
        // to it. An unset TMP gives 0 and an empty string, which the destructor turns back into an
        // unset variable.
        m_strOldTmp.resize(GetEnvironmentVariableA("TMP", m_strOldTmp.data(), MAX_PATH));
        // The helper starts with this process's environment, and so does its restart unless given
        // another, so the change has to come before Run.
        SetEnvironmentVariableA("TMP", CurrentFolder().c_str());
    }
    ~CrashTest() override
    {
        SetEnvironmentVariableA("TMP", m_strOldTmp.empty() ? nullptr : m_strOldTmp.c_str());
        SetCrashReportTitle("Tickwell 3D Screensaver");
    }

    // Runs a program to its end, and what it started (its restart) to
    // theirs; its exit code, or 0xFFFFFFFF when they stopped making progress
    // first.
    DWORD Run(const std::string& program)
    {
        // Both the path and the key are quoted, so that blanks in them do not split the arguments.
        std::string commandLine = "\"" + program + "\" crash \"" + m_Key.Path() + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        // The restart outlives the program that crashed: it is waited for
        // as a process that program started, until none of them is left.
        TestCommon::CProgressWatch watch(process.dwProcessId);
        bool progressing = true;
        // The first condition waits in steps of 50 ms for the crashed program itself. Only when
        // that has ended is the second one asked, which stays true while a process it started
        // still has threads. The open handle keeps Windows from giving the process id to another
        // program meanwhile.
        while (progressing && (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT ||
                               !TestCommon::ProgramThreadTimes(process.dwProcessId).empty()))
            progressing = watch.Progressing();
        // This is the exit code of the program that crashed, not of its restart. After a stall it
        // is not asked for, and 0xFFFFFFFF is returned.
        if (progressing)
            GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    }

    TestRegistryKey m_Key;
    std::string m_strOldTmp;
};
}

TEST_F(CrashTest, ACrashWritesTheDumpAndRestartsForTheReport)
{
    EXPECT_EQ(Run(WindowsPath(CRASH_HELPER_EXE)), 1u);
    const std::string dump = ReadTestFile("minidump.dmp");
    ASSERT_GE(dump.size(), 4u);
    // Minidump files begin with the signature "MDMP".
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
    ASSERT_TRUE(FileExists("restart.txt"));
    // The helper saves its module path before it faults, so the expected command line is built
    // from the very path it ran under.
    EXPECT_EQ(ReadTestFile("restart.txt"), BuildRestartCommandLine(ReadTestFile("module.txt")));
    // The log was closed before the restart, and complete.
    EXPECT_NE(ReadTestFile("CrashHelper.log").find("Crash helper started"), std::string::npos);
}

TEST_F(CrashTest, AReportOfAnotherDayDoesNotStopTheRestart)
{
    // Six characters, as GetReportDay gives, so the stored value has the right form and only names
    // another day.
    ASSERT_TRUE(m_Key.SetText("LastErrorReportTime", "010100"));
    EXPECT_EQ(Run(WindowsPath(CRASH_HELPER_EXE)), 1u);
    EXPECT_TRUE(FileExists("restart.txt"));
}

TEST_F(CrashTest, ASecondCrashOnTheDayOfASentReportEndsWithoutRestart)
{
    const std::string today = GetReportDay();
    ASSERT_EQ(today.size(), 6u);
    // Registry strings are stored with their terminator: six characters and one zero byte make the
    // 7 bytes passed below.
    const std::string stored = today + std::string(1, '\0');
    ASSERT_TRUE(m_Key.SetRaw("", "LastErrorReportTime", REG_SZ, stored.data(), 7));
    EXPECT_EQ(Run(WindowsPath(CRASH_HELPER_EXE)), 1u);
    // The dump is written on this path too; only the restart is left out.
    EXPECT_EQ(ReadTestFile("minidump.dmp").substr(0, 4), "MDMP");
    EXPECT_FALSE(FileExists("restart.txt"));
}

TEST_F(CrashTest, TheProgramFoldersDbgHelpIsPreferred)
{
    const std::string folder = CurrentFolder() + "\\own-dbghelp";
    CreateDirectoryA(folder.c_str(), nullptr);
    // The copy has a name of its own, so the Wine setting below applies to this program alone and
    // not to the helper in the other tests.
    const std::string program = folder + "\\OwnDbgHelpCrash.exe";
    ASSERT_TRUE(CopyFileA(WindowsPath(CRASH_HELPER_EXE).c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPath(FAKE_DBGHELP_DLL).c_str(), (folder + "\\DBGHELP.DLL").c_str(), FALSE));
    // A report sent today keeps the copy from restarting.
    ASSERT_TRUE(m_Key.SetText("LastErrorReportTime", GetReportDay()));
    // Wine prefers its own built-in DbgHelp to a file of that name unless
    // told otherwise for the program; Windows takes the program folder's file.
    const char* const overrides = "Software\\Wine\\AppDefaults\\OwnDbgHelpCrash.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, overrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // 15 bytes are the 14 characters of the text and its terminator.
    RegSetValueExA(key, "dbghelp", 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
    RegCloseKey(key);
    const DWORD code = Run(program);
    // The setting is removed straight after the run, before its result is checked, so that it does
    // not stay in the user's registry.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\OwnDbgHelpCrash.exe");
    EXPECT_EQ(code, 1u);
    // Up to eight characters are taken, though "FAKE" has four: the comparison also fails if
    // anything follows them.
    EXPECT_EQ(ReadTestFile("minidump.dmp").substr(0, 8), "FAKE");
}

TEST_F(CrashTest, SaveReportDayStoresTodayWithItsTerminator)
{
    SetCrashReportKey(HKEY_LOCAL_MACHINE, m_Key.Path());
    // A key without the value counts as no report sent.
    EXPECT_FALSE(IsReportSentToday());
    SaveReportDay();
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(m_Key.GetRaw("", "LastErrorReportTime", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data, GetReportDay() + std::string(1, '\0'));
    EXPECT_TRUE(IsReportSentToday());
}

TEST(CrashPiecesTest, PathsAndCommandLine)
{
    EXPECT_EQ(GetLocalDbgHelpPath("C:\\Program Files\\T\\app.exe"), "C:\\Program Files\\T\\DBGHELP.DLL");
    // A bare file name has no folder to look in, and the result is empty.
    EXPECT_EQ(GetLocalDbgHelpPath("app.exe"), "");
    EXPECT_EQ(BuildRestartCommandLine("C:\\T\\a b.exe"), "\"C:\\T\\a b.exe\" /SHOWEXCEPTION");
    const std::string dump = GetMinidumpPath();
    // 13 is the length of "\minidump.dmp", backslash included.
    EXPECT_EQ(dump.substr(dump.size() - 13), "\\minidump.dmp");
}

TEST(CrashPiecesTest, TheReportCarriesTheLogTheCrashedInstanceWrote)
{
    // The restart names the mode's own log file by its mode, never by a
    // path; the restarted instance takes only the two known modes.
    const struct
    {
        const char* logFile;
        const char* commandLine;
        const char* mode;
    } cases[] = {
        {"C:\\windows\\system32\\Tickwell.log", "\"C:\\T\\a.exe\" /SHOWEXCEPTION", ""},
        {"", "\"C:\\T\\a.exe\" /SHOWEXCEPTION", ""},
        {"C:\\windows\\system32\\Tickwell.screensaver.log", "\"C:\\T\\a.exe\" /SHOWEXCEPTION=screensaver",
         "screensaver"},
        {"D:\\logs\\Tickwell.Wallpaper.LOG", "\"C:\\T\\a.exe\" /SHOWEXCEPTION=wallpaper", "wallpaper"},
        {"D:\\logs\\Tickwell.other.log", "\"C:\\T\\a.exe\" /SHOWEXCEPTION", ""},
    };
    for (const auto& c : cases)
    {
        // Each case goes both ways: the log's name gives the command line, and that gives the mode
        // back. "Tickwell.Wallpaper.LOG" yields "wallpaper", so case does not matter, while the
        // unknown "other" yields no mode at all.
        EXPECT_EQ(c.commandLine, BuildRestartCommandLine("C:\\T\\a.exe", c.logFile)) << c.logFile;
        EXPECT_EQ(c.mode, GetReportLogMode(c.commandLine)) << c.commandLine;
    }
    // The mode must match as a whole: a path, a known mode with one letter more and an empty mode
    // all give "".
    for (const char* other : {"x /SHOWEXCEPTION=..\\..\\secret", "x /SHOWEXCEPTION=wallpaperx", "x /SHOWEXCEPTION="})
        EXPECT_EQ("", GetReportLogMode(other)) << other;
    EXPECT_EQ("Tickwell.log", LogFileName("Tickwell", ""));
    EXPECT_EQ("Tickwell.screensaver.log", LogFileName("Tickwell", GetReportLogMode("x /SHOWEXCEPTION=screensaver")));
}

TEST(LogExceptionTest, WritesFortyStackLinesOfTenWords)
{
    ASSERT_TRUE(g_Log.Open("LogException.log"));
    CONTEXT context = {};
    // The record is made up, but the registers are this thread's real ones, so the stack pointer
    // in them leads to memory that can be read.
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    EXCEPTION_POINTERS pointers = {&record, &context};
    ASSERT_EQ(g_pfnOnCrash, nullptr);
    EXPECT_EQ(LogException(&pointers), EXCEPTION_EXECUTE_HANDLER);
    const std::string text = g_Log.GetText();
    g_Log.Close();

    EXPECT_NE(text.find("Exception Code: c0000005\n"), std::string::npos);
    const size_t stack = text.find("Stack:\n");
    const size_t registers = text.find("Registers: \n");
    ASSERT_NE(stack, std::string::npos);
    ASSERT_NE(registers, std::string::npos);
    int wordLines = 0;
    // The search starts behind the "Stack:" line and ends at "Registers:", so words printed
    // elsewhere are not counted.
    size_t start = text.find('\n', stack) + 1;
    while (start < registers)
    {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        int words = 0;
        for (size_t p = line.find("0x"); p != std::string::npos; p = line.find("0x", p + 2))
            ++words;
        // Only lines with exactly ten words count; other lines in between are passed over. Forty
        // of them make 400 stack words.
        if (words == 10)
            ++wordLines;
        start = end + 1;
    }
    EXPECT_EQ(wordLines, 40);
}
