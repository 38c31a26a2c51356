// Stands in for the renderer program: writes its command line and current
// folder to "launch-record.txt" beside itself, after a short wait so that the
// test can tell that the screensaver file waited for it.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Sleep(700);
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string record = module;
    record = record.substr(0, record.rfind('\\') + 1) + "launch-record.txt";
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    if (FILE* f = fopen(record.c_str(), "wb"))
    {
        fprintf(f, "%s\n%s\n", GetCommandLineA(), folder);
        fclose(f);
    }
    return 7;
}
