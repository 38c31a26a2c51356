#pragma once
// The renderer's command-line switches, all read the one way: "/NAME"
// anywhere in the line (case sensitive), and "/NAME=" followed by whole
// numbers separated by commas. A switch given with a value that does not
// read is left alone and noted, so that the application can say so in its
// log once the log is open.

#include <string>
#include <vector>

class CCommandLineSwitches
{
public:
    explicit CCommandLineSwitches(std::string commandLine) : m_strLine(std::move(commandLine)) {}

    // Whether "/NAME" occurs anywhere, also as the start of a longer word.
    bool Has(const char* name) const;
    // Reads "/NAME=n1,...,nCount" (name without the slash and the equals
    // sign): true when the line holds it with `count` whole numbers, each
    // within its maximum (maxima: one for each number; null for INT_MAX),
    // the first such place counting; whatever follows the last number is not
    // looked at. Otherwise the values are unchanged, and when "/NAME=" is
    // there at all a line for the log is noted.
    bool ReadNumbers(const char* name, int count, int* values, const int* maxima = nullptr);
    // The log lines noted for switches whose values did not read.
    const std::vector<std::string>& GetProblems() const { return m_Problems; }

private:
    std::string m_strLine;
    std::vector<std::string> m_Problems;
};
