#pragma once
// Helpers of the analytics tests: a transport that records the requests it
// is given, a fixed millisecond clock and the analytics key moved to a test
// key for the life of a fixture.

#include "Engine/Analytics.h"

#include "TestRegistryKey.h"

#include <memory>
#include <string>
#include <vector>

struct RecordedRequest
{
    std::string strVerb, strPath, strBody, strReferrer;
};

// The requests of every recorder made while it is installed.
inline std::vector<RecordedRequest>& RecordedRequests()
{
    static std::vector<RecordedRequest> requests;
    return requests;
}

class CRecordingHttpClient : public CAsyncHttpClient
{
public:
    CRecordingHttpClient() : CAsyncHttpClient("recorder") {}
    bool SendRequest(const char* verb, const char* path, const char* body, const char* referrer) override
    {
        RecordedRequests().push_back({verb ? verb : "", path ? path : "", body ? body : "(null)",
                                      referrer ? referrer : "(null)"});
        return true;
    }
};

inline DWORD& FakeNow()
{
    static DWORD now = 0;
    return now;
}

// Installs the recorder and the fake clock, and points the analytics key at
// a test key of the given name; everything is put back afterwards.
class CAnalyticsTestScope
{
public:
    explicit CAnalyticsTestScope(const std::string& keyName) : m_Key(HKEY_LOCAL_MACHINE, keyName)
    {
        RecordedRequests().clear();
        FakeNow() = 1000;
        m_pfnOldClock = GoogleAnalytics4::s_pfnClock;
        GoogleAnalytics4::s_pfnClock = [] { return FakeNow(); };
        GoogleAnalytics4::s_pfnMakeTransport = [](const AnalyticsConfig&) -> std::unique_ptr<CAsyncHttpClient> {
            return std::make_unique<CRecordingHttpClient>();
        };
        m_hOldRoot = GetAnalyticsRegistryRoot();
        m_strOldKey = GetAnalyticsRegistryKey();
        SetAnalyticsRegistryKey(HKEY_LOCAL_MACHINE, m_Key.Path());
    }
    ~CAnalyticsTestScope()
    {
        SetAnalyticsRegistryKey(m_hOldRoot, m_strOldKey);
        GoogleAnalytics4::s_pfnMakeTransport = nullptr;
        GoogleAnalytics4::s_pfnClock = m_pfnOldClock;
    }
    const TestRegistryKey& Key() const { return m_Key; }

private:
    TestRegistryKey m_Key;
    HKEY m_hOldRoot = HKEY_LOCAL_MACHINE;
    std::string m_strOldKey;
    GoogleAnalytics4::ClockFunction m_pfnOldClock = nullptr;
};

inline AnalyticsConfig TestAnalyticsConfig()
{
    AnalyticsConfig config;
    config.strMeasurementId = "G-TEST000001";
    config.strHost = "127.0.0.1";
    config.strOrigin = "https://origin.test";
    return config;
}
