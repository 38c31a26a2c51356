// Meta effects: name and condition read from the one-line blocks of the raw
// text, techniques compiled from the text the Lua blocks generate.
#include "EffectTestSupport.h"

namespace
{
// Gives each test a fresh Lua state for running the blocks of a meta effect.
class EffectMeta : public ::testing::Test
{
protected:
    void SetUp() override { m_pLua = CreateMetaEffectLuaState(Storage::CMainStorage::Instance()); }

    // Hands the Lua state to the meta text before the text itself is set. The result is true when
    // the text holds a Lua block, and false for plain text, which leaves the effect as it was.
    bool SetText(Effect& effect, const std::string& text)
    {
        effect.GetMetaText().SetLuaState(m_pLua);
        return effect.SetMetaText(text.data(), text.size());
    }

    std::shared_ptr<CLuaState> m_pLua;
};

// Name and Condition each stand on one line, so they can be read before any Lua has run. The block
// prints a stage whose TexCoordIndex comes from the variable map handed to Update.
const char kMetaEffect[] =
    "<Effect>\n"
    "  <Name>MetaBump</Name>\n"
    "  <Condition><Texture Type=\"2D\">Diffuse</Texture><Texture>Bump</Texture></Condition>\n"
    "  <Technique><Name>Lit</Name><Pass>\n"
    "<lua>\n"
    "local tc = Variable.BumpTexCoordIndex\n"
    "print('    <Stage><TextureStageState State=\"TexCoordIndex\" Value=\"', tc, '\"/></Stage>\\n')\n"
    "</lua>\n"
    "  </Pass></Technique>\n"
    "</Effect>\n";

TEST_F(EffectMeta, TextWithoutBlocksChangesNothing)
{
    Effect effect;
    effect.SetName("Plain");
    effect.AddCondition("Diffuse", "");
    EXPECT_FALSE(SetText(effect, OnePass("")));
    EXPECT_FALSE(effect.IsMeta());
    EXPECT_EQ("Plain", effect.GetName());
    EXPECT_EQ(1u, effect.GetCondition().size());
    EXPECT_FALSE(effect.SetMetaText(nullptr, 0));
}

// Taking over a meta text throws away the techniques and conditions the effect held before. The
// techniques come back only with LoadFromMetaText, so the effect is meta but not yet built.
TEST_F(EffectMeta, NameAndConditionComeFromTheRawText)
{
    Effect effect;
    effect.AddTechnique(Technique());
    effect.AddCondition("Old", "");
    ASSERT_TRUE(SetText(effect, kMetaEffect));
    EXPECT_TRUE(effect.IsMeta());
    EXPECT_FALSE(effect.IsBuilt());
    EXPECT_EQ("MetaBump", effect.GetName());
    EXPECT_EQ(0, effect.GetTechniqueCount());
    ASSERT_EQ(2u, effect.GetCondition().size());
    EXPECT_EQ(Effect::ConditionEntry("Diffuse", "2D"), effect.GetCondition()[0]);
    EXPECT_EQ(Effect::ConditionEntry("Bump", ""), effect.GetCondition()[1]);
}

TEST_F(EffectMeta, GeneratedTextIsCompiledIntoTechniques)
{
    Effect effect;
    ASSERT_TRUE(SetText(effect, kMetaEffect));
    int32_t index = 3;
    // The map holds the address of index and not its value, so index has to stay alive until
    // Update has run.
    LuaVariableMap variables = {{"BumpTexCoordIndex", &index}};
    LuaMetaUpdate update = effect.GetMetaText().Update(variables);
    // The one variable the block reads is already in the map, so Update has nothing new to report.
    EXPECT_TRUE(update.NewVariables.empty());

    LogWatch watch;
    // Compiles the text generated by Update, which therefore has to come first.
    effect.LoadFromMetaText();
    EXPECT_EQ(0, watch.Lines());
    EXPECT_TRUE(effect.IsBuilt());
    ASSERT_EQ(1, effect.GetTechniqueCount());
    EXPECT_EQ("Lit", effect.GetTechnique(0).GetName());
    const auto& states = effect.GetTechnique(0).GetPass(0).GetTextureStageStates();
    ASSERT_EQ(1u, states.size());
    EXPECT_EQ(3u, states[0].pVariable->GetDword());
    EXPECT_EQ(2u, effect.GetCondition().size());  // read again from the generated text, not doubled

    // A copy keeps the meta text and its flags.
    Effect copy = effect;
    EXPECT_TRUE(copy.IsMeta());
    EXPECT_TRUE(copy.IsBuilt());
    EXPECT_EQ(effect.GetMetaText().GetGeneratedText(), copy.GetMetaText().GetGeneratedText());
    // The flag belongs to each copy, so clearing it here must not reach the original.
    copy.ClearBuilt();
    EXPECT_TRUE(effect.IsBuilt());
}

TEST_F(EffectMeta, CompilerMessagesAreLoggedUnderTheEffectName)
{
    Effect effect;
    // The name is put together by the block, so the raw text has no Name
    // block: the log line names the effect as the compile left it.
    ASSERT_TRUE(SetText(effect, "<lua>print('<Effect><Na' .. 'me>Generated</Name><Technique><Pass>"
                                "<RenderState State=\"Nope\" Value=\"1\"/></Pass></Technique></Effect>')</lua>"));
    EXPECT_EQ("", effect.GetName());
    effect.GetMetaText().Update({});
    LogWatch watch;
    effect.LoadFromMetaText();
    std::string log = LogTextWithoutStamps(watch);
    EXPECT_EQ(0u, log.find("Messages on load meta effect Generated:\nError: Find: Nope; expected: "));
    // One line for the heading and one for the single compiler message.
    EXPECT_EQ(2, watch.Lines());
    EXPECT_TRUE(effect.IsBuilt());
    EXPECT_EQ(1, effect.GetTechniqueCount());
}

// The built flag says that the generated text has been processed, not that it gave any technique.
// The name read from the raw text survives.
TEST_F(EffectMeta, BuiltEvenWhenTheGeneratedTextCompilesNothing)
{
    Effect effect;
    ASSERT_TRUE(SetText(effect, "<Name>Empty</Name>\n<lua>print('nothing')</lua>"));
    effect.GetMetaText().Update({});
    effect.LoadFromMetaText();
    EXPECT_TRUE(effect.IsBuilt());
    EXPECT_EQ(0, effect.GetTechniqueCount());
    EXPECT_EQ("Empty", effect.GetName());
}

TEST_F(EffectMeta, BlocksMustStandOnOneLine)
{
    Effect twoLines;
    ASSERT_TRUE(SetText(twoLines, "<Name>Split\n</Name><Condition>\n<Texture>Diffuse</Texture>\n</Condition>"
                                  "<lua>print('x')</lua>"));
    EXPECT_EQ("", twoLines.GetName());
    EXPECT_TRUE(twoLines.GetCondition().empty());

    // A later block on one line is found past one that is not.
    Effect later;
    // A carriage return alone also counts as a line break, so the first block is passed over. The
    // second one is taken and the third ignored. An empty Lua block is enough to make the text
    // meta.
    ASSERT_TRUE(SetText(later, "<Name>\r</Name> <Name>Second</Name><Name>Third</Name><lua></lua>"));
    EXPECT_EQ("Second", later.GetName());
}

// The first block wins in both cases, but a repeated Name is passed over silently while a repeated
// Condition is logged. The watch has to exist before SetText, since the message is written there.
TEST_F(EffectMeta, SecondConditionBlockIsReportedAndIgnored)
{
    Effect effect;
    LogWatch watch;
    ASSERT_TRUE(SetText(effect, "<Name>A</Name><Name>B</Name>\n"
                                "<Condition><Texture>Diffuse</Texture></Condition>\n"
                                "<Condition><Texture>Bump</Texture></Condition>\n<lua>print(1)</lua>"));
    EXPECT_EQ("A", effect.GetName());
    ASSERT_EQ(1u, effect.GetCondition().size());
    EXPECT_EQ("Diffuse", effect.GetCondition()[0].first);
    EXPECT_EQ("Error: second Condition block in meta effect \n", LogTextWithoutStamps(watch));
}

TEST_F(EffectMeta, UnknownBlockNameIsReportedWhenTheBlockExists)
{
    Effect effect;
    ASSERT_TRUE(SetText(effect, "<Other>x</Other><lua>print(1)</lua>"));
    // Started after SetText, so the log holds just what the two direct calls write. Asking for a
    // block that is not in the text writes nothing.
    LogWatch watch;
    effect.ReadMetaBlock("Other");
    effect.ReadMetaBlock("Missing");
    EXPECT_EQ("Error: unknown block name 'Other' in meta effect \n", LogTextWithoutStamps(watch));
}

TEST_F(EffectMeta, LongRawTextsAreScannedWithoutTrouble)
{
    // Many open tags without a close on their line, then one valid block: a
    // pattern search would recurse or go quadratic on this.
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "<Name> unclosed\n";
    text += std::string(1 << 20, 'x') + "<Name>Found</Name>\n<lua>print(1)</lua>";
    Effect effect;
    ASSERT_TRUE(SetText(effect, text));
    EXPECT_EQ("Found", effect.GetName());

    // This block stands on one line, so it is found, but 100000 open elements go far beyond the
    // depth the XML loader accepts. No condition entry may come out of it.
    std::string nested = "<Condition>";
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    nested += "</Condition><lua>print(1)</lua>";
    Effect deep;
    ASSERT_TRUE(SetText(deep, nested));
    EXPECT_TRUE(deep.GetCondition().empty());
}
}
