// The renderer program in testing mode draws the clockwork scene: its
// screenshots show the lit, textured scene, and its log shows every part
// found and every material effect built.
#include "PictureFile.h"
#include "RendererProgram.h"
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
// A run that has made no progress for this long has hung (a slow one goes
// on: a testing-mode run of a few simulated seconds takes minutes on a
// loaded machine).
constexpr DWORD kTimeLimitMilliseconds = 300000;

const char* const kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";

using TestCommon::MeasurePicture;
using TestCommon::SPictureFigures;

class ClockworkProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        MakeEmptyTestFolder("shots");
        MakeEmptyTestFolder("quality");
        {
            // No graphics quality stored: the scene goes straight to the
            // back buffer.
            CRegistryValue logs("LogsRootDir", FullPath("shots"));
            CRegistryValue quality("GraphicsQuality", "", kSettingsKey);
            CRegistryValue level("AntialisingLevel", "", kSettingsKey);
            s_ExitCode = RunRenderer("shots", "/TESTINGMODE=3,2,2", kTimeLimitMilliseconds);
        }
        {
            // High quality: off-screen rendering with the bloom.
            CRegistryValue logs("LogsRootDir", FullPath("quality"));
            CRegistryValue quality("GraphicsQuality", "2: 4", kSettingsKey);
            CRegistryValue level("AntialisingLevel", "", kSettingsKey);
            s_QualityExitCode = RunRenderer("quality", "/TESTINGMODE=1,3,1", kTimeLimitMilliseconds);
        }
        {
            // The same run with device resets forced at fixed frames.
            MakeEmptyTestFolder("resets");
            CRegistryValue logs("LogsRootDir", FullPath("resets"));
            CRegistryValue quality("GraphicsQuality", "2: 4", kSettingsKey);
            CRegistryValue level("AntialisingLevel", "", kSettingsKey);
            s_ResetsExitCode = RunRenderer("resets", "/TESTINGMODE=1,3,1 /TESTRESETS=100", kTimeLimitMilliseconds);
        }
        s_strLog = ReadTestFile("shots\\Tickwell.log");
        s_strQualityLog = ReadTestFile("quality\\Tickwell.log");
    }

    static DWORD s_ExitCode;
    static DWORD s_QualityExitCode;
    static DWORD s_ResetsExitCode;
    static std::string s_strLog;
    static std::string s_strQualityLog;
};

DWORD ClockworkProgram::s_ExitCode = 0;
DWORD ClockworkProgram::s_QualityExitCode = 0;
DWORD ClockworkProgram::s_ResetsExitCode = 0;
std::string ClockworkProgram::s_strLog;
std::string ClockworkProgram::s_strQualityLog;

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

// The program's own Lua libraries (resources) generate the bump and metal
// effects, the pebbles' mix effect and the snail's per-light effect.
TEST_F(ClockworkProgram, TemplateEffectsAreGeneratedFromTheBuiltInLibraries)
{
    for (const char* line : {"Meta effect MV.MetalBump compiled from MVMETALBUMP.XML for material ",
                             "Meta effect MV.Metal compiled from MVMETAL.XML for material ",
                             "Meta effect MatDiffMix compiled from MATDIFFMIX.XML for material Stone_floor",
                             "Meta effect OmniPassGlossy compiled from OMNIPASSGLOSSY.XML for material "})
        EXPECT_NE(std::string::npos, s_strLog.find(line)) << line << "\n" << s_strLog;
    for (const char* bad : {"Error CLuaMetaText::Update", "Error LoadLuaLibraries", "Messages on load meta effect",
                            "FAILED to find suitable ambient effect", "FAILED to setup advanced lighting technique"})
        EXPECT_EQ(std::string::npos, s_strLog.find(bad)) << bad << "\n" << s_strLog;
}

TEST_F(ClockworkProgram, ScreenshotShowsTheLitTexturedScene)
{
    // The clear colour is black: most of the picture is scene, in many
    // colours and of a fair brightness.
    const SPictureFigures figures = MeasurePicture("shots\\Tickwell03.jpg");
    EXPECT_GT(figures.dCovered, 0.7);
    EXPECT_GT(figures.dBrightness, 60.0);
    EXPECT_GT(figures.uColours, 300u);
}

TEST_F(ClockworkProgram, HighQualityDrawsThroughTheOffscreenTargetWithBloom)
{
    EXPECT_EQ(0u, s_QualityExitCode);
    EXPECT_NE(std::string::npos, s_strQualityLog.find("Setting antialiasing level: 2")) << s_strQualityLog;
    for (const char* bad : {"FAILED to find suitable effect", "Messages on load effect file", "not found.",
                            "Failed to init"})
        EXPECT_EQ(std::string::npos, s_strQualityLog.find(bad)) << bad << "\n" << s_strQualityLog;
    const SPictureFigures figures = MeasurePicture("quality\\Tickwell01.jpg");
    EXPECT_GT(figures.dCovered, 0.7);
    EXPECT_GT(figures.dBrightness, 60.0);
    EXPECT_GT(figures.uColours, 300u);
}

// The display scaled to 150 % (144 dpi, Wine's LogPixels): the program
// declares itself DPI-aware, so the system gives it the monitor's real
// pixels and no stretched virtual screen.
TEST(ClockworkProgramDpi, At144DpiTheDeviceUsesTheMonitorsPixels)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    MakeEmptyTestFolder("dpi");
    HKEY desktop = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &desktop, nullptr));
    DWORD old = 0, size = sizeof(old), type = 0;
    const bool hadValue = RegQueryValueExA(desktop, "LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old),
                                           &size) == ERROR_SUCCESS;
    const DWORD dpi = 144;
    RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
    DWORD exitCode = 999;
    {
        CRegistryValue logs("LogsRootDir", FullPath("dpi"));
        CRegistryValue quality("GraphicsQuality", "2: 4", kSettingsKey);
        CRegistryValue level("AntialisingLevel", "", kSettingsKey);
        exitCode = RunRenderer("dpi", "/TESTINGMODE=1,1,1", kTimeLimitMilliseconds);
    }
    if (hadValue)
        RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof(old));
    else
        RegDeleteValueA(desktop, "LogPixels");
    RegCloseKey(desktop);

    EXPECT_EQ(0u, exitCode);
    const std::string log = ReadTestFile("dpi\\Tickwell.log");
    const std::string monitor = "Monitor 0 found. l: 0 r: " + std::to_string(width) + " t: 0 b: " +
                                std::to_string(height);
    EXPECT_NE(std::string::npos, log.find(monitor)) << log;
    // The off-screen target of the high-quality path has the back buffer's
    // size, and so has the screenshot taken from it.
    const std::string target = "Creating render target " + std::to_string(width) + " x " + std::to_string(height);
    EXPECT_NE(std::string::npos, log.find(target)) << log;
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(S_OK, D3DXGetImageInfoFromFileA("dpi\\Tickwell01.jpg", &info));
    EXPECT_EQ(static_cast<UINT>(width), info.Width);
    EXPECT_EQ(static_cast<UINT>(height), info.Height);
    // The manifest names the Windows versions the program knows, so the
    // system-information lines report the real one.
    EXPECT_NE(std::string::npos, log.find("Microsoft Windows")) << log;
    EXPECT_EQ(std::string::npos, log.find("Unsupported Windows version")) << log;
}

// The frame with every speed-up on equals the frame drawn the plain way
// ("/REFERENCEFRAME"): the testing-mode picture at the testing time, at high
// quality (water, caustics, off-screen target and bloom).
class ClockworkPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* folder : {"fast", "reference"})
        {
            MakeEmptyTestFolder(folder);
            CRegistryValue logs("LogsRootDir", FullPath(folder));
            CRegistryValue quality("GraphicsQuality", "2: 4", kSettingsKey);
            CRegistryValue level("AntialisingLevel", "", kSettingsKey);
            const std::string reference = std::string(folder) == "reference" ? " /REFERENCEFRAME" : "";
            s_ExitCodes.push_back(RunRenderer(folder, "/TESTINGMODE=1,2,0" + reference, kTimeLimitMilliseconds));
        }
    }

    static std::vector<DWORD> s_ExitCodes;
};

std::vector<DWORD> ClockworkPicture::s_ExitCodes;

TEST_F(ClockworkPicture, SpeedUpsLeaveThePictureUnchanged)
{
    ASSERT_EQ((std::vector<DWORD>{0, 0}), s_ExitCodes);
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(64, 64));
    TestCommon::CPixels fast, reference;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), "fast\\Tickwell01.jpg", fast));
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), "reference\\Tickwell01.jpg", reference));
    ASSERT_EQ(reference.uWidth, fast.uWidth);
    ASSERT_EQ(reference.uHeight, fast.uHeight);
    ASSERT_EQ(reference.data.size(), fast.data.size());
    ASSERT_FALSE(fast.data.empty());

    // Only ties of draw order may differ, by one level at most, on at most
    // 0.1 % of the pixels.
    const TestCommon::CPixelDifference difference = TestCommon::ComparePixels(fast, reference);
    EXPECT_LE(difference.iLargest, 1) << difference.uDiffering << " pixels differ";
    EXPECT_LE(difference.uDiffering, fast.data.size() / 1000) << "largest difference " << difference.iLargest;
}

TEST_F(ClockworkProgram, DeviceResetsLeaveThePictureAsItWas)
{
    // A hundred resets spread over the run: every device object is made
    // again and the last picture is the one of the run without resets.
    EXPECT_EQ(0u, s_ResetsExitCode);
    const std::string log = ReadTestFile("resets\\Tickwell.log");
    size_t resets = 0;
    for (size_t at = log.find("Testing mode: device reset "); at != std::string::npos;
         at = log.find("Testing mode: device reset ", at + 1))
        ++resets;
    EXPECT_EQ(100u, resets);
    EXPECT_EQ(std::string::npos, log.find("FAILED to reset device")) << log;
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(64, 64));
    TestCommon::CPixels withResets, without;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), "resets\\Tickwell01.jpg", withResets));
    ASSERT_TRUE(TestCommon::LoadPictureFile(device.GetDevice(), "quality\\Tickwell01.jpg", without));
    ASSERT_EQ(without.data.size(), withResets.data.size());
    ASSERT_FALSE(without.data.empty());
    size_t differing = 0;
    for (size_t i = 0; i < without.data.size(); ++i)
        differing += (without.data[i] & 0x00FFFFFF) != (withResets.data[i] & 0x00FFFFFF);
    EXPECT_EQ(0u, differing) << "of " << without.data.size() << " pixels";
}
}  // namespace
