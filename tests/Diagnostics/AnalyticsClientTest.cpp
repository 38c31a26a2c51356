// The analytics client's hits as exact query strings, its header block and
// its settings.
#include "AnalyticsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Drives the analytics client against a recording HTTP client and compares each request path
// character by character. A fake clock and a repeated random seed make the time and random fields
// predictable. Each hit starts with the base query below, followed by anything the setters
// appended, and then by the hit's own parameters in sorted order. The last two tests cover percent
// encoding and the reading of settings from the registry.
const char* const kBase = "/g/collect?v=2&tid=G-TEST000001&cid=CID-1&seg=1";

class AnalyticsClientTest : public ::testing::Test
{
protected:
    AnalyticsClientTest() : m_Scope("AnalyticsClient") {}

    // A client made after srand(seed); the draws the client will make are
    // predicted from the same sequence.
    std::unique_ptr<GoogleAnalytics4> MakeClient(int sessionCount, bool firstVisit)
    {
        std::srand(11);
        // The client's first draw becomes the session id, reduced to the range 0 to 1000000000.
        // The prediction has to use the same modulus and come before the other draws.
        m_iSessionId = std::rand() % 1000000001;
        // Each hit uses one further draw for "_p", so eight values cover a test with up to eight
        // hits. Draw() does not check its index.
        for (int i = 0; i < 8; ++i)
            m_Draws.push_back(std::rand());
        // Seeding again rewinds the sequence. Another call to rand() between here and the last hit
        // would shift the client's draws away from the predicted ones.
        std::srand(11);
        auto client = std::make_unique<GoogleAnalytics4>(sessionCount, firstVisit, "CID-1", TestAnalyticsConfig(),
                                                         std::make_unique<CRecordingHttpClient>());
        return client;
    }
    std::string Draw(size_t i) const { return std::to_string(m_Draws[i]); }
    std::string Sid() const { return std::to_string(m_iSessionId); }
    const std::vector<RecordedRequest>& Hits() const { return RecordedRequests(); }

    // As a fixture member, the scope outlives the clients held in test bodies, so the "end" hit
    // sent by their destructors still happens within it.
    CAnalyticsTestScope m_Scope;
    int m_iSessionId = 0;
    std::vector<int> m_Draws;
};
}

TEST_F(AnalyticsClientTest, FirstAndSecondHitOfANewClient)
{
    auto client = MakeClient(3, true);
    // "_et" is the time since the previous hit, or since creation for the first one. The steps of
    // 250 and 40 therefore appear separately, not as 250 and 290.
    FakeNow() += 250;
    client->SendTiming(1500);
    FakeNow() += 40;
    AnalyticsEventParams params;
    params["label"] = "a b/\xC3\xBC";
    client->SendEvent("Clicked", params);

    ASSERT_EQ(Hits().size(), 2u);
    EXPECT_EQ(Hits()[0].strVerb, "POST");
    EXPECT_EQ(Hits()[0].strBody, "");
    EXPECT_EQ(Hits()[0].strReferrer, "Application");
    // "_fv" and "_ss" belong to the first hit only, and "_fv" also needs the first-visit flag. The
    // number 1500 is sent under the numeric prefix "epn".
    EXPECT_EQ(Hits()[0].strPath, std::string(kBase) + "&_et=250&_fv=1&_p=" + Draw(0) +
                                     "&_s=1&_ss=1&en=timing&epn.value=1500&sct=3&sid=" + Sid());
    EXPECT_EQ(Hits()[1].strPath, std::string(kBase) + "&_et=40&_p=" + Draw(1) +
                                     "&_s=2&en=Clicked&ep.label=a%20b%2F%C3%BC&sct=3&sid=" + Sid());
}

TEST_F(AnalyticsClientTest, ScreenViewSendsPageViewThenScreenView)
{
    auto client = MakeClient(1, false);
    client->SendScreenView("A/B");
    ASSERT_EQ(Hits().size(), 2u);
    // The page view carries neither "sid" nor "_et".
    EXPECT_EQ(Hits()[0].strPath,
              std::string(kBase) + "&_p=" + Draw(0) + "&_s=1&_ss=1&dl=A%2FB&dt=A%2FB&en=page_view&sct=1");
    // The page view took the first draw and sequence number, so this hit has the second of each.
    // The screen name is repeated as two event parameters.
    EXPECT_EQ(Hits()[1].strPath, std::string(kBase) + "&_et=0&_p=" + Draw(1) +
                                     "&_s=2&dl=A%2FB&dt=A%2FB&en=ScreenView&ep.page_location=A%2FB"
                                     "&ep.page_title=A%2FB&sct=1&sid=" + Sid());
    EXPECT_EQ(client->GetCurrentPage(), "A/B");

    // The keep-alive is a page view without a location: the page stays.
    client->SendEvent("supportSession");
    ASSERT_EQ(Hits().size(), 3u);
    // The event name "supportSession" is not sent. The hit still uses up a draw and a sequence
    // number, and it repeats the page set before.
    EXPECT_EQ(Hits()[2].strPath,
              std::string(kBase) + "&_p=" + Draw(2) + "&_s=3&dl=A%2FB&dt=A%2FB&en=page_view&sct=1");
}

TEST_F(AnalyticsClientTest, ParameterAndPropertyNamesFollowTheirValues)
{
    auto client = MakeClient(2, false);
    client->SetUserProperty("count", "12");
    client->SetUserProperty("empty", "");
    client->SetUserProperty("name", "x");
    client->SetUserProperty("name", "y y");  // replaces
    // Values made of digits alone count as numbers and keep their text, so "007" goes out
    // unchanged under "epn". Empty and mixed values go under "ep".
    AnalyticsEventParams params = {{"a_zero", "007"},     {"b_empty", ""},          {"c_mixed", "12a"},
                                   {"debug_mode", "0"},   {"session_id", "caller"}, {"engagement_time_msec", "9"}};
    FakeNow() += 5;
    client->SendEvent("E", params);
    ASSERT_EQ(Hits().size(), 1u);
    // "debug_mode" becomes "_dbg=1" even with the value "0". The caller's "session_id" and
    // "engagement_time_msec" are dropped: "sid" is the client's own, and "_et" is 5 from the
    // clock, not 9.
    EXPECT_EQ(Hits()[0].strPath, std::string(kBase) + "&_dbg=1&_et=5&_p=" + Draw(0) +
                                     "&_s=1&_ss=1&en=E&ep.b_empty=&ep.c_mixed=12a&epn.a_zero=007&sct=2&sid=" +
                                     Sid() + "&up.empty=&up.name=y%20y&upn.count=12");
}

TEST_F(AnalyticsClientTest, SettersAppendToTheBaseQuery)
{
    auto client = MakeClient(1, false);
    client->SetScreenResolution("1024x768");
    client->SetUserLanguage("de");
    // A second language does not replace the first: both stay in the query in call order. User
    // properties differ, since setting one again overwrites it.
    client->SetUserLanguage("fr");
    client->SetAppName("Tickwell");
    client->SetAppVersion("1.0.1");
    client->SendEvent("E", {});
    ASSERT_EQ(Hits().size(), 1u);
    // Resolution and language precede the sorted hit parameters because they extend the base.
    // Application name and version travel as user properties at the end.
    EXPECT_EQ(Hits()[0].strPath, std::string(kBase) + "&sr=1024x768&ul=de&ul=fr&_et=0&_p=" + Draw(0) +
                                     "&_s=1&_ss=1&en=E&sct=1&sid=" + Sid() +
                                     "&up.app_name=Tickwell&up.app_version=1.0.1");
}

TEST_F(AnalyticsClientTest, DestructionSendsEnd)
{
    auto client = MakeClient(1, false);
    client->SendScreenView("P");
    // Destroying the client here, before the end of the test, makes its last hit available for
    // checking. It is the third, after the two from the screen view, and still carries page "P".
    client.reset();
    ASSERT_EQ(Hits().size(), 3u);
    EXPECT_EQ(Hits()[2].strPath, std::string(kBase) + "&_et=0&_p=" + Draw(2) +
                                     "&_s=3&dl=P&dt=P&en=end&sct=1&sid=" + Sid());
}

TEST_F(AnalyticsClientTest, HeaderBlockNamesTheAgentAndTheOrigin)
{
    auto client = MakeClient(1, false);
    const std::string initial = client->GetHttpClient()->GetHeaders();
    EXPECT_EQ(initial, "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
    client->SetAppName("Tickwell");
    client->SetAppVersion("1.0.1");
    const std::string headers = client->GetHttpClient()->GetHeaders();
    const std::string agent = client->GetUserAgent();
    EXPECT_FALSE(agent.empty());
    // Setting the name and version replaces the initial headers as a whole. The comparison fixes
    // the order of the lines and the final newline too.
    EXPECT_EQ(headers, "User-Agent: " + agent +
                           "\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
                           "Origin: https://origin.test\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
                           "sec-fetch-dest: empty\nConnection: close\n");
}

TEST(AnalyticsEncodingTest, PercentEncodingKeepsOnlyUnreservedBytes)
{
    // Encoding works on bytes, not characters: the two UTF-8 bytes C3 BC become "%C3%BC" with
    // uppercase digits. A blank becomes "%20", never a plus sign.
    const struct
    {
        std::string in, out;
    } cases[] = {{"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"}, {"A/B", "A%2FB"},
                 {"\xC3\xBC", "%C3%BC"},       {"&=?%+", "%26%3D%3F%25%2B"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

TEST(AnalyticsConfigTest, SettingsReplaceTheShippedValues)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "AnalyticsConfig");
    // Read while the key holds no settings, so this is the fallback that the later comparison of
    // the origin uses.
    const AnalyticsConfig defaults = ReadAnalyticsConfigAt(HKEY_LOCAL_MACHINE, key.Path());
    EXPECT_EQ(defaults.strMeasurementId.size(), 12u);
    EXPECT_EQ(defaults.strMeasurementId.substr(0, 2), "G-");
    EXPECT_EQ(defaults.strHost, DefaultAnalyticsConfig().strHost);
    EXPECT_TRUE(defaults.bSecure);
    ASSERT_TRUE(key.SetText("AnalyticsMeasurementId", "G-OTHER00002"));
    ASSERT_TRUE(key.SetText("AnalyticsHost", "collect.example"));
    ASSERT_TRUE(key.SetText("AnalyticsOrigin", ""));  // empty: the shipped value
    // The settings are read anew because the earlier result is a separate copy that does not
    // follow the registry.
    const AnalyticsConfig read = ReadAnalyticsConfigAt(HKEY_LOCAL_MACHINE, key.Path());
    EXPECT_EQ(read.strMeasurementId, "G-OTHER00002");
    EXPECT_EQ(read.strHost, "collect.example");
    EXPECT_EQ(read.strOrigin, defaults.strOrigin);
}
