#pragma once
// What tests of the real renderer program share: where it writes its log
// (the system folder unless LogsRootDir says otherwise), a registry value
// set for the length of a test, full paths of the test's folders, finding a
// top-level window of the process by its class or its title, waiting for a
// dialog that a program shows, the threads of a process, and (for tests that
// define RENDERER_EXE) one run of the program to its end.

#include "WaitFor.h"

#ifdef RENDERER_EXE
#include "Engine/SingleInstance.h"
#endif

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <string>

inline std::string RendererLogPath()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\Tickwell.log";
}

// The first top-level window of the process (of any process when the id is
// 0) whose class (when className is not null) and title (when title is not
// null) are the ones given; null when there is none.
inline HWND FindProcessWindow(DWORD processId, const char* className, const char* title)
{
    struct Search
    {
        DWORD processId;
        const char* className;
        const char* title;
        HWND window;
    } search{processId, className, title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char text[256] = {};
            if (s->processId && owner != s->processId)
                return TRUE;
            if (s->className && (!GetClassNameA(window, text, sizeof(text)) || std::string(text) != s->className))
                return TRUE;
            if (s->title && (GetWindowTextA(window, text, sizeof(text)), std::string(text) != s->title))
                return TRUE;
            s->window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// A visible top-level dialog with the caption, of the process when one is
// given, that the program shows itself or through a program it started
// (which may still show it after the program has ended); null when that is
// impossible or none of them makes progress any more.
inline HWND WaitForDialog(HANDLE program, const std::string& caption, DWORD processId)
{
    TestCommon::CProgressWatch watch(GetProcessId(program));
    for (;;)
    {
        HWND found = FindProcessWindow(processId, "#32770", caption.c_str());
        if (found && IsWindowVisible(found))
            return found;
        const bool ended = WaitForSingleObject(program, 0) != WAIT_TIMEOUT;
        if ((ended && processId == GetProcessId(program)) || !watch.Progressing())
            return nullptr;
        Sleep(20);
    }
}

// Sets a REG_SZ value under HKLM (64-bit view; or under the root given) for
// the test, or removes it when the text is empty, and puts the old state back
// afterwards.
class CRegistryValue
{
public:
    CRegistryValue(const char* name, const std::string& value, const char* keyPath = "Software\\Quorvane",
                   HKEY root = HKEY_LOCAL_MACHINE)
        : m_hRoot(root), m_strName(name), m_strKey(keyPath)
    {
        HKEY key;
        if (RegCreateKeyExA(m_hRoot, m_strKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        char data[2048];
        DWORD size = sizeof(data), type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            m_Old = std::string(data, size);
        if (value.empty())
            RegDeleteValueA(key, name);
        else
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()), DWORD(value.size()));
        RegCloseKey(key);
    }
    ~CRegistryValue()
    {
        HKEY key;
        if (RegOpenKeyExA(m_hRoot, m_strKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return;
        if (m_Old)
            RegSetValueExA(key, m_strName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(m_Old->data()),
                           DWORD(m_Old->size()));
        else
            RegDeleteValueA(key, m_strName.c_str());
        RegCloseKey(key);
    }
    CRegistryValue(const CRegistryValue&) = delete;
    CRegistryValue& operator=(const CRegistryValue&) = delete;

private:
    HKEY m_hRoot;
    std::string m_strName;
    std::string m_strKey;
    std::optional<std::string> m_Old;
};

// The full path of a file or folder named relative to the working folder.
inline std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH];
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// The threads a process has now; -1 when they cannot be counted.
inline int CountProcessThreads(DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == processId;
    CloseHandle(snapshot);
    return count;
}

#ifdef RENDERER_EXE
// Runs the renderer program (RENDERER_EXE) with the arguments in the folder,
// named relative to the working folder; its exit code, 998 when it did not
// start, or 999 when it stopped making progress and was ended: when its
// heartbeat record (the instance record it notes each frame, idle step and
// loading step in) has stood still for the time limit. A run made slow by a
// loaded machine goes on. With mostThreads, the most threads it was seen
// with (counted every 50 ms). Tests that run it link the D3DApplication
// library (the record's reader).
inline DWORD RunRenderer(const std::string& folder, const std::string& arguments, DWORD timeLimitMilliseconds,
                         int* mostThreads = nullptr)
{
    char exe[MAX_PATH];
    GetFullPathNameA(RENDERER_EXE, MAX_PATH, exe, nullptr);
    std::string commandLine = "\"" + std::string(exe) + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, FullPath(folder).c_str(),
                        &startup, &process))
        return 998;
    DWORD code = 999;
    const std::string record =
        GetSingleInstanceNames(arguments.find("/w") != std::string::npos).strHeartbeat;
    // The last moment the program was seen to make progress: its start,
    // until it has made its record, and its last beat while the record is
    // there (it goes at the end of the shutdown).
    DWORD progress = GetTickCount();
    DWORD wait = WAIT_TIMEOUT;
    for (;;)
    {
        if (mostThreads)
            *mostThreads = std::max(*mostThreads, CountProcessThreads(process.dwProcessId));
        const DWORD now = GetTickCount();
        SingleInstanceHeartbeat heartbeat;
        if (ReadHeartbeat(record, &heartbeat) && heartbeat.dwProcessId == process.dwProcessId &&
            static_cast<LONG>(now - heartbeat.dwAgeMs - progress) > 0)
            progress = now - heartbeat.dwAgeMs;
        if (now - progress >= timeLimitMilliseconds)
            break;
        wait = WaitForSingleObject(process.hProcess, mostThreads ? 50 : 1000);
        if (wait != WAIT_TIMEOUT)
            break;
    }
    if (wait == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 999);
    else
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}
#endif

// Keeps the renderer's log where RendererLogPath looks for it while the
// object lives: a logs folder or a logging switch left in the registry by a
// test run that was ended half-way would send it elsewhere, or nowhere.
class CDefaultRendererLog
{
    CRegistryValue m_LogsRootDir{"LogsRootDir", ""};
    CRegistryValue m_DisableLogging{"DisableLogging", ""};
};
