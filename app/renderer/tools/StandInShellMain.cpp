// The desktop shell of the run script's wallpaper runs, which Wine does not
// have: desktop icons over the window the wallpaper draws into, and a
// taskbar along the bottom of the screen whose notification area shows the
// programs' icons (a click on one goes to its program as on Windows: a
// right-click opens the wallpaper's menu). It starts the program given on its
// command line and stays while that program runs, and while any later
// instance of it runs (the wallpaper's "Restart" starts the next one before
// it ends).
//   StandInShell.exe "C:\path\program.exe" [arguments...]
// Ends with the exit code of the last instance to end; 2 when the program
// cannot be started.
#include "StandInShell.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The command line after this program's own name, as it was given.
std::wstring ProgramCommandLine()
{
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"')
    {
        const wchar_t* end = std::wcschr(line + 1, L'"');
        line = end ? end + 1 : line + std::wcslen(line);
    }
    else
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// The file name of the program the command line starts with.
std::wstring ProgramFileName(const std::wstring& commandLine)
{
    std::wstring path;
    if (!commandLine.empty() && commandLine[0] == L'"')
        path = commandLine.substr(1, commandLine.find(L'"', 1) - 1);
    else
        path = commandLine.substr(0, commandLine.find_first_of(L" \t"));
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// Adds the running processes of that file name that were not seen before.
void AddInstances(const std::wstring& fileName, std::map<DWORD, HANDLE>* instances, std::set<DWORD>* seen)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        if (_wcsicmp(entry.szExeFile, fileName.c_str()) != 0 || !seen->insert(entry.th32ProcessID).second)
            continue;
        if (HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID))
            (*instances)[entry.th32ProcessID] = process;
    }
    CloseHandle(snapshot);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::wstring commandLine = ProgramCommandLine();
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
    std::map<DWORD, HANDLE> instances{{started.dwProcessId, started.hProcess}};
    std::set<DWORD> seen{started.dwProcessId};
    const std::wstring fileName = ProgramFileName(commandLine);
    DWORD exitCode = 0;
    while (!instances.empty())
    {
        std::vector<HANDLE> handles;
        for (const auto& instance : instances)
            handles.push_back(instance.second);
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 250);
        for (auto it = instances.begin(); it != instances.end();)
        {
            if (WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0)
            {
                ++it;
                continue;
            }
            GetExitCodeProcess(it->second, &exitCode);
            CloseHandle(it->second);
            it = instances.erase(it);
        }
        // An instance that ended after starting the next one leaves that one
        // running: it is found here before the shell could end.
        AddInstances(fileName, &instances, &seen);
    }
    return static_cast<int>(exitCode);
}
