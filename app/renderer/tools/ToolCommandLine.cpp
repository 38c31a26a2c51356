/*
 * Cuts the first argument off a raw command line by moving pointers along it, so what follows is
 * handed on character for character; the other functions build on that one cut.
 */
#include "ToolCommandLine.h"

#include <windows.h>

namespace
{
bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
}  // namespace

std::wstring ToolCommandLine::FirstArgument(const wchar_t* line, const wchar_t** rest)
{
    const wchar_t* start = line;
    const wchar_t* end;
    const wchar_t* after;
    if (*line == L'"')
    {
        start = end = line + 1;
        while (*end && *end != L'"')
            ++end;
        // An unclosed quote runs to the terminator, and after has to stop there too.
        after = *end ? end + 1 : end;
    }
    else
    {
        end = line;
        while (*end && !IsBlank(*end))
            ++end;
        after = end;
    }
    while (IsBlank(*after))
        ++after;
    if (rest)
        *rest = after;
    return std::wstring(start, end);
}

std::wstring ToolCommandLine::AfterFirstArgument(const wchar_t* line)
{
    const wchar_t* rest = line;
    FirstArgument(line, &rest);
    return rest;
}

std::wstring ToolCommandLine::ProgramCommandLine()
{
    return AfterFirstArgument(GetCommandLineW());
}

std::wstring ToolCommandLine::ProgramFileName(const std::wstring& commandLine)
{
    const std::wstring path = FirstArgument(commandLine.c_str(), nullptr);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: the whole name is
    // kept.
    return path.substr(path.find_last_of(L"\\/") + 1);
}
