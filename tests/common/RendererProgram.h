#pragma once
// What tests of the real renderer program share: where it writes its log
// (the system folder unless LogsRootDir says otherwise), and finding a
// top-level window of the process by its class or its title.

#include <windows.h>

#include <string>

inline std::string RendererLogPath()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\Tickwell.log";
}

// The first top-level window of the process whose class (when className is
// not null) and title (when title is not null) are the ones given; null
// when there is none.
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
            if (owner != s->processId)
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
