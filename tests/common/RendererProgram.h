#pragma once
// What tests of the real renderer program share: where it writes its log
// (the system folder unless LogsRootDir says otherwise).

#include <windows.h>

#include <string>

inline std::string RendererLogPath()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\Tickwell.log";
}
