// The renderer program as a wallpaper (/w) over the stand-in shell: it finds
// the window behind the icons and draws into it, opens its menu on a
// right-click in the shell's notification area and answers the menu's
// commands, pauses for a screensaver instance, quits through its named event
// and leaves the user's desktop as it was.
#include "DesktopTestSupport.h"
#include "PopupMenu.h"
#include "RendererProgram.h"
#include "StandInShell.h"
#include "TestFiles.h"
#include "WaitFor.h"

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

// The middle of the screen shows the given colour (a few tries: painting
// takes a moment).
bool ScreenShows(COLORREF color, int tries = 50)
{
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    for (int i = 0; i < tries; ++i)
    {
        if (ScreenPixel(x, y) == color)
            return true;
        Sleep(100);
    }
    return false;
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
            WaitForSingleObject(m_Process.hProcess, 10000);
        }
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
    }
    // The device window inside the given parent once the first frame is
    // drawn; null when the program ended or took too long.
    HWND WaitForWindow(const StandInShell& shell)
    {
        for (int i = 0; i < 6000 && m_bStarted; ++i)
        {
            if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_OBJECT_0)
                return nullptr;
            if (ReadTestFile(RendererLogPath()).find("Total video memory used:") != std::string::npos)
                if (HWND window = FindWindowExA(shell.WallpaperWorker(), nullptr, "Direct3D Window", nullptr))
                    return window;
            Sleep(10);
        }
        return nullptr;
    }
    DWORD Wait(DWORD timeout)
    {
        if (WaitForSingleObject(m_Process.hProcess, timeout) == WAIT_TIMEOUT)
            return STILL_ACTIVE;
        DWORD code = 0;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return code;
    }
    bool Started() const { return m_bStarted; }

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
    EXPECT_TRUE(TestCommon::WaitFor(60000, drawnOver)) << std::hex << ScreenPixel(x, y);

    // A right-click on the program's icon in the shell's notification area
    // opens the program's menu, as on Windows (its main thread may be in the
    // middle of a frame); dismissed, the menu changes nothing.
    const RECT place = shell.TrayIconRect(0);
    POINT click = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ScreenToClient(shell.Tray(), &click);
    PostMessageA(shell.Tray(), WM_RBUTTONDOWN, 0, MAKELPARAM(click.x, click.y));
    PostMessageA(shell.Tray(), WM_RBUTTONUP, 0, MAKELPARAM(click.x, click.y));
    HWND popup = nullptr;
    for (int i = 0; i < 20 && !popup; ++i)
        popup = TestCommon::WaitForPopupMenu();
    ASSERT_NE(popup, nullptr);
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 300 && IsWindowVisible(popup); ++i)
        Sleep(10);
    EXPECT_FALSE(IsWindowVisible(popup));

    // Tray "Stop": the window goes and the shell redraws its desktop.
    const int redraws = shell.RedrawMessages();
    PostMessageA(window, WM_COMMAND, 1003, 0);
    // A frame of the whole scene can take a while in the software
    // rasteriser, so the command and the redraw after it may come late.
    for (int i = 0; i < 500 && (IsWindowVisible(window) || shell.RedrawMessages() <= redraws); ++i)
        Sleep(20);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_GT(shell.RedrawMessages(), redraws);
    EXPECT_TRUE(ScreenShows(StandInShell::kWallpaperColor)) << std::hex << ScreenPixel(x, y);
    // A dismissed menu posts id 0: nothing happens.
    PostMessageA(window, WM_COMMAND, 0, 0);
    // Tray "Start": back again.
    PostMessageA(window, WM_COMMAND, 1002, 0);
    for (int i = 0; i < 500 && !IsWindowVisible(window); ++i)
        Sleep(20);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(TestCommon::WaitFor(60000, drawnOver)) << std::hex << ScreenPixel(x, y);

    // A screensaver instance starts: its pause event stops the drawing while
    // its mutex exists.
    HANDLE screensaver = CreateMutexA(nullptr, FALSE, "Quorvane Screensaver mutex");
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    SetEvent(pause);
    auto logHas = [](const char* part) {
        return ReadTestFile(RendererLogPath()).find(part) != std::string::npos;
    };
    EXPECT_TRUE(TestCommon::WaitFor(60000, [&] { return logHas("Wallpaper paused while the screensaver runs"); }));
    // It stays paused while the mutex exists: the idle poll comes every
    // second.
    Sleep(1500);
    EXPECT_FALSE(logHas("Wallpaper resumed"));
    CloseHandle(pause);
    CloseHandle(screensaver);
    EXPECT_TRUE(TestCommon::WaitFor(60000, [&] { return logHas("Wallpaper resumed: the screensaver has ended"); }));
    EXPECT_EQ(run.Wait(0), STILL_ACTIVE);

    // Quit through the named event of the wallpaper instance.
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Animated Wallpaper event");
    ASSERT_NE(quit, nullptr);
    const int redrawsBeforeExit = shell.RedrawMessages();
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_EQ(run.Wait(60000), 0u);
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
    for (int i = 0; i < 3000 && ReadTestFile(RendererLogPath()).find("Deleting splash screen") == std::string::npos; ++i)
        Sleep(10);
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 1007, 0)) << GetLastError();
    EXPECT_EQ(run.Wait(60000), 0u);

    HWND next = nullptr;
    DWORD nextProcess = 0;
    for (int i = 0; i < 6000 && !nextProcess; ++i)
    {
        next = FindWindowExA(shell.WallpaperWorker(), nullptr, "Direct3D Window", nullptr);
        if (next)
        {
            GetWindowThreadProcessId(next, &nextProcess);
            if (nextProcess == firstProcess)
                nextProcess = 0;
        }
        Sleep(10);
    }
    ASSERT_NE(nextProcess, 0u);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, nextProcess);
    ASSERT_NE(process, nullptr);

    // One icon, the new instance's: the old one took its own away.
    for (int i = 0; i < 3000 && (shell.TrayIcons() != 1 || shell.DeadTrayIcons() != 0); ++i)
        Sleep(10);
    EXPECT_EQ(shell.TrayIcons(), 1);
    EXPECT_EQ(shell.DeadTrayIcons(), 0);

    // The new instance runs on. The log is its own: it opens it before it
    // makes its window, and only once the old one has closed it.
    for (int i = 0; i < 3000 && ReadTestFile(RendererLogPath()).find("Total video memory used:") == std::string::npos; ++i)
        Sleep(10);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Tray "Exit" on the new instance: the user's desktop is as it was.
    PostMessageA(next, WM_COMMAND, 1001, 0);
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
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
