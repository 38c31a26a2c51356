// Letterbox, widescreen choice, gamma, frame-rate text, text scale, texture
// quality and the monitor aspect setting.
#include "AppStartup.h"
#include "LoadingScreen.h"

#include <gtest/gtest.h>

namespace
{
// The viewport starts at the origin with the full depth range, so only the size varies between
// cases.
D3DVIEWPORT9 Viewport(DWORD width, DWORD height)
{
    D3DVIEWPORT9 v = {0, 0, width, height, 0.0f, 1.0f};
    return v;
}

// The first three fields go into ComputeLetterbox and the rest are what it must give back; x, y, w
// and h are in back-buffer pixels.
struct LetterboxCase
{
    DWORD width, height;
    float monitorAspect;
    bool forced;
    float aspect;
    DWORD x, y, w, h;
};

TEST(Letterbox, BarsFollowTheWidescreenAspectAndThePixelAspect)
{
    // In the first case 1024 / 1.6 = 640 lines, which leaves (768 - 640) / 2 = 64 above and below.
    // At 2560x1080 the picture is 1080 * 16 / 9 = 1920 wide, with 320 left on each side. In the
    // last, the height is scaled by the monitor and not by the buffer: 1024 * (4 / 3) / 1.6 =
    // 853.3, with 85 lines above.
    const LetterboxCase cases[] = {
        // 4:3 on a 4:3 monitor: bars top and bottom at 1.6.
        {1024, 768, 4.0f / 3.0f, false, 1.6f, 0, 64, 1024, 640},
        // 16:10 buffer: the 1.6 picture fills it.
        {1680, 1050, 1.6f, false, 1.6f, 0, 0, 1680, 1050},
        // 21:9 buffer: forced 16:9, bars left and right.
        {2560, 1080, 2560.0f / 1080.0f, true, 16.0f / 9.0f, 320, 0, 1920, 1080},
        // A 5:4 mode shown on a 4:3 monitor (non-square pixels).
        {1280, 1024, 4.0f / 3.0f, false, 1.6f, 0, 85, 1280, 853},
    };
    for (const LetterboxCase& c : cases)
    {
        const LetterboxLayout l = ComputeLetterbox(Viewport(c.width, c.height), c.monitorAspect);
        EXPECT_EQ(c.forced, l.bForced) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(c.aspect, l.fWidescreenAspect);
        EXPECT_EQ(c.x, l.letterbox.X) << c.width << "x" << c.height;
        EXPECT_EQ(c.y, l.letterbox.Y) << c.width << "x" << c.height;
        // The size may be one pixel off, as 853.3 can be rounded either way, but the offsets above
        // must match exactly.
        EXPECT_NEAR(c.w, l.letterbox.Width, 1) << c.width << "x" << c.height;
        EXPECT_NEAR(c.h, l.letterbox.Height, 1) << c.width << "x" << c.height;
    }
}

TEST(Letterbox, EmptyViewportStaysAsItIs)
{
    // There is no picture shape to work out from a zero size, so the layout must come back empty
    // and not forced.
    const LetterboxLayout l = ComputeLetterbox(Viewport(0, 0), 1.25f);
    EXPECT_EQ(0u, l.letterbox.Width);
    EXPECT_FALSE(l.bForced);
}

TEST(Widescreen, OnlyNarrowMonitorsOutsideWallpaperMode)
{
    // Setting 4, or no setting at all, goes by the desktop ratio: 1.33 turns widescreen on and 1.6
    // does not. Settings 2 and 3 keep it off even on a 1.33 desktop. Mode 0 and wallpaper mode
    // each override a monitor that would otherwise qualify.
    struct Case
    {
        bool wallpaper;
        int mode;
        bool present;
        int aspect;
        float desktop;
        bool on;
    } cases[] = {
        {false, 1, false, 0, 1.33f, true},  {false, 1, true, 0, 1.25f, true},  {false, 1, true, 1, 1.33f, true},
        {false, 1, true, 4, 1.33f, true},   {false, 1, true, 4, 1.6f, false},  {false, 1, true, 2, 1.33f, false},
        {false, 1, true, 3, 1.33f, false},  {false, 0, true, 1, 1.33f, false}, {true, 1, true, 1, 1.33f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.on, ChooseWidescreenAtStart(c.wallpaper, c.mode, c.present, c.aspect, c.desktop))
            << c.wallpaper << " " << c.mode << " " << c.aspect << " " << c.desktop;
}

TEST(Gamma, ControlValueGivesFactorAndCurve)
{
    // 50 is neutral and each step is worth 0.01, so 70 gives 1 + 20 * 0.01 = 1.2.
    EXPECT_FLOAT_EQ(1.0f, GammaFromControl(50));
    EXPECT_FLOAT_EQ(1.2f, GammaFromControl(70));
    EXPECT_FLOAT_EQ(0.8f, GammaFromControl(30));
    EXPECT_FLOAT_EQ(0.5f, GammaFromControl(0));
    // 0.8: linear scale; 1.2: power curve that lifts the middle.
    EXPECT_EQ(static_cast<int>(32768 * 0.8f), GammaCurveEntry(32768, 0.8f));
    // A plain scale by 1.2 would take 65535 to 78642, past 16 bits; the curve lifts the middle and
    // keeps the top entry in place.
    const int lifted = GammaCurveEntry(32768, 1.2f);
    EXPECT_GT(lifted, 32768);
    EXPECT_EQ(65535, GammaCurveEntry(65535, 1.2f));
}

TEST(FpsLimitText, LeadingIntegerOrAbsent)
{
    // Leading blanks and trailing letters are accepted, and a number too large for an int becomes
    // the largest int instead of failing.
    struct Case
    {
        const char* text;
        bool valid;
        int value;
    } cases[] = {{"40", true, 40}, {"0", true, 0}, {"-5", true, -5}, {" 60fps", true, 60},
                 {"fast", false, 0}, {"", false, 0}, {"99999999999", true, 2147483647}};
    for (const Case& c : cases)
    {
        // The start value is one that no case expects, so a parse that reports success without
        // storing anything is caught.
        int value = 12345;
        EXPECT_EQ(c.valid, ParseFpsLimitText(c.text, &value)) << c.text;
        if (c.valid)
        {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
}

TEST(TextScale, LineOfFifteenPixelsOnA768LineScreen)
{
    // Each factor serves widths up to and including its limit, here 640, 800, 1024 and 1280; one
    // pixel more than the last gives 1.0.
    const float factors[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    EXPECT_FLOAT_EQ(1.5f, TextScaleForWidth(640, factors));
    EXPECT_FLOAT_EQ(1.35f, TextScaleForWidth(800, factors));
    EXPECT_FLOAT_EQ(1.2f, TextScaleForWidth(1024, factors));
    EXPECT_FLOAT_EQ(1.1f, TextScaleForWidth(1280, factors));
    EXPECT_FLOAT_EQ(1.0f, TextScaleForWidth(1281, factors));
    // A font 30 pixels high is twice the wanted 15, so the scale is 15 / 30 = 0.5, times the
    // factor 1.2. A height of zero must not be divided by and leaves the scale at 1.0.
    EXPECT_FLOAT_EQ(0.5f * 1.2f, ComputeAppTextScale(768, 30, 1.2f));
    EXPECT_FLOAT_EQ(1.0f, ComputeAppTextScale(768, 0, 1.0f));
}

TEST(TextureQuality, HalvedUnlessHighQuality)
{
    // The odd width shows that halving rounds down: 513 becomes 256.
    unsigned w = 513, h = 256;
    ApplyTextureQuality(1, &w, &h);
    EXPECT_EQ(513u, w);
    ApplyTextureQuality(0, &w, &h);
    EXPECT_EQ(256u, w);
    EXPECT_EQ(128u, h);
}

TEST(MonitorAspect, SettingValuesToRatios)
{
    // Value 4 returns the second argument, and values outside the table, such as 7 and -1, return
    // the third.
    struct Case
    {
        int value;
        float ratio;
    } cases[] = {{0, 1.25f}, {1, 1.3333334f}, {2, 1.7777778f}, {3, 1.6f}, {4, 1.5f}, {5, 2.3333333f}, {7, 1.4f}, {-1, 1.4f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.ratio, MonitorAspectForSetting(c.value, 1.5f, 1.4f)) << c.value;
}

TEST(TuningColorByte, TruncatedToTheLowEightBits)
{
    // 257 is 256 + 1 and leaves 1, while -1 has all low bits set and leaves 255. The low eight
    // bits of 1e20 are zero, although the number is far too large for an int.
    EXPECT_EQ(200, TuningColorByte(200.9f));
    EXPECT_EQ(1, TuningColorByte(257.0f));
    EXPECT_EQ(0, TuningColorByte(1e20f));
    EXPECT_EQ(0xFF, TuningColorByte(-1.0f));
}
}  // namespace
