/*
 * Reports that the settings dialog was used, as one screen view with a description of the system.
 * SendSettingsAnalytics leads: it respects the opt-out, has DescribeSettingsSession collect the
 * properties, adds the client id and session count, and creates the client. The client is kept in
 * a process-wide slot, so it remains available after the call.
 */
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
constexpr const char* kAppName = "Tickwell";
constexpr const char* kAppVersion = "1.0.1";

// Spaces become underscores; the present name has none and comes out unchanged.
std::string AppName()
{
    std::string name = kAppName;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}

namespace
{
// The settings program's hits go out through the shared analytics client.
class CSettingsAnalyticsClient : public ISettingsAnalyticsClient
{
public:
    // Everything in the session is handed to the client here, before a send is possible, so later
    // changes to the session object have no effect on it.
    explicit CSettingsAnalyticsClient(const SettingsAnalyticsSession& session)
        : m_Client(session.sessionCount, session.clientIdCreatedNow, session.clientId)
    {
        m_Client.SetAppName(session.appName);
        m_Client.SetAppVersion(session.appVersion);
        m_Client.SetScreenResolution(session.screenResolution);
        m_Client.SetUserLanguage(session.userLanguage);
        for (const auto& property : session.userProperties)
            m_Client.SetUserProperty(property.first, property.second);
    }
    void SendScreenView(const std::string& screenName) override { m_Client.SendScreenView(screenName); }
    void SendEvent(const std::string& name) override { m_Client.SendEvent(name); }

private:
    GoogleAnalytics4 m_Client;
};
}

std::shared_ptr<ISettingsAnalyticsClient> CreateSettingsAnalyticsClient(const SettingsAnalyticsSession& session)
{
    return std::make_shared<CSettingsAnalyticsClient>(session);
}

// Returns a reference to the slot itself, so assigning to the result replaces the client. The slot
// is empty until then, and users have to test it.
std::shared_ptr<ISettingsAnalyticsClient>& SettingsAnalyticsClient()
{
    static std::shared_ptr<ISettingsAnalyticsClient> client;
    return client;
}

// Turns the stored text into a language code: "3: de" gives "de". A failed read or any other text
// gives "en".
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

// Leaves clientId, clientIdCreatedNow and sessionCount for the caller to fill. Properties whose
// value can't be found are left out, not sent empty.
SettingsAnalyticsSession DescribeSettingsSession(const CSettingsDlg& dialog)
{
    SettingsAnalyticsSession session;
    session.appName = AppName();
    session.appVersion = kAppVersion;
    // These metrics describe the primary screen only; the others are covered by the screen_size
    // properties.
    session.screenResolution =
        FormatString("%ux%u", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    session.userLanguage = GetSettingsLanguage();
    auto& properties = session.userProperties;
    properties.emplace_back("language", GetSettingsLanguage());

    const std::string osVersion = GetOsVersionText();
    if (!osVersion.empty())
        properties.emplace_back("os_version", osVersion);

    properties.emplace_back("screen_count", FormatString("%u", dialog.GetMonitorCount()));
    for (UINT i = 0; i < dialog.GetMonitorCount(); ++i)
    {
        const RECT& r = dialog.GetMonitor(i).rect;
        // Names count from 1 but the first has no number: screen_size, screen_size2, screen_size3.
        properties.emplace_back(i == 0 ? std::string("screen_size") : FormatString("screen_size%i", i + 1),
                                FormatString("%ix%i", static_cast<int>(r.right - r.left),
                                             static_cast<int>(r.bottom - r.top)));
    }

    char country[16] = {};
    const GEOID geo = GetUserGeoID(GEOCLASS_NATION);
    // Called without a buffer it returns the size needed, final zero included. A value that
    // wouldn't fit is skipped.
    const int countrySize = GetGeoInfoA(geo, GEO_ISO2, nullptr, 0, 0);
    if (countrySize > 0 && countrySize <= static_cast<int>(sizeof(country)) &&
        GetGeoInfoA(geo, GEO_ISO2, country, countrySize, 0) > 0)
        properties.emplace_back("country", country);

    const LANGID uiLanguage = GetUserDefaultUILanguage();
    char language[16] = {};
    // For the value 0x1400 no os_language is sent.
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
    // Comes first, so that with analytics disabled no client id is requested and no session is
    // counted.
    if (IsAnalyticsDisabled())
        return;
    SettingsAnalyticsSession session = DescribeSettingsSession(dialog);
    const ClientId id = GetClientGuid();
    session.clientId = id.strId;
    session.clientIdCreatedNow = id.bCreatedNow;
    // Tested before the count is raised, so a run without an id does not use up a session number.
    if (session.clientId.empty())
        return;
    session.sessionCount = IncrementSessionCount();
    SettingsAnalyticsClient() = CreateSettingsAnalyticsClient(session);
    // The screen name comes out as "Tickwell/Settings".
    if (SettingsAnalyticsClient())
        SettingsAnalyticsClient()->SendScreenView(FormatString("%s/%s", session.appName.c_str(), "Settings"));
}
