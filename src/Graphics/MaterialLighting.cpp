// Per-light ("OmniPass") materials: the ambient effect and its passes, the
// light values written before each light pass, the pass numbering, and the
// light values of the standard variables.
#include "Engine/Material.h"

#include "Engine/EffectManager.h"
#include "Engine/Light.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"

#include <cfloat>
#include <cstring>

namespace
{
// Process-wide, so a change through SetMultipassDepthBias affects all per-light materials from
// their next pass on.
float g_fMultipassDepthBias = 0.001f;

// Must keep the order of the kLv indices: BindLightVariables stores by position and SetupLight
// picks by index.
const char* const kLightVariableNames[] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters",
};

// The light manager's active lights (in slot order). The manager keeps them
// protected; the member pointer reached through a derived class is the
// standard way to read them without a call into the scene library.
struct ActiveLightsReader : CLightManager
{
    static const std::vector<Light*>& Of(const CLightManager& manager)
    {
        // Naming the member through the derived class satisfies the access check, yet the
        // resulting pointer belongs to CLightManager, so it can be applied to a plain manager
        // without a cast.
        return manager.*(&ActiveLightsReader::m_ActiveLights);
    }
};

// A static empty list, so that callers can hold a reference even when there is no light manager.
const std::vector<Light*>& NoLights()
{
    static const std::vector<Light*> none;
    return none;
}

// Variables written by SetupLight take vectors only.
void SetLightVector(const EffectVariablePtr& variable, const D3DXVECTOR4& value)
{
    // A null variable is skipped, and so is an array variable, which WriteLightVariable fills.
    if (variable && (variable->GetType() == TVUndefined || variable->GetType() == TVVector))
        variable->SetVector(value);
}

D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                       static_cast<float>(0.04 / static_cast<double>(light.Attenuation1)));
}

// Derives the reciprocals here so that the shader needs no division. A range of 10 and a smoothing
// of 5 give q = 10 / 5 + 1 = 3 and the vector (-0.1, -0.2, 3, 0.333).
D3DXVECTOR4 ShaderParameters(const Light& light)
{
    float r = light.GetShaderRange();
    float s = light.GetShaderAttenuationSmoothing();
    float q = r / s + 1.0f;
    return D3DXVECTOR4(-1.0f / r, -1.0f / s, q, 1.0f / q);
}

// A light without a world position counts as standing at the origin.
D3DXVECTOR4 PositionOf(Light& light)
{
    const D3DXVECTOR3* p = light.GetWorldPosition();
    return p ? D3DXVECTOR4(p->x, p->y, p->z, 0.0f) : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

void SetMultipassDepthBias(float bias)
{
    g_fMultipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_fMultipassDepthBias;
}

// ---- set-up ----------------------------------------------------------------------

void MaterialEffect::BindLightVariables()
{
    // Needs m_pTechnique to be set; SetupTechnique assigns it beforehand and RebindToOwnTechniques
    // tests it.
    for (int i = 0; i < kLightVariableCount; ++i)
        m_LightVariables[i] = m_pTechnique->GetVariable(kLightVariableNames[i]);
}

void MaterialEffect::ChooseAmbientEffect()
{
    // Collects only the maps the ambient passes use. Either diffuse map yields one "Diffuse", and
    // Bump and EnvironmentAlpha count only together with Environment: a material with diffuse and
    // bump maps but no environment map asks for "Diffuse" alone.
    std::vector<std::string> names;
    if (IsMapPresent(kMapDiffuse) || IsMapPresent(kMapDiffuseAlpha))
        names.push_back("Diffuse");
    if (IsMapPresent(kMapLight))
        names.push_back("Light");
    if (IsMapPresent(kMapEnvironment))
    {
        names.push_back("Environment");
        if (IsMapPresent(kMapBump))
            names.push_back("Bump");
        if (IsMapPresent(kMapEnvAlpha))
            names.push_back("EnvironmentAlpha");
    }
    EffectManager* manager = EffectManager::Instance();
    // Points at the manager's effect, not at a copy as m_Effect does; only its technique is copied
    // below.
    m_pAmbientEffect = manager ? manager->FindEffect(names, m_strAmbientPattern.c_str()) : nullptr;
    if (!m_pAmbientEffect)
    {
        LogPrintf("%s: FAILED to find suitable ambient effect \"%s\" with maps:",
                  m_pOwner ? m_pOwner->GetName().c_str() : "", m_strAmbientPattern.c_str());
        for (const std::string& name : names)
            LogPrintf(" %s", name.c_str());
        LogPrintf("\n");
        // Nothing of an earlier ambient technique (or a copied source's)
        // may be drawn or written into.
        m_AmbientTechnique.Clear();
        for (SamplerBinding& binding : m_AmbientSamplers)
            binding.Clear();
        m_pAmbientTextureFactor.reset();
        return;
    }
    if (m_pAmbientEffect->IsMeta())
    {
        // The library's effect is compiled in place for this material's
        // texture-coordinate sets.
        CLuaMetaText& text = m_pAmbientEffect->GetMetaText();
        text.Parse();
        const int32_t bump = static_cast<int32_t>(m_pBumpMap->GetTexCoordIndex());
        const int32_t light = static_cast<int32_t>(m_pLightMap->GetTexCoordIndex());
        const int32_t envAlpha = static_cast<int32_t>(m_pEnvAlphaMap->GetTexCoordIndex());
        // The map holds the addresses of the three locals above, so they must stay alive until
        // Update has returned.
        LuaVariableMap variables = {
            {"BumpTexCoordIndex", &bump},
            {"LightTexCoordIndex", &light},
            {"EnvironmentAlphaTexCoordIndex", &envAlpha},
        };
        g_LuaSourceName = m_pAmbientEffect->GetSourcePath();
        // Parse, Update and LoadFromMetaText have to run in this order, so that the effect is
        // built from text that already carries this material's indices.
        text.Update(variables);
        m_pAmbientEffect->LoadFromMetaText();
    }
    // Copied only after the effect has been loaded, so that it is the technique built for these
    // indices. BindAmbientSamplers then binds to the copy, not to the manager's effect.
    m_AmbientTechnique = m_pAmbientEffect->GetTechnique(0);
    BindAmbientSamplers();
}

void MaterialEffect::BindAmbientSamplers()
{
    // Bindings of an earlier ambient technique would point into its
    // replaced variables.
    for (SamplerBinding& binding : m_AmbientSamplers)
        binding.Clear();
    m_pAmbientTextureFactor.reset();
    if (IsMapPresent(kMapDiffuse) || IsMapPresent(kMapDiffuseAlpha))
        m_AmbientSamplers[kAmbDiffuse].Bind(m_AmbientTechnique, "Diffuse");
    if (IsMapPresent(kMapLight))
        m_AmbientSamplers[kAmbLight].Bind(m_AmbientTechnique, "Light");
    // Kept separately because ApplyAmbientPass writes the ambient colour into it.
    if (m_AmbientTechnique.FindVariable("TextureFactor"))
        m_pAmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (IsMapPresent(kMapEnvironment))
    {
        m_AmbientSamplers[kAmbEnvironment].Bind(m_AmbientTechnique, "Environment");
        if (IsMapPresent(kMapBump))
            m_AmbientSamplers[kAmbBump].Bind(m_AmbientTechnique, "Bump");
        if (IsMapPresent(kMapEnvAlpha))
            m_AmbientSamplers[kAmbEnvironmentAlpha].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // Appends to the main technique's list, so one call of UpdateStandardVariables serves both
    // techniques. The list must have been cleared before the main technique was bound.
    BindStandardVariables(m_AmbientTechnique, m_StandardBindings);
}

// ---- pass numbering ------------------------------------------------------------

int MaterialEffect::LightIndexForPass(int pass) const
{
    // Passes are numbered with the ambient ones first, then all technique passes for one light,
    // then those for the next. With 1 ambient pass, 2 technique passes and slots 0 and 2 enabled,
    // passes 1 and 2 belong to slot 0 and passes 3 and 4 to slot 2.
    const int ambientPasses = m_bPerLight ? m_AmbientTechnique.GetPassCount() : 0;
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    // A technique without passes has no light passes.
    if (techniquePasses <= 0)
        return -1;
    const int n = (pass - ambientPasses) / techniquePasses;
    if (n < 0)
        return -1;
    int enabled = 0;
    // Enabled slots may have gaps, so the n-th enabled one is counted out; n itself is not a slot
    // number.
    for (unsigned slot = 0; slot < CRenderStateManager::kMaxLights; ++slot)
    {
        if (!m_pStateManager->m_Lights[slot].bEnabled)
            continue;
        if (enabled == n)
            return static_cast<int>(slot);
        ++enabled;
    }
    // Fewer lights are enabled than the pass number asks for; ApplyPerLightPass logs this case.
    return -1;
}

// The counterpart of LightIndexForPass: it tells which pass of the technique to apply. With 1
// ambient and 2 technique passes, pass 3 gives (3 - 1) % 2 = 0 and pass 4 gives 1. Ambient passes
// keep their number.
int MaterialEffect::PassIndexInTechnique(int pass) const
{
    const int ambientPasses = m_AmbientTechnique.GetPassCount();
    if (!m_bPerLight || pass < ambientPasses)
        return pass;
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    // Guards the modulo below against zero; callers skip an index of -1.
    if (techniquePasses <= 0)
        return -1;
    return (pass - ambientPasses) % techniquePasses;
}

// ---- passes ----------------------------------------------------------------------

void MaterialEffect::SetupLight(int slot)
{
    // Also turns away the -1 that stands for no light, leaving the variables as they were.
    if (slot < 0 || slot >= static_cast<int>(CRenderStateManager::kMaxLights))
        return;
    const D3DLIGHT9 light = m_pStateManager->m_Lights[slot].Light;
    // Without a device the material stays zero, so all three colour products come out black.
    D3DMATERIAL9 material = {};
    if (m_pStateManager->GetDevice())
        m_pStateManager->GetDevice()->GetMaterial(&material);
    SetLightVector(m_LightVariables[kLvPosition],
                   D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0.0f));
    // Material and light are multiplied here once per pass, so the shader receives a single
    // finished colour for each term.
    SetLightVector(m_LightVariables[kLvMaterialDiffuse], Product(material.Diffuse, light.Diffuse));
    SetLightVector(m_LightVariables[kLvMaterialAmbient], Product(material.Ambient, light.Ambient));
    SetLightVector(m_LightVariables[kLvMaterialSpecular], Product(material.Specular, light.Specular));
    SetLightVector(m_LightVariables[kLvRangeValues], RangeValues(light));
    SetLightVector(m_LightVariables[kLvAttenuations],
                   D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f));
}

void MaterialEffect::ApplyAmbientPass(CRenderStateManager* stateManager, int pass)
{
    // Both maps feed the same "Diffuse" binding, and the diffuse-alpha map wins if it has
    // textures. The writes are forced because UpdateMapsAndVariables has already called
    // TakeChanged on these maps for the main technique, while the ambient variables still lack
    // their values.
    if (SlotHasTextures(kMapDiffuseAlpha))
        m_AmbientSamplers[kAmbDiffuse].Apply(m_pDiffuseAlphaMap.get(), true);
    else if (SlotHasTextures(kMapDiffuse))
        m_AmbientSamplers[kAmbDiffuse].Apply(m_pDiffuseMap.get(), true);
    if (IsMapPresent(kMapLight))
        m_AmbientSamplers[kAmbLight].Apply(m_pLightMap.get(), true);
    if (IsMapPresent(kMapEnvironment))
    {
        m_AmbientSamplers[kAmbEnvironment].Apply(m_pEnvironmentMap.get(), true);
        if (IsMapPresent(kMapBump))
            m_AmbientSamplers[kAmbBump].Apply(m_pBumpMap.get(), true);
        if (IsMapPresent(kMapEnvAlpha))
            m_AmbientSamplers[kAmbEnvironmentAlpha].Apply(m_pEnvAlphaMap.get(), true);
    }
    // "TextureFactor" is also a standard variable and was written earlier in ApplyPass. This later
    // write replaces that value with the ambient colour, so it has to stay after the update and
    // before the pass is applied.
    if (m_pAmbientTextureFactor)
        m_pAmbientTextureFactor->SetDword(stateManager->GetRenderState(D3DRS_AMBIENT));
    if (m_AmbientTechnique.GetHook())
        m_AmbientTechnique.GetHook()(m_AmbientTechnique);
    if (pass >= 0 && pass < m_AmbientTechnique.GetPassCount())
        m_AmbientTechnique.GetPass(pass).Apply();
    // Set after the pass so that they override whatever it put on the device: stage 0 takes the
    // texture factor as its second colour argument, and fixed-function lighting is off.
    stateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    stateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// Handles both kinds of pass for a per-light material. ApplyPass has already updated maps and
// standard variables, and the depth states at the end apply to both kinds.
void MaterialEffect::ApplyPerLightPass(int pass)
{
    if (pass < m_AmbientTechnique.GetPassCount())
    {
        ApplyAmbientPass(m_pStateManager, pass);
    }
    else
    {
        int slot = LightIndexForPass(pass);
        // Without a light only a message is logged; the pass is still applied with the values the
        // light variables last had.
        if (slot == -1)
            LogPrintf("FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      m_pOwner ? m_pOwner->GetName().c_str() : "");
        else
            SetupLight(slot);
        int index = PassIndexInTechnique(pass);
        if (m_pTechnique->GetHook())
            m_pTechnique->GetHook()(*m_pTechnique);
        if (index >= 0 && index < m_pTechnique->GetPassCount())
            m_pTechnique->GetPass(index).Apply();
    }
    // The state takes the float's bits, not a converted number: 0.001f is passed as 0x3A83126F.
    // Pass 0 uses no bias.
    DWORD bias = 0;
    if (pass != 0)
        std::memcpy(&bias, &g_fMultipassDepthBias, sizeof(bias));
    // Pass 0 lays down the depth, and later passes draw the same surface over it without writing
    // depth. Both states are set after the pass has been applied, so that its own settings don't
    // replace them.
    m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS, bias);
}

// ---- light values of the standard variables --------------------------------------

void MaterialEffect::WriteLightVariable(EffectVariable& variable, int id, int lightIndex)
{
    CRenderStateManager* states = m_pStateManager;
    CLightManager* manager = states->GetLightManager();
    const std::vector<Light*>& lights = manager ? ActiveLightsReader::Of(*manager) : NoLights();
    const bool isArray = variable.GetType() == TVVectorArray;
    // Array forms and these three ids take their values from the active list, so without a manager
    // they are left alone. The other single forms read the device slots and can go on.
    if ((isArray || id == kSvLightRange || id == kSvLightDirection || id == kSvShaderLightParameters) &&
        !manager)
        return;
    // In per-light materials SetupLight writes these variables for the light of the current pass.
    // The comparison relies on the ids from kSvLightPosition to kSvLightMaterialSpecular being
    // consecutive.
    if (!isArray && m_bPerLight && id >= kSvLightPosition && id <= kSvLightMaterialSpecular)
        return;

    D3DMATERIAL9 material = {};
    if (states->GetDevice())
        states->GetDevice()->GetMaterial(&material);
    const DWORD ambientWord = states->GetRenderState(D3DRS_AMBIENT);
    const D3DXVECTOR3 ambient(((ambientWord >> 16) & 0xFF) / 255.0f, ((ambientWord >> 8) & 0xFF) / 255.0f,
                              (ambientWord & 0xFF) / 255.0f);
    // Material ambient times the sum of the light's and the scene's ambient. Material 0.5, light
    // 0.4 and scene 0.2 give 0.2 + 0.1 = 0.3.
    auto lightAmbient = [&](const D3DCOLORVALUE& la) {
        return D3DXVECTOR4(material.Ambient.r * la.r + ambient.x * material.Ambient.r,
                           material.Ambient.g * la.g + ambient.y * material.Ambient.g,
                           material.Ambient.b * la.b + ambient.z * material.Ambient.b, 0.0f);
    };
    // Alpha is fixed at 1 and doesn't follow the material's alpha.
    auto lightDiffuse = [&](const D3DCOLORVALUE& ld) {
        return D3DXVECTOR4(material.Diffuse.r * ld.r, material.Diffuse.g * ld.g, material.Diffuse.b * ld.b, 1.0f);
    };

    if (isArray)
    {
        const size_t capacity = variable.GetCapacity();
        const size_t count = lights.size();
        // Bounds the loops that fill per-element values, so that neither the light list nor an
        // array sized to the capacity is overrun.
        const size_t shorter = capacity < count ? capacity : count;
        // Each id gets its own scratch vector, whose storage is reused from draw to draw. The ids
        // up to kSvLightMaterialSpecular take 0 to 4 and kSvLightRange starts at 5, so the
        // enumerators must stay consecutive within both groups.
        int scratchIndex = id <= kSvLightMaterialSpecular ? id - kSvLightPosition : id - kSvLightRange + 5;
        std::vector<D3DXVECTOR4>& data = m_ArrayScratch[scratchIndex];
        size_t written = 0;
        switch (id)
        {
        case kSvLightPosition:
            // Elements without a light are placed extremely far away instead of at the origin.
            // With a capacity of 8 and 3 lights, 3 real positions and 5 of these are written,
            // which also replaces positions from an earlier draw.
            data.assign(capacity, D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f));
            for (size_t i = 0; i < shorter; ++i)
                data[i] = PositionOf(*lights[i]);
            written = capacity;
            break;
        case kSvLightRangeValues:
            data.resize(count);
            for (size_t i = 0; i < count; ++i)
                data[i] = RangeValues(lights[i]->GetLight());
            written = count;
            break;
        case kSvLightMaterialAmbient:
            data.resize(count);
            for (size_t i = 0; i < count; ++i)
                data[i] = lightAmbient(lights[i]->GetLight().Ambient);
            written = count;
            break;
        case kSvLightMaterialDiffuse:
            // Padding with black makes the unused elements add no diffuse light, and the full
            // capacity is written so that no old colour remains.
            data.assign(capacity, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
            for (size_t i = 0; i < shorter; ++i)
                data[i] = lightDiffuse(lights[i]->GetLight().Diffuse);
            written = capacity;
            break;
        case kSvLightMaterialSpecular:
            // Only as many elements as there are lights are passed on, without padding.
            data.resize(shorter);
            for (size_t i = 0; i < shorter; ++i)
                data[i] = Product(material.Specular, lights[i]->GetLight().Specular);
            written = shorter;
            break;
        case kSvLightRange:
            data.assign(capacity, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
            for (size_t i = 0; i < shorter; ++i)
            {
                float r = lights[i]->GetShaderRange();
                // w is 0 here, whereas the single form below repeats the range in all four
                // components.
                data[i] = D3DXVECTOR4(r, r, r, 0.0f);
            }
            written = capacity;
            break;
        case kSvLightDirection:
            data.assign(capacity, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
            for (size_t i = 0; i < shorter; ++i)
            {
                const D3DVECTOR& d = lights[i]->GetLight().Direction;
                data[i] = D3DXVECTOR4(d.x, d.y, d.z, 0.0f);
            }
            written = capacity;
            break;
        case kSvShaderLightParameters:
            data.resize(shorter);
            for (size_t i = 0; i < shorter; ++i)
                data[i] = ShaderParameters(*lights[i]);
            written = shorter;
            break;
        default:
            return;
        }
        // With no lights, range values and light ambient are not written at all. The other ids are
        // still passed on, either as a padded array or, for the unpadded ones, as a null pointer
        // with a count of 0.
        if (written > 0 || (id != kSvLightRangeValues && id != kSvLightMaterialAmbient))
            variable.SetVectorArray(data.empty() ? nullptr : data.data(), static_cast<uint32_t>(written));
        return;
    }

    // Single forms: the first enabled device slot, or the light at the
    // pass's index of the active list.
    const D3DLIGHT9* first = nullptr;
    // The loop ends at the first enabled slot because first is part of its condition.
    for (unsigned slot = 0; slot < CRenderStateManager::kMaxLights && !first; ++slot)
        if (states->m_Lights[slot].bEnabled)
            first = &states->m_Lights[slot].Light;
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. Without
    // a matching light the three variables that use it keep their old values.
    Light* indexed = lightIndex >= 0 && static_cast<size_t>(lightIndex) < lights.size() ? lights[lightIndex] : nullptr;
    switch (id)
    {
    case kSvLightPosition:
        if (first)
            variable.SetVector(D3DXVECTOR4(first->Position.x, first->Position.y, first->Position.z, 0.0f));
        break;
    case kSvLightRangeValues:
        if (first)
            variable.SetVector(RangeValues(*first));
        break;
    case kSvLightMaterialAmbient:
    {
        // With no light enabled the scene's ambient still counts: a zero light colour leaves
        // material ambient times scene ambient.
        D3DCOLORVALUE none = {0.0f, 0.0f, 0.0f, 0.0f};
        variable.SetVector(lightAmbient(first ? first->Ambient : none));
        break;
    }
    case kSvLightMaterialDiffuse:
        // Black with alpha 1, matching the fixed alpha of lightDiffuse, so that a missing light
        // doesn't change the alpha.
        variable.SetVector(first ? lightDiffuse(first->Diffuse) : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
        break;
    case kSvLightMaterialSpecular:
        // The factor 3.3 belongs to this single form only; the array form and SetupLight write the
        // plain product. A material specular of 0.5 and a light of 0.4 give 0.2 * 3.3 = 0.66.
        variable.SetVector(first ? Product(material.Specular, first->Specular) * 3.3f
                                 : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
        break;
    case kSvLightRange:
        if (indexed)
        {
            float r = indexed->GetShaderRange();
            variable.SetVector(D3DXVECTOR4(r, r, r, r));
        }
        break;
    case kSvLightDirection:
        if (indexed)
        {
            // Asks the light object for its direction, while the array form reads the one stored
            // in its D3DLIGHT9.
            const float* d = indexed->GetDirection();
            variable.SetVector(D3DXVECTOR4(d[0], d[1], d[2], 0.0f));
        }
        break;
    case kSvShaderLightParameters:
        if (indexed)
            variable.SetVector(ShaderParameters(*indexed));
        break;
    default:
        break;
    }
}
