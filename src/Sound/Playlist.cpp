#include "Engine/Playlist.h"

#include "Engine/Log.h"

#include <windows.h>

#include <fstream>

namespace
{
// A playlist line is read into a buffer of this many characters: a longer
// line ends the reading, and it and every later line are dropped.
constexpr std::streamsize kLineBufferSize = 2023;
// The entries of one text that do not exist are named in the log up to this
// many; the rest are counted in one line, so that a list of many missing
// files cannot fill the log (whose size is limited) and push out what comes
// after it.
constexpr int kNamedDroppedEntries = 20;

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
}

CPlaylist::~CPlaylist() = default;

bool CPlaylist::Parse(const std::string& base, const std::string& text)
{
    size_t start = 0;
    int dropped = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;

        if (piece.empty() || piece[0] == '#')
            continue;
        // Beside the playlist file first, then as written (an absolute path,
        // or one relative to the current folder).
        if (PathExists(base + piece))
            m_vecEntries.push_back(base + piece);
        else if (PathExists(piece))
            m_vecEntries.push_back(piece);
        else if (++dropped <= kNamedDroppedEntries)
            LogPrintf("Playlist entry \"%s\" does not exist; skipped\n", piece.c_str());
    }
    if (dropped > kNamedDroppedEntries)
        LogPrintf("Playlist: %i more entries do not exist; skipped\n", dropped - kNamedDroppedEntries);
    return !m_vecEntries.empty();
}

bool CPlaylist::Load(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    std::string text;
    std::ifstream file(path);
    char line[kLineBufferSize];
    int number = 0;
    while (file.getline(line, kLineBufferSize))
    {
        ++number;
        text += line;
        text += '\n';
    }
    // The buffer filled before the line ended (the end of the file would
    // have ended the line).
    if (file.is_open() && file.fail() && !file.eof())
        LogPrintf("Playlist file \"%s\": line %i is longer than %i characters; it and the lines after it are "
                  "skipped\n",
                  path.c_str(), number + 1, static_cast<int>(kLineBufferSize - 1));
    return Parse(base, text);
}

void CPlaylist::Save(const std::string& path) const
{
    std::ofstream file(path);
    for (const std::string& entry : m_vecEntries)
        file << entry << '\n';
}

void CPlaylist::ToString(std::string& out) const
{
    for (const std::string& entry : m_vecEntries)
    {
        out += entry;
        out += '\n';
    }
}

void CPlaylist::Add(const std::string& path)
{
    m_vecEntries.push_back(path);
}

bool CPlaylist::IsValidIndex(int index, const char* operation) const
{
    if (index >= 0 && index < GetCount())
        return true;
    LogPrintf("CPlaylist::%s: index %i out of range (%i entries)\n", operation, index, GetCount());
    return false;
}

void CPlaylist::Remove(int index)
{
    if (IsValidIndex(index, "Remove"))
        m_vecEntries.erase(m_vecEntries.begin() + index);
}

int CPlaylist::GetCount() const
{
    return static_cast<int>(m_vecEntries.size());
}

std::string CPlaylist::GetItem(int index) const
{
    return IsValidIndex(index, "GetItem") ? m_vecEntries[index] : std::string();
}
