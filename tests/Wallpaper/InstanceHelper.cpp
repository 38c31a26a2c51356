// Instances of a program for the test of the stand-in shell's following:
//   InstanceHelper wait <event> <code>      waits until the named event is set
//                                           (ten minutes at most: only a test
//                                           that hangs keeps it waiting that
//                                           long), then ends with the code
//                                           given
//   InstanceHelper restart <event> <code>   starts "InstanceHelper wait <event>
//                                           <code>" as its own child and ends,
//                                           as the wallpaper's "Restart" does
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    if (std::strcmp(argv[1], "wait") == 0)
    {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!event)
            return 3;
        WaitForSingleObject(event, 600000);
        CloseHandle(event);
        return std::atoi(argv[3]);
    }
    if (std::strcmp(argv[1], "restart") == 0)
    {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        std::string commandLine = "\"" + std::string(module) + "\" wait \"" + argv[2] + "\" " + argv[3];
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 4;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    return 2;
}
