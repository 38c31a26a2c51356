#pragma once
// Names the screensaver file shares with the renderer and the installer.

#include <windows.h>

#include <string>

constexpr const char* kProductName = "Tickwell 3D Screensaver";
constexpr const char* kRendererFileName = "Tickwell 3D Screensaver.exe";
constexpr const char* kProductVersionText = "1.0";

// HKEY_LOCAL_MACHINE "Software\Quorvane\" + the product name.
std::string GetSettingsKey(const std::string& product = kProductName);
// HKEY_LOCAL_MACHINE "...\Uninstall\" + the product name + suffix.
std::string GetUninstallKey(const char* suffix);
constexpr const char* kUninstallSuffix = "_is1";
constexpr const char* kUninstallWallpaperSuffix = " and Animated Wallpaper_is1";

// HKEY_CURRENT_USER "Software\Microsoft\Windows\CurrentVersion\Run" and the
// value that starts the animated wallpaper with Windows.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "QuorvaneAnimatedWallpaper";

// A REG_SZ value, empty when it is missing, empty or of another type.
std::string ReadRegistryText(HKEY root, const std::string& key, const char* name, bool view64);

// The installation folder: AppPath of the settings key, else InstallLocation
// of the installer's "_is1" key (both in the 64-bit view); empty when
// neither exists.
std::string GetInstallFolder();

// This program's own folder, with its trailing backslash: before an
// installation the renderer stands beside it.
std::string GetProgramFolder();
