// The renderer program in testing mode draws the clockwork scene: its
// screenshots show the lit, textured scene, and its log shows every part
// found and every material effect built.
#include "PictureFile.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Sets a REG_SZ value under HKLM (64-bit view) for the test and puts the old
// state back afterwards.
class CMakerValue
{
public:
    CMakerValue(const char* name, const std::string& value) : m_strName(name)
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        char data[2048];
        DWORD size = sizeof(data), type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            m_Old = std::string(data, size);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()), DWORD(value.size()));
        RegCloseKey(key);
    }
    ~CMakerValue()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return;
        if (m_Old)
            RegSetValueExA(key, m_strName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(m_Old->data()),
                           DWORD(m_Old->size()));
        else
            RegDeleteValueA(key, m_strName.c_str());
        RegCloseKey(key);
    }
    CMakerValue(const CMakerValue&) = delete;
    CMakerValue& operator=(const CMakerValue&) = delete;

private:
    static constexpr const char* kKey = "Software\\Quorvane";
    std::string m_strName;
    std::optional<std::string> m_Old;
};

std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH];
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// Runs the program in the folder and returns its exit code (999 when it had
// to be ended).
DWORD RunRenderer(const std::string& folder, const std::string& arguments)
{
    char exe[MAX_PATH];
    GetFullPathNameA(RENDERER_EXE, MAX_PATH, exe, nullptr);
    const std::string directory = FullPath(folder);
    std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &process))
        return 998;
    DWORD code = 999;
    if (WaitForSingleObject(process.hProcess, 300000) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 999);
    else
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

class ClockworkProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        MakeEmptyTestFolder("shots");
        CMakerValue logs("LogsRootDir", FullPath("shots"));
        s_ExitCode = RunRenderer("shots", "/TESTINGMODE=3,2,2");
        s_strLog = ReadTestFile("shots\\Tickwell.log");
    }

    static DWORD s_ExitCode;
    static std::string s_strLog;
};

DWORD ClockworkProgram::s_ExitCode = 0;
std::string ClockworkProgram::s_strLog;

TEST_F(ClockworkProgram, EndsWellAndLeavesItsScreenshots)
{
    EXPECT_EQ(0u, s_ExitCode);
    for (const char* shot : {"shots\\Tickwell01.jpg", "shots\\Tickwell02.jpg", "shots\\Tickwell03.jpg"})
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(shot)) << shot;
}

TEST_F(ClockworkProgram, LogShowsTheSceneSetUpWithoutAFailure)
{
    ASSERT_FALSE(s_strLog.empty());
    for (const char* line : {"Loading scene...", "Init cameras", "Init multimaterials", "InitWater started."})
        EXPECT_NE(std::string::npos, s_strLog.find(line)) << line;
    for (const char* bad : {"FAILED to find suitable effect", "Messages on load effect file", "Can't find valid technique",
                            "not found.", "Failed to init clock", "EXCEPTION", "Error: Can't find variable"})
        EXPECT_EQ(std::string::npos, s_strLog.find(bad)) << bad << "\n" << s_strLog;
}

TEST_F(ClockworkProgram, ScreenshotShowsTheLitTexturedScene)
{
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(64, 64));
    TestCommon::CPixels pixels;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), "shots\\Tickwell03.jpg", pixels));
    ASSERT_GT(pixels.data.size(), 0u);
    // The clear colour is black: most of the picture is scene, in many
    // colours and of a fair brightness.
    size_t covered = 0;
    double brightness = 0.0;
    std::set<uint32_t> colours;
    for (uint32_t p : pixels.data)
    {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r + g + b > 24)
            ++covered;
        brightness += (r + g + b) / 3.0;
        colours.insert(p & 0x00F0F0F0);
    }
    const double count = static_cast<double>(pixels.data.size());
    EXPECT_GT(covered / count, 0.7) << covered;
    EXPECT_GT(brightness / count, 60.0);
    EXPECT_GT(colours.size(), 300u);
}
}  // namespace
