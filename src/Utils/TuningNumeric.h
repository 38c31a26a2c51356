#pragma once
// Number helpers shared by the tuning tree and its parser.

#include <cmath>
#include <limits>

namespace TuningNumeric
{
// The blanks the tuning grammar skips between tokens.
constexpr const char* kBlanks = " \t\r\n\v\f";

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
inline int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A number read in double precision, as the float the tree stores; values
// beyond the float range become infinities.
inline float ToFloat(double value)
{
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
}
