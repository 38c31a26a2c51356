// Device creation over a fake Direct3D object: the present parameters,
// antialiasing, the performance-analysis adapter, the multi-head layouts
// and the fallback chain with its log lines. A device the fake agrees to
// make is a real windowed device.
#include "FrameworkTestSupport.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Drives InitDevice, and the frames that follow a lost device, against a scripted Direct3D object.
// The fixture's Prepare helpers stand in for the earlier start-up steps: they fill the adapter
// list, the monitors and the window. A test then queues results in m_CreateResults, calls
// InitDevice and reads back the recorded create calls, reset blocks, swap chains and log lines.
// Once the queue is used up, a create call succeeds, and such a device has to be given back
// through ReleaseDevice before the window goes. The application class here also records which
// adapters are asked for a mode.
class CRecordingApplication : public CTestApplication
{
public:
    std::vector<DWORD> m_SetupCalls;
    // Choosing index 0 gives the other heads a size unlike their desktop's, so a test can tell a
    // chosen mode from a default one.
    void SetupDisplayModes(DWORD adapter) override
    {
        m_SetupCalls.push_back(adapter);
        // The first mode (640x480 R5G6B5) on every adapter asked for.
        m_Adapters[adapter].devices[0].dwCurrentMode = 0;
    }
};

class DeviceCreationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        // The client area is 400x300, the size that the windowed back buffers are compared with.
        m_pWindow = std::make_unique<TestCommon::CTestWindow>(400, 300);
    }
    void TearDown() override { m_App.m_pD3D = nullptr; }

    // The state Create leaves before device creation: adapters, one monitor
    // per adapter (side by side), the main window on the first.
    void Prepare(bool windowed)
    {
        m_App.m_pD3D = &m_D3D;
        ASSERT_EQ(S_OK, m_App.BuildAdapterList());
        // Taken from adapter 0, so a test that selects another adapter and depends on its caps has
        // to replace this copy.
        m_App.m_d3dCaps = m_App.m_Adapters[0].devices[0].d3dCaps;
        m_App.m_dwNumMonitors = m_App.m_dwNumAdapters;
        for (DWORD i = 0; i < m_App.m_dwNumMonitors; ++i)
        {
            D3DMonitorInfo& monitor = m_App.m_Monitors[i];
            // Made-up handles, 0x1000 for the first monitor and 0x1001 for the second. They are
            // distinct and not null, but name no real monitor.
            monitor.hMonitor = reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x1000 + i));
            // Monitor 0 covers x from 0 to 1024 and monitor 1 from 1024 to 2048, whatever desktop
            // size the fake adapter reports.
            monitor.rcMonitor = {LONG(1024 * i), 0, LONG(1024 * (i + 1)), 768};
            monitor.iAdapter = static_cast<int>(i);
        }
        // The focus window, the main window and the window of monitor 0 are one and the same until
        // a test moves them apart.
        m_App.m_hWnd = m_App.m_hWndFocus = m_App.m_Monitors[0].hWnd = m_pWindow->GetHandle();
        // Windowed back buffers take their size from this rectangle, so it is read before any
        // device is made.
        GetClientRect(m_App.m_hWnd, &m_App.m_rcWindowClient);
        m_App.m_dwWindowStyle = WS_POPUP;
        m_App.m_bWindowed = windowed;
        // Turned off so that a window on another monitor can only come from the layout being
        // tried.
        m_App.m_bWindowOnEveryMonitor = false;
    }
    // Two adapters in one group (the second at another size), full screen,
    // multi-head asked for.
    void PrepareGroup()
    {
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
        for (int i = 0; i < 2; ++i)
        {
            // The master of a group reports the number of adapters in it and the other members
            // report 0, as Direct3D 9 does. The members are numbered from 0 within the group.
            m_D3D.m_Adapters[i].Caps.NumberOfAdaptersInGroup = i == 0 ? 2 : 0;
            m_D3D.m_Adapters[i].Caps.MasterAdapterOrdinal = 0;
            m_D3D.m_Adapters[i].Caps.AdapterOrdinalInGroup = i;
        }
        // Unlike both the 1024x768 of adapter 0 and the 640x480 of mode 0, so the source of a back
        // buffer's size can be read from its value.
        m_D3D.m_Adapters[1].Desktop = {800, 600, 60, D3DFMT_X8R8G8B8};
        // Comes after the caps and the desktop have been changed, because Prepare builds the
        // adapter list from them.
        Prepare(false);
        m_App.m_bMultiHead = true;
    }
    // The group device is refused: the windowed device with extra swap
    // chains is the fallback.
    void PrepareGroupFallback()
    {
        PrepareGroup();
        // One queued refusal meets the group device; the create call after it finds the queue
        // empty and succeeds.
        m_D3D.m_CreateResults = {D3DERR_NOTAVAILABLE};
    }
    // The group with the second adapter selected: the main window is on its
    // monitor.
    void PrepareGroupOnSecondHead()
    {
        PrepareGroup();
        m_App.m_iSelectedAdapter = 1;
        // Prepare put the window on monitor 0, so it is moved here. Monitor 0 is left without one,
        // and InitDevice has to supply the master's window.
        m_App.m_Monitors[1].hWnd = m_App.m_hWnd;
        m_App.m_Monitors[0].hWnd = nullptr;
    }
    void ReleaseDevice()
    {
        // The device goes first, while its window still exists. The handles are cleared afterwards
        // because the window belongs to the fixture and not to the application.
        m_App.CleanupDevice();
        m_App.m_hWnd = nullptr;
        m_App.m_Monitors[0].hWnd = nullptr;
    }

    // Render target 0 is the back buffer of the device's head i.
    void ExpectTargetIsHead(UINT head)
    {
        IDirect3DSurface9* target = nullptr;
        // GetRenderTarget adds a reference, and so does the back buffer lookup. Both are released
        // below, since a back buffer still referenced would make a later Reset fail.
        ASSERT_EQ(S_OK, m_App.m_pd3dDevice->GetRenderTarget(0, &target));
        IDirect3DSurface9* expected = m_D3D.LastDevice()->HeadBackBuffer(head);
        // Keeps two null pointers from passing as a match in the comparison that follows.
        EXPECT_NE(nullptr, expected);
        EXPECT_EQ(expected, target);
        target->Release();
        if (expected)
            expected->Release();
    }
    // The multi-head layouts' own depth surface is set, of the monitor's width.
    void ExpectGroupDepthSurface(UINT width)
    {
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(S_OK, m_App.m_pd3dDevice->GetDepthStencilSurface(&depth));
        D3DSURFACE_DESC desc;
        depth->GetDesc(&desc);
        // The description is a copy, so the surface can be released before the width is compared;
        // holding on to it would stand in the way of a reset.
        depth->Release();
        EXPECT_EQ(width, desc.Width);
    }

    // The device reports itself lost, then ready for a reset: the next two
    // frames reset it.
    CFakeDevice* LoseTheDeviceOnce()
    {
        CFakeDevice* device = m_D3D.LastDevice();
        // The levels are handed out one per query. The first frame sees a lost device and can do
        // nothing, the second sees one ready for a reset and performs it.
        device->m_CooperativeLevels = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
        return device;
    }
    // After a reset: the next frame is drawn and presented, and nothing since
    // the watch began was logged as failed.
    void ExpectDrawingAgainAfterTheReset(const LogWatch& log)
    {
        EXPECT_EQ(S_OK, m_App.RenderFrame());
        // The count covers the whole life of the application, so 1 also proves that the lost frame
        // and the resetting frame drew nothing.
        EXPECT_EQ(1, m_App.m_iRenderCalls);
        EXPECT_EQ(0, m_App.PresentFrame());
        EXPECT_EQ(0, log.Count("FAILED")) << log.Text();
        EXPECT_EQ(0, log.Count("ERROR")) << log.Text();
    }

    // The application is declared last and so destroyed first, before the window and the fake
    // object it points to.
    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    std::unique_ptr<TestCommon::CTestWindow> m_pWindow;
    CRecordingApplication m_App;
};
}

TEST_F(DeviceCreationTest, FullScreenFallsBackToWindowedAndThenTo640x480x16)
{
    Prepare(false);
    // One refusal for each step of the chain: full screen, windowed, then 640x480x16.
    m_D3D.m_CreateResults = {D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE};
    LogWatch log;
    // InitDevice returns the error of the last attempt, and the same code appears in the final log
    // line.
    EXPECT_EQ(D3DERR_NOTAVAILABLE, m_App.InitDevice());
    EXPECT_EQ("ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
              "       Trying to create device in windowed mode\n"
              "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
              "       Trying to create device in 640x480x16 mode\n"
              "Can't CreateDevice: D3DERR_NOTAVAILABLE!\n",
              WithoutTimeStamps(log.Text()));
    ASSERT_EQ(3u, m_D3D.m_CreateCalls.size());
    const D3DPRESENT_PARAMETERS& first = m_D3D.m_CreateCalls[0].Params[0];
    EXPECT_FALSE(first.Windowed);
    EXPECT_EQ(1024u, first.BackBufferWidth);  // the current mode: the desktop's
    EXPECT_EQ(768u, first.BackBufferHeight);
    EXPECT_EQ(D3DFMT_X8R8G8B8, first.BackBufferFormat);
    EXPECT_TRUE(m_D3D.m_CreateCalls[1].Params[0].Windowed);
    // The windowed retry keeps the size of the full-screen mode, 1024, and does not take the 400
    // of the client area.
    EXPECT_EQ(1024u, m_D3D.m_CreateCalls[1].Params[0].BackBufferWidth);
    const D3DPRESENT_PARAMETERS& last = m_D3D.m_CreateCalls[2].Params[0];
    EXPECT_EQ(640u, last.BackBufferWidth);
    EXPECT_EQ(480u, last.BackBufferHeight);
    EXPECT_EQ(D3DFMT_R5G6B5, last.BackBufferFormat);
    EXPECT_EQ(D3DSWAPEFFECT_COPY, last.SwapEffect);
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING), m_D3D.m_CreateCalls[2].Behavior);
    // After a complete failure there is no device to release, which is why ReleaseDevice is not
    // called.
    EXPECT_EQ(nullptr, m_App.m_pd3dDevice);
    EXPECT_FALSE(m_App.m_bDeviceObjectsReady);
}

TEST_F(DeviceCreationTest, The640x480x16DeviceSelectsItsMode)
{
    Prepare(false);
    // The first two attempts are refused and the third goes through. The adapter's current mode
    // has to move from 5, the desktop's, to 0 so that it agrees with the device that was made.
    m_D3D.m_CreateResults = {D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE};
    ASSERT_EQ(S_OK, m_App.InitDevice());
    EXPECT_NE(nullptr, m_App.m_pd3dDevice);
    EXPECT_EQ(0u, m_App.m_Adapters[0].devices[0].dwCurrentMode);  // 640x480 R5G6B5
    EXPECT_TRUE(m_App.m_bDeviceObjectsReady);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, AWindowedRequestSkipsTheWindowedRetry)
{
    Prepare(true);
    // Two different codes show which attempt the returned error belongs to: it is the second one.
    m_D3D.m_CreateResults = {D3DERR_NOTAVAILABLE, D3DERR_INVALIDCALL};
    LogWatch log;
    EXPECT_EQ(D3DERR_INVALIDCALL, m_App.InitDevice());
    EXPECT_EQ("ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
              "       Trying to create device in 640x480x16 mode\n"
              "Can't CreateDevice: D3DERR_INVALIDCALL!\n",
              WithoutTimeStamps(log.Text()));
    ASSERT_EQ(2u, m_D3D.m_CreateCalls.size());
    EXPECT_EQ(400u, m_D3D.m_CreateCalls[0].Params[0].BackBufferWidth);  // the client size
    EXPECT_EQ(300u, m_D3D.m_CreateCalls[0].Params[0].BackBufferHeight);
}

// A lost device is not a matter of the chosen mode, so trying another one would not help. With
// lostAt 0 the chain ends after one call. With lostAt 1 the full-screen attempt is refused in the
// ordinary way, the windowed retry reports the loss, and 640x480x16 is not tried.
TEST_F(DeviceCreationTest, DeviceLostStopsEveryRetry)
{
    for (int lostAt = 0; lostAt < 2; ++lostAt)
    {
        // The fake keeps adding to its record, so the calls of the previous round have to go
        // before the size is checked.
        m_D3D.m_CreateCalls.clear();
        // The first round has run through InitDevice, so the full-screen starting state is set up
        // again.
        Prepare(false);
        m_D3D.m_CreateResults = {lostAt == 0 ? D3DERR_DEVICELOST : D3DERR_NOTAVAILABLE, D3DERR_DEVICELOST};
        LogWatch log;
        EXPECT_EQ(D3DERR_DEVICELOST, m_App.InitDevice());
        EXPECT_EQ(size_t(lostAt + 1), m_D3D.m_CreateCalls.size());
        EXPECT_EQ(1, log.Count("Can't CreateDevice: D3DERR_DEVICELOST!\n"));
        EXPECT_EQ(0, log.Count("640x480x16"));
    }
}

TEST_F(DeviceCreationTest, AntialiasingModesAndLevels)
{
    struct TCase
    {
        int Mode, Level;
        DWORD Levels;  // quality levels the adapter has
        D3DMULTISAMPLE_TYPE Type;
        DWORD Quality;
    };
    // Mode 2 asks for a sample count of 2 to the power of the level: 1, 2 and 3 give 2, 4 and 8
    // samples, and level 0 gives none. Mode 1 uses the level as the quality and limits it to the
    // highest one there is: level 9 with 4 quality levels becomes 3, since they count from 0. Mode
    // 0 ignores the level. With no quality levels on the adapter, both modes fall back to no
    // antialiasing.
    const TCase cases[] = {
        {2, 1, 1, D3DMULTISAMPLE_2_SAMPLES, 0}, {2, 2, 1, D3DMULTISAMPLE_4_SAMPLES, 0},
        {2, 3, 1, D3DMULTISAMPLE_8_SAMPLES, 0}, {2, 0, 1, D3DMULTISAMPLE_NONE, 0},
        {2, 2, 0, D3DMULTISAMPLE_NONE, 0},  // a sample count the adapter cannot do
        {1, 2, 4, D3DMULTISAMPLE_NONMASKABLE, 2}, {1, 9, 4, D3DMULTISAMPLE_NONMASKABLE, 3},
        {1, 2, 0, D3DMULTISAMPLE_NONE, 0},        {0, 3, 4, D3DMULTISAMPLE_NONE, 0},
    };
    for (const TCase& c : cases)
    {
        m_D3D.m_CreateCalls.clear();
        m_D3D.m_Adapters[0].MultiSampleLevels = c.Levels;
        Prepare(false);
        m_App.m_iAntialiasingMode = c.Mode;
        m_App.m_iAntialiasingLevel = c.Level;
        // A lost device ends InitDevice after a single create call, so the parameters can be read
        // without a device to clean up.
        m_D3D.m_CreateResults = {D3DERR_DEVICELOST};
        m_App.InitDevice();
        ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
        const D3DPRESENT_PARAMETERS& p = m_D3D.m_CreateCalls[0].Params[0];
        EXPECT_EQ(c.Type, p.MultiSampleType) << c.Mode << "/" << c.Level << "/" << c.Levels;
        EXPECT_EQ(c.Quality, p.MultiSampleQuality) << c.Mode << "/" << c.Level << "/" << c.Levels;
    }
}

TEST_F(DeviceCreationTest, APerformanceAnalysisAdapterGetsTheReferenceDevice)
{
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    // The adapter is recognised by its description alone; its caps are the same as those of an
    // ordinary one.
    std::strcpy(m_D3D.m_Adapters[1].Identifier.Description, "NVIDIA PerfHUD");
    Prepare(false);
    m_D3D.m_CreateResults = {D3DERR_DEVICELOST};
    m_App.InitDevice();
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    // Adapter 0 is still the selected one, yet the create call goes to the adapter with the
    // special description.
    EXPECT_EQ(1u, m_D3D.m_CreateCalls[0].Adapter);
    EXPECT_EQ(D3DDEVTYPE_REF, m_D3D.m_CreateCalls[0].Type);
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE), m_D3D.m_CreateCalls[0].Behavior);
}

TEST_F(DeviceCreationTest, AfterTheDeviceTheTimerStandsAtZeroAndTheDeviceIsDescribed)
{
    // Clears the hardware transform and lighting bit. This has to come before Prepare, because the
    // vertex processing is settled while the adapter list is built.
    m_D3D.m_Adapters[0].Caps.DevCaps = 0;  // software vertex processing
    Prepare(true);
    GetGlobalTimer()->Resume();
    // The timer is made to run and moved away from 0 first; otherwise the check for 0 below would
    // pass without InitDevice doing anything.
    GetGlobalTimer()->SetTime(5.0f);
    LogWatch log;
    ASSERT_EQ(S_OK, m_App.InitDevice());
    EXPECT_EQ(1, log.Count("Using device: HAL (sw vp): Fake Adapter 0\n"));
    EXPECT_STREQ("HAL (sw vp): Fake Adapter 0", m_App.m_strDeviceStats);
    EXPECT_EQ(DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING), m_App.m_dwCreateFlags);
    // The scale is relative to 1024x768. For 400x300 both factors come to 0.390625.
    EXPECT_FLOAT_EQ(400.0f / 1024.0f, m_App.m_fScaleX);
    EXPECT_FLOAT_EQ(300.0f / 768.0f, m_App.m_fScaleY);
    EXPECT_EQ(400u, m_App.m_d3dsdBackBuffer.Width);
    EXPECT_EQ(300u, m_App.m_d3dsdBackBuffer.Height);
    EXPECT_EQ(m_App.m_pd3dDevice, CRenderStateManager::Instance()->GetDevice());
    // The global timer stands at 0, paused, until the first frame.
    EXPECT_EQ(0.0, GetGlobalTimer()->GetTime());
    // Lets real time pass, so that a timer still running would show about 20 ms after the Tick.
    Sleep(20);
    GetGlobalTimer()->Tick();
    EXPECT_EQ(0.0, GetGlobalTimer()->GetTime());
    // The timer is global and outlives the fixture, so the pause is undone here.
    GetGlobalTimer()->Resume();
    ReleaseDevice();
    // The render state manager is shared too, and must not keep a pointer to a device that has
    // been released.
    EXPECT_EQ(nullptr, CRenderStateManager::Instance()->GetDevice());
}

TEST_F(DeviceCreationTest, AFailureOfTheDeviceObjectsReleasesTheDevice)
{
    Prepare(true);
    // The device itself is created; the failure comes one step later, in the application's own
    // objects.
    m_App.m_hrInitDeviceObjects = E_OUTOFMEMORY;
    LogWatch log;
    EXPECT_EQ(E_OUTOFMEMORY, m_App.InitDevice());
    EXPECT_NE(std::string::npos, log.Text().find("\nError: InitDeviceObjects FAILED!\n"));
    // InitDevice has already cleaned up by itself, with one release and one delete call, so a
    // ReleaseDevice here is not needed.
    EXPECT_EQ(1, m_App.m_iReleaseCalls);
    EXPECT_EQ(1, m_App.m_iDeleteCalls);
    EXPECT_EQ(nullptr, m_App.m_pd3dDevice);
    EXPECT_FALSE(m_App.m_bDeviceObjectsReady);
}

TEST_F(DeviceCreationTest, EveryOtherMonitorGetsATopMostWindow)
{
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    Prepare(true);
    m_App.m_bWindowOnEveryMonitor = true;
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // The handle is read after InitDevice, which is what creates the window. Prepare leaves this
    // entry empty.
    HWND other = m_App.m_Monitors[1].hWnd;
    ASSERT_NE(nullptr, other);
    EXPECT_NE(0, GetWindowLongA(other, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(other));
    EXPECT_TRUE(IsZoomed(other));
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, MultiHeadAsksForOneGroupDevice)
{
    PrepareGroup();
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // The whole group takes one create call, which carries one parameter block per head.
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    const TCreateDeviceCall& call = m_D3D.m_CreateCalls[0];
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_FPU_PRESERVE),
              call.Behavior);
    ASSERT_EQ(2u, call.Params.size());
    HWND second = m_App.m_Monitors[1].hWnd;
    ASSERT_NE(nullptr, second);
    // The focus window is that of the master head, which here is also the selected one.
    EXPECT_EQ(m_App.m_hWnd, call.Focus);
    EXPECT_EQ(m_App.m_hWnd, call.Params[0].hDeviceWindow);
    EXPECT_EQ(second, call.Params[1].hDeviceWindow);
    // Just the other head is asked for a mode; the selected adapter keeps its own.
    EXPECT_EQ(std::vector<DWORD>{1}, m_App.m_SetupCalls);
    EXPECT_EQ(640u, call.Params[1].BackBufferWidth);  // adapter 1's chosen mode
    EXPECT_EQ(D3DFMT_R5G6B5, call.Params[1].BackBufferFormat);
    for (const D3DPRESENT_PARAMETERS& p : call.Params)
    {
        EXPECT_FALSE(p.EnableAutoDepthStencil);  // one shared surface instead
        EXPECT_EQ(UINT(D3DPRESENT_INTERVAL_IMMEDIATE), p.PresentationInterval);  // no VSync
    }
    EXPECT_FALSE(m_App.m_bVSync);
    EXPECT_TRUE(m_App.m_bMultiHead);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(S_OK, m_App.m_pd3dDevice->GetDepthStencilSurface(&depth));
    D3DSURFACE_DESC desc;
    depth->GetDesc(&desc);
    depth->Release();
    // One surface serves both heads, and Direct3D 9 wants it at least as large as the render
    // target in use. 1024 covers the 1024 of head 0 and the 640 of head 1.
    EXPECT_EQ(1024u, desc.Width);
    EXPECT_EQ(D3DFMT_D24S8, desc.Format);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, AFailedGroupDeviceBecomesAWindowedDeviceWithExtraSwapChains)
{
    PrepareGroupFallback();
    LogWatch log;
    ASSERT_EQ(S_OK, m_App.InitDevice()) << log.Text();
    EXPECT_EQ(1, log.Count("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"));
    ASSERT_EQ(2u, m_D3D.m_CreateCalls.size());
    const TCreateDeviceCall& windowed = m_D3D.m_CreateCalls[1];
    // The second attempt is an ordinary device on one adapter and must not carry the group flag
    // over from the first.
    EXPECT_EQ(0u, windowed.Behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    EXPECT_TRUE(windowed.Params[0].Windowed);
    // Unlike the group device, this one lets Direct3D make the depth surface along with the
    // device.
    EXPECT_TRUE(windowed.Params[0].EnableAutoDepthStencil);
    // Here the size is that of the client area, although the refused request was for full screen.
    EXPECT_EQ(400u, windowed.Params[0].BackBufferWidth);
    EXPECT_EQ(UINT(D3DPRESENT_INTERVAL_ONE), windowed.Params[0].PresentationInterval);
    EXPECT_TRUE(m_App.m_bWindowed);

    // One extra swap chain for the other adapter, at its desktop size.
    ASSERT_EQ(1, m_App.m_wNumAdditionalSwapChains);
    // The fake notes the parameters of each extra swap chain, so the number of entries is the
    // number of chains made so far.
    ASSERT_EQ(1u, m_D3D.LastDevice()->m_SwapChainParams.size());
    const D3DPRESENT_PARAMETERS& extra = m_D3D.LastDevice()->m_SwapChainParams[0];
    EXPECT_TRUE(extra.Windowed);
    EXPECT_EQ(800u, extra.BackBufferWidth);
    EXPECT_EQ(600u, extra.BackBufferHeight);
    EXPECT_EQ(m_App.m_Monitors[1].hWnd, extra.hDeviceWindow);

    // Frames are copied to the extra swap chain and presented.
    LogWatch frames;
    // Fills the back buffer with a known colour, so there is a finished frame for
    // CopyToOtherMonitors to pass on.
    m_App.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(S_OK, m_App.CopyToOtherMonitors());
    EXPECT_EQ(0, frames.Count("FAILED"));
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, WithoutItsSwapChainsTheGroupFallsBackToOneDevice)
{
    PrepareGroupFallback();
    // The windowed device is made and then fails for want of its extra swap chain, so the chain
    // needs a third step.
    m_D3D.m_hrAdditionalSwapChain = D3DERR_OUTOFVIDEOMEMORY;
    LogWatch log;
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // The result of find must be 0, meaning that the log starts with these lines in this order.
    // More lines may follow, since the third device succeeds.
    EXPECT_EQ(0u, WithoutTimeStamps(log.Text())
                      .find("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"
                            "ERROR: Failed to create additional swap chain\n"
                            "ERROR: Failed to create device in multi head mode: D3DERR_OUTOFVIDEOMEMORY\n"
                            "       Trying to create device when multi head mode is disabled\n"))
        << log.Text();
    // The calls are the group device, the windowed device with swap chains, and the single device.
    EXPECT_EQ(3u, m_D3D.m_CreateCalls.size());
    // Multi-head is switched off for good, so that later frames do not look for a second target.
    EXPECT_FALSE(m_App.m_bMultiHead);
    EXPECT_EQ(0, m_App.m_wNumAdditionalSwapChains);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, TheGroupDepthBufferIsNeeded)
{
    PrepareGroup();
    m_D3D.m_hrDepthStencil = D3DERR_OUTOFVIDEOMEMORY;
    LogWatch log;
    try
    {
        // In place of ending the process, the exit arrives here as a CProcessExit exception that
        // carries the exit code. Going on to the next line would mean that the failure was
        // overlooked.
        m_App.InitDevice();
        ADD_FAILURE() << "the process went on";
    }
    catch (const CProcessExit& exit)
    {
        EXPECT_EQ(UINT(D3DERR_OUTOFVIDEOMEMORY), exit.Code);
    }
    EXPECT_EQ(1, log.Count("ERROR: Failed to create depth stencil surface: D3DERR_OUTOFVIDEOMEMORY\n"));
    // The group device already existed when the depth surface failed, so it still has to be
    // released.
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, OnTheSecondAdapterOfAGroupItsSwapChainIsTheTarget)
{
    PrepareGroupOnSecondHead();
    LogWatch log;
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // The group device is asked for on the master adapter, with the selected
    // adapter's window as entry 1.
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    EXPECT_EQ(0u, m_D3D.m_CreateCalls[0].Adapter);
    ASSERT_EQ(2u, m_D3D.m_CreateCalls[0].Params.size());
    // The blocks follow the order within the group and not the selection: the master's window is
    // entry 0 even though the main window is on entry 1.
    EXPECT_EQ(m_App.m_hWnd, m_D3D.m_CreateCalls[0].Params[1].hDeviceWindow);
    EXPECT_EQ(m_App.m_Monitors[0].hWnd, m_D3D.m_CreateCalls[0].Params[0].hDeviceWindow);
    // The focus window goes with the master adapter, so here it is not the application's main
    // window.
    EXPECT_EQ(m_App.m_Monitors[0].hWnd, m_D3D.m_CreateCalls[0].Focus);
    // The selected head's back buffer is the render target.
    EXPECT_EQ(0, log.Count("ERROR:")) << log.Text();
    // A new device starts with head 0 as its target, so the back buffer of head 1 has to be set
    // explicitly.
    ExpectTargetIsHead(1);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, TheFallbackDeviceIsResetWithoutItsSwapChainsAndGetsThemBack)
{
    PrepareGroupFallback();
    ASSERT_EQ(S_OK, m_App.InitDevice());
    ASSERT_EQ(1, m_App.m_wNumAdditionalSwapChains);
    // The pointer stays valid throughout, because a reset keeps the same device object.
    CFakeDevice* device = LoseTheDeviceOnce();
    LogWatch log;
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    // Presenting while the device is lost is passed over without an error.
    EXPECT_EQ(0, m_App.PresentFrame());
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(1, device->m_iResets);
    // Direct3D refuses a reset while an additional swap chain is alive, so the application has to
    // release its own beforehand.
    EXPECT_EQ(0, device->m_iResetsRefused) << "an extra swap chain was still held";
    ASSERT_EQ(1u, device->m_ResetParams.size());
    EXPECT_TRUE(device->m_ResetParams[0][0].Windowed);
    // The frame that performs the reset does not draw either; drawing starts with the next one.
    EXPECT_EQ(0, m_App.m_iRenderCalls);

    // The extra swap chain is made again for the other adapter.
    ASSERT_EQ(2u, device->m_SwapChainParams.size());
    EXPECT_EQ(800u, device->m_SwapChainParams[1].BackBufferWidth);
    EXPECT_EQ(m_App.m_Monitors[1].hWnd, device->m_SwapChainParams[1].hDeviceWindow);
    // The counter is back at 1 and not at 2, so the released chain was taken off before the new
    // one was added.
    EXPECT_EQ(1, m_App.m_wNumAdditionalSwapChains);
    ExpectGroupDepthSurface(1024);
    ExpectDrawingAgainAfterTheReset(log);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, AGroupDeviceIsResetWithABlockPerHeadAndGetsItsTargetsBack)
{
    PrepareGroupOnSecondHead();
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // Confirms the target before the loss, so that the same check after the reset shows it was put
    // back.
    ExpectTargetIsHead(1);
    CFakeDevice* device = LoseTheDeviceOnce();
    LogWatch log;
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    ASSERT_EQ(1, device->m_iResets);
    ASSERT_EQ(1u, device->m_ResetParams.size());
    const std::vector<D3DPRESENT_PARAMETERS>& blocks = device->m_ResetParams[0];
    // A group device needs as many blocks for a reset as for its creation, in the same order of
    // heads.
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(m_App.m_Monitors[0].hWnd, blocks[0].hDeviceWindow);
    EXPECT_EQ(m_App.m_hWnd, blocks[1].hDeviceWindow);
    for (const D3DPRESENT_PARAMETERS& block : blocks)
        EXPECT_FALSE(block.EnableAutoDepthStencil);

    // The shared depth surface and the selected head's target come back.
    ExpectGroupDepthSurface(1024);
    // A reset returns the target to head 0, and it also drops the depth surface, so both have to
    // be set again before the next frame.
    ExpectTargetIsHead(1);
    ExpectDrawingAgainAfterTheReset(log);
    ReleaseDevice();
}

TEST_F(DeviceCreationTest, AWallpaperThatCannotStartEndsTheProcess)
{
    Prepare(true);
    m_App.m_bWallpaperMode = true;
    // Selects the overlay path, which reports E_NOTIMPL in this application; that value becomes
    // the exit code below.
    m_App.m_bDwmWallpaper = false;  // the overlay wallpaper of the application
    try
    {
        m_App.InitDevice();
        ADD_FAILURE() << "the process went on";
    }
    catch (const CProcessExit& exit)
    {
        EXPECT_EQ(UINT(E_NOTIMPL), exit.Code);
    }
    // The message box is recorded by the seams and not shown, so the run does not wait for a
    // click.
    ASSERT_EQ(1u, m_Seams.s_MessageBoxes.size());
    EXPECT_EQ("Failed to setup wallpaper", m_Seams.s_MessageBoxes[0].Text);
    EXPECT_EQ("Error", m_Seams.s_MessageBoxes[0].Caption);
    EXPECT_EQ(UINT(MB_ICONERROR), m_Seams.s_MessageBoxes[0].Type);
    ReleaseDevice();
}

TEST(DeviceCreationValues, TheWallpaperIsAChildWindowFromWindows7WithComposition)
{
    // Builds just the fields that matter for the decision, with the others at zero.
    auto version = [](DWORD platform, DWORD major, DWORD minor) {
        OSVERSIONINFOA v = {};
        v.dwOSVersionInfoSize = sizeof(v);
        v.dwPlatformId = platform;
        v.dwMajorVersion = major;
        v.dwMinorVersion = minor;
        return v;
    };
    EXPECT_TRUE(UseDwmChildWindow(version(VER_PLATFORM_WIN32_NT, 6, 1), true));
    // Version 10.0 has a lower minor number than 6.1, so the major number has to be compared
    // first.
    EXPECT_TRUE(UseDwmChildWindow(version(VER_PLATFORM_WIN32_NT, 10, 0), true));
    EXPECT_FALSE(UseDwmChildWindow(version(VER_PLATFORM_WIN32_NT, 6, 1), false));
    EXPECT_FALSE(UseDwmChildWindow(version(VER_PLATFORM_WIN32_NT, 6, 0), true));
    // The version number would do, but the platform is not NT, and that alone decides.
    EXPECT_FALSE(UseDwmChildWindow(version(VER_PLATFORM_WIN32_WINDOWS, 6, 1), true));
}

TEST_F(DeviceCreationTest, CropKeepsTheTargetAspectRatio)
{
    // The source is wider than the target, so the sides are cut. The width kept is 1080 * 1280 /
    // 1024 = 1350, which leaves (1920 - 1350) / 2 = 285 on each side and puts the right edge at
    // 1635.
    RECT wide = ComputeAspectCropRect(1920, 1080, 1280, 1024);
    EXPECT_EQ(285, wide.left);
    EXPECT_EQ(0, wide.top);
    EXPECT_EQ(1635, wide.right);
    EXPECT_EQ(1080, wide.bottom);
    // The opposite case cuts the top and bottom: 1280 * 1080 / 1920 = 720 rows are kept, with
    // (1024 - 720) / 2 = 152 above them, so the lower edge is 872.
    RECT tall = ComputeAspectCropRect(1280, 1024, 1920, 1080);
    EXPECT_EQ(0, tall.left);
    EXPECT_EQ(152, tall.top);
    EXPECT_EQ(1280, tall.right);
    EXPECT_EQ(872, tall.bottom);
    // Both sizes are 4:3, so the whole source is used.
    RECT same = ComputeAspectCropRect(800, 600, 1024, 768);
    EXPECT_EQ(0, same.left);
    EXPECT_EQ(800, same.right);
    EXPECT_EQ(600, same.bottom);
}

TEST_F(DeviceCreationTest, AGroupBehindAnotherAdapterCountsFromItsMaster)
{
    // Adapter 0 stands alone; adapters 1 and 2 form a group led by 1.
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(2));
    for (int i = 1; i < 3; ++i)
    {
        // The group starts at ordinal 1, so the position within the group is the ordinal minus 1.
        // Code that takes one for the other would work for a group led by adapter 0 and fail here.
        m_D3D.m_Adapters[i].Caps.NumberOfAdaptersInGroup = i == 1 ? 2 : 0;
        m_D3D.m_Adapters[i].Caps.MasterAdapterOrdinal = 1;
        m_D3D.m_Adapters[i].Caps.AdapterOrdinalInGroup = i - 1;
    }
    Prepare(false);
    m_App.m_Monitors[0].hWnd = nullptr;
    m_App.m_Monitors[1].hWnd = m_pWindow->GetHandle();
    m_App.m_iSelectedAdapter = 1;
    // Replaces the caps of adapter 0 that Prepare copied, because those do not describe a group.
    m_App.m_d3dCaps = m_App.m_Adapters[1].devices[0].d3dCaps;
    m_App.m_bMultiHead = true;
    m_App.m_bWindowOnEveryMonitor = true;

    ASSERT_EQ(S_OK, m_App.InitDevice());
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    const TCreateDeviceCall& call = m_D3D.m_CreateCalls[0];
    EXPECT_EQ(1u, call.Adapter);
    // Two blocks for three adapters: the lone adapter 0 takes no part in the device.
    ASSERT_EQ(2u, call.Params.size());
    EXPECT_EQ(m_pWindow->GetHandle(), call.Params[0].hDeviceWindow);
    ASSERT_NE(nullptr, m_App.m_Monitors[2].hWnd);
    // Block 1 belongs to the master's ordinal plus 1, that is adapter 2, and not to adapter 1.
    EXPECT_EQ(m_App.m_Monitors[2].hWnd, call.Params[1].hDeviceWindow);
    EXPECT_EQ(std::vector<DWORD>{2}, m_App.m_SetupCalls);  // the other member's modes
    ReleaseDevice();
    // ReleaseDevice clears the handle of monitor 0 only, and in this layout the fixture's window
    // is on monitor 1.
    m_App.m_Monitors[1].hWnd = nullptr;
}
