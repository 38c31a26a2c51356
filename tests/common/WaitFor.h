#pragma once
// Polling for a condition that another thread or process brings about.

#include <windows.h>

namespace TestCommon
{
// Waits up to the time given for a condition, polling every 20 ms; false
// when the time ran out first.
template <class F> bool WaitFor(DWORD milliseconds, F condition)
{
    const DWORD start = GetTickCount();
    while (!condition())
    {
        if (GetTickCount() - start > milliseconds)
            return false;
        Sleep(20);
    }
    return true;
}
}
