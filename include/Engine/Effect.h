#pragma once
// The in-memory form of a compiled effect and the code that puts it on the
// device. An Effect holds Techniques; a Technique holds Passes and the map
// of its named EffectVariables; a Pass holds bindings of device states,
// textures, transforms, shaders and shader constants, each bound to a
// variable. Pass::Apply goes through the render-state manager, so popping
// the caller's save level undoes the pass.
//
// The effect compiler (EffectLoader.h) fills the model from effect XML;
// users copy an effect, set its variables by name and apply one pass at a
// time. Main thread only.

#include "Engine/EffectVariable.h"
#include "Engine/LuaMetaText.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Technique;
class TuningControl;
class Material;

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;

// What a shader constant uploads (see Pass::Apply).
enum ShaderConstantKind : int32_t
{
    Float4 = 0,          // 1 register: the vector
    Matrix = 1,          // 4 registers: the matrix, one row per register
    MatrixArray = 2,     // 4 per matrix of the matrix array
    MatrixArray4x3 = 3,  // one per vector of the vector array (three rows per matrix)
    Float4Array = 4,     // one per vector of the vector array
};

// A counted reference to a COM interface: copies AddRef, destruction
// releases.
template <class T>
class TComRef
{
public:
    TComRef() = default;
    // Takes its own reference.
    explicit TComRef(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    TComRef(const TComRef& o) : TComRef(o.m_p) {}
    TComRef& operator=(const TComRef& o)
    {
        if (o.m_p)
            o.m_p->AddRef();
        if (m_p)
            m_p->Release();
        m_p = o.m_p;
        return *this;
    }
    ~TComRef() { if (m_p) m_p->Release(); }
    // Adopts a reference the caller owns (as creation calls hand out).
    void Attach(T* p) { if (m_p) m_p->Release(); m_p = p; }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

// A named variable of a technique and the tuning names of its four vector
// components (empty: not tunable).
struct TechniqueVariableEntry
{
    EffectVariablePtr pVariable;
    std::string ComponentNames[4];
};

class Pass
{
public:
    // The vertex data the pass's vertex shader reads.
    enum VertexComponent { Position = 0, Normal = 1, TexCoord = 2, Tangent = 3, Binormal = 4 };
    static constexpr unsigned kVertexComponents = 5;

    struct StageStateBinding
    {
        uint32_t uStage;
        D3DTEXTURESTAGESTATETYPE Type;
        EffectVariablePtr pVariable;
    };
    struct SamplerStateBinding
    {
        uint32_t uSampler;
        D3DSAMPLERSTATETYPE Type;
        EffectVariablePtr pVariable;
    };
    struct RenderStateBinding
    {
        D3DRENDERSTATETYPE State;
        EffectVariablePtr pVariable;
    };
    struct TextureBinding
    {
        uint32_t uStage;
        EffectVariablePtr pVariable;
    };
    struct TransformBinding
    {
        D3DTRANSFORMSTATETYPE Transform;
        EffectVariablePtr pVariable;
    };
    struct PixelShaderVariant
    {
        uint32_t uMatch;
        EffectVariablePtr pSelector;  // may be empty: always chosen
        TComRef<IDirect3DPixelShader9> Shader;
    };
    struct VertexShaderVariant
    {
        uint32_t uMatch;
        EffectVariablePtr pSelector;
        TComRef<IDirect3DVertexShader9> Shader;
        TComRef<IDirect3DVertexDeclaration9> Declaration;
    };
    struct ConstantBinding
    {
        uint32_t uRegister;
        int32_t Kind;  // ShaderConstantKind; other numbers upload nothing
        EffectVariablePtr pVariable;
        int32_t iArraySize;  // declared size, carried along, not used when applying
    };

    Pass() = default;

    // With a variable the binding shares it and the literal is ignored;
    // without one a pass-local variable holds the literal.
    void AddTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                              EffectVariablePtr variable = nullptr);
    void AddSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, DWORD value,
                         EffectVariablePtr variable = nullptr);
    void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, EffectVariablePtr variable = nullptr);
    // Without a variable: a local one holding a null texture.
    void AddTexture(uint32_t stage, EffectVariablePtr variable = nullptr);
    // Without a variable: a local one left at the identity matrix.
    void AddTransform(D3DTRANSFORMSTATETYPE transform, EffectVariablePtr variable = nullptr);
    // The pass takes its own references.
    void AddPixelShader(IDirect3DPixelShader9* shader, uint32_t match, EffectVariablePtr selector);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         uint32_t match, EffectVariablePtr selector);
    // A complete binding, appended unchanged.
    void AddPixelShaderConstant(const ConstantBinding& binding);
    void AddVertexShaderConstant(const ConstantBinding& binding);
    // A literal: a pass-local variable receives a copy of the value (names
    // included) and the binding has declared size 0.
    void AddPixelShaderConstant(uint32_t reg, int32_t kind, const EffectVariable& value);
    void AddVertexShaderConstant(uint32_t reg, int32_t kind, const EffectVariable& value);

    // Sets the flag of each name ("Position", "Normal", "TexCoord",
    // "Tangent", "Binormal", exactly); any other name sets "Position".
    void SetVertexComponents(const std::vector<std::string>& names);
    bool UsesTangents() const { return m_bComponents[Tangent]; }
    bool UsesComponent(VertexComponent c) const { return m_bComponents[c]; }

    // Empties every list (releasing what it holds) and clears the flags.
    void Clear();

    // Puts the pass on the device of the render-state manager.
    void Apply();

    // Points every binding whose variable's name is in the map at the map's
    // variable; pass-local variables keep theirs.
    void RebindVariables(const std::unordered_map<std::string, TechniqueVariableEntry>& variables);

    const std::vector<StageStateBinding>& GetTextureStageStates() const { return m_StageStates; }
    const std::vector<SamplerStateBinding>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<RenderStateBinding>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TextureBinding>& GetTextures() const { return m_Textures; }
    const std::vector<TransformBinding>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderVariant>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderVariant>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<ConstantBinding>& GetPixelShaderConstants() const { return m_PixelConstants; }
    const std::vector<ConstantBinding>& GetVertexShaderConstants() const { return m_VertexConstants; }

private:
    std::vector<StageStateBinding> m_StageStates;
    std::vector<SamplerStateBinding> m_SamplerStates;
    std::vector<RenderStateBinding> m_RenderStates;
    std::vector<TextureBinding> m_Textures;
    std::vector<TransformBinding> m_Transforms;
    std::vector<PixelShaderVariant> m_PixelShaders;
    std::vector<VertexShaderVariant> m_VertexShaders;
    std::vector<ConstantBinding> m_PixelConstants;
    std::vector<ConstantBinding> m_VertexConstants;
    bool m_bComponents[kVertexComponents] = {};
};

class Technique
{
public:
    typedef TechniqueVariableEntry VariableEntry;
    typedef std::unordered_map<std::string, VariableEntry> VariableMap;
    typedef std::function<void(Technique&)> Hook;

    Technique();
    // A copy has its own named variables (copies of the source's values);
    // its bindings point at them, while pass-local variables stay shared.
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);

    // Empties the name, the passes and both maps and takes a new id; the
    // effect name and the hook stay.
    void Clear();

    int32_t GetId() const { return m_iId; }
    void SetName(const std::string& name) { m_strName = name; }
    std::string GetName() const { return m_strName; }
    // Also stamps every variable of the map.
    void SetEffectName(const char* effectName);
    const std::string& GetEffectName() const { return m_strEffectName; }

    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    Pass& GetPass(int index) { return m_Passes[index]; }
    const Pass& GetPass(int index) const { return m_Passes[index]; }
    // The hook (when set), then the pass when the index is valid.
    void ApplyPass(int32_t index);
    void SetHook(Hook hook) { m_Hook = std::move(hook); }
    const Hook& GetHook() const { return m_Hook; }

    // The variable of that name; a missing one is created (with the
    // technique's effect name and no tuning names).
    EffectVariablePtr GetVariable(const std::string& name);
    // The variable when present, else null; creates nothing.
    EffectVariablePtr FindVariable(const std::string& name) const;
    // Enters a missing variable with the tuning names (an existing entry
    // keeps its names) and records that the pass uses it.
    void RegisterVariableUse(const std::string& name, int32_t passIndex, const std::string& x,
                             const std::string& y, const std::string& z, const std::string& w);
    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(int32_t passIndex, const std::string& name) const;
    const VariableMap& GetVariables() const { return m_Variables; }

    // Named setters: a name not in the map is logged and nothing changes;
    // otherwise the variable's own type rule applies.
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetDword(const std::string& name, DWORD value);
    void SetMatrix(const std::string& name, const D3DXMATRIX& value);
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetVector(const std::string& name, float x, float y, float z, float w)
    {
        SetVector(name, D3DXVECTOR4(x, y, z, w));
    }
    void SetMatrixArray(const std::string& name, const D3DXMATRIX* matrices, uint32_t count);
    void SetVectorArray(const std::string& name, const D3DXVECTOR4* vectors, uint32_t count);

    // Binds every tunable component to prefix + component name (the
    // variable name is not part of the path); each value arrives at once.
    // The bindings point at this technique, which must outlive them.
    void BindTuningValues(TuningControl* tuning, const std::string& prefix);
    // The same, but each value goes to the material's active technique
    // (SetMaterialVariableComponent).
    void BindMaterialTuningValues(Material* material, TuningControl* tuning,
                                  const std::string& prefix);

    void DumpVariables() const;
    bool UsesTangents() const;

private:
    VariableEntry* FindEntry(const std::string& name, bool logMissing);
    // Passes, names, hook and uses copied; named variables copied into new
    // ones that the passes are rebound to. The id is left alone.
    void CopyFrom(const Technique& other);
    static int32_t TakeId();

    int32_t m_iId;
    std::vector<Pass> m_Passes;
    VariableMap m_Variables;
    std::unordered_map<std::string, std::set<int32_t>> m_VariableUses;
    std::string m_strName;
    std::string m_strEffectName;
    Hook m_Hook;
};

// The tuning callback of a technique variable: sets one component of the
// variable's vector when the technique uses the variable.
void SetTechniqueVariableComponent(Technique* technique, const std::string& name, int component,
                                   float value);
// The tuning callback of a material's variable: rebuilds the material when
// it is marked for it, then sets the component on its active technique
// (nothing when it has none). Defined with the materials.
void SetMaterialVariableComponent(Material* material, const std::string& name, int component,
                                  float value);

class Effect
{
public:
    typedef std::pair<std::string, std::string> ConditionEntry;  // texture name, type

    Effect() = default;
    // Copies have their own techniques (and so their own named variables).
    Effect(const Effect&) = default;
    Effect& operator=(const Effect&) = default;

    void SetName(const std::string& name) { m_strName = name; }
    std::string GetName() const { return m_strName; }
    void SetSourcePath(const std::string& path) { m_strSourcePath = path; }
    std::string GetSourcePath() const { return m_strSourcePath; }

    // Appends a copy stamped with this effect's name.
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_Techniques.size()); }
    // An index outside the list gives the shared empty technique.
    Technique& GetTechnique(int index);
    const Technique& GetTechnique(int index) const;
    // Destroys every technique.
    void ClearTechniques() { m_Techniques.clear(); }

    // A null type is stored as empty.
    void AddCondition(const char* textureName, const char* type);
    void ClearCondition() { m_Condition.clear(); }
    const std::vector<ConditionEntry>& GetCondition() const { return m_Condition; }
    // Appends the texture names in order.
    void GetConditionTextures(std::vector<std::string>* names) const;
    // Same number of names as conditions, and every condition's texture
    // name is among the names (case-sensitive; order and types ignored).
    bool ConditionEquals(const std::vector<std::string>& names) const;

    // The first technique whose passes all validate on the device (each
    // applied inside a save level of the render-state manager); without one,
    // a log line and the shared empty technique. A technique without passes
    // is taken at once, and so is the first one when there is no device.
    Technique& FindValidTechnique();

    bool IsMeta() const { return m_bIsMeta; }
    bool IsBuilt() const { return m_bBuilt; }
    void ClearBuilt() { m_bBuilt = false; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }

    // Takes the raw text of a description. Without Lua blocks nothing else
    // changes and the result is false. With them the effect becomes a meta
    // effect: its techniques and condition are dropped and its name and
    // condition are read from the one-line "Name" and "Condition" blocks of
    // the raw text; the techniques come later from the generated text.
    bool SetMetaText(const char* text, size_t length);
    // Reads the first "<block>...</block>" standing on one line of the raw
    // text ("Name" or "Condition").
    void ReadMetaBlock(const std::string& blockName);
    // Compiles the generated text into this effect (condition and
    // techniques anew), logs the compiler's messages and marks it built.
    void LoadFromMetaText();

    // Compiles a disk file (not through the storage) into this effect; true
    // when the file loaded and held an effect. Messages are not logged.
    bool LoadFromFile(const char* path);

    // The technique every failed search hands out; it has no passes.
    static Technique& GetEmptyTechnique();

private:
    std::vector<Technique> m_Techniques;
    std::string m_strName;
    std::vector<ConditionEntry> m_Condition;
    CLuaMetaText m_MetaText;
    bool m_bIsMeta = false;
    bool m_bBuilt = false;
    std::string m_strSourcePath;
};
