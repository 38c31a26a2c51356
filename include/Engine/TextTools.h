#pragma once
// Small text helpers shared by the parsers and the file-name checks.

#include <string>

// The text with a to z made upper case; other bytes (UTF-8 included) stay.
inline std::string ToUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A letter, a digit or an underscore: a character of a name in the tuning
// file and its filters.
inline bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The extension of a file name with its dot ("a.dds" gives ".dds"); empty
// when the name has no dot.
inline std::string FileExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
