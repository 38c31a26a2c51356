// The registry switch that turns usage analytics off.
#include "Engine/Analytics.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

TEST(AnalyticsSwitchTest, AnyStringValueTurnsAnalyticsOff)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "AnalyticsSwitch");
    EXPECT_FALSE(IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, key.Path()));  // no key
    ASSERT_TRUE(key.SetText("Other", "1"));
    EXPECT_FALSE(IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, key.Path()));  // no value
    ASSERT_TRUE(key.SetText("DisableAnalytics", "0"));
    EXPECT_TRUE(IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, key.Path()));
    ASSERT_TRUE(key.SetText("DisableAnalytics", ""));
    EXPECT_TRUE(IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, key.Path()));
    DWORD one = 1;
    ASSERT_TRUE(key.SetRaw("", "DisableAnalytics", REG_DWORD, &one, sizeof(one)));
    EXPECT_FALSE(IsAnalyticsDisabledAt(HKEY_LOCAL_MACHINE, key.Path()));
}

TEST(AnalyticsSwitchTest, TheTestMachineHasAnalyticsOff)
{
    // The test harness sets DisableAnalytics under HKLM Software\Quorvane.
    EXPECT_TRUE(IsAnalyticsDisabled());
}
