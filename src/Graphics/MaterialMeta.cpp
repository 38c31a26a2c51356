// A material's named integer variables, the diffuse mix mode of its
// metadata, and the compilation of meta effects with the shared cache.
#include "Engine/Material.h"

#include "Engine/EffectManager.h"
#include "Engine/Log.h"
#include "Engine/Map.h"

#include <windows.h>

#include <cstdio>

namespace
{
bool g_bMetaEffectDump = false;

const std::map<std::string, int32_t>& MixModes()
{
    static const std::map<std::string, int32_t> modes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5},
    };
    return modes;
}

void DumpCompiledText(const Effect& effect)
{
    CreateDirectoryA("CompiledMetaEffects", nullptr);
    std::string path = "CompiledMetaEffects\\" + effect.GetName() + ".xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    const std::string& text = effect.GetMetaText().GetGeneratedText();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
}  // namespace

void SetMetaEffectDump(bool enabled)
{
    g_bMetaEffectDump = enabled;
}

// ---- variables ------------------------------------------------------------------

void Material::SetVariable(const std::string& name, int32_t value)
{
    MaterialVariable& entry = m_Variables[name];
    const int32_t old = entry.iValue;
    entry.iValue = value;
    if (entry.bUsedByMetaEffect && value != old)
    {
        m_bDirty = true;
        if (!entry.pVariable)
            entry.pVariable = std::make_shared<EffectVariable>(name.c_str(), "");
    }
}

const MaterialVariable* Material::FindVariable(const std::string& name) const
{
    auto found = m_Variables.find(name);
    return found == m_Variables.end() ? nullptr : &found->second;
}

void Material::UpdateVariableBindings()
{
    for (auto& [name, entry] : m_Variables)
    {
        if (!entry.pVariable)
        {
            if (m_bDirty)
                Rebuild();
            if (m_Effect.IsReady() && m_Effect.GetTechnique())
                entry.pVariable = m_Effect.GetTechnique()->GetVariable(name);
        }
        if (entry.pVariable)
            entry.pVariable->SetDword(static_cast<DWORD>(entry.iValue));
    }
}

void Material::ResetVariableTracking()
{
    m_MetaVariables.clear();
    for (auto& [name, entry] : m_Variables)
        entry.bUsedByMetaEffect = false;
    m_Effect.ClearEffectChanged();
}

// ---- metadata -------------------------------------------------------------------

void Material::ApplyMetadata()
{
    if (!m_Metadata.is_object() || !m_Metadata.contains("diffuseMixMode"))
        return;
    if (m_Effect.GetEffect().GetName().find("MatDiffMix") == std::string::npos)
    {
        m_Effect.SetPattern("MatDiffMix.*");
        if (!m_Effect.GetDevice())
            m_Effect.ChooseEffectWithDevice();
        else
            m_Effect.ChooseEffect();
    }
    m_Variables["MatDiffMixType"].bUsedByMetaEffect = true;
    m_Variables["MatDiffMixIndex"].bUsedByMetaEffect = true;

    // Values of the wrong kind come from the pack: they are logged and the
    // defaults used.
    const nlohmann::json& modeValue = m_Metadata["diffuseMixMode"];
    std::string mode = modeValue.is_string() ? modeValue.get<std::string>() : modeValue.dump();
    int32_t type = 1;
    auto found = MixModes().find(mode);
    if (modeValue.is_string() && found != MixModes().end())
        type = found->second;
    else
        LogPrintf("Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), m_strName.c_str());
    SetVariable("MatDiffMixType", type);

    int32_t index = 0;
    if (m_Metadata.contains("diffuseMixIndex"))
    {
        const nlohmann::json& indexValue = m_Metadata["diffuseMixIndex"];
        if (indexValue.is_boolean())
            index = indexValue.get<bool>() ? 1 : 0;
        else if (indexValue.is_number_integer())
            index = static_cast<int32_t>(indexValue.get<int64_t>());
        else if (indexValue.is_number_float())
            index = static_cast<int32_t>(indexValue.get<double>());
        else
            LogPrintf("Error: Unknown color mix index: %s in material %s.\n", indexValue.dump().c_str(),
                      m_strName.c_str());
    }
    SetVariable("MatDiffMixIndex", index);
}

// ---- meta effects ---------------------------------------------------------------

bool MaterialEffect::BindTexCoordIndexVariable(LuaVariableMap::value_type& entry)
{
    bool matched = false;
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        if (!m_Slots[i].bPresent || !m_Slots[i].pMap)
            continue;
        if (entry.first != m_Slots[i].ConditionName + "TexCoordIndex")
            continue;
        int32_t& stored = m_TexCoordIndices[static_cast<int>(i)];
        stored = static_cast<int32_t>(m_Slots[i].pMap->GetTexCoordIndex());
        entry.second = &stored;
        matched = true;
    }
    return matched;
}

void Material::CompileMetaEffect()
{
    Effect& effect = m_Effect.GetEffect();
    if (!effect.IsMeta())
    {
        // The values stay: they belong to the application and go to the new
        // technique at the next pass. Only the bindings to the old technique
        // and the meta tracking go.
        for (auto& [name, entry] : m_Variables)
        {
            entry.pVariable.reset();
            entry.bUsedByMetaEffect = false;
        }
        m_MetaVariables.clear();
        return;
    }
    if (m_Effect.IsEffectChanged())
        ResetVariableTracking();
    CLuaMetaText& text = effect.GetMetaText();
    if (!text.IsUpdated())
    {
        effect.ClearBuilt();
        // Each round adds the names the blocks read; blocks that read a new
        // name on every run must not hang the load, so the rounds are capped.
        for (int round = 0; round < kMaxLuaVariableRounds; ++round)
        {
            g_LuaSourceName = effect.GetSourcePath();
            LuaMetaUpdate update = text.Update(m_MetaVariables);
            for (const std::string& name : update.NewVariables)
            {
                MaterialVariable& variable = m_Variables[name];
                variable.bUsedByMetaEffect = true;
                auto& entry = *m_MetaVariables.insert_or_assign(name, nullptr).first;
                if (m_Effect.BindTexCoordIndexVariable(entry))
                    continue;
                if (variable.pVariable && variable.pVariable->GetType() == TVUndefined)
                    variable.pVariable->SetDword(3);
                // The material's own value reaches the Lua code even when it
                // was set before the code first read the name.
                entry.second = &variable.iValue;
            }
            if (update.NewVariables.empty())
                break;
            if (round + 1 == kMaxLuaVariableRounds)
                LogPrintf("Error: meta effect %s keeps reading new variables; compiled from its last output\n",
                          effect.GetSourcePath().c_str());
        }
        if (g_bMetaEffectDump)
            DumpCompiledText(effect);
    }
    if (effect.IsBuilt())
        return;
    LuaVariableMap key;
    for (const auto& [name, pointer] : m_MetaVariables)
        if (pointer)
            key.emplace(name, pointer);
    EffectManager* manager = EffectManager::Instance();
    // Both replace the techniques the active one pointed into.
    m_Effect.ForgetTechnique();
    if (Effect* cached = manager ? manager->GetCachedMetaEffect(effect.GetSourcePath(), key) : nullptr)
    {
        m_Effect.GetEffect() = *cached;
    }
    else
    {
        effect.LoadFromMetaText();
        // One line per compile (materials with equal values share it): the
        // log shows which effects the templates generated.
        LogPrintf("Meta effect %s compiled from %s for material %s\n", effect.GetName().c_str(),
                  effect.GetSourcePath().c_str(), m_strName.c_str());
        if (manager)
            manager->CacheMetaEffect(effect.GetSourcePath(), key, effect);
    }
    m_Effect.ClearReady();
}
