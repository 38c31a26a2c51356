// The renderer program's entry: one application object on the stack, its
// start-up, its frame loop and the tail that leaves the display as it was.
#include "Tickwell.h"

#include "Engine/Log.h"
#include "Engine/SingleInstance.h"
#include "Engine/SoundDevice.h"

#include <windows.h>

#include <memory>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    int exitCode;
    // A new instance waits for this claim: it outlives the application
    // object, whose end still gives back the desktop when the run tail did
    // not.
    std::shared_ptr<CInstanceClaim> claim;
    {
        Tickwell application(commandLine ? commandLine : "");
        claim = application.GetInstanceClaim();
        if (application.Create(instance) < 0)
            exitCode = 1;
        else
            exitCode = application.Run();
        application.ShutdownDisplay();
    }
    // A sound driver that is still letting go of the device could hold up
    // the process's end for good. Everything the user sees is back already
    // (the tray icon is gone, the desktop restored): the process ends here,
    // with its own exit code, and with it the claim.
    if (IsSoundDeviceReleasePending())
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    // Everything is given back: the log is closed before the claim goes, so
    // that the next instance starts a log of its own.
    g_Log.Close();
    claim->GiveUp();
    return exitCode;
}
