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

std::string VFormatWhole(const char* format, va_list args)
{
    if (!format)
        return std::string();
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0)
    {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

std::string FormatWhole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormatWhole(format, args);
    va_end(args);
    return text;
}
