#pragma once
// The tray's pop-up menu as the tests reach it: the menu window once it is
// shown, and the command the menu posts to its owner when an item is chosen
// or the menu closes.

#include <windows.h>

namespace TestCommon
{
// The visible pop-up menu window (class "#32768"); null after three seconds.
inline HWND WaitForPopupMenu()
{
    for (int i = 0; i < 300; ++i)
    {
        if (HWND menu = FindWindowA("#32768", nullptr))
            if (IsWindowVisible(menu))
                return menu;
        Sleep(10);
    }
    return nullptr;
}

// The WM_COMMAND the menu posts to its owner, taken from the queue; -1 when
// none came in time.
inline int WaitForCommand(HWND owner, DWORD milliseconds = 3000)
{
    for (DWORD waited = 0; waited < milliseconds; waited += 10)
    {
        MSG msg;
        if (PeekMessageA(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            return static_cast<int>(msg.wParam);
        Sleep(10);
    }
    return -1;
}
}  // namespace TestCommon
