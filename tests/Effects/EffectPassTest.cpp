// Passes on a real device: states through the render-state manager (and
// undone by its save levels), the stage after the last one switched off,
// shader variants chosen by their selectors, constant uploads by kind, and
// technique validation.
#include "EffectTestSupport.h"
#include "ShaderRecordingDevice.h"

#include <d3dx9shader.h>

namespace
{
// Each test builds a Pass by hand, applies it, and then reads states back from the device or looks
// through the calls that the recording proxy noted. Calls the tests make directly on Device() are
// not recorded, so the records hold what Apply sent. Save levels and states go through States(),
// one manager shared by all tests. Two helpers turn short assembly texts into real shader objects,
// which are told apart by pointer. Variables are shared with the passes, so a value set after a
// pass is built still counts at the next Apply.
IDirect3DPixelShader9* AssemblePixelShader(IDirect3DDevice9* device, const char* code)
{
    ID3DXBuffer* compiled = nullptr;
    ID3DXBuffer* errors = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    // The length leaves out the terminating zero. If assembly or creation fails, shader stays
    // null, which is why the callers check for null before going on.
    if (SUCCEEDED(D3DXAssembleShader(code, UINT(strlen(code)), nullptr, nullptr, 0, &compiled, &errors)))
        device->CreatePixelShader(static_cast<const DWORD*>(compiled->GetBufferPointer()), &shader);
    // Which buffers get filled depends on the outcome, so each is released only if it was set.
    if (compiled)
        compiled->Release();
    if (errors)
        errors->Release();
    // The caller owns the one reference that CreatePixelShader gave and must release it.
    return shader;
}

// Works like the pixel shader helper: null on any failure, otherwise one reference that belongs to
// the caller.
IDirect3DVertexShader9* AssembleVertexShader(IDirect3DDevice9* device, const char* code)
{
    ID3DXBuffer* compiled = nullptr;
    ID3DXBuffer* errors = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (SUCCEEDED(D3DXAssembleShader(code, UINT(strlen(code)), nullptr, nullptr, 0, &compiled, &errors)))
        device->CreateVertexShader(static_cast<const DWORD*>(compiled->GetBufferPointer()), &shader);
    if (compiled)
        compiled->Release();
    if (errors)
        errors->Release();
    return shader;
}

const char kPixelShaderCode[] = "ps_2_0\nmov oC0, c0\n";
// A vs_2_0 shader has to declare the input it reads and write oPos, so this is close to the
// smallest text the assembler takes.
const char kVertexShaderCode[] = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";

class EffectPass : public EffectRecordingTest
{
protected:
    CRenderStateManager* States() { return CRenderStateManager::Instance(); }
    // Asks the device itself, not the manager, so a value that never got past the manager would be
    // noticed.
    DWORD DeviceStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        // The filler is not a value these tests expect, so a failed read cannot pass for a real
        // state.
        DWORD value = 0xDEADBEEF;
        Device()->GetTextureStageState(stage, type, &value);
        return value;
    }
};

TEST_F(EffectPass, RenderStatesGoThroughTheManagerAndPopUndoesThem)
{
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The literal 0 gives way to the variable: the device ends up with 0xFF336699.
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, std::make_shared<EffectVariable>("TextureFactor", ""));
    // Index 1 is the texture factor because entries keep the order in which they were added.
    // Setting the value only now also shows that it is read during Apply.
    pass.GetRenderStates()[1].pVariable->SetDword(0xFF336699);
    pass.AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);

    // These two start values differ from those of the pass, so both the change and its undoing can
    // be seen.
    States()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    States()->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // The level must be opened before Apply, since PopStates takes back only what was set after
    // the matching push.
    States()->PushStates();
    pass.Apply();
    DWORD value = 0;
    Device()->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(DWORD(D3DCULL_NONE), value);
    Device()->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0xFF336699u, value);
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), States()->GetSamplerState(0, D3DSAMP_ADDRESSU));
    States()->PopStates();

    Device()->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(DWORD(D3DCULL_CCW), value);
    Device()->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0xFFFFFFFFu, value);
    // The test never set this sampler state itself, so the pop has to bring back WRAP, the
    // Direct3D default.
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), value);
}

// With no texture or sampler in the pass no stage is in use, so the first one to switch off is
// stage 0.
TEST_F(EffectPass, PassWithoutStageBindingsSwitchesOffStageZero)
{
    Pass pass;
    pass.AddRenderState(D3DRS_LIGHTING, FALSE);
    States()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pass.Apply();
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), DeviceStageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), DeviceStageState(0, D3DTSS_ALPHAOP));
    // Switching a stage off also clears its texture: the single texture call is a null for stage
    // 0.
    auto textures = m_pProxy->Calls("TEX");
    ASSERT_EQ(1u, textures.size());
    EXPECT_EQ(0u, textures[0].uA);
    EXPECT_EQ(nullptr, textures[0].pObject);
}

// A sampler state alone marks its stage as used. The last used stage is 3 here, so stage 4 is
// switched off.
TEST_F(EffectPass, SamplerThreeSwitchesOffStageFourAndStageSevenNothing)
{
    Pass pass;
    pass.AddSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    States()->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pass.Apply();
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), DeviceStageState(4, D3DTSS_COLOROP));
    ASSERT_EQ(1u, m_pProxy->Calls("TEX").size());
    EXPECT_EQ(4u, m_pProxy->Calls("TEX")[0].uA);

    // Drops the records of the first pass so that the count below belongs to the second alone.
    m_pProxy->m_Calls.clear();
    Pass last;
    // Stage 7 is the last of the eight, so there is no following stage to clear.
    last.AddTexture(7);
    last.Apply();
    auto textures = m_pProxy->Calls("TEX");
    ASSERT_EQ(1u, textures.size());  // only the stage's own texture
    EXPECT_EQ(7u, textures[0].uA);
}

TEST_F(EffectPass, PixelShaderVariantIsChosenBySelector)
{
    // All three come from the same text but are separate objects, so the pointer tells which
    // variant was bound.
    IDirect3DPixelShader9* shaders[3];
    for (auto& s : shaders)
    {
        s = AssemblePixelShader(Device(), kPixelShaderCode);
        ASSERT_NE(nullptr, s);
    }
    auto selector = std::make_shared<EffectVariable>("v", "");
    auto constant = std::make_shared<EffectVariable>("c", "");
    Pass pass;
    pass.AddPixelShader(shaders[0], 1, selector);
    pass.AddPixelShader(shaders[1], 2, selector);
    // A null selector makes this the fallback, used when no selector value matches; its match
    // number 0 plays no part in that.
    pass.AddPixelShader(shaders[2], 0, nullptr);
    pass.AddPixelShaderConstant({4, Float4, constant, 1});
    Pass withoutFallback;
    withoutFallback.AddPixelShader(shaders[0], 1, selector);
    withoutFallback.AddPixelShader(shaders[1], 2, selector);
    withoutFallback.AddPixelShaderConstant({4, Float4, constant, 1});
    // From here on the raw pointers serve only for comparing.
    for (auto s : shaders)
        s->Release();  // the passes hold their own references

    // The value 2 equals the match number of the second variant, so shaders[1] is bound and the
    // pass uploads its one constant.
    selector->SetDword(2);
    pass.Apply();
    ASSERT_EQ(1u, m_pProxy->Calls("PS").size());
    EXPECT_EQ(shaders[1], m_pProxy->Calls("PS")[0].pObject);
    EXPECT_EQ(1u, m_pProxy->Calls("PSC").size());

    m_pProxy->m_Calls.clear();
    // 7 matches neither 1 nor 2, which leaves the fallback.
    selector->SetDword(7);
    pass.Apply();
    EXPECT_EQ(shaders[2], m_pProxy->Calls("PS")[0].pObject);

    m_pProxy->m_Calls.clear();
    // The selector still holds 7 and this pass has no fallback. Apply then binds a null pixel
    // shader and skips the pixel constants.
    withoutFallback.Apply();
    ASSERT_EQ(1u, m_pProxy->Calls("PS").size());
    EXPECT_EQ(nullptr, m_pProxy->Calls("PS")[0].pObject);
    EXPECT_EQ(0u, m_pProxy->Calls("PSC").size());
}

TEST_F(EffectPass, PassWithoutVertexShaderLeavesVertexStateAlone)
{
    IDirect3DVertexShader9* shader = AssembleVertexShader(Device(), kVertexShaderCode);
    ASSERT_NE(nullptr, shader);
    // Set directly on the device, so it leaves no "VS" record and the check for no such calls
    // stays meaningful.
    Device()->SetVertexShader(shader);
    // A pass with a vertex shader would reset this index to 1, the number of the stage; 5 must
    // survive here.
    States()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5);
    Pass pass;
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // The constant is bound but must not be uploaded, because the pass has no vertex shader to go
    // with it.
    pass.AddVertexShaderConstant({0, Float4, std::make_shared<EffectVariable>("c", ""), 1});
    pass.Apply();
    EXPECT_TRUE(m_pProxy->Calls("VS").empty());
    EXPECT_TRUE(m_pProxy->Calls("DECL").empty());
    EXPECT_TRUE(m_pProxy->Calls("VSC").empty());
    EXPECT_EQ(5u, DeviceStageState(1, D3DTSS_TEXCOORDINDEX));
    IDirect3DVertexShader9* current = nullptr;
    // GetVertexShader adds a reference to what it returns, hence the extra Release below.
    Device()->GetVertexShader(&current);
    EXPECT_EQ(shader, current);
    if (current)
        current->Release();
    Device()->SetVertexShader(nullptr);
    shader->Release();
}

TEST_F(EffectPass, VertexShaderVariantSetsCoordinateIndicesShaderAndDeclaration)
{
    IDirect3DVertexShader9* shader = AssembleVertexShader(Device(), kVertexShaderCode);
    ASSERT_NE(nullptr, shader);
    D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateVertexDeclaration(elements, &declaration));
    Pass pass;
    pass.AddVertexShader(shader, declaration, 0, nullptr);
    shader->Release();
    declaration->Release();
    // Stage 3 gets values that Apply has to change: index 0 must become 3, and COUNT2 must become
    // DISABLE.
    States()->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    States()->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    pass.Apply();
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        EXPECT_EQ(stage, DeviceStageState(stage, D3DTSS_TEXCOORDINDEX));
        EXPECT_EQ(DWORD(D3DTTFF_DISABLE), DeviceStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS));
    }
    ASSERT_EQ(1u, m_pProxy->Calls("VS").size());
    EXPECT_EQ(shader, m_pProxy->Calls("VS")[0].pObject);
    EXPECT_EQ(declaration, m_pProxy->Calls("DECL")[0].pObject);
    // Unbinds both so that the device does not keep them in use after the pass is gone.
    Device()->SetVertexShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
}

// The register count follows from the kind: a matrix takes four registers, a vector one, and a 4x3
// array one per stored row.
TEST_F(EffectPass, ConstantUploadsFollowTheirKind)
{
    IDirect3DVertexShader9* shader = AssembleVertexShader(Device(), kVertexShaderCode);
    ASSERT_NE(nullptr, shader);
    auto none = std::make_shared<EffectVariable>("None", "");
    // The binding asks for 4 matrices, but the variable holds none, so no upload may happen.
    none->SetCapacity(4);
    none->SetMatrixArray(nullptr, 0);
    std::vector<D3DXMATRIX> matrices(3);
    auto three = std::make_shared<EffectVariable>("Three", "");
    three->SetCapacity(3);
    three->SetMatrixArray(matrices.data(), 3);
    std::vector<D3DXVECTOR4> rows(6);
    // 4x3 matrices are kept as a vector array with three rows each, so six rows stand for two
    // matrices.
    auto rows4x3 = std::make_shared<EffectVariable>("Rows", "");
    // Capacity has to come before the array, because a longer array is cut to the capacity at the
    // moment it is set.
    rows4x3->SetCapacity(6);
    rows4x3->SetVectorArray(rows.data(), 6);
    auto matrix = std::make_shared<EffectVariable>("World", "");
    auto vector = std::make_shared<EffectVariable>("Color", "");

    Pass pass;
    // Without a vertex shader the constants would be skipped. The null declaration is accepted.
    pass.AddVertexShader(shader, nullptr, 0, nullptr);
    shader->Release();
    pass.AddVertexShaderConstant({0, MatrixArray, none, 4});
    pass.AddVertexShaderConstant({10, MatrixArray, three, 3});
    pass.AddVertexShaderConstant({30, MatrixArray4x3, rows4x3, 6});
    pass.AddVertexShaderConstant({40, Matrix, matrix, 1});
    pass.AddVertexShaderConstant({50, Float4, vector, 1});
    pass.AddVertexShaderConstant({60, 9, vector, 1});  // no such kind: nothing
    // Fills c40 to c43 and c50 with nines first, so the identity and the zeros read back can only
    // come from Apply.
    std::vector<float> stale(5 * 4, 9.0f);
    Device()->SetVertexShaderConstantF(40, stale.data(), 4);
    Device()->SetVertexShaderConstantF(50, stale.data(), 1);
    pass.Apply();

    // Fresh variables: the matrix is the identity, the vector all zero.
    float uploaded[5 * 4] = {};
    ASSERT_EQ(S_OK, Device()->GetVertexShaderConstantF(40, uploaded, 4));
    // The matrix fills four registers of four floats, so the vector starts at float 16.
    ASSERT_EQ(S_OK, Device()->GetVertexShaderConstantF(50, uploaded + 16, 1));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(0, memcmp(uploaded, &identity, sizeof(identity)));
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(0.0f, uploaded[i]) << i;

    auto uploads = m_pProxy->Calls("VSC");
    // Six bindings give four uploads: the empty array and the unknown kind 9 send nothing. The
    // others keep the order in which they were added.
    ASSERT_EQ(4u, uploads.size());
    EXPECT_EQ(10u, uploads[0].uA);
    // Three matrices of four registers each make 12.
    EXPECT_EQ(12u, uploads[0].uCount);
    // The upload reads straight from the caller's array, so that memory must still be there when
    // Apply runs.
    EXPECT_EQ(matrices.data(), uploads[0].pObject);
    EXPECT_EQ(30u, uploads[1].uA);
    EXPECT_EQ(6u, uploads[1].uCount);
    EXPECT_EQ(40u, uploads[2].uA);
    EXPECT_EQ(4u, uploads[2].uCount);
    EXPECT_EQ(50u, uploads[3].uA);
    EXPECT_EQ(1u, uploads[3].uCount);
    Device()->SetVertexShader(nullptr);
}

TEST_F(EffectPass, TextureAndTransformReadTheirVariables)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    auto diffuse = std::make_shared<EffectVariable>("Diffuse", "");
    diffuse->SetTexture(texture);
    auto view = std::make_shared<EffectVariable>("View", "");
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, 1, 2, 3);
    view->SetMatrix(translation);
    Pass pass;
    pass.AddTexture(1, diffuse);
    pass.AddTransform(D3DTS_VIEW, view);
    pass.AddTransform(D3DTS_PROJECTION);  // a local variable: the identity
    pass.Apply();

    auto textures = m_pProxy->Calls("TEX");
    ASSERT_EQ(2u, textures.size());
    EXPECT_EQ(1u, textures[0].uA);
    EXPECT_EQ(texture, textures[0].pObject);
    EXPECT_EQ(2u, textures[1].uA);  // the stage after the last switched off
    D3DMATRIX onDevice;
    Device()->GetTransform(D3DTS_VIEW, &onDevice);
    EXPECT_EQ(0, memcmp(&onDevice, &translation, sizeof(onDevice)));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Device()->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(0, memcmp(&onDevice, &identity, sizeof(onDevice)));
    // Takes the texture off the device before the test gives up its own reference.
    Device()->SetTexture(1, nullptr);
    texture->Release();
}

TEST_F(EffectPass, FindValidTechniqueSkipsTechniquesTheDeviceRefuses)
{
    Effect effect;
    effect.SetName("Choice");
    Technique refused;
    refused.SetName("Refused");
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    refused.AddPass(pass);
    effect.AddTechnique(refused);
    // A technique without passes leaves the device nothing to refuse, so it counts as valid.
    Technique empty;
    empty.SetName("Empty");
    effect.AddTechnique(empty);

    // Trying a technique applies its passes. The equal level and the cull mode below show that the
    // trial is undone, even after a refusal.
    unsigned level = States()->GetSaveLevel();
    m_pProxy->m_hrValidate = D3DERR_CONFLICTINGRENDERSTATE;
    EXPECT_EQ("Empty", effect.FindValidTechnique().GetName());
    EXPECT_EQ(level, States()->GetSaveLevel());
    EXPECT_NE(DWORD(D3DCULL_NONE), States()->GetRenderState(D3DRS_CULLMODE));

    Effect none;
    none.SetName("Nothing");
    none.AddTechnique(refused);
    LogWatch watch;
    Technique& fallback = none.FindValidTechnique();
    EXPECT_EQ(0, fallback.GetPassCount());
    // Compares addresses: when nothing is valid, the caller gets the one shared empty technique,
    // never a null.
    EXPECT_EQ(&Effect::GetEmptyTechnique(), &fallback);
    EXPECT_EQ(1, watch.Count("Error: Can't find valid technique in effect Nothing\n"));

    // The same effect is asked again and now finds its technique, so the earlier failure is not
    // remembered.
    m_pProxy->m_hrValidate = S_OK;
    EXPECT_EQ("Refused", none.FindValidTechnique().GetName());
}

TEST_F(EffectPass, ValidationRunsTheHookBeforeEachPass)
{
    Technique technique;
    technique.AddPass(Pass());
    technique.AddPass(Pass());
    int calls = 0;
    // The hook refers to the local counter, which therefore has to outlive the technique and its
    // use in the effect.
    technique.SetHook([&calls](Technique&) { ++calls; });
    Effect effect;
    effect.AddTechnique(technique);
    effect.FindValidTechnique();
    EXPECT_EQ(2, calls);
}
}
