#pragma once
// Every FindFiles matches names the same way: an ECMAScript regular
// expression, case-insensitive, that must match the whole name. An invalid
// pattern throws std::regex_error to the caller.

#include <regex>
#include <string>

namespace Storage::Detail
{
inline std::regex MakeNamePattern(const char* pattern)
{
    return std::regex(pattern ? pattern : "", std::regex::ECMAScript | std::regex::icase);
}

inline bool NameMatches(const std::regex& pattern, const std::string& name)
{
    return std::regex_match(name, pattern);
}
}
