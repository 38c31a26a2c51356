// A process for the instance tests to find and end. Without arguments it
// waits a minute. With "claim", the four object names of a mode (mutex, quit
// event, pause event, heartbeat record) and a liveness time in milliseconds,
// it claims that mode as an instance does (waiting for the holder as long as
// the liveness time allows), notes progress until it is asked to quit, and
// then makes no more: a frozen instance. Exit code 1 when the claim failed.
#include "Engine/SingleInstance.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "claim") == 0)
    {
        const DWORD liveness = static_cast<DWORD>(std::strtoul(argv[6], nullptr, 10));
        CInstanceClaim claim;
        SingleInstanceHandles handles;
        if (claim.Claim({argv[2], argv[3], argv[4], argv[5]}, false, 1, &handles, {1000, liveness, 2 * liveness}) !=
            S_OK)
            return 1;
        while (!claim.TakeQuitRequest())
        {
            claim.Beat();
            Sleep(20);
        }
        // Frozen, the claim kept.
        Sleep(60000);
        return 0;
    }
    Sleep(60000);
    return 0;
}
