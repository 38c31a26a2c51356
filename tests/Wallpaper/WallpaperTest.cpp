// Wallpaper mode in process: the YUV packing of the overlay, the user's
// desktop saved, replaced and restored, the window behind the icons of a
// stand-in shell, the stand-in's notification area, the tray messages, the
// idle poll and the start-with-Windows value.
#include "DesktopTestSupport.h"
#include "FollowedInstances.h"
#include "StandInShell.h"

#include "../AppSound/SoundTestApp.h"

#include "Engine/D3DAppSeams.h"
#include "Engine/Localization.h"
#include "Engine/Log.h"
#include "Engine/SystemUtils.h"
#include "PopupMenu.h"
#include "ProgramWait.h"
#include "ScreenPixels.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
DWORD Rgb(int r, int g, int b)
{
    return static_cast<DWORD>((r << 16) | (g << 8) | b);
}
}  // namespace

// ---- packing ---------------------------------------------------------------------------

TEST(OverlayPacking, PairsFollowTheFourCCByteOrder)
{
    // Preconverted pixels: Y in red, V in green, U in blue.
    const DWORD pixels[2] = {Rgb(100, 60, 20), Rgb(120, 80, 40)};
    uint8_t out[4];
    PackYuvFrame(pixels, 2, 1, out, 4, kFourCCUYVY, true);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{30, 100, 70, 120}));  // U Y0 V Y1
    PackYuvFrame(pixels, 2, 1, out, 4, kFourCCYUY2, true);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{100, 30, 120, 70}));  // Y0 U Y1 V
}

TEST(OverlayPacking, TheIntegerConversionGivesVideoRangeValues)
{
    struct Case
    {
        DWORD pixel;
        int y, u, v;
    };
    // Y = (65G>>7) + (13B>>7) + (R>>2) + 16; chroma per pixel, the pair's
    // sum halved.
    for (const Case& c : {Case{Rgb(0, 0, 0), 16, 128, 128}, Case{Rgb(255, 255, 255), 16 + 129 + 25 + 63, 129, 129},
                          Case{Rgb(255, 0, 0), 16 + 63, 128 - 37, 128 + 111}})
    {
        const DWORD pixels[2] = {c.pixel, c.pixel};
        uint8_t out[4];
        PackYuvFrame(pixels, 2, 1, out, 4, kFourCCYUY2, false);
        EXPECT_EQ(out[0], c.y) << std::hex << c.pixel;
        EXPECT_EQ(out[2], c.y) << std::hex << c.pixel;
        EXPECT_EQ(out[1], c.u) << std::hex << c.pixel;
        EXPECT_EQ(out[3], c.v) << std::hex << c.pixel;
    }
}

TEST(OverlayPacking, AnOddWidthDropsTheLastColumnAndKeepsRowsAligned)
{
    // 3 x 2 pixels: each row starts at its own first pixel; the pitch of 12
    // leaves the rest of each destination row untouched.
    const DWORD pixels[6] = {Rgb(1, 0, 0), Rgb(2, 0, 0), Rgb(99, 0, 0), Rgb(3, 0, 0), Rgb(4, 0, 0), Rgb(98, 0, 0)};
    std::vector<uint8_t> out(24, 0xEE);
    PackYuvFrame(pixels, 3, 2, out.data(), 12, kFourCCYUY2, true);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[12], 3);
    EXPECT_EQ(out[14], 4);
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(out[16], 0xEE);
}

TEST(OverlayPacking, TheFloatConversionAgreesWithTheIntegerOne)
{
    for (DWORD pixel : {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(30, 140, 220), Rgb(200, 90, 10)})
    {
        uint8_t y0, y1, u, v, packed[4];
        ConvertPairDirect(pixel, pixel, &y0, &y1, &u, &v);
        const DWORD pair[2] = {pixel, pixel};
        PackYuvFrame(pair, 2, 1, packed, 4, kFourCCYUY2, false);
        EXPECT_NEAR(y0, packed[0], 3);
        EXPECT_NEAR(u, packed[1], 3);
        EXPECT_NEAR(v, packed[3], 3);
    }
}

TEST(OverlayPacking, OverlayNeedsStretchAndADestinationKey)
{
    struct Case
    {
        DWORD caps, keyCaps;
        bool usable;
    };
    for (const Case& c : {Case{DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH, DDCKEYCAPS_DESTOVERLAY, true},
                          Case{DDCAPS_OVERLAY, DDCKEYCAPS_DESTOVERLAY, false},
                          Case{DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH, DDCKEYCAPS_SRCOVERLAY, false},
                          Case{DDCAPS_OVERLAYSTRETCH, DDCKEYCAPS_DESTOVERLAY, false}})
    {
        DDCAPS raw = {};
        raw.dwSize = sizeof(raw);
        raw.dwCaps = c.caps;
        raw.dwCKeyCaps = c.keyCaps;
        raw.dwMinOverlayStretch = 1000;
        raw.dwMaxOverlayStretch = 20000;
        const OverlayCaps caps = DecodeOverlayCaps(raw);
        EXPECT_EQ(caps.bOverlay && caps.bStretch && caps.bDestKey, c.usable);
        EXPECT_FLOAT_EQ(caps.fMinStretch, 1.0f);
        EXPECT_FLOAT_EQ(caps.fMaxStretch, 20.0f);
    }
}

TEST(OverlayPacking, BitHelpers)
{
    EXPECT_EQ(LowestSetBit(0), 0);
    EXPECT_EQ(LowestSetBit(0x00FF0000), 16);
    EXPECT_EQ(CountSetBits(0x00FF0000), 8);
    EXPECT_EQ(CountSetBits(0xF800), 5);
    SurfacePixelFormat format;
    format.ddpf.dwRGBBitCount = 16;
    format.ddpf.dwRBitMask = 0xF800;
    format.ddpf.dwGBitMask = 0x07E0;
    format.ddpf.dwBBitMask = 0x001F;
    DerivePixelFormat(&format);
    EXPECT_EQ(format.shift[0], 11);
    EXPECT_EQ(format.mask[1], 63);
    EXPECT_EQ(format.loss[2], 3);
    EXPECT_EQ(format.dwBytesPerPixel, 2u);
    int value = -5;
    ClampToRange(&value, 10);
    EXPECT_EQ(value, 0);
    value = 15;
    ClampToRange(&value, 10);
    EXPECT_EQ(value, 10);
}

// ---- the user's desktop ------------------------------------------------------------------

class DesktopStateTest : public ::testing::Test
{
protected:
    DesktopFixture fixture{"C:\\users\\Public\\my garden.bmp", "10", RGB(58, 110, 165)};
};

TEST_F(DesktopStateTest, TheModeReplacesTheDesktopAndPutsItBack)
{
    const DesktopSnapshot before = DesktopSnapshot::Take();
    ASSERT_EQ(before.strWallpaper, "C:\\users\\Public\\my garden.bmp");
    {
        RenderToDesktop desktop;
        auto* overlay = new FakeOverlay;
        desktop.AttachRenderer(overlay, true);
        ASSERT_EQ(desktop.SaveWallpaper(), S_OK);
        ASSERT_EQ(desktop.SetBackgroundWallpaper(), S_OK);
        ASSERT_EQ(desktop.SetKeyColorBackground(), S_OK);
        const DesktopSnapshot during = DesktopSnapshot::Take();
        EXPECT_EQ(during.strWallpaper, desktop.GetBackgroundPath());
        EXPECT_EQ(during.strStyle, "2");
        EXPECT_EQ(during.crBackground, kDesktopKeyColor);
        EXPECT_EQ(overlay->dwShownKey, kDesktopKeyColor);
        EXPECT_FALSE(desktop.IsKeyColorLost());
        EXPECT_FALSE(desktop.IsWallpaperChanged());
        EXPECT_FALSE(desktop.IsStyleChanged());

        ASSERT_EQ(desktop.RestoreWallpaper(), S_OK);
        EXPECT_TRUE(DesktopSnapshot::Take() == before);
    }
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
}

TEST_F(DesktopStateTest, ChangesTheUserMadeMeanwhileAreKept)
{
    RenderToDesktop desktop;
    desktop.AttachRenderer(new FakeOverlay, true);
    desktop.SaveWallpaper();
    desktop.SetBackgroundWallpaper();
    desktop.SetKeyColorBackground();
    // The user picks another colour and another picture.
    DesktopFixture::Apply("C:\\users\\Public\\lake.bmp", "2", RGB(1, 2, 3));
    EXPECT_TRUE(desktop.IsKeyColorLost());
    EXPECT_TRUE(desktop.IsWallpaperChanged());
    ASSERT_EQ(desktop.RestoreWallpaper(), S_OK);
    const DesktopSnapshot after = DesktopSnapshot::Take();
    EXPECT_EQ(after.strWallpaper, "C:\\users\\Public\\lake.bmp");
    EXPECT_EQ(after.crBackground, RGB(1, 2, 3));
    // Still "2" after the write-back of the saved style: the user's own.
    EXPECT_EQ(after.strStyle, "10");
}

TEST_F(DesktopStateTest, ADesktopLeftChangedIsRestoredWhenThePresenterGoes)
{
    // A run that ends without its regular restore (a failed frame switch,
    // an error on the way out) still gives the user the desktop back.
    const DesktopSnapshot before = DesktopSnapshot::Take();
    {
        RenderToDesktop desktop;
        desktop.AttachRenderer(new FakeOverlay, true);
        desktop.SaveWallpaper();
        desktop.SetBackgroundWallpaper();
        desktop.SetKeyColorBackground();
        EXPECT_TRUE(desktop.IsDesktopChanged());
        EXPECT_FALSE(DesktopSnapshot::Take() == before);
    }
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
}

TEST_F(DesktopStateTest, AfterARestartTheOldInstanceLeavesTheNewOnesDesktopAndRecord)
{
    // Restart gives the user's desktop back before it starts the next
    // instance, which saves that and changes the desktop again; the old
    // instance's run tail and its presenter's end come later and must
    // undo neither the new desktop nor its record.
    const DesktopSnapshot before = DesktopSnapshot::Take();
    auto old = std::make_unique<RenderToDesktop>();
    old->AttachRenderer(new FakeOverlay, true);
    old->SaveWallpaper();
    old->SetBackgroundWallpaper();
    old->SetKeyColorBackground();
    ASSERT_EQ(S_OK, old->RestoreWallpaper());
    EXPECT_TRUE(DesktopSnapshot::Take() == before);

    RenderToDesktop next;
    next.AttachRenderer(new FakeOverlay, true);
    ASSERT_EQ(S_OK, next.SaveWallpaper());
    next.SetBackgroundWallpaper();
    next.SetKeyColorBackground();
    const DesktopSnapshot during = DesktopSnapshot::Take();
    EXPECT_EQ(during.strWallpaper, next.GetBackgroundPath());
    EXPECT_EQ(during.crBackground, kDesktopKeyColor);

    EXPECT_EQ(S_OK, old->RestoreWallpaper());
    old.reset();
    EXPECT_TRUE(DesktopSnapshot::Take() == during);
    EXPECT_TRUE(DesktopFixture::HasKeptState());

    ASSERT_EQ(S_OK, next.RestoreWallpaper());
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    EXPECT_FALSE(DesktopFixture::HasKeptState());
}

TEST_F(DesktopStateTest, NothingChangesWithoutASavedStateOrAPresenter)
{
    const DesktopSnapshot before = DesktopSnapshot::Take();
    RenderToDesktop desktop;
    EXPECT_EQ(desktop.RestoreWallpaper(), E_FAIL);
    EXPECT_EQ(desktop.SetBackgroundWallpaper(), E_FAIL);
    EXPECT_EQ(desktop.SetKeyColorBackground(), E_FAIL);
    EXPECT_EQ(desktop.DrawFrame(nullptr), E_FAIL);
    // A presenter that cannot show the overlay leaves the colour alone.
    auto* refusing = new FakeOverlay;
    refusing->hrShow = E_FAIL;
    desktop.AttachRenderer(refusing, true);
    desktop.SaveWallpaper();
    EXPECT_EQ(desktop.SetKeyColorBackground(), E_FAIL);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), before.crBackground);
}

namespace
{
// Runs the helper that saves the user's desktop, changes it for the
// background picture and ends hard; its exit code (9 when it reached the
// hard end). Wine keeps the desktop picture and colour per process: the
// helper is given the user's desktop to start from, and afterwards this
// process is shown what Windows would show every process, the leftovers.
DWORD RunDesktopCrashHelper(const std::string& background, const DesktopSnapshot& user)
{
    char exe[MAX_PATH] = {};
    GetFullPathNameA(DESKTOP_CRASH_HELPER_EXE, MAX_PATH, exe, nullptr);
    std::string commandLine = "\"" + std::string(exe) + "\" \"" + background + "\" \"" + user.strWallpaper +
                              "\" \"" + user.strStyle + "\" " + std::to_string(user.crBackground);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 998;
    const DWORD code = TestCommon::ProgramExitCode(process.hProcess);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (code == 9)
        DesktopFixture::Apply(background, "2", kDesktopKeyColor);
    return code;
}
}  // namespace

TEST_F(DesktopStateTest, AfterARunEndedHardTheNextStartGivesTheUsersDesktopBack)
{
    // The helper saves the desktop, changes it with the project's own code
    // and ends its process hard; the next start must not take the leftovers
    // for the user's desktop.
    const DesktopSnapshot before = DesktopSnapshot::Take();
    RenderToDesktop next;
    const std::string background = next.GetBackgroundPath();
    ASSERT_EQ(9u, RunDesktopCrashHelper(background, before)) << "the helper did not reach its hard end";

    std::string style;
    ASSERT_TRUE(RenderToDesktop::ReadWallpaperStyle(&style));
    EXPECT_EQ(style, "2");  // the registry is shared under Wine too
    EXPECT_TRUE(DesktopFixture::HasKeptState());

    // The next start: its save gives the user's desktop back first and
    // saves that; its run and its restore end on the user's desktop.
    next.AttachRenderer(new FakeOverlay, true);
    ASSERT_EQ(S_OK, next.SaveWallpaper());
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    EXPECT_FALSE(DesktopFixture::HasKeptState());
    EXPECT_EQ(next.GetSaved().strWallpaper, before.strWallpaper);
    EXPECT_EQ(next.GetSavedStyle(), before.strStyle);
    EXPECT_EQ(next.GetSaved().crColor, before.crBackground);
    ASSERT_EQ(S_OK, next.SetBackgroundWallpaper());
    ASSERT_EQ(S_OK, next.SetKeyColorBackground());
    EXPECT_TRUE(DesktopFixture::HasKeptState());
    ASSERT_EQ(S_OK, next.RestoreWallpaper());
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    EXPECT_FALSE(DesktopFixture::HasKeptState());
}

TEST_F(DesktopStateTest, AKeptStateGivesBackOnlyWhatStillShowsTheLeftovers)
{
    // What the user changed after the hard end stays; what still shows the
    // run's leftovers goes back.
    const DesktopSnapshot before = DesktopSnapshot::Take();
    const char* const lake = "C:\\users\\Public\\lake.bmp";
    struct Case
    {
        const char* name;
        bool userPicture;
        bool userColour;
    } cases[] = {
        {"all leftovers", false, false},
        {"the user's picture", true, false},
        {"the user's colour", false, true},
    };
    for (const Case& c : cases)
    {
        DesktopFixture::Apply(before.strWallpaper, before.strStyle, before.crBackground);
        const std::string background = RenderToDesktop().GetBackgroundPath();
        ASSERT_EQ(9u, RunDesktopCrashHelper(background, before)) << c.name;
        DesktopFixture::Apply(c.userPicture ? lake : background, "2", c.userColour ? RGB(1, 2, 3) : kDesktopKeyColor);
        ASSERT_TRUE(RenderToDesktop::GiveBackLeftDesktop()) << c.name;
        const DesktopSnapshot after = DesktopSnapshot::Take();
        EXPECT_EQ(after.strWallpaper, c.userPicture ? std::string(lake) : before.strWallpaper) << c.name;
        EXPECT_EQ(after.crBackground, c.userColour ? RGB(1, 2, 3) : before.crBackground) << c.name;
        EXPECT_EQ(after.strStyle, before.strStyle) << c.name;
        EXPECT_FALSE(DesktopFixture::HasKeptState()) << c.name;
        EXPECT_FALSE(RenderToDesktop::GiveBackLeftDesktop()) << c.name;
    }
}

TEST(DesktopPresenter, TheBackgroundPictureSitsBesideTheProgram)
{
    RenderToDesktop desktop;
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string expected(module);
    expected = expected.substr(0, expected.find_last_of('\\') + 1) + "Background.bmp";
    EXPECT_EQ(desktop.GetBackgroundPath(), expected);
}

TEST(DesktopPresenter, TheGdiPresenterPaintsUnderTheIconCapture)
{
    StandInShell shell(false);
    BitBltRenderer renderer;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_EQ(renderer.Init(width, height), S_OK);
    EXPECT_NE(renderer.GetIconView(), nullptr);
    std::vector<DWORD> frame(static_cast<size_t>(width) * height, Rgb(200, 30, 30));
    EXPECT_EQ(renderer.DrawFrame(frame.data()), S_OK);
    renderer.Release();
    EXPECT_FALSE(renderer.IsInitialized());
    // Without the icon view there is nothing to paint into.
    BitBltRenderer none;
    EXPECT_EQ(none.DrawFrame(frame.data()), E_FAIL);
}

// ---- the window behind the icons -----------------------------------------------------------

TEST(WallpaperWindow, TheWorkerBehindTheIconsIsFound)
{
    StandInShell shell;
    SoundTestApp app("WallpaperTest 3D Screensaver");
    app.FindWallpaperWindow(false);
    EXPECT_EQ(app.m_hWallpaperParent, shell.WallpaperWorker());
    EXPECT_NE(app.m_hWallpaperParent, nullptr);
    EXPECT_FALSE(app.m_bLayeredChild);
    EXPECT_EQ(shell.SpawnMessages(), 2);
    app.NotifyProgman();
    EXPECT_EQ(shell.RedrawMessages(), 2);
}

TEST(WallpaperWindow, WithoutAShellNothingIsFoundAndTheLogSaysWhy)
{
    // The start then fails with a message that names no cause: the log does.
    SoundTestApp app("WallpaperTest 3D Screensaver");
    LogWatch log;
    app.FindWallpaperWindow(false);
    EXPECT_EQ(app.m_hWallpaperParent, nullptr);
    EXPECT_EQ(log.Count("Wallpaper mode: no desktop shell (no \"Progman\" window titled \"Program Manager\"): "
                        "nothing to draw behind the desktop icons\n"),
              1)
        << log.Text();
}

TEST(WallpaperWindow, WithoutAWorkerTheSearchFallsBackToProgman)
{
    StandInShell shell(false);
    SoundTestApp app("WallpaperTest 3D Screensaver");
    app.FindWallpaperWindow(false);
    EXPECT_EQ(app.m_hWallpaperParent, shell.Progman());
    EXPECT_TRUE(app.m_bLayeredChild);
    // The search asked twice: first for the worker, then for the fallback.
    EXPECT_EQ(shell.SpawnMessages(), 4);
}

// ---- the stand-in shell's notification area -----------------------------------------------------

namespace
{
constexpr UINT kCallback = WM_APP + 7, kIconId = 7;
std::vector<std::pair<WPARAM, LPARAM>> g_Callbacks;

LRESULT CALLBACK RecordCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCallback)
        g_Callbacks.emplace_back(wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

TEST(StandInTray, TheTaskbarShowsTheIconAndPassesClicksOnInTheFormOfItsVersion)
{
    StandInShell::Options options;
    options.bVisible = true;
    StandInShell shell(options);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordCallback;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TrayCallbackRecorder";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);

    // The version an icon asks for; the right or left button; what reaches
    // the icon's window (the point of the click goes in wParam from version
    // 4 on, else the icon's id).
    struct Case
    {
        UINT version;
        bool right;
        std::vector<UINT> events;
    };
    const Case cases[] = {
        {0, true, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {3, true, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
        {4, true, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
        {4, false, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.right ? ", right" : ", left"));
        NOTIFYICONDATAW icon = {};
        icon.cbSize = sizeof(icon);
        icon.hWnd = owner;
        icon.uID = kIconId;
        icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        icon.uCallbackMessage = kCallback;
        icon.hIcon = LoadIcon(nullptr, IDI_ERROR);
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
        icon.uVersion = c.version;
        if (c.version)
        {
            ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &icon));
        }
        ASSERT_EQ(shell.TrayIcons(), 1);

        // The taskbar draws the icon (made from what Wine passed it) in its
        // place, over the taskbar's own colour.
        RECT bar = {}, place = shell.TrayIconRect(0);
        GetWindowRect(shell.Tray(), &bar);
        ASSERT_FALSE(IsRectEmpty(&place));
        const TestCommon::CScreenPixels drawn = TestCommon::DrawToPixels(
            bar.right - bar.left, bar.bottom - bar.top,
            [&](HDC dc) { SendMessageA(shell.Tray(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); });
        const COLORREF background = drawn.At(1, 1);
        int iconPixels = 0;
        for (int y = place.top - bar.top; y < place.bottom - bar.top; ++y)
            for (int x = place.left - bar.left; x < place.right - bar.left; ++x)
                iconPixels += drawn.At(x, y) != background;
        EXPECT_GT(iconPixels, 20);

        // A click in the middle of the icon.
        POINT point = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
        POINT client = point;
        ScreenToClient(shell.Tray(), &client);
        g_Callbacks.clear();
        PostMessageA(shell.Tray(), c.right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, 0, MAKELPARAM(client.x, client.y));
        PostMessageA(shell.Tray(), c.right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
        // The shell's thread passes the clicks on.
        TestCommon::WaitFor([&] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            return g_Callbacks.size() >= c.events.size();
        });
        ASSERT_EQ(g_Callbacks.size(), c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i)
        {
            if (c.version >= 4)
            {
                EXPECT_EQ(g_Callbacks[i].second, static_cast<LPARAM>(MAKELPARAM(c.events[i], kIconId))) << i;
                EXPECT_EQ(g_Callbacks[i].first, static_cast<WPARAM>(MAKEWPARAM(point.x, point.y))) << i;
            }
            else
            {
                EXPECT_EQ(g_Callbacks[i].second, static_cast<LPARAM>(c.events[i])) << i;
                EXPECT_EQ(g_Callbacks[i].first, kIconId) << i;
            }
        }
        ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
        EXPECT_EQ(shell.TrayIcons(), 0);
    }
    DestroyWindow(owner);
}

// ---- the instances the stand-in shell stays for ---------------------------------------------------

namespace
{
// An instance of the helper program, started by the test itself.
PROCESS_INFORMATION StartInstanceHelper(const std::string& arguments)
{
    char exe[MAX_PATH] = {};
    GetFullPathNameA(INSTANCE_HELPER_EXE, MAX_PATH, exe, nullptr);
    std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        ADD_FAILURE() << "the helper did not start: " << GetLastError();
    CloseHandle(process.hThread);
    return process;
}
}  // namespace

TEST(StandInFollow, AnInstanceStartedByAFollowedOneIsFollowedOneStartedBesideIsNot)
{
    const std::string id = std::to_string(GetCurrentProcessId());
    const std::string nextName = "StandInFollow next " + id, besideName = "StandInFollow beside " + id;
    HANDLE next = CreateEventA(nullptr, TRUE, FALSE, nextName.c_str());
    HANDLE beside = CreateEventA(nullptr, TRUE, FALSE, besideName.c_str());

    // An instance of the same program runs beside the followed one (a
    // screensaver started while the wallpaper runs) ...
    const PROCESS_INFORMATION besideProcess = StartInstanceHelper("wait \"" + besideName + "\" 7");
    // ... and the followed one starts the next instance and ends (Restart).
    const PROCESS_INFORMATION first = StartInstanceHelper("restart \"" + nextName + "\" 6");
    HANDLE firstHandle = nullptr;
    DuplicateHandle(GetCurrentProcess(), first.hProcess, GetCurrentProcess(), &firstHandle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    FollowedInstances instances(firstHandle, first.dwProcessId, L"InstanceHelper.exe");
    EXPECT_TRUE(instances.IsFollowing(first.dwProcessId));

    bool running = true;
    // The first's end is seen before the wait that looks at it: one that
    // ended only after that wait is still followed until the next.
    EXPECT_TRUE(TestCommon::WaitFor([&] {
        const bool firstEnded = WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0;
        running = instances.Wait(250);
        return firstEnded && instances.Running().size() == 1;
    }));
    EXPECT_TRUE(running);
    EXPECT_FALSE(instances.IsFollowing(first.dwProcessId));
    EXPECT_FALSE(instances.IsFollowing(besideProcess.dwProcessId));
    ASSERT_EQ(instances.Running().size(), 1u);

    // The next instance ends: nothing is left to follow, and its code is
    // the last one, while the one beside still runs.
    SetEvent(next);
    EXPECT_TRUE(TestCommon::WaitFor([&] { return !instances.Wait(250); }));
    EXPECT_EQ(instances.ExitCode(), 6u);
    EXPECT_EQ(WaitForSingleObject(besideProcess.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    SetEvent(beside);
    EXPECT_TRUE(TestCommon::WaitForProgramEnd(besideProcess.hProcess));
    for (HANDLE handle : {first.hProcess, besideProcess.hProcess, next, beside})
        CloseHandle(handle);
}

// ---- tray messages, idle poll, autorun ---------------------------------------------------------

TEST(TrayMessages, AnswersFollowTheMessage)
{
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    HWND window = app.m_hWnd;
    EXPECT_EQ(app.OnTrayMessage(window, WM_DISPLAYCHANGE, 0, 0), -1);
    EXPECT_EQ(app.OnTrayMessage(window, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_EQ(app.OnTrayMessage(window, WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0), -1);
    EXPECT_EQ(app.OnTrayMessage(window, WM_USER + 1000, WM_LBUTTONUP, 0), 0);
    EXPECT_EQ(app.OnTrayMessage(window, WM_USER + 5, 0, 0), -1);
}

TEST(IdlePoll, TheQuitEventClosesInEveryMode)
{
    SoundTestApp app("WallpaperTest 3D Screensaver");
    app.m_hQuitEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    app.m_bDeviceObjectsReady = true;
    app.OnIdle();
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    CloseHandle(app.m_hQuitEvent);
    app.m_hQuitEvent = nullptr;
}

TEST(IdlePoll, ThePauseEventPausesOnlyARunningWallpaperAndTheEndOfTheScreensaverResumes)
{
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    app.m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    app.OnIdle();  // the first poll only takes the time
    // Stopped from the tray: a screensaver start leaves it stopped.
    app.m_bDeviceObjectsReady = false;
    SetEvent(app.m_hPauseEvent);
    Sleep(1100);
    app.OnIdle();
    EXPECT_FALSE(app.m_bPausedByScreensaver);

    // Running: paused while the screensaver's mutex exists.
    HANDLE screensaver = CreateMutexA(nullptr, FALSE, "Quorvane Screensaver mutex");
    app.m_bDeviceObjectsReady = true;
    SetEvent(app.m_hPauseEvent);
    Sleep(1100);
    app.OnIdle();
    EXPECT_TRUE(app.m_bPausedByScreensaver);
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    Sleep(1100);
    const DWORD polled = timeGetTime();
    app.OnIdle();
    EXPECT_FALSE(app.m_bDeviceObjectsReady);
    // Polls come at most once a second: told when this thread came to the
    // next step within the second (a busy machine may keep it longer).
    CloseHandle(screensaver);
    app.OnIdle();
    if (timeGetTime() - polled <= 1000)
        EXPECT_FALSE(app.m_bDeviceObjectsReady);
    Sleep(1100);
    app.OnIdle();
    EXPECT_TRUE(app.m_bDeviceObjectsReady);
    EXPECT_FALSE(app.m_bPausedByScreensaver);
    CloseHandle(app.m_hPauseEvent);
    app.m_hPauseEvent = nullptr;
}

TEST(DesktopWatch, OnlyANewPictureCountsAsAChange)
{
    // The registry value the shell keeps; put back afterwards.
    std::string original;
    const bool hadValue =
        RegistryReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &original, false) == S_OK;
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", "C:\\users\\Public\\first.bmp", false);
    std::string originalStyle;
    RegistryReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", &originalStyle, false);
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    RegistryReadString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &app.m_strDesktopWallpaper, false);
    app.m_hDesktopChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_NOTIFY, &app.m_hDesktopKey),
              ERROR_SUCCESS);
    RegNotifyChangeKeyValue(app.m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, app.m_hDesktopChangeEvent, TRUE);
    EXPECT_FALSE(app.MonitorDesktopWallpaper());

    // Writes that change nothing new: a moment for a notification to come
    // (one that comes late only makes these checks weaker).
    const std::string current = app.m_strDesktopWallpaper;
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", current, false);
    Sleep(100);
    EXPECT_FALSE(app.MonitorDesktopWallpaper());  // the same picture again
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", "6", false);
    Sleep(100);
    EXPECT_FALSE(app.MonitorDesktopWallpaper());  // another value of the key
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", "C:\\users\\Public\\other.bmp", false);
    // The change is told once its notification has come.
    EXPECT_TRUE(TestCommon::WaitFor([&] { return app.MonitorDesktopWallpaper(); }));
    EXPECT_EQ(app.m_strDesktopWallpaper, "C:\\users\\Public\\other.bmp");
    RegCloseKey(app.m_hDesktopKey);
    app.m_hDesktopKey = nullptr;
    CloseHandle(app.m_hDesktopChangeEvent);
    app.m_hDesktopChangeEvent = nullptr;
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", hadValue ? original : "", false);
    RegistryWriteString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", originalStyle, false);
}

TEST(Autorun, TheRunValueNamesTheQuotedProgramWithTheWallpaperSwitch)
{
    const char* runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    char module[1024] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module));
    const std::string command = "\"" + std::string(module) + "\" /w";
    EXPECT_EQ(app.GetAutorunCommand(), command);

    app.SetAutorunEnabled(true);
    app.SetAutorun();  // not marked changed: nothing written
    std::string stored = "untouched";
    RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper");
    app.SetAutorun();
    EXPECT_NE(RegistryReadString(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper", &stored, true), S_OK);
    app.MarkAutorunChanged();
    app.SetAutorun();
    ASSERT_EQ(RegistryReadString(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper", &stored, true), S_OK);
    EXPECT_EQ(stored, command);

    struct Case
    {
        std::string value;
        bool enabled;
    };
    std::string upper = command;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const Case& c : {Case{command, true}, Case{upper, true}, Case{"", false},
                          Case{"\"" + std::string(module) + "\"", false}, Case{std::string(module) + " /w", false}})
    {
        SCOPED_TRACE(c.value);
        RegistryWriteString(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper", c.value, true);
        app.SetAutorunEnabled(!c.enabled);
        app.IsAutorunEnabled();
        EXPECT_EQ(app.GetAutorunEnabled(), c.enabled);
    }
    // Switched off: the value is emptied.
    app.SetAutorunEnabled(false);
    app.SetAutorun();
    RegistryReadString(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper", &stored, true);
    app.IsAutorunEnabled();
    EXPECT_FALSE(app.GetAutorunEnabled());
    RegDeleteKeyValueA(HKEY_CURRENT_USER, runKey, "QuorvaneAnimatedWallpaper");
}

// ---- the tray menu ---------------------------------------------------------------------------

using TestCommon::WaitForCommand;
using TestCommon::WaitForPopupMenu;

TEST(TrayMenu, ARightClickShowsTheMenuAndPostsTheChosenCommand)
{
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    app.m_Settings.Get("SoundsInWallpaper") = NodeValue(1);
    app.m_Settings.Get("MusicInWallpaper") = NodeValue(0);
    app.m_bAutorunEnabled = true;
    app.m_bDeviceObjectsReady = true;
    ASSERT_EQ(app.OnTrayMessage(app.m_hWnd, WM_USER + 1000, 0, WM_RBUTTONUP), 0);
    HWND popup = WaitForPopupMenu();
    ASSERT_NE(popup, nullptr);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    ASSERT_NE(menu, nullptr);
    struct Item
    {
        UINT id;
        const char* text;
        bool grayed, checked;
    };
    const Item items[] = {{1002, "Start", true, false},          {1003, "Stop", false, false},
                          {1007, "Restart", false, false},       {1008, "Enable sounds", false, true},
                          {1009, "Enable music", false, false},  {1004, "Settings...", false, false},
                          {1006, "Run at Windows startup", false, true}, {1001, "Exit", false, false}};
    EXPECT_EQ(GetMenuItemCount(menu), 13);
    for (const Item& item : items)
    {
        SCOPED_TRACE(item.text);
        char text[64] = {};
        GetMenuStringA(menu, item.id, text, sizeof(text), MF_BYCOMMAND);
        EXPECT_STREQ(text, item.text);
        const UINT state = GetMenuState(menu, item.id, MF_BYCOMMAND);
        EXPECT_EQ((state & MF_GRAYED) != 0, item.grayed);
        EXPECT_EQ((state & MF_CHECKED) != 0, item.checked);
    }
    // Down twice: over the grayed "Start" to "Stop".
    PostMessageA(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(popup, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(WaitForCommand(app.m_hWnd), 1003);

    // Dismissed: id 0.
    ASSERT_EQ(app.OnTrayMessage(app.m_hWnd, WM_USER + 1000, 0, WM_RBUTTONUP), 0);
    popup = WaitForPopupMenu();
    ASSERT_NE(popup, nullptr);
    HANDLE thread = TestCommon::OpenMenuThread(popup);
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(WaitForCommand(app.m_hWnd), 0);
    EXPECT_TRUE(TestCommon::WaitForMenuThreadEnd(thread));
}

TEST(TrayMenu, TheMenuThreadWorksFromWhatItWasGivenAtTheClick)
{
    SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
    // The window of the click, on this thread so that its messages can be
    // looked at here.
    HWND clicked = CreateWindowExA(0, "Static", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(clicked, nullptr);
    ASSERT_EQ(app.OnTrayMessage(clicked, WM_USER + 1000, 0, WM_RBUTTONUP), 0);
    const size_t settings = app.m_Settings.GetValues().size();
    HWND popup = WaitForPopupMenu();
    ASSERT_NE(popup, nullptr);
    HANDLE thread = TestCommon::OpenMenuThread(popup);
    // Building the menu added nothing to the settings the main thread reads
    // every frame.
    EXPECT_EQ(app.m_Settings.GetValues().size(), settings);
    // The application changes while the menu is open (another click, or the
    // program ending): the choice still goes to the window of this click.
    app.m_hMenuOwner = app.m_hWnd;
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(WaitForCommand(clicked), 0);
    DestroyWindow(clicked);
    EXPECT_TRUE(TestCommon::WaitForMenuThreadEnd(thread));
}

// ---- the overlay method on this system's DirectDraw ------------------------------------------------

#include "Engine/RenderStateManager.h"
#include "TestDevice.h"

TEST_F(DesktopStateTest, TheOverlayStartEitherRunsOrFailsWithTheDesktopUntouched)
{
    ASSERT_TRUE(g_Log.Open("overlay.log"));
    TestCommon::CTestDevice device;
    ASSERT_EQ(device.Create(64, 48), S_OK) << device.GetError();
    CRenderStateManager::Instance()->SetDevice(device.GetDevice());
    const DesktopSnapshot before = DesktopSnapshot::Take();
    const bool composition = CD3DApplication::IsDwmCompositionEnabled();
    {
        SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
        app.m_pd3dDevice = device.GetDevice();
        app.m_d3dpp.BackBufferWidth = 64;
        app.m_d3dpp.BackBufferHeight = 48;
        const HRESULT hr = app.InitWallpaperMode();
        const std::string log = g_Log.GetText();
        EXPECT_NE(log.find("Initializing overlay desktop renderer.\n"), std::string::npos) << log;
        if (FAILED(hr))
        {
            // No overlay here (Wine has none): the start fails, saying why,
            // and leaves composition and the desktop as they were.
            EXPECT_FALSE(app.m_bRenderToWallpaperTarget);
            EXPECT_NE(log.find("Failed to initialize RenderToDesktop object: "), std::string::npos) << log;
            const size_t bad = log.find("Bad overlay caps.\n");
            if (bad != std::string::npos)
            {
                const size_t enabled = log.find("Overlay.Enabled (", bad);
                const size_t stretch = log.find("Overlay.Stretch(", bad);
                const size_t key = log.find("Overlay.DestCKey(", bad);
                EXPECT_TRUE(enabled != std::string::npos && enabled < stretch && stretch < key &&
                            key != std::string::npos)
                    << log;
            }
            EXPECT_EQ(CD3DApplication::IsDwmCompositionEnabled(), composition);
            EXPECT_TRUE(DesktopSnapshot::Take() == before);
        }
        else
        {
            // An overlay: the picture changes on the first frame, the colour
            // on the second, and the end of the run puts both back.
            EXPECT_TRUE(app.m_bRenderToWallpaperTarget);
            app.PresentToDesktop();
            EXPECT_EQ(DesktopSnapshot::Take().crBackground, before.crBackground);
            app.PresentToDesktop();
            EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kDesktopKeyColor);
            app.EndWallpaperPresentation();
            EXPECT_TRUE(DesktopSnapshot::Take() == before);
        }
        if (app.m_pWallpaperSysMemTexture)
            app.m_pWallpaperSysMemTexture->Release();
        app.m_pWallpaperSysMemTexture = nullptr;
        if (app.m_pOverlayShader)
            app.m_pOverlayShader->Release();
        app.m_pOverlayShader = nullptr;
        app.m_pd3dDevice = nullptr;
        app.m_pWallpaperTexture = nullptr;
        app.m_pOverlayRenderTexture = nullptr;
    }
    EXPECT_EQ(CD3DApplication::IsDwmCompositionEnabled(), composition);
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    CRenderStateManager::Instance()->SetDevice(nullptr);
    g_Log.Close();
}

namespace
{
struct SShownBox
{
    std::wstring text, caption;
    UINT type;
};
std::vector<SShownBox> g_ShownBoxes;
int WINAPI RecordBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type)
{
    g_ShownBoxes.push_back({text, caption, type});
    return IDOK;
}
}  // namespace

// The two places the renderer looks for the screensaver file: the system
// folder, then its own.
struct SSettingsPlaces
{
    explicit SSettingsPlaces(const std::string& title)
    {
        char system[MAX_PATH] = {}, module[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        strSystem = std::string(system) + "\\" + title + ".scr";
        strBeside = std::string(module).substr(0, std::string(module).rfind('\\') + 1) + title + ".scr";
    }
    std::string strSystem, strBeside;
};

TEST(SettingsLaunch, TheSettingsProgramIsLookedForInTheSystemFolderThenBesideTheRenderer)
{
    const std::string title = "Search Test 3D Screensaver";
    const SSettingsPlaces places(title);
    struct
    {
        const char* label;
        bool bInSystem, bBeside;
        std::string expected;
    } cases[] = {
        {"in both", true, true, places.strSystem},
        {"beside the renderer only", false, true, places.strBeside},
        {"in the system folder only", true, false, places.strSystem},
        {"in neither", false, false, ""},
    };
    for (const auto& c : cases)
    {
        const std::pair<std::string, bool> files[] = {{places.strSystem, c.bInSystem}, {places.strBeside, c.bBeside}};
        for (const auto& [path, present] : files)
        {
            if (present)
                WriteTestFile(path, "");
            else
                DeleteFileA(path.c_str());
        }
        const SettingsProgramSearch search = FindSettingsProgram(title);
        EXPECT_EQ(c.expected, search.strPath) << c.label;
        EXPECT_EQ((std::vector<std::string>{places.strSystem, places.strBeside}), search.places) << c.label;
    }
    DeleteFileA(places.strSystem.c_str());
    DeleteFileA(places.strBeside.c_str());
}

TEST(SettingsLaunch, AMissingSettingsProgramIsLoggedAndShownToTheUser)
{
    ASSERT_TRUE(g_Log.Open("settings.log"));
    const D3DAppSeams saved = g_D3DAppSeams;
    g_D3DAppSeams.pfnMessageBoxW = RecordBox;
    g_ShownBoxes.clear();
    SoundTestApp app("No Such Program 3D Screensaver", "/w");
    app.LaunchSettings();
    g_D3DAppSeams = saved;
    const SSettingsPlaces places("No Such Program 3D Screensaver");
    const std::string log = g_Log.GetText();
    EXPECT_NE(log.find("Opening settings: not found in " + places.strSystem + ", " + places.strBeside + "\n"),
              std::string::npos)
        << log;
    ASSERT_EQ(1u, g_ShownBoxes.size());
    EXPECT_EQ(L"Can't find the settings program! Please reinstall screensaver.\n\n" + AnsiToWide(places.strSystem) +
                  L"\n" + AnsiToWide(places.strBeside),
              g_ShownBoxes[0].text);
    EXPECT_EQ(L"Error!", g_ShownBoxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), g_ShownBoxes[0].type);
    g_Log.Close();
}

// ---- frames handed to the desktop --------------------------------------------------------------

namespace
{
class RecordingOverlay : public FakeOverlay
{
public:
    HRESULT DrawFrame(const DWORD* pixels) override
    {
        dwFirstPixel = pixels[0] & 0x00FFFFFF;
        return FakeOverlay::DrawFrame(pixels);
    }
    DWORD dwFirstPixel = 0;
};
}  // namespace

TEST_F(DesktopStateTest, FramesReachThePresenterAndTheDesktopChangesFromTheSecondFrameOn)
{
    ASSERT_TRUE(g_Log.Open("present.log"));
    TestCommon::CTestDevice device;
    ASSERT_EQ(device.Create(64, 48), S_OK) << device.GetError();
    IDirect3DDevice9* d3d = device.GetDevice();
    CRenderStateManager::Instance()->SetDevice(d3d);
    const DesktopSnapshot before = DesktopSnapshot::Take();
    {
        SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
        app.m_pd3dDevice = d3d;
        app.m_d3dpp.BackBufferWidth = 64;
        app.m_d3dpp.BackBufferHeight = 48;
        ASSERT_EQ(d3d->CreateTexture(64, 48, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &app.m_pWallpaperSysMemTexture,
                                     nullptr),
                  S_OK);
        // The overlay hardware's part is played by a recording presenter.
        app.m_pRenderToDesktop = std::make_shared<RenderToDesktop>();
        auto* overlay = new RecordingOverlay;
        app.m_pRenderToDesktop->AttachRenderer(overlay, true);
        app.m_pRenderToDesktop->SaveWallpaper();
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(12, 34, 56), 1.0f, 0);

        EXPECT_EQ(app.PresentToDesktop(), S_OK);
        EXPECT_EQ(overlay->iFrames, 1);
        EXPECT_EQ(overlay->dwFirstPixel, 0x000C2238u);
        // The first frame: the picture is set, the colour is not.
        EXPECT_EQ(RenderToDesktop::GetDesktopWallpaper(), app.m_pRenderToDesktop->GetBackgroundPath());
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), before.crBackground);
        EXPECT_EQ(app.PresentToDesktop(), S_OK);
        EXPECT_EQ(overlay->iFrames, 2);
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kDesktopKeyColor);
        EXPECT_EQ(overlay->dwShownKey, kDesktopKeyColor);

        // Stopped and started from the tray: the desktop goes back and
        // returns to the mode's state.
        app.m_bDeviceObjectsReady = true;
        app.StopWallpaper();
        EXPECT_TRUE(DesktopSnapshot::Take() == before);
        app.StartWallpaper();
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), kDesktopKeyColor);

        // Errors are logged once, while every frame still comes through.
        app.m_pRenderToDesktop->SetInitialized(false);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
        const std::string log = g_Log.GetText();
        const std::string line = "Wallpaper render error: render to desktop is not initialized.\n";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
        app.m_pRenderToDesktop->SetInitialized(true);

        // The end of the run puts the user's desktop back.
        app.EndWallpaperPresentation();
        EXPECT_TRUE(DesktopSnapshot::Take() == before);
        app.m_pWallpaperSysMemTexture->Release();
        app.m_pWallpaperSysMemTexture = nullptr;
        app.m_pd3dDevice = nullptr;
    }
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    CRenderStateManager::Instance()->SetDevice(nullptr);
    g_Log.Close();
}

// ---- the conversion pass of the GPU ------------------------------------------------------------------

TEST(OverlayShader, TheBuiltInShaderConvertsToYuvInItsChannels)
{
    TestCommon::CTestDevice device;
    ASSERT_EQ(device.Create(64, 48), S_OK) << device.GetError();
    IDirect3DDevice9* d3d = device.GetDevice();
    CRenderStateManager::Instance()->SetDevice(d3d);
    {
        SoundTestApp app("WallpaperTest 3D Screensaver", "/w");
        app.m_pd3dDevice = d3d;
        app.m_d3dpp.BackBufferWidth = 64;
        app.m_d3dpp.BackBufferHeight = 48;
        // No "Overlay.psh" in the working folder: the program's resource.
        DeleteFileA("Overlay.psh");
        ASSERT_EQ(app.CreateOverlayShader(), S_OK);
        ASSERT_NE(app.m_pOverlayShader, nullptr);

        app.m_pWallpaperTexture =
            new CManagedTexture(64, 48, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        app.m_pOverlayRenderTexture =
            new CManagedTexture(64, 48, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
        IDirect3DSurface9* source = nullptr;
        ASSERT_EQ(app.m_pWallpaperTexture->GetTexture()->GetSurfaceLevel(0, &source), S_OK);
        const int r = 200, g = 120, b = 40;
        d3d->ColorFill(source, nullptr, D3DCOLOR_XRGB(r, g, b));
        source->Release();

        IDirect3DSurface9* backBuffer = nullptr;
        d3d->GetRenderTarget(0, &backBuffer);
        ASSERT_EQ(app.ConvertWithOverlayShader(), S_OK);
        IDirect3DSurface9* converted = nullptr;
        ASSERT_EQ(app.m_pOverlayRenderTexture->GetTexture()->GetSurfaceLevel(0, &converted), S_OK);
        TestCommon::CPixels pixels;
        ASSERT_EQ(TestCommon::ReadRenderTarget(d3d, converted, pixels), S_OK);
        converted->Release();
        d3d->SetRenderTarget(0, backBuffer);
        backBuffer->Release();

        const uint32_t p = pixels.At(32, 24);
        const double y = 0.257 * r + 0.504 * g + 0.098 * b + 0.062 * 255;
        const double v = 0.439 * r - 0.368 * g - 0.071 * b + 0.5 * 255;
        const double u = -0.148 * r - 0.291 * g + 0.439 * b + 0.5 * 255;
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), y, 3);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), v, 3);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), u, 3);

        app.m_pOverlayShader->Release();
        app.m_pOverlayShader = nullptr;
        app.m_pWallpaperTexture = nullptr;
        app.m_pOverlayRenderTexture = nullptr;
        app.m_pd3dDevice = nullptr;
    }
    CRenderStateManager::Instance()->SetDevice(nullptr);
}
