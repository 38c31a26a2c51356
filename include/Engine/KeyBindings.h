#pragma once
// The command keys of the application: one record per registered key, kept
// in registration order (the key list overlay draws them in that order).

#include <functional>
#include <string>

struct CKeyBinding
{
    int iKey = 0;      // virtual-key code compared with the message's wParam
    int iMessage = 0;  // the window message the binding reacts to (WM_KEYDOWN)
    // Called with iParam; true when the key was handled.
    std::function<bool(int&)> Callback;
    std::string strName;         // e.g. "F1"
    std::string strDescription;  // localised, e.g. "- Help"
    int iParam = 0;
};
