// ClientGuid, SessionCount, the analytics switch and the renderer's session
// start, all in a registry key of the test's own.
#include "AnalyticsTestSupport.h"

#include "Engine/D3DApplication.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// Tests how an analytics session begins and what it leaves in the registry. The stored client id,
// the session counter and the off switch are first tested one by one. StartAnalyticsSession then
// combines id and counter with the application's data, and the recorded requests show the outcome.
// The fixture's scope supplies the registry key and the recording, so each test begins without
// stored values.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class AnalyticsSessionTest : public ::testing::Test
{
protected:
    AnalyticsSessionTest() : m_Scope("AnalyticsSession") {}
    // "(missing)" keeps an absent value apart from one stored as empty text. The type is written
    // only when the value exists.
    std::string Stored(const std::string& name, DWORD* type = nullptr)
    {
        DWORD t = 0;
        std::string data;
        if (!m_Scope.Key().GetRaw("", name, &t, &data))
            return "(missing)";
        if (type)
            *type = t;
        // Wine's ANSI query may add a terminator the writer did not store.
        return data.substr(0, data.find('\0'));
    }
    CAnalyticsTestScope m_Scope;
};

// Supplies fixed names and versions, and makes the base members used by the session start
// accessible, so a test can set up monitors and modes without a window or device.
class CSessionApp : public CD3DApplication
{
public:
    CSessionApp() : CD3DApplication("") {}
    std::string GetApplicationName() override { return "Tickwell 3D"; }
    std::string GetVersionString() override { return "1.0"; }
    std::string GetBuildHash() override { return "tickwell_1"; }
    std::string GetLanguage() override { return "de"; }

    // What the session start reads and fills.
    using CD3DApplication::m_Monitors;
    using CD3DApplication::m_bWallpaperMode;
    using CD3DApplication::m_d3dpp;
    using CD3DApplication::m_dwNumMonitors;
    using CD3DApplication::m_pAnalytics;
    using CD3DApplication::m_strAnalyticsScreenName;
};
}

TEST_F(AnalyticsSessionTest, ClientGuidIsCreatedOnceAndKept)
{
    const ClientId first = GetClientGuid();
    EXPECT_TRUE(first.bCreatedNow);
    EXPECT_TRUE(std::regex_match(first.strId, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << first.strId;
    DWORD type = 0;
    EXPECT_EQ(Stored("ClientGuid", &type), first.strId);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The second call must find the stored id. FormatGuid() below gives a different one, so equal
    // ids cannot come from generating the same value twice.
    const ClientId second = GetClientGuid();
    EXPECT_FALSE(second.bCreatedNow);
    EXPECT_EQ(second.strId, first.strId);
    EXPECT_NE(FormatGuid(), first.strId);
}

TEST_F(AnalyticsSessionTest, AnEmptyStoredClientGuidStaysEmpty)
{
    ASSERT_TRUE(m_Scope.Key().SetText("ClientGuid", ""));
    const ClientId id = GetClientGuid();
    // An empty value counts as present: it is returned as it is and not replaced by a new id.
    EXPECT_TRUE(id.strId.empty());
    EXPECT_FALSE(id.bCreatedNow);
}

TEST_F(AnalyticsSessionTest, SessionCountGrowsAndRestartsOnBadText)
{
    const struct
    {
        const char* stored;  // null: missing
        // "41" becomes 42, while text that is not purely digits restarts at 1. A number too large
        // for an int ends at 2147483647 instead of wrapping to a negative count.
        int count;
    } cases[] = {{nullptr, 1}, {"41", 42}, {"", 1}, {"abc", 1}, {"12a", 1}, {"-3", 1}, {"99999999999", 2147483647}};
    for (const auto& c : cases)
    {
        // The missing case has to come first, because each later round finds the value written by
        // the round before.
        if (c.stored)
        {
            ASSERT_TRUE(m_Scope.Key().SetText("SessionCount", c.stored));
        }
        EXPECT_EQ(IncrementSessionCount(), c.count) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(Stored("SessionCount"), std::to_string(c.count));
    }
}

TEST_F(AnalyticsSessionTest, DisableAnalyticsCountsOnlyAsAString)
{
    EXPECT_FALSE(IsAnalyticsDisabled());
    DWORD one = 1;
    // A number does not switch analytics off, even when it is 1. Writing text under the same name
    // afterwards changes the type, and then even an empty string does.
    ASSERT_TRUE(m_Scope.Key().SetRaw("", "DisableAnalytics", REG_DWORD, &one, sizeof(one)));
    EXPECT_FALSE(IsAnalyticsDisabled());
    ASSERT_TRUE(m_Scope.Key().SetText("DisableAnalytics", ""));
    EXPECT_TRUE(IsAnalyticsDisabled());
}

TEST_F(AnalyticsSessionTest, SessionStartOnAFreshMachine)
{
    CSessionApp app;
    app.m_d3dpp.BackBufferWidth = 1024;
    app.m_d3dpp.BackBufferHeight = 768;
    app.m_bWallpaperMode = true;
    app.m_dwNumMonitors = 3;
    app.m_Monitors[0].rcMonitor = {0, 0, 1920, 1080};
    // Sizes are differences of the edges, not the right and bottom values: 3200 - 1920 gives
    // 1280x1024. The third monitor has a negative left edge: 0 - (-800) by 700 - 100 gives
    // 800x600.
    app.m_Monitors[1].rcMonitor = {1920, 0, 3200, 1024};
    app.m_Monitors[2].rcMonitor = {-800, 100, 0, 700};

    StartAnalyticsSession(&app);
    ASSERT_TRUE(app.m_pAnalytics);
    EXPECT_EQ(Stored("SessionCount"), "1");
    // The blank in the application name becomes an underscore, and wallpaper mode adds the second
    // part.
    EXPECT_EQ(app.m_strAnalyticsScreenName, "Tickwell_3D/Wallpaper");

    // This is a reference to the live list, so the "end" hit shows up in it later. The reference
    // "timing" points into an element and must not be used after the list has grown.
    const auto& hits = RecordedRequests();
    ASSERT_EQ(hits.size(), 3u);
    const std::string& timing = hits[0].strPath;
    EXPECT_TRUE(Contains(timing, "&cid=" + Stored("ClientGuid") + "&seg=1&sr=1024x768&ul=de&")) << timing;
    // The ampersands at both ends make these whole-value matches, so "&_s=1&" would not accept a
    // sequence number such as 10.
    for (const char* part : {"&_fv=1&", "&_s=1&", "&_ss=1&", "&en=timing&", "&sct=1&", "&up.app_name=Tickwell_3D&",
                             "&up.app_version=1.0.1&", "&up.is_wallpaper=True&", "&up.language=de&",
                             "&up.screen_size=1920x1080&", "&up.screen_size2=1280x1024&",
                             "&up.screen_size3=800x600&", "&upn.screen_count=3"})
        EXPECT_TRUE(Contains(timing, part)) << part << " in " << timing;
    EXPECT_TRUE(std::regex_search(timing, std::regex("&epn\\.value=[0-9]+&"))) << timing;
    // The timing hit goes out before a screen name is set, so it has no page. The two screen view
    // hits follow it.
    EXPECT_FALSE(Contains(timing, "&dl=")) << timing;
    EXPECT_TRUE(Contains(hits[1].strPath, "&dl=Tickwell_3D%2FWallpaper&dt=Tickwell_3D%2FWallpaper&en=page_view&"));
    EXPECT_TRUE(Contains(hits[2].strPath, "&en=ScreenView&"));
    EXPECT_FALSE(Contains(hits[2].strPath, "_fv="));

    // The application's release destroys the client, which says "end".
    app.m_pAnalytics.reset();
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_TRUE(Contains(hits[3].strPath, "&en=end&"));
}

TEST_F(AnalyticsSessionTest, NoSessionWithAnEmptyClientGuid)
{
    ASSERT_TRUE(m_Scope.Key().SetText("ClientGuid", ""));
    CSessionApp app;
    StartAnalyticsSession(&app);
    EXPECT_FALSE(app.m_pAnalytics);
    EXPECT_TRUE(RecordedRequests().empty());
    // The counter stays untouched, so the empty id has to stop the start before the count is
    // incremented.
    EXPECT_EQ(Stored("SessionCount"), "(missing)");
}

TEST(AnalyticsPropertiesTest, SmallRules)
{
    // The last part of the version is what follows the final underscore of the build hash: "a_b_c"
    // gives "c". Without an underscore the whole hash is used.
    EXPECT_EQ(ComposeAppVersion("1.0", "tickwell_1"), "1.0.1");
    EXPECT_EQ(ComposeAppVersion("1.0", "abc"), "1.0.abc");
    EXPECT_EQ(ComposeAppVersion("1.0", "a_b_c"), "1.0.c");
    // Indexes start at 0 but the names count from 1, and the first has no number, so index 1 gives
    // "screen_size2".
    EXPECT_EQ(ScreenSizePropertyName(0), "screen_size");
    EXPECT_EQ(ScreenSizePropertyName(1), "screen_size2");
    EXPECT_EQ(GetUiLanguageCode(0x1400), "");
    EXPECT_EQ(GetUiLanguageCode(0x0407), "de");
    EXPECT_NE(GetWindowsVersionString(), "");
}
