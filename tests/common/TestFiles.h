#pragma once
// Files and folders that tests write into their working folder.

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

// Writes bytes to a file (binary), creating missing folders on the way.
inline bool WriteTestFile(const std::string& path, const std::string& bytes)
{
    for (size_t slash = path.find_first_of("\\/"); slash != std::string::npos;
         slash = path.find_first_of("\\/", slash + 1))
        CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder emptied at construction (files one level deep and their folders
// two levels deep are enough for the tests).
inline void MakeEmptyTestFolder(const std::string& path)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                MakeEmptyTestFolder(full);
                RemoveDirectoryA(full.c_str());
            }
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    CreateDirectoryA(path.c_str(), nullptr);
}

// The log text written since a mark, for checking log lines.
#include "Engine/Log.h"

class LogWatch
{
public:
    LogWatch() : m_uStart(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_uStart); }
    int Count(const std::string& part) const
    {
        std::string text = Text();
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Number of lines written.
    int Lines() const
    {
        std::string text = Text();
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }

private:
    size_t m_uStart;
};
