#pragma once
// The screensaver file's command line: the first "/" or "-" after the
// program name and the letter after it choose the mode; the settings,
// preview and password switches carry a window handle as a decimal number.

#include <string>

struct ScreensaverMode
{
    enum Mode
    {
        Settings,
        Preview,
        Run,
        Nothing,
        Password,
    };
    Mode mode = Settings;
    int window = 0;  // owner (settings), parent (preview); 0 when none is given
};

// The whole command line, the program name included (as GetCommandLineA
// gives it).
ScreensaverMode ParseScreensaverCommandLine(const std::string& commandLine);
