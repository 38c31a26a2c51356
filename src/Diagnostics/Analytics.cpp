// The analytics client: events into Google Analytics 4 collection hits.
#include "Engine/Analytics.h"

#include "Engine/SystemUtils.h"

#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>

namespace
{
// The shipped values; each can be replaced by its setting.
const char* const kDefaultMeasurementId = "G-TW3D4Q7K2M";
const char* const kDefaultHost = "www.google-analytics.com";
const char* const kDefaultOrigin = "https://www.quorvane.com";
const char* const kInitialHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// Milliseconds since Windows started, wrapping to 0 after 2^32 ms, about 49.7 days.
DWORD SystemClock()
{
    return timeGetTime();
}
}

GoogleAnalytics4::ClockFunction GoogleAnalytics4::s_pfnClock = SystemClock;
// While this is null, or when the factory returns null, the constructor builds a CAsyncHttpClient
// itself.
GoogleAnalytics4::TransportFactory GoogleAnalytics4::s_pfnMakeTransport = nullptr;

AnalyticsConfig DefaultAnalyticsConfig()
{
    AnalyticsConfig config;
    config.strMeasurementId = kDefaultMeasurementId;
    config.strHost = kDefaultHost;
    config.strOrigin = kDefaultOrigin;
    return config;
}

// Starts from the shipped values and replaces each one only if its read returns S_OK with
// non-empty text, so a missing or blank entry keeps the default.
AnalyticsConfig ReadAnalyticsConfigAt(HKEY root, const std::string& path)
{
    AnalyticsConfig config = DefaultAnalyticsConfig();
    std::string value;
    if (RegistryReadString(root, path, "AnalyticsMeasurementId", &value, true) == S_OK && !value.empty())
        config.strMeasurementId = value;
    value.clear();
    if (RegistryReadString(root, path, "AnalyticsHost", &value, true) == S_OK && !value.empty())
        config.strHost = value;
    value.clear();
    if (RegistryReadString(root, path, "AnalyticsOrigin", &value, true) == S_OK && !value.empty())
        config.strOrigin = value;
    return config;
}

AnalyticsConfig ReadAnalyticsConfig()
{
    return ReadAnalyticsConfigAt(GetAnalyticsRegistryRoot(), GetAnalyticsRegistryKey());
}

// Keeps the unreserved URL characters and writes each other byte as % and two hex digits: "a b"
// becomes "a%20b". The loop variable is unsigned so that bytes above 127 index the table
// correctly: 0xC3 gives 12 and 3, hence "%C3".
std::string PercentEncode(const std::string& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value)
    {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Accepts digits only: "42" passes, while "-1", "1.5" and the empty string do not. BuildHitQuery
// picks the prefix of a field by this test.
bool IsDecimalText(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId)
    : GoogleAnalytics4(sessionCount, firstVisit, clientId, ReadAnalyticsConfig())
{
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                                   const AnalyticsConfig& config)
    : m_Config(config)
{
    // The user agent is asked before the names are set: its fallback is
    // "undefined/".
    if (s_pfnMakeTransport)
        m_pHttp = s_pfnMakeTransport(config);
    if (!m_pHttp)
        m_pHttp = std::make_unique<CAsyncHttpClient>(GetUserAgent().c_str());
    m_pHttp->SetSecure(config.bSecure);
    m_pHttp->SetPort(config.wPort);
    m_pHttp->SetHost(config.strHost.c_str());
    // These headers serve until SetAppName or SetAppVersion builds the full set.
    m_pHttp->SetHeaders(kInitialHeaders);
    Init(sessionCount, firstVisit, clientId);
}

// Uses the given client as it is: host, port, security and headers are not set here, so the caller
// must have done that. With a null client hits are still built but not sent.
GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                                   const AnalyticsConfig& config, std::unique_ptr<CAsyncHttpClient> http)
    : m_pHttp(std::move(http)), m_Config(config)
{
    Init(sessionCount, firstVisit, clientId);
}

void GoogleAnalytics4::Init(int sessionCount, bool firstVisit, const std::string& clientId)
{
    m_strClientId = clientId;
    // Every hit starts with this text. The two ids are inserted without PercentEncode, so they
    // must already be fit for a URL.
    m_strBaseQuery = "v=2&tid=" + m_Config.strMeasurementId + "&cid=" + clientId + "&seg=1";
    m_iSessionCount = sessionCount;
    m_bFirstVisit = firstVisit;
    m_iHitCounter = 0;
    m_iSessionId = std::rand() % 1000000001;
    // The first hit reports the time since this point as its engagement time.
    m_dwLastHitTime = s_pfnClock();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    SendEvent("end", AnalyticsEventParams());
    // The transport keeps its WinINet handles open for the rest of the
    // process: the "end" request is still under way.
    (void)m_pHttp.release();
}

// Only this overload renames "supportSession"; the one with parameters sends the name as given.
void GoogleAnalytics4::SendEvent(const std::string& name)
{
    SendEvent(name == "supportSession" ? std::string("page_view") : name, AnalyticsEventParams());
}

void GoogleAnalytics4::SendEvent(const std::string& name, AnalyticsEventParams params)
{
    // The whole event travels in the query string; the request body stays empty.
    const std::string path = "/g/collect?" + BuildHitQuery(name, std::move(params));
    if (m_pHttp)
        m_pHttp->SendRequest("POST", path.c_str(), "", "Application");
}

// Builds the query and also advances the session state: it uses up the first-visit flag, raises
// the hit counter and restarts the engagement time. Call it exactly once for each hit sent.
std::string GoogleAnalytics4::BuildHitQuery(const std::string& name, AnalyticsEventParams params)
{
    std::string query = m_strBaseQuery;
    params["session_id"] = std::to_string(m_iSessionId);
    const DWORD now = s_pfnClock();
    // Unsigned subtraction stays right across a wrap of the clock: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    params["engagement_time_msec"] = std::to_string(static_cast<DWORD>(now - m_dwLastHitTime));
    m_dwLastHitTime = s_pfnClock();

    std::map<std::string, std::string> q;
    if (m_bFirstVisit)
    {
        q["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // The first hit carries _ss=1 and _s=1, the second only _s=2.
    if (m_iHitCounter == 0)
    {
        q["_ss"] = "1";
        m_iHitCounter = 1;
    }
    else
        ++m_iHitCounter;
    q["sct"] = std::to_string(m_iSessionCount);
    q["_s"] = std::to_string(m_iHitCounter);
    q["_p"] = std::to_string(std::rand() % 2147483648LL);
    q["en"] = name;

    // A page view updates the remembered page, which this and later hits carry as dl and dt. Its
    // parameters are not copied into the query themselves.
    if (name == "page_view")
    {
        auto location = params.find("page_location");
        if (location != params.end())
            m_strCurrentPage = location->second;
    }
    else
    {
        // The reserved names are tested first because session_id and the engagement time are
        // decimal too and would otherwise become epn. fields. Of the rest, value=250 becomes
        // epn.value=250 and mode=full becomes ep.mode=full.
        for (const auto& [key, value] : params)
        {
            if (key == "engagement_time_msec")
                q["_et"] = value;
            else if (key == "session_id")
                q["sid"] = value;
            else if (key == "debug_mode")
                q["_dbg"] = "1";
            else if (IsDecimalText(value))
                q["epn." + key] = value;
            else
                q["ep." + key] = value;
        }
    }
    if (!m_strCurrentPage.empty())
    {
        q["dl"] = m_strCurrentPage;
        q["dt"] = m_strCurrentPage;
    }
    for (const auto& [key, value] : m_UserProperties)
        q[(IsDecimalText(value) ? "upn." : "up.") + key] = value;

    // Fields come out sorted by key, after the base query. Only values are encoded, so the names
    // of parameters and user properties must be fit for a URL.
    for (const auto& [key, value] : q)
        query += "&" + key + "=" + PercentEncode(value);
    return query;
}

void GoogleAnalytics4::SendScreenView(const std::string& screen)
{
    AnalyticsEventParams params;
    params["page_location"] = screen;
    params["page_title"] = screen;
    // The page view goes first because it stores the page that the ScreenView event then reports.
    SendEvent("page_view", params);
    SendEvent("ScreenView", params);
}

void GoogleAnalytics4::SendTiming(DWORD milliseconds)
{
    AnalyticsEventParams params;
    params["value"] = std::to_string(milliseconds);
    SendEvent("timing", params);
}

void GoogleAnalytics4::SetScreenResolution(const std::string& text)
{
    m_strScreenResolution = text;
    // Hits built from now on carry the field; the text is added unencoded.
    m_strBaseQuery += "&sr=" + text;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& text)
{
    m_strUserLanguage = text;
    m_strBaseQuery += "&ul=" + text;
}

void GoogleAnalytics4::SetAppName(const std::string& text)
{
    m_strAppName = text;
    SetUserProperty("app_name", text);
    // The headers are rebuilt because the fallback user agent contains the name and version.
    BuildRequestHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& text)
{
    m_strAppVersion = text;
    SetUserProperty("app_version", text);
    BuildRequestHeaders();
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    // Replaces an earlier value of the same name; every later hit carries the property.
    m_UserProperties[name] = value;
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    char agent[1024] = {};
    DWORD size = sizeof(agent);
    if (SUCCEEDED(ObtainUserAgentString(0, agent, &size)))
    {
        // Guarantees a terminated string even if the agent fills the buffer.
        agent[sizeof(agent) - 1] = '\0';
        return agent;
    }
    return m_strAppName + "/" + m_strAppVersion;
}

void GoogleAnalytics4::BuildRequestHeaders()
{
    if (!m_pHttp)
        return;
    // The zero Content-Length matches the empty body that SendEvent passes.
    const std::string headers = "User-Agent: " + GetUserAgent() +
                                "\n"
                                "Content-Length: 0\n"
                                "Content-Type: text/plain; charset=utf-8\n"
                                "Origin: " +
                                m_Config.strOrigin +
                                "\n"
                                "sec-fetch-site: cross-site\n"
                                "sec-fetch-mode: no-cors\n"
                                "sec-fetch-dest: empty\n"
                                "Connection: close\n";
    m_pHttp->SetHeaders(headers.c_str());
}
