/*
 * Tests the system helpers one by one: processor clock, file size and existence, locale,
 * administrator check, angles, cosine blending and Windows version. Several results depend on the
 * machine, so they are held against wide bounds, against what Windows itself reports, or skipped
 * where the locale does not fit. The clock format test changes a user setting and puts it back.
 */
#include "Engine/SystemUtils.h"
#include "TestFiles.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <cstdio>

TEST(CpuSpeed, MeasuresAPlausibleClock)
{
    // The constructor does the measuring. The bounds are wide because just the order of magnitude
    // can be known beforehand.
    CCpuSpeed speed;
    printf("processor clock: %d MHz\n", speed.m_iSpeedMHz);
    EXPECT_GT(speed.m_iSpeedMHz, 100);
    EXPECT_LT(speed.m_iSpeedMHz, 20000);
}

TEST(Files, SizeAndExistence)
{
    MakeEmptyTestFolder("files");
    WriteTestFile("files\\1234.bin", std::string(1234, 'x'));
    bool found = false;
    EXPECT_EQ(1234, GetFileSizeByName("files\\1234.bin", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(1234, GetFileSizeByName("files\\1234.bin"));
    // A missing file gives size 0, the same as an empty one; the optional flag tells them apart
    // and is written on failure too.
    EXPECT_EQ(0, GetFileSizeByName("files\\missing.bin", &found));
    EXPECT_FALSE(found);

    EXPECT_TRUE(FileExists("files\\1234.bin"));
    // A folder counts as existing, so a true result does not mean that the name can be opened as a
    // file.
    EXPECT_TRUE(FileExists("files"));
    EXPECT_FALSE(FileExists("files\\missing.bin"));
    EXPECT_FALSE(FileExists(""));
}

TEST(Locale, TwentyFourHourClockFollowsTheUserLocale)
{
    char saved[8] = {};
    // Saved first because the setting belongs to the user, not to this process. "1" means a
    // 24-hour clock and "0" a 12-hour one.
    ASSERT_TRUE(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, saved, sizeof(saved)));
    if (!SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, "1"))
        GTEST_SKIP() << "LOCALE_ITIME cannot be set here";
    EXPECT_TRUE(Is24HourClock());
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, "0"));
    EXPECT_FALSE(Is24HourClock());
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, saved);
}

TEST(Locale, RegionOfTheUserLocale)
{
    // The region is the user locale's own (not the Location setting); the
    // harness runs Wine with the locale en-US, region 244.
    char name[LOCALE_NAME_MAX_LENGTH] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, name, sizeof(name));
    // The expected answer holds for a US locale, so another one skips the test instead of failing
    // it.
    if (std::string(name) != "en-US")
        GTEST_SKIP() << "user locale " << name;
    EXPECT_FALSE(IsUserRegionNotUsOrBelize());
}

TEST(Security, TheWineUserIsAnAdministrator)
{
    EXPECT_TRUE(IsUserAdmin());
}

TEST(Angles, WrapAngleIntoOneTurn)
{
    // The result lies from 0 up to, but not including, one turn: -0.5 gains a turn, -7 needs two
    // (12.566 - 7 = 5.566), and exactly one turn becomes 0.
    const float twoPi = 6.2831855f;
    const struct
    {
        float in, out;
    } cases[] = {{-0.5f, 5.7831855f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {7.0f, 7.0f - twoPi},
                 {-7.0f, 2.0f * twoPi - 7.0f}, {twoPi, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.out, WrapAngle(c.in), 1e-5f) << c.in;
    // Adding a turn to -1e-9 in float rounds to the full turn itself, because neighbouring floats
    // near 6.28 are about 5e-7 apart. The result must still be below the turn.
    float tiny = WrapAngle(-1e-9f);
    EXPECT_GE(tiny, 0.0f);
    EXPECT_LT(tiny, twoPi);
}

TEST(Interpolation, CosineBlendOfFloatsAndVectors)
{
    // With the usual weight (1 - cos(pi * t)) / 2, the ends give 0 and 1 and the middle 0.5, so 2
    // and 6 meet at 4. At t = 0.25 the weight is about 0.146.
    EXPECT_FLOAT_EQ(2.0f, CosineInterpolate(2.0f, 6.0f, 0.0f));
    EXPECT_FLOAT_EQ(6.0f, CosineInterpolate(2.0f, 6.0f, 1.0f));
    EXPECT_NEAR(4.0f, CosineInterpolate(2.0f, 6.0f, 0.5f), 1e-6f);
    // Slow at both ends: a quarter of the way in time is less than a quarter
    // of the way in value.
    EXPECT_LT(CosineInterpolate(0.0f, 1.0f, 0.25f), 0.25f);

    D3DXVECTOR3 a(0, 10, -2), b(4, 20, 2);
    // Each component is blended by itself with the same weight.
    D3DXVECTOR3 mid = CosineInterpolate(a, b, 0.5f);
    EXPECT_NEAR(2.0f, mid.x, 1e-5f);
    EXPECT_NEAR(15.0f, mid.y, 1e-5f);
    EXPECT_NEAR(0.0f, mid.z, 1e-5f);
    D3DXVECTOR3 end = CosineInterpolate(a, b, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, end.x);
}

TEST(WindowsVersion, TheNtdllVersionTheProcessorAndTheNtCheck)
{
    OSVERSIONINFOEXA ntdll = {};
    ASSERT_TRUE(GetVersionFromNtdll(&ntdll));
    // The structure was passed in zeroed, so the helper filled in the size itself. GetVersionExA,
    // by contrast, needs it set before the call.
    EXPECT_EQ(sizeof(ntdll), ntdll.dwOSVersionInfoSize);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), ntdll.dwPlatformId);
    // GetVersionExA may report less than the real version (a program
    // without a manifest), never more.
    OSVERSIONINFOEXA reported = {};
    reported.dwOSVersionInfoSize = sizeof(reported);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&reported)));
    // Major * 100 + minor makes one comparable number: 6.1 becomes 601 and 10.0 becomes 1000.
    EXPECT_GE(ntdll.dwMajorVersion * 100 + ntdll.dwMinorVersion,
              reported.dwMajorVersion * 100 + reported.dwMinorVersion);
    EXPECT_GT(ntdll.dwBuildNumber, 0u);
    EXPECT_EQ(reported.wServicePackMajor, ntdll.wServicePackMajor);
    EXPECT_STREQ(reported.szCSDVersion, ntdll.szCSDVersion);
    EXPECT_EQ(GetOsVersionText(), std::to_string(ntdll.dwMajorVersion) + "." + std::to_string(ntdll.dwMinorVersion) +
                                      "." + std::to_string(ntdll.dwBuildNumber));

    // The check is held against the version GetVersionExA reports, not the one from ntdll. Version
    // 6.0 gives exactly 600 and does not count as above.
    EXPECT_EQ(reported.dwMajorVersion * 100 + reported.dwMinorVersion > 600, IsWindowsNtAbove600());

    // The tests run as a 64-bit program on an x64 machine.
    EXPECT_EQ(PROCESSOR_ARCHITECTURE_AMD64, GetNativeProcessorArchitecture());
    EXPECT_TRUE(IsProcessorX64());
}
