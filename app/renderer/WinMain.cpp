// The renderer program's entry: one application object on the stack, its
// start-up, its frame loop and the tail that leaves the display as it was.
#include "Tickwell.h"

#include "Engine/Log.h"
#include "Engine/SoundDevice.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    int exitCode;
    {
        Tickwell application(commandLine ? commandLine : "");
        if (application.Create(instance) < 0)
            exitCode = 1;
        else
            exitCode = application.Run();
        application.ShutdownDisplay();
    }
    // A sound driver that is still letting go of the device could hold up
    // the process's end for good. Everything the user sees is back already
    // (the tray icon is gone, the desktop restored): the process ends here,
    // with its own exit code.
    if (IsSoundDeviceReleasePending())
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    return exitCode;
}
