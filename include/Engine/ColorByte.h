#pragma once
// A colour channel or a weight of 0 to 1 as the byte of a packed colour:
// 0 at or below 0 (and for a value that is not a number), 255 at or above 1,
// rounded to the nearest step between.

#include <cstdint>

inline uint8_t ColorChannelByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f))
        return 0;
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}
