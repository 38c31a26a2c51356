#pragma once
// Usage analytics: the client that turns the program's events into hits of
// the Google Analytics 4 collection protocol, the installation's client id
// and session count, the switch that turns analytics off and the renderer's
// session start.
//
// GoogleAnalytics4 and the registry helpers depend on nothing of the
// renderer, so the settings program builds the same code; only
// StartAnalyticsSession needs the application object.

#include "Engine/AsyncHttpClient.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>

class CD3DApplication;

// The parameters of one event, ordered byte-wise by name.
using AnalyticsEventParams = std::map<std::string, std::string>;

// Where hits go and what identifies the analytics property. The values are
// settings (REG_SZ under HKLM "Software\Quorvane": AnalyticsMeasurementId,
// AnalyticsHost, AnalyticsOrigin) so that no build carries them fixed; the
// defaults are the shipped values. None of them is ever logged.
struct AnalyticsConfig
{
    std::string strMeasurementId;
    std::string strHost;
    std::string strOrigin;  // https origin of the maker's web site ("Origin" header)
    bool bSecure = true;
    INTERNET_PORT wPort = 0;  // 0: the scheme's port
};
AnalyticsConfig DefaultAnalyticsConfig();
// Read from the analytics key (SetAnalyticsRegistryKey).
AnalyticsConfig ReadAnalyticsConfig();
AnalyticsConfig ReadAnalyticsConfigAt(HKEY root, const std::string& path);

// The value encoding of a hit: RFC 3986's unreserved bytes stay, every other
// byte becomes "%" and two upper-case hex digits.
std::string PercentEncode(const std::string& value);
// True for a non-empty text of ASCII decimal digits only.
bool IsDecimalText(const std::string& text);

class GoogleAnalytics4
{
public:
    // The usual client: the transport is made here from the stored settings.
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId);
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId, const AnalyticsConfig& config);
    // With a transport of the caller's (a test's recorder); it must not be null.
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId, const AnalyticsConfig& config,
                     std::unique_ptr<CAsyncHttpClient> http);
    // Sends "end". The transport is not closed: its WinINet session lives
    // until the process ends and the request may still be in flight.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    // "supportSession" (the keep-alive) goes out as "page_view".
    void SendEvent(const std::string& name);
    void SendEvent(const std::string& name, AnalyticsEventParams params);
    void SendScreenView(const std::string& screen);
    void SendTiming(DWORD milliseconds);

    void SetScreenResolution(const std::string& text);
    void SetUserLanguage(const std::string& text);
    void SetAppName(const std::string& text);
    void SetAppVersion(const std::string& text);
    void SetUserProperty(const std::string& name, const std::string& value);

    std::string GetUserAgent() const;
    void BuildRequestHeaders();

    // The query of the next hit of an event (what SendEvent posts behind
    // "/g/collect?"); it advances the hit state exactly as sending does.
    std::string BuildHitQuery(const std::string& name, AnalyticsEventParams params);

    CAsyncHttpClient* GetHttpClient() const { return m_pHttp.get(); }
    int GetSessionId() const { return m_iSessionId; }
    const std::string& GetCurrentPage() const { return m_strCurrentPage; }

    // The millisecond clock of the hit timing (timeGetTime); tests set their own.
    using ClockFunction = DWORD (*)();
    static ClockFunction s_pfnClock;
    // Makes the transport of the clients built from settings; null: a
    // CAsyncHttpClient. Tests record the hits with their own.
    using TransportFactory = std::unique_ptr<CAsyncHttpClient> (*)(const AnalyticsConfig& config);
    static TransportFactory s_pfnMakeTransport;

private:
    void Init(int sessionCount, bool firstVisit, const std::string& clientId);

    std::unique_ptr<CAsyncHttpClient> m_pHttp;
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName = "undefined";
    DWORD m_dwLastHitTime = 0;
    std::string m_strCurrentPage;
    int m_iSessionCount = 0;
    int m_iSessionId = 0;
    int m_iHitCounter = 0;
    bool m_bFirstVisit = false;
    std::map<std::string, std::string> m_UserProperties;
    AnalyticsConfig m_Config;
};

// ---- the installation's analytics values (HKLM "Software\Quorvane") --------

struct ClientId
{
    std::string strId;
    bool bCreatedNow = false;
};

// The key that holds ClientGuid, SessionCount, DisableAnalytics and the
// analytics settings; tests point it at a key of their own.
void SetAnalyticsRegistryKey(HKEY root, const std::string& path);
HKEY GetAnalyticsRegistryRoot();
const std::string& GetAnalyticsRegistryKey();

// True when the string value DisableAnalytics can be read (64-bit view),
// whatever it holds; a value of another type does not count.
bool IsAnalyticsDisabled();
bool IsAnalyticsDisabledAt(HKEY root, const std::string& path);

// ClientGuid, created and stored when missing. An id that cannot be stored
// comes back empty.
ClientId GetClientGuid();
// SessionCount plus one (1 when missing or not all digits), stored back.
int IncrementSessionCount();
// A new GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string FormatGuid();
// "major.minor" of the registry's Windows version, else CurrentVersion, else
// "Unknown".
std::string GetWindowsVersionString();

// ---- the machine properties both programs report ---------------------------

// "os_version", "country" and "os_language", each only when the system
// tells it.
void SetSystemUserProperties(GoogleAnalytics4* client);
// The ISO 639 code of a UI language; empty for 0x1400 or an unknown one.
std::string GetUiLanguageCode(LANGID language);
// The application version reported: version, ".", the build hash after its
// last "_" (the whole hash without one).
std::string ComposeAppVersion(const std::string& version, const std::string& buildHash);
// "screen_size" for the first monitor, "screen_size%i" (index + 1) for the others.
std::string ScreenSizePropertyName(unsigned index);

// Opens the run's analytics session for the renderer (called by the
// framework after the device exists, unless analytics are disabled).
void StartAnalyticsSession(CD3DApplication* application);
