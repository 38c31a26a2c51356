// The effect manager: the process-wide instance, its observers, the lookups
// by name and by texture maps, and reloading changed files.

#include "Engine/EffectManager.h"

#include "Engine/Effect.h"
#include "Engine/EffectLoader.h"
#include "Engine/Log.h"
#include "Engine/StartupOrder.h"
#include "Engine/Storage.h"

#include <algorithm>
#include <regex>

namespace
{
// Plain values, valid before and after the owner below.
constinit EffectManager* g_pEffectManager = nullptr;
// Set once the manager of the process has been destroyed at exit: from then
// on none is made, since the storage and the Lua globals are gone.
constinit bool g_bEffectManagerExited = false;
// Observers of a destroyed manager, waiting for the next one.
constinit std::list<EffectUpdateObserver*>* g_pParkedObservers = nullptr;

const char kEffectFilePattern[] = ".*\\.xml";
}

// Destroys a manager still alive at process exit. The main storage (a later
// row) is already gone then, so nothing may reach it any more.
struct EffectManagerOwner
{
    ~EffectManagerOwner()
    {
        g_bEffectManagerExited = true;
        SetLuaMainStorage(nullptr);
        delete g_pEffectManager;
        g_pEffectManager = nullptr;
        delete g_pParkedObservers;
        g_pParkedObservers = nullptr;
    }
};
static EffectManagerOwner g_EffectManagerOwner TW_STARTUP(STARTUP_EFFECT_MANAGER);

// --- observers ---------------------------------------------------------

EffectUpdateObserver::EffectUpdateObserver()
{
    if (EffectManager* manager = EffectManager::Instance())
        manager->AddObserver(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver()
{
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    // Never makes a manager: an observer destroyed after the manager (at
    // shutdown) only leaves the list of observers waiting for a new one.
    if (g_pEffectManager)
        g_pEffectManager->RemoveObserver(this);
    else if (g_pParkedObservers)
        g_pParkedObservers->remove(this);
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.remove(observer);
}

void EffectUpdateManager::NotifyObservers(std::weak_ptr<Effect> effect)
{
    // A handler may add or remove observers (a material that deletes
    // another): walk a copy and skip whoever left meanwhile.
    std::vector<EffectUpdateObserver*> observers(m_Observers.begin(), m_Observers.end());
    for (EffectUpdateObserver* observer : observers)
    {
        if (std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end())
            observer->OnEffectUpdate(effect);
    }
}

// --- the instance ------------------------------------------------------

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    if (!g_pEffectManager && !g_bEffectManagerExited)
        g_pEffectManager = new EffectManager(storage);
    return g_pEffectManager;
}

EffectManager* EffectManager::Instance()
{
    if (g_pEffectManager || g_bEffectManagerExited)
        return g_pEffectManager;
    return Instance(Storage::CMainStorage::Instance());
}

EffectManager* EffectManager::InstanceIfExists()
{
    return g_pEffectManager;
}

void EffectManager::DestroyInstance()
{
    EffectManager* manager = g_pEffectManager;
    g_pEffectManager = nullptr;
    delete manager;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage)
{
    m_pLuaState = CreateMetaEffectLuaState(storage);
    if (g_pParkedObservers)
        m_Observers.splice(m_Observers.end(), *g_pParkedObservers);
}

EffectManager::~EffectManager()
{
    ClearMetaEffectCache();
    if (!m_Observers.empty() && !g_bEffectManagerExited)
    {
        if (!g_pParkedObservers)
            g_pParkedObservers = new std::list<EffectUpdateObserver*>;
        g_pParkedObservers->splice(g_pParkedObservers->end(), m_Observers);
    }
    // Meta texts copied out of this manager's effects keep the Lua state
    // alive through their shared reference.
}

// --- lookups -----------------------------------------------------------

void EffectManager::ScanEffectFiles()
{
    if (m_bScanned)
        return;
    m_bScanned = true;
    if (!m_pStorage)
        return;
    std::vector<std::string> names;
    if (!m_pStorage->FindFiles(kEffectFilePattern, &names))
        return;
    m_EffectFiles.reserve(names.size());
    for (const std::string& name : names)
    {
        m_EffectFiles.emplace_back(m_pStorage, m_pLuaState, name);
        m_EffectFiles.back().ReadHeader();
    }
}

Effect* EffectManager::GetEffect(const char* name)
{
    ScanEffectFiles();
    std::string wanted = name ? name : "";
    std::string inSet = m_strMaterialSetName + "." + wanted;
    for (const std::string* candidate : {&inSet, &wanted})
    {
        for (EffectFile& file : m_EffectFiles)
        {
            if (file.GetEffectName() == *candidate)
                return file.GetEffect().lock().get();
        }
    }
    return nullptr;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const char* pattern)
{
    ScanEffectFiles();
    std::string plain = pattern ? pattern : "";
    std::vector<std::string> patterns;
    if (!m_strMaterialSetName.empty())
        patterns.push_back(m_strMaterialSetName + "\\." + plain);
    patterns.push_back(plain);
    for (const std::string& text : patterns)
    {
        try
        {
            std::regex expression(text, std::regex::ECMAScript);
            for (EffectFile& file : m_EffectFiles)
            {
                // The regular-expression matcher recurses per character:
                // an absurdly long name from a damaged file is never matched.
                const std::string& name = file.GetEffectName();
                if (name.size() <= kMaxPatternMatchedName && file.ConditionMatches(maps) &&
                    std::regex_match(name, expression))
                    return file.GetEffect().lock().get();
            }
        }
        catch (const std::regex_error& e)
        {
            LogPrintf("EffectManager::FindEffect(): can't use the pattern \"%s\": %s\n", text.c_str(), e.what());
        }
    }
    return nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_strMaterialSetName.empty())
        LogPrintf("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                  "won't be changed.\n");
    m_strMaterialSetName = name;
}

// --- loading outside the index and reloading ---------------------------

std::unique_ptr<Effect> EffectManager::LoadEffectFile(const char* name)
{
    auto effect = std::make_unique<Effect>();
    effect->GetMetaText().SetLuaState(m_pLuaState);
    Storage::IStorageFile* file = m_pStorage && name ? m_pStorage->Open(name) : nullptr;
    if (!file)
        return effect;
    int size = std::max(file->GetSize(), 0);
    std::string text(static_cast<size_t>(size), '\0');
    text.resize(static_cast<size_t>(std::max(file->Read(text.data(), size), 0)));
    m_pStorage->Close(file);

    effect->SetSourcePath(name);
    if (effect->SetMetaText(text.data(), text.size()))
        return effect;
    EffectLoader loader;
    bool compiled = loader.LoadFromMemory(text.data(), text.size(), effect.get());
    if (!loader.GetMessages().empty())
    {
        LogPrintf("Messages on load effect file %s:\n", name);
        for (const std::string& message : loader.GetMessages())
            LogPrintf("%s\n", message.c_str());
    }
    if (!compiled)
        return nullptr;
    return effect;
}

void EffectManager::CheckUpdates()
{
    std::vector<size_t> changed;
    for (size_t i = 0; i < m_EffectFiles.size(); ++i)
    {
        EffectFile& file = m_EffectFiles[i];
        if (file.HasDiskStatus() && file.UpdateDiskStatus())
        {
            LogPrintf("Update effect file: %s\n", file.GetEffectName().c_str());
            changed.push_back(i);
        }
    }
    if (changed.empty())
        return;
    ClearMetaEffectCache();
    for (size_t i : changed)
    {
        // Observers may look effects up (and so read this list) meanwhile;
        // indexes stay valid since the list never changes after the scan.
        m_EffectFiles[i].ReadHeader();
        std::weak_ptr<Effect> effect = m_EffectFiles[i].GetEffect();
        NotifyObservers(effect);
    }
}
