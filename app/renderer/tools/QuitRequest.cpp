// Asks running renderer instances to end as the user would have them end:
// it sets their quit events, which each instance polls between frames and
// answers by closing its window (restoring the desktop in wallpaper mode).
// The run script starts it when the user presses Ctrl-C.
#include <windows.h>

#include <initializer_list>

int main()
{
    int asked = 0;
    for (const char* name : {"Quorvane Screensaver event", "Quorvane Animated Wallpaper event"})
    {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
        if (!event)
            continue;
        if (SetEvent(event))
            ++asked;
        CloseHandle(event);
    }
    return asked > 0 ? 0 : 1;
}
