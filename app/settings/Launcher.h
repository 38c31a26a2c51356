#pragma once
// The run mode: find the renderer program, start it and wait until it ends.

#include <string>

// The full path of the first candidate place where the file exists: the
// screensaver file's own folder, AppPath, the installer's two
// InstallLocation values, the Program Files folder, the current folder.
// Empty when it exists nowhere.
std::string FindRendererProgram(const std::string& fileName);

// Starts the renderer, waits for it and reports failures in a message box.
// Returns the program's exit code (always 0).
int RunRenderer();
