// Reading the tuning tree from the built-in resource and from text files,
// and writing it back with backups.

#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/TuningControl.h"

#include <windows.h>

namespace
{
// The line without its line break, for the log.
std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Split at every line feed; a carriage return before it stays on the line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string BackupName(const std::string& fileName, int number)
{
    return FormatString("%s.bak%i", fileName.c_str(), number);
}
}

// A line that does not parse is logged with its number. The plain-file reader
// reads on; the others stop there, so a line of blanks ends the built-in file
// and what follows a broken line keeps the values the code gives it.
bool TuningControl::ParseLines(const std::vector<std::string>& lines, int mode, const std::string& source,
                               bool stopAtError)
{
    bool all = true;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (m_pLoader->ParseLine(lines[i], mode))
            continue;
        LogPrintf("ошибка описания параметра в строке %i '%s'\n", static_cast<int>(i + 1),
                  WithoutLineEnd(lines[i]).c_str());
        all = false;
        if (stopAtError)
        {
            LogPrintf("Tuning file '%s': reading stopped at line %i\n", source.c_str(), static_cast<int>(i + 1));
            break;
        }
    }
    return all;
}

// Whole lines, however long, each with its line break.
bool TuningControl::ParseFile(FILE* file, int mode, const std::string& source, bool stopAtError)
{
    std::vector<std::string> lines;
    std::string line;
    char buffer[1024];
    while (fgets(buffer, sizeof(buffer), file))
    {
        line += buffer;
        if (!line.empty() && line.back() == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return ParseLines(lines, mode, source, stopAtError);
}

bool TuningControl::ParseResource(int resourceId, int mode, bool* found)
{
    *found = false;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(resourceId), kResourceType);
    if (!info)
        return false;
    HGLOBAL handle = ::LoadResource(module, info);
    const char* data = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
    if (!data)
        return false;
    *found = true;
    return ParseLines(SplitLines(std::string(data, SizeofResource(module, info))), mode,
                      FormatString("%s resource %i", kResourceType, resourceId), true);
}

void TuningControl::FinishLoad()
{
    m_pRoot->SetOpen(true);
    const std::vector<std::string>& cursor = m_pLoader->GetCursorPath();
    if (cursor.empty())
        MoveCursor(0);
    else
        SetCursorPath(std::vector<std::string>(cursor), -1);
}

bool TuningControl::LoadResource()
{
    bool found = false;
    bool parsed = ParseResource(kResourceId, 2, &found);
    FinishLoad();
    return found && parsed;
}

bool TuningControl::LoadFile(const std::string& fileName, int mode)
{
    FILE* file = fopen(fileName.c_str(), "rb");
    if (!file)
    {
        LogPrintf("ERROR: File '%s' not found\n", fileName.c_str());
        FinishLoad();
        return false;
    }
    bool parsed = ParseFile(file, mode, fileName, false);
    fclose(file);
    FinishLoad();
    return parsed;
}

bool TuningControl::LoadFileOrResource(const std::string& fileName, int resourceId, int mode)
{
    bool parsed = false;
    if (FILE* file = fopen(fileName.c_str(), "rb"))
    {
        parsed = ParseFile(file, mode, fileName, true);
        fclose(file);
    }
    else
    {
        bool found = false;
        parsed = ParseResource(resourceId, mode, &found) && found;
    }
    FinishLoad();
    return parsed;
}

// The new file is written in full beside the old one first; the old one is
// copied to the newest backup and then replaced in one step, so a failure at
// any point leaves the previous file as it was.
bool TuningControl::Save(const std::string& fileName)
{
    std::string temporary = fileName + ".tmp";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file)
        return false;
    m_pRoot->WriteValues(file, std::string());
    m_pRoot->WriteDeclarations(file, std::string());
    if (!m_strCurrentPath.empty())
        fprintf(file, "(%s) \n", m_strCurrentPath.c_str());
    bool written = !ferror(file);
    written = fflush(file) == 0 && written;
    written = fclose(file) == 0 && written;
    if (!written)
    {
        DeleteFileA(temporary.c_str());
        return false;
    }

    DeleteFileA(BackupName(fileName, 5).c_str());
    for (int n = 5; n >= 2; --n)
        MoveFileA(BackupName(fileName, n - 1).c_str(), BackupName(fileName, n).c_str());
    bool hadFile = GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
    if ((hadFile && !CopyFileA(fileName.c_str(), BackupName(fileName, 1).c_str(), FALSE)) ||
        !MoveFileExA(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
