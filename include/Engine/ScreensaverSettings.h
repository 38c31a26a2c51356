#pragma once
// ScreensaverSettings: the values under the product's settings key that the
// settings program writes and the renderer reads, with the renderer's
// defaults and the range each value may take, plus the developer switches
// under the maker's own key.
//
// Tree values are REG_SZ texts in the settings-tree form ("2: 25"); the
// renderer reads them with Node::LoadFromRegistry. A few values are read raw
// with RegistryReadString.

#include <windows.h>

#include <map>
#include <string>

class Node;

namespace ScreensaverSettings
{
// The maker's key under HKEY_LOCAL_MACHINE and the product key below it.
extern const char* const kMakerKey;  // "Software\Quorvane"
// "Software\Quorvane\" + screensaver title.
std::string GetSettingsKey(const std::string& screensaverTitle);

// ---- tree values (all int) ---------------------------------------------------
extern const char* const kEnableMultiMonitorMode;
extern const char* const kShowBlackScreens;
extern const char* const kCurMonitor;
extern const char* const kShowFPS;
extern const char* const kGammaControl;
extern const char* const kDisableOnMouseActivate;
extern const char* const kSoundsVolumePercentage;
extern const char* const kMusicVolumePercentage;
extern const char* const kDisableSound;
extern const char* const kDisableMusic;
extern const char* const kMonitorAspectRatio;
extern const char* const kWidescreenMode;
extern const char* const kHighQualityTextures;
extern const char* const kGraphicsQuality;
extern const char* const kUseDesktopRes;
extern const char* const kModeFormat;
extern const char* const kAntialisingLevel;
extern const char* const kEnableAntialiasing;
extern const char* const kAntialiasingQualityLevel;
extern const char* const kDisableMonitorSleep;
extern const char* const kDisableAnisotropicFiltering;
extern const char* const kCameraSpeed;
extern const char* const kUsePlaylist;
extern const char* const kSoundsInWallpaper;
extern const char* const kMusicInWallpaper;
// Per-monitor values: the name with the adapter index appended ("ModeWidth0").
extern const char* const kUseDesktopResN;  // "UseDesktopRes%i"
extern const char* const kModeWidthN;
extern const char* const kModeHeightN;
extern const char* const kModeFormatN;
std::string PerMonitorName(const char* format, int adapterIndex);

// ---- raw values under the settings key ------------------------------------------
extern const char* const kLanguage;  // "3: de", "3: fr", "3: ru"; else English
extern const char* const kAppPath;
extern const char* const kPlayList;
extern const char* const kLastErrorReportTime;

// ---- developer switches under the maker's key (REG_SZ, read raw) -------------------
extern const char* const kEnableShowFPS;
extern const char* const kEnableVSync;
extern const char* const kDisableLogging;
extern const char* const kLogsRootDir;
extern const char* const kCustomFPSLimit;
extern const char* const kEnableVideoRecording;

// Reads a developer switch: true only when the value reads exactly "1".
bool IsDeveloperSwitchOn(const char* name);
// Reads a REG_SZ value under the maker's key (64-bit view on 64-bit
// Windows); false when it is missing or not a string.
bool ReadMakerValue(const char* name, std::string* text);

// The language tag of a raw Language value: "de", "fr", "ru" for exactly
// "3: de", "3: fr", "3: ru"; "en" for anything else.
std::string LanguageFromValue(const std::string& rawValue);

// The volumes (SoundsVolumePercentage, MusicVolumePercentage) are percents:
// the sounds take a stored value outside 0-100 as the nearer end of that
// range, and the stored value itself stays as it is.
constexpr int kVolumeMin = 0;
constexpr int kVolumeMax = 100;
int ClampVolume(int stored);

// Writes an int value back as REG_SZ "2: %u" under the settings key.
bool WriteIntValue(const std::string& screensaverTitle, const char* name, unsigned value);

// The int values the renderer bounds after a load: only those that index a
// list. Every other value reads as stored (a value of another type reads as 0
// through an int query).
struct ValueRange
{
    const char* pName;
    int iMin;
    int iMax;
};
// The bounded value of that name, or null when it is not bounded.
const ValueRange* FindValueRange(const std::string& name);

// The int values of the tree that FindValueRange knows (taken before a load,
// so that an out-of-range stored value can fall back to them).
std::map<std::string, int> CollectDefaults(const Node& settings);

// After a load: every bounded value stored as an int outside its range is
// replaced by its default (from CollectDefaults; a value without one is
// emptied, so that it reads as missing), with a log line naming the value.
// Returns how many values were replaced.
int ValidateSettings(Node* settings, const std::map<std::string, int>& defaults);
}  // namespace ScreensaverSettings
