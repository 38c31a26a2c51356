// A program that crashes on purpose, for the crash-path tests.
//   CrashHelper crash <HKLM key of LastErrorReportTime>
//       installs the crash handler, writes its module path to module.txt
//       and faults;
//   CrashHelper ... /SHOWEXCEPTION
//       (the restart) writes its command line to restart.txt and ends with
//       code 1, where the renderer would offer the report.
#include "Engine/CrashReport.h"
#include "Engine/Log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
void WriteText(const char* name, const std::string& text)
{
    std::string part = std::string(name) + ".part";
    if (FILE* file = std::fopen(part.c_str(), "wb"))
    {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        MoveFileExA(part.c_str(), name, MOVEFILE_REPLACE_EXISTING);
    }
}
}

int main(int argc, char** argv)
{
    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        WriteText("restart.txt", commandLine);
        return 1;
    }
    if (argc < 3 || std::strcmp(argv[1], "crash") != 0)
        return 2;
    SetCrashReportKey(HKEY_LOCAL_MACHINE, argv[2]);
    g_pfnOnReportSend = SaveReportDay;
    g_Log.Open("CrashHelper.log");
    LogPrintf("Crash helper started\n");
    InstallCrashHandler();

    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    WriteText("module.txt", module);

    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
