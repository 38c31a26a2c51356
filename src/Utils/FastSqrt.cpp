/*
 * Fills a table of square root mantissas at start-up.
 */
#include "Engine/FastSqrt.h"
#include "Engine/StartupOrder.h"

#include <cmath>

uint32_t g_FastSqrtTable[65536];

void InitFastSqrtTables()
{
    auto mantissaOfRoot = [](uint32_t bits) {
        float x;
        memcpy(&x, &bits, sizeof(x));
        float root = static_cast<float>(std::sqrt(static_cast<double>(x)));
        uint32_t rootBits;
        memcpy(&rootBits, &root, sizeof(rootBits));
        return rootBits & 0x7FFFFFu;
    };
    // The index is bits 8 to 23 of a float: the lowest exponent bit and 15 mantissa bits. The
    // upper half covers 1 to 2, the lower half 2 to 4. For example, 2.25 is 0x40100000, has index
    // 0x1000 and root 1.5, and so stores 0x400000.
    for (uint32_t m = 0; m <= 0x7FFF; ++m)
    {
        g_FastSqrtTable[0x8000 + m] = mantissaOfRoot((m | 0x3F8000u) << 8);
        g_FastSqrtTable[m] = mantissaOfRoot((m | 0x400000u) << 8);
    }
}

namespace
{
struct FastSqrtInit
{
    FastSqrtInit() { InitFastSqrtTables(); }
} g_FastSqrtInit TW_STARTUP(STARTUP_FAST_SQRT);
}
