#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a string. A result longer than 4,090
// characters, an empty result or a formatting error give an empty string:
// a text is never cut silently.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr size_t kFormatStringLimit = 4090;

// printf-style formatting of any length, never cut: for texts that may be
// long (registry values, log lines that quote outside input).
std::string FormatWhole(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatWhole(const char* format, va_list args);
