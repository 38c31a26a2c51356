// The adapter list, its modes and depth formats, the mode lookups and the
// format logs, over a fake Direct3D object.
#include "FrameworkTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Checks how the application turns what a Direct3D object reports into a list of adapters, devices
// and modes, and how the lookups read that list. A test first changes the fake adapter's modes,
// formats or caps, then calls BuildAdapterList, then reads the result from m_Adapters. A test that
// changes the fake again builds the list again before it looks. The depth format choice, the
// format logs and the video memory query are called without a list having been built.
class AdapterListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One adapter with the fake's default modes and caps; the tests overwrite just the parts
        // they are about.
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        m_App.m_pD3D = &m_D3D;
    }
    // The application only borrows the fixture's fake object, so its pointer is cleared before the
    // members are destroyed.
    void TearDown() override { m_App.m_pD3D = nullptr; }

    // Refers straight into m_Adapters, so it means something only after a successful
    // BuildAdapterList, and a later build changes what it shows.
    const D3DDeviceInfo& Device(DWORD adapter = 0) { return m_App.m_Adapters[adapter].devices[0]; }

    // Members are destroyed in reverse order, so the application goes first, while the fake
    // Direct3D object and the seams still exist.
    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    CTestApplication m_App;
};

// Records the formats and behaviours proposed to the hook.
class CPickyApplication : public CTestApplication
{
public:
    std::vector<std::pair<D3DFORMAT, DWORD>> m_Proposals;
    bool m_bRefuseHardware = false;
    // The proposal is recorded before the verdict, so refused ones are counted too. With the
    // refusal switched on, a software proposal still passes.
    HRESULT IsDeviceAcceptable(D3DCAPS9*, DWORD behavior, D3DFORMAT format) override
    {
        m_Proposals.push_back({format, behavior});
        return (m_bRefuseHardware && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)) ? E_FAIL : S_OK;
    }
};
}

// The sort key is width, then height, then colour depth. The numeric value of the format would not
// do as a key: D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, which would put 32 bits first.
TEST_F(AdapterListTest, ModesAreSortedBySizeWithSixteenBitsFirst)
{
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    ASSERT_EQ(1u, m_App.m_dwNumAdapters);
    const D3DDeviceInfo& device = Device();
    ASSERT_EQ(6u, device.dwNumModes);
    const DWORD expected[6][3] = {{640, 480, D3DFMT_R5G6B5},  {640, 480, D3DFMT_X8R8G8B8},
                                  {800, 600, D3DFMT_R5G6B5},  {800, 600, D3DFMT_X8R8G8B8},
                                  {1024, 768, D3DFMT_R5G6B5}, {1024, 768, D3DFMT_X8R8G8B8}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(expected[i][0], device.modes[i].Width) << i;
        EXPECT_EQ(expected[i][1], device.modes[i].Height) << i;
        EXPECT_EQ(expected[i][2], DWORD(device.modes[i].Format)) << i;
        // Neither the caps nor the hook object to hardware processing here, so the first proposal
        // stands for all six modes.
        EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING), device.modes[i].dwBehavior) << i;
        EXPECT_EQ(D3DFMT_D24S8, device.modes[i].DepthStencilFormat) << i;
    }
    EXPECT_EQ(D3DDEVTYPE_HAL, device.DeviceType);
    EXPECT_STREQ("HAL", device.strDesc);
    EXPECT_EQ(1u, device.bCanDoWindowed);
    EXPECT_EQ(1u, device.bWindowed);
    // The current mode is the desktop's: 1024x768 X8R8G8B8.
    EXPECT_EQ(5u, device.dwCurrentMode);
    EXPECT_TRUE(m_App.m_bWindowed);
}

TEST_F(AdapterListTest, TheSameSizeAtTwoRefreshRatesIsCollectedOnce)
{
    TFakeAdapter& a = m_D3D.m_Adapters[0];
    // The entries differ in the refresh rate alone, which is not part of what makes a mode
    // distinct in the list.
    a.Modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 85, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(1u, Device().dwNumModes);
}

TEST_F(AdapterListTest, ModesSmallerThan640x480NeverAppear)
{
    TFakeAdapter& a = m_D3D.m_Adapters[0];
    // The 640x400 entry is wide enough and fails on its height alone, so both dimensions have to
    // be compared. The 640x480 entry shows that the limit itself is included.
    a.Modes = {{640, 400, 60, D3DFMT_X8R8G8B8}, {512, 384, 60, D3DFMT_X8R8G8B8}, {320, 240, 60, D3DFMT_R5G6B5},
               {640, 480, 60, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    ASSERT_EQ(1u, Device().dwNumModes);
    EXPECT_EQ(640u, Device().modes[0].Width);
    EXPECT_EQ(480u, Device().modes[0].Height);
}

TEST_F(AdapterListTest, SixteenBitDesktopWithOnlyThirtyTwoBitModes)
{
    TFakeAdapter& a = m_D3D.m_Adapters[0];
    // The desktop format is one that no listed mode uses, so the windowed check cannot depend on
    // finding the desktop's mode in the list.
    a.Desktop.Format = D3DFMT_R5G6B5;
    a.Modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    ASSERT_EQ(2u, Device().dwNumModes);
    EXPECT_EQ(D3DFMT_X8R8G8B8, Device().modes[0].Format);
    EXPECT_EQ(D3DFMT_X8R8G8B8, Device().modes[1].Format);
    EXPECT_EQ(1u, Device().bCanDoWindowed);

    // Windowed only when the desktop format itself passes the checks.
    a.DisplayFormats = {D3DFMT_X8R8G8B8};
    // Building again replaces the earlier result: the count stays at 2 and does not grow to 4.
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(2u, Device().dwNumModes);
    EXPECT_EQ(0u, Device().bCanDoWindowed);
    EXPECT_EQ(0u, Device().bWindowed);
}

TEST_F(AdapterListTest, DepthFormatFollowsTheMinimumBits)
{
    struct TCase
    {
        DWORD Depth, Stencil;
        std::set<D3DFORMAT> Available;
        D3DFORMAT Expected;
    };
    // Among the formats that meet both minimums the one with more depth bits wins, so 16/0 takes
    // D24S8 over D16, and D24X8 comes before D24S8 when no stencil is asked for. For 24/8, D32 and
    // D24X8 drop out because they have no stencil bits. For 16/8 nothing is left: D16 has no
    // stencil, and D15S1 has 15 depth bits and 1 stencil bit.
    const TCase cases[] = {
        {16, 0, {D3DFMT_D24S8, D3DFMT_D16}, D3DFMT_D24S8},
        {16, 0, {D3DFMT_D32, D3DFMT_D16}, D3DFMT_D32},
        {16, 0, {D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_D24X8},
        {16, 0, {D3DFMT_D16}, D3DFMT_D16},
        {24, 8, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_D24X4S4},
        {15, 1, {D3DFMT_D15S1}, D3DFMT_D15S1},
        {32, 0, {D3DFMT_D24S8, D3DFMT_D16}, D3DFMT_UNKNOWN},
        {16, 8, {D3DFMT_D16, D3DFMT_D15S1}, D3DFMT_UNKNOWN},
    };
    for (const TCase& c : cases)
    {
        m_App.m_dwMinDepthBits = c.Depth;
        m_App.m_dwMinStencilBits = c.Stencil;
        m_D3D.m_Adapters[0].DepthFormats = c.Available;
        // Set afresh for each case, so that a format chosen in the previous round cannot pass for
        // this one's result.
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        bool found = m_App.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &chosen);
        EXPECT_EQ(c.Expected != D3DFMT_UNKNOWN, found) << c.Depth << "/" << c.Stencil;
        EXPECT_EQ(c.Expected, chosen) << c.Depth << "/" << c.Stencil;
    }
}

TEST_F(AdapterListTest, WithoutAnyDepthFormatTheAdapterHasNoDevice)
{
    // A mode needs a depth format while m_bUseDepthBuffer is on, so losing them all empties the
    // device, and an adapter without a device is not counted.
    m_D3D.m_Adapters[0].DepthFormats.clear();
    EXPECT_EQ(ErrNoCompatibleDevices, m_App.BuildAdapterList());
    EXPECT_EQ(0u, m_App.m_dwNumAdapters);
    // Without a depth buffer the same adapter is fine.
    m_App.m_bUseDepthBuffer = false;
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(D3DFMT_UNKNOWN, Device().modes[0].DepthStencilFormat);
}

TEST_F(AdapterListTest, PixelShaderBelowTheMinimumLeavesTheAdapterOut)
{
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    // Adapter 0 falls below the minimum while adapter 1 keeps the default caps and passes, so the
    // record at index 0 describes ordinal 1. List index and Direct3D ordinal must not be mixed up
    // from here on.
    m_D3D.m_Adapters[0].Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    m_App.m_iMinPixelShaderVersion = 20;
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    ASSERT_EQ(1u, m_App.m_dwNumAdapters);
    EXPECT_STREQ("Fake Adapter 1", m_App.m_Adapters[0].d3dAdapterIdentifier.Description);
    // The record keeps the Direct3D ordinal of the adapter it describes.
    EXPECT_EQ(1u, m_App.m_Adapters[0].uOrdinal);
    EXPECT_EQ(0, m_App.AdapterIndexFromOrdinal(1));
    // An ordinal that was left out of the list gives -1, which callers have to check before they
    // index m_Adapters.
    EXPECT_EQ(-1, m_App.AdapterIndexFromOrdinal(0));
}

TEST_F(AdapterListTest, HardwareVertexProcessingIsProposedFirst)
{
    CPickyApplication app;
    app.m_pD3D = &m_D3D;
    // A single mode in a single format keeps the number of proposals down to the behaviours tried.
    m_D3D.m_Adapters[0].Modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(S_OK, app.BuildAdapterList());
    // Once hardware processing is accepted, software processing is not proposed as well.
    ASSERT_EQ(1u, app.m_Proposals.size());
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING), app.m_Proposals[0].second);

    // Refused: software vertex processing is proposed next and used.
    app.m_Proposals.clear();
    app.m_bRefuseHardware = true;
    ASSERT_EQ(S_OK, app.BuildAdapterList());
    ASSERT_EQ(2u, app.m_Proposals.size());
    EXPECT_EQ(DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING), app.m_Proposals[1].second);
    EXPECT_EQ(DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING), app.m_Adapters[0].devices[0].modes[0].dwBehavior);

    // No hardware transform and lighting, or no vertex shader when one is
    // required: only software vertex processing is proposed.
    app.m_Proposals.clear();
    app.m_bRefuseHardware = false;
    // Version 0.0 stands for no vertex shader in hardware. That rules out hardware processing
    // while a vertex shader is required, and stops mattering when the requirement is dropped
    // below.
    m_D3D.m_Adapters[0].Caps.VertexShaderVersion = D3DVS_VERSION(0, 0);
    ASSERT_EQ(S_OK, app.BuildAdapterList());
    ASSERT_EQ(1u, app.m_Proposals.size());
    EXPECT_EQ(DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING), app.m_Proposals[0].second);
    app.m_Proposals.clear();
    app.m_bRequireVertexShader = false;
    ASSERT_EQ(S_OK, app.BuildAdapterList());
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING), app.m_Proposals[0].second);
    // TearDown clears the pointer of m_App only, so this local application has to let go of the
    // fake itself.
    app.m_pD3D = nullptr;
}

TEST_F(AdapterListTest, NoUsableAdapterReportsNoCompatibleDevices)
{
    m_D3D.m_Adapters[0].DisplayFormats.clear();
    EXPECT_EQ(ErrNoCompatibleDevices, m_App.BuildAdapterList());
    // No adapters at all gives the same error as an adapter whose display formats all fail.
    m_D3D.m_Adapters.clear();
    EXPECT_EQ(ErrNoCompatibleDevices, m_App.BuildAdapterList());
}

TEST_F(AdapterListTest, MoreAdaptersThanTheListHoldsAreCutOff)
{
    // With the adapter from SetUp this makes 13. The surplus is dropped without an error, and the
    // entries kept are the first ones in their original order.
    for (int i = 1; i < 13; ++i)
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(i));
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(kMaxAdapters, m_App.m_dwNumAdapters);
    EXPECT_EQ(9u, m_App.m_Adapters[9].uOrdinal);
}

TEST_F(AdapterListTest, ManyModesStayWithinTheLists)
{
    TFakeAdapter& a = m_D3D.m_Adapters[0];
    a.Modes.clear();
    // The widths run from 640 to 1672 in steps of 8, which is 130 sizes, and two formats for each
    // give 260 distinct modes.
    for (UINT w = 640; w < 640 + 130 * 8; w += 8)
        for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
            a.Modes.push_back({w, 480, 60, f});
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(kMaxCollectedModes, Device().dwNumModes);
}

TEST_F(AdapterListTest, FindModeIndexIgnoresTheRefreshRate)
{
    ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    EXPECT_EQ(2u, m_App.FindModeIndex(0, {800, 600, 75, D3DFMT_R5G6B5}));
    EXPECT_EQ(3u, m_App.FindModeIndex(0, {800, 600, 0, D3DFMT_X8R8G8B8}));
    // A size that is not listed gives index 0, as does an unknown adapter. Index 0 is also a real
    // mode, so the result alone does not tell a miss from a match.
    EXPECT_EQ(0u, m_App.FindModeIndex(0, {1280, 1024, 60, D3DFMT_X8R8G8B8}));
    EXPECT_EQ(0u, m_App.FindModeIndex(7, {800, 600, 60, D3DFMT_X8R8G8B8}));
    // Modes 4 and 5 are both 1024x768. The first of equal sizes wins, which is the 16-bit one.
    EXPECT_EQ(4u, m_App.FindLargestModeIndex(0));
    EXPECT_EQ(0u, m_App.FindLargestModeIndex(7));
}

TEST_F(AdapterListTest, SupportedFormatsAreLoggedByName)
{
    LogWatch log;
    // The return value is the number of formats logged, here three lines for three formats.
    EXPECT_EQ(3, m_App.LogSupportedTextureFormats(0, D3DFMT_X8R8G8B8));
    EXPECT_EQ("D3DFMT_A8R8G8B8\nD3DFMT_X8R8G8B8\nD3DFMT_DXT1\n", WithoutTimeStamps(log.Text()));
    // A second watch, started after the texture lines, keeps them out of the depth format counts.
    LogWatch depth;
    EXPECT_EQ(2, m_App.LogSupportedDepthStencilFormats(D3DFMT_X8R8G8B8));
    EXPECT_EQ(1, depth.Count("D3DFMT_D24S8\n"));
    EXPECT_EQ(1, depth.Count("D3DFMT_D16\n"));
    EXPECT_TRUE(m_App.IsTextureFormatSupported(0, D3DFMT_X8R8G8B8, D3DFMT_DXT1));
    EXPECT_FALSE(m_App.IsTextureFormatSupported(0, D3DFMT_X8R8G8B8, D3DFMT_DXT5));
    EXPECT_TRUE(m_App.IsDepthStencilFormatSupported(D3DFMT_X8R8G8B8, D3DFMT_D16));
    EXPECT_FALSE(m_App.IsDepthStencilFormatSupported(D3DFMT_X8R8G8B8, D3DFMT_D32));
    EXPECT_STREQ("D3DFMT_R5G6B5", CTestApplication::GetD3DFormatName(D3DFMT_R5G6B5));
    EXPECT_STREQ("UNKNOWN FORMAT", CTestApplication::GetD3DFormatName(static_cast<D3DFORMAT>(12345)));
}

TEST_F(AdapterListTest, TotalVideoMemoryPrefersTheMeasuredValue)
{
    // The value is in bytes: 256 shifted left by 20 is 268435456, or 256 MB.
    m_App.m_dwVideoMemory = 256u << 20;
    EXPECT_EQ(256u << 20, m_App.GetTotalVideoMemory());
    // Not measured (or measured as 0): DirectDraw's total, which Wine knows.
    m_App.m_dwVideoMemory = 0xFFFFFFFF;
    // Both markers for a missing measurement, all bits set and 0, must lead to the same fallback
    // value.
    DWORD fromDirectDraw = m_App.GetTotalVideoMemory();
    m_App.m_dwVideoMemory = 0;
    EXPECT_EQ(fromDirectDraw, m_App.GetTotalVideoMemory());
    EXPECT_GT(fromDirectDraw, 0u);
}
