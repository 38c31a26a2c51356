// The renderer program's entry: one application object on the stack, its
// start-up, its frame loop and the tail that leaves the display as it was.
#include "Tickwell.h"

#include "Engine/Log.h"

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
    return exitCode;
}
