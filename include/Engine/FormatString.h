#pragma once
#include <string>

// printf-style formatting into a string. A result longer than 4,090
// characters, an empty result or a formatting error give an empty string:
// a text is never cut silently.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr size_t kFormatStringLimit = 4090;
