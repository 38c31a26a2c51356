#pragma once
// The command lines of the run script's tools, which start a program given
// on their own command line: that program's command line is passed on as it
// was written, so that its arguments reach it quoted as the user quoted them
// (splitting it into arguments and joining them again would not give the
// same line back).

#include <string>

namespace ToolCommandLine
{
// The first argument of the line, its quotes taken off (a quoted one ends at
// the next quote, another at a blank); in rest, where the line goes on after
// it and the blanks that follow it.
std::wstring FirstArgument(const wchar_t* line, const wchar_t** rest);

// The line after its first argument, as it was written.
std::wstring AfterFirstArgument(const wchar_t* line);

// This program's command line after its own name, as it was given.
std::wstring ProgramCommandLine();

// The file name, without its folder, of the program a command line starts.
std::wstring ProgramFileName(const std::wstring& commandLine);
}  // namespace ToolCommandLine
