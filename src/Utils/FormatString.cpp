#include "Engine/FormatString.h"

#include <cstdarg>
#include <cstdio>

std::string FormatString(const char* format, ...)
{
    if (!format)
        return std::string();
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    // mingw's vsnprintf is C99: it returns the length needed. A result that
    // does not fit the limit is an error, never a cut text.
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n <= 0 || n > static_cast<int>(kFormatStringLimit))
        return std::string();
    return std::string(buffer, n);
}
