#include "Engine/CommandLineSwitches.h"

#include <climits>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whole numbers separated by commas from `at` on; false when the text there
// has another shape. A number too large for an int is noted in tooLarge.
bool ReadNumberList(const std::string& line, size_t at, int count, int* values, bool* tooLarge)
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
        if (value > INT_MAX)
            *tooLarge = true;
        values[i] = static_cast<int>(value);
    }
    return true;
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

bool CCommandLineSwitches::ReadNumbers(const char* name, int count, int* values)
{
    const std::string prefix = std::string("/") + name + "=";
    size_t first = std::string::npos;
    for (size_t at = m_strLine.find(prefix); at != std::string::npos; at = m_strLine.find(prefix, at + 1))
    {
        if (first == std::string::npos)
            first = at;
        std::vector<int> read(static_cast<size_t>(count));
        bool tooLarge = false;
        if (!ReadNumberList(m_strLine, at + prefix.size(), count, read.data(), &tooLarge))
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
                             (count == 1 ? std::string("a whole number")
                                         : std::to_string(count) + " whole numbers separated by commas") +
                             " up to " + std::to_string(INT_MAX));
    return false;
}
