#include "SettingsAnalytics.h"

#include "AdapterList.h"
#include "SettingsDlg.h"
#include "SettingsProgram.h"

#include "Engine/Analytics.h"
#include "Engine/FormatString.h"
#include "Engine/SystemUtils.h"

#include <objbase.h>

#include <algorithm>

namespace
{
constexpr const char* kAnalyticsKey = "Software\\Quorvane";
constexpr const char* kAppName = "Tickwell";
constexpr const char* kAppVersion = "1.0.1";

std::string AppName()
{
    std::string name = kAppName;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

bool IsAllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}

std::shared_ptr<ISettingsAnalyticsClient> CreateSettingsAnalyticsClient(const SettingsAnalyticsSession&)
{
    return nullptr;
}

std::shared_ptr<ISettingsAnalyticsClient>& SettingsAnalyticsClient()
{
    static std::shared_ptr<ISettingsAnalyticsClient> client;
    return client;
}

std::string GetSettingsLanguage()
{
    std::string text;
    if (FAILED(RegistryReadString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "Language", &text, true)))
        return "en";
    if (text == "3: de")
        return "de";
    if (text == "3: fr")
        return "fr";
    if (text == "3: ru")
        return "ru";
    return "en";
}

std::pair<std::string, bool> LoadClientGuid()
{
    std::string id;
    if (SUCCEEDED(RegistryReadString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "ClientGuid", &id, true)))
        return {id, false};
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return {std::string(), false};
    id = FormatString("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
                      guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                      guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    if (FAILED(RegistryWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "ClientGuid", id, true)))
        return {std::string(), false};
    return {id, true};
}

int CountSettingsSession()
{
    std::string text;
    int count = 1;
    if (SUCCEEDED(RegistryReadString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "SessionCount", &text, true)) &&
        IsAllDigits(text))
    {
        // A count beyond the signed 32-bit range starts again at 1.
        const unsigned long long stored = text.size() > 10 ? ~0ull : std::stoull(text);
        count = stored < 0x7FFFFFFFull ? static_cast<int>(stored) + 1 : 1;
    }
    RegistryWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, "SessionCount", FormatString("%i", count), true);
    return count;
}

SettingsAnalyticsSession DescribeSettingsSession(const CSettingsDlg& dialog)
{
    SettingsAnalyticsSession session;
    session.appName = AppName();
    session.appVersion = kAppVersion;
    session.screenResolution =
        FormatString("%ux%u", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    session.userLanguage = GetSettingsLanguage();
    auto& properties = session.userProperties;
    properties.emplace_back("language", GetSettingsLanguage());

    OSVERSIONINFOA version = {};
    if (GetOsVersionInfo(&version))
        properties.emplace_back("os_version", FormatString("%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                                                           static_cast<int>(version.dwMinorVersion),
                                                           static_cast<int>(version.dwBuildNumber)));

    properties.emplace_back("screen_count", FormatString("%u", dialog.GetMonitorCount()));
    for (UINT i = 0; i < dialog.GetMonitorCount(); ++i)
    {
        const RECT& r = dialog.GetMonitor(i).rect;
        properties.emplace_back(i == 0 ? std::string("screen_size") : FormatString("screen_size%i", i + 1),
                                FormatString("%ix%i", static_cast<int>(r.right - r.left),
                                             static_cast<int>(r.bottom - r.top)));
    }

    char country[16] = {};
    const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
    const int countrySize = GetGeoInfoA(geo, GEO_ISO2, nullptr, 0, 0);
    if (countrySize > 0 && countrySize <= static_cast<int>(sizeof(country)) &&
        GetGeoInfoA(geo, GEO_ISO2, country, countrySize, 0) > 0)
        properties.emplace_back("country", country);

    const LANGID uiLanguage = GetUserDefaultUILanguage();
    char language[16] = {};
    if (uiLanguage != 0x1400)
    {
        const LCID locale = MAKELCID(uiLanguage, SORT_DEFAULT);
        const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
        if (size > 0 && size <= static_cast<int>(sizeof(language)) &&
            GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language, size) > 0)
            properties.emplace_back("os_language", language);
    }
    return session;
}

void SendSettingsAnalytics(const CSettingsDlg& dialog)
{
    if (IsAnalyticsDisabled())
        return;
    SettingsAnalyticsSession session = DescribeSettingsSession(dialog);
    std::tie(session.clientId, session.clientIdCreatedNow) = LoadClientGuid();
    if (session.clientId.empty())
        return;
    session.sessionCount = CountSettingsSession();
    SettingsAnalyticsClient() = CreateSettingsAnalyticsClient(session);
    if (SettingsAnalyticsClient())
        SettingsAnalyticsClient()->SendScreenView(FormatString("%s/%s", session.appName.c_str(), "Settings"));
}
