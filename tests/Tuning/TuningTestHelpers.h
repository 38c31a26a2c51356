#pragma once
// Helpers of the tuning tests: what a piece of code wrote to the log, and
// the tree as the lines of a tuning file.

#include "Engine/Log.h"
#include "Engine/TuningControl.h"

#include <cstdio>
#include <regex>
#include <string>

// The log messages written since construction, without their time stamps.
class CLogCapture
{
public:
    CLogCapture() : m_iStart(g_Log.GetText().size()) {}

    std::string Text() const
    {
        static const std::regex stamp(R"((^|\n)\d\d:\d\d:\d\d:\d\d\d\d - )");
        return std::regex_replace(g_Log.GetText().substr(m_iStart), stamp, "$1");
    }

private:
    size_t m_iStart;
};

// The value and declaration lines the tree writes, with "\n" line ends.
inline std::string WriteTree(const TuningControl::CNode& root)
{
    FILE* file = tmpfile();
    if (!file)
        return "<no temporary file>";
    root.WriteValues(file, std::string());
    root.WriteDeclarations(file, std::string());
    std::string text;
    rewind(file);
    for (int c = fgetc(file); c != EOF; c = fgetc(file))
        text += static_cast<char>(c);
    fclose(file);
    return text;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::string text;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        for (int c = fgetc(file); c != EOF; c = fgetc(file))
            text += static_cast<char>(c);
        fclose(file);
    }
    return text;
}

inline void WriteFileBytes(const std::string& path, const std::string& text)
{
    if (FILE* file = fopen(path.c_str(), "wb"))
    {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}
