/*
 * Collects the device state of a rendering pass as lists of bindings and sends it to Direct3D 9 in
 * one go. The bindings hold pointers to effect variables, and a fixed value is wrapped in a local
 * variable, so Apply treats both alike and reads the values only when it runs. Shaders are kept as
 * variants, one of which is chosen by a selector variable at that moment. RebindVariables
 * exchanges the variables by name and leaves the lists otherwise unchanged. Apply depends on its
 * order: stage states and textures come first, then the pixel shader, then the vertex shader,
 * which overrides some stage states.
 */
#include "Engine/Effect.h"

#include "Engine/RenderStateManager.h"

#include <algorithm>

namespace
{
EffectVariablePtr MakeLocal(const char* kind)
{
    return std::make_shared<EffectVariable>(kind, "");
}

// The variant a selector picks: the first whose selector is empty or holds
// the variant's match value.
template <class TVariant>
const TVariant* ChooseVariant(const std::vector<TVariant>& variants)
{
    // List order decides, so a variant without a selector hides those after it. With matches 0 and
    // 1 followed by one without a selector, the value 1 picks the second and 5 the third. Null
    // means that nothing fits or the list is empty.
    for (const TVariant& v : variants)
        if (!v.pSelector || v.pSelector->GetDword() == v.uMatch)
            return &v;
    return nullptr;
}

// Registers (first, source, count) a constant uploads; count 0 uploads
// nothing.
struct ConstantUpload
{
    // Points into the bound variable's own data, so it must be used before that variable changes
    // or goes away.
    const float* pData = nullptr;
    UINT uCount = 0;
};

ConstantUpload DescribeUpload(const Pass::ConstantBinding& c)
{
    ConstantUpload u;
    const EffectVariable& v = *c.pVariable;
    switch (c.Kind)
    {
    case Float4:
        u.pData = &v.GetVector().x;
        u.uCount = 1;
        break;
    case Matrix:
        u.pData = &v.GetMatrix()._11;
        u.uCount = 4;
        break;
    case MatrixArray:
        if (v.GetMatrixArray())
        {
            u.pData = &v.GetMatrixArray()->_11;
            // A register holds four floats, so a 4x4 matrix fills four: 3 matrices upload 12
            // registers.
            u.uCount = v.GetMatrixCount() * 4;
        }
        break;
    case MatrixArray4x3:
    // Both kinds are read from the vector array, and their count is already in registers; unlike
    // MatrixArray, nothing is multiplied.
    case Float4Array:
        if (v.GetVectorArray())
        {
            u.pData = &v.GetVectorArray()->x;
            u.uCount = v.GetVectorCount();
        }
        break;
    default:
        break;
    }
    return u;
}

// Copying a binding copies only the pointer, so a copied pass reads the old variables until this
// has run. A binding whose name is not in the map, or has a null entry there, keeps its variable.
template <class TBinding>
void Rebind(std::vector<TBinding>& bindings, const Technique::VariableMap& variables)
{
    for (TBinding& b : bindings)
    {
        if (!b.pVariable)
            continue;
        auto it = variables.find(b.pVariable->GetName());
        if (it != variables.end() && it->second.pVariable)
            b.pVariable = it->second.pVariable;
    }
}

template <class TVariant>
void RebindSelectors(std::vector<TVariant>& variants, const Technique::VariableMap& variables)
{
    for (TVariant& v : variants)
    {
        // An empty selector stays empty, so its variant still matches unconditionally.
        if (!v.pSelector)
            continue;
        auto it = variables.find(v.pSelector->GetName());
        if (it != variables.end() && it->second.pVariable)
            v.pSelector = it->second.pVariable;
    }
}
}

// The value counts only when no variable is given; otherwise the variable supplies it and the
// argument is ignored. AddSamplerState and AddRenderState follow the same rule.
void Pass::AddTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                                EffectVariablePtr variable)
{
    if (!variable)
    {
        variable = MakeLocal("LocalTextureStageState");
        variable->SetDword(value);
    }
    m_StageStates.push_back({stage, type, std::move(variable)});
}

void Pass::AddSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, DWORD value,
                           EffectVariablePtr variable)
{
    if (!variable)
    {
        variable = MakeLocal("LocalSamplerState");
        variable->SetDword(value);
    }
    m_SamplerStates.push_back({sampler, type, std::move(variable)});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, EffectVariablePtr variable)
{
    if (!variable)
    {
        variable = MakeLocal("LocalRenderState");
        variable->SetDword(value);
    }
    m_RenderStates.push_back({state, std::move(variable)});
}

// Without a variable the binding holds a null texture, so Apply empties the stage instead of
// skipping it.
void Pass::AddTexture(uint32_t stage, EffectVariablePtr variable)
{
    if (!variable)
    {
        variable = MakeLocal("LocalTexture");
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, std::move(variable)});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE transform, EffectVariablePtr variable)
{
    if (!variable)
        variable = MakeLocal("LocalTransformationVariable");
    m_Transforms.push_back({transform, std::move(variable)});
}

// The order of the calls is the order in which the variants are tested, so one without a selector
// belongs last.
void Pass::AddPixelShader(IDirect3DPixelShader9* shader, uint32_t match, EffectVariablePtr selector)
{
    m_PixelShaders.push_back({match, std::move(selector), TComRef<IDirect3DPixelShader9>(shader)});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                           uint32_t match, EffectVariablePtr selector)
{
    m_VertexShaders.push_back({match, std::move(selector), TComRef<IDirect3DVertexShader9>(shader),
                               TComRef<IDirect3DVertexDeclaration9>(declaration)});
}

void Pass::AddPixelShaderConstant(const ConstantBinding& binding)
{
    // DescribeUpload dereferences the variable without a test, so a binding without one must not
    // enter the list.
    if (binding.pVariable)
        m_PixelConstants.push_back(binding);
}

void Pass::AddVertexShaderConstant(const ConstantBinding& binding)
{
    if (binding.pVariable)
        m_VertexConstants.push_back(binding);
}

void Pass::AddPixelShaderConstant(uint32_t reg, int32_t kind, const EffectVariable& value)
{
    EffectVariablePtr local = MakeLocal("LocalPixelShaderConstant");
    *local = value;
    m_PixelConstants.push_back({reg, kind, std::move(local), 0});
}

void Pass::AddVertexShaderConstant(uint32_t reg, int32_t kind, const EffectVariable& value)
{
    EffectVariablePtr local = MakeLocal("LocalVertexShaderConstant");
    *local = value;
    m_VertexConstants.push_back({reg, kind, std::move(local), 0});
}

void Pass::SetVertexComponents(const std::vector<std::string>& names)
{
    // The position in this table is also the index into m_bComponents, so its order has to match
    // the component constants.
    static const char* const kNames[kVertexComponents] = {"Position", "Normal", "TexCoord",
                                                          "Tangent", "Binormal"};
    for (const std::string& name : names)
    {
        unsigned flag = Position;
        for (unsigned i = 0; i < kVertexComponents; ++i)
            if (name == kNames[i])
                flag = i;
        m_bComponents[flag] = true;
    }
}

// A cleared pass still has an effect in Apply: it switches off stage 0 and, given a device,
// removes the pixel shader.
void Pass::Clear()
{
    m_StageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelConstants.clear();
    m_VertexConstants.clear();
    for (bool& flag : m_bComponents)
        flag = false;
}

void Pass::RebindVariables(const std::unordered_map<std::string, TechniqueVariableEntry>& variables)
{
    Rebind(m_StageStates, variables);
    Rebind(m_SamplerStates, variables);
    Rebind(m_RenderStates, variables);
    Rebind(m_Textures, variables);
    Rebind(m_Transforms, variables);
    Rebind(m_PixelConstants, variables);
    Rebind(m_VertexConstants, variables);
    RebindSelectors(m_PixelShaders, variables);
    RebindSelectors(m_VertexShaders, variables);
}

void Pass::Apply()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    CDeviceBindings& bindings = states->Bindings();

    for (const RenderStateBinding& b : m_RenderStates)
        states->SetRenderState(b.State, b.pVariable->GetDword());

    // The highest stage any stage binding names; the stage after it is
    // switched off so that stages left over from earlier passes do not mix in.
    int64_t highest = -1;
    for (const StageStateBinding& b : m_StageStates)
    {
        states->SetTextureStageState(b.uStage, b.Type, b.pVariable->GetDword());
        // Compared as int64_t because -1 stands for no stage yet; as an unsigned number it would
        // be the largest value and win every comparison.
        highest = std::max<int64_t>(highest, b.uStage);
    }
    for (const SamplerStateBinding& b : m_SamplerStates)
    {
        states->SetSamplerState(b.uSampler, b.Type, b.pVariable->GetDword());
        highest = std::max<int64_t>(highest, b.uSampler);
    }
    for (const TextureBinding& b : m_Textures)
    {
        if (device)
            bindings.SetTexture(device, b.uStage, b.pVariable->GetTexture());
        highest = std::max<int64_t>(highest, b.uStage);
    }
    // With stages 0 and 1 in use, stage 2 is switched off, and fixed-function blending stops at
    // the first disabled stage. With no stage bindings that is stage 0; when stage 7 is in use,
    // none of the eight is left to disable.
    if (highest < 7)
    {
        DWORD next = static_cast<DWORD>(highest + 1);
        states->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        if (device)
            bindings.SetTexture(device, next, nullptr);
    }

    for (const TransformBinding& b : m_Transforms)
        states->SetTransform(b.Transform, &b.pVariable->GetMatrix());

    if (!device)
        return;

    // Constants are uploaded only when a variant is chosen. Without one the pixel shader is set to
    // null, so that one from an earlier pass does not stay active.
    if (const PixelShaderVariant* ps = ChooseVariant(m_PixelShaders))
    {
        for (const ConstantBinding& c : m_PixelConstants)
        {
            ConstantUpload u = DescribeUpload(c);
            if (u.uCount)
                bindings.SetPixelShaderConstantF(device, c.uRegister, u.pData, u.uCount);
        }
        bindings.SetPixelShader(device, ps->Shader.Get());
    }
    else
        bindings.SetPixelShader(device, nullptr);

    const VertexShaderVariant* vs = ChooseVariant(m_VertexShaders);
    // With no matching variant the method ends here and leaves the current vertex shader and
    // declaration as they are.
    if (!vs)
        return;
    for (const ConstantBinding& c : m_VertexConstants)
    {
        ConstantUpload u = DescribeUpload(c);
        if (u.uCount)
            bindings.SetVertexShaderConstantF(device, c.uRegister, u.pData, u.uCount);
    }
    // Gives each stage the texture coordinate set of its own number and no texture transform. This
    // comes after the pass's own stage states, so it replaces what they set for these two types.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        states->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    // Both come from the same variant, because the declaration must supply the inputs its shader
    // reads.
    bindings.SetVertexShader(device, vs->Shader.Get());
    bindings.SetVertexDeclaration(device, vs->Declaration.Get());
}
