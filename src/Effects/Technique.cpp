/*
 * Holds the passes of one technique and the named variables they share. Bindings in the passes and
 * the name map refer to the same variable objects, so a value set by name is what a pass sees when
 * ApplyPass runs it. Loading code registers each use with its pass index and optional component
 * names; those names later become tuning entries that write single vector components. Copying
 * therefore has to clone the variables and rebind the passes, or two techniques would share
 * values.
 */
#include "Engine/Effect.h"

#include "Engine/Log.h"
#include "Engine/TuningControl.h"

// Numbers start at 1 and go up by one for each call. Copying, assigning and clearing take a new
// one, so an id remembered from before such a change no longer matches.
int32_t Technique::TakeId()
{
    static int32_t s_iNextId = 1;
    return s_iNextId++;
}

Technique::Technique() : m_iId(TakeId())
{
}

// The copy takes two numbers, the empty technique's and its own.
Technique::Technique(const Technique& other) : Technique()
{
    CopyFrom(other);
    m_iId = TakeId();
}

Technique& Technique::operator=(const Technique& other)
{
    // Needed for more than speed: CopyFrom empties m_Variables before reading the other's, so
    // assigning a technique to itself would lose them all.
    if (this == &other)
        return *this;
    CopyFrom(other);
    m_iId = TakeId();
    return *this;
}

void Technique::CopyFrom(const Technique& other)
{
    m_Passes = other.m_Passes;
    m_strName = other.m_strName;
    m_strEffectName = other.m_strEffectName;
    m_Hook = other.m_Hook;
    m_VariableUses = other.m_VariableUses;

    m_Variables.clear();
    for (const auto& [name, entry] : other.m_Variables)
    {
        if (!entry.pVariable)
            continue;
        VariableEntry copy;
        copy.pVariable = std::make_shared<EffectVariable>(*entry.pVariable);
        for (int i = 0; i < 4; ++i)
            copy.ComponentNames[i] = entry.ComponentNames[i];
        m_Variables.emplace(name, std::move(copy));
    }
    // The copied passes still point at the other technique's variables; rebinding moves them to
    // the clones. It has to follow the loop above, when the map is complete.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
}

// The effect name and the hook are kept, so variables created afterwards still carry the effect's
// name.
void Technique::Clear()
{
    m_strName.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_VariableUses.clear();
    m_iId = TakeId();
}

void Technique::SetEffectName(const char* effectName)
{
    m_strEffectName = effectName ? effectName : "";
    for (auto& [name, entry] : m_Variables)
        if (entry.pVariable)
            entry.pVariable->SetEffectName(m_strEffectName.c_str());
}

void Technique::ApplyPass(int32_t index)
{
    // The hook runs before the index is checked, so it is called even for an index out of range,
    // and passes it adds or removes are taken into account by the check.
    if (m_Hook)
        m_Hook(*this);
    if (index >= 0 && index < GetPassCount())
        m_Passes[index].Apply();
}

// Creates the variable when the name is new, so the result is not null. It records neither a use
// nor component names; FindVariable is the lookup that leaves the map unchanged.
EffectVariablePtr Technique::GetVariable(const std::string& name)
{
    VariableEntry& entry = m_Variables[name];
    if (!entry.pVariable)
        entry.pVariable = std::make_shared<EffectVariable>(name.c_str(), m_strEffectName.c_str());
    return entry.pVariable;
}

EffectVariablePtr Technique::FindVariable(const std::string& name) const
{
    auto it = m_Variables.find(name);
    return it == m_Variables.end() ? nullptr : it->second.pVariable;
}

// The first registration fixes the component names; later calls only add their pass index to the
// set, where repeats have no effect.
void Technique::RegisterVariableUse(const std::string& name, int32_t passIndex, const std::string& x,
                                    const std::string& y, const std::string& z, const std::string& w)
{
    auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.pVariable)
    {
        VariableEntry& entry = m_Variables[name];
        entry.pVariable = std::make_shared<EffectVariable>(name.c_str(), m_strEffectName.c_str());
        entry.ComponentNames[0] = x;
        entry.ComponentNames[1] = y;
        entry.ComponentNames[2] = z;
        entry.ComponentNames[3] = w;
    }
    m_VariableUses[name].insert(passIndex);
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    return m_VariableUses.count(name) != 0;
}

bool Technique::IsVariableUsedInPass(int32_t passIndex, const std::string& name) const
{
    auto it = m_VariableUses.find(name);
    return it != m_VariableUses.end() && it->second.count(passIndex) != 0;
}

// The setters below go through here, so setting an unknown name logs an error and changes nothing
// instead of creating a variable.
Technique::VariableEntry* Technique::FindEntry(const std::string& name, bool logMissing)
{
    auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.pVariable)
    {
        if (logMissing)
            LogPrintf("Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                      m_strEffectName.c_str());
        return nullptr;
    }
    return &it->second;
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetTexture(texture);
}

void Technique::SetDword(const std::string& name, DWORD value)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetDword(value);
}

void Technique::SetMatrix(const std::string& name, const D3DXMATRIX& value)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetMatrix(value);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetVector(value);
}

void Technique::SetMatrixArray(const std::string& name, const D3DXMATRIX* matrices, uint32_t count)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetMatrixArray(matrices, count);
}

void Technique::SetVectorArray(const std::string& name, const D3DXVECTOR4* vectors, uint32_t count)
{
    if (VariableEntry* e = FindEntry(name, true))
        e->pVariable->SetVectorArray(vectors, count);
}

void SetTechniqueVariableComponent(Technique* technique, const std::string& name, int component,
                                   float value)
{
    // The use test also keeps GetVariable from creating an entry for an unknown name.
    if (!technique || component < 0 || component > 3 || !technique->IsVariableUsed(name))
        return;
    EffectVariablePtr variable = technique->GetVariable(name);
    // Reads the whole vector and writes it back so that the other components survive: (1, 2, 3, 1)
    // with component 2 set to 5 becomes (1, 2, 5, 1).
    D3DXVECTOR4 vector = variable->GetVector();
    (&vector.x)[component] = value;
    variable->SetVector(vector);
}

void Technique::BindTuningValues(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    for (const auto& [name, entry] : m_Variables)
        for (int i = 0; i < 4; ++i)
        {
            if (entry.ComponentNames[i].empty())
                continue;
            std::string variableName = name;
            // With prefix "water." and component name "speed" the entry is "water.speed". The
            // callback holds a plain pointer to this technique, which must outlive the binding; a
            // copy of the technique has to be bound separately. The name is captured as a string
            // of its own, so it does not depend on the map entry.
            tuning->Bind(prefix + entry.ComponentNames[i], [this, variableName, i](float value) {
                SetTechniqueVariableComponent(this, variableName, i, value);
            });
        }
}

void Technique::DumpVariables() const
{
    LogPrintf("Variables========================= \n");
    for (const auto& [name, entry] : m_Variables)
    {
        LogPrintf(">>> %s >>>", name.c_str());
        if (entry.pVariable)
            entry.pVariable->Dump();
        LogPrintf("\n");
    }
    LogPrintf("================================== \n");
}

bool Technique::UsesTangents() const
{
    for (const Pass& pass : m_Passes)
        if (pass.UsesTangents())
            return true;
    return false;
}
