// When a loading step draws a frame, where the logo goes, and the text.
#include "LoadingScreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(LoadingStep, ChangedPercentagesAtMostEvery50msAndEvery100Percent)
{
    CLoadingScreenState state;
    unsigned index = 0;
    std::vector<double> times;
    std::vector<int> percents;
    // Steps of 1 with a total of 1000, 2 ms apart: the percentage changes
    // every 20 ms, faster than frames may be drawn.
    double now = 10.0;
    for (int i = 0; i < 1000; ++i, now += 0.002)
    {
        LoadingStep step = AdvanceLoading(state, &index, 1000, 1, now);
        if (step.bDraw)
        {
            times.push_back(now);
            percents.push_back(step.byPercent);
        }
    }
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(0, percents.front());  // the first call may draw at once
    EXPECT_EQ(100, percents.back());
    for (size_t i = 1; i + 1 < times.size(); ++i)
    {
        EXPECT_GT(times[i] - times[i - 1], 0.05 - 1e-9) << i;
        EXPECT_NE(percents[i], percents[i - 1]) << i;
    }
    // 2 s of loading: a frame every 50-60 ms (float rounding of the
    // percentage moves some changes by a step).
    EXPECT_GE(percents.size(), 30u);
    EXPECT_LE(percents.size(), 42u);
    // 100 % again is drawn every time it is reached...
    EXPECT_TRUE(AdvanceLoading(state, &index, 1000, 0, now).bDraw);
    EXPECT_TRUE(AdvanceLoading(state, &index, 1000, 0, now).bDraw);
    // ...and the first call past the end releases the logo and draws nothing.
    LoadingStep last = AdvanceLoading(state, &index, 1000, 100000, now);
    EXPECT_FALSE(last.bDraw);
    EXPECT_TRUE(last.bReleaseLogo);
    EXPECT_FALSE(AdvanceLoading(state, &index, 1000, 1, now + 1).bDraw);
}

TEST(LoadingStep, SamePercentageIsNotDrawnAgain)
{
    CLoadingScreenState state;
    unsigned index = 0;
    EXPECT_TRUE(AdvanceLoading(state, &index, 1000, 1, 1.0).bDraw);  // 0 %
    EXPECT_FALSE(AdvanceLoading(state, &index, 1000, 1, 2.0).bDraw);  // still 0 %
    EXPECT_TRUE(AdvanceLoading(state, &index, 1000, 8, 3.0).bDraw);   // 1 %
}

TEST(LoadingStep, PastTheEndBefore100PercentDrawsTheFinalFrame)
{
    CLoadingScreenState state;
    unsigned index = 0;
    AdvanceLoading(state, &index, 10, 2, 1.0);
    LoadingStep step = AdvanceLoading(state, &index, 10, 100000, 1.01);
    EXPECT_TRUE(step.bDraw);
    EXPECT_EQ(100, step.byPercent);
    EXPECT_TRUE(AdvanceLoading(state, &index, 10, 1, 1.02).bReleaseLogo);
}

TEST(LoadingStep, TotalOfZeroDrawsTheFullFrameFirst)
{
    CLoadingScreenState state;
    unsigned index = 0;
    LoadingStep step = AdvanceLoading(state, &index, 0, 1, 5.0);
    EXPECT_TRUE(step.bDraw);
    EXPECT_EQ(100, step.byPercent);
    EXPECT_FALSE(AdvanceLoading(state, &index, 0, 1, 6.0).bDraw);
}

TEST(LogoRect, ScaledCentredAndKeptAboveTheProgressText)
{
    // 1920 x 1080: drawn 1:1 in the middle.
    RECT r = ComputeLogoRect(480, 480, 1920, 1080, 16.0f / 9.0f, static_cast<int>(450 * 1.8f));
    EXPECT_EQ(720, r.left);
    EXPECT_EQ(300, r.top);
    EXPECT_EQ(1200, r.right);
    EXPECT_EQ(780, r.bottom);
    // 640 x 480: 213 x 213, centred, bottom above 450/600 of the height.
    r = ComputeLogoRect(480, 480, 640, 480, 4.0f / 3.0f, static_cast<int>(450 * 0.8f));
    EXPECT_EQ(213, r.right - r.left);
    EXPECT_EQ(213, r.bottom - r.top);
    EXPECT_EQ(213, r.left);
    EXPECT_LE(r.bottom, 360);
    // A low limit moves the logo up, keeping its size.
    r = ComputeLogoRect(480, 480, 1920, 1080, 16.0f / 9.0f, 700);
    EXPECT_EQ(700, r.bottom);
    EXPECT_EQ(220, r.top);
    // Aspect of 1 or less: scaled by the width.
    r = ComputeLogoRect(480, 480, 960, 1200, 0.8f, 10000);
    EXPECT_EQ(240, r.right - r.left);
}

TEST(LoadingText, LanguageFormatsAndUnsafeTexts)
{
    EXPECT_EQ("Loading... 42%", FormatLoadingText("Loading... %.1i%%", 42));
    EXPECT_EQ("Laden... 7%", FormatLoadingText("Laden... %.1i%%", 7));
    EXPECT_EQ("Chargement... 100%", FormatLoadingText("Chargement... %.1i%%", 100));
    // Texts that are not one integer conversion fall back to English.
    EXPECT_EQ("Loading... 5%", FormatLoadingText("Loading %s %n", 5));
    EXPECT_EQ("Loading... 5%", FormatLoadingText("Loading", 5));
    EXPECT_EQ("Loading... 5%", FormatLoadingText("%i %i", 5));
    EXPECT_EQ("Loading... 5%", FormatLoadingText("50%", 5));
}
}  // namespace
