#include "CommandLine.h"

#include <cctype>
#include <climits>

namespace
{
// The decimal number that starts at the first digit from position on
// (digits up to the first non-digit); 0 when there is no digit. A number too
// large for 32 bits is cut to INT_MAX rather than overflowing.
int ReadWindowNumber(const std::string& text, size_t position)
{
    while (position < text.size() && !isdigit(static_cast<unsigned char>(text[position])))
        ++position;
    long long value = 0;
    while (position < text.size() && isdigit(static_cast<unsigned char>(text[position])))
    {
        value = value * 10 + (text[position] - '0');
        if (value > INT_MAX)
            return INT_MAX;
        ++position;
    }
    return static_cast<int>(value);
}
}

ScreensaverMode ParseScreensaverCommandLine(const std::string& commandLine)
{
    ScreensaverMode result;
    size_t position = 0;
    if (!commandLine.empty() && commandLine[0] == '"')
    {
        const size_t quote = commandLine.find('"', 1);
        position = quote == std::string::npos ? commandLine.size() : quote + 1;
    }
    else
    {
        const size_t blank = commandLine.find(' ');
        position = blank == std::string::npos ? commandLine.size() : blank + 1;
    }

    const size_t sw = commandLine.find_first_of("/-", position);
    if (sw == std::string::npos)
        return result;  // settings without an owner

    const char letter = sw + 1 < commandLine.size() ? commandLine[sw + 1] : '\0';
    switch (tolower(static_cast<unsigned char>(letter)))
    {
    case 'a':
        result.mode = ScreensaverMode::Password;
        break;
    case 'c':
        result.mode = ScreensaverMode::Settings;
        break;
    case 'p':
        result.mode = ScreensaverMode::Preview;
        break;
    case 't':
        result.mode = ScreensaverMode::Nothing;
        return result;
    default:
        result.mode = ScreensaverMode::Run;
        return result;
    }
    result.window = ReadWindowNumber(commandLine, sw + 2);
    return result;
}
