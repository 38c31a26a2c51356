// CScreensaverApp: reading the settings, the start-up copies into the
// framework, the framework's start-up hook, the language and the localised
// texts.
#include "Engine/ScreensaverApp.h"

#include "Engine/Localization.h"
#include "Engine/Log.h"
#include "Engine/ScreensaverSettings.h"
#include "Engine/SystemUtils.h"

using namespace ScreensaverSettings;

// Builds the settings in layers, hands them to the framework's fields and picks the language of
// the texts. ReadSettings writes the built-in defaults first, loads the registry over them and
// then checks the result. CopySettingsToFramework only reads m_Settings, so it sees stored values
// only after a ReadSettings call. The language takes its own path: it is read straight from the
// registry when the first text is asked for.
void CScreensaverApp::RegisterDefaultSettings()
{
    m_Settings.Get(kEnableMultiMonitorMode) = NodeValue(1);
    m_Settings.Get(kShowBlackScreens) = NodeValue(1);
    m_Settings.Get(kShowFPS) = NodeValue(0);
    m_Settings.Get(kGammaControl) = NodeValue(50);
    m_Settings.Get(kDisableOnMouseActivate) = NodeValue(1);
    m_Settings.Get(kSoundsVolumePercentage) = NodeValue(100);
    m_Settings.Get(kMusicVolumePercentage) = NodeValue(100);
    m_Settings.Get(kDisableSound) = NodeValue(0);
    m_Settings.Get(kDisableMusic) = NodeValue(0);
    m_Settings.Get(kMonitorAspectRatio) = NodeValue(4);
    m_Settings.Get(kWidescreenMode) = NodeValue(0);
    m_Settings.Get(kHighQualityTextures) = NodeValue(1);
}

int CScreensaverApp::ReadSettings()
{
    LogPrintf("Reading m_Settings\n");
    RegisterDefaultSettings();
    // RegisterDefaultSettings does not set this name, so a value found here was in the tree before
    // this read.
    if (m_Settings.HasValue(kGraphicsQuality, NodeValue::TYPE_INT))
        LogPrintf("Autodetected graphics quality: %i\n", m_Settings.Get(kGraphicsQuality).GetInt());

    std::string key = GetSettingsKey(m_strScreensaverTitle);
    // The key starts with 18 characters of fixed path, so a title of up to 181 characters fits and
    // a longer one is cut.
    if (key.size() > 199)
        key.resize(199);
    // A stored value that would index past its list falls back to the default.
    const std::map<std::string, int> defaults = CollectDefaults(m_Settings);
    // The defaults had to be collected before this call, which loads into the same tree. A failed
    // load is only logged, and the method still returns 0.
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, key))
        LogPrintf("Warning: Can't load m_Settings!\n");
    ValidateSettings(&m_Settings, defaults);
    return 0;
}

void CScreensaverApp::CopySettingsToFramework()
{
    m_iSelectedAdapter = m_Settings.Get(kCurMonitor).GetInt();
    m_bMultiHead = m_Settings.Get(kEnableMultiMonitorMode).GetInt() != 0;
    m_bWindowOnEveryMonitor = m_Settings.Get(kShowBlackScreens).GetInt() != 0;
    // An integer under this name takes priority: it selects mode 2 and brings its own level.
    // Otherwise the enable switch can select mode 1, and the mode keeps its earlier value when the
    // switch is 0.
    if (m_Settings.HasValue(kAntialisingLevel, NodeValue::TYPE_INT))
    {
        m_iAntialiasingMode = 2;
        m_iAntialiasingLevel = m_Settings.Get(kAntialisingLevel).GetInt();
    }
    else
    {
        if (m_Settings.Get(kEnableAntialiasing).GetInt() != 0)
            m_iAntialiasingMode = 1;
        m_iAntialiasingLevel = m_Settings.Get(kAntialiasingQualityLevel).GetInt();
    }
    // This only switches the field on; a stored 0 leaves it as it was.
    if (m_Settings.Get(kDisableMonitorSleep).GetInt() != 0)
        m_iDisableMonitorSleep = 1;
}

HRESULT CScreensaverApp::InitApplication()
{
    ReadSettings();
    if (m_Settings.HasValue(kGraphicsQuality, NodeValue::TYPE_INT))
        LogPrintf("Setting graphics quality: %i\n", m_Settings.Get(kGraphicsQuality).GetInt());

    // The cast drops the fraction before the test: 0.5 becomes 0 and means full screen, 1.0 means
    // windowed. Wallpaper mode is tested afterwards so that it overrides this.
    m_bWindowed = static_cast<int>(*m_Tuning.GetFloat("Windowed", 0.0f)) != 0;
    if (m_bWallpaperMode)
    {
        LogPrintf("Switching to windowed mode\n");
        m_bWindowed = true;
    }
    // Uses the adapter field as it stands: this method does not call CopySettingsToFramework, so a
    // stored monitor counts only if that ran earlier.
    SetupDisplayModes(static_cast<DWORD>(m_iSelectedAdapter));
    return 0;
}

std::string CScreensaverApp::GetLanguage()
{
    std::string raw;
    // The result is not checked, because LanguageFromValue turns text it does not know into
    // English.
    RegistryReadString(HKEY_LOCAL_MACHINE, GetSettingsKey(m_strScreensaverTitle), kLanguage, &raw, true);
    return LanguageFromValue(raw);
}

void CScreensaverApp::SelectTextLanguage()
{
    // The language is chosen at the first text and stays for the life of
    // the application.
    if (m_bTextLanguageSelected)
        return;
    // Set before the calls below, so a text asked for while they run does not start the selection
    // again.
    m_bTextLanguageSelected = true;
    g_Localization.SelectLanguage(GetLanguage());
    g_Localization.SelectTextBlock("Screensaver");
}

std::string CScreensaverApp::GetLocalizedText(const std::string& text)
{
    // Must come before the lookup, or the first text would be translated with no language chosen.
    SelectTextLanguage();
    return Translate(text);
}

std::wstring CScreensaverApp::GetLocalizedTextW(const std::string& text)
{
    SelectTextLanguage();
    return TranslateWide(text);
}
