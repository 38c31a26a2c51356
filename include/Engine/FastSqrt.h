#pragma once
#include <cstdint>
#include <cstring>

// Mantissas of square roots, indexed by bits 8-23 of a positive float (its
// lowest exponent bit and the top 15 mantissa bits): entries 0-32,767 hold
// the roots of [2, 4), entries 32,768-65,535 those of [1, 2).
extern uint32_t g_FastSqrtTable[65536];

void InitFastSqrtTables();

// Square root from the tables; exact in the top 15 mantissa bits of the input.
inline float FastSqrt(float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof(bits));
    if (bits == 0)
        return 0.0f;
    uint32_t result = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    result |= g_FastSqrtTable[(bits >> 8) & 0xFFFF];
    float r;
    memcpy(&r, &result, sizeof(r));
    return r;
}
