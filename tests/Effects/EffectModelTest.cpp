// The model without a device: pass-local variables, vertex components,
// technique copies and their variables, named setters, tuning bindings and
// effect conditions.
#include "EffectTestSupport.h"

#include "Engine/TuningControl.h"

namespace
{
// Adding a binding without a variable makes the pass create one of its own, with a fixed name for
// each kind of binding. A literal state is typed as DWORD at once, a texture has its type but no
// texture, and a transform stays undefined until it is set.
TEST(EffectModelPass, LiteralsGetPassLocalVariablesOfTheirKind)
{
    Pass pass;
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pass.AddSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    pass.AddTexture(2);
    pass.AddTransform(D3DTS_VIEW);
    EffectVariable literal("", "");
    literal.SetVector(1, 2, 3, 4);
    pass.AddPixelShaderConstant(3, Float4, literal);
    pass.AddVertexShaderConstant(5, Matrix, literal);

    const EffectVariable& tss = *pass.GetTextureStageStates()[0].pVariable;
    EXPECT_EQ("LocalTextureStageState", tss.GetName());
    EXPECT_EQ(TVDWORD, tss.GetType());
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), tss.GetDword());
    EXPECT_EQ("LocalSamplerState", pass.GetSamplerStates()[0].pVariable->GetName());
    EXPECT_EQ(DWORD(D3DTEXF_LINEAR), pass.GetSamplerStates()[0].pVariable->GetDword());
    EXPECT_EQ("LocalRenderState", pass.GetRenderStates()[0].pVariable->GetName());
    const EffectVariable& texture = *pass.GetTextures()[0].pVariable;
    EXPECT_EQ("LocalTexture", texture.GetName());
    EXPECT_EQ(TVTexture, texture.GetType());
    EXPECT_EQ(nullptr, texture.GetTexture());
    const EffectVariable& transform = *pass.GetTransforms()[0].pVariable;
    EXPECT_EQ("LocalTransformationVariable", transform.GetName());
    EXPECT_EQ(TVUndefined, transform.GetType());

    // Copy-assigned from the literal: its (empty) names came along.
    const Pass::ConstantBinding& pc = pass.GetPixelShaderConstants()[0];
    EXPECT_EQ("", pc.pVariable->GetName());
    EXPECT_EQ(TVVector, pc.pVariable->GetType());
    EXPECT_TRUE(pc.pVariable->GetVector() == D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(0, pc.iArraySize);
    EXPECT_EQ(3u, pc.uRegister);
    EXPECT_EQ(Matrix, pass.GetVertexShaderConstants()[0].Kind);
}

// Component names are compared with regard to case: "Texcoord" does not count as TexCoord, nor
// "TANGENT" as Tangent.
TEST(EffectModelPass, VertexComponentsAreNamedExactly)
{
    Pass pass;
    pass.SetVertexComponents({"Position", "Texcoord", "Tangent"});
    EXPECT_TRUE(pass.UsesComponent(Pass::Position));
    EXPECT_TRUE(pass.UsesComponent(Pass::Tangent));
    EXPECT_FALSE(pass.UsesComponent(Pass::TexCoord));
    EXPECT_TRUE(pass.UsesTangents());

    Pass upper;
    upper.SetVertexComponents({"TANGENT", "Normal"});
    EXPECT_FALSE(upper.UsesTangents());
    // Position counts as used although the list does not name it.
    EXPECT_TRUE(upper.UsesComponent(Pass::Position));
    EXPECT_TRUE(upper.UsesComponent(Pass::Normal));
    upper.Clear();
    EXPECT_FALSE(upper.UsesComponent(Pass::Normal));
}

// A technique with a named vector, a named render-state value and a
// literal render state, as the compiler builds it.
Technique MakeTechnique()
{
    Technique t;
    t.SetEffectName("Fx");
    t.SetName("Main");
    // Registering the use for pass 0 is what later makes IsVariableUsedInPass true. The pass is
    // then given the same variables through GetVariable.
    t.RegisterVariableUse("Diffuse", 0, "", "", "", "");
    t.RegisterVariableUse("Factor", 0, "", "", "", "");
    Pass pass;
    pass.AddPixelShaderConstant({0, Float4, t.GetVariable("Diffuse"), 1});
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, t.GetVariable("Factor"));
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    t.AddPass(pass);
    return t;
}

// A copy gets new named variables, and its bindings are pointed at them, so setting a value on one
// technique does not show in the other. Literals stay shared, so writing through such a binding
// would change both.
TEST(EffectModelTechnique, CopyHasItsOwnNamedVariablesAndSharesLocalOnes)
{
    Technique source = MakeTechnique();
    source.SetVector("Diffuse", 1, 1, 1, 1);
    Technique copy = source;
    copy.SetVector("Diffuse", 0.5f, 0, 0, 1);

    EXPECT_TRUE(source.GetVariable("Diffuse")->GetVector() == D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_TRUE(copy.GetVariable("Diffuse")->GetVector() == D3DXVECTOR4(0.5f, 0, 0, 1));
    // The copy's binding points at the copy's variable.
    EXPECT_EQ(copy.GetVariable("Diffuse"), copy.GetPass(0).GetPixelShaderConstants()[0].pVariable);
    EXPECT_EQ(copy.GetVariable("Factor"), copy.GetPass(0).GetRenderStates()[0].pVariable);
    // The cull mode is a literal, so both techniques hold the very same variable.
    EXPECT_EQ(source.GetPass(0).GetRenderStates()[1].pVariable, copy.GetPass(0).GetRenderStates()[1].pVariable);
    EXPECT_TRUE(copy.IsVariableUsedInPass(0, "Factor"));
    EXPECT_EQ("Main", copy.GetName());
    EXPECT_EQ("Fx", copy.GetEffectName());

    // Assignment must separate the variables just as the copy constructor does.
    Technique assigned;
    assigned = source;
    EXPECT_NE(source.GetVariable("Diffuse"), assigned.GetVariable("Diffuse"));
}

// With 10 for a and 11 for b, copying b into c uses 12 and 13 and keeps 13. Assigning to a gives
// it 14 and Clear gives it 15. Self-assignment leaves 15 in place. The checks work on differences
// because the counter is shared and its start is not known here.
TEST(EffectModelTechnique, IdsComeFromOneCounter)
{
    Technique a;
    Technique b;
    EXPECT_EQ(a.GetId() + 1, b.GetId());
    Technique c(b);  // takes two numbers, keeps the second
    EXPECT_EQ(b.GetId() + 2, c.GetId());
    a = b;
    EXPECT_EQ(c.GetId() + 1, a.GetId());
    a.Clear();
    EXPECT_EQ(c.GetId() + 2, a.GetId());
    int before = a.GetId();
    a = a;  // nothing happens
    EXPECT_EQ(before, a.GetId());
}

TEST(EffectModelTechnique, NamedSetterOfMissingVariableLogsAndCreatesNothing)
{
    Technique t = MakeTechnique();
    LogWatch watch;
    t.SetVector("Specular", 1, 2, 3, 4);
    t.SetDword("Specular", 1);
    t.SetTexture("Specular", nullptr);
    EXPECT_EQ(3, watch.Count("Error: Can't find variable \"Specular\" in effect \"Fx\"\n"));
    EXPECT_EQ(nullptr, t.FindVariable("Specular"));

    // GetVariable creates what it does not find, with the technique's effect name, while
    // FindVariable returns null. After this the same setter works without logging.
    EffectVariablePtr created = t.GetVariable("Specular");
    EXPECT_EQ("Fx", created->GetEffectName());
    LogWatch quiet;
    t.SetVector("Specular", 1, 2, 3, 4);
    EXPECT_EQ(0, quiet.Lines());
    EXPECT_TRUE(created->GetVector() == D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_FALSE(t.IsVariableUsed("Specular"));  // fetched, never bound
}

// The variable takes the pointer as given and does not copy the matrices, so the array has to
// outlive its use. A count above the capacity is logged and cut down: 3 becomes 2.
TEST(EffectModelTechnique, ArraySettersPassPointerAndCountOn)
{
    Technique t;
    t.SetEffectName("Skin");
    EffectVariablePtr bones = t.GetVariable("Bones");
    bones->SetCapacity(2);
    D3DXMATRIX matrices[3];
    LogWatch watch;
    t.SetMatrixArray("Bones", matrices, 3);
    EXPECT_EQ(1, watch.Count("(3 > 2) [Skin: Bones]"));
    EXPECT_EQ(2u, bones->GetMatrixCount());
    EXPECT_EQ(matrices, bones->GetMatrixArray());
}

// The second call adds pass 2 to the uses but changes no tuning name, not even the third one,
// which was empty.
TEST(EffectModelTechnique, RegisterVariableUseKeepsTheFirstTuningNames)
{
    Technique t;
    t.RegisterVariableUse("Color", 0, "R", "G", "", "");
    t.RegisterVariableUse("Color", 2, "X", "Y", "Z", "W");
    const Technique::VariableEntry& entry = t.GetVariables().at("Color");
    EXPECT_EQ("R", entry.ComponentNames[0]);
    EXPECT_EQ("G", entry.ComponentNames[1]);
    EXPECT_EQ("", entry.ComponentNames[2]);
    EXPECT_TRUE(t.IsVariableUsedInPass(0, "Color"));
    EXPECT_TRUE(t.IsVariableUsedInPass(2, "Color"));
    EXPECT_FALSE(t.IsVariableUsedInPass(1, "Color"));
}

TEST(EffectModelTechnique, SetEffectNameStampsEveryVariable)
{
    Technique t = MakeTechnique();
    t.SetEffectName("Renamed");
    EXPECT_EQ("Renamed", t.GetVariable("Diffuse")->GetEffectName());
    EXPECT_EQ("Renamed", t.GetVariable("Factor")->GetEffectName());
}

// The hook runs even when the index names no pass, here once for -1 and once for 0 on an empty
// list.
TEST(EffectModelTechnique, ApplyPassOutsideTheListCallsOnlyTheHook)
{
    // No device: applying a real pass would still reach the state cache,
    // so only the hook calls are counted here.
    Technique t;
    int calls = 0;
    t.SetHook([&calls](Technique&) { ++calls; });
    t.ApplyPass(-1);
    t.ApplyPass(0);
    EXPECT_EQ(2, calls);
}

TEST(EffectModelTechnique, DumpVariablesFramesEachVariable)
{
    Technique t;
    t.GetVariable("Factor")->SetDword(3);
    LogWatch watch;
    t.DumpVariables();
    EXPECT_EQ("Variables========================= \n>>> Factor >>>TVDWORD:3\n================================== \n",
              LogTextWithoutStamps(watch));
}

// One pass with tangents is enough, even when an earlier pass has none.
TEST(EffectModelTechnique, UsesTangentsWhenAnyPassDoes)
{
    Technique t;
    t.AddPass(Pass());
    EXPECT_FALSE(t.UsesTangents());
    Pass tangents;
    tangents.SetVertexComponents({"Tangent"});
    t.AddPass(tangents);
    EXPECT_TRUE(t.UsesTangents());
}

TEST(EffectModelTuning, ComponentsAreBoundUnderThePrefix)
{
    Technique t;
    t.SetEffectName("Glow");
    // The four strings name the tuning values for x, y, z and w. An empty one leaves its component
    // unbound, which is why y and z keep 8 and 7 below.
    t.RegisterVariableUse("Params", 0, "Strength", "", "", "Gamma");
    t.RegisterVariableUse("Mode", 0, "ModeValue", "", "", "");
    t.GetVariable("Mode")->SetDword(4);
    t.GetVariable("Params")->SetVector(9, 8, 7, 6);

    TuningControl tuning;
    *tuning.GetFloat("Glow.Strength", 0.25f) = 0.25f;
    *tuning.GetFloat("Glow.Gamma", 2.2f) = 2.2f;
    // The prefix is put in front of each component name, so "Strength" is looked up as
    // "Glow.Strength".
    t.BindTuningValues(&tuning, "Glow.");
    // Bound values arrive at once.
    EXPECT_TRUE(t.GetVariable("Params")->GetVector() == D3DXVECTOR4(0.25f, 8, 7, 2.2f));

    // A change made after binding must reach the variable without a second call to
    // BindTuningValues.
    tuning.OnValueChanged(0.75f, "Glow.Strength");
    EXPECT_FLOAT_EQ(0.75f, t.GetVariable("Params")->GetVector().x);
    // A DWORD variable is left alone (the vector setter ignores it).
    tuning.OnValueChanged(1.0f, "Glow.ModeValue");
    EXPECT_EQ(4u, t.GetVariable("Mode")->GetDword());
    EXPECT_EQ(TVDWORD, t.GetVariable("Mode")->GetType());
}

// A component is written only if the variable has a registered use. The first call therefore
// changes nothing, while after registration index 2 sets z. Index 4 is ignored because a vector
// ends at 3.
TEST(EffectModelTuning, VariablesWithoutUseAreNotSet)
{
    Technique t;
    t.GetVariable("Loose")->SetVector(1, 1, 1, 1);
    SetTechniqueVariableComponent(&t, "Loose", 0, 5.0f);
    EXPECT_FLOAT_EQ(1.0f, t.GetVariable("Loose")->GetVector().x);
    t.RegisterVariableUse("Loose", 0, "", "", "", "");
    SetTechniqueVariableComponent(&t, "Loose", 2, 5.0f);
    SetTechniqueVariableComponent(&t, "Loose", 4, 5.0f);  // no fifth component
    EXPECT_TRUE(t.GetVariable("Loose")->GetVector() == D3DXVECTOR4(1, 1, 5, 1));
}

// The names may come in any order, but their number has to match and their case counts. A null
// type is stored as an empty string.
TEST(EffectModelEffect, ConditionEqualsComparesPresenceOnly)
{
    Effect e;
    e.AddCondition("Diffuse", "2D");
    e.AddCondition("Bump", nullptr);
    EXPECT_EQ("", e.GetCondition()[1].second);
    EXPECT_TRUE(e.ConditionEquals({"Bump", "Diffuse"}));
    EXPECT_FALSE(e.ConditionEquals({"Bump", "Diffuse", "Light"}));
    EXPECT_FALSE(e.ConditionEquals({"bump", "Diffuse"}));
    std::vector<std::string> names = {"Light"};
    // The names are appended, so what the vector already held stays in front.
    e.GetConditionTextures(&names);
    EXPECT_EQ((std::vector<std::string>{"Light", "Diffuse", "Bump"}), names);

    Effect twice;
    twice.AddCondition("Diffuse", "");
    twice.AddCondition("Diffuse", "");
    // Two entries meet two names and each entry is among them, so the result is true although the
    // condition never mentions Bump.
    EXPECT_TRUE(twice.ConditionEquals({"Diffuse", "Bump"}));
    EXPECT_TRUE(Effect().ConditionEquals({}));
}

// AddTechnique stores a copy under the effect's own name, so "Water" replaces "Fx" and the later
// change to t does not reach the effect. An index below or past the list gives the shared empty
// technique, recognized here by its address.
TEST(EffectModelEffect, TechniquesAreStampedCopiesAndOutsideIndexGivesTheEmptyOne)
{
    Effect e;
    e.SetName("Water");
    Technique t = MakeTechnique();
    e.AddTechnique(t);
    t.SetVector("Diffuse", 3, 3, 3, 3);
    EXPECT_EQ("Water", e.GetTechnique(0).GetEffectName());
    EXPECT_EQ("Water", e.GetTechnique(0).GetVariable("Diffuse")->GetEffectName());
    EXPECT_TRUE(e.GetTechnique(0).GetVariable("Diffuse")->GetVector() == D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(&Effect::GetEmptyTechnique(), &e.GetTechnique(1));
    EXPECT_EQ(&Effect::GetEmptyTechnique(), &e.GetTechnique(-1));

    // Copying the effect separates its techniques too: the value set through the copy must not
    // show in e.
    Effect copy = e;
    copy.GetTechnique(0).SetVector("Diffuse", 1, 0, 0, 0);
    EXPECT_TRUE(e.GetTechnique(0).GetVariable("Diffuse")->GetVector() == D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_FALSE(e.IsMeta());
    EXPECT_FALSE(e.IsBuilt());
}
}
