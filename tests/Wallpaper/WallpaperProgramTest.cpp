// The renderer program as a wallpaper (/w) over the stand-in shell: it finds
// the window behind the icons and draws into it, opens its menu on a
// right-click in the shell's notification area and answers the menu's
// commands, pauses for a screensaver instance, quits through its named event
// and leaves the user's desktop as it was.
#include "DesktopTestSupport.h"
#include "PopupMenu.h"
#include "ProgramWait.h"
#include "RendererProgram.h"
#include "StandInShell.h"
#include "TestFiles.h"
#include "WaitFor.h"

#include "Engine/SingleInstance.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    const COLORREF color = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return color;
}

// The middle of the screen shows the given colour once the stand-in
// shell's thread has painted it: false when it does not come by the hang
// limit, or (when a program is given, whose change the painting follows)
// when that program ended or stopped making progress without it.
bool ScreenShows(COLORREF color, HANDLE program = nullptr)
{
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    auto shown = [&] { return ScreenPixel(x, y) == color; };
    return program ? TestCommon::WaitForProgram(program, shown) : TestCommon::WaitFor(shown);
}

// Waits until the wallpaper's main thread has gone on for the time given
// from now: its heartbeat record, noted at each frame and idle step, shows
// a step that late. A loaded machine makes the wait longer, never shorter.
// False when the program ended or stopped making progress first.
bool GoesOnFor(HANDLE program, DWORD milliseconds)
{
    const std::string record = GetSingleInstanceNames(true).strHeartbeat;
    const DWORD from = GetTickCount();
    return TestCommon::WaitForProgram(program, [&] {
        SingleInstanceHeartbeat beat;
        return ReadHeartbeat(record, &beat) && beat.dwProcessId == GetProcessId(program) &&
               static_cast<LONG>(GetTickCount() - beat.dwAgeMs - from) >= static_cast<LONG>(milliseconds);
    });
}

class WallpaperRun
{
public:
    explicit WallpaperRun(const std::string& arguments)
    {
        DeleteFileA(RendererLogPath().c_str());
        char exe[MAX_PATH];
        GetFullPathNameA(TICKWELL_RENDERER_EXE, MAX_PATH, exe, nullptr);
        std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        m_bStarted =
            CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_Process) !=
            FALSE;
    }
    ~WallpaperRun()
    {
        if (!m_bStarted)
            return;
        if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
        {
            TerminateProcess(m_Process.hProcess, 999);
            WaitForSingleObject(m_Process.hProcess, TestCommon::kHangLimitMs);
        }
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
    }
    // The device window inside the given parent once the first frame is
    // drawn; null when the program ended or stopped making progress first.
    HWND WaitForWindow(const StandInShell& shell)
    {
        HWND window = nullptr;
        if (m_bStarted)
            TestCommon::WaitForProgram(m_Process.hProcess, [&] {
                if (ReadTestFile(RendererLogPath()).find("Total video memory used:") != std::string::npos)
                    window = FindWindowExA(shell.WallpaperWorker(), nullptr, "Direct3D Window", nullptr);
                return window != nullptr;
            });
        return window;
    }
    // The exit code (999: it stopped making progress and was ended).
    DWORD Wait() { return TestCommon::ProgramExitCode(m_Process.hProcess); }
    bool Started() const { return m_bStarted; }
    bool Running() const { return m_bStarted && WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    HANDLE Handle() const { return m_Process.hProcess; }

private:
    CDefaultRendererLog m_Log;  // made before the process starts, kept until it has ended
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
};
}  // namespace

TEST(WallpaperProgram, DrawsBehindTheIconsAnswersTheTrayAndLeavesTheDesktopAsItWas)
{
    DesktopFixture fixture("C:\\users\\Public\\my garden.bmp", "10", RGB(58, 110, 165));
    const DesktopSnapshot before = DesktopSnapshot::Take();
    StandInShell shell;
    // The shell's own windows are what the screen shows before the program.
    ASSERT_TRUE(ScreenShows(StandInShell::kProgmanColor));

    WallpaperRun run("/w");
    ASSERT_TRUE(run.Started());
    HWND window = run.WaitForWindow(shell);
    ASSERT_NE(window, nullptr) << ReadTestFile(RendererLogPath());
    EXPECT_EQ(shell.TrayIcons(), 1);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), shell.WallpaperWorker());
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED);

    // The program draws over the wallpaper worker's own colour (a frame of
    // the software rasteriser can take seconds on a loaded machine).
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    auto drawnOver = [&] {
        const COLORREF drawn = ScreenPixel(x, y);
        return drawn != StandInShell::kWallpaperColor && drawn != StandInShell::kProgmanColor;
    };
    EXPECT_TRUE(TestCommon::WaitForProgram(run.Handle(), drawnOver)) << std::hex << ScreenPixel(x, y);

    // A right-click on the program's icon in the shell's notification area
    // opens the program's menu, as on Windows (its main thread may be in the
    // middle of a frame); dismissed, the menu changes nothing.
    const RECT place = shell.TrayIconRect(0);
    POINT click = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ScreenToClient(shell.Tray(), &click);
    PostMessageA(shell.Tray(), WM_RBUTTONDOWN, 0, MAKELPARAM(click.x, click.y));
    PostMessageA(shell.Tray(), WM_RBUTTONUP, 0, MAKELPARAM(click.x, click.y));
    HWND popup = TestCommon::WaitForPopupMenu(run.Handle());
    ASSERT_NE(popup, nullptr);
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(TestCommon::WaitForProgram(run.Handle(), [&] { return !IsWindowVisible(popup); }));

    // Tray "Stop": the window goes and the shell redraws its desktop.
    const int redraws = shell.RedrawMessages();
    PostMessageA(window, WM_COMMAND, 1003, 0);
    // A frame of the whole scene can take a while in the software
    // rasteriser, so the command and the redraw after it may come late.
    TestCommon::WaitForProgram(run.Handle(),
                               [&] { return !IsWindowVisible(window) && shell.RedrawMessages() > redraws; });
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_GT(shell.RedrawMessages(), redraws);
    EXPECT_TRUE(ScreenShows(StandInShell::kWallpaperColor, run.Handle())) << std::hex << ScreenPixel(x, y);
    // A dismissed menu posts id 0: nothing happens.
    PostMessageA(window, WM_COMMAND, 0, 0);
    // Tray "Start": back again.
    PostMessageA(window, WM_COMMAND, 1002, 0);
    EXPECT_TRUE(TestCommon::WaitForProgram(run.Handle(), [&] { return IsWindowVisible(window) != FALSE; }));
    EXPECT_TRUE(TestCommon::WaitForProgram(run.Handle(), drawnOver)) << std::hex << ScreenPixel(x, y);

    // A screensaver instance starts: its pause event stops the drawing while
    // its mutex exists.
    HANDLE screensaver = CreateMutexA(nullptr, FALSE, "Quorvane Screensaver mutex");
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    SetEvent(pause);
    auto logHas = [](const char* part) {
        return ReadTestFile(RendererLogPath()).find(part) != std::string::npos;
    };
    EXPECT_TRUE(
        TestCommon::WaitForProgram(run.Handle(), [&] { return logHas("Wallpaper paused while the screensaver runs"); }));
    // It stays paused while the mutex exists: the idle poll comes every
    // second, and its main thread goes on for a second and a half.
    EXPECT_TRUE(GoesOnFor(run.Handle(), 1500));
    EXPECT_FALSE(logHas("Wallpaper resumed"));
    CloseHandle(pause);
    CloseHandle(screensaver);
    EXPECT_TRUE(TestCommon::WaitForProgram(run.Handle(),
                                           [&] { return logHas("Wallpaper resumed: the screensaver has ended"); }));
    EXPECT_TRUE(run.Running());

    // Quit through the named event of the wallpaper instance.
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Animated Wallpaper event");
    ASSERT_NE(quit, nullptr);
    const int redrawsBeforeExit = shell.RedrawMessages();
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_EQ(run.Wait(), 0u);
    EXPECT_EQ(shell.TrayIcons(), 0);
    // The window method's exit tells the shell to redraw its desktop.
    EXPECT_GT(shell.RedrawMessages(), redrawsBeforeExit);
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    const std::string log = ReadTestFile(RendererLogPath());
    EXPECT_EQ(log.find("Wallpaper render error"), std::string::npos) << log;
}

TEST(WallpaperProgram, RestartHandsOverToANewInstanceWithOneTrayIcon)
{
    DesktopFixture fixture("C:\\users\\Public\\my garden.bmp", "10", RGB(58, 110, 165));
    const DesktopSnapshot before = DesktopSnapshot::Take();
    StandInShell shell;
    ASSERT_EQ(FindWindowA("Shell_TrayWnd", nullptr), shell.Tray());
    WallpaperRun run("/w");
    ASSERT_TRUE(run.Started());
    HWND window = run.WaitForWindow(shell);
    ASSERT_NE(window, nullptr) << ReadTestFile(RendererLogPath());
    DWORD firstProcess = 0;
    GetWindowThreadProcessId(window, &firstProcess);
    EXPECT_EQ(shell.TrayIcons(), 1);

    // Tray "Restart": this instance starts the next one (the quoted program
    // path with /w), which waits for its shutdown when it is still running,
    // and ends by itself: never ended by force (exit code 9), and with its
    // tray icon removed.
    TestCommon::WaitForProgram(run.Handle(), [] {
        return ReadTestFile(RendererLogPath()).find("Deleting splash screen") != std::string::npos;
    });
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 1007, 0)) << GetLastError();
    EXPECT_EQ(run.Wait(), 0u);

    // The next instance, started by the first (which has ended), makes its
    // window: watched as what the first started.
    HWND next = nullptr;
    DWORD nextProcess = 0;
    TestCommon::CProgressWatch started(firstProcess);
    for (;;)
    {
        next = FindWindowExA(shell.WallpaperWorker(), nullptr, "Direct3D Window", nullptr);
        if (next)
        {
            GetWindowThreadProcessId(next, &nextProcess);
            if (nextProcess == firstProcess)
                nextProcess = 0;
        }
        if (nextProcess || !started.Progressing())
            break;
        Sleep(10);
    }
    ASSERT_NE(nextProcess, 0u);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, nextProcess);
    ASSERT_NE(process, nullptr);

    // One icon, the new instance's: the old one took its own away.
    TestCommon::WaitForProgram(process, [&] { return shell.TrayIcons() == 1 && shell.DeadTrayIcons() == 0; });
    EXPECT_EQ(shell.TrayIcons(), 1);
    EXPECT_EQ(shell.DeadTrayIcons(), 0);

    // The new instance runs on. The log is its own: it opens it before it
    // makes its window, and only once the old one has closed it.
    TestCommon::WaitForProgram(process, [] {
        return ReadTestFile(RendererLogPath()).find("Total video memory used:") != std::string::npos;
    });
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Tray "Exit" on the new instance: the user's desktop is as it was.
    PostMessageA(next, WM_COMMAND, 1001, 0);
    const bool ended = TestCommon::WaitForProgramEnd(process);
    EXPECT_TRUE(ended);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    if (!ended)
        TerminateProcess(process, 999);
    CloseHandle(process);
    EXPECT_EQ(shell.TrayIcons(), 0);
    EXPECT_TRUE(DesktopSnapshot::Take() == before);
    EXPECT_FALSE(DesktopFixture::HasKeptState());
}
