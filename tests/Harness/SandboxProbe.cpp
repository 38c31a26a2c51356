// Makes, or looks for, what a program can leave in a Wine server and its
// prefix for other programs to find: a named event, a value in the maker's
// registry key, a file in the system folder and a window of the desktop.
//   SandboxProbe make RELEASE   makes all four, looks for them from a child
//                               process of its own, prints "made <mask>"
//                               and waits until the file RELEASE (a
//                               Linux path) exists (at most until the
//                               hang limit: the test's script makes it)
//   SandboxProbe look           prints and returns the mask of those found
//   SandboxProbe fill MB        writes MB mebibytes into a file of the
//                               system folder, prints "filled <MB written>"
//                               and returns 0 when all was written, 1 when a
//                               write was refused
//   SandboxProbe pin            tries to pin its thread to the first
//                               processor; prints "pinned" or "not pinned"
// Mask: 1 the event, 2 the registry value, 4 the file, 8 the window.
#include "WaitFor.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char* const kName = "TwSandboxProbe";
const char* const kKey = "Software\\Quorvane";

std::string SystemFile()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + kName + ".txt";
}

int Look()
{
    int mask = 0;
    if (HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, kName))
    {
        mask |= 1;
        CloseHandle(event);
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
    {
        if (RegQueryValueExA(key, kName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            mask |= 2;
        RegCloseKey(key);
    }
    if (GetFileAttributesA(SystemFile().c_str()) != INVALID_FILE_ATTRIBUTES)
        mask |= 4;
    if (FindWindowA(nullptr, kName))
        mask |= 8;
    return mask;
}

// The mask a child process of this one finds.
int LookFromChild()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string commandLine = "\"" + std::string(exe) + "\" look";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    TestCommon::WaitForProgramEnd(process.hProcess);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

int Make(const char* release)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, kName);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) == ERROR_SUCCESS)
    {
        RegSetValueExA(key, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 1);
        RegCloseKey(key);
    }
    if (FILE* file = std::fopen(SystemFile().c_str(), "w"))
        std::fclose(file);
    HWND window = CreateWindowA("STATIC", kName, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    std::printf("made %d\n", LookFromChild());
    std::fflush(stdout);
    std::string path = std::string("Z:") + release;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // The window's messages are answered while it waits.
    TestCommon::WaitFor([&] {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    DestroyWindow(window);
    CloseHandle(event);
    return 0;
}
int Fill(int megabytes)
{
    const std::string path = SystemFile() + ".fill";
    FILE* file = std::fopen(path.c_str(), "wb");
    int written = 0;
    if (file)
    {
        static char chunk[1 << 20];
        std::memset(chunk, 0x5a, sizeof(chunk));
        while (written < megabytes && std::fwrite(chunk, 1, sizeof(chunk), file) == sizeof(chunk) &&
               std::fflush(file) == 0)
            ++written;
        if (std::fclose(file) != 0 && written == megabytes)
            --written;
    }
    std::printf("filled %d\n", written);
    return written == megabytes ? 0 : 1;
}
int Pin()
{
    std::printf(SetThreadAffinityMask(GetCurrentThread(), 1) ? "pinned\n" : "not pinned\n");
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Started as a test program is (by scripts/wine-run.sh), it is also given
    // the option of a result file, which it does not write.
    if (argc > 1 && std::strncmp(argv[argc - 1], "--gtest_output=", 15) == 0)
        --argc;
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "look") == 0)
    {
        const int mask = Look();
        std::printf("%d\n", mask);
        return mask;
    }
    if (argc == 3 && std::strcmp(argv[1], "fill") == 0)
        return Fill(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "pin") == 0)
        return Pin();
    std::fprintf(stderr, "usage: SandboxProbe make RELEASE | look | fill MB | pin\n");
    return 100;
}
