#pragma once
// Log lines as text to compare.

#include <string>

// Log text without the time stamps at the line starts ("hh:mm:ss:mmmm - ").
inline std::string WithoutTimeStamps(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.size() >= 16 && line.compare(13, 3, " - ") == 0)
            line = line.substr(16);
        out += line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}
