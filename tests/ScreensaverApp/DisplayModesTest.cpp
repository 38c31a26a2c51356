// The display mode of a monitor against a fake adapter list, the sampler
// filters and render states on a real device with the capabilities the test
// sets, and the search of the installation places.
#include "Engine/RenderStateManager.h"
#include "Engine/ScreensaverSettings.h"

#include "FrameworkTestSupport.h"
#include "ScreensaverTestSupport.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Runs the app's display, texture and installation lookups against surroundings the tests control.
// The mode tests lend the app a fake Direct3D with one adapter, build its list, write the mode
// settings and compare the chosen index and the log. The texture tests fill in capabilities by
// hand, apply the settings and read the states back from a real device reached through the shared
// render state manager. The installation tests write registry keys and files, then look at which
// folder the search returns. The adapter list has to be built before a mode is set up, and the
// borrowed Direct3D pointer is cleared at the end of each mode test.
class DisplayModesTest : public ::testing::Test
{
protected:
    void Build(CTestScreensaverApp& app)
    {
        app.m_pD3D = &m_D3D;
        ASSERT_EQ(S_OK, app.BuildAdapterList());
        ASSERT_EQ(1u, app.m_dwNumAdapters);
    }
    // The fake is a member of the fixture and the app merely borrows it, so the pointer is cleared
    // without a COM release.
    void Release(CTestScreensaverApp& app) { app.m_pD3D = nullptr; }
    // The result is an index into the mode list of the adapter's current device, so it can be
    // compared with what IndexOf returns for the same app.
    static DWORD ChosenMode(CTestScreensaverApp& app)
    {
        const D3DAdapterInfo& adapter = app.m_Adapters[0];
        return adapter.devices[adapter.dwCurrentDevice].dwCurrentMode;
    }
    // A mode that is not listed gives 0xFFFFFFFF and not 0, because 0 is a real index and would
    // let a comparison with the first mode succeed by accident.
    static DWORD IndexOf(CTestScreensaverApp& app, UINT width, UINT height, D3DFORMAT format)
    {
        const D3DDeviceInfo& device = app.m_Adapters[0].devices[app.m_Adapters[0].dwCurrentDevice];
        for (DWORD m = 0; m < device.dwNumModes; ++m)
            if (device.modes[m].Width == width && device.modes[m].Height == height && device.modes[m].Format == format)
                return m;
        return 0xFFFFFFFF;
    }
    // The trailing 0 in the names is the adapter's number, the same one the tests pass to
    // SetupDisplayModes. The format is stored as the plain D3DFORMAT number: 22 is D3DFMT_X8R8G8B8
    // and 23 is D3DFMT_R5G6B5.
    static void SetMode(CTestScreensaverApp& app, int useDesktop, int width, int height, int format)
    {
        app.m_Settings.Get("UseDesktopRes0") = NodeValue(useDesktop);
        app.m_Settings.Get("ModeWidth0") = NodeValue(width);
        app.m_Settings.Get("ModeHeight0") = NodeValue(height);
        app.m_Settings.Get("ModeFormat0") = NodeValue(format);
    }

    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;

public:
    DisplayModesTest()
    {
        TFakeAdapter adapter = TFakeAdapter::Make(0);
        // This size and format are what the desktop and wallpaper cases expect to be chosen, so a
        // change here has to be made in their table as well.
        adapter.Desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
        m_D3D.m_Adapters.push_back(adapter);
    }
};
}

TEST_F(DisplayModesTest, TheModeOfTheSettingsIsChosenAndLogged)
{
    CTestScreensaverApp app;
    Build(app);
    SetMode(app, 0, 800, 600, 22);
    CLogMark mark;
    app.SetupDisplayModes(0);
    EXPECT_EQ(IndexOf(app, 800, 600, D3DFMT_X8R8G8B8), ChosenMode(app));
    const std::string log = mark.Since();
    // Asking the app for the format's name keeps the expected log lines independent of how it is
    // spelled.
    const std::string name = CTestScreensaverApp::GetD3DFormatName(D3DFMT_X8R8G8B8);
    EXPECT_NE(std::string::npos, log.find("Setting video mode: 800x600x" + name + "\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Supported texture formats for " + name + ":\n"));
    EXPECT_NE(std::string::npos, log.find("Supported depth/stencil buffer formats for " + name + ":\n"));
    EXPECT_NE(std::string::npos, log.find("Supported render target texture formats for " + name + ":\n"));
    EXPECT_NE(std::string::npos, log.find("Monitor "));
    Release(app);
}

TEST_F(DisplayModesTest, ModesAreChosenByTheSettingsTheDesktopOrTheWallpaper)
{
    // In wallpaper mode the stored 640x480 is passed over for the desktop's 1024x768, yet the line
    // logged is still the one for a video mode. With 1600x1200, which the list lacks, index 0 is
    // chosen while the log names the size asked for.
    const struct
    {
        const char* commandLine;
        int useDesktop, width, height, format;
        UINT expectWidth, expectHeight;
        D3DFORMAT expectFormat;  // D3DFMT_UNKNOWN: the first mode (index 0)
        const char* line;
    } cases[] = {
        {"", 0, 640, 480, 23, 640, 480, D3DFMT_R5G6B5, "Setting video mode: 640x480x"},
        {"", 0, 1024, 768, 22, 1024, 768, D3DFMT_X8R8G8B8, "Setting video mode: 1024x768x"},
        {"", 1, 640, 480, 23, 1024, 768, D3DFMT_X8R8G8B8, "Setting desktop resolution: 1024x768x"},
        {"/w", 0, 640, 480, 23, 1024, 768, D3DFMT_X8R8G8B8, "Setting video mode: 1024x768x"},
        {"/w", 1, 0, 0, 0, 1024, 768, D3DFMT_X8R8G8B8, "Setting desktop resolution: 1024x768x"},
        {"", 0, 1600, 1200, 22, 0, 0, D3DFMT_UNKNOWN, "Setting video mode: 1600x1200x"},
        {"", 0, 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, "Setting video mode: 0x0x"},
    };
    for (const auto& c : cases)
    {
        // A new app for each row keeps the mode chosen by one row from carrying over into the
        // next.
        CTestScreensaverApp app(c.commandLine);
        Build(app);
        SetMode(app, c.useDesktop, c.width, c.height, c.format);
        CLogMark mark;
        app.SetupDisplayModes(0);
        const DWORD expected =
            c.expectFormat == D3DFMT_UNKNOWN ? 0 : IndexOf(app, c.expectWidth, c.expectHeight, c.expectFormat);
        EXPECT_EQ(expected, ChosenMode(app)) << c.line;
        EXPECT_NE(std::string::npos, mark.Since().find(c.line)) << c.line;
        Release(app);
    }
}

TEST_F(DisplayModesTest, AnAdapterOutsideTheListChangesNothing)
{
    CTestScreensaverApp app;
    Build(app);
    SetMode(app, 0, 800, 600, 22);
    app.SetupDisplayModes(0);
    // The list holds one adapter, so 0 is the only valid number. A mode is chosen for it first,
    // which gives the two calls with bad numbers something they could disturb.
    const DWORD chosen = ChosenMode(app);
    CLogMark mark;
    app.SetupDisplayModes(5);
    // The largest DWORD is also what -1 turns into, so the bounds check must hold at the very top
    // of the range.
    app.SetupDisplayModes(0xFFFFFFFF);
    EXPECT_EQ(chosen, ChosenMode(app));
    EXPECT_NE(std::string::npos, mark.Since().find("Warning: no adapter 5 for the display mode\n"));
    Release(app);
}

namespace
{
// States are written through the render state manager but read straight from the device, so the
// tests see what really arrived there.
class TextureStatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, m_Device.Create(64, 64)) << m_Device.GetError();
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
    }
    // The manager is a singleton and outlives the fixture, so it must let go of the device before
    // m_Device is destroyed. TearDown runs ahead of the fixture's destructor.
    void TearDown() override { CRenderStateManager::Instance()->SetDevice(nullptr); }

    // The preset value matches no filter the tests expect, so a failed read shows up as a
    // mismatch.
    DWORD Sampler(DWORD sampler, D3DSAMPLERSTATETYPE type)
    {
        DWORD value = 0xFFFFFFFF;
        m_Device.GetDevice()->GetSamplerState(sampler, type, &value);
        return value;
    }
    DWORD State(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0xFFFFFFFF;
        m_Device.GetDevice()->GetRenderState(state, &value);
        return value;
    }

    TestCommon::CTestDevice m_Device;
};

constexpr DWORD kAllFilters = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFANISOTROPIC |
                              D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                              D3DPTFILTERCAPS_MIPFPOINT;
// Linear and point filtering stay available, which leaves linear as the best choice for magnifying
// and minifying.
constexpr DWORD kNoAnisotropy =
    kAllFilters & ~(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC);
}

TEST_F(TextureStatesTest, FiltersFollowTheCapabilitiesTheSettingAndTheAdapter)
{
    // Anisotropic filtering needs both the capability and the setting left at 0; otherwise linear
    // is used, and point when the device offers nothing else. Device ids 0x0028 and 0x00A0 get
    // point filtering between mip levels even though the capabilities include linear.
    const struct
    {
        DWORD filterCaps;
        int disableAnisotropic;
        DWORD deviceId;
        DWORD mag, min, mip;
    } cases[] = {
        {kAllFilters, 0, 0x5678, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {kAllFilters, 1, 0x5678, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {kNoAnisotropy, 0, 0x5678, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {kAllFilters, 0, 0x0028, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {kAllFilters, 0, 0x00A0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT, 0, 0x5678,
         D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
    };
    for (const auto& c : cases)
    {
        CTestScreensaverApp app;
        // The capabilities and the single adapter are filled in by hand, without building an
        // adapter list, so each row decides exactly what the app sees.
        app.m_d3dCaps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
        app.m_d3dCaps.TextureFilterCaps = c.filterCaps;
        app.m_dwNumAdapters = 1;
        app.m_Adapters[0].d3dAdapterIdentifier.DeviceId = c.deviceId;
        app.m_Settings.Get("DisableAnisotropicFiltering") = NodeValue(c.disableAnisotropic);
        app.ApplyTextureSettings();
        // All eight samplers must receive the same filters.
        for (DWORD s = 0; s < 8; ++s)
        {
            EXPECT_EQ(c.mag, Sampler(s, D3DSAMP_MAGFILTER)) << std::hex << c.filterCaps << " " << c.deviceId << " " << s;
            EXPECT_EQ(c.min, Sampler(s, D3DSAMP_MINFILTER)) << std::hex << c.filterCaps << " " << s;
            EXPECT_EQ(c.mip, Sampler(s, D3DSAMP_MIPFILTER)) << std::hex << c.deviceId << " " << s;
        }
    }
}

TEST_F(TextureStatesTest, TheFixedRenderStatesAreSet)
{
    // Both states start at values other than those expected below, so a match proves that
    // ApplyTextureSettings wrote them.
    CRenderStateManager::Instance()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    CRenderStateManager::Instance()->SetRenderState(D3DRS_LIGHTING, FALSE);
    CTestScreensaverApp app;
    app.ApplyTextureSettings();
    // With D3DCMP_GREATER and a reference of 0 the alpha test drops only fully transparent pixels;
    // the rest are blended by their source alpha.
    const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},         {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},                {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},                {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},         {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.value, State(e.state)) << e.state;
}

namespace
{
// Installation places under a product name of the test's own, so that the
// registry keys it writes belong to this test alone.
class InstallPathsTest : public ::testing::Test
{
protected:
    InstallPathsTest() : m_App("", "TwInstallPathsTest") {}

    // The suffix follows the title directly, with no separator, to form the key's last part.
    std::string Uninstall(const char* suffix) const
    {
        return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + m_App.m_strScreensaverTitle +
               suffix;
    }
    // An empty name yields the folder with a trailing backslash, which the scene folder test
    // relies on.
    std::string Current(const std::string& name) const
    {
        char folder[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, folder);
        return std::string(folder) + "\\" + name;
    }

    CTestScreensaverApp m_App;
};

// The view is added to the access rights: 0 takes the process's default registry view,
// KEY_WOW64_64KEY the 64-bit one. Creating keys under HKEY_LOCAL_MACHINE normally needs
// administrator rights, and the assertion reports a refusal.
void WriteValue(const std::string& key, const char* name, const std::string& text, REGSAM view)
{
    HKEY handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                             nullptr, &handle, nullptr));
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()));
    RegCloseKey(handle);
}

// The view has to be the one the key was written with, or a 32-bit process would look for it in
// the wrong place.
void DeleteKey(const std::string& key, REGSAM view) { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), view, 0); }
}

TEST_F(InstallPathsTest, TheFirstPlaceHoldingTheFileWins)
{
    MakeEmptyTestFolder("install-a");
    MakeEmptyTestFolder("install-b");
    char a[MAX_PATH], b[MAX_PATH];
    // The registry values and the expected results both need absolute paths.
    GetFullPathNameA("install-a", MAX_PATH, a, nullptr);
    GetFullPathNameA("install-b", MAX_PATH, b, nullptr);
    WriteTestFile("install-a\\scene.sss", "a");
    WriteTestFile("install-b\\scene.sss", "b");
    WriteTestFile("current-only.sss", "c");
    const std::string appKey = "Software\\Quorvane\\" + m_App.m_strScreensaverTitle;

    // Nothing anywhere.
    EXPECT_EQ("", m_App.FindInstallPaths("missing.sss"));
    // The current folder is the last place.
    EXPECT_EQ(Current("current-only.sss"), m_App.FindInstallPaths("current-only.sss"));

    // The uninstall key's folder, while AppPath is absent.
    WriteValue(Uninstall("_is1"), "InstallLocation", b, 0);
    // Both folders hold a scene.sss, so the folder returned tells which registry key was used.
    EXPECT_EQ(std::string(b) + "\\scene.sss", m_App.FindInstallPaths("scene.sss"));

    // AppPath present: the uninstall keys are not looked at.
    WriteValue(appKey, "AppPath", a, KEY_WOW64_64KEY);
    EXPECT_EQ(std::string(a) + "\\scene.sss", m_App.FindInstallPaths("scene.sss"));
    // Only the copy in the AppPath folder goes; the one in the uninstall key's folder stays. The
    // empty result therefore shows that a present AppPath shuts out the uninstall keys even when
    // its folder lacks the file.
    DeleteFileA("install-a\\scene.sss");
    EXPECT_EQ("", m_App.FindInstallPaths("scene.sss"));

    // The keys outlive the process, and a leftover AppPath would spoil the first steps of the next
    // run. The checks above are non-fatal, so this is reached after a mismatch too.
    DeleteKey(appKey, KEY_WOW64_64KEY);
    DeleteKey(Uninstall("_is1"), 0);
}

TEST_F(InstallPathsTest, TheSceneFolderEndsInABackslash)
{
    // The file lies in the current folder alone, so the search has to get as far as its last
    // place. The result is the folder without the file name.
    WriteTestFile("tickwell.sss", "scene");
    EXPECT_EQ(Current(""), m_App.FindSceneFile());
    DeleteFileA("tickwell.sss");
}
