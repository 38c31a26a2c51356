/*
 * Builds the registry keys and folder paths by which the settings program finds its settings and
 * the installed renderer; a failed registry read gives empty text, which sends GetInstallFolder on
 * to its second source.
 */
#include "SettingsProgram.h"

#include "AdapterList.h"

#include "Engine/SystemUtils.h"

std::string GetSettingsKey(const std::string& product)
{
    return std::string("Software\\Quorvane\\") + product;
}

std::string GetUninstallKey(const char* suffix)
{
    return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductName + suffix;
}

std::string ReadRegistryText(HKEY root, const std::string& key, const char* name, bool view64)
{
    std::string text;
    if (FAILED(RegistryReadString(root, key, name, &text, view64)))
        text.clear();
    return text;
}

std::string GetInstallFolder()
{
    std::string folder = ReadRegistryText(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", true);
    if (folder.empty())
        folder = ReadRegistryText(HKEY_LOCAL_MACHINE, GetUninstallKey(kUninstallSuffix), "InstallLocation", true);
    return folder;
}

std::string GetProgramFolder()
{
    // Zeroed and one byte longer than the size passed, so the path ends with a null even when cut
    // off.
    char module[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module) - 1);
    return GetFolderOfPath(module);
}
