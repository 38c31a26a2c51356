// Material: construction, drawing, changes and effect-update handling.
#include "Engine/Material.h"

#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Storage.h"

#include <algorithm>
#include <cstring>

namespace
{
// The position in this array is the map slot id, so "Diffuse" is 0 and "Bump" is 3. Reordering it
// changes what the ids mean in MapIdFromName and MapNameFromId.
const char* const kMapNames[kMapSlotCount] = {
    "Diffuse", "Diffuse2", "Diffuse3", "Bump",       "Environment", "Alpha",
    "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular",
};

// Kept inside a function so the map is built at first use, and is ready even when called during
// static initialisation.
std::map<int, bool>& MapKindSwitches()
{
    static std::map<int, bool> switches;
    return switches;
}

D3DCOLORVALUE Colour(float r, float g, float b, float a)
{
    D3DCOLORVALUE c = {r, g, b, a};
    return c;
}
}  // namespace

// Exact, case-sensitive match. An unknown name gives kMapSlotCount, one past the last valid id,
// which callers must test before using it as an index.
int MapIdFromName(const std::string& name)
{
    for (int i = 0; i < kMapSlotCount; ++i)
        if (name == kMapNames[i])
            return i;
    return kMapSlotCount;
}

// Ids out of range, including the "not found" result of MapIdFromName, give an empty string and
// never null.
const char* MapNameFromId(int id)
{
    return id >= 0 && id < kMapSlotCount ? kMapNames[id] : "";
}

// Program-wide switch for one kind of map, not tied to a material. It marks no material for
// rebuilding.
void SetMapKindEnabled(int mapId, bool enabled)
{
    MapKindSwitches()[mapId] = enabled;
}

// A kind never switched counts as enabled; only an explicit false turns it off.
bool IsMapKindEnabled(int mapId)
{
    auto found = MapKindSwitches().find(mapId);
    return found == MapKindSwitches().end() || found->second;
}

// ---- construction ------------------------------------------------------------

Material::Material() : m_Effect(this)
{
    // Leaves specular, emissive and power at zero; diffuse and ambient are then set to opaque
    // white.
    std::memset(&m_d3dMaterial, 0, sizeof(m_d3dMaterial));
    m_d3dMaterial.Diffuse = Colour(1.0f, 1.0f, 1.0f, 1.0f);
    m_d3dMaterial.Ambient = Colour(1.0f, 1.0f, 1.0f, 1.0f);
}

// Copies the source under a new name, then undoes what must not be shared: the owner, the meta
// values and the variable bindings. The copy starts dirty, so its first use rebuilds it.
Material::Material(const Material& source, const std::string& name)
    : EffectUpdateObserver(), m_d3dMaterial(source.m_d3dMaterial), m_strName(source.m_strName),
      m_bTwoSided(source.m_bTwoSided), m_Effect(this), m_iAlphaReference(source.m_iAlphaReference),
      m_Variables(source.m_Variables), m_bPassCountOverridden(source.m_bPassCountOverridden),
      m_iOverridePassCount(source.m_iOverridePassCount), m_MetaVariables(source.m_MetaVariables),
      m_bDirty(source.m_bDirty), m_Metadata(source.m_Metadata)
{
    m_Effect = source.m_Effect;
    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CRenderStateManager::Instance()->GetDevice());
    m_Effect.ChooseEffect();
    // Has to follow the assignment from source.m_Effect, so that the effect ends up owned by this
    // copy.
    m_Effect.SetOwner(this);
    m_Effect.InitMapSlots();
    // The source's meta values point into the source; the copy collects its
    // own at its next compile.
    m_MetaVariables.clear();
    m_Effect.GetEffect().GetMetaText().Invalidate();
    // The source's variables belong to the source's technique: writing them
    // would tune the source. They are bound again at the copy's first pass.
    for (auto& [variableName, entry] : m_Variables)
        entry.pVariable.reset();
    m_strName = name;
    // A pass count override is not inherited; the copy reports the count of its own technique.
    m_bPassCountOverridden = false;
    m_iOverridePassCount = 0;
    m_bDirty = true;
}

Material::~Material() = default;

// Unlike the default material, all colours are zero, alpha included. The caller owns the returned
// object.
Material* CreateZeroMaterial()
{
    Material* material = new Material();
    D3DMATERIAL9 zero;
    std::memset(&zero, 0, sizeof(zero));
    material->SetD3DMaterial(zero);
    return material;
}

// ---- drawing -------------------------------------------------------------------

HRESULT Material::ApplyPass(IDirect3DDevice9* device, int pass)
{
    // Changes only set the flag; the costly work waits until a pass, pass count or technique is
    // asked for.
    if (m_bDirty)
        Rebuild();
    if (!m_Effect.IsReady())
        return E_FAIL;
    CRenderStateManager* states = CRenderStateManager::Instance();
    if (!device)
        device = states->GetDevice();
    if (device)
        device->SetMaterial(&m_d3dMaterial);
    states->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_iAlphaReference));
    states->SetRenderState(D3DRS_CULLMODE, m_bTwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Variables are bound before the pass is applied, since a rebuild or effect update may have
    // dropped their pointers.
    UpdateVariableBindings();
    m_Effect.ApplyPass(pass);
    // Too late for the pass just applied: the flag makes the next use rebuild the material with
    // the changed coordinates.
    if (m_Effect.IsTexCoordChanged())
    {
        m_Effect.GetEffect().GetMetaText().Invalidate();
        m_Effect.ClearTexCoordChanged();
        m_bDirty = true;
    }
    return S_OK;
}

// An override takes precedence even when the effect is not ready; without one, an effect that is
// not ready counts as 0 passes, so a draw loop does nothing.
int Material::GetPassCount()
{
    if (m_bDirty)
        Rebuild();
    if (m_bPassCountOverridden)
        return m_iOverridePassCount;
    return m_Effect.IsReady() ? m_Effect.GetPassCount() : 0;
}

// Order matters: a device is needed first, then the effect is chosen, metadata applied and the
// meta effect compiled. SetupTechnique runs only if those steps left the effect not ready.
void Material::Rebuild()
{
    if (!m_Effect.GetDevice())
        m_Effect.SetDevice(CRenderStateManager::Instance()->GetDevice());
    // Cleared first: the steps below may ask for the technique again.
    m_bDirty = false;
    m_Effect.ChooseEffect();
    ApplyMetadata();
    CompileMetaEffect();
    if (!m_Effect.IsReady())
        m_Effect.SetupTechnique();
    // Cleared again in case a step above marked the material, which would otherwise rebuild it at
    // each use.
    m_bDirty = false;
}

// ---- changes ---------------------------------------------------------------------

void Material::SetEffectPattern(const std::string& pattern)
{
    m_Effect.SetPattern(pattern);
    m_bDirty = true;
}

void Material::SetAmbientEffectPattern(const std::string& pattern)
{
    m_Effect.SetAmbientPattern(pattern);
    m_bDirty = true;
}

void Material::SetMapPresent(int mapId, bool present)
{
    if (mapId < 0 || mapId >= kMapSlotCount)
        return;
    // Setting the same presence again must not cost a rebuild.
    if (m_Effect.IsMapPresent(mapId) == present)
        return;
    m_Effect.SetMapPresent(mapId, present);
    m_bDirty = true;
}

// Rebuilds when needed and returns null if the effect is still not ready. The pointer belongs to
// the effect, so fetch it again after a change.
Technique* Material::GetTechnique()
{
    if (m_bDirty)
        Rebuild();
    return m_Effect.IsReady() ? m_Effect.GetTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    if (m_bDirty)
        Rebuild();
    return m_Effect.IsReady() ? &m_Effect.GetAmbientTechnique() : nullptr;
}

// Being const, it does not rebuild and answers for the current technique. One pass using tangents
// is enough; no technique means false.
bool Material::NeedsTangentFrames() const
{
    const Technique* technique = m_Effect.GetTechnique();
    if (!technique)
        return false;
    for (int i = 0; i < technique->GetPassCount(); ++i)
        if (technique->GetPass(i).UsesTangents())
            return true;
    return false;
}

// Rebuilds first so the tuning values attach to the current technique; without one, nothing is
// bound.
void Material::BindTuningValues(TuningControl* tuning, const std::string& prefix)
{
    if (m_bDirty)
        Rebuild();
    if (m_Effect.IsReady() && m_Effect.GetTechnique())
        m_Effect.GetTechnique()->BindMaterialTuningValues(this, tuning, prefix);
}

void SetMaterialVariableComponent(Material* material, const std::string& name, int component,
                                  float value)
{
    if (!material)
        return;
    // GetTechnique rebuilds a material marked for it; without an active
    // technique there is nothing to tune.
    SetTechniqueVariableComponent(material->GetTechnique(), name, component, value);
}

// ---- effect updates ------------------------------------------------------------

void Material::OnEffectUpdate(std::weak_ptr<Effect> effect)
{
    // The update arrives as a weak pointer, so an effect that is already gone is ignored.
    std::shared_ptr<Effect> rebuilt = effect.lock();
    if (!rebuilt)
        return;
    // Effects are matched by name, not by address, so a rebuilt effect held in a new object is
    // still recognised.
    std::string chosen = m_Effect.GetEffect().GetName();
    std::string ambient = m_Effect.GetAmbientEffect() ? m_Effect.GetAmbientEffect()->GetName() : "";
    std::string name = rebuilt->GetName();
    if (name != chosen && name != ambient)
        return;
    m_bDirty = true;
    // The entries stay, but their pointers are dropped because they refer to the technique before
    // the update. ApplyPass binds them again.
    for (auto& [variableName, entry] : m_Variables)
        entry.pVariable.reset();
}

// Logs the maps now marked present, sorted by name and not by slot, without rebuilding the
// material.
void Material::PrintMaps() const
{
    LogPrintf("Material: %s\n", m_strName.c_str());
    LogPrintf("Maps: ");
    std::vector<std::string> names;
    for (int i = 0; i < kMapSlotCount; ++i)
        if (m_Effect.IsMapPresent(i))
            names.push_back(kMapNames[i]);
    std::sort(names.begin(), names.end());
    // The first name has no separator, so the line reads like "Bump, Diffuse".
    for (size_t i = 0; i < names.size(); ++i)
        LogPrintf(i ? ", %s" : "%s", names[i].c_str());
    LogPrintf("\n");
}
