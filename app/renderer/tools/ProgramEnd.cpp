// Starts the program given on its command line, waits for it to end and
// writes its exit code, as Windows has it, as one line on its standard
// output ("exit code N"), before it ends itself with that code.
// The run script starts the renderer through it: Wine's server kills a
// process whose Unix side is still tearing down (the GL driver's threads,
// slow to end on a busy machine) a moment after it has ended on the Windows
// side, so the code Linux reports for the program may be that kill's, not
// the program's. The line is written before this program ends, so that the
// same kill of this one cannot take it.
//   ProgramEnd.exe program.exe [arguments...]
// Ends with 2, and writes no line, when the program cannot be started.
#include "ToolCommandLine.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
bool WriteLine(const char* text, DWORD length)
{
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return out != INVALID_HANDLE_VALUE && out && WriteFile(out, text, length, &written, nullptr) && written == length;
}
}  // namespace

int main()
{
    std::wstring commandLine = ToolCommandLine::ProgramCommandLine();
    if (commandLine.empty())
    {
        std::fprintf(stderr, "usage: ProgramEnd.exe program.exe [arguments...]\n");
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    {
        std::fprintf(stderr, "ProgramEnd: the program could not be started (error %lu): %ls\n", GetLastError(),
                     commandLine.c_str());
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
    WriteLine(line, static_cast<DWORD>(length));
    return static_cast<int>(code);
}
