/*
 * Offers the resources of one module as read-only files. Open looks a name up among the RT_RCDATA
 * resources and passes on the pointer to the loaded bytes without copying them. FindFiles matches
 * against m_Names instead, a list across the resource types that two enumeration passes fill on
 * first use: the types first, then the names under each type.
 */
#include "Engine/Log.h"
#include "Engine/Storage.h"
#include "NamePattern.h"

#include <climits>

namespace Storage
{
namespace
{
// A resource type is a number or a text; the text pointer that the
// enumeration hands out is valid only during its callback.
struct ResourceType
{
    LPCSTR pId = nullptr;  // a numbered type; null for a named one
    std::string strName;
    LPCSTR Get() const { return pId ? pId : strName.c_str(); }
};

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR param)
{
    auto* types = reinterpret_cast<std::vector<ResourceType>*>(param);
    ResourceType t;
    // A numbered type is no text: the number sits in the pointer itself, which must not be read as
    // a string.
    if (IS_INTRESOURCE(type))
        t.pId = type;
    else
        t.strName = type;
    types->push_back(t);
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    // A numbered resource is listed by its decimal number, 101 as "101".
    if (IS_INTRESOURCE(name))
        names->push_back(std::to_string(reinterpret_cast<uintptr_t>(name)));
    else
        names->push_back(name);
    return TRUE;
}
}

IStorageFile* CResourceStorage::Open(const char* name)
{
    if (!name)
        return nullptr;
    HRSRC found = FindResourceA(m_hModule, name, RT_RCDATA);
    if (!found)
        return nullptr;
    DWORD size = SizeofResource(m_hModule, found);
    HGLOBAL loaded = LoadResource(m_hModule, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // The file classes count in int, so a larger size is refused.
    if (!data || size > static_cast<DWORD>(INT_MAX))
    {
        LogPrintf("Storage: resource \"%s\" could not be loaded\n", name);
        return nullptr;
    }
    return new CResourceFile(data, static_cast<int>(size), loaded);
}

void CResourceStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CResourceStorage::FindFiles(const char* pattern, std::vector<std::string>* names)
{
    // The list is kept for later calls; a name used under two types is in it twice.
    if (m_Names.empty())
    {
        std::vector<ResourceType> types;
        EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&types));
        for (const ResourceType& type : types)
            EnumResourceNamesA(m_hModule, type.Get(), CollectName,
                               reinterpret_cast<LONG_PTR>(&m_Names));
    }
    std::regex re = Detail::MakeNamePattern(pattern);
    bool any = false;
    for (const std::string& name : m_Names)
    {
        if (!Detail::NameMatches(re, name))
            continue;
        any = true;
        // Without a list to fill, one match settles the answer.
        if (!names)
            break;
        names->push_back(name);
    }
    return any;
}
}
