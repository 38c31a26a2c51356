// Chooses an item of the running wallpaper's tray menu without a mouse: it
// posts the item's command to the wallpaper's device window as the menu's
// thread does, and, when a window title is given, waits until a window of
// that title shows (what the item opens).
//   TrayCommand <command id> ["window title"]
// Ends with 0; 1 when no wallpaper window shows (the test starts it once the
// wallpaper has drawn, so there is no program of its own to watch: it waits
// until the hang limit), 2 when the titled window does not show before the
// wallpaper (with what it started) has ended or stopped making progress.
#include "WaitFor.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace
{
BOOL CALLBACK FindDeviceWindow(HWND window, LPARAM found)
{
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    HWND device = lstrcmpA(className, "Direct3D Window") == 0
                      ? window
                      : FindWindowExA(window, nullptr, "Direct3D Window", nullptr);
    if (!device)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = device;
    return FALSE;
}

HWND WallpaperWindow()
{
    HWND found = nullptr;
    EnumWindows(FindDeviceWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: TrayCommand <command id> [\"window title\"]\n");
        return 3;
    }
    HWND device = nullptr;
    TestCommon::WaitFor([&] { return (device = WallpaperWindow()) != nullptr; });
    if (!device || !PostMessageA(device, WM_COMMAND, std::atoi(argv[1]), 0))
    {
        std::fprintf(stderr, "TrayCommand: no wallpaper window\n");
        return 1;
    }
    if (argc < 3)
        return 0;
    DWORD processId = 0;
    GetWindowThreadProcessId(device, &processId);
    HANDLE wallpaper = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    const auto opened = [&] { return FindWindowA(nullptr, argv[2]) != nullptr; };
    const bool shown = wallpaper ? TestCommon::WaitForProgram(wallpaper, opened) : opened();
    if (wallpaper)
        CloseHandle(wallpaper);
    if (shown)
        return 0;
    std::fprintf(stderr, "TrayCommand: no window \"%s\"\n", argv[2]);
    return 2;
}
