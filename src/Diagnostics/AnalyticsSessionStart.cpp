// The renderer's analytics session start: the one part of analytics that
// needs the application object.
#include "Engine/Analytics.h"

#include "Engine/D3DApplication.h"
#include "Engine/FormatString.h"

// Creates the analytics client for the application, fills in the program, screen and system
// properties, and only then sends the first timing and screen view. Without an application or a
// client id it returns early and leaves m_pAnalytics as it was.
void StartAnalyticsSession(CD3DApplication* application)
{
    if (!application)
        return;
    const std::string buildHash = application->GetBuildHash();
    // The underscored name serves twice, as the app name and as the first part of the screen name:
    // "My Saver" leads to "My_Saver/Wallpaper".
    std::string name = application->GetApplicationName();
    for (char& c : name)
        if (c == ' ')
            c = '_';
    const std::string version = application->GetVersionString();

    const ClientId id = GetClientGuid();
    if (id.strId.empty())
        return;
    // Counted only after the id is known to exist, so a start that is given up does not use a
    // session number.
    const int sessionCount = IncrementSessionCount();
    application->m_pAnalytics = std::make_shared<GoogleAnalytics4>(sessionCount, id.bCreatedNow, id.strId);
    // The application's shared pointer is the owner; this plain pointer is good only while
    // m_pAnalytics keeps the object.
    GoogleAnalytics4* client = application->m_pAnalytics.get();

    client->SetAppName(name);
    client->SetAppVersion(ComposeAppVersion(version, buildHash));
    client->SetScreenResolution(FormatString("%ux%u", application->m_d3dpp.BackBufferWidth,
                                             application->m_d3dpp.BackBufferHeight));
    client->SetUserLanguage(application->GetLanguage());
    client->SetUserProperty("language", application->GetLanguage());
    client->SetUserProperty("is_wallpaper", application->m_bWallpaperMode ? "True" : "False");

    // The capped number is both the reported count and the bound for the index into m_Monitors.
    const DWORD monitors = application->m_dwNumMonitors < kMaxMonitors ? application->m_dwNumMonitors : kMaxMonitors;
    client->SetUserProperty("screen_count", FormatString("%u", static_cast<unsigned>(monitors)));
    for (DWORD i = 0; i < monitors; ++i)
    {
        // Screen coordinates may be negative, so the size is a difference: a screen from -1920 to
        // 0 is 1920 wide.
        const RECT& r = application->m_Monitors[i].rcMonitor;
        client->SetUserProperty(ScreenSizePropertyName(i),
                                FormatString("%ix%i", static_cast<int>(r.right - r.left),
                                             static_cast<int>(r.bottom - r.top)));
    }
    SetSystemUserProperties(client);

    application->m_strAnalyticsScreenName = name + "/" + (application->m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    // The timer value is scaled by 1000 and cut to a whole number: 2.5 is sent as 2500.
    client->SendTiming(static_cast<DWORD>(application->m_AppTimer.GetTime() * 1000.0));
    client->SendScreenView(application->m_strAnalyticsScreenName);
    application->m_dLastAnalyticsEventTime = application->m_AppTimer.GetTime();
}
