/*
 * Holds an effect's techniques and the texture names it depends on, and picks the first technique
 * the graphics device accepts. LoadFromFile fills the object through EffectLoader. Lookups that
 * fail return one shared empty technique, so callers get a valid reference in every case.
 */
#include "Engine/Effect.h"

#include "Engine/EffectLoader.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"

#include <algorithm>

#include <tinyxml.h>

Technique& Effect::GetEmptyTechnique()
{
    // Every failed lookup shares this object, so a change made through the returned reference
    // shows up in all of them.
    static Technique* s_pEmpty = new Technique();  // alive until process exit
    return *s_pEmpty;
}

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    // Names the stored copy; the caller's technique stays unchanged.
    m_Techniques.back().SetEffectName(m_strName.c_str());
}

Technique& Effect::GetTechnique(int index)
{
    if (index < 0 || index >= GetTechniqueCount())
        return GetEmptyTechnique();
    return m_Techniques[index];
}

const Technique& Effect::GetTechnique(int index) const
{
    return const_cast<Effect*>(this)->GetTechnique(index);
}

void Effect::AddCondition(const char* textureName, const char* type)
{
    m_Condition.emplace_back(textureName ? textureName : "", type ? type : "");
}

void Effect::GetConditionTextures(std::vector<std::string>* names) const
{
    for (const ConditionEntry& c : m_Condition)
        names->push_back(c.first);
}

// Compares names only, in any order: A, B equals B, A. The types given to AddCondition play no
// part.
bool Effect::ConditionEquals(const std::vector<std::string>& names) const
{
    if (names.size() != m_Condition.size())
        return false;
    for (const ConditionEntry& c : m_Condition)
        if (std::find(names.begin(), names.end(), c.first) == names.end())
            return false;
    return true;
}

// Applies each pass and asks the device whether it can draw it; one refusal rules out the
// technique. Order is therefore preference. A technique without passes is accepted untested.
Technique& Effect::FindValidTechnique()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    for (Technique& technique : m_Techniques)
    {
        // Without a device there is nothing to validate against.
        if (technique.GetPassCount() == 0 || !device)
            return technique;
        bool valid = true;
        for (int i = 0; i < technique.GetPassCount() && valid; ++i)
        {
            // Pushed and popped around each pass, so that the trial leaves no render states
            // behind.
            states->PushStates();
            if (technique.GetHook())
                technique.GetHook()(technique);
            technique.GetPass(i).Apply();
            DWORD passes = 0;
            valid = SUCCEEDED(device->ValidateDevice(&passes));
            states->PopStates();
        }
        if (valid)
            return technique;
    }
    LogPrintf("Error: Can't find valid technique in effect %s\n", m_strName.c_str());
    return GetEmptyTechnique();
}

// A failed read does not stop here: the text is still parsed, and true needs reading, parsing and
// compiling to succeed.
bool Effect::LoadFromFile(const char* path)
{
    std::string text;
    bool loaded = ReadDiskFile(path, &text);
    TiXmlDocument document;
    std::string message;
    if (!ParseEffectXml(text, &document, &message))
        return false;
    EffectLoader loader;
    bool compiled = loader.ReadDocumentInto(&document, this);
    return loaded && compiled;
}
