/*
 * Checks bounded formatting, which gives an empty string when the result is too long, unbounded
 * formatting, and a square root that looks up mantissas in a table.
 */
#include "Engine/FastSqrt.h"
#include "Engine/FormatString.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FormatString, FormatsAndRefusesWhatDoesNotFit)
{
    EXPECT_EQ("a 1 b", FormatString("a %d %s", 1, "b"));
    EXPECT_EQ(std::string(4090, 'x'), FormatString("%s", std::string(4090, 'x').c_str()));
    // 4090 characters is the longest result; one more gives nothing rather than a cut text.
    EXPECT_EQ("", FormatString("%s", std::string(4091, 'x').c_str()));
    EXPECT_EQ("", FormatString("%s", ""));
    EXPECT_EQ("", FormatString(nullptr));
}

TEST(FastSqrt, TablesAreFilledAtStartUp)
{
    // Filled by a start-up initialiser, before main.
    EXPECT_EQ(0u, g_FastSqrtTable[32768]);  // sqrt(1) = 1.0
    // The lower half of the table covers 2 up to 4, the upper half starts at 1.
    float r2 = std::sqrt(2.0f);
    uint32_t bits;
    memcpy(&bits, &r2, 4);
    EXPECT_EQ(bits & 0x7FFFFF, g_FastSqrtTable[0]);
    float top = static_cast<float>(std::sqrt(3.99993896484375));
    memcpy(&bits, &top, 4);
    EXPECT_EQ(bits & 0x7FFFFF, g_FastSqrtTable[32767]);
    // A root rounded up to 2.0 would have mantissa 0 and read as 1.0.
    EXPECT_LT(top, 2.0f);
}

TEST(FastSqrt, MatchesTheLibraryRoot)
{
    EXPECT_EQ(2.0f, FastSqrt(4.0f));
    EXPECT_EQ(0.0f, FastSqrt(0.0f));
    for (float x : {1e-6f, 0.25f, 1.0f, 2.0f, 3.0f, 10.0f, 12345.678f, 1e12f})
        EXPECT_NEAR(std::sqrt(x), FastSqrt(x), std::sqrt(x) * 1e-4f) << x;
}

TEST(FormatString, WholeFormattingIsNeverCut)
{
    std::string big(10000, 'y');
    EXPECT_EQ("<" + big + ">", FormatWhole("<%s>", big.c_str()));
    EXPECT_EQ("", FormatWhole("%s", ""));
    EXPECT_EQ("3: a", FormatWhole("%u: %s", 3u, "a"));
}
