// Per-light ("OmniPass") materials: the pass numbering over the enabled
// light slots, the ambient effect and its passes, the light values and the
// depth states of the additional passes.

#include "MaterialTestSupport.h"

using namespace MaterialTesting;

namespace
{
// Draws nothing visible; it counts and applies the passes of materials that are lit one light at a
// time, and reads back states and variables. The effect files offer light techniques with two
// passes and ambient techniques with one, so a material with n enabled lights has 1 + 2n passes.
// Lights must be enabled before the pass count is asked for, and the number given to ApplyPass is
// then mapped to a light slot and a pass within the technique. The textures made here belong to
// the fixture.
class LightingTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        std::string lightPass = Constant("Float4", "LightPosition") + Constant("Float4", "LightMaterialDiffuse") +
                                Constant("Float4", "LightAttenuations");
        // The two passes differ only in the texture factor, 1 or 2, which lets a test see from the
        // render state which of them was applied.
        std::string omni = TechniqueXml("OmniPass", {PassXml(lightPass + State("TextureFactor", "0x1")),
                                                  PassXml(lightPass + State("TextureFactor", "0x2"))});
        Write("a_omni.xml", EffectXml("OmniPlain", {}, omni));
        Write("b_omni.xml", EffectXml("OmniDiffuseBump", {"Diffuse", "Bump"}, omni));
        Write("c_omni.xml", EffectXml("OmniDiffuse", {"Diffuse"}, omni));
        // This ambient effect needs no map and passes its texture factor variable on to the render
        // state; the next one asks for a diffuse map and samples it. The maps of a material thus
        // decide between them.
        Write("d_amb.xml", EffectXml("BasicAmbient", {},
                                     TechniqueXml("Ambient", {PassXml(State("TextureFactor", "Variable:TextureFactor"))})));
        Write("e_amb.xml", EffectXml("BasicAmbientDiffuse", {"Diffuse"},
                                     TechniqueXml("Ambient", {PassXml(TextureStage("Diffuse"))})));
    }
    void TearDown() override
    {
        // The bias is a global setting, so the value that the first test expects is put back for
        // whichever test runs next.
        SetMultipassDepthBias(0.001f);
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
        MaterialFixture::TearDown();
    }
    // Narrows the choice to the effects whose names begin with Omni; the ambient effect is chosen
    // separately, through its own pattern.
    Material* Omni(const std::vector<int>& maps = {})
    {
        Material* material = Make("Omni", maps);
        material->SetEffectPattern("Omni.*");
        return material;
    }
    // Adds the texture to m_Textures, which holds the reference until TearDown; callers must not
    // release the result.
    IDirect3DTexture9* NewTexture()
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                            &texture, nullptr));
        m_Textures.push_back(texture);
        return texture;
    }

    std::vector<IDirect3DTexture9*> m_Textures;
};

TEST_F(LightingTest, PassesAreAmbientThenEachTechniquePassPerEnabledSlot)
{
    EnableLight(0, 1, 0, 0);
    EnableLight(1, 2, 0, 0);
    EnableLight(2, 3, 0, 0);
    Material* material = Omni();
    // One ambient pass and two technique passes for each of three lights: 1 + 3 x 2 = 7.
    ASSERT_EQ(7, material->GetPassCount());
    EXPECT_TRUE(material->IsPerLightLighting());
    ASSERT_NE(nullptr, material->GetAmbientTechnique());
    EXPECT_EQ("Ambient", material->GetAmbientTechnique()->GetName());
    MaterialEffect& effect = material->GetMaterialEffect();
    // From pass 1 on, the slot is (pass - 1) / 2 and the index is (pass - 1) % 2, so pass 4 is the
    // second pass of slot 1. The ambient pass reports 0 and 0, the same as pass 1, so these two
    // numbers alone do not tell them apart.
    const int slots[] = {0, 0, 0, 1, 1, 2, 2};
    const int indices[] = {0, 0, 1, 0, 1, 0, 1};
    for (int pass = 0; pass < 7; ++pass)
    {
        EXPECT_EQ(slots[pass], effect.LightIndexForPass(pass)) << pass;
        EXPECT_EQ(indices[pass], effect.PassIndexInTechnique(pass)) << pass;
    }
    // One past the last pass gives -1 and not the last slot.
    EXPECT_EQ(-1, effect.LightIndexForPass(7));

    CRenderStateManager* states = CRenderStateManager::Instance();
    for (int pass = 0; pass < 7; ++pass)
    {
        ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), pass));
        // The first pass lays down depth; the later ones draw the same surface again, so they
        // leave the depth buffer unwritten and use a small bias.
        EXPECT_EQ(pass == 0 ? TRUE : FALSE, static_cast<BOOL>(states->GetRenderState(D3DRS_ZWRITEENABLE))) << pass;
        EXPECT_EQ(pass == 0 ? 0u : Bits(0.001f), states->GetRenderState(D3DRS_DEPTHBIAS)) << pass;
        if (pass == 0)
        {
            EXPECT_EQ(static_cast<DWORD>(D3DTA_TFACTOR), states->GetTextureStageState(0, D3DTSS_COLORARG2));
            EXPECT_EQ(static_cast<DWORD>(FALSE), states->GetRenderState(D3DRS_LIGHTING));
            // In the ambient technique this variable carries the scene's ambient colour, not the
            // map's byte option that it holds in an ordinary technique.
            EXPECT_EQ(states->GetRenderState(D3DRS_AMBIENT),
                      Variable(material->GetAmbientTechnique(), "TextureFactor")->GetDword());
        }
        else
        {
            // Odd passes are the first technique pass and even ones the second, since the ambient
            // pass shifts the numbering by one.
            EXPECT_EQ(pass % 2 == 1 ? 1u : 2u, states->GetRenderState(D3DRS_TEXTUREFACTOR)) << pass;
            D3DXVECTOR4 position = Variable(material->GetTechnique(), "LightPosition")->GetVector();
            // Each light was placed at x = slot + 1, so pass 5, which belongs to slot 2, must see
            // 3.
            EXPECT_EQ(static_cast<float>(slots[pass] + 1), position.x) << pass;
        }
    }
    // After the loop the variables hold the values of the last pass, for the light in slot 2.
    D3DXVECTOR4 diffuse = Variable(material->GetTechnique(), "LightMaterialDiffuse")->GetVector();
    EXPECT_EQ(D3DXVECTOR4(1.0f, 0.5f, 0.25f, 1.0f), diffuse);
    D3DXVECTOR4 attenuations = Variable(material->GetTechnique(), "LightAttenuations")->GetVector();
    EXPECT_EQ(D3DXVECTOR4(1.0f, 0.5f, 0.25f, 0.0f), attenuations);
}

TEST_F(LightingTest, SparseSlotsAreCountedInSlotOrder)
{
    EnableLight(1, 10, 0, 0);
    EnableLight(4, 40, 0, 0);
    Material* material = Omni();
    ASSERT_EQ(5, material->GetPassCount());
    // Two lights give 1 + 2 x 2 = 5 passes. Pass 3 is the first pass of the second enabled light,
    // which sits in slot 4; the result is the slot number, not the light's rank 1.
    EXPECT_EQ(4, material->GetMaterialEffect().LightIndexForPass(3));
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 3));
    EXPECT_EQ(40.0f, Variable(material->GetTechnique(), "LightPosition")->GetVector().x);
}

TEST_F(LightingTest, WithoutEnabledSlotsOnlyTheAmbientPassesDraw)
{
    Material* material = Omni();
    // No light passes are left, but the ambient one stays, so the material still draws: 1 + 0 x 2
    // = 1.
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_TRUE(material->IsPerLightLighting());
}

TEST_F(LightingTest, ALightPassWithoutItsSlotIsLogged)
{
    EnableLight(2, 1, 0, 0);
    Material* material = Omni();
    ASSERT_EQ(3, material->GetPassCount());
    // The light goes out after the passes were counted, so pass 1 refers to a slot that is no
    // longer enabled. The apply still returns S_OK, and the log line is the only sign of it.
    CRenderStateManager::Instance()->LightEnable(2, FALSE);
    LogWatch log;
    EXPECT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 1));
    EXPECT_EQ(1, log.Count("FAILED to setup advanced lighting technique: can't find any light source for material "
                           "Omni.\n"));
}

TEST_F(LightingTest, TheDepthBiasOfLaterPassesFollowsItsSetting)
{
    EnableLight(0, 1, 0, 0);
    // Differs from the 0.001 that TearDown restores, so a fixed bias in the pass would be noticed.
    SetMultipassDepthBias(0.004f);
    Material* material = Omni();
    ASSERT_EQ(3, material->GetPassCount());
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 2));
    EXPECT_EQ(Bits(0.004f), CRenderStateManager::Instance()->GetRenderState(D3DRS_DEPTHBIAS));
    EXPECT_EQ(0.004f, GetMultipassDepthBias());
}

TEST_F(LightingTest, WithoutEnvironmentTheAmbientEffectNeverAsksForBump)
{
    LogWatch log;
    Material* material = Omni({kMapDiffuse, kMapBump});
    material->SetAmbientEffectPattern("None.*");
    material->Rebuild();
    // The material has a bump map as well, but the message lists Diffuse alone, so the map set
    // used for the ambient search leaves Bump out.
    EXPECT_EQ(1, log.Count("Omni: FAILED to find suitable ambient effect \"None.*\" with maps: Diffuse\n"));
}

TEST_F(LightingTest, TheAmbientPassSamplesTheDiffuseAlphaMap)
{
    EnableLight(0, 1, 0, 0);
    Material* material = Omni({kMapDiffuse});
    IDirect3DTexture9* diffuse = NewTexture();
    IDirect3DTexture9* diffuseAlpha = NewTexture();
    material->GetDiffuseMap()->AddTexture(diffuse);
    ASSERT_EQ(3, material->GetPassCount());
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(diffuse, Variable(material->GetAmbientTechnique(), "Diffuse")->GetTexture());

    // With both loaded the DiffuseAlpha map is sampled.
    material->GetDiffuseAlphaMap()->AddTexture(diffuseAlpha);
    // The new texture is picked up by the next apply alone; the material is not rebuilt in
    // between.
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(diffuseAlpha, Variable(material->GetAmbientTechnique(), "Diffuse")->GetTexture());
    IDirect3DBaseTexture9* bound = nullptr;
    m_Device.GetDevice()->GetTexture(0, &bound);
    EXPECT_EQ(diffuseAlpha, bound);
    // The device's GetTexture adds a reference for the caller, so it has to be given back here.
    if (bound)
        bound->Release();
}

TEST_F(LightingTest, AMetaAmbientEffectIsCompiledForTheMaterialsCoordinateSets)
{
    Write("g_omni.xml", EffectXml("OmniLight", {"Light"},
                                  TechniqueXml("OmniPass", {PassXml(State("TextureFactor", "0x1"))})));
    // The script runs when the effect is built and prints the technique as text, with the light
    // map's coordinate set in its name. Set 0 gives the AmbientSet0 expected below.
    Write("h_amb.xml", "<Effect>\n<Name>AmbientMetaLight</Name>\n"
                       "<Condition><Texture>Light</Texture></Condition>\n"
                       "<lua>\n"
                       "print('<Technique><Name>AmbientSet' .. Variable.LightTexCoordIndex .. '</Name><Pass/></Technique>')\n"
                       "</lua>\n</Effect>\n");
    EnableLight(0, 1, 0, 0);
    Material* material = Make("MetaAmbient", {kMapLight});
    material->SetEffectPattern("Omni.*");
    material->SetAmbientEffectPattern("AmbientMeta.*");
    // One ambient pass from the script and one light pass, as this effect's technique has a single
    // pass: 1 + 1 x 1 = 2.
    ASSERT_EQ(2, material->GetPassCount());
    ASSERT_NE(nullptr, material->GetAmbientTechnique());
    EXPECT_EQ("AmbientSet0", material->GetAmbientTechnique()->GetName());
    ASSERT_NE(nullptr, material->GetAmbientEffect());
    EXPECT_TRUE(material->GetAmbientEffect()->IsBuilt());
}

TEST_F(LightingTest, AnOmniPassTechniqueWithoutPassesDrawsOnlyAmbientPasses)
{
    Write("f_omni.xml", EffectXml("OmniEmptyLight", {"Light"}, TechniqueXml("OmniPass", {})));
    EnableLight(0, 1, 0, 0);
    Material* material = Make("EmptyOmni", {kMapLight});
    material->SetEffectPattern("OmniEmpty.*");
    material->SetAmbientEffectPattern("BasicAmbient");
    // The ambient effect is chosen for ("Light"), which no file has.
    EXPECT_EQ(0, material->GetPassCount());
    EXPECT_EQ(-1, material->GetMaterialEffect().LightIndexForPass(0));
    EXPECT_EQ(-1, material->GetMaterialEffect().PassIndexInTechnique(0));
}
}  // namespace

TEST_F(LightingTest, ACopyDrawsIntoItsOwnVariablesOnly)
{
    // A per-light copy whose ambient choice fails has no ambient pass, and
    // neither its ambient nor its light passes write into the source's
    // variables (which may be gone by then).
    EnableLight(0, 1, 0, 0);
    Material* source = Omni({kMapDiffuse});
    source->GetDiffuseMap()->AddTexture(NewTexture());
    ASSERT_EQ(3, source->GetPassCount());
    ASSERT_EQ(S_OK, source->ApplyPass(m_Device.GetDevice(), 0));
    EffectVariablePtr sourceDiffuse = Variable(source->GetAmbientTechnique(), "Diffuse");
    EffectVariablePtr sourceLight = Variable(source->GetTechnique(), "LightPosition");
    ASSERT_TRUE(sourceDiffuse && sourceLight);
    // The source's variables were filled by a pass or are about to be marked; null and -7 are
    // values that a copy's passes would replace if they wrote here, as its light stands at x = 1.
    sourceDiffuse->SetTexture(nullptr);
    const D3DXVECTOR4 marker(-7.0f, -7.0f, -7.0f, -7.0f);
    sourceLight->SetVector(marker);

    struct Case
    {
        const char* name;
        const char* ambientPattern;
        // The light adds two passes in both cases; the third is the ambient pass, present only
        // when the pattern finds an effect.
        int passes;
    } cases[] = {
        {"ambient choice fails", "None.*", 2},
        {"ambient choice succeeds", "BasicAmbient.*", 3},
    };
    for (const Case& c : cases)
    {
        Material* copy = Adopt(new Material(*source, std::string("Copy ") + c.name));
        copy->SetAmbientEffectPattern(c.ambientPattern);
        ASSERT_EQ(c.passes, copy->GetPassCount()) << c.name;
        for (int pass = 0; pass < c.passes; ++pass)
            EXPECT_EQ(S_OK, copy->ApplyPass(m_Device.GetDevice(), pass)) << c.name << " " << pass;
        // Checked after each copy has applied its passes, so a failure names the case that wrote
        // into the source.
        EXPECT_EQ(nullptr, sourceDiffuse->GetTexture()) << c.name;
        EXPECT_EQ(marker, sourceLight->GetVector()) << c.name;
    }
}
