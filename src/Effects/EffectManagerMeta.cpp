// Compiled meta effects: the cache keyed by source path and variable values,
// and the build that materials run on their meta effect copies.

#include "Engine/EffectManager.h"

#include "Engine/Effect.h"
#include "Engine/Log.h"

// Keeps built meta effects so that materials with the same source and the same variable values
// share one build. A key is made from the path and a copy of the values, with a null value counted
// as 0. BuildMetaEffect first brings the Lua text up to date, then copies a cached effect or
// builds and stores a new one.
MetaEffectKey MetaEffectKey::Make(const std::string& sourcePath, const LuaVariableMap& variables)
{
    MetaEffectKey key;
    key.strSourcePath = sourcePath;
    for (const auto& [name, value] : variables)
        key.Values.emplace(name, value ? *value : 0);
    return key;
}

// Orders by path, then by values, as the map of cached effects needs; two keys are the same entry
// when neither is less.
bool MetaEffectKey::operator<(const MetaEffectKey& other) const
{
    if (strSourcePath != other.strSourcePath)
        return strSourcePath < other.strSourcePath;
    return Values < other.Values;
}

// The cache keeps ownership: the pointer is valid until the entry is replaced or the cache is
// cleared.
Effect* EffectManager::GetCachedMetaEffect(const std::string& sourcePath, const LuaVariableMap& variables)
{
    auto found = m_MetaEffects.find(MetaEffectKey::Make(sourcePath, variables));
    return found == m_MetaEffects.end() ? nullptr : found->second.get();
}

void EffectManager::CacheMetaEffect(const std::string& sourcePath, const LuaVariableMap& variables,
                                    const Effect& effect)
{
    m_MetaEffects[MetaEffectKey::Make(sourcePath, variables)] = std::make_unique<Effect>(effect);
}

void EffectManager::ClearMetaEffectCache()
{
    m_MetaEffects.clear();
}

// Returns true for a plain effect and for a text already up to date; otherwise the result of the
// variable update.
bool EffectManager::BuildMetaEffect(Effect& effect, LuaVariableMap& variables, const LuaVariableResolver& resolve,
                                    std::set<std::string>* readNames)
{
    if (!effect.IsMeta())
        return true;
    bool settled = true;
    CLuaMetaText& text = effect.GetMetaText();
    if (!text.IsUpdated())
    {
        // New text makes the old techniques stale; dropping them leads to the lookup or build
        // below.
        effect.ClearBuilt();
        if (!text.GetLuaState())
            text.SetLuaState(m_pLuaState);
        settled = UpdateLuaMetaTextVariables(text, variables, effect.GetSourcePath(), resolve, readNames);
    }
    if (!effect.IsBuilt())
    {
        // The lookup comes after the update, so the key holds the values the update may have
        // written into the map.
        std::string path = effect.GetSourcePath();
        if (Effect* cached = GetCachedMetaEffect(path, variables))
            effect = *cached;
        else
        {
            effect.LoadFromMetaText();
            CacheMetaEffect(path, variables, effect);
        }
    }
    return settled;
}

// Works without the cache or a resolver: variables the text asks for beyond those given are only
// logged. A null map counts as an empty one.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const LuaVariableMap* variables)
{
    if (!effect || !effect->IsMeta())
        return;
    if (!effect->GetMetaText().IsUpdated())
    {
        effect->ClearBuilt();
        LuaMetaUpdate update = effect->GetMetaText().Update(variables ? *variables : LuaVariableMap());
        if (!update.NewVariables.empty())
            LogPrintf("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsBuilt())
        effect->LoadFromMetaText();
}
