// Power management: the start-up values, the monitor and sleep countdowns,
// the outside manager's events (made by the tests), input that brings the
// monitor back, power broadcasts and the polled monitor state. The power
// calls go to a recording fake: nothing is suspended or switched off.
#include "FrameworkTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Empties the thread's message queue between tests. WM_QUIT is removed but not dispatched, so a
// quit posted by one application can't end a later message loop.
void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT)
            DispatchMessageA(&message);
}

// A zero timeout only polls. For an auto-reset event a successful check also consumes the signal,
// so asking twice gives true and then false; a manual-reset event stays signalled.
bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The outside screensaver manager's four events, made by the test.
class CManagerEvents
{
public:
    // The application finds these events by name, so the texts must match its own exactly. The
    // first three are auto-reset; the power-off event is manual-reset and stays signalled until
    // ResetEvent. The tests create this object before Start().
    CManagerEvents()
    {
        m_hStop = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer");
        m_hStart = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event start timer");
        m_hRestart = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event restart timer");
        m_hPowerOff = CreateEventA(nullptr, TRUE, FALSE, "Quorvane screensaver manager event monitor power off");
    }
    // A named event exists until its last handle is closed. As a local of the test body, this
    // object closes its handles before TearDown() destroys the application.
    ~CManagerEvents()
    {
        for (HANDLE h : {m_hStop, m_hStart, m_hRestart, m_hPowerOff})
            CloseHandle(h);
    }
    HANDLE m_hStop, m_hStart, m_hRestart, m_hPowerOff;
};

// Timeouts are in seconds, mains values first, then battery. The actions, flags and event codes
// differ between the two so that the logged values show which side they came from.
USER_POWER_POLICY Policy(ULONG videoAc, ULONG idleAc, ULONG videoDc, ULONG idleDc)
{
    USER_POWER_POLICY p = {};
    p.VideoTimeoutAc = videoAc;
    p.IdleTimeoutAc = idleAc;
    p.VideoTimeoutDc = videoDc;
    p.IdleTimeoutDc = idleDc;
    p.IdleAc.Action = PowerActionSleep;
    p.IdleDc.Action = PowerActionHibernate;
    p.IdleAc.Flags = 1;
    p.IdleDc.EventCode = 7;
    return p;
}

class PowerTest : public ::testing::Test
{
protected:
    // The idle time is the tick count minus the last input time, in milliseconds: 500000 - 380000
    // = 120000. Tests that need other power values must change them before the application is
    // created.
    void SetUp() override
    {
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        m_Seams.UseDirect3D(&m_D3D);
        m_Seams.m_Power.m_dwTickCount = 500000;
        m_Seams.m_Power.m_dwLastInputTime = 380000;  // 120 s idle
    }
    // The application goes first, then the messages it left behind. The clock and the global timer
    // are shared by the whole process, and a test may end with the monitor off and the clock
    // stopped, so both are set running again.
    void TearDown() override
    {
        m_pApp.reset();
        DrainMessages();
        DXUtil::AppClock().Start();
        GetGlobalTimer()->Resume();
    }

    // Create() reads the power settings, so the fakes must be prepared before this call. EXPECT_EQ
    // is used because ASSERT_EQ can't be used in a function that returns a value.
    CTestApplication& Start()
    {
        m_pApp = std::make_unique<CTestApplication>();
        EXPECT_EQ(S_OK, m_pApp->Create(GetModuleHandleA(nullptr)));
        return *m_pApp;
    }

    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    std::unique_ptr<CTestApplication> m_pApp;
};
}

// The 120 s already spent idle are taken off: 600 - 120 = 480 for the monitor and 1200 - 120 =
// 1080 for sleep. The screen timeout of 45 is logged, but the policy's value is used.
TEST_F(PowerTest, PolicyTimeoutsCountFromTheLastInput)
{
    m_Seams.m_Power.m_bPoliciesOk = true;
    m_Seams.m_Power.m_UserPolicy = Policy(600, 1200, 300, 900);
    m_Seams.m_Power.m_iPowerOffTimeout = 45;
    // Created ahead of Start() because the expected lines are written during start-up.
    LogWatch log;
    CTestApplication& app = Start();
    EXPECT_EQ(600, app.m_iMonitorPowerOffTimeout);
    EXPECT_EQ(1200, app.m_iSleepTimeout);
    EXPECT_FLOAT_EQ(480.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_FLOAT_EQ(1080.0f, app.m_fSleepCountdown);
    std::string text = WithoutTimeStamps(log.Text());
    // Searched as one block, so the order of the lines counts and nothing may be logged between
    // them. Actions 2 and 3 are the numeric values of PowerActionSleep and PowerActionHibernate.
    EXPECT_NE(std::string::npos, text.find("PM: current idle timeout: 120.000000\n"
                                           "PM: MonitorPowerOffTimeOut: 45\n"
                                           "PM: IdleAc.Action: 2\n"
                                           "PM: IdleDc.Action: 3\n"
                                           "PM: IdleAc.Flags: 1\n"
                                           "PM: IdleDc.Flags: 0\n"
                                           "PM: IdleAc.EventCode: 0\n"
                                           "PM: IdleDc.EventCode: 7\n"
                                           "PM: IdleTimeoutAc: 1200\n"
                                           "PM: IdleTimeoutDc: 900\n"
                                           "PM: VideoTimeoutAc: 600\n"
                                           "PM: VideoTimeoutDc: 300\n"
                                           "PM: ACLineStatus: 1\n"))
        << text;
}

// A line status of 0 means battery power. The same 120 s idle give 300 - 120 = 180 and 900 - 120 =
// 780.
TEST_F(PowerTest, OnBatteryTheDirectCurrentTimeoutsAreUsed)
{
    m_Seams.m_Power.m_bPoliciesOk = true;
    m_Seams.m_Power.m_UserPolicy = Policy(600, 1200, 300, 900);
    m_Seams.m_Power.m_byACLineStatus = 0;
    CTestApplication& app = Start();
    EXPECT_EQ(300, app.m_iMonitorPowerOffTimeout);
    EXPECT_EQ(900, app.m_iSleepTimeout);
    EXPECT_FLOAT_EQ(180.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_FLOAT_EQ(780.0f, app.m_fSleepCountdown);
}

// Without policies the monitor uses the screen timeout, less the idle time, and the sleep timeout
// stays 0.
TEST_F(PowerTest, FailedQueriesKeepTheScreenTimeout)
{
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    LogWatch log;
    CTestApplication& app = Start();
    EXPECT_EQ(1, log.Count("PM: GetCurrentPowerPolicies call failed! Error code: 50\n"));
    EXPECT_EQ(600, app.m_iMonitorPowerOffTimeout);
    EXPECT_FLOAT_EQ(480.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_EQ(0, app.m_iSleepTimeout);
    // Start() builds the new application before its assignment frees the old one. Resetting here
    // keeps two from existing at once.
    m_pApp.reset();

    // Now the policies can be read, but the query for the line status fails.
    m_Seams.m_Power.m_bPoliciesOk = true;
    m_Seams.m_Power.m_bPowerStatusOk = false;
    m_Seams.m_Power.m_UserPolicy = Policy(600, 1200, 300, 900);
    LogWatch status;
    CTestApplication& second = Start();
    EXPECT_EQ(1, status.Count("PM: GetSystemPowerStatus call failed! Error code: 50\n"));
    EXPECT_EQ(600, second.m_iMonitorPowerOffTimeout);
}

TEST_F(PowerTest, DisabledMonitorSleepKeepsTheSleepCountdown)
{
    m_Seams.m_Power.m_bPoliciesOk = true;
    m_Seams.m_Power.m_UserPolicy = Policy(600, 1200, 300, 900);
    // Start() can't be used here: the switch must be set between construction and Create(), which
    // acts on it.
    m_pApp = std::make_unique<CTestApplication>();
    m_pApp->m_iDisableMonitorSleep = 1;
    LogWatch log;
    ASSERT_EQ(S_OK, m_pApp->Create(GetModuleHandleA(nullptr)));
    EXPECT_EQ(1, log.Count("PM: Disabling monitor sleep mode\n"));
    EXPECT_EQ(0, m_pApp->m_iMonitorPowerOffTimeout);
    EXPECT_EQ(0.0f, m_pApp->m_fMonitorPowerOffCountdown);
    EXPECT_EQ(1200, m_pApp->m_iSleepTimeout);
    // Never switched off, however long.
    m_pApp->MonitorPowerStep(0.0f);
    m_pApp->MonitorPowerStep(100000.0f);
    EXPECT_EQ(0, m_pApp->m_iMonitorOff);
}

// MonitorPowerStep() takes an absolute time in seconds, and the first call only sets the
// reference. From 10, the 480 s run out at 490: at 250 there are 240 s left, at 489.9 about 0.1 s,
// and at 490.5 the monitor goes off.
TEST_F(PowerTest, TheMonitorGoesOffWhenTheCountdownRunsOut)
{
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    CTestApplication& app = Start();
    ASSERT_FLOAT_EQ(480.0f, app.m_fMonitorPowerOffCountdown);
    app.MonitorPowerStep(10.0f);
    app.MonitorPowerStep(250.0f);
    app.MonitorPowerStep(489.9f);
    EXPECT_EQ(0, app.m_iMonitorOff);
    EXPECT_EQ(0, m_Seams.m_Power.Count("BroadcastMonitorOff"));
    LogWatch log;
    app.MonitorPowerStep(490.5f);
    EXPECT_EQ(1, app.m_iMonitorOff);
    EXPECT_EQ(1, log.Count("PM: sending SC_MONITORPOWER\n"));
    EXPECT_EQ(1, m_Seams.m_Power.Count("BroadcastMonitorOff"));
    // Going off also releases the device objects, sends user message 1, reports false to the power
    // hook and stops the application clock.
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    EXPECT_EQ(std::vector<WPARAM>{1}, app.m_UserMessages);
    EXPECT_EQ(std::vector<bool>{false}, app.m_MonitorPowerCalls);
    EXPECT_TRUE(DXUtil::AppClock().IsStopped());
    // Once off, it is not switched off again.
    app.MonitorPowerStep(600.0f);
    EXPECT_EQ(1, m_Seams.m_Power.Count("BroadcastMonitorOff"));
}

// While the manager's events exist, the application's own countdown must not switch the monitor
// off. Only the power-off event does, and input is reported back through the start and restart
// events.
TEST_F(PowerTest, TheManagerAloneDecidesWhileItsEventExists)
{
    CManagerEvents manager;
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    CTestApplication& app = Start();
    app.MonitorPowerStep(0.0f);
    app.MonitorPowerStep(100000.0f);
    EXPECT_EQ(0, app.m_iMonitorOff);
    // The countdown is held at one second instead of passing zero, even after 100000 s.
    EXPECT_FLOAT_EQ(1.0f, app.m_fMonitorPowerOffCountdown);

    LogWatch log;
    SetEvent(manager.m_hPowerOff);
    // The event is polled, so nothing happens until the next step.
    app.MonitorPowerStep(100001.0f);
    EXPECT_EQ(1, app.m_iMonitorOff);
    EXPECT_EQ(1, log.Count("PM: m_hMonitorPowerOffEvent is signaling\n"));
    // The manager is told to stop its timer now that the monitor is off.
    EXPECT_TRUE(IsSignalled(manager.m_hStop));

    // A key press brings the monitor back and tells the manager to start.
    ResetEvent(manager.m_hPowerOff);
    LogWatch input;
    // SendMessageA to a window of the same thread returns after the window procedure has run, so
    // the results can be checked at once.
    SendMessageA(app.m_hWnd, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(0, app.m_iMonitorOff);
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    EXPECT_EQ(1, input.Count("PM: monitor power on\n"));
    // User message 1 went out with power off and 0 with power on, in that order.
    EXPECT_EQ((std::vector<WPARAM>{1, 0}), app.m_UserMessages);
    EXPECT_TRUE(IsSignalled(manager.m_hStart));
    EXPECT_FALSE(IsSignalled(manager.m_hRestart));
    EXPECT_FALSE(DXUtil::AppClock().IsStopped());
    // With the monitor on, input tells the manager to restart its timer.
    SendMessageA(app.m_hWnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(IsSignalled(manager.m_hRestart));
    // The earlier check consumed the first start signal, so a signal here would mean a second one.
    EXPECT_FALSE(IsSignalled(manager.m_hStart));
}

TEST_F(PowerTest, WithoutTheManagerInputIsHandledSilently)
{
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    CTestApplication& app = Start();
    // The rest depends on no manager event being open in this session.
    ASSERT_EQ(nullptr, app.m_hMonitorPowerTimerRestartEvent);
    // A low value that can't be mistaken for a reload. Input restores the full 600 s, not the 480
    // s left at start-up, because the idle time has ended.
    app.m_fMonitorPowerOffCountdown = 5.0f;
    SendMessageA(app.m_hWnd, WM_RBUTTONDOWN, 0, 0);
    EXPECT_FLOAT_EQ(600.0f, app.m_fMonitorPowerOffCountdown);
    app.MonitorPowerStep(0.0f);
    // The step at 0 sets the reference, so 601 s pass against a countdown of 600.
    app.MonitorPowerStep(601.0f);
    ASSERT_EQ(1, app.m_iMonitorOff);
    SendMessageA(app.m_hWnd, WM_MBUTTONDOWN, 0, 0);
    EXPECT_EQ(0, app.m_iMonitorOff);
}

// Windows can send WM_MOUSEMOVE without any movement, so the position is compared with the last
// one. Otherwise such messages could keep the monitor on for ever.
TEST_F(PowerTest, OnlyAMovingMouseRestartsTheCountdowns)
{
    CManagerEvents manager;
    m_Seams.m_Power.m_iPowerOffTimeout = 600;
    CTestApplication& app = Start();
    app.m_fMonitorPowerOffCountdown = 5.0f;
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));  // the first only tells where it is
    EXPECT_FLOAT_EQ(5.0f, app.m_fMonitorPowerOffCountdown);
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(100, 200));  // no movement
    EXPECT_FLOAT_EQ(5.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_FALSE(IsSignalled(manager.m_hRestart));
    // One pixel on one axis is enough to count as movement.
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(101, 200));
    EXPECT_FLOAT_EQ(600.0f, app.m_fMonitorPowerOffCountdown);
    EXPECT_TRUE(IsSignalled(manager.m_hRestart));
}

TEST_F(PowerTest, TheSleepCountdownSuspendsAndFallsBack)
{
    m_Seams.m_Power.m_bPoliciesOk = true;
    // Zero video timeouts leave only the sleep countdown running.
    m_Seams.m_Power.m_UserPolicy = Policy(0, 1200, 0, 900);
    m_Seams.m_Power.m_dwLastInputTime = 500000;  // no idle time
    CTestApplication& app = Start();
    ASSERT_FLOAT_EQ(1200.0f, app.m_fSleepCountdown);
    // SleepStep() takes milliseconds, and the first call sets the reference. The 1200 s countdown
    // has 1 s left after 1199000 ms and has run out after 1201000 ms.
    app.SleepStep(1000);
    app.SleepStep(1000 + 1199000);
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    EXPECT_EQ(0, m_Seams.m_Power.Count("SetSuspendState(0,0,0)"));

    LogWatch log;
    app.SleepStep(1000 + 1201000);
    // The device objects are released as part of going to sleep, not left for the resume.
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    EXPECT_EQ(1, log.Count("PM: executing SetSuspendState\n"));
    EXPECT_EQ(1, m_Seams.m_Power.Count("SetSuspendState(0,0,0)"));
    // The second call is only a fallback and isn't made when SetSuspendState succeeds.
    EXPECT_EQ(0, m_Seams.m_Power.Count("SetSystemPowerState(0,0)"));
    MSG close;
    // The application posts itself WM_CLOSE. PM_REMOVE takes it off the queue, so it is never
    // dispatched.
    EXPECT_TRUE(PeekMessageA(&close, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));

    // Refused: the system power state is asked for; refused too, the
    // countdown stops for good.
    m_Seams.m_Power.m_bSuspendOk = false;
    m_Seams.m_Power.m_bSystemPowerStateOk = false;
    LogWatch refused;
    // The countdown isn't reloaded after a suspend, so a step one second later tries again.
    app.SleepStep(1000 + 1202000);
    EXPECT_EQ("PM: executing SetSuspendState\n"
              "PM: SetSuspendState call failed! Error code: 50\n"
              "PM: SetSystemPowerState call failed! Error code: 50\n",
              WithoutTimeStamps(refused.Text()));
    EXPECT_EQ(1, m_Seams.m_Power.Count("SetSystemPowerState(0,0)"));
    // A timeout of 0 switches the sleep countdown off, which prevents a new attempt at every step.
    EXPECT_EQ(0, app.m_iSleepTimeout);
}

TEST_F(PowerTest, MonitorPowerNotificationsStopAndStartDrawing)
{
    CTestApplication& app = Start();
    // Laid out like POWERBROADCAST_SETTING, but with a whole DWORD of data, since the Windows
    // structure declares only a one-byte array at its end. Data 0 means off and 1 means on.
    struct
    {
        GUID PowerSetting;
        DWORD DataLength;
        DWORD Data;
    } setting = {{0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}}, 4, 0};
    LogWatch log;
    SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    EXPECT_TRUE(DXUtil::AppClock().IsStopped());
    // Off again changes nothing.
    SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    setting.Data = 1;
    SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    // The whole log is compared, so the repeated off message must not have written a line.
    EXPECT_EQ("PBT_POWERSETTINGCHANGE received: Monitor Off\nPBT_POWERSETTINGCHANGE received: Monitor On\n",
              WithoutTimeStamps(log.Text()));
    EXPECT_EQ((std::vector<bool>{false, true}), app.m_MonitorPowerCalls);
    // Another setting is not the monitor's.
    setting.PowerSetting.Data1 = 0x12345678;
    // Data 0 would switch the monitor off if the GUID were ignored.
    setting.Data = 0;
    SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(app.m_bMonitorOn);

    // Both broadcasts must be answered with TRUE. Only the resume message reaches the resume hook,
    // so the count is 1.
    EXPECT_EQ(TRUE, SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0));
    EXPECT_EQ(TRUE, SendMessageA(app.m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0));
    EXPECT_EQ(1, app.m_iResumeCalls);
}

TEST_F(PowerTest, WithoutNotificationsTheMonitorStateIsPolled)
{
    CTestApplication& app = Start();
    // Screensaver mode: nothing to poll.
    app.CheckMonitorPower();
    EXPECT_EQ(0, m_Seams.m_Power.Count("GetDevicePowerState"));

    // An invented handle is enough, as the device query goes to the fake.
    app.m_hMonitorDevice = reinterpret_cast<HANDLE>(0x1234);
    m_Seams.m_Power.m_bDeviceOn = FALSE;
    LogWatch log;
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    // A second poll with the same state must not log again; the exact log comparison below checks
    // this.
    app.CheckMonitorPower();
    m_Seams.m_Power.m_bDeviceOn = TRUE;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    EXPECT_EQ("GetDevicePowerState: Monitor Off\nGetDevicePowerState: Monitor On\n", WithoutTimeStamps(log.Text()));
    // Unlike the broadcasts, polling changes the drawing state without calling the power hook.
    EXPECT_TRUE(app.m_MonitorPowerCalls.empty());
    // A failed query changes nothing.
    m_Seams.m_Power.m_bDevicePowerStateOk = false;
    // Off is set together with the failure, so using the result of a failed query would show up as
    // a monitor turned off.
    m_Seams.m_Power.m_bDeviceOn = FALSE;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    // With notifications the device is not polled.
    app.m_hPowerNotify = reinterpret_cast<HPOWERNOTIFY>(0x5678);
    // Earlier polls are already in the count, so the test compares before and after instead of
    // expecting 0.
    int calls = m_Seams.m_Power.Count("GetDevicePowerState");
    app.CheckMonitorPower();
    EXPECT_EQ(calls, m_Seams.m_Power.Count("GetDevicePowerState"));
    // Destroyed here and not in TearDown(), so that the release of both handles can still be
    // counted.
    m_pApp.reset();
    EXPECT_EQ(1, m_Seams.m_Power.Count("UnregisterPowerSettingNotification"));
    EXPECT_EQ(1, m_Seams.m_Power.Count("CloseMonitorDevice"));
}

// Only the flag is changed; the window itself stays as it was created. HTCLIENT for every hit
// keeps Windows from treating a click as one on a border or caption.
TEST_F(PowerTest, FullScreenSwallowsWindowMovesAndTheSystemMenu)
{
    CTestApplication& app = Start();
    app.m_bWindowed = false;
    EXPECT_EQ(HTCLIENT, SendMessageA(app.m_hWnd, WM_NCHITTEST, 0, 0));
    // TRUE shows that the window procedure handled the command itself, so no system menu, move or
    // resize begins.
    for (WPARAM command : {SC_KEYMENU, SC_MOVE, SC_SIZE})
        EXPECT_EQ(TRUE, SendMessageA(app.m_hWnd, WM_SYSCOMMAND, command, 0)) << command;
    EXPECT_EQ(TRUE, SendMessageA(app.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(app.m_hWnd), HTCLIENT));
    LogWatch log;
    app.m_fMonitorPowerOffCountdown = 100.0f;
    // An lParam of 2 means the display is to be shut off. The request replaces the 100 s left with
    // -1.
    SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_EQ(1, log.Count("SC_MONITORPOWER received.\n"));
    EXPECT_FLOAT_EQ(-1.0f, app.m_fMonitorPowerOffCountdown);
}

// CanRender() works from flags and the screensaver query, so Create() isn't needed. Each blocking
// condition is tried alone: the screensaver flag is cleared before the monitor is marked off.
TEST_F(PowerTest, AWallpaperDrawsOnlyWhileTheMonitorIsOnAndNoScreensaverRuns)
{
    CTestApplication app;
    EXPECT_TRUE(app.CanRender());
    app.m_bWallpaperMode = true;
    EXPECT_TRUE(app.CanRender());
    m_Seams.m_Power.m_bScreenSaverRunning = true;
    EXPECT_FALSE(app.CanRender());
    m_Seams.m_Power.m_bScreenSaverRunning = false;
    app.m_bMonitorOn = false;
    EXPECT_FALSE(app.CanRender());
}
