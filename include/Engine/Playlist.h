#pragma once
// The user's music list: an ordered list of file paths with its text form
// (one path per line feed, the registry's PlayList value) and the playlist
// files (.m3u and plain lists) it can read and write. The renderer and the
// settings program share this one class.

#include <string>
#include <vector>

class CPlaylist
{
public:
    ~CPlaylist();

    // Appends every line of the text that names an existing file or folder:
    // base + line when that exists, else the line alone; a line that names
    // neither is said in the log (the first 20 by name, the rest in one line
    // that counts them). Empty lines and lines starting with "#"
    // are skipped. True when the list is not empty afterwards.
    bool Parse(const std::string& base, const std::string& text);
    // Reads a playlist file and parses it with the file's folder (up to its
    // last backslash) as base. A file that cannot be opened reads as empty.
    // Reading stops at a line longer than 2022 characters, with a log line.
    bool Load(const std::string& path);
    // Writes every entry on its own line; failures are not reported.
    void Save(const std::string& path) const;
    // Appends every entry followed by "\n" to out.
    void ToString(std::string& out) const;

    void Add(const std::string& path);
    // Out-of-range indices are logged and ignored (an empty string for
    // GetItem), so a stale index from a dialog cannot corrupt memory.
    void Remove(int index);
    int GetCount() const;
    std::string GetItem(int index) const;

private:
    bool IsValidIndex(int index, const char* operation) const;

    std::vector<std::string> m_vecEntries;
};
