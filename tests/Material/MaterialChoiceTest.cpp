// Effect choice from the present maps, the technique set-up, passes, the
// dirty marking and rebuilds, copies, effect-file updates and the small
// public helpers.

#include "MaterialTestSupport.h"

#include "Engine/TuningControl.h"

using namespace MaterialTesting;

namespace
{
// Checks which effect a material ends up with and what reaches the device from it. Tests write
// small effect files, create materials with chosen map slots marked present, and then change maps,
// pattern or technique. Such a change may only mark the material dirty; the choice itself is made
// later, by Rebuild or by a call that needs the result, such as GetPassCount or ApplyPass. For
// that reason the tests make one of these calls before they read the chosen effect's name.
const std::string kOnePass = TechniqueXml("T", {PassXml(State("FogEnable", "FALSE"))});

// Supplies the effect files shared by the tests. Three of them have an empty map condition, so the
// name has to decide between those; a test that needs a further effect writes its own file before
// it makes the material.
class ChoiceTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        Write("a_basic.xml", EffectXml("BasicPlain", {}, kOnePass));
        Write("b_basic.xml", EffectXml("BasicDiffuse", {"Diffuse"}, kOnePass));
        Write("c_basic.xml", EffectXml("BasicDiffuseBump", {"Diffuse", "Bump"}, kOnePass));
        Write("d_set.xml", EffectXml("Night.BasicPlain", {}, kOnePass));
        Write("e_other.xml", EffectXml("OtherPlain", {}, kOnePass));
        // The two passes differ only in their texture factor, which lets a test read from the
        // render state which pass was applied.
        Write("f_passes.xml",
              EffectXml("PassesLight", {"Light"},
                        TechniqueXml("Two", {PassXml(State("TextureFactor", "0x11")), PassXml(State("TextureFactor", "0x22"))})));
        // A technique without passes and, in the next file, an effect without any technique are
        // different cases: the first counts as ready, the second doesn't.
        Write("g_empty.xml", EffectXml("EmptyAlpha", {"Alpha"}, TechniqueXml("None", {})));
        Write("h_notech.xml", EffectXml("NoTechEnv", {"Environment"}, ""));
    }
};

TEST_F(ChoiceTest, WithoutMapsTheEffectWithAnEmptyConditionIsChosen)
{
    Material* material = Make("Plain");
    // Asking for the pass count makes the pending choice, which is why the material is no longer
    // dirty at the end.
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_EQ("BasicPlain", material->GetEffectName());
    ASSERT_NE(nullptr, material->GetTechnique());
    EXPECT_EQ("T", material->GetTechnique()->GetName());
    EXPECT_FALSE(material->IsDirty());
}

TEST_F(ChoiceTest, MapNamesSelectTheEffect)
{
    struct Case
    {
        std::vector<int> maps;
        const char* effect;
    } cases[] = {
        {{kMapDiffuse}, "BasicDiffuse"},
        {{kMapDiffuse, kMapBump}, "BasicDiffuseBump"},
        // DiffuseAlpha asks for "Diffuse" too: ("Diffuse", "Diffuse") fits a
        // two-entry condition that holds "Diffuse".
        {{kMapDiffuse, kMapDiffuseAlpha}, "BasicDiffuseBump"},
        {{kMapDiffuseAlpha}, "BasicDiffuse"},
    };
    for (const Case& c : cases)
    {
        // A new material for each case keeps an effect chosen earlier from hiding a failed choice.
        Material* material = Make("M", c.maps);
        EXPECT_EQ(1, material->GetPassCount());
        EXPECT_EQ(c.effect, material->GetEffectName());
    }
}

// Both candidates have an empty condition and a_basic.xml comes first by name, so only the
// preference for the set name can lead to the Night effect.
TEST_F(ChoiceTest, TheMaterialSetPrefixWinsOverAnEarlierPlainName)
{
    Manager()->SetMaterialSetName("Night");
    Material* material = Make("Plain");
    material->Rebuild();
    EXPECT_EQ("Night.BasicPlain", material->GetEffectName());
}

// "Other" is merely the start of "OtherPlain" and must not match; "Other.*" covers the whole name.
// Changing the pattern is enough to start a new search after the failed one.
TEST_F(ChoiceTest, APatternMustMatchTheWholeName)
{
    LogWatch log;
    Material* material = Make("Part");
    material->SetEffectPattern("Other");
    EXPECT_EQ(0, material->GetPassCount());
    EXPECT_EQ(E_FAIL, material->ApplyPass(m_Device.GetDevice(), 0));
    // Both GetPassCount and ApplyPass ran on the material without an effect, yet the message is
    // expected once, so a failed search isn't repeated until something changes.
    EXPECT_EQ(1, log.Count("Part: FAILED to find suitable effect \"Other\" with maps:\n"));

    material->SetEffectPattern("Other.*");
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_EQ("OtherPlain", material->GetEffectName());
}

TEST_F(ChoiceTest, AFailedChoiceLogsTheMapsAndKeepsAnEarlierEffect)
{
    Material* material = Make("Keeper", {kMapDiffuse, kMapLight});
    material->SetEffectPattern("Passes.*");
    // Diffuse is switched off before the first choice, leaving Light alone, which is exactly what
    // PassesLight asks for.
    material->SetMapPresent(kMapDiffuse, false);
    EXPECT_EQ(2, material->GetPassCount());

    // Watching starts after the successful choice, so only the second one is counted. No effect
    // accepts Light together with Specular, and the two passes chosen before must stay usable.
    LogWatch log;
    material->SetMapPresent(kMapSpecular, true);
    EXPECT_EQ(2, material->GetPassCount());
    EXPECT_EQ("PassesLight", material->GetEffectName());
    EXPECT_EQ(1, log.Count("Keeper: FAILED to find suitable effect \"Passes.*\" with maps: Light Specular\n"));
}

TEST_F(ChoiceTest, PassesPutTheirStatesThroughTheStateCache)
{
    Material* material = Make("TwoPasses", {kMapLight});
    material->SetEffectPattern("Passes.*");
    CRenderStateManager* states = CRenderStateManager::Instance();
    ASSERT_EQ(2, material->GetPassCount());
    EXPECT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(0x11u, states->GetRenderState(D3DRS_TEXTUREFACTOR));
    EXPECT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 1));
    EXPECT_EQ(0x22u, states->GetRenderState(D3DRS_TEXTUREFACTOR));
    // The earlier checks read the cache; this one asks the device itself, so a value that stopped
    // in the cache would be noticed.
    DWORD deviceValue = 0;
    m_Device.GetDevice()->GetRenderState(D3DRS_TEXTUREFACTOR, &deviceValue);
    EXPECT_EQ(0x22u, deviceValue);
}

// Cull mode, alpha reference and colours belong to the material and not to the effect: the effect
// file used here sets only FogEnable. Later changes show up with the next ApplyPass.
TEST_F(ChoiceTest, CullModeAlphaReferenceAndColoursAreApplied)
{
    Material* material = Make("Sides");
    CRenderStateManager* states = CRenderStateManager::Instance();
    EXPECT_TRUE(material->IsTwoSided());
    material->SetAlphaReference(77);
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_NONE), states->GetRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(77u, states->GetRenderState(D3DRS_ALPHAREF));
    D3DMATERIAL9 applied = {};
    m_Device.GetDevice()->GetMaterial(&applied);
    EXPECT_FLOAT_EQ(1.0f, applied.Diffuse.g);
    EXPECT_FLOAT_EQ(1.0f, applied.Ambient.b);

    material->SetTwoSided(false);
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), states->GetRenderState(D3DRS_CULLMODE));
}

// ApplyPass(0) returns S_OK here although there is no pass 0, while a material without a suitable
// effect returns E_FAIL. Callers can't tell the two apart by the pass count, which is 0 in both
// cases.
TEST_F(ChoiceTest, ATechniqueWithoutPassesIsReadyAndDrawsNothing)
{
    Material* material = Make("Nothing", {kMapAlpha});
    material->SetEffectPattern("Empty.*");
    EXPECT_EQ(0, material->GetPassCount());
    EXPECT_NE(nullptr, material->GetTechnique());
    EXPECT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
}

// The effect does match by name and map, so the message differs from that of a failed search and
// names the effect.
TEST_F(ChoiceTest, AnEffectWithoutTechniquesIsLoggedAndNotReady)
{
    LogWatch log;
    Material* material = Make("Bare", {kMapEnvironment});
    material->SetEffectPattern("NoTech.*");
    EXPECT_EQ(0, material->GetPassCount());
    EXPECT_EQ(nullptr, material->GetTechnique());
    EXPECT_EQ(1, log.Count("Can't find valid technique in selected effect NoTechEnv\n"));
}

TEST_F(ChoiceTest, SetMapPresentMarksDirtyOnlyOnAChange)
{
    Material* material = Make("Flags", {kMapDiffuse});
    material->Rebuild();
    ASSERT_FALSE(material->IsDirty());
    // Setting the value a slot already has must not cause a rebuild; only the real change that
    // follows does.
    material->SetMapPresent(kMapDiffuse, true);
    EXPECT_FALSE(material->IsDirty());
    material->SetMapPresent(kMapDiffuse, false);
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ(0u, material->GetMapMask());
    material->SetMapPresent(kMapAlpha, true);
    material->SetMapPresent(kMapSpecular, true);
    // Each slot owns the bit at its own index, so the mask is a plain OR of shifted ones.
    EXPECT_EQ((1u << kMapAlpha) | (1u << kMapSpecular), material->GetMapMask());
    EXPECT_TRUE(material->HasAlphaMap());
}

TEST_F(ChoiceTest, SetTechniqueWithTheSelectedNameChangesNothing)
{
    Write("i_multi.xml", EffectXml("MultiBump", {"Bump"},
                                   TechniqueXml("First", {PassXml()}) + TechniqueXml("Second", {PassXml(), PassXml()})));
    Material* material = Make("Multi", {kMapBump});
    material->SetEffectPattern("Multi.*");
    // Without a request the first technique is used, with its single pass. This call also builds
    // the effect, which SetTechnique needs to look names up.
    ASSERT_EQ(1, material->GetPassCount());
    MaterialEffect& effect = material->GetMaterialEffect();
    EXPECT_FALSE(effect.SetTechnique("Missing"));
    EXPECT_TRUE(effect.SetTechnique("Second"));
    EXPECT_EQ("Second", effect.GetTechnique()->GetName());
    Technique* selected = effect.GetTechnique();
    // False means that nothing changed, so it is returned for the technique already selected as
    // well as for an unknown name. The selected pointer must stay the same.
    EXPECT_FALSE(effect.SetTechnique("Second"));
    EXPECT_EQ(selected, effect.GetTechnique());
    // Second has two passes, so the count also shows that asking for it doesn't bring back the
    // first technique.
    EXPECT_EQ(2, material->GetPassCount());
}

TEST_F(ChoiceTest, ACopyHasMapSlotsAndAnEffectOfItsOwn)
{
    Material* source = Make("Source", {kMapDiffuse});
    source->SetAlphaReference(9);
    ASSERT_EQ(1, source->GetPassCount());
    Material* copy = Adopt(new Material(*source, "Copy"));
    EXPECT_EQ("Copy", copy->GetName());
    // Settings such as the alpha reference are copied, but the effect isn't taken over as ready:
    // the copy starts dirty and makes its own choice.
    EXPECT_TRUE(copy->IsDirty());
    EXPECT_EQ(9, copy->GetAlphaReference());
    // The slot must point at the copy's own map. A plain member-wise copy would leave it pointing
    // into the source.
    EXPECT_EQ(copy->GetDiffuseMap(), copy->GetMaterialEffect().GetSlots()[kMapDiffuse].pMap);
    EXPECT_NE(source->GetDiffuseMap(), copy->GetDiffuseMap());

    // Changing the copy must not reach the source: the copy moves to the two-map effect while the
    // source keeps its own.
    copy->SetMapPresent(kMapBump, true);
    EXPECT_FALSE(source->IsMapPresent(kMapBump));
    EXPECT_EQ(1, copy->GetPassCount());
    EXPECT_EQ("BasicDiffuseBump", copy->GetEffectName());
    EXPECT_EQ("BasicDiffuse", source->GetEffectName());
    EXPECT_NE(source->GetTechnique(), copy->GetTechnique());
}

TEST_F(ChoiceTest, OnlyAnUpdateOfTheChosenEffectMarksDirty)
{
    Material* material = Make("Watcher", {kMapDiffuse});
    material->SetVariable("Level", 4);
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    // ApplyPass has linked the material's variable to one of the effect, which gives the test a
    // link that an update can break.
    ASSERT_NE(nullptr, material->FindVariable("Level")->pVariable);

    // An update is matched by effect name. This one has another name, so the material and its link
    // must be left alone.
    auto other = std::make_shared<Effect>();
    other->SetName("OtherPlain");
    material->OnEffectUpdate(other);
    EXPECT_FALSE(material->IsDirty());
    EXPECT_NE(nullptr, material->FindVariable("Level")->pVariable);

    auto same = std::make_shared<Effect>();
    same->SetName("BasicDiffuse");
    material->OnEffectUpdate(same);
    EXPECT_TRUE(material->IsDirty());
    // The link is dropped at once and not at the next rebuild, so the variable doesn't keep
    // pointing into the replaced effect.
    EXPECT_EQ(nullptr, material->FindVariable("Level")->pVariable);
}

TEST_F(ChoiceTest, VariablesReachTheActiveTechniqueBeforeEachPass)
{
    Write("j_var.xml", EffectXml("VarDiffuse2", {"Diffuse2"},
                                 TechniqueXml("T", {PassXml(State("TextureFactor", "Variable:Tint"))})));
    Material* material = Make("Var", {kMapDiffuse2});
    material->SetEffectPattern("Var.*");
    // The value is set while no technique has been chosen yet. The material has to keep it and
    // pass it on when ApplyPass makes the choice.
    material->SetVariable("Tint", 0x00ABCDEF);
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(0x00ABCDEFu, CRenderStateManager::Instance()->GetRenderState(D3DRS_TEXTUREFACTOR));
    EXPECT_EQ(0x00ABCDEFu, Variable(material->GetTechnique(), "Tint")->GetDword());
}

TEST_F(ChoiceTest, ZeroMaterialHasAllColoursZero)
{
    // CreateZeroMaterial takes no manager, so the shared one is brought up first.
    Manager();
    Material* material = Adopt(CreateZeroMaterial());
    const D3DMATERIAL9& m = material->GetD3DMaterial();
    const float* values = &m.Diffuse.r;
    // D3DMATERIAL9 consists of floats alone, four colours of four and Power, so the loop covers 17
    // values.
    for (size_t i = 0; i < sizeof(D3DMATERIAL9) / sizeof(float); ++i)
        EXPECT_EQ(0.0f, values[i]) << i;
    EXPECT_TRUE(material->IsTwoSided());
    EXPECT_EQ(1, material->GetPassCount());
}

TEST_F(ChoiceTest, TunedComponentsGoToTheActiveTechnique)
{
    // The constant takes its vector from the variable Shine, which makes the technique own a
    // variable of that name; components 0 to 3 stand for x, y, z and w.
    Write("k_tune.xml",
          EffectXml("TuneDiffuse3", {"Diffuse3"},
                    TechniqueXml("T", {PassXml("<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Shine\" "
                                         "ParamX=\"ShineX\" ParamZ=\"ShineZ\"/>")})));
    Material* material = Make("Tuned", {kMapDiffuse3});
    material->SetEffectPattern("Tune.*");
    // Dirty: the call rebuilds first.
    SetMaterialVariableComponent(material, "Shine", 2, 0.75f);
    EXPECT_FALSE(material->IsDirty());
    SetMaterialVariableComponent(material, "Shine", 0, 0.25f);
    EffectVariablePtr shine = Variable(material->GetTechnique(), "Shine");
    ASSERT_NE(nullptr, shine);
    // Components 2 and 0 were set in separate calls, so each call must keep the others: y and w
    // still have their initial 0.
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0.0f, 0.75f, 0.0f), shine->GetVector());
    // A variable the technique does not use, a bad component, no material,
    // and a material without technique: nothing happens.
    SetMaterialVariableComponent(material, "Unused", 0, 1.0f);
    EXPECT_EQ(nullptr, Variable(material->GetTechnique(), "Unused"));
    // Valid components end at 3, so 4 is the first value out of range.
    SetMaterialVariableComponent(material, "Shine", 4, 1.0f);
    SetMaterialVariableComponent(nullptr, "Shine", 0, 1.0f);
    // No effect asks for Specular alone, so this material has no technique even after the rebuild.
    Material* none = Make("None", {kMapSpecular});
    SetMaterialVariableComponent(none, "Shine", 0, 1.0f);
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0.0f, 0.75f, 0.0f), shine->GetVector());
}

TEST_F(ChoiceTest, TuningValuesFollowTheMaterialAcrossRebuilds)
{
    Write("l_tune.xml",
          EffectXml("TuneLight", {"Light"},
                    TechniqueXml("T", {PassXml("<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Glow\" "
                                               "ParamX=\"Strength\" ParamW=\"Gamma\"/>")})));
    Material* material = Make("Glowing", {kMapLight});
    material->SetEffectPattern("Tune.*");
    TuningControl tuning;
    *tuning.GetFloat("Materials.Glow.Strength", 0.5f) = 0.5f;
    *tuning.GetFloat("Materials.Glow.Gamma", 2.0f) = 2.0f;
    // Dirty: binding rebuilds first; the values arrive at once.
    material->BindTuningValues(&tuning, "Materials.Glow.");
    // A tuning name is the given prefix followed by the parameter name: Strength arrives in x
    // through ParamX and Gamma in w through ParamW. Without a parameter name, y and z stay 0.
    EXPECT_EQ(D3DXVECTOR4(0.5f, 0.0f, 0.0f, 2.0f), Variable(material->GetTechnique(), "Glow")->GetVector());

    // After a rebuild the material's new technique receives later changes.
    material->MarkDirty();
    // The material is dirty at this point, so the change has to lead to a rebuild and reach the
    // new technique. The check therefore fetches the variable again instead of keeping an old
    // pointer.
    tuning.OnValueChanged(0.75f, "Materials.Glow.Strength");
    EXPECT_FLOAT_EQ(0.75f, Variable(material->GetTechnique(), "Glow")->GetVector().x);
}

TEST_F(ChoiceTest, MapNamesAndKindSwitches)
{
    // The order must match the slot numbers, because the loop compares each index with the
    // returned id.
    const char* names[] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                           "Light", "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int i = 0; i < kMapSlotCount; ++i)
        EXPECT_EQ(i, MapIdFromName(names[i]));
    // kMapSlotCount, one past the last slot, means not found. Names are case sensitive, so
    // "diffuse" is unknown.
    EXPECT_EQ(kMapSlotCount, MapIdFromName("diffuse"));
    EXPECT_EQ(kMapSlotCount, MapIdFromName(""));
    EXPECT_TRUE(IsMapKindEnabled(kMapLight));
    SetMapKindEnabled(kMapLight, false);
    EXPECT_FALSE(IsMapKindEnabled(kMapLight));
    // The switch isn't tied to a material and would stay off for later tests, so it is turned on
    // again.
    SetMapKindEnabled(kMapLight, true);
    EXPECT_TRUE(IsMapKindEnabled(kMapLight));
}

TEST_F(ChoiceTest, PrintMapsListsPresentMapsAlphabetically)
{
    // The slot order would be Diffuse, Bump, Specular, so the expected text can only come from
    // sorting by name.
    Material* material = Make("Printed", {kMapSpecular, kMapDiffuse, kMapBump});
    LogWatch log;
    material->PrintMaps();
    EXPECT_NE(std::string::npos, log.Text().find("Material: Printed\n"));
    EXPECT_NE(std::string::npos, log.Text().find("Maps: Bump, Diffuse, Specular\n"));
}
}  // namespace
