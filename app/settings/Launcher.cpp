/*
 * Looks for the renderer in a fixed series of places and runs it as a child process, blocking
 * until it ends. RunRenderer gets the path from FindRendererProgram, where an empty string means
 * not found, then builds the command line and working folder from it. Both failures, no file and
 * no start, end in a message box and the same return value as success.
 */
#include "Launcher.h"

#include "AdapterList.h"
#include "DialogKit.h"
#include "SettingsProgram.h"

#include "Engine/FormatString.h"
#include "Engine/Localization.h"

#include <shlobj.h>
#include <windows.h>

namespace
{
// Asks only for attributes, so an existing folder passes too.
bool Exists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A translated UTF-8 text.
void ShowError(const std::string& text)
{
    MessageBoxUtf8(nullptr, text, TranslateUtf8("Error!"), MB_ICONERROR);
}
}

std::string FindRendererProgram(const std::string& fileName)
{
    // Nothing is put between the two parts, so the folder text has to end in its own separator;
    // the later candidates add one.
    std::string candidate = GetProgramFolder() + fileName;
    if (Exists(candidate))
        return candidate;

    struct RegistryFolder
    {
        std::string key;
        const char* name;
        bool view64;
    };
    const RegistryFolder folders[] = {
        {GetSettingsKey(), "AppPath", true},
        {GetUninstallKey(kUninstallSuffix), "InstallLocation", false},
        {GetUninstallKey(kUninstallWallpaperSuffix), "InstallLocation", false},
    };
    for (const RegistryFolder& folder : folders)
    {
        const std::string value = ReadRegistryText(HKEY_LOCAL_MACHINE, folder.key, folder.name, folder.view64);
        // An empty value must be skipped: with the backslash added it would point at the root of
        // the current drive.
        if (!value.empty() && Exists(candidate = value + "\\" + fileName))
            return candidate;
    }

    char programFiles[MAX_PATH + 1] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE) &&
        Exists(candidate = std::string(programFiles) + "\\" + kProductName + "\\" + fileName))
        return candidate;

    char current[2048] = {};
    DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    // The call returns 0 on failure and the needed size when the buffer is too small; neither
    // leaves a usable path.
    if (length > 0 && length < sizeof(current) && Exists(candidate = std::string(current) + "\\" + fileName))
        return candidate;
    return {};
}

int RunRenderer()
{
    const std::string path = FindRendererProgram(kRendererFileName);
    if (!Exists(path))
    {
        ShowError(TranslateUtf8("Can't find the main file! Please reinstall screensaver."));
        return 0;
    }

    std::string folder = GetInstallFolder();
    // If this is empty as well, null is passed below and the child inherits the current folder.
    if (folder.empty())
        folder = GetFolderOfPath(path);

    // The path is passed as the program to run as well as quoted as the whole
    // command line, so that no part of a folder name can be taken for another
    // program or for arguments.
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    {
        // Read at once, because the translation and message box calls that follow may overwrite
        // it.
        const DWORD error = GetLastError();
        ShowError(FormatString(
            TranslateUtf8("Can't start the screensaver! Error code: %u. Please try to restart your computer.").c_str(),
            static_cast<unsigned>(error)));
        return 0;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
