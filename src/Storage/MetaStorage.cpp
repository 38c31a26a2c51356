/*
 * Makes several storages look like one: a name is tried in list order, and the first storage that
 * has it answers. m_OpenFiles remembers which storage opened each file, so that Close can hand it
 * back to the right one. CMainStorage is the shared instance, made on first use and deleted at
 * exit.
 */
#include "Engine/StartupOrder.h"
#include "Engine/Storage.h"

#include <algorithm>

namespace Storage
{
namespace
{
// Deletes the main storage at exit. Constant-initialised, so a first use
// before its row of the start-up order still finds a valid null pointer.
struct MainStorageHolder
{
    CMainStorage* pStorage = nullptr;
    ~MainStorageHolder()
    {
        delete pStorage;
        pStorage = nullptr;
    }
};
constinit MainStorageHolder g_MainStorage TW_STARTUP(STARTUP_MAIN_STORAGE);
}

void CMetaStorage::AddStorage(IStorage* storage, bool atFront)
{
    if (!storage)
        return;
    if (atFront)
        m_Storages.insert(m_Storages.begin(), storage);
    else
        m_Storages.push_back(storage);
}

// Files still open from this storage are closed first, so callers must not use their pointers to
// them afterwards. The storage itself is not deleted.
void CMetaStorage::RemoveStorage(IStorage* storage)
{
    for (auto it = m_OpenFiles.begin(); it != m_OpenFiles.end();)
    {
        if (it->second == storage)
        {
            storage->Close(it->first);
            it = m_OpenFiles.erase(it);
        }
        else
            ++it;
    }
    m_Storages.erase(std::remove(m_Storages.begin(), m_Storages.end(), storage), m_Storages.end());
}

IStorageFile* CMetaStorage::Open(const char* name)
{
    for (IStorage* storage : m_Storages)
    {
        if (IStorageFile* file = storage->Open(name))
        {
            m_OpenFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* file)
{
    auto found = m_OpenFiles.find(file);
    if (found == m_OpenFiles.end())
        return;
    // Copied first, because erase makes the iterator invalid.
    IStorage* storage = found->second;
    m_OpenFiles.erase(found);
    storage->Close(file);
}

// The matches of all storages go into one list, so a name present in two of them can appear twice.
bool CMetaStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    bool any = false;
    for (IStorage* storage : m_Storages)
        if (storage->FindFiles(pattern, names))
            any = true;
    return any;
}

int64_t CMetaStorage::GetFileTime(const char* name)
{
    for (IStorage* storage : m_Storages)
        if (int64_t time = storage->GetFileTime(name))
            return time;
    return 0;
}

CMainStorage::CMainStorage()
{
    // Storages added later at the front are searched before the resources, those added at the back
    // after them.
    AddStorage(&m_Resources, false);
}

CMainStorage* CMainStorage::Instance()
{
    if (!g_MainStorage.pStorage)
        g_MainStorage.pStorage = new CMainStorage;
    return g_MainStorage.pStorage;
}
}
