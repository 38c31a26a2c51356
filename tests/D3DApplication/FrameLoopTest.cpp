// The frame loop on a real device under Wine (made through the fake
// Direct3D object, whose device can report a lost device): frames, device
// loss and reset, the frame-rate cap, the start-up fade and the splash.
#include "FrameworkTestSupport.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include "Engine/CommandLineSwitches.h"
#include "Engine/RenderToTexture.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

namespace
{
// The clock the global timer reads, in seconds. The checks of time spent
// compare the timers with it, read around what they measure: a busy machine
// that holds the test back makes both longer alike.
double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
// What two readings of the one clock may differ by in the timers' rounding.
constexpr double kClockSlack = 0.001;

void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT)
            DispatchMessageA(&message);
}

class FrameLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        m_Seams.UseDirect3D(&m_D3D);
        ASSERT_EQ(S_OK, m_App.Create(GetModuleHandleA(nullptr)));
        m_pDevice = m_D3D.LastDevice();
        ASSERT_NE(nullptr, m_pDevice);
    }
    void TearDown() override
    {
        if (m_App.m_hWnd)
            SendMessageA(m_App.m_hWnd, WM_CLOSE, 0, 0);
        DrainMessages();
        GetGlobalTimer()->Resume();
    }

    TestCommon::CPixels Picture()
    {
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(m_App.m_pd3dDevice, pixels));
        return pixels;
    }

    // A splash picture all green, as the application's loading screen leaves
    // it, handed to the application (which deletes it).
    void ShowGreenSplash(CRenderToTexture** out = nullptr)
    {
        auto* splash = new CRenderToTexture();
        m_App.m_pSplash = splash;
        if (out)
            *out = splash;
        ASSERT_EQ(S_OK, splash->Create(m_App.m_pd3dDevice, false));
        splash->SetClearColor(D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f));
        ASSERT_EQ(S_OK, splash->BeginRender());
        splash->EndRender();
    }
    // The splash alone is drawn at the start of the fade.
    void ExpectTheSplashAlone()
    {
        EXPECT_TRUE(TestCommon::ColorNear(0x00FF00, Picture().At(200, 150), 3))
            << TestCommon::ColorText(Picture().At(200, 150));
    }

    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    CTestApplication m_App;
    CFakeDevice* m_pDevice = nullptr;
};
}

TEST_F(FrameLoopTest, AFrameUpdatesDrawsAndCounts)
{
    m_App.m_Quad = {10, 20, 50, 60};
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(1, m_App.m_iUpdateCalls);
    EXPECT_EQ(1, m_App.m_iRenderCalls);
    EXPECT_EQ(1, m_App.m_iFrameEndCalls);
    EXPECT_EQ(1u, m_App.m_dwTotalFrames);
    TestCommon::CPixels pixels = Picture();
    EXPECT_TRUE(TestCommon::ColorNear(0x203060, pixels.At(5, 5))) << TestCommon::ColorText(pixels.At(5, 5));
    EXPECT_TRUE(TestCommon::ColorNear(0xE02020, pixels.At(30, 40))) << TestCommon::ColorText(pixels.At(30, 40));
    EXPECT_TRUE(TestCommon::ColorNear(0x203060, pixels.At(50, 40)));
    int presents = m_pDevice->m_iPresents;
    EXPECT_EQ(0, m_App.PresentFrame());
    EXPECT_EQ(presents + 1, m_pDevice->m_iPresents);
}

TEST_F(FrameLoopTest, TheFirstFrameStartsTheClocks)
{
    // Loading time before the first frame is not animation time.
    Sleep(50);
    GetGlobalTimer()->Tick();
    EXPECT_EQ(0.0, GetGlobalTimer()->GetTime());
    const double firstFrame = Now();
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    // Started within the first frame: no more than it took.
    EXPECT_LE(m_App.m_AppTimer.GetTime(), Now() - firstFrame + kClockSlack);
    EXPECT_EQ(0.0, GetGlobalTimer()->GetTime());
    Sleep(30);
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_GT(GetGlobalTimer()->GetTime(), 0.02);
    EXPECT_LE(GetGlobalTimer()->GetTime(), Now() - firstFrame + kClockSlack);
}

TEST_F(FrameLoopTest, ALostDeviceWaitsWithTheTimerPausedUntilItIsReset)
{
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    Sleep(20);
    m_pDevice->m_CooperativeLevels = {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    double before = GetGlobalTimer()->GetTime();
    const double lost = Now();
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    const double paused = Now();
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(1, m_App.m_iRenderCalls);
    EXPECT_EQ(0, m_App.m_iRestoreCalls);
    // Time while the device is lost is no animation time.
    Sleep(100);
    GetGlobalTimer()->Tick();
    EXPECT_EQ(before, GetGlobalTimer()->GetTime());
    // Then the device can be reset: the application resets it and the
    // timer goes on from where it stopped.
    const double resumed = Now();
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(1, m_App.m_iRestoreCalls);
    EXPECT_EQ(1, m_pDevice->m_iResets);
    EXPECT_EQ(1, m_App.m_iRenderCalls);
    m_App.m_Quad = {0, 0, 8, 8};
    EXPECT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(2, m_App.m_iRenderCalls);
    EXPECT_LE(GetGlobalTimer()->GetTime() - before, (paused - lost) + (Now() - resumed) + kClockSlack);
    TestCommon::CPixels pixels = Picture();
    EXPECT_TRUE(TestCommon::ColorNear(0xE02020, pixels.At(4, 4)));
}

TEST_F(FrameLoopTest, OtherDeviceFailuresAndSceneFailuresEndTheFrame)
{
    m_pDevice->m_CooperativeLevels = {D3DERR_INVALIDCALL};
    LogWatch log;
    EXPECT_EQ(D3DERR_INVALIDCALL, m_App.RenderFrame());
    EXPECT_EQ(1, log.Count("TestCooperativeLevel FAILED: D3DERR_INVALIDCALL\n")) << log.Text();
    m_App.m_hrUpdateScene = E_FAIL;
    EXPECT_EQ(E_FAIL, m_App.RenderFrame());
    EXPECT_EQ(0, m_App.m_iRenderCalls);
    m_App.m_hrUpdateScene = S_OK;
    m_App.m_hrRenderScene = E_ABORT;
    EXPECT_EQ(E_ABORT, m_App.RenderFrame());
    EXPECT_EQ(0, m_App.m_iFrameEndCalls);
}

TEST_F(FrameLoopTest, SingleStepUpdatesOnce)
{
    m_App.m_bAnimate = false;
    m_App.RenderFrame();
    EXPECT_EQ(0, m_App.m_iUpdateCalls);
    m_App.m_bSingleStep = true;
    m_App.RenderFrame();
    m_App.RenderFrame();
    EXPECT_EQ(1, m_App.m_iUpdateCalls);
    EXPECT_FALSE(m_App.m_bSingleStep);
    EXPECT_EQ(3, m_App.m_iRenderCalls);
}

TEST_F(FrameLoopTest, TheFadeDarkensTheFrame)
{
    m_App.m_ClearColor = 0xFFC08040;
    m_App.m_fFadeLevel = 0.5f;
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_FLOAT_EQ(0.5f, m_App.m_FadeColor[3]);
    TestCommon::CPixels pixels = Picture();
    EXPECT_TRUE(TestCommon::ColorNear(0x604020, pixels.At(100, 100), 3)) << TestCommon::ColorText(pixels.At(100, 100));
    EXPECT_TRUE(TestCommon::ColorNear(0x604020, pixels.At(0, 0), 3)) << TestCommon::ColorText(pixels.At(0, 0));
    EXPECT_TRUE(TestCommon::ColorNear(0x604020, pixels.At(399, 299), 3));
    // The fade leaves every state as it found it.
    EXPECT_EQ(DWORD(FALSE), CRenderStateManager::Instance()->GetRenderState(D3DRS_ALPHABLENDENABLE));
    // Fully faded in: nothing is drawn over the frame.
    m_App.m_fFadeLevel = 254.0f / 255.0f;
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_TRUE(TestCommon::ColorNear(0xC08040, Picture().At(100, 100)));
}

TEST_F(FrameLoopTest, TheSplashPictureFadesOutAndIsDeleted)
{
    ASSERT_NO_FATAL_FAILURE(ShowGreenSplash());

    m_App.m_fFadeLevel = 0.0f;  // the splash alone
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    ExpectTheSplashAlone();
    m_App.m_fFadeLevel = 0.5f;  // half of each
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_TRUE(TestCommon::ColorNear(0x109830, Picture().At(200, 150), 3))
        << TestCommon::ColorText(Picture().At(200, 150));
    LogWatch log;
    m_App.m_fFadeLevel = 1.0f;
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(nullptr, m_App.m_pSplash);
    EXPECT_EQ(1, log.Count("Deleting splash screen\n"));
}

TEST_F(FrameLoopTest, TheSplashPictureOutlivesADeviceReset)
{
    // A start-up fade that spans a reset still shows the last loading
    // picture, not an empty texture.
    CRenderToTexture* splash = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowGreenSplash(&splash));
    m_App.KeepSplashPicture();
    ASSERT_NE(nullptr, m_App.m_pSplashPicture);

    m_App.m_fFadeLevel = 0.0f;  // the splash alone
    m_pDevice->m_CooperativeLevels = {D3DERR_DEVICENOTRESET};
    LogWatch log;
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    ASSERT_EQ(1, m_pDevice->m_iResets);
    EXPECT_EQ(nullptr, splash->PeekTexture());  // released for the reset
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    ExpectTheSplashAlone();
    EXPECT_EQ(0, log.Count("FAILED")) << log.Text();

    m_App.m_fFadeLevel = 1.0f;
    ASSERT_EQ(S_OK, m_App.RenderFrame());
    EXPECT_EQ(nullptr, m_App.m_pSplash);
    EXPECT_EQ(nullptr, m_App.m_pSplashPicture);
}

TEST_F(FrameLoopTest, TheCapCarriesTheOvershootOver)
{
    m_App.m_fFrameRateCap = 30.0f;
    m_App.IsFrameDue();  // starts the cap's timer
    const double set = Now();
    m_App.m_FrameCapTimer.SetTime(0.040f);
    EXPECT_TRUE(m_App.IsFrameDue());
    double carried = m_App.m_FrameCapTimer.GetTime();
    // The overshoot beyond the interval, and the time since.
    const double overshoot = 0.040f - 1.0 / 30.0;
    EXPECT_GE(carried, overshoot - kClockSlack);
    EXPECT_LE(carried, overshoot + (Now() - set) + kClockSlack);
    // Not due again before the rest of the interval has passed (unknown
    // when the machine held the test back for that long).
    const bool due = m_App.IsFrameDue();
    if (overshoot + (Now() - set) + kClockSlack < 1.0 / 30.0)
        EXPECT_FALSE(due);
    m_App.m_FrameCapTimer.SetTime(1.0f / 30.0f + 0.002f);
    EXPECT_TRUE(m_App.IsFrameDue());
    // Without a cap every pass presents.
    m_App.m_fFrameRateCap = 100000.0f;
    Sleep(1);
    EXPECT_TRUE(m_App.IsFrameDue());
    Sleep(1);
    EXPECT_TRUE(m_App.IsFrameDue());
}

TEST_F(FrameLoopTest, RunRendersUntilTheWindowCloses)
{
    m_App.m_iCloseAfterFrames = 6;
    DWORD start = timeGetTime();
    EXPECT_EQ(0, m_App.Run());
    DWORD elapsed = timeGetTime() - start;
    EXPECT_EQ(6, m_App.m_iFrameEndCalls);
    EXPECT_EQ(1, m_App.m_iFinalCleanupCalls);
    EXPECT_EQ(nullptr, m_App.m_pd3dDevice);
    EXPECT_EQ(nullptr, m_App.m_hWnd);
    // Presents follow the cap (25 or 30 a second): five intervals at least.
    EXPECT_GE(elapsed + 5, static_cast<DWORD>(5 * 1000 / m_App.m_fFrameRateCap)) << elapsed;
}

TEST_F(FrameLoopTest, AFailedFrameClosesTheWindow)
{
    m_App.m_hrRenderScene = E_FAIL;
    EXPECT_EQ(0, m_App.Run());
    EXPECT_EQ(1, m_App.m_iRenderCalls);
    EXPECT_EQ(1, m_App.m_iFinalCleanupCalls);
}

namespace
{
// The application's wallpaper presenter, counted instead of shown.
class CWallpaperFrameApplication : public CTestApplication
{
public:
    int m_iDesktopPresents = 0;
    HRESULT PresentToDesktop() override
    {
        ++m_iDesktopPresents;
        return S_OK;
    }
};
}

TEST_F(FrameLoopTest, AWallpaperFrameIsDrawnIntoTheWallpaperTextureAndPresentedToTheDesktop)
{
    SendMessageA(m_App.m_hWnd, WM_CLOSE, 0, 0);
    DrainMessages();
    CWallpaperFrameApplication app;
    ASSERT_EQ(S_OK, app.Create(GetModuleHandleA(nullptr)));
    // What the application's wallpaper mode makes: a presenter (only its
    // existence counts here) and the render-target texture.
    static int presenter;
    app.m_pRenderToDesktop = std::shared_ptr<RenderToDesktop>(reinterpret_cast<RenderToDesktop*>(&presenter),
                                                              [](RenderToDesktop*) {});
    app.m_pWallpaperTexture = new CManagedTexture(400, 300, 0, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    app.m_bWallpaperMode = true;
    app.m_bRenderToWallpaperTarget = true;
    app.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(S_OK, app.RenderFrame());
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(S_OK, app.m_pWallpaperTexture->GetTexture()->GetSurfaceLevel(0, &target));
    TestCommon::CPixels pixels;
    EXPECT_EQ(S_OK, TestCommon::ReadRenderTarget(app.m_pd3dDevice, target, pixels));
    target->Release();
    EXPECT_TRUE(TestCommon::ColorNear(0x203060, pixels.At(20, 20))) << TestCommon::ColorText(pixels.At(20, 20));
    int presents = m_D3D.LastDevice()->m_iPresents;
    EXPECT_EQ(0, app.PresentFrame());
    EXPECT_EQ(1, app.m_iDesktopPresents);
    EXPECT_EQ(presents, m_D3D.LastDevice()->m_iPresents);

    // Without its texture the frame goes to the back buffer, once logged.
    app.m_pWallpaperTexture = nullptr;
    LogWatch log;
    ASSERT_EQ(S_OK, app.RenderFrame());
    EXPECT_FALSE(app.m_bRenderToWallpaperTarget);
    EXPECT_EQ(1, log.Count("Failed to set render target: E_FAIL\n")) << log.Text();
    EXPECT_EQ(0, app.PresentFrame());
    EXPECT_EQ(presents + 1, m_D3D.LastDevice()->m_iPresents);
    app.m_pRenderToDesktop.reset();
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST(FrameLoopValues, AnalyticsKeepAliveAfterFiveAndThirtyMinutes)
{
    EXPECT_EQ(0, AnalyticsKeepAliveKind(100.0f, 100.0f));
    EXPECT_EQ(0, AnalyticsKeepAliveKind(400.0f, 100.0f));
    EXPECT_EQ(1, AnalyticsKeepAliveKind(400.5f, 100.0f));
    EXPECT_EQ(1, AnalyticsKeepAliveKind(1900.0f, 100.0f));
    EXPECT_EQ(2, AnalyticsKeepAliveKind(1900.5f, 100.0f));
}

TEST(FrameLoopValues, TheCapFollowsTheRefreshRate)
{
    for (DWORD hz : {25u, 50u, 75u, 100u, 200u})
        EXPECT_EQ(25.0f, FrameRateCapForRefreshRate(hz)) << hz;
    for (DWORD hz : {59u, 60u, 72u, 85u, 120u, 144u})
        EXPECT_EQ(30.0f, FrameRateCapForRefreshRate(hz)) << hz;
}

TEST(FrameLoopValues, TheFrameworkClockStopsAndGoesOn)
{
    static int64_t now = 0;
    DXUtil::CAppClock clock([] { return now; }, 100);
    now = 1000;
    clock.Start();
    EXPECT_FLOAT_EQ(0.0f, clock.GetTime());
    now = 1200;
    EXPECT_FLOAT_EQ(2.0f, clock.GetTime());
    clock.Stop();
    EXPECT_TRUE(clock.IsStopped());
    now = 1500;
    clock.Stop();  // a second stop keeps the first reading
    EXPECT_FLOAT_EQ(2.0f, clock.GetTime());
    now = 1700;
    clock.Start();
    EXPECT_FLOAT_EQ(2.0f, clock.GetTime());
    now = 1800;
    EXPECT_FLOAT_EQ(3.0f, clock.GetTime());
}

TEST(FrameLoopValues, NumberSwitchesAreReadAnywhereButOnlyInCapitals)
{
    struct TCase
    {
        const char* Line;
        const char* Name;
        int Count;  // numbers the switch takes
        bool Found;
        std::vector<int> Values;  // -1: left alone
        const char* Problem;      // the log line noted, or none
    };
    const char* const kThree = "\" ignored: /TESTINGMODE= takes 3 whole numbers separated by commas up to 2147483647";
    const char* const kOne = "\" ignored: /TESTRESETS= takes a whole number up to 2147483647";
    const TCase cases[] = {
        {"\"Tickwell.exe\" /w /TESTINGMODE=3,2,1", "TESTINGMODE", 3, true, {3, 2, 1}, nullptr},
        {"/TESTINGMODE=0,0,0 /a", "TESTINGMODE", 3, true, {0, 0, 0}, nullptr},
        {"x/TESTINGMODE=12,05,7y", "TESTINGMODE", 3, true, {12, 5, 7}, nullptr},
        {"/TESTINGMODE=3,2 /TESTINGMODE=4,5,6", "TESTINGMODE", 3, true, {4, 5, 6}, nullptr},
        {"/testingmode=3,2,1", "TESTINGMODE", 3, false, {-1, -1, -1}, nullptr},
        {"", "TESTINGMODE", 3, false, {-1, -1, -1}, nullptr},
        {"/TESTINGMODE=3,2", "TESTINGMODE", 3, false, {-1, -1, -1}, "/TESTINGMODE=3,2"},
        {"/TESTINGMODE=-3,2,1 /a", "TESTINGMODE", 3, false, {-1, -1, -1}, "/TESTINGMODE=-3,2,1"},
        {"/TESTINGMODE=99999999999,2,1", "TESTINGMODE", 3, false, {-1, -1, -1}, "/TESTINGMODE=99999999999,2,1"},
        {"/TESTINGMODE=", "TESTINGMODE", 3, false, {-1, -1, -1}, "/TESTINGMODE="},
        {"/TESTINGMODE=1,3,1 /TESTRESETS=100", "TESTRESETS", 1, true, {100}, nullptr},
        {"/TESTRESETS=0", "TESTRESETS", 1, true, {0}, nullptr},
        {"/TESTRESETS=2147483647", "TESTRESETS", 1, true, {2147483647}, nullptr},
        {"/testresets=5", "TESTRESETS", 1, false, {-1}, nullptr},
        {"/TESTRESETS=-5", "TESTRESETS", 1, false, {-1}, "/TESTRESETS=-5"},
        {"/TESTRESETS=2147483648", "TESTRESETS", 1, false, {-1}, "/TESTRESETS=2147483648"},
        {"/TESTRESETS=lots\t/w", "TESTRESETS", 1, false, {-1}, "/TESTRESETS=lots"},
    };
    for (const TCase& c : cases)
    {
        CCommandLineSwitches switches(c.Line);
        std::vector<int> values(c.Values.size(), -1);
        EXPECT_EQ(c.Found, switches.ReadNumbers(c.Name, c.Count, values.data())) << c.Line;
        EXPECT_EQ(c.Values, values) << c.Line;
        std::vector<std::string> problems;
        if (c.Problem)
            problems.push_back(std::string("Command line: \"") + c.Problem + (c.Count == 3 ? kThree : kOne));
        EXPECT_EQ(problems, switches.GetProblems()) << c.Line;
    }

    // A plain switch is found anywhere, in capitals only.
    EXPECT_TRUE(CCommandLineSwitches("/w /REFERENCEFRAME").Has("REFERENCEFRAME"));
    EXPECT_TRUE(CCommandLineSwitches("/TESTINGMODE=1,3,1/REFERENCEFRAMES").Has("REFERENCEFRAME"));
    EXPECT_FALSE(CCommandLineSwitches("/referenceframe").Has("REFERENCEFRAME"));
    EXPECT_FALSE(CCommandLineSwitches("REFERENCEFRAME").Has("REFERENCEFRAME"));
}

TEST(FrameLoopValues, ForcedTestingResetsAreSpreadOverTheFrames)
{
    // Every reset lands before exactly one frame of the run, in order.
    struct TSpread
    {
        int Frames, Resets;
        std::vector<int> Expected;  // resets before frames 0, 1, 2, ...
    };
    const TSpread spreads[] = {
        {4, 2, {1, 0, 1, 0}},
        {2, 5, {3, 2}},
        {3, 0, {0, 0, 0}},
        {0, 3, {}},
    };
    for (const TSpread& c : spreads)
    {
        std::vector<int> got;
        for (int frame = 0; frame < c.Frames; ++frame)
            got.push_back(CTestApplication::TestingResetsBefore(frame, c.Frames, c.Resets));
        EXPECT_EQ(c.Expected, got) << c.Frames << " " << c.Resets;
        EXPECT_EQ(0, CTestApplication::TestingResetsBefore(c.Frames, c.Frames, c.Resets));
    }
    int total = 0;
    for (int frame = 0; frame < 75; ++frame)
        total += CTestApplication::TestingResetsBefore(frame, 75, 100);
    EXPECT_EQ(100, total);
}
