// The desktop shell of the run script's wallpaper runs, which Wine does not
// have: desktop icons over the window the wallpaper draws into, and a
// taskbar along the bottom of the screen whose notification area shows the
// programs' icons (a click on one goes to its program as on Windows: a
// right-click opens the wallpaper's menu). It starts the program given on its
// command line and stays while that program runs, and while an instance that
// the program's "Restart" started runs (the next one, started by the one
// before as its child); other processes of the same program, such as a
// screensaver started meanwhile, do not keep it.
//   StandInShell.exe "C:\path\program.exe" [arguments...]
// Ends with the exit code of the last instance to end; 2 when the program
// cannot be started.
#include "FollowedInstances.h"
#include "StandInShell.h"
#include "ToolCommandLine.h"

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::wstring commandLine = ToolCommandLine::ProgramCommandLine();
    if (commandLine.empty())
    {
        std::fprintf(stderr, "usage: StandInShell.exe \"program.exe\" [arguments...]\n");
        return 2;
    }
    StandInShell::Options options;
    options.bVisible = true;
    options.crProgman = options.crWallpaper = RGB(24, 72, 120);
    StandInShell shell(options);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    {
        std::fprintf(stderr, "StandInShell: the program could not be started (error %lu): %ls\n", GetLastError(),
                     commandLine.c_str());
        return 2;
    }
    CloseHandle(started.hThread);
    FollowedInstances instances(started.hProcess, started.dwProcessId, ToolCommandLine::ProgramFileName(commandLine));
    while (instances.Wait(250))
    {
    }
    return static_cast<int>(instances.ExitCode());
}
