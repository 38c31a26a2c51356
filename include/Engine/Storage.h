#pragma once
// A small virtual file system. Code that reads the program's data asks the
// main storage for a file by name and reads it through one file interface,
// whether the bytes come from a built-in resource, a disk folder or an entry
// of a pack file. The main storage asks its child storages in order; the
// first that has the name wins.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Storage
{
class IStorageFile
{
public:
    // Size in bytes.
    virtual int GetSize() = 0;
    // Copies up to count bytes from the current position into the buffer and
    // advances the position; returns the number copied (fewer at the end, 0
    // for a count below 1).
    virtual int Read(void* buffer, int count) = 0;
    virtual int Tell() = 0;
    // Sets the position, counted from the start.
    virtual void Seek(int position) = 0;
    // count bytes from the current position, readable until FreeData or the
    // next GetData; the position does not change. Null (with a log line) when
    // fewer than count bytes are left.
    virtual const char* GetData(int count) = 0;
    // Gives back what GetData handed out.
    virtual void FreeData() = 0;
    virtual ~IStorageFile() = default;
};

class IStorage
{
public:
    // Null when the storage does not have the name.
    virtual IStorageFile* Open(const char* name) = 0;
    // Closes (deletes) a file this storage opened.
    virtual void Close(IStorageFile* file) = 0;
    // Appends every name that the pattern matches to names. The pattern is an
    // ECMAScript regular expression, compiled case-insensitively, that must
    // match the whole name; an invalid one throws std::regex_error.
    virtual bool FindFiles(const char* pattern, std::vector<std::string>* names) = 0;
    // Modification time; 0 when unknown.
    virtual int64_t GetFileTime(const char* name) { return 0; }
    virtual ~IStorage() = default;
};

// A file of a disk folder.
class CDiskFile : public IStorageFile
{
public:
    explicit CDiskFile(FILE* stream) : m_pStream(stream) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    int GetSize() override;
    int Read(void* buffer, int count) override;
    int Tell() override;
    void Seek(int position) override;
    const char* GetData(int count) override;
    void FreeData() override;

private:
    FILE* m_pStream;
    char* m_pData = nullptr;
};

// Bytes held in memory (a built-in resource or a pack entry). Reads and seeks
// stay inside the data.
class CMemoryFile : public IStorageFile
{
public:
    int GetSize() override { return m_iSize; }
    int Read(void* buffer, int count) override;
    int Tell() override { return m_iPosition; }
    void Seek(int position) override;
    const char* GetData(int count) override;
    void FreeData() override {}

protected:
    CMemoryFile(const char* data, int size) : m_pBytes(data), m_iSize(size) {}

    const char* m_pBytes;
    int m_iSize;
    int m_iPosition = 0;
};

// The locked bytes of a resource of the program.
class CResourceFile : public CMemoryFile
{
public:
    CResourceFile(const void* data, int size, HGLOBAL resource)
        : CMemoryFile(static_cast<const char*>(data), size), m_hResource(resource)
    {
    }
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

private:
    HGLOBAL m_hResource;
};

// One entry of a pack file; owns its bytes.
class CSSSFile : public CMemoryFile
{
public:
    explicit CSSSFile(std::vector<char> data);

private:
    std::vector<char> m_Data;
};

// A disk folder. Names are joined to the root unchanged; a name that would
// lead out of the root (a ".." step, an absolute path, a drive letter) is
// refused.
class CDiskStorage : public IStorage
{
public:
    // Stores the path and appends "\" when it does not end in one.
    void SetRoot(const char* path);
    const std::string& GetRoot() const { return m_strRoot; }

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char* name) override;

    // Whether a name stays inside the root folder.
    static bool IsNameInsideRoot(const char* name);

private:
    std::string m_strRoot;
};

// The RT_RCDATA resources of the program's own module.
class CResourceStorage : public IStorage
{
public:
    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Lists the names of every resource type (numeric names as decimal text),
    // although Open finds only RT_RCDATA ones.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

private:
    HMODULE m_hModule = nullptr;  // null: the program's own module
    std::vector<std::string> m_Names;
};

// The entries of a pack file read through another storage. A pack that is
// truncated or whose index does not fit is refused as a whole.
class CSSSFileStorage : public IStorage
{
public:
    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through the source storage and reads its index; false
    // when it does not open or its index is corrupt (then it holds nothing).
    bool OpenPack(IStorage* source, const char* name);

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

    struct Entry
    {
        std::string strName;
        std::string strKind;
        uint64_t uOffset = 0;
    };

    // The key of an entry: its name, followed by "+" and a kind word for the
    // kinds "GO", "C", "L", "M" and "Env".
    static std::string MakeKey(const std::string& name, const std::string& kind);

private:
    bool ReadIndex();
    void ClosePack();

    IStorageFile* m_pPack = nullptr;
    IStorage* m_pSource = nullptr;
    std::map<std::string, Entry> m_Entries;
};

// Asks its children in order. Children are not owned.
class CMetaStorage : public IStorage
{
public:
    // At the front when the flag is set, else at the end. Nothing checks for
    // a storage that is already there.
    void AddStorage(IStorage* storage, bool atFront);
    // Closes every file still open through that storage, then removes it from
    // the list (every time it was added); it is not deleted.
    void RemoveStorage(IStorage* storage);

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char* name) override;

    const std::vector<IStorage*>& GetStorages() const { return m_Storages; }
    size_t GetOpenFileCount() const { return m_OpenFiles.size(); }

protected:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

// The program's one storage: its resources first, then whatever is added.
class CMainStorage : public CMetaStorage
{
public:
    CMainStorage();
    CMainStorage(const CMainStorage&) = delete;
    CMainStorage& operator=(const CMainStorage&) = delete;

    // Made on the first call, deleted at exit.
    static CMainStorage* Instance();

    CResourceStorage* GetResourceStorage() { return &m_Resources; }

private:
    CResourceStorage m_Resources;
};
}
