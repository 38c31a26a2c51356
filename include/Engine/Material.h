#pragma once
// Materials: the surface description every drawn mesh part carries. A
// Material holds the fixed-function colours, a two-sided flag, the alpha-test
// reference, eleven texture-map slots and an effect picked from the effect
// library by a name pattern and by the maps that are present. The effect
// side lives in MaterialEffect: the map slots, the private copy of the chosen
// effect, the active technique with its sampler and standard-variable
// bindings, and the per-light ("OmniPass") drawing with its ambient pass.
//
// Materials work lazily: a change marks the material dirty and its next use
// (ApplyPass, GetPassCount, GetTechnique, ...) rebuilds it. Main thread only.

#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/LuaMetaText.h"
#include "Engine/Map.h"
#include "Engine/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class Material;
class Scene;
class TuningControl;
class CRenderStateManager;

namespace ScenePack
{
class Material;
class TextureMap;
}

// The scene loader's texture table: texture name -> its pack record. Handed
// through to map filling.
using TextureTable = TextureImageTable;

// The id of a map's record name ("Diffuse", ..., "Specular"; exact,
// case-sensitive); kMapSlotCount for any other name.
int MapIdFromName(const std::string& name);
// The record name of an id; empty outside 0..10.
const char* MapNameFromId(int id);

// Process-wide switches of map kinds; every kind is enabled unless switched
// off. A disabled kind is skipped when materials load their maps.
void SetMapKindEnabled(int mapId, bool enabled);
bool IsMapKindEnabled(int mapId);

// The depth bias of the additional passes of per-light materials (initially
// 0.001); bound to the tuning value "MultipassDepthBias" by the application.
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();

// Writes each compiled meta effect to "CompiledMetaEffects\<name>.xml" when
// on (off by default).
void SetMetaEffectDump(bool enabled);

// The process-wide normalization cube map (256x256 per face, X8R8G8B8),
// made at the first pass that needs it; null before that or after a failed
// creation.
IDirect3DCubeTexture9* GetNormalizationCubeMap();
// Makes the cube map when it has not been tried yet; null on failure (the
// failure is logged once and final for the run).
IDirect3DCubeTexture9* EnsureNormalizationCubeMap(IDirect3DDevice9* device);
// Releases the cube map and forgets a failure (device teardown, tests).
void ReleaseNormalizationCubeMap();
// Fills all six faces; false (logged) when a face cannot be locked.
bool FillNormalizationCubeMap(IDirect3DCubeTexture9* cube);
// The texel word of face (0..5), row y, column x of a cube of the given edge.
DWORD NormalizationCubeTexel(int face, int x, int y, int edge = 256);

// Where materials find the applied camera ("EyePosition"): the camera code,
// which sits above the materials, installs its lookup. Without one there is
// no camera.
void SetMaterialCameraSource(Camera* (*source)());
Camera* GetMaterialCamera();

// A new material whose Direct3D material (colours and power) is all zero.
Material* CreateZeroMaterial();

// New textures the application hands to one material.
struct PendingMaterialTextures
{
    Material* pMaterial = nullptr;
    IDirect3DTexture9* pDiffuseTexture = nullptr;
    IDirect3DTexture9* pProjectionTexture = nullptr;
    IDirect3DCubeTexture9* pEnvironmentCube = nullptr;
    IDirect3DCubeTexture9* pSpecularCube = nullptr;
    bool bPending = false;

    void SetDiffuseTexture(IDirect3DTexture9* t) { pDiffuseTexture = t; bPending = true; }
    void SetProjectionTexture(IDirect3DTexture9* t) { pProjectionTexture = t; bPending = true; }
    void SetEnvironmentCube(IDirect3DCubeTexture9* t) { pEnvironmentCube = t; bPending = true; }
    void SetSpecularCube(IDirect3DCubeTexture9* t) { pSpecularCube = t; bPending = true; }
};

// One map slot of a material: the condition name effects ask for, the map
// and whether the material has it.
struct MapSlot
{
    std::string ConditionName;
    Map* pMap = nullptr;
    bool bPresent = false;
};

// The effect variables of one sampler: the texture and its companions
// (name + "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU",
// "AddressV"). The variables belong to the technique they were found in.
struct SamplerBinding
{
    enum Bits : uint8_t
    {
        kTexture = 1 << 0,
        kTexCoordIndex = 1 << 1,
        kTransformMatrix = 1 << 2,
        kTransformFlags = 1 << 3,
        kAddressU = 1 << 4,
        kAddressV = 1 << 5,
        kAllBits = 0x3F,
    };
    uint8_t Found = 0;
    EffectVariable* pVariables[6] = {};

    // Looks the six names up without creating anything.
    void Bind(const Technique& technique, const std::string& name);
    // Writes the map's values into the bound variables when the map changed
    // or force is on.
    void Apply(Map* map, bool force);
    void Clear();
};

// A named integer variable of a material.
struct MaterialVariable
{
    EffectVariablePtr pVariable;  // technique variable or placeholder; null until bound
    bool bUsedByMetaEffect = false;
    int32_t iValue = 0;
};

// Ids of the standard effect variables (see MaterialEffect::BindStandardVariables).
enum StandardVariableId : int
{
    kSvWorldViewProjectionMatrix = 0,
    kSvViewProjectionMatrix = 1,
    kSvWorldViewMatrix = 2,
    kSvWorldMatrix = 3,
    kSvInverseWorldMatrix = 4,
    kSvEyePosition = 5,
    kSvTextureFactor = 6,
    kSvInverseTransposeWorldMatrix = 7,
    kSvNormalizationCubeMap = 8,
    kSvLightPosition = 9,
    kSvLightRangeValues = 10,
    kSvLightMaterialAmbient = 11,
    kSvLightMaterialDiffuse = 12,
    kSvLightMaterialSpecular = 13,
    kSvMaterialDiffuse = 14,
    kSvEnvironmentType = 15,
    kSvInverseTransposeWorldViewMatrix = 16,
    kSvSpecularType = 17,
    kSvInverseTransposeViewMatrix = 18,
    kSvUnused = 19,
    kSvFogColor = 20,
    kSvFogDensity = 21,
    kSvFogLinearParameters = 22,
    kSvAmbient = 23,
    kSvAmbientColor = 24,
    kSvLightRange = 25,
    kSvLightDirection = 26,
    kSvShaderLightParameters = 27,
    kSvTime = 28,
    kSvProjectionMatrix = 29,
    kSvViewMatrix = 30,
    kSvDepthBias = 31,
    kSvClipPlane = 32,
    kSvFogParams = 33,
};

class MaterialEffect
{
public:
    typedef std::pair<EffectVariablePtr, int> StandardBinding;

    explicit MaterialEffect(Material* owner);
    ~MaterialEffect();
    MaterialEffect(const MaterialEffect&) = delete;
    // Copies everything; the slot table keeps pointing at the source's maps
    // until InitMapSlots.
    MaterialEffect& operator=(const MaterialEffect& other);

    // Slot table: 11 entries with names and this state's maps; present flags stay.
    void InitMapSlots();
    void SetOwner(Material* owner) { m_pOwner = owner; }

    // How one map is filled from its record entry (the texture table and
    // the texture cache are the filler's).
    struct MapFiller
    {
        std::function<void(Map& map, const ScenePack::TextureMap& entry)> Fill;
        std::function<void(Map& map, const ScenePack::TextureMap& entry, const Map* diffuse)> FillCombined;
    };
    // Fills the maps from a pack record's map entries (skipping disabled
    // kinds and logging ids that records cannot carry).
    void LoadMaps(const ScenePack::Material& record, const MapFiller& filler);

    // ---- effect choice and set-up ----------------------------------------
    void ChooseEffect();
    void ChooseEffectWithDevice();
    void SetupTechnique();
    bool SetTechnique(const std::string& name);
    int GetPassCount();
    void ApplyPass(int pass);
    void SetFallbackStages();
    void BindSamplers();
    void UpdateMapsAndVariables(int lightIndex);

    // ---- standard variables -------------------------------------------------
    void BindStandardVariables(Technique& technique, std::vector<StandardBinding>& bindings);
    void UpdateStandardVariables(int lightIndex);

    // ---- per-light lighting ---------------------------------------------------
    void BindLightVariables();
    void ChooseAmbientEffect();
    void BindAmbientSamplers();
    // After a copy: the bindings follow this state's own technique copies.
    void RebindToOwnTechniques(const MaterialEffect& other);
    void ApplyAmbientPass(CRenderStateManager* stateManager, int pass);
    void SetupLight(int slot);
    int LightIndexForPass(int pass) const;
    int PassIndexInTechnique(int pass) const;
    bool EnablePerLightLighting() { m_bPerLight = true; return true; }
    bool IsPerLight() const { return m_bPerLight; }

    // ---- meta effects ---------------------------------------------------------
    // Points the entry at the texture-coordinate index of the present slot
    // whose condition name + "TexCoordIndex" equals its name.
    bool BindTexCoordIndexVariable(LuaVariableMap::value_type& entry);

    // ---- small operations -----------------------------------------------------
    void SetPattern(const std::string& pattern) { m_strPattern = pattern; }
    const std::string& GetPattern() const { return m_strPattern; }
    void SetAmbientPattern(const std::string& pattern) { m_strAmbientPattern = pattern; }
    const std::string& GetAmbientPattern() const { return m_strAmbientPattern; }
    void SetMapPresent(int mapId, bool present);
    bool IsMapPresent(int mapId) const;
    bool HasAlphaMap() const;
    uint32_t GetMapMask() const;
    void SetMapFrameRate(unsigned rate, int mapId);

    bool IsEffectFound() const { return m_bEffectFound; }
    bool IsEffectChanged() const { return m_bEffectChanged; }
    void ClearEffectChanged() { m_bEffectChanged = false; }
    bool IsReady() const { return m_bReady; }
    void ClearReady() { m_bReady = false; }
    bool IsTexCoordChanged() const { return m_bTexCoordChanged; }
    void ClearTexCoordChanged() { m_bTexCoordChanged = false; }

    Effect& GetEffect() { return m_Effect; }
    const Effect& GetEffect() const { return m_Effect; }
    Technique* GetTechnique() const { return m_pTechnique; }
    // Drops the active technique (its effect copy is being replaced).
    void ForgetTechnique() { m_pTechnique = nullptr; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect; }
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    CLocalTimer& GetTimer() { return m_Timer; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }
    const std::vector<MapSlot>& GetSlots() const { return m_Slots; }
    Map* GetMap(int mapId) const;
    const std::vector<StandardBinding>& GetStandardBindings() const { return m_StandardBindings; }
    const std::map<int, int32_t>& GetTexCoordIndices() const { return m_TexCoordIndices; }
    const std::string& GetTechniqueName() const { return m_strTechniqueName; }

    DiffuseMap* GetDiffuseMap() const { return m_pDiffuseMap.get(); }
    DiffuseMap* GetDiffuse2Map() const { return m_pDiffuse2Map.get(); }
    DiffuseMap* GetDiffuse3Map() const { return m_pDiffuse3Map.get(); }
    DiffuseMap* GetBumpMap() const { return m_pBumpMap.get(); }
    EnvironmentMap* GetEnvironmentMap() const { return m_pEnvironmentMap.get(); }
    AlphaMap* GetAlphaMap() const { return m_pAlphaMap.get(); }
    LightMap* GetLightMap() const { return m_pLightMap.get(); }
    DiffuseAlphaMap* GetDiffuseAlphaMap() const { return m_pDiffuseAlphaMap.get(); }
    AlphaMap* GetEnvAlphaMap() const { return m_pEnvAlphaMap.get(); }
    ProjectionMap* GetProjectionMap() const { return m_pProjectionMap.get(); }
    EnvironmentMap* GetSpecularMap() const { return m_pSpecularMap.get(); }

private:
    // Index of the light-variable table.
    enum LightVariable
    {
        kLvPosition = 0,
        kLvMaterialDiffuse,
        kLvMaterialAmbient,
        kLvMaterialSpecular,
        kLvRangeValues,
        kLvAttenuations,
        kLvRange,
        kLvShaderLightParameters,
        kLightVariableCount,
    };
    // Ambient sampler bindings.
    enum AmbientSampler
    {
        kAmbDiffuse = 0,
        kAmbLight,
        kAmbEnvironment,
        kAmbBump,
        kAmbEnvironmentAlpha,
        kAmbientSamplerCount,
    };

    void WriteStandardVariable(EffectVariable& variable, int id, int lightIndex);
    void WriteLightVariable(EffectVariable& variable, int id, int lightIndex);
    bool SlotHasTextures(int mapId) const;
    // Steps of a pass of an "OmniPass" material after the common ones.
    void ApplyPerLightPass(int pass);

    Effect m_Effect;
    bool m_bEffectFound = false;
    bool m_bEffectChanged = false;
    std::string m_strPattern;
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CRenderStateManager* m_pStateManager = nullptr;
    Material* m_pOwner = nullptr;
    CLocalTimer m_Timer;
    std::vector<MapSlot> m_Slots;
    std::unique_ptr<DiffuseMap> m_pDiffuseMap, m_pDiffuse2Map, m_pDiffuse3Map;
    std::unique_ptr<AlphaMap> m_pAlphaMap;
    std::unique_ptr<LightMap> m_pLightMap;
    std::unique_ptr<EnvironmentMap> m_pEnvironmentMap;
    std::unique_ptr<DiffuseAlphaMap> m_pDiffuseAlphaMap;
    std::unique_ptr<AlphaMap> m_pEnvAlphaMap;
    std::unique_ptr<ProjectionMap> m_pProjectionMap;
    std::unique_ptr<DiffuseMap> m_pBumpMap;
    std::unique_ptr<EnvironmentMap> m_pSpecularMap;
    std::vector<SamplerBinding> m_SamplerBindings;
    std::vector<StandardBinding> m_StandardBindings;
    std::map<std::string, int> m_StandardNames;
    bool m_bPerLight = false;
    Effect* m_pAmbientEffect = nullptr;
    Technique m_AmbientTechnique;
    EffectVariablePtr m_LightVariables[kLightVariableCount];
    SamplerBinding m_AmbientSamplers[kAmbientSamplerCount];
    EffectVariablePtr m_pAmbientTextureFactor;
    std::string m_strAmbientPattern;
    std::vector<D3DXVECTOR4> m_ArrayScratch[8];
    int32_t m_iPassCount = 0;
    bool m_bReady = false;
    bool m_bTexCoordChanged = false;
    std::map<int, int32_t> m_TexCoordIndices;
    std::string m_strTechniqueName;
};

class Material : public EffectUpdateObserver
{
public:
    // The default material: white diffuse and ambient, two-sided, pattern
    // "Basic.*", no maps.
    Material();
    // From a scene-pack record; the texture table and the texture cache (the
    // scene's, through Map::CTextureCache) are passed on to the maps.
    Material(const ScenePack::Material& record, const TextureTable& textures, Map::CTextureCache& cache);
    // A copy under a new name, with maps of its own.
    Material(const Material& source, const std::string& name);
    ~Material() override;
    Material(const Material&) = delete;
    // Steps of the record constructors.
    void LoadFromRecord(const ScenePack::Material& record, const MaterialEffect::MapFiller& filler);
    Material& operator=(const Material&) = delete;

    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

    // ---- drawing ----------------------------------------------------------------
    HRESULT ApplyPass(IDirect3DDevice9* device, int pass);
    int GetPassCount();
    void Rebuild();

    // ---- changes ------------------------------------------------------------------
    void SetEffectPattern(const std::string& pattern);
    const std::string& GetEffectPattern() const { return m_Effect.GetPattern(); }
    void SetAmbientEffectPattern(const std::string& pattern);
    void SetMapPresent(int mapId, bool present);
    bool IsMapPresent(int mapId) const { return m_Effect.IsMapPresent(mapId); }
    bool HasAlphaMap() const { return m_Effect.HasAlphaMap(); }
    uint32_t GetMapMask() const { return m_Effect.GetMapMask(); }
    void SetMapFrameRate(unsigned rate, int mapId) { m_Effect.SetMapFrameRate(rate, mapId); }
    void SetAlphaReference(int32_t value) { m_iAlphaReference = value; }
    int32_t GetAlphaReference() const { return m_iAlphaReference; }
    bool SetTechnique(const std::string& name) { return m_Effect.SetTechnique(name); }
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    bool IsPerLightLighting() const { return m_Effect.IsPerLight(); }
    bool NeedsTangentFrames() const;
    void BindTuningValues(TuningControl* tuning, const std::string& prefix);
    void MarkDirty() { m_bDirty = true; }
    bool IsDirty() const { return m_bDirty; }

    // ---- variables and meta effects ---------------------------------------------
    void SetVariable(const std::string& name, int32_t value);
    // Null when the material has no variable of that name.
    const MaterialVariable* FindVariable(const std::string& name) const;
    const std::map<std::string, MaterialVariable>& GetVariables() const { return m_Variables; }
    const LuaVariableMap& GetMetaVariables() const { return m_MetaVariables; }
    void UpdateVariableBindings();
    void ApplyMetadata();
    void CompileMetaEffect();
    void ResetVariableTracking();

    // ---- plain data ---------------------------------------------------------------
    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }
    // The name of the chosen effect (empty before one was found).
    std::string GetEffectName() const { return m_Effect.GetEffect().GetName(); }
    D3DMATERIAL9& GetD3DMaterial() { return m_d3dMaterial; }
    const D3DMATERIAL9& GetD3DMaterial() const { return m_d3dMaterial; }
    void SetD3DMaterial(const D3DMATERIAL9& m) { m_d3dMaterial = m; }
    bool IsTwoSided() const { return m_bTwoSided != 0; }
    void SetTwoSided(bool twoSided) { m_bTwoSided = twoSided ? 1 : 0; }
    const nlohmann::json& GetMetadata() const { return m_Metadata; }
    void SetMetadata(const nlohmann::json& metadata) { m_Metadata = metadata; m_bDirty = true; }
    MaterialEffect& GetMaterialEffect() { return m_Effect; }
    const MaterialEffect& GetMaterialEffect() const { return m_Effect; }
    Effect* GetAmbientEffect() const { return m_Effect.GetAmbientEffect(); }
    CLocalTimer& GetTimer() { return m_Effect.GetTimer(); }

    DiffuseMap* GetDiffuseMap() const { return m_Effect.GetDiffuseMap(); }
    DiffuseMap* GetDiffuse2Map() const { return m_Effect.GetDiffuse2Map(); }
    DiffuseMap* GetDiffuse3Map() const { return m_Effect.GetDiffuse3Map(); }
    DiffuseMap* GetBumpMap() const { return m_Effect.GetBumpMap(); }
    EnvironmentMap* GetEnvironmentMap() const { return m_Effect.GetEnvironmentMap(); }
    AlphaMap* GetAlphaMap() const { return m_Effect.GetAlphaMap(); }
    LightMap* GetLightMap() const { return m_Effect.GetLightMap(); }
    DiffuseAlphaMap* GetDiffuseAlphaMap() const { return m_Effect.GetDiffuseAlphaMap(); }
    AlphaMap* GetEnvAlphaMap() const { return m_Effect.GetEnvAlphaMap(); }
    ProjectionMap* GetProjectionMap() const { return m_Effect.GetProjectionMap(); }
    EnvironmentMap* GetSpecularMap() const { return m_Effect.GetSpecularMap(); }
    Map* GetMap(int mapId) const { return m_Effect.GetMap(mapId); }

    // Logs the name and the present maps (alphabetical record names).
    void PrintMaps() const;

private:
    D3DMATERIAL9 m_d3dMaterial;
    std::string m_strName;
    int32_t m_bTwoSided = 1;
    MaterialEffect m_Effect;
    int32_t m_iAlphaReference = 0;
    std::map<std::string, MaterialVariable> m_Variables;
    bool m_bPassCountOverridden = false;
    int32_t m_iOverridePassCount = 0;
    LuaVariableMap m_MetaVariables;
    bool m_bDirty = true;
    nlohmann::json m_Metadata;
};
