// ScreensaverSettings: value names, developer switches, the language value
// and the check of loaded values.
#include "Engine/ScreensaverSettings.h"

#include "Engine/Log.h"
#include "Engine/SettingsTree.h"
#include "Engine/SystemUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ScreensaverSettings
{
// Holds the registry names of the settings and the rules for turning stored text into usable
// values. There are two places to read from: the maker key itself, used by ReadMakerValue and the
// switches, and a key per screensaver title below it, built by GetSettingsKey. For loaded
// settings, CollectDefaults must run before the registry load and ValidateSettings after it,
// because both work on the same tree. FindValueRange decides for both which names are bounded.
const char* const kMakerKey = "Software\\Quorvane";

std::string GetSettingsKey(const std::string& screensaverTitle)
{
    return std::string(kMakerKey) + "\\" + screensaverTitle;
}

const char* const kEnableMultiMonitorMode = "EnableMultiMonitorMode";
const char* const kShowBlackScreens = "ShowBlackScreens";
const char* const kCurMonitor = "CurMonitor";
const char* const kShowFPS = "ShowFPS";
const char* const kGammaControl = "GammaControl";
const char* const kDisableOnMouseActivate = "DisableOnMouseActivate";
const char* const kSoundsVolumePercentage = "SoundsVolumePercentage";
const char* const kMusicVolumePercentage = "MusicVolumePercentage";
const char* const kDisableSound = "DisableSound";
const char* const kDisableMusic = "DisableMusic";
const char* const kMonitorAspectRatio = "MonitorAspectRatio";
const char* const kWidescreenMode = "WidescreenMode";
const char* const kHighQualityTextures = "HighQualityTextures";
const char* const kGraphicsQuality = "GraphicsQuality";
const char* const kUseDesktopRes = "UseDesktopRes";
const char* const kModeFormat = "ModeFormat";
// The spelling is part of the stored name: correcting it would stop existing values from being
// found.
const char* const kAntialisingLevel = "AntialisingLevel";
const char* const kEnableAntialiasing = "EnableAntialiasing";
const char* const kAntialiasingQualityLevel = "AntialiasingQualityLevel";
const char* const kDisableMonitorSleep = "DisableMonitorSleep";
const char* const kDisableAnisotropicFiltering = "DisableAnisotropicFiltering";
const char* const kCameraSpeed = "CameraSpeed";
const char* const kUsePlaylist = "UsePlaylist";
const char* const kSoundsInWallpaper = "SoundsInWallpaper";
const char* const kMusicInWallpaper = "MusicInWallpaper";
// This and the next three are printf formats for PerMonitorName, and each must keep exactly one
// %i.
const char* const kUseDesktopResN = "UseDesktopRes%i";
const char* const kModeWidthN = "ModeWidth%i";
const char* const kModeHeightN = "ModeHeight%i";
const char* const kModeFormatN = "ModeFormat%i";

const char* const kLanguage = "Language";
const char* const kAppPath = "AppPath";
const char* const kPlayList = "PlayList";
const char* const kLastErrorReportTime = "LastErrorReportTime";

const char* const kEnableShowFPS = "EnableShowFPS";
const char* const kEnableVSync = "EnableVSync";
const char* const kDisableLogging = "DisableLogging";
const char* const kLogsRootDir = "LogsRootDir";
const char* const kCustomFPSLimit = "CustomFPSLimit";
const char* const kEnableVideoRecording = "EnableVideoRecording";

std::string PerMonitorName(const char* format, int adapterIndex)
{
    // Adapter 1 with "ModeWidth%i" gives "ModeWidth1". The longest format here needs at most 24
    // characters with any int; snprintf would cut a longer name to 63.
    char name[64];
    snprintf(name, sizeof(name), format, adapterIndex);
    return name;
}

bool ReadMakerValue(const char* name, std::string* text)
{
    // Read into a local first, so the caller's text stays untouched when the read fails.
    std::string value;
    if (FAILED(RegistryReadString(HKEY_LOCAL_MACHINE, kMakerKey, name, &value, true)))
        return false;
    *text = value;
    return true;
}

bool IsDeveloperSwitchOn(const char* name)
{
    std::string text;
    // Only the exact text "1" counts as on; a missing value or any other text, such as "01", is
    // off.
    return ReadMakerValue(name, &text) && text == "1";
}

std::string LanguageFromValue(const std::string& rawValue)
{
    // The whole stored text is compared, prefix included: a bare "de" matches nothing and gives
    // "en".
    if (rawValue == "3: de")
        return "de";
    if (rawValue == "3: fr")
        return "fr";
    if (rawValue == "3: ru")
        return "ru";
    return "en";
}

int ClampVolume(int stored)
{
    return std::clamp(stored, kVolumeMin, kVolumeMax);
}

bool WriteIntValue(const std::string& screensaverTitle, const char* name, unsigned value)
{
    char text[32];
    // The number is stored as text behind a "2: " prefix, so 5 becomes "2: 5". The largest 32-bit
    // value takes 13 characters, well inside the buffer.
    snprintf(text, sizeof(text), "2: %u", value);
    return SUCCEEDED(RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(screensaverTitle), name, text, true));
}

namespace
{
// Every stored value reads as it is stored: a value of another type reads as
// 0 through an int query and a number without a meaning of its own keeps the
// reader's fallback. Only a value that indexes a list is bounded.
const ValueRange kRanges[] = {
    {"CurMonitor", 0, 8},
};
}  // namespace

// Matches the name exactly, including case. Null means the value has no bounds; otherwise the
// pointer is into the static table, so callers must not free it.
const ValueRange* FindValueRange(const std::string& name)
{
    for (const ValueRange& range : kRanges)
        if (name == range.pName)
            return &range;
    return nullptr;
}

std::map<std::string, int> CollectDefaults(const Node& settings)
{
    std::map<std::string, int> defaults;
    // Only bounded integers are kept, since ValidateSettings looks up no others. A bounded name
    // without an integer at this point gets no entry, and so no fallback later.
    for (const auto& [name, value] : settings.GetValues())
        if (value.GetType() == NodeValue::TYPE_INT && FindValueRange(name))
            defaults[name] = value.GetInt();
    return defaults;
}

// Repairs the tree in place and returns how many values it replaced. Names without a range and
// values that are not integers are left alone.
int ValidateSettings(Node* settings, const std::map<std::string, int>& defaults)
{
    int replaced = 0;
    for (const auto& [name, value] : settings->GetValues())
    {
        const ValueRange* range = FindValueRange(name);
        if (!range || value.GetType() != NodeValue::TYPE_INT)
            continue;
        // Both ends are allowed: for CurMonitor 0 and 8 pass, while -1 and 9 are replaced.
        if (value.GetInt() >= range->iMin && value.GetInt() <= range->iMax)
            continue;
        auto fallback = defaults.find(name);
        // The name comes from the tree being walked, so this reaches an existing entry and adds
        // none during the loop.
        NodeValue& stored = settings->Get(name);
        if (fallback != defaults.end())
        {
            LogPrintf("Warning: setting \"%s\" is out of range; using its default %i\n", name.c_str(),
                      fallback->second);
            // The default is stored without a range check of its own, so whoever sets it must keep
            // it within bounds.
            stored = NodeValue(fallback->second);
        }
        else
        {
            LogPrintf("Warning: setting \"%s\" is out of range; ignoring it\n", name.c_str());
            // With no default collected, the name stays in the tree but its value is reset to an
            // empty-constructed NodeValue.
            stored = NodeValue();
        }
        ++replaced;
    }
    return replaced;
}
}  // namespace ScreensaverSettings
