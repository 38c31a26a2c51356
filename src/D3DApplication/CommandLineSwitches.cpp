#include "Engine/CommandLineSwitches.h"

#include <climits>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whole numbers separated by commas from `at` on; false when the text there
// has another shape. A number above its maximum is noted in tooLarge.
bool ReadNumberList(const std::string& line, size_t at, int count, const int* maxima, int* values, bool* tooLarge)
{
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            if (at >= line.size() || line[at] != ',')
                return false;
            ++at;
        }
        if (at >= line.size() || !IsDigit(line[at]))
            return false;
        long long value = 0;
        for (; at < line.size() && IsDigit(line[at]); ++at)
            if (value <= INT_MAX)
                value = value * 10 + (line[at] - '0');
        if (value > maxima[i])
            *tooLarge = true;
        values[i] = static_cast<int>(value);
    }
    return true;
}

// What the switch takes, for the log line of a value that did not read:
// "a whole number up to N", or "3 whole numbers separated by commas up to N"
// when they share one maximum, else "... up to A, B and C".
std::string WhatItTakes(int count, const int* maxima)
{
    if (count == 1)
        return "a whole number up to " + std::to_string(maxima[0]);
    std::string limits = std::to_string(maxima[0]);
    bool same = true;
    for (int i = 1; i < count; ++i)
        same = same && maxima[i] == maxima[0];
    if (!same)
        for (int i = 1; i < count; ++i)
            limits += (i == count - 1 ? " and " : ", ") + std::to_string(maxima[i]);
    return std::to_string(count) + " whole numbers separated by commas up to " + limits;
}

// The word of the line that starts at `at`: up to the next blank.
std::string WordAt(const std::string& line, size_t at)
{
    const size_t end = line.find_first_of(" \t", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
}

bool CCommandLineSwitches::Has(const char* name) const
{
    return m_strLine.find(std::string("/") + name) != std::string::npos;
}

bool CCommandLineSwitches::ReadNumbers(const char* name, int count, int* values, const int* maxima)
{
    std::vector<int> limits(static_cast<size_t>(count), INT_MAX);
    if (maxima)
        limits.assign(maxima, maxima + count);
    const std::string prefix = std::string("/") + name + "=";
    size_t first = std::string::npos;
    for (size_t at = m_strLine.find(prefix); at != std::string::npos; at = m_strLine.find(prefix, at + 1))
    {
        if (first == std::string::npos)
            first = at;
        std::vector<int> read(static_cast<size_t>(count));
        bool tooLarge = false;
        if (!ReadNumberList(m_strLine, at + prefix.size(), count, limits.data(), read.data(), &tooLarge))
            continue;
        if (tooLarge)
        {
            first = at;
            break;
        }
        for (int i = 0; i < count; ++i)
            values[i] = read[i];
        return true;
    }
    if (first != std::string::npos)
        m_Problems.push_back("Command line: \"" + WordAt(m_strLine, first) + "\" ignored: " + prefix + " takes " +
                             WhatItTakes(count, limits.data()));
    return false;
}
