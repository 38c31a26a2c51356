#pragma once
// The tray's pop-up menu as the tests reach it: the menu window once it is
// shown, the command the menu posts to its owner when an item is chosen or
// the menu closes, and the end of the thread that showed it.

#include "WaitFor.h"

#include <windows.h>

namespace TestCommon
{
// The visible pop-up menu window (class "#32768"). Shown by a thread of the
// test's own process, or by the program given: null when that program ended
// or stopped making progress without showing it.
inline HWND WaitForPopupMenu(HANDLE program = nullptr)
{
    HWND found = nullptr;
    auto shown = [&] {
        found = FindWindowA("#32768", nullptr);
        if (found && !IsWindowVisible(found))
            found = nullptr;
        return found != nullptr;
    };
    if (program)
        WaitForProgram(program, shown);
    else
        WaitFor(shown);
    return found;
}

// The WM_COMMAND that a menu shown by a thread of the test's own process
// posts to its owner, taken from the queue; -1 when none came.
inline int WaitForCommand(HWND owner)
{
    int command = -1;
    WaitFor([&] {
        MSG msg;
        if (!PeekMessageA(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            return false;
        command = static_cast<int>(msg.wParam);
        return true;
    });
    return command;
}

// The thread of the test's own process that shows the menu window, opened
// while the menu is there (it posts its command, then tidies up and ends).
inline HANDLE OpenMenuThread(HWND popup)
{
    return OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(popup, nullptr));
}

// Waits for that thread to end and closes its handle; false when it had not
// ended by the hang limit.
inline bool WaitForMenuThreadEnd(HANDLE thread)
{
    if (!thread)
        return false;
    const bool ended = WaitForSingleObject(thread, kHangLimitMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}
}  // namespace TestCommon
