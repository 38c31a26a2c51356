// The start-up sequence in process: a fake Direct3D object on the real
// display of Wine, real windows, fake power calls; message boxes and the
// end of the process are caught by the seams.
#include "FrameworkTestSupport.h"
#include "TestDevice.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace
{
// Empties the calling thread's message queue and returns as soon as nothing is waiting. A WM_QUIT
// is taken out but not dispatched, and the loop goes on behind it, so a quit left by one test's
// WM_CLOSE cannot reach the message handling of the next.
void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT)
            DispatchMessageA(&message);
}

// Kept at namespace scope because the lambdas put into g_pfnErrorHook capture nothing. SetUp sets
// it to zero, and a test that runs several cases in one body has to do so again for each case.
int g_iErrorHookCalls = 0;

// These tests start without the outside screensaver manager. A program of
// another test that made its events may still be ending when they begin (the
// events go with its last handle): they wait for that.
void WaitUntilNoManagerEvents()
{
    // Polls for the stop-timer event alone, which stands for all four events of the manager. A
    // null handle counts as gone, whatever the reason the open failed.
    const bool gone = TestCommon::WaitFor([] {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "Quorvane screensaver manager event stop timer");
        // The probe's own handle has to go before the next poll: an open handle keeps a named
        // event in existence, so holding on to it would make the wait fail by itself.
        if (event)
            CloseHandle(event);
        return event == nullptr;
    });
    // ADD_FAILURE marks the test as failed without ending it, so the test body still runs after a
    // wait that timed out.
    if (!gone)
        ADD_FAILURE() << "the screensaver manager's events still exist";
}

// Fixture of the tests that call Create. SetUp puts the fake Direct3D object in place before the
// test body makes its application, and the application, a local of that body, is gone before the
// fake and the seams are destroyed.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One adapter is the default. A test that needs two adds the second itself, before it
        // calls Create.
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        m_Seams.UseDirect3D(&m_D3D);
        g_iErrorHookCalls = 0;
        // This has to come before the test body, because an application looks for the manager's
        // events in its constructor: ScreensaverManagerEventsAreFoundWhenTheyExist sees the
        // handles before it calls Create.
        WaitUntilNoManagerEvents();
    }
    void TearDown() override
    {
        // The hook is a global, so without this a counting lambda set by one test would still be
        // in place for the next.
        g_pfnErrorHook = nullptr;
        DrainMessages();
    }

    // Create, with the code of an ended process (0 when it went on).
    UINT CreateAndCatchExit(CTestApplication& app, HRESULT* result = nullptr)
    {
        try
        {
            // There are two ways out of Create. A normal return stores its HRESULT in result and
            // gives 0; a process end arrives as a CProcessExit and gives its code, with result
            // left untouched. Callers therefore start their HRESULT with the opposite of what they
            // expect, so that a value never written shows up as a failure.
            HRESULT hr = app.Create(GetModuleHandleA(nullptr));
            if (result)
                *result = hr;
        }
        catch (const CProcessExit& exit)
        {
            return exit.Code;
        }
        return 0;
    }

    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
};
}

// Follows one application from Create to WM_CLOSE with the default settings: window, monitor data,
// the single device request, log and power calls on the way in, then the releases and the quit
// message on the way out.
TEST_F(StartupTest, StartsWithAWindowAndADeviceOnTheDisplay)
{
    CTestApplication app;
    app.m_strWindowTitle = "Startup test";
    LogWatch log;
    // Starts as a failure, so the S_OK checked below can only have come from Create.
    HRESULT hr = E_FAIL;
    ASSERT_EQ(0u, CreateAndCatchExit(app, &hr)) << log.Text();
    ASSERT_EQ(S_OK, hr) << log.Text();
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    ASSERT_NE(nullptr, app.m_hWnd);
    ASSERT_NE(nullptr, app.m_pd3dDevice);
    EXPECT_EQ(app.m_hWnd, app.m_hWndFocus);
    EXPECT_EQ(g_hAppInstance, GetModuleHandleA(nullptr));

    char className[64] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    EXPECT_STREQ("Direct3D Window", className);
    char title[64] = {};
    GetWindowTextA(app.m_hWnd, title, sizeof(title));
    EXPECT_STREQ("Startup test", title);
    // The mask includes WS_CHILD although it is not expected, so the comparison also proves that
    // it is absent. Other style bits are left open.
    EXPECT_EQ(DWORD(WS_POPUP | WS_VISIBLE), app.m_dwWindowStyle & (WS_POPUP | WS_VISIBLE | WS_CHILD));
    // Windowed on adapter 0: the creation size at the monitor's corner.
    EXPECT_EQ(400, app.m_rcWindowClient.right - app.m_rcWindowClient.left);
    EXPECT_EQ(300, app.m_rcWindowClient.bottom - app.m_rcWindowClient.top);

    // The monitor's refresh rate sets the frame-rate cap.
    ASSERT_GE(app.m_dwNumMonitors, 1u);
    D3DMonitorInfo* monitor = app.MonitorOfAdapter(0);
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ(app.m_hWnd, monitor->hWnd);
    // The expected cap is worked out from the rate the monitor entry holds, not written as a
    // number, so the test passes at whatever refresh rate the real display reports.
    EXPECT_EQ(FrameRateCapForRefreshRate(monitor->dwRefreshRate), app.m_fFrameRateCap);
    EXPECT_EQ(static_cast<float>(monitor->dwRefreshRate), app.m_fRefreshRate);

    // One windowed device request with the client size and the desktop format.
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    const TCreateDeviceCall& call = m_D3D.m_CreateCalls[0];
    EXPECT_EQ(0u, call.Adapter);
    EXPECT_EQ(D3DDEVTYPE_HAL, call.Type);
    EXPECT_EQ(app.m_hWnd, call.Focus);
    // Compared as a whole, so an extra flag fails too. D3DCREATE_FPU_PRESERVE matters to code that
    // calculates in double: without it Direct3D 9 may switch the thread's floating-point unit to
    // single precision.
    EXPECT_EQ(DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE), call.Behavior);
    const D3DPRESENT_PARAMETERS& p = call.Params[0];
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(400u, p.BackBufferWidth);
    EXPECT_EQ(300u, p.BackBufferHeight);
    EXPECT_EQ(D3DFMT_X8R8G8B8, p.BackBufferFormat);
    EXPECT_EQ(1u, p.BackBufferCount);
    EXPECT_EQ(D3DSWAPEFFECT_DISCARD, p.SwapEffect);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(D3DFMT_D24S8, p.AutoDepthStencilFormat);
    EXPECT_EQ(UINT(D3DPRESENT_INTERVAL_ONE), p.PresentationInterval);

    EXPECT_EQ(1, app.m_iInitApplicationCalls);
    EXPECT_EQ(1, app.m_iInitDeviceObjectsCalls);
    EXPECT_EQ(1, log.Count("Multimedia timer resolution: "));
    EXPECT_EQ(1, log.Count("Local date/time: "));
    EXPECT_EQ(1, log.Count("Adapter description: Fake Adapter 0\n"));
    EXPECT_EQ(1, log.Count("NumberOfAdaptersInGroup = 1\n"));
    EXPECT_EQ(1, log.Count("Using device: HAL (hw vp): Fake Adapter 0\n"));
    EXPECT_EQ(2, log.Count("Available texture memory: "));
    // Screensaver power set-up.
    EXPECT_EQ(1, m_Seams.m_Power.Count("ScreenSaverRunning(TRUE)"));
    EXPECT_EQ(1, log.Count("PM: MonitorPowerOffTimeOut: 0\n"));
    EXPECT_EQ(1, log.Count("PM: GetCurrentPowerPolicies call failed! Error code: 50\n"));
    EXPECT_EQ(0, log.Count("PM: Found "));
    EXPECT_TRUE(m_Seams.s_MessageBoxes.empty());

    // WM_CLOSE cleans up, ends the screensaver state and quits.
    LogWatch close;
    // SendMessageA returns only when the window procedure has handled the message, so the clean-up
    // is complete when the checks below run. A posted message would still be waiting in the queue.
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(nullptr, app.m_pd3dDevice);
    EXPECT_EQ(nullptr, app.m_pD3D);
    EXPECT_EQ(nullptr, app.m_hWnd);
    EXPECT_FALSE(app.m_bReady);
    EXPECT_EQ(1, app.m_iReleaseCalls);
    EXPECT_EQ(1, app.m_iDeleteCalls);
    EXPECT_EQ(1, app.m_iFinalCleanupCalls);
    // Comparing the whole text fixes the order as well as the lines: the device goes before the
    // Direct3D object that made it, and FinalCleanup comes last. It also shows that a LogWatch
    // holds only what was logged after it was made.
    EXPECT_EQ("Release m_pd3dDevice\nRelease m_pD3D\nFinalCleanup\n", WithoutTimeStamps(close.Text()));
    EXPECT_EQ(1, m_Seams.m_Power.Count("ScreenSaverRunning(FALSE)"));
    MSG quit;
    // The filter from WM_QUIT to WM_QUIT passes over other waiting messages, and PM_REMOVE takes
    // the quit out of the queue.
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(StartupTest, WithoutDirect3DAMessageBoxAndAFailure)
{
    // Replaces the fake that SetUp installed, so the application gets no Direct3D object at all.
    m_Seams.UseDirect3D(nullptr);
    CTestApplication app;
    app.m_strWindowTitle = "No Direct3D";
    HRESULT hr = S_OK;
    // The 0 here means that Create came back by itself. A missing Direct3D is reported through the
    // returned E_FAIL, while a missing hardware device, in the next test, ends the process.
    EXPECT_EQ(0u, CreateAndCatchExit(app, &hr));
    EXPECT_EQ(E_FAIL, hr);
    ASSERT_EQ(1u, m_Seams.s_MessageBoxes.size());
    const TMessageBox& box = m_Seams.s_MessageBoxes[0];
    EXPECT_EQ("Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
              "installed on your\nsystem\n\nThis screensaver will now exit.",
              box.Text);
    EXPECT_EQ("No Direct3D", box.Caption);
    EXPECT_EQ(UINT(MB_ICONERROR), box.Type);
    EXPECT_EQ(nullptr, app.m_hWnd);
}

TEST_F(StartupTest, NoHardwareDeviceEndsTheProcessWithAFailureCode)
{
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    // Without display formats neither adapter offers anything a device could be made for, though
    // both are still listed. The second adapter is there so that the log has to describe more than
    // one device.
    for (TFakeAdapter& a : m_D3D.m_Adapters)
        a.DisplayFormats.clear();
    CTestApplication app;
    LogWatch log;
    EXPECT_EQ(UINT(ErrNoHardwareDevice), CreateAndCatchExit(app));
    ASSERT_EQ(1u, m_Seams.s_MessageBoxes.size());
    EXPECT_EQ("No hardware-accelerated Direct3D devices were found.\nPlease refer to "
              "https://www.quorvane.com/support\n\nThis screensaver will now exit.",
              m_Seams.s_MessageBoxes[0].Text);
    std::string text = WithoutTimeStamps(log.Text());
    // The search text runs over several lines, so it also proves that they follow each other
    // directly. That is why the time stamps are taken out first.
    EXPECT_NE(std::string::npos, text.find("\nNo hardware-accelerated Direct3D devices\n\nDevice 0:\n"));
    EXPECT_NE(std::string::npos, text.find("\n\nDevice 1:\nAdapter description: Fake Adapter 1\n"));
    EXPECT_EQ(nullptr, app.m_pD3D);
    EXPECT_EQ(nullptr, app.m_hWnd);
}

TEST_F(StartupTest, SingleAdapterGroupNeverUsesMultiHead)
{
    CTestApplication app;
    // These settings ask for what a single adapter cannot give. Create has to correct them in the
    // application's own members, which are read back below: multi-head off, and selection 5 turned
    // into 0.
    app.m_bMultiHead = true;
    app.m_bWindowOnEveryMonitor = false;
    app.m_iSelectedAdapter = 5;  // beyond the monitors: the first one
    ASSERT_EQ(0u, CreateAndCatchExit(app));
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_EQ(0, app.m_iSelectedAdapter);
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    EXPECT_EQ(0u, m_D3D.m_CreateCalls[0].Behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    EXPECT_TRUE(app.m_bVSync);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(StartupTest, InitApplicationFailureReportsTheStepAndEndsWithItsCode)
{
    g_pfnErrorHook = [] { ++g_iErrorHookCalls; };
    CTestApplication app;
    // The result the test application's InitApplication is to give. E_ABORT then has to come out
    // unchanged as the exit code.
    app.m_hrInitApplication = E_ABORT;
    LogWatch log;
    EXPECT_EQ(UINT(E_ABORT), CreateAndCatchExit(app));
    // The searched text stops before the line number, so edits that move code within Startup.cpp
    // do not break the test.
    EXPECT_EQ(1, log.Count("Error in Startup.cpp, line "));
    EXPECT_EQ(1, g_iErrorHookCalls);
    EXPECT_EQ(nullptr, app.m_pD3D);
    // No device was asked for, which places InitApplication before device creation in the start-up
    // order.
    EXPECT_TRUE(m_D3D.m_CreateCalls.empty());
}

TEST_F(StartupTest, DeviceCreationFailuresEndTheProcess)
{
    struct TCase
    {
        HRESULT Failure;
        const char* Message;  // null: no message box
        // Expected both as the number of "Error in Startup.cpp" lines and as the number of hook
        // calls, since the two go together. Of these cases only D3DERR_NOTAVAILABLE has one; the
        // two memory failures show a message box instead, and a lost device has neither.
        int ErrorLines;
    };
    const TCase cases[] = {
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.\n\nThis screensaver will now exit.", 0},
        {E_OUTOFMEMORY, "Not enough memory.\n\nThis screensaver will now exit.", 0},
        {D3DERR_DEVICELOST, nullptr, 0},
        {D3DERR_NOTAVAILABLE, nullptr, 1},
    };
    for (const TCase& c : cases)
    {
        // SetUp runs once for the whole loop, so the recorded calls, the message boxes and the
        // hook count are cleared by hand here. Otherwise a case would be judged by what earlier
        // ones left behind.
        m_D3D.m_CreateCalls.clear();
        // The same failure is queued three times, so that a repeated attempt within one start does
        // not succeed. Assigning the whole list also drops results an earlier case did not use up.
        m_D3D.m_CreateResults = {c.Failure, c.Failure, c.Failure};
        m_Seams.s_MessageBoxes.clear();
        g_pfnErrorHook = [] { ++g_iErrorHookCalls; };
        g_iErrorHookCalls = 0;
        CTestApplication app;
        LogWatch log;
        EXPECT_EQ(UINT(c.Failure), CreateAndCatchExit(app)) << std::hex << c.Failure;
        if (c.Message)
        {
            ASSERT_EQ(1u, m_Seams.s_MessageBoxes.size());
            EXPECT_EQ(c.Message, m_Seams.s_MessageBoxes[0].Text);
        }
        else
            EXPECT_TRUE(m_Seams.s_MessageBoxes.empty());
        EXPECT_EQ(c.ErrorLines, log.Count("Error in Startup.cpp, line "));
        EXPECT_EQ(c.ErrorLines, g_iErrorHookCalls);
        // Expected in each case, with or without a message box or an error line.
        EXPECT_EQ(1, log.Count("Can't CreateDevice: "));
        EXPECT_EQ(nullptr, app.m_pd3dDevice);
        // The window was closed (minimised) before the end.
        EXPECT_TRUE(IsIconic(app.m_hWnd));
        // Takes out what this case's window left in the queue, so the next case starts with an
        // empty one.
        DrainMessages();
    }
}

TEST_F(StartupTest, ScreensaverManagerEventsAreFoundWhenTheyExist)
{
    // The application opens these events by name, so the strings have to match its own exactly.
    // The first three reset themselves when a wait succeeds; the power-off event is the only one
    // with manual reset, and stays signalled until it is reset.
    HANDLE events[4] = {
        CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer"),
        CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event start timer"),
        CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event restart timer"),
        CreateEventA(nullptr, TRUE, FALSE, "Quorvane screensaver manager event monitor power off"),
    };
    {
        // The inner block ends this application before the events are closed. A handle it still
        // held would keep the named events alive, and the second application below would find
        // them.
        CTestApplication app;
        EXPECT_NE(nullptr, app.m_hMonitorPowerTimerStopEvent);
        EXPECT_NE(nullptr, app.m_hMonitorPowerTimerStartEvent);
        EXPECT_NE(nullptr, app.m_hMonitorPowerTimerRestartEvent);
        EXPECT_NE(nullptr, app.m_hMonitorPowerOffEvent);
        // Made after the constructor has already opened the events, yet the "PM: Found" lines are
        // counted in it: the handles are opened in construction, but reported only during Create.
        LogWatch log;
        ASSERT_EQ(0u, CreateAndCatchExit(app));
        EXPECT_EQ(1, log.Count("PM: Found m_hMonitorPowerTimerStopEvent\n"));
        EXPECT_EQ(1, log.Count("PM: Found m_hMonitorPowerTimerStartEvent\n"));
        EXPECT_EQ(1, log.Count("PM: Found m_hMonitorPowerTimerRestartEvent\n"));
        EXPECT_EQ(1, log.Count("PM: Found m_hMonitorPowerOffEvent\n"));
        SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    }
    for (HANDLE e : events)
        CloseHandle(e);
    // Without the manager none is open.
    CTestApplication app;
    EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerStopEvent);
    EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerStartEvent);
    EXPECT_EQ(nullptr, app.m_hMonitorPowerTimerRestartEvent);
    EXPECT_EQ(nullptr, app.m_hMonitorPowerOffEvent);
}

TEST_F(StartupTest, SwitchesWithBadValuesAreLoggedAndLeftAlone)
{
    // The switches are read in the constructor, so their effect can be checked before Create. The
    // three values fail in different ways: a letter among the numbers, a minus sign, and nothing
    // after the equals sign.
    CTestApplication app("\"Tickwell.exe\" /TESTINGMODE=3,x,1 /TESTRESETS=-5 /BENCHMARK=");
    EXPECT_FALSE(app.m_bTestingMode);
    EXPECT_EQ(0, app.m_iScreenshotCount);
    EXPECT_EQ(0, app.m_iTestingResets);
    EXPECT_EQ(0, app.m_iBenchmarkFrames);
    LogWatch log;
    ASSERT_EQ(0u, CreateAndCatchExit(app)) << log.Text();
    // Position 0 means that the log of Create begins with these lines, in the order of the command
    // line. The rejected switches were found in the constructor, when logging had not begun, and
    // are written out first.
    EXPECT_EQ(0u, WithoutTimeStamps(log.Text())
                      .find("Command line: \"/TESTINGMODE=3,x,1\" ignored: /TESTINGMODE= takes 3 whole numbers "
                            "separated by commas up to 2147483647, 3600 and 3600\n"
                            "Command line: \"/TESTRESETS=-5\" ignored: /TESTRESETS= takes a whole number up to "
                            "1000\n"
                            "Command line: \"/BENCHMARK=\" ignored: /BENCHMARK= takes a whole number up to "
                            "2147483647\n"))
        << log.Text();
    // Bad values do not stop the start: the device is created as it would be without the switches.
    EXPECT_NE(nullptr, app.m_pd3dDevice);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(StartupTest, IdleTimeAtStartShortensTheMonitorCountdown)
{
    // Both times are in milliseconds: 500000 - 380000 = 120000, which is 120 s of idle time. With
    // a timeout of 600 s that leaves a countdown of 600 - 120 = 480 s.
    m_Seams.m_Power.m_dwTickCount = 500000;
    m_Seams.m_Power.m_dwLastInputTime = 380000;  // 120 s ago
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    CTestApplication app;
    LogWatch log;
    ASSERT_EQ(0u, CreateAndCatchExit(app));
    EXPECT_FLOAT_EQ(120.0f, app.m_fIdleSeconds);
    EXPECT_EQ(600, app.m_iMonitorPowerOffTimeout);
    EXPECT_FLOAT_EQ(480.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_EQ(1, log.Count("PM: current idle timeout: 120.000000\n")) << log.Text();
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);

    // The idle time cannot be read: logged, and no idle time.
    m_Seams.m_Power.m_bLastInputOk = false;
    // The fake power settings still hold the timeout of 600 from above. With the idle time
    // unreadable nothing is taken off, and the countdown starts at the full 600.
    CTestApplication second;
    LogWatch failed;
    ASSERT_EQ(0u, CreateAndCatchExit(second));
    EXPECT_EQ(1, failed.Count("PM: GetLastInputInfo call failed! Error code: 50\n"));
    EXPECT_FLOAT_EQ(600.0f, second.m_fMonitorPowerOffCountdown);
    SendMessageA(second.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(StartupTest, WallpaperWithoutAWallpaperWindowCannotStart)
{
    // Wine reports Windows 8 with composition on: the DWM child window is
    // chosen, and without the desktop's wallpaper window it cannot start.
    CTestApplication app;
    app.m_bWallpaperMode = true;
    app.m_bMultiHead = true;
    app.m_bWindowOnEveryMonitor = true;
    HRESULT hr = S_OK;
    // Create returns E_FAIL here instead of ending the process, so the exit code stays 0.
    EXPECT_EQ(0u, CreateAndCatchExit(app, &hr));
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_TRUE(app.m_bDwmWallpaper);
    // Both flags were set above. Wallpaper mode clears them even though the start fails later.
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_FALSE(app.m_bWindowOnEveryMonitor);
    ASSERT_EQ(1u, m_Seams.s_MessageBoxes.size());
    EXPECT_EQ("Could not initialize wallpaper mode. Please write us at support@quorvane.com\n\nThis screensaver will "
              "now exit.",
              m_Seams.s_MessageBoxes[0].Text);
    EXPECT_EQ(nullptr, app.m_hWnd);
}

namespace
{
// A wallpaper application with a parent window of its own in place of the
// desktop's.
class CWallpaperApplication : public CTestApplication
{
public:
    HWND m_hParent = nullptr;
    // Ignores its argument and does not search the desktop. m_hParent has to be set before Create,
    // or the application is left without a parent window.
    void FindWallpaperWindow(bool) override { m_hWallpaperParent = m_hParent; }
};
}

TEST_F(StartupTest, WallpaperBecomesAChildOfTheWallpaperWindow)
{
    // Declared before the application so that it is destroyed after it: destroying a parent window
    // destroys its children too, and the application's window is one.
    TestCommon::CTestWindow parent(640, 480, "Wallpaper parent");
    m_Seams.m_Power.m_hNotify = nullptr;  // no notifications: the monitor device is polled
    CWallpaperApplication app;
    app.m_hParent = parent.GetHandle();
    app.m_bWallpaperMode = true;
    LogWatch log;
    ASSERT_EQ(0u, CreateAndCatchExit(app)) << log.Text();
    ASSERT_NE(nullptr, app.m_hWnd);
    EXPECT_EQ(parent.GetHandle(), GetParent(app.m_hWnd));
    EXPECT_EQ(DWORD(WS_CHILD | WS_VISIBLE), app.m_dwWindowStyle & (WS_CHILD | WS_VISIBLE | WS_POPUP));
    EXPECT_TRUE(app.m_bRenderToWallpaperTarget);
    // Wallpaper power: no screensaver state, notifications first.
    EXPECT_EQ(0, m_Seams.m_Power.Count("ScreenSaverRunning(TRUE)"));
    // The failures come one after the other: no notification handle, then no monitor device to
    // poll instead. Neither stops the start, and INVALID_HANDLE_VALUE is what remains in
    // m_hMonitorDevice.
    EXPECT_EQ(1, log.Count("Register power setting notifications FAILED\n"));
    EXPECT_EQ(1, log.Count("Get monitor device handle FAILED\n"));
    EXPECT_EQ(INVALID_HANDLE_VALUE, app.m_hMonitorDevice);
    // The wallpaper window lets the desktop have every click.
    EXPECT_EQ(HTTRANSPARENT, SendMessageA(app.m_hWnd, WM_NCHITTEST, 0, 0));
    // Keeps a click from making the wallpaper window the active one.
    EXPECT_EQ(MA_NOACTIVATE, SendMessageA(app.m_hWnd, WM_MOUSEACTIVATE, 0, 0));
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(nullptr, app.m_pd3dDevice);
}

namespace
{
// Two displays side by side, named as the fake adapters 0 and 1 are.
BOOL WINAPI TwoDisplays(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    // A device name asks for the monitors of one adapter, which this fake does not list. An index
    // past 1 returns FALSE, which is how EnumDisplayDevices tells its caller that the list has
    // ended.
    if (device || index > 1)
        return FALSE;
    // Names count from 1 while indexes count from 0: index 1 becomes \\.\DISPLAY2, the name that
    // TwoDisplaySettings looks for.
    std::snprintf(info->DeviceName, sizeof(info->DeviceName), "\\\\.\\DISPLAY%u", unsigned(index + 1));
    std::snprintf(info->DeviceString, sizeof(info->DeviceString), "Card %u", unsigned(index));
    info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
}

// Gives both displays 640x480 at 60 Hz whatever mode is asked for. Only the position differs: the
// first covers x from 0 to 639 and the second starts at 640, so they touch without overlapping.
BOOL WINAPI TwoDisplaySettings(LPCSTR device, DWORD, DEVMODEA* mode)
{
    mode->dmPosition.x = std::strcmp(device, "\\\\.\\DISPLAY2") == 0 ? 640 : 0;
    mode->dmPosition.y = 0;
    mode->dmPelsWidth = 640;
    mode->dmPelsHeight = 480;
    mode->dmDisplayFrequency = 60;
    return TRUE;
}

// Makes a handle from the left edge, so each display gets its own: 0x20000 for x = 0 and 0x20280
// for x = 640. They are not real monitors, so they can be compared but not passed to Windows.
HMONITOR WINAPI MonitorAtLeftEdge(LPCRECT rect, DWORD)
{
    return reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x20000 + rect->left));
}

HRESULT WINAPI CompositionOff(BOOL* enabled)
{
    *enabled = FALSE;
    // Success together with FALSE tells the caller that composition is off, which is a different
    // answer from a failed query.
    return S_OK;
}

// A wallpaper application whose desktop presenter always starts.
class COverlayWallpaperApplication : public CTestApplication
{
public:
    int m_iInitWallpaperCalls = 0;
    // Returning S_OK lets Create go on as if the desktop presenter had started, and the counter
    // shows how often it was asked to.
    HRESULT InitWallpaperMode() override
    {
        ++m_iInitWallpaperCalls;
        return S_OK;
    }
};
}

TEST_F(StartupTest, WallpaperWithoutCompositionRunsOnTheFirstAdapter)
{
    // Composition off: no child window of the desktop's wallpaper window,
    // and the first adapter whatever was selected.
    m_D3D.m_Adapters.push_back(TFakeAdapter::Make(1));
    // The replacements have to be in place before Create, which lists the monitors.
    g_D3DAppSeams.pfnEnumDisplayDevicesA = TwoDisplays;
    g_D3DAppSeams.pfnEnumDisplaySettingsA = TwoDisplaySettings;
    g_D3DAppSeams.pfnMonitorFromRect = MonitorAtLeftEdge;
    g_D3DAppSeams.pfnDwmIsCompositionEnabled = CompositionOff;
    COverlayWallpaperApplication app;
    app.m_bWallpaperMode = true;
    // Selects the second adapter and asks for multi-head, so the results below show that both
    // wishes are overruled.
    app.m_iSelectedAdapter = 1;
    app.m_bMultiHead = true;
    LogWatch log;
    ASSERT_EQ(0u, CreateAndCatchExit(app)) << log.Text();
    // With two monitors present, the selection of adapter 0 further down is a real choice and not
    // the only one possible.
    ASSERT_EQ(2u, app.m_dwNumMonitors);
    EXPECT_FALSE(app.m_bDwmWallpaper);
    EXPECT_EQ(0, app.m_iSelectedAdapter);
    EXPECT_FALSE(app.m_bMultiHead);
    EXPECT_FALSE(app.m_bWindowOnEveryMonitor);
    // The main window is the hidden pop-up over the first monitor.
    ASSERT_NE(nullptr, app.m_hWnd);
    EXPECT_EQ(app.m_hWnd, app.m_Monitors[0].hWnd);
    EXPECT_EQ(nullptr, app.m_Monitors[1].hWnd);
    EXPECT_EQ(nullptr, GetParent(app.m_hWnd));
    // Neither visible nor a child: the mask holds all three bits, and only WS_POPUP may be set.
    EXPECT_EQ(DWORD(WS_POPUP), app.m_dwWindowStyle & (WS_POPUP | WS_VISIBLE | WS_CHILD));
    ASSERT_EQ(1u, m_D3D.m_CreateCalls.size());
    EXPECT_EQ(0u, m_D3D.m_CreateCalls[0].Adapter);
    // The application's desktop presenter takes over.
    EXPECT_EQ(1, app.m_iInitWallpaperCalls);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(StartupTest, AResetOnCleanUpPutsTheDeviceBackBeforeItIsReleased)
{
    CTestApplication app;
    app.m_bResetOnCleanup = true;
    ASSERT_EQ(0u, CreateAndCatchExit(app));
    // Read again after the application has released the device, so the fake has to outlive that
    // release.
    CFakeDevice* device = m_D3D.LastDevice();
    ASSERT_NE(nullptr, device);
    // No reset happened during the start, so the one counted after WM_CLOSE belongs to the
    // clean-up.
    EXPECT_EQ(0, device->m_iResets);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(1, device->m_iResets);
    EXPECT_EQ(1, app.m_iDeleteCalls);
}

TEST_F(StartupTest, TheSecondCleanUpResetsReleasesAndDestroysTheWindow)
{
    CTestApplication app;
    app.m_bResetOnCleanup = true;
    ASSERT_EQ(0u, CreateAndCatchExit(app));
    CFakeDevice* device = m_D3D.LastDevice();
    ASSERT_NE(nullptr, device);
    // The handle is copied because the clean-up sets m_hWnd to null, and IsWindow needs the old
    // value to show that the window itself is gone.
    HWND window = app.m_hWnd;
    ASSERT_TRUE(IsWindow(window));
    LogWatch log;
    // Called directly instead of through WM_CLOSE. It shares the reset and the two releases with
    // that path, but the whole log text checked below has no FinalCleanup line.
    app.CleanupDeviceAndWindow();
    EXPECT_EQ(1, device->m_iResets);
    EXPECT_EQ(nullptr, app.m_pd3dDevice);
    EXPECT_EQ(nullptr, app.m_pD3D);
    EXPECT_EQ(nullptr, app.m_hWnd);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ("Release m_pd3dDevice\nRelease m_pD3D\n", WithoutTimeStamps(log.Text()));
    // The application's device objects are left alone.
    EXPECT_EQ(0, app.m_iReleaseCalls);
    EXPECT_EQ(0, app.m_iDeleteCalls);
    EXPECT_EQ(0, app.m_iFinalCleanupCalls);
}

TEST(StartupValues, TheModuleDirectoryEndsWithABackslash)
{
    CTestApplication app;
    char directory[MAX_PATH];
    app.GetModuleDirectory(directory, sizeof(directory));
    std::string text = directory;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\\', text.back());
    // The closing backslash lets a file name be added directly. Finding the test program there
    // proves that it is the right directory, so the check depends on the name of the executable.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((text + "D3DApplicationTest.exe").c_str())) << text;
    // Filled beforehand, so the empty string below can only come from the call. The size of 4
    // includes the terminating zero.
    char tiny[4] = "xyz";
    app.GetModuleDirectory(tiny, sizeof(tiny));  // too small for the path: empty, not a cut path
    EXPECT_STREQ("", tiny);
}

TEST(StartupValues, CompositionIsLeftAloneWhenItIsAlreadyInTheAskedState)
{
    // Asks for whatever state the system is in, so the test works with composition on or off.
    // SetDwmComposition returns false when there was nothing to change.
    bool enabled = CD3DApplication::IsDwmCompositionEnabled();
    EXPECT_FALSE(CD3DApplication::SetDwmComposition(enabled));
    EXPECT_EQ(enabled, CD3DApplication::IsDwmCompositionEnabled());
}
