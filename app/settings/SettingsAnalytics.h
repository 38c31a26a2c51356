#pragma once
// Usage analytics of the settings program: one session each time the
// settings dialog opens, with the machine's properties and the screen view
// "<application>/Settings"; the dialog's web link sends one more event.
//
// Every hit goes through ISettingsAnalyticsClient, made by
// CreateSettingsAnalyticsClient over the analytics client the renderer uses
// too; tests replace the transport through that client's own seams.

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSettingsDlg;

// What a session of the settings program tells the analytics client.
struct SettingsAnalyticsSession
{
    std::string clientId;
    bool clientIdCreatedNow = false;
    int sessionCount = 0;
    std::string appName;
    std::string appVersion;
    std::string screenResolution;
    std::string userLanguage;
    // User properties in the order they were set ("language", "os_version",
    // "screen_count", "screen_size", "screen_size2", ..., "country",
    // "os_language").
    std::vector<std::pair<std::string, std::string>> userProperties;
};

class ISettingsAnalyticsClient
{
public:
    virtual ~ISettingsAnalyticsClient() = default;
    virtual void SendScreenView(const std::string& screenName) = 0;
    virtual void SendEvent(const std::string& name) = 0;
};

// The client for a session.
std::shared_ptr<ISettingsAnalyticsClient> CreateSettingsAnalyticsClient(const SettingsAnalyticsSession& session);

// The process-wide client; null until SendSettingsAnalytics made one.
std::shared_ptr<ISettingsAnalyticsClient>& SettingsAnalyticsClient();

// "de", "fr" or "ru" for the exact stored texts "3: de", "3: fr", "3: ru";
// "en" otherwise.
std::string GetSettingsLanguage();

// Builds the session's properties from the dialog's monitor list (no
// registry writes).
SettingsAnalyticsSession DescribeSettingsSession(const CSettingsDlg& dialog);
// Unless analytics are disabled: client id, session count, the session's
// properties, the client and its screen view.
void SendSettingsAnalytics(const CSettingsDlg& dialog);
