#pragma once
// Waits on the programs a test starts, on top of WaitFor.h: a condition that
// several programs bring about together (a new instance that ends a frozen
// one, two starts of which one gives up), and a program's exit code.

#include "WaitFor.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace TestCommon
{
// Waits for a condition that the programs bring about: true when it holds;
// false when none of them still runs and makes progress (each watched as
// WaitForProgram watches one), the condition asked once more then.
template <class F> bool WaitForPrograms(const std::vector<HANDLE>& programs, F condition)
{
    std::vector<std::pair<HANDLE, CProgressWatch>> watches;
    for (HANDLE program : programs)
        watches.emplace_back(program, CProgressWatch(GetProcessId(program)));
    for (;;)
    {
        if (condition())
            return true;
        bool progressing = false;
        for (auto& [program, watch] : watches)
            if (WaitForSingleObject(program, 0) == WAIT_TIMEOUT && watch.Progressing())
                progressing = true;
        if (!progressing)
            return condition();
        Sleep(20);
    }
}

// The exit code of a program once it has ended. Its end may be brought
// about by others (a new instance ends a frozen one): the wait goes on while
// it or one of them makes progress. One that is still running when none
// does any more is ended and reported as 999.
inline DWORD ProgramExitCode(HANDLE process, const std::vector<HANDLE>& others = {})
{
    std::vector<HANDLE> programs = others;
    programs.push_back(process);
    if (!WaitForPrograms(programs, [&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }))
    {
        TerminateProcess(process, 999);
        WaitForSingleObject(process, kHangLimitMs);
    }
    DWORD code = 999;
    GetExitCodeProcess(process, &code);
    return code;
}
}  // namespace TestCommon
