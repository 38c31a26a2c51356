/*
 * Serves files from one root folder of the disk. Open and GetFileTime check a name with
 * IsNameInsideRoot before they append it to the root, so a refused name never reaches the disk.
 * Open hands out a CDiskFile that owns its stream and must go back through Close, which deletes
 * it. The stream position is shared state: GetSize and GetData put it back where it was, while
 * Read advances it.
 */
#include "Engine/Log.h"
#include "Engine/Storage.h"
#include "NamePattern.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Storage
{
CDiskFile::~CDiskFile()
{
    if (m_pStream)
        fclose(m_pStream);
    free(m_pData);
}

int CDiskFile::GetSize()
{
    // The size is the position after a seek to the end. The 64-bit calls can measure a file past
    // INT_MAX and so refuse it; a result of 0 means empty, failed or too large.
    long long position = _ftelli64(m_pStream);
    _fseeki64(m_pStream, 0, SEEK_END);
    long long size = _ftelli64(m_pStream);
    _fseeki64(m_pStream, position, SEEK_SET);
    if (size < 0)
        return 0;
    if (size > INT_MAX)
    {
        LogPrintf("Storage: a file of %lld bytes is too large to read\n", size);
        return 0;
    }
    return static_cast<int>(size);
}

int CDiskFile::Read(void* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(count), m_pStream));
}

int CDiskFile::Tell()
{
    return static_cast<int>(ftell(m_pStream));
}

void CDiskFile::Seek(int position)
{
    fseek(m_pStream, position, SEEK_SET);
}

// Peeks at the next count bytes: Read moves on and Seek goes back. The buffer belongs to this
// object and lasts until the next GetData, FreeData or the destructor; no terminator is added.
const char* CDiskFile::GetData(int count)
{
    FreeData();
    if (count < 0)
        return nullptr;
    // A zero count still takes one byte, so null keeps meaning failure.
    m_pData = static_cast<char*>(malloc(count > 0 ? count : 1));
    if (!m_pData)
    {
        LogPrintf("Storage: no memory for %d bytes of a file\n", count);
        return nullptr;
    }
    int position = Tell();
    int read = Read(m_pData, count);
    Seek(position);
    if (read != count)
    {
        LogPrintf("Storage: %d bytes asked at %d, but only %d are left in the file\n", count,
                  position, read);
        FreeData();
        return nullptr;
    }
    return m_pData;
}

void CDiskFile::FreeData()
{
    free(m_pData);
    m_pData = nullptr;
}

void CDiskStorage::SetRoot(const char* path)
{
    m_strRoot = path ? path : "";
    if (m_strRoot.empty() || m_strRoot.back() != '\\')
        m_strRoot += '\\';
}

bool CDiskStorage::IsNameInsideRoot(const char* name)
{
    if (!name)
        return false;
    // "\x", "/x", "\\server\x" and "\\?\x" start outside the root; a colon
    // names a drive (or a stream, which no data file has).
    if (name[0] == '\\' || name[0] == '/' || strchr(name, ':'))
        return false;
    // Windows strips trailing dots and blanks from a step, so any step made
    // of dots and blanks with two dots or more may climb out.
    const char* step = name;
    // Checks one step per round, split at either slash. ".." and ". ." hold two dots and no other
    // character but blanks, so they are refused, even in "a\..\b"; "." has one dot and "a..b" has
    // letters, so both pass.
    while (true)
    {
        size_t length = strcspn(step, "\\/");
        int dots = 0;
        bool onlyDots = length > 0;
        for (size_t i = 0; i < length; ++i)
        {
            if (step[i] == '.')
                ++dots;
            else if (step[i] != ' ')
                onlyDots = false;
        }
        if (onlyDots && dots >= 2)
            return false;
        if (step[length] == '\0')
            return true;
        step += length + 1;
    }
}

IStorageFile* CDiskStorage::Open(const char* name)
{
    if (!IsNameInsideRoot(name))
    {
        LogPrintf("Storage: refused \"%s\": the name leads out of the folder \"%s\"\n",
                  name ? name : "(null)", m_strRoot.c_str());
        return nullptr;
    }
    FILE* stream = fopen((m_strRoot + name).c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::Close(IStorageFile* file)
{
    delete file;
}

// True means that the folder could be listed, even if no name matched; with null names the pattern
// is not looked at.
bool CDiskStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    std::regex re;
    // An invalid pattern throws here, before there is a search handle to close.
    if (names)
        re = Detail::MakeNamePattern(pattern);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((m_strRoot + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    if (names)
    {
        do
        {
            if (Detail::NameMatches(re, data.cFileName))
                names->push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
    }
    FindClose(find);
    return true;
}

// 0 stands for a refused name or a failed query.
int64_t CDiskStorage::GetFileTime(const char* name)
{
    if (!IsNameInsideRoot(name))
    {
        LogPrintf("Storage: refused \"%s\": the name leads out of the folder \"%s\"\n",
                  name ? name : "(null)", m_strRoot.c_str());
        return 0;
    }
    // A 32-bit time, sign-extended, as the callers compare it.
    struct _stat64 info;
    if (_stat64((m_strRoot + name).c_str(), &info) != 0)
        return 0;
    return static_cast<int64_t>(static_cast<int32_t>(info.st_mtime));
}
}
