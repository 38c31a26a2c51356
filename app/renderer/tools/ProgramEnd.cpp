// Starts the program given on its command line, waits for it to end and
// writes its exit code, as Windows has it, as one line ("exit code N") into
// the channel named first, before it ends itself with that code.
// The run script starts the renderer through it: Wine's server kills a
// process whose Unix side is still tearing down (the GL driver's threads,
// slow to end on a busy machine) a moment after it has ended on the Windows
// side, so the code Linux reports for the program may be that kill's, not
// the program's. The line is written before this program ends, so that the
// same kill of this one cannot take it.
// The channel is this program's alone: the program keeps the standard
// output and error it is given here, so what it writes (status lines, Wine's
// report of a crash) reaches the user and cannot be taken for the code. The
// script names the reading end of a pipe it holds (Z:\proc\<pid>\fd\<n>);
// the channel is opened before the program starts, so that one that cannot
// be opened fails the run at once rather than lose the code at its end.
//   ProgramEnd.exe channel program.exe [arguments...]
// Ends with 2, and writes no line, when the channel cannot be opened or the
// program cannot be started.
#include "ToolCommandLine.h"

#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    const std::wstring arguments = ToolCommandLine::ProgramCommandLine();
    const wchar_t* rest = arguments.c_str();
    const std::wstring channelPath = ToolCommandLine::FirstArgument(arguments.c_str(), &rest);
    std::wstring commandLine = rest;
    if (channelPath.empty() || commandLine.empty())
    {
        std::fprintf(stderr, "usage: ProgramEnd.exe channel program.exe [arguments...]\n");
        return 2;
    }
    // Not inherited: no program it starts can write into the channel.
    HANDLE channel = CreateFileW(channelPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (channel == INVALID_HANDLE_VALUE)
    {
        std::fprintf(stderr, "ProgramEnd: the channel for the exit code could not be opened (error %lu): %ls\n",
                     GetLastError(), channelPath.c_str());
        return 2;
    }
    // A path that names something else (a descriptor of another process
    // that is a file) is never written into.
    if (GetFileType(channel) != FILE_TYPE_PIPE)
    {
        std::fprintf(stderr, "ProgramEnd: the channel for the exit code is not a pipe: %ls\n", channelPath.c_str());
        CloseHandle(channel);
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    {
        std::fprintf(stderr, "ProgramEnd: the program could not be started (error %lu): %ls\n", GetLastError(),
                     commandLine.c_str());
        CloseHandle(channel);
        return 2;
    }
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(started.hProcess, &code))
    {
        std::fprintf(stderr, "ProgramEnd: the program's exit code cannot be read (error %lu)\n", GetLastError());
        code = 1;
    }
    CloseHandle(started.hProcess);
    char line[32];
    const int length = std::snprintf(line, sizeof(line), "exit code %lu\n", static_cast<unsigned long>(code));
    DWORD written = 0;
    if (!WriteFile(channel, line, static_cast<DWORD>(length), &written, nullptr) ||
        written != static_cast<DWORD>(length))
        std::fprintf(stderr, "ProgramEnd: the exit code could not be written (error %lu)\n", GetLastError());
    CloseHandle(channel);
    return static_cast<int>(code);
}
