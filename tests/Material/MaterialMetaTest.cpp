// Material variables, the diffuse mix mode of the metadata and meta-effect
// compilation with the shared cache.

#include "MaterialTestSupport.h"

#include "Scene.pb.h"

using namespace MaterialTesting;

namespace
{
// A meta effect whose technique is named after the values its Lua code
// reads; each evaluation logs one line, and a faulty render state makes
// every compile log one message, so both can be counted.
std::string MetaEffect(const std::string& name, const std::string& condition, const std::string& nameExpression)
{
    // The name expression is pasted into the print call as raw Lua, so callers quote their own
    // string parts: 'Level' .. Variable.Level with Level at 7 prints Level7. The doubled backslash
    // leaves a \n for Lua to turn into the line end.
    return "<Effect>\n"
           "  <Name>" + name + "</Name>\n"
           "  <Condition>" + condition + "</Condition>\n"
           "  <lua>\n"
           "    PrintToLog('meta evaluation\\n')\n"
           "    print('<Technique><Name>' .. " + nameExpression + " .. '</Name><Pass>')\n"
           "    print('<RenderState State=\"Bogus\" Value=\"1\"/>')\n"
           "    print('</Pass></Technique>\\n')\n"
           "  </lua>\n"
           "</Effect>\n";
}

// Finds nothing, keeps nothing and has no device, which is enough for filling a map from a record
// that lists no textures.
class NoCache : public Map::CTextureCache
{
public:
    IDirect3DTexture9* FindCachedTexture(const std::string&, int) override { return nullptr; }
    void AddCachedTexture(const std::string&, int, IDirect3DTexture9*) override {}
    IDirect3DDevice9* GetDevice() override { return nullptr; }
};

// One plain and three meta effects with distinct name prefixes, so a test picks its effect through
// the material's pattern. The generated technique name then shows which values the Lua code saw.
class MetaTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        Write("a.xml", EffectXml("BasicDiffuse", {"Diffuse"}, TechniqueXml("Plain", {PassXml()})));
        // The condition asks for the same Diffuse map as the plain effect above, so only the
        // pattern decides between the two.
        Write("b.xml", MetaEffect("MatDiffMixDiffuse", "<Texture>Diffuse</Texture>",
                                  "'Mix' .. Variable.MatDiffMixType .. '_' .. Variable.MatDiffMixIndex"));
        // Mystery is set by no test, so the part after the underscore stays 0 throughout.
        Write("c.xml", MetaEffect("MetaLevelLight", "<Texture>Light</Texture>",
                                  "'Level' .. Variable.Level .. '_' .. Variable.Mystery"));
        Write("d.xml", MetaEffect("MetaChannelBump", "<Texture>Bump</Texture>",
                                  "'Channel' .. Variable.BumpTexCoordIndex"));
    }
    // The parse throws on malformed text, so the metadata passed here must be valid JSON even when
    // its values are wrong.
    Material* Mixed(const std::string& metadata)
    {
        Material* material = Make("Mixed", {kMapDiffuse});
        material->SetMetadata(nlohmann::json::parse(metadata));
        return material;
    }
    static std::string TechniqueName(Material* material)
    {
        // Fetching the technique also brings a dirty material up to date, so tests may change a
        // variable and call this directly. The placeholder turns a failed compile into a readable
        // mismatch instead of a null access.
        Technique* technique = material->GetTechnique();
        return technique ? technique->GetName() : "<none>";
    }
    static int Value(Material* material, const std::string& name)
    {
        const MaterialVariable* variable = material->FindVariable(name);
        // The -1 for a missing variable equals the index of the COLOR case, so there the technique
        // name Mix4_-1 is what shows that the variable exists.
        return variable ? variable->iValue : -1;
    }
};

TEST_F(MetaTest, AMixModeSwitchesToTheMixEffectsWithItsValues)
{
    // The index is cut towards zero, not rounded: 2.9 gives 2 and -1.5 gives -1. A JSON true
    // counts as 1 and an absent index as 0.
    struct Case
    {
        const char* metadata;
        int type;
        int index;
    } cases[] = {
        {"{\"diffuseMixMode\": \"SCREEN\"}", 5, 0},
        {"{\"diffuseMixMode\": \"MULTIPLY\", \"diffuseMixIndex\": 1}", 1, 1},
        {"{\"diffuseMixMode\": \"OVERLAY\", \"diffuseMixIndex\": 2.9}", 2, 2},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", 3, 1},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": -1.5}", 4, -1},
    };
    for (const Case& c : cases)
    {
        Material* material = Mixed(c.metadata);
        // Asked first, so that the effect is chosen before its pattern and name are read below.
        EXPECT_EQ(1, material->GetPassCount()) << c.metadata;
        EXPECT_EQ("MatDiffMix.*", material->GetEffectPattern());
        EXPECT_EQ("MatDiffMixDiffuse", material->GetEffectName());
        EXPECT_EQ(c.type, Value(material, "MatDiffMixType")) << c.metadata;
        EXPECT_EQ(c.index, Value(material, "MatDiffMixIndex")) << c.metadata;
        // The variable table alone would not show that the values reached Lua; the name does, for
        // example Mix5_0 for SCREEN.
        EXPECT_EQ("Mix" + std::to_string(c.type) + "_" + std::to_string(c.index), TechniqueName(material));
    }
}

TEST_F(MetaTest, AnEffectAlreadyNamedMatDiffMixKeepsItsPattern)
{
    Material* material = Mixed("{\"diffuseMixMode\": \"SCREEN\"}");
    // Narrower than MatDiffMix.* but still matching the effect in b.xml, so the technique is the
    // same and only the pattern text tells whether it was replaced.
    material->SetEffectPattern("MatDiffMixDiff.*");
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_EQ("MatDiffMixDiff.*", material->GetEffectPattern());
    EXPECT_EQ("Mix5_0", TechniqueName(material));
}

TEST_F(MetaTest, UnknownOrMistypedModesAreLoggedAndMultiply)
{
    LogWatch log;
    Material* material = Mixed("{\"diffuseMixMode\": \"PLAID\"}");
    // The fallback is type 1, the number MULTIPLY has in the cases above, with index 0.
    EXPECT_EQ("Mix1_0", TechniqueName(material));
    EXPECT_EQ(1, log.Count("Error: Unknown color mix mode: PLAID in material Mixed.\n"));

    // Both values have the wrong JSON type. The message shows the mode 7 bare but the index with
    // its JSON quotes, and the index falls back to 0.
    Material* mistyped = Mixed("{\"diffuseMixMode\": 7, \"diffuseMixIndex\": \"two\"}");
    EXPECT_EQ("Mix1_0", TechniqueName(mistyped));
    EXPECT_EQ(1, log.Count("Error: Unknown color mix mode: 7 in material Mixed.\n"));
    EXPECT_EQ(1, log.Count("Error: Unknown color mix index: \"two\" in material Mixed.\n"));
}

TEST_F(MetaTest, MetadataWithoutAModeChangesNothing)
{
    // An index without a mode creates no variable either, so the default pattern stays and the
    // plain effect is found.
    Material* material = Mixed("{\"diffuseMixIndex\": 3}");
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_EQ("Basic.*", material->GetEffectPattern());
    EXPECT_EQ("Plain", TechniqueName(material));
    EXPECT_EQ(nullptr, material->FindVariable("MatDiffMixIndex"));
}

TEST_F(MetaTest, ANameNobodySetReadsZeroAndTheLoopEndsAfterTwoRuns)
{
    LogWatch log;
    Material* material = Make("Levels", {kMapLight});
    material->SetEffectPattern("MetaLevel.*");
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_EQ("Level0_0", TechniqueName(material));
    // Two unset names are read, yet two runs are expected in all, not one more for each name.
    // Fetching the technique after the pass count adds no run.
    EXPECT_EQ(2, log.Count("meta evaluation\n"));
    // No test code sets Mystery, so this entry exists only because the Lua code read the name.
    EXPECT_TRUE(material->FindVariable("Mystery")->bUsedByMetaEffect);
}

TEST_F(MetaTest, AValueSetBeforeTheFirstCompileReachesTheLuaCode)
{
    Material* material = Make("Levels", {kMapLight});
    material->SetEffectPattern("MetaLevel.*");
    material->SetVariable("Level", 7);
    EXPECT_EQ("Level7_0", TechniqueName(material));
}

TEST_F(MetaTest, ChangingAReadVariableRecompilesAndEqualValuesDoNot)
{
    LogWatch log;
    Material* material = Make("Levels", {kMapLight});
    material->SetEffectPattern("MetaLevel.*");
    // This compile has to succeed first: it is what marks Level as read, with the value 0 that the
    // next line sets again.
    ASSERT_EQ("Level0_0", TechniqueName(material));
    material->SetVariable("Level", 0);
    EXPECT_FALSE(material->IsDirty());
    // Setting a new value only marks the material; the compile waits until the technique is next
    // fetched.
    material->SetVariable("Level", 3);
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ("Level3_0", TechniqueName(material));
    // A variable the Lua code does not read marks nothing.
    material->SetVariable("Unread", 9);
    EXPECT_FALSE(material->IsDirty());
}

TEST_F(MetaTest, EqualValuesShareOneCompile)
{
    LogWatch log;
    Material* first = Make("First", {kMapLight});
    first->SetEffectPattern("MetaLevel.*");
    first->SetVariable("Level", 2);
    Material* second = Make("Second", {kMapLight});
    second->SetEffectPattern("MetaLevel.*");
    second->SetVariable("Level", 2);
    EXPECT_EQ("Level2_0", TechniqueName(first));
    EXPECT_EQ("Level2_0", TechniqueName(second));
    // The bogus render state logs once for each compile, so one message for two materials means
    // the second took the first one's result. The material names differ, so they play no part in
    // the sharing.
    EXPECT_EQ(1, log.Count("Messages on load meta effect MetaLevelLight:\n"));
    EXPECT_EQ(1u, Manager()->GetCachedMetaEffectCount());

    Material* third = Make("Third", {kMapLight});
    third->SetEffectPattern("MetaLevel.*");
    third->SetVariable("Level", 5);
    EXPECT_EQ("Level5_0", TechniqueName(third));
    EXPECT_EQ(2, log.Count("Messages on load meta effect MetaLevelLight:\n"));
    // Level 5 gets an entry of its own beside the one for Level 2, which stays in the cache.
    EXPECT_EQ(2u, Manager()->GetCachedMetaEffectCount());
}

TEST_F(MetaTest, AChangedTextureCoordinateSetReevaluatesOnceAtTheNextPass)
{
    Material* material = Make("Channels", {kMapBump});
    material->SetEffectPattern("MetaChannel.*");
    ASSERT_EQ("Channel0", TechniqueName(material));

    // The record lists no texture, so the empty table and the cache without a device are enough;
    // only the channel changes, from 0 to 1.
    ScenePack::TextureMap record;
    record.set_typename_("Bump");
    record.set_texcoordchannel(1);
    NoCache cache;
    material->GetBumpMap()->FillFromRecord(record, TextureTable(), cache, std::string());
    EXPECT_EQ(1u, material->GetBumpMap()->GetTexCoordIndex());

    // This pass still succeeds with the technique built for channel 0. It notices the new index
    // and marks the material, and the rebuild happens when the name is fetched below.
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ("Channel1", TechniqueName(material));
    // One rebuild; later passes evaluate nothing.
    LogWatch log;
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_FALSE(material->IsDirty());
    EXPECT_EQ(0, log.Count("meta evaluation\n"));
}

TEST_F(MetaTest, TheDumpWritesTheGeneratedText)
{
    MakeEmptyTestFolder("CompiledMetaEffects");
    // Must be on before the technique is first fetched, because the text is written while the
    // effect compiles.
    SetMetaEffectDump(true);
    Material* material = Make("Dumped", {kMapLight});
    material->SetEffectPattern("MetaLevel.*");
    material->SetVariable("Level", 4);
    EXPECT_EQ("Level4_0", TechniqueName(material));
    // The switch is not tied to this material, so it is turned off again for later tests. The
    // check above is an EXPECT, so a failure there still reaches this line.
    SetMetaEffectDump(false);
    std::string text = ReadTestFile("CompiledMetaEffects\\MetaLevelLight.xml");
    EXPECT_NE(std::string::npos, text.find("<Technique><Name>Level4_0</Name>")) << text;
}

TEST_F(MetaTest, APlainEffectKeepsTheValuesAndDropsTheBindings)
{
    Material* material = Make("Plain", {kMapDiffuse});
    material->SetVariable("Anything", 1);
    // Applying the pass compiles the effect and ties the stored value to a variable of the
    // technique, which the next line checks.
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    ASSERT_NE(nullptr, material->FindVariable("Anything")->pVariable);
    material->Rebuild();
    ASSERT_NE(nullptr, material->FindVariable("Anything"));
    EXPECT_EQ(1, material->FindVariable("Anything")->iValue);
    // The binding pointed into the technique that the rebuild gave up, so it has to be null until
    // the next pass binds it again.
    EXPECT_EQ(nullptr, material->FindVariable("Anything")->pVariable);
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    // The value 1 was set only once, before the rebuild, so the new technique must have received
    // it from the material.
    EXPECT_EQ(1u, material->GetTechnique()->FindVariable("Anything")->GetDword());
}
}  // namespace
