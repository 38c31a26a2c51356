// ScreensaverSettings: value names, developer switches, the language value
// and the check of loaded values.
#include "Engine/ScreensaverSettings.h"

#include "Engine/Log.h"
#include "Engine/SettingsTree.h"
#include "Engine/SystemUtils.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace ScreensaverSettings
{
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
const char* const kAntialisingLevel = "AntialisingLevel";
const char* const kEnableAntialiasing = "EnableAntialiasing";
const char* const kAntialiasingQualityLevel = "AntialiasingQualityLevel";
const char* const kDisableMonitorSleep = "DisableMonitorSleep";
const char* const kDisableAnisotropicFiltering = "DisableAnisotropicFiltering";
const char* const kCameraSpeed = "CameraSpeed";
const char* const kUsePlaylist = "UsePlaylist";
const char* const kSoundsInWallpaper = "SoundsInWallpaper";
const char* const kMusicInWallpaper = "MusicInWallpaper";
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
    char name[64];
    snprintf(name, sizeof(name), format, adapterIndex);
    return name;
}

bool ReadMakerValue(const char* name, std::string* text)
{
    std::string value;
    if (FAILED(RegistryReadString(HKEY_LOCAL_MACHINE, kMakerKey, name, &value, true)))
        return false;
    *text = value;
    return true;
}

bool IsDeveloperSwitchOn(const char* name)
{
    std::string text;
    return ReadMakerValue(name, &text) && text == "1";
}

std::string LanguageFromValue(const std::string& rawValue)
{
    if (rawValue == "3: de")
        return "de";
    if (rawValue == "3: fr")
        return "fr";
    if (rawValue == "3: ru")
        return "ru";
    return "en";
}

bool WriteIntValue(const std::string& screensaverTitle, const char* name, unsigned value)
{
    char text[32];
    snprintf(text, sizeof(text), "2: %u", value);
    return SUCCEEDED(RegistryWriteString(HKEY_LOCAL_MACHINE, GetSettingsKey(screensaverTitle), name, text, true));
}

namespace
{
constexpr int kAny = INT_MIN;
constexpr int kAll = INT_MAX;

// The int values the renderer reads. Switches take any int (non-zero is
// on); values with a meaning per number are bounded.
const ValueRange kRanges[] = {
    {"EnableMultiMonitorMode", kAny, kAll, false},
    {"ShowBlackScreens", kAny, kAll, false},
    {"CurMonitor", 0, 8, false},
    {"ShowFPS", kAny, kAll, false},
    {"GammaControl", 0, 100, false},
    {"DisableOnMouseActivate", kAny, kAll, false},
    {"SoundsVolumePercentage", 0, 100, false},
    {"MusicVolumePercentage", 0, 100, false},
    {"DisableSound", kAny, kAll, false},
    {"DisableMusic", kAny, kAll, false},
    {"MonitorAspectRatio", 0, 5, false},
    {"WidescreenMode", kAny, kAll, false},
    {"HighQualityTextures", kAny, kAll, false},
    {"GraphicsQuality", 0, 4, false},
    {"AntialisingLevel", 0, 16, false},
    {"EnableAntialiasing", kAny, kAll, false},
    {"AntialiasingQualityLevel", 0, 255, false},
    {"DisableMonitorSleep", kAny, kAll, false},
    {"DisableAnisotropicFiltering", kAny, kAll, false},
    {"CameraSpeed", 0, 4, false},
    {"UsePlaylist", kAny, kAll, false},
    {"SoundsInWallpaper", kAny, kAll, false},
    {"MusicInWallpaper", kAny, kAll, false},
    {"UseDesktopRes", kAny, kAll, true},
    {"ModeWidth", 0, 16384, true},
    {"ModeHeight", 0, 16384, true},
    {"ModeFormat", 0, 200, true},
};

bool IsDecimal(const std::string& text)
{
    if (text.empty() || text.size() > 3)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
}  // namespace

const ValueRange* FindValueRange(const std::string& name)
{
    for (const ValueRange& range : kRanges)
    {
        const size_t length = std::strlen(range.pName);
        if (!range.bPerMonitor)
        {
            if (name == range.pName)
                return &range;
        }
        else if (name.compare(0, length, range.pName) == 0 && IsDecimal(name.substr(length)))
            return &range;
    }
    return nullptr;
}

std::map<std::string, int> CollectDefaults(const Node& settings)
{
    std::map<std::string, int> defaults;
    for (const auto& [name, value] : settings.GetValues())
        if (value.GetType() == NodeValue::TYPE_INT && FindValueRange(name))
            defaults[name] = value.GetInt();
    return defaults;
}

int ValidateSettings(Node* settings, const std::map<std::string, int>& defaults)
{
    int replaced = 0;
    for (const auto& [name, value] : settings->GetValues())
    {
        const ValueRange* range = FindValueRange(name);
        const int type = value.GetType();
        if (!range || type == NodeValue::TYPE_EMPTY || type == NodeValue::TYPE_NODE)
            continue;
        const bool wrongType = type != NodeValue::TYPE_INT;
        if (!wrongType && value.GetInt() >= range->iMin && value.GetInt() <= range->iMax)
            continue;
        const char* problem = wrongType ? "is not an int" : "is out of range";
        auto fallback = defaults.find(name);
        NodeValue& stored = settings->Get(name);
        if (fallback != defaults.end())
        {
            LogPrintf("Warning: setting \"%s\" %s; using its default %i\n", name.c_str(), problem, fallback->second);
            stored = NodeValue(fallback->second);
        }
        else
        {
            LogPrintf("Warning: setting \"%s\" %s; ignoring it\n", name.c_str(), problem);
            stored = NodeValue();
        }
        ++replaced;
    }
    return replaced;
}
}  // namespace ScreensaverSettings
