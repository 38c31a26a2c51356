// MaterialEffect: map slots, effect choice, technique set-up, sampler
// bindings and the application of one pass.
#include "Engine/Material.h"

#include "Engine/EffectManager.h"
#include "Engine/Light.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"

namespace
{
// Must keep the order of the map ids, since InitMapSlots assigns by index. The names serve both
// for finding an effect and as prefixes of the sampler variables. "Diffuse" stands twice because
// the diffuse-alpha map drives the same variables as the plain diffuse map.
const char* const kConditionNames[kMapSlotCount] = {
    "Diffuse", "Diffuse2", "Diffuse3", "Bump",    "Environment",      "Alpha",
    "Light",   "Diffuse",  "EnvironmentAlpha", "Projection", "Specular",
};

// The position is the index into pVariables and the bit number in Found, so the order must match
// the tests in SamplerBinding::Apply. "Diffuse" with "AddressU" looks up "DiffuseAddressU".
const char* const kSamplerSuffixes[6] = {
    "", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV",
};
}  // namespace

// Every map object is created up front, whether or not the material uses it; bPresent tells which
// ones count. InitMapSlots runs in the body because it stores raw pointers to the maps built in
// the initializer list.
MaterialEffect::MaterialEffect(Material* owner)
    : m_strPattern("Basic.*"), m_pStateManager(CRenderStateManager::Instance()), m_pOwner(owner),
      m_Timer(1.0f, 0.0, GetGlobalTimer()), m_pDiffuseMap(new DiffuseMap()),
      m_pDiffuse2Map(new DiffuseMap()), m_pDiffuse3Map(new DiffuseMap()), m_pAlphaMap(new AlphaMap()),
      m_pLightMap(new LightMap()), m_pEnvironmentMap(new EnvironmentMap()),
      m_pDiffuseAlphaMap(new DiffuseAlphaMap()), m_pEnvAlphaMap(new AlphaMap()),
      m_pProjectionMap(new ProjectionMap()), m_pBumpMap(new DiffuseMap()),
      m_pSpecularMap(new EnvironmentMap()), m_strAmbientPattern("Basic.*")
{
    InitMapSlots();
}

MaterialEffect::~MaterialEffect() = default;

// Plain values are copied directly and maps by content into this object's own map objects.
// Whatever points into an effect has to be found again inside this object's copy, which the
// technique search and RebindToOwnTechniques do.
MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    // Without this test a self-assignment would lose the selected technique, which is cleared
    // below before it is looked up.
    if (this == &other)
        return *this;
    m_Effect = other.m_Effect;
    m_bEffectFound = other.m_bEffectFound;
    m_bEffectChanged = other.m_bEffectChanged;
    m_strPattern = other.m_strPattern;
    // The same technique, but inside this state's own effect copy.
    m_pTechnique = nullptr;
    // Finds the technique by position: if the source uses its third technique, the third one of
    // the copied effect is selected. A source without a technique leaves the pointer null.
    for (int i = 0; other.m_pTechnique && i < other.m_Effect.GetTechniqueCount(); ++i)
        if (&other.m_Effect.GetTechnique(i) == other.m_pTechnique)
            m_pTechnique = &m_Effect.GetTechnique(i);
    m_pDevice = other.m_pDevice;
    m_pStateManager = other.m_pStateManager;
    m_pOwner = other.m_pOwner;
    m_Timer = other.m_Timer;
    m_Slots = other.m_Slots;
    *m_pDiffuseMap = *other.m_pDiffuseMap;
    *m_pDiffuse2Map = *other.m_pDiffuse2Map;
    *m_pDiffuse3Map = *other.m_pDiffuse3Map;
    *m_pAlphaMap = *other.m_pAlphaMap;
    *m_pLightMap = *other.m_pLightMap;
    *m_pEnvironmentMap = *other.m_pEnvironmentMap;
    *m_pDiffuseAlphaMap = *other.m_pDiffuseAlphaMap;
    *m_pEnvAlphaMap = *other.m_pEnvAlphaMap;
    *m_pProjectionMap = *other.m_pProjectionMap;
    *m_pBumpMap = *other.m_pBumpMap;
    *m_pSpecularMap = *other.m_pSpecularMap;
    // These copies still refer to the source's variables until RebindToOwnTechniques replaces them
    // at the end.
    m_SamplerBindings = other.m_SamplerBindings;
    m_StandardBindings = other.m_StandardBindings;
    m_StandardNames = other.m_StandardNames;
    m_bPerLight = other.m_bPerLight;
    m_pAmbientEffect = other.m_pAmbientEffect;
    m_AmbientTechnique = other.m_AmbientTechnique;
    for (int i = 0; i < kLightVariableCount; ++i)
        m_LightVariables[i] = other.m_LightVariables[i];
    for (int i = 0; i < kAmbientSamplerCount; ++i)
        m_AmbientSamplers[i] = other.m_AmbientSamplers[i];
    m_pAmbientTextureFactor = other.m_pAmbientTextureFactor;
    m_strAmbientPattern = other.m_strAmbientPattern;
    m_iPassCount = other.m_iPassCount;
    m_bReady = other.m_bReady;
    m_bTexCoordChanged = other.m_bTexCoordChanged;
    m_TexCoordIndices = other.m_TexCoordIndices;
    m_strTechniqueName = other.m_strTechniqueName;
    // Comes last because it reads the technique, slots, per-light flag and ambient technique
    // assigned above.
    RebindToOwnTechniques(other);
    return *this;
}

void MaterialEffect::RebindToOwnTechniques(const MaterialEffect& other)
{
    // The copied bindings point at the source's technique variables: drawing
    // with them would write into the source, and after the source is gone
    // into freed memory. Bind the same names inside this state's copies.
    for (size_t i = 0; i < m_SamplerBindings.size(); ++i)
    {
        const bool wasBound = other.m_SamplerBindings[i].Found != 0;
        // Reset before the test, so a slot that ends up unbound holds no pointer into the source.
        m_SamplerBindings[i] = SamplerBinding();
        if (wasBound && m_pTechnique && i < m_Slots.size())
            m_SamplerBindings[i].Bind(*m_pTechnique, m_Slots[i].ConditionName);
    }
    // Left null for materials that aren't per-light; SetLightVector skips null variables.
    for (int i = 0; i < kLightVariableCount; ++i)
        m_LightVariables[i].reset();
    if (m_bPerLight && m_pTechnique)
        BindLightVariables();
    // Cleared because BindStandardVariables appends. The main technique goes first and
    // BindAmbientSamplers then adds the ambient one's variables, so clearing later would drop
    // bindings.
    m_StandardBindings.clear();
    if (m_pTechnique)
        BindStandardVariables(*m_pTechnique, m_StandardBindings);
    if (m_bPerLight && m_pAmbientEffect)
        BindAmbientSamplers();
    else
    {
        for (SamplerBinding& binding : m_AmbientSamplers)
            binding.Clear();
        m_pAmbientTextureFactor.reset();
    }
}

void MaterialEffect::InitMapSlots()
{
    m_Slots.resize(kMapSlotCount);
    // Listed in the order of the map ids and of kConditionNames. A swapped entry would feed one
    // map into another map's sampler variables.
    Map* maps[kMapSlotCount] = {
        m_pDiffuseMap.get(),      m_pDiffuse2Map.get(), m_pDiffuse3Map.get(),   m_pBumpMap.get(),
        m_pEnvironmentMap.get(),  m_pAlphaMap.get(),    m_pLightMap.get(),      m_pDiffuseAlphaMap.get(),
        m_pEnvAlphaMap.get(),     m_pProjectionMap.get(), m_pSpecularMap.get(),
    };
    for (int i = 0; i < kMapSlotCount; ++i)
    {
        m_Slots[i].ConditionName = kConditionNames[i];
        m_Slots[i].pMap = maps[i];
    }
}

// An id out of range gives null, which callers have to check.
Map* MaterialEffect::GetMap(int mapId) const
{
    return mapId >= 0 && mapId < static_cast<int>(m_Slots.size()) ? m_Slots[mapId].pMap : nullptr;
}

// Changes only the flag. The effect in use stays the same until ChooseEffect collects the present
// maps again and SetupTechnique binds the result.
void MaterialEffect::SetMapPresent(int mapId, bool present)
{
    if (mapId >= 0 && mapId < static_cast<int>(m_Slots.size()))
        m_Slots[mapId].bPresent = present;
}

bool MaterialEffect::IsMapPresent(int mapId) const
{
    return mapId >= 0 && mapId < static_cast<int>(m_Slots.size()) && m_Slots[mapId].bPresent;
}

bool MaterialEffect::HasAlphaMap() const
{
    return IsMapPresent(kMapDiffuseAlpha) || IsMapPresent(kMapAlpha);
}

// Bit i stands for slot i: with slots 0 and 3 present the mask is 1 + 8 = 9.
uint32_t MaterialEffect::GetMapMask() const
{
    uint32_t mask = 0;
    for (size_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].bPresent)
            mask |= 1u << i;
    return mask;
}

void MaterialEffect::SetMapFrameRate(unsigned rate, int mapId)
{
    if (Map* map = GetMap(mapId))
        map->SetFrameRate(static_cast<float>(rate));
}

// Asks for actual textures, not the presence flag; ApplyAmbientPass uses it to choose between the
// two diffuse maps.
bool MaterialEffect::SlotHasTextures(int mapId) const
{
    Map* map = GetMap(mapId);
    return map && !map->GetTextures().empty();
}

// ---- effect choice ------------------------------------------------------------

void MaterialEffect::ChooseEffect()
{
    // Set again by SetupTechnique if the new effect turns out to be per-light.
    m_bPerLight = false;
    std::vector<std::string> names;
    for (const MapSlot& slot : m_Slots)
        if (slot.bPresent)
            names.push_back(slot.ConditionName);
    EffectManager* manager = EffectManager::Instance();
    // A missing manager is handled like an effect that wasn't found.
    Effect* found = manager ? manager->FindEffect(names, m_strPattern.c_str()) : nullptr;
    if (found)
    {
        m_bEffectFound = true;
        m_bEffectChanged = true;
        // The material works on its own copy, so values written to its variables stay apart from
        // the manager's effect and other materials.
        m_Effect = *found;
        // The old technique pointed into the replaced copy.
        m_pTechnique = nullptr;
        if (m_Effect.IsMeta())
            m_Effect.GetMetaText().Parse();
        // Otherwise SetTechnique could take a name from the old effect as already selected and
        // skip binding the new one.
        m_strTechniqueName.clear();
    }
    else
    {
        // The previous effect, its technique and m_bEffectFound stay untouched on this path, so a
        // material that had an effect keeps it.
        LogPrintf("%s: FAILED to find suitable effect \"%s\" with maps:",
                  m_pOwner ? m_pOwner->GetName().c_str() : "", m_strPattern.c_str());
        for (const std::string& name : names)
            LogPrintf(" %s", name.c_str());
        LogPrintf("\n");
    }
    // Holds for both outcomes; SetupTechnique has to run before the material counts as ready.
    m_bReady = false;
}

void MaterialEffect::ChooseEffectWithDevice()
{
    if (!m_pDevice)
        m_pDevice = CRenderStateManager::Instance()->GetDevice();
    ChooseEffect();
}

// Expects ChooseEffect to have found an effect. It binds samplers and variables, adds the light
// and ambient parts if needed, writes first values and applies the passes once. If the effect has
// no technique, m_bReady stays false.
void MaterialEffect::SetupTechnique()
{
    if (!m_bEffectFound)
        return;
    // Opens a save level, so each return below this line must pop it again.
    m_pStateManager->PushStates();
    if (m_Effect.GetTechniqueCount() == 0)
    {
        LogPrintf("Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
        m_pStateManager->PopStates();
        return;
    }
    m_pTechnique = &m_Effect.GetTechnique(0);
    BindSamplers();
    m_StandardBindings.clear();
    BindStandardVariables(*m_pTechnique, m_StandardBindings);
    // This technique name alone switches the material to one round of passes per light.
    if (m_pTechnique->GetName() == "OmniPass")
    {
        m_bPerLight = true;
        BindLightVariables();
        ChooseAmbientEffect();
        CLightManager* lights = m_pStateManager->GetLightManager();
        // Fills the light variables from slot 0 so that the early passes below have values to work
        // with.
        if (lights && lights->GetActiveLightCount() > 0)
            SetupLight(0);
    }
    else
    {
        // Drops an ambient technique left by an earlier per-light effect, which would otherwise
        // remain stored with its variables.
        m_AmbientTechnique.Clear();
    }
    UpdateStandardVariables(0);
    int passCount = GetPassCount();
    UpdateMapsAndVariables(0);
    if (passCount == 0)
    {
        m_bReady = true;
        m_pStateManager->PopStates();
        return;
    }
    // Applying every pass once inside a save level puts its shaders and
    // states on the device early, so the first drawn frame does not stall.
    for (int i = 0; i < passCount; ++i)
    {
        if (m_pTechnique->GetHook())
            m_pTechnique->GetHook()(*m_pTechnique);
        // passCount includes ambient passes and one round per light, so it can exceed the
        // technique's own passes. With 1 technique pass, 3 lights and 1 ambient pass it is 4, but
        // only i = 0 is applied here.
        if (i < m_pTechnique->GetPassCount())
            m_pTechnique->GetPass(i).Apply();
    }
    m_bReady = true;
    m_pStateManager->PopStates();
}

// Recomputed on each call because the number of enabled lights can change between draws. A
// per-light technique with 1 pass, 3 enabled lights and 2 ambient passes gives 1 * 3 + 2 = 5.
// Without a technique the answer is 1, for the single fixed-function pass of SetFallbackStages.
int MaterialEffect::GetPassCount()
{
    if (!m_pTechnique)
    {
        m_iPassCount = 1;
        return m_iPassCount;
    }
    int count = m_pTechnique->GetPassCount();
    if (m_bPerLight)
        count = count * m_pStateManager->GetEnabledLightCount() + m_AmbientTechnique.GetPassCount();
    m_iPassCount = count;
    return count;
}

// Returns true only when it has switched and rebound. SetupTechnique selects the first technique
// without storing its name, so a first call that names that one still binds it and returns true.
bool MaterialEffect::SetTechnique(const std::string& name)
{
    if (!m_bEffectFound || name == m_strTechniqueName)
        return false;
    for (int i = 0; i < m_Effect.GetTechniqueCount(); ++i)
    {
        Technique& technique = m_Effect.GetTechnique(i);
        if (technique.GetName() != name)
            continue;
        m_pTechnique = &technique;
        BindSamplers();
        // BindStandardVariables appends, so the old technique's variables must go first.
        m_StandardBindings.clear();
        BindStandardVariables(*m_pTechnique, m_StandardBindings);
        m_strTechniqueName = name;
        return true;
    }
    return false;
}

// ---- samplers -------------------------------------------------------------------

void SamplerBinding::Bind(const Technique& technique, const std::string& name)
{
    for (int i = 0; i < 6; ++i)
    {
        // Only the raw pointer is kept, so a binding is usable only as long as the technique's
        // variables live; after a technique is replaced it must be bound anew or cleared.
        EffectVariablePtr variable = technique.FindVariable(name + kSamplerSuffixes[i]);
        pVariables[i] = variable.get();
        if (variable)
            Found = static_cast<uint8_t>(Found | (1u << i));
        else
            Found = static_cast<uint8_t>(Found & ~(1u << i));
    }
}

// Writes the map's values into the variables that were found. Without force, an unchanged map
// costs no writes; force is for variables that haven't received this map's values yet.
void SamplerBinding::Apply(Map* map, bool force)
{
    if (!map)
        return;
    bool changed = map->TakeChanged();
    if (!changed && !force)
        return;
    if ((Found & kTexture) && pVariables[0])
        pVariables[0]->SetTexture(map->GetCurrentTexture());
    if ((Found & kTexCoordIndex) && pVariables[1])
        pVariables[1]->SetDword(map->GetTexCoordIndex());
    if ((Found & kTransformMatrix) && pVariables[2])
        pVariables[2]->SetMatrix(map->GetTransform());
    if ((Found & kTransformFlags) && pVariables[3])
        pVariables[3]->SetDword(map->GetTransformFlags());
    if ((Found & kAddressU) && pVariables[4])
        pVariables[4]->SetDword(map->GetAddressU());
    if ((Found & kAddressV) && pVariables[5])
        pVariables[5]->SetDword(map->GetAddressV());
}

void SamplerBinding::Clear()
{
    Found = static_cast<uint8_t>(Found & ~kAllBits);
    for (EffectVariable*& variable : pVariables)
        variable = nullptr;
}

void MaterialEffect::BindSamplers()
{
    // assign drops all old bindings, so none survives from the previous technique. m_pTechnique
    // must already be set.
    m_SamplerBindings.assign(m_Slots.size(), SamplerBinding());
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        m_SamplerBindings[i].Bind(*m_pTechnique, m_Slots[i].ConditionName);
        if (m_Slots[i].bPresent && m_Slots[i].pMap)
        {
            // The transform is brought up to date first because Apply copies it. The write is
            // forced since fresh bindings have received nothing, even if the map hasn't changed.
            m_Slots[i].pMap->UpdateTransform(0, 0);
            m_SamplerBindings[i].Apply(m_Slots[i].pMap, true);
        }
    }
}

void MaterialEffect::UpdateMapsAndVariables(int lightIndex)
{
    // Bounded by both sizes, because the bindings are empty until BindSamplers has run.
    for (size_t i = 0; i < m_Slots.size() && i < m_SamplerBindings.size(); ++i)
    {
        if (!m_Slots[i].bPresent || !m_Slots[i].pMap)
            continue;
        m_Slots[i].pMap->UpdateTransform(0, 0);
        m_SamplerBindings[i].Apply(m_Slots[i].pMap, false);
    }
    UpdateStandardVariables(lightIndex);
}

// ---- passes ---------------------------------------------------------------------

void MaterialEffect::SetFallbackStages()
{
    // Without a technique the mesh shows its plain diffuse colour and alpha, and disabling stage 1
    // ends the texture cascade there.
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pStateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pStateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Expects pass to run from 0 to GetPassCount() - 1. Variables are written first, then the
// technique's hook runs, then the pass is applied.
void MaterialEffect::ApplyPass(int pass)
{
    if (!m_pTechnique)
    {
        SetFallbackStages();
        return;
    }
    int index = m_bPerLight ? PassIndexInTechnique(pass) : pass;
    // Compares each recorded texture-coordinate index with the map's current one. The loop takes
    // references so that the stored value is updated and the same change isn't reported again on
    // the next pass.
    for (auto& [mapId, stored] : m_TexCoordIndices)
    {
        Map* map = GetMap(mapId);
        if (!map)
            continue;
        int32_t current = static_cast<int32_t>(map->GetTexCoordIndex());
        if (current != stored)
        {
            m_bTexCoordChanged = true;
            stored = current;
        }
    }
    // Must precede the pass, which draws with the variables written here. A material that isn't
    // per-light gets the first enabled light slot while pass is below the technique's pass count.
    UpdateMapsAndVariables(LightIndexForPass(pass));
    if (!m_bPerLight)
    {
        if (m_pTechnique->GetHook())
            m_pTechnique->GetHook()(*m_pTechnique);
        if (index >= 0 && index < m_pTechnique->GetPassCount())
            m_pTechnique->GetPass(index).Apply();
        return;
    }
    ApplyPerLightPass(pass);
}
