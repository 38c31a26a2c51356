#pragma once
// The effect manager finds every effect description in the storage, reads
// only the header of each (name and condition textures) and compiles an
// effect the first time somebody asks for it: by exact name (post effects,
// the application) or by a name pattern and the set of texture maps a
// material has. It owns the Lua state in which meta effects run, keeps the
// compiled meta effects by source path and variable values, and tells its
// observers (materials, the scene) when an effect was rebuilt.
//
// One manager per process, made on first use; the application destroys it
// with its device objects, and one still alive at exit is destroyed then.
// Main thread only.

#include "Engine/LuaMetaText.h"

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Effect;

namespace Storage
{
class IStorage;
class CMainStorage;
}

// Told when an effect was rebuilt. Constructing an observer registers it
// with the effect manager (making the manager when there is none);
// destroying it unregisters it. Observers stay registered when the manager
// is destroyed and made again; after the manager's destruction at process
// exit nothing is registered any more.
class EffectUpdateObserver
{
public:
    EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();

    virtual void OnEffectUpdate(std::weak_ptr<Effect> effect) = 0;
};

class EffectUpdateManager
{
public:
    virtual ~EffectUpdateManager() = default;

    // Appends.
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry equal to it.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    // Tells every observer, in registration order. An observer removed by
    // an earlier one's handler is not told.
    virtual void NotifyObservers(std::weak_ptr<Effect> effect);

    const std::list<EffectUpdateObserver*>& GetObservers() const { return m_Observers; }

protected:
    std::list<EffectUpdateObserver*> m_Observers;
};

// A compiled meta effect is keyed by its source path and the values of the
// variables its Lua code read.
struct MetaEffectKey
{
    std::string strSourcePath;
    std::map<std::string, int32_t> Values;

    // The values the map's pointers point at; a null pointer counts as 0.
    static MetaEffectKey Make(const std::string& sourcePath, const LuaVariableMap& variables);
    bool operator<(const MetaEffectKey& other) const;
};

// One discovered effect file.
class EffectFile
{
public:
    EffectFile(Storage::IStorage* storage, std::shared_ptr<CLuaState> luaState, const std::string& fileName);

    // Reads the file again through the storage: its text, the effect name
    // and the condition textures; a built effect is dropped.
    void ReadHeader();
    // Builds the effect on the first call.
    std::weak_ptr<Effect> GetEffect();

    const std::string& GetFileName() const { return m_strFileName; }
    const std::string& GetEffectName() const { return m_strEffectName; }
    const std::vector<std::string>& GetConditionTextures() const { return m_ConditionTextures; }
    bool IsBuilt() const { return m_pEffect != nullptr; }
    // The name also names a disk file seen from the current folder.
    bool HasDiskStatus() const { return m_bHasStatus; }
    // Takes the disk status again; true when the modification time changed.
    bool UpdateDiskStatus();

    // The condition textures hold exactly the map names (any order).
    bool ConditionMatches(const std::vector<std::string>& maps) const;

private:
    Storage::IStorage* m_pStorage;
    std::shared_ptr<CLuaState> m_pLuaState;
    std::string m_strFileName;
    std::string m_strEffectName;
    std::vector<std::string> m_ConditionTextures;
    std::shared_ptr<Effect> m_pEffect;
    // The whole file as read with the header: the build compiles it, so
    // no storage file stays open in between.
    std::string m_strText;
    struct _stat64 m_Status = {};
    bool m_bHasStatus = false;
};

class EffectManager : public EffectUpdateManager
{
public:
    // Longer effect names are found by exact name only, never by pattern.
    static constexpr size_t kMaxPatternMatchedName = 1024;

    // The manager, made with the storage on the first call (later calls
    // ignore it). Null only during the program's exit, once the manager of
    // the process has been destroyed.
    static EffectManager* Instance(Storage::IStorage* storage);
    // The same with the main storage.
    static EffectManager* Instance();
    // The manager when one exists; never makes one.
    static EffectManager* InstanceIfExists();
    // Deletes the manager; a later Instance makes a new one.
    static void DestroyInstance();

    // The effect of that name; with a material-set name, "set.name" first.
    // Null when no file declares it. The effect lives as long as the manager
    // (or until its file is read again by CheckUpdates).
    Effect* GetEffect(const char* name);
    // The first effect whose whole name matches the pattern (an ECMAScript
    // regular expression, case-sensitive) and whose condition textures are
    // exactly the map names; every file is tried with the material-set
    // pattern first. Null when none matches or the pattern is invalid.
    Effect* FindEffect(const std::vector<std::string>& maps, const char* pattern);

    // A second call logs that loaded materials keep their effects.
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_strMaterialSetName; }

    // The cached compile of a meta effect; null when there is none. Users
    // copy it; they never keep the pointer.
    Effect* GetCachedMetaEffect(const std::string& sourcePath, const LuaVariableMap& variables);
    // Stores a copy of the effect under the key (replacing an entry of the
    // same key).
    void CacheMetaEffect(const std::string& sourcePath, const LuaVariableMap& variables, const Effect& effect);
    size_t GetCachedMetaEffectCount() const { return m_MetaEffects.size(); }

    // What a material does with a meta effect copy: collects the names its
    // Lua code reads until none is new (resolve supplies their values, null
    // reading as 0; readNames receives them), then takes the compile from
    // the cache or builds and caches it. Nothing for an effect that is not
    // meta. False when the names did not settle (the effect is built from
    // the last generated text all the same).
    bool BuildMetaEffect(Effect& effect, LuaVariableMap& variables, const LuaVariableResolver& resolve = nullptr,
                         std::set<std::string>* readNames = nullptr);

    // Reads and compiles one file outside the index; an empty effect when
    // the name does not open, null when the compile failed; a meta effect
    // comes back unbuilt.
    std::unique_ptr<Effect> LoadEffectFile(const char* name);
    // Reloads the files whose disk copy changed and tells the observers.
    void CheckUpdates();

    CLuaState* GetLuaState() const { return m_pLuaState.get(); }
    const std::shared_ptr<CLuaState>& GetSharedLuaState() const { return m_pLuaState; }
    Storage::IStorage* GetStorage() const { return m_pStorage; }
    const std::vector<EffectFile>& GetEffectFiles() const { return m_EffectFiles; }
    bool IsScanned() const { return m_bScanned; }

private:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager() override;
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    void ScanEffectFiles();
    void ClearMetaEffectCache();

    friend struct EffectManagerOwner;

    std::vector<EffectFile> m_EffectFiles;
    bool m_bScanned = false;
    Storage::IStorage* m_pStorage;
    std::shared_ptr<CLuaState> m_pLuaState;
    std::map<MetaEffectKey, std::unique_ptr<Effect>> m_MetaEffects;
    std::string m_strMaterialSetName;
};

// Expands and builds a meta effect whose variables are all given up front
// (null: none); logs when its Lua code reads others.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaVariableMap* variables);
