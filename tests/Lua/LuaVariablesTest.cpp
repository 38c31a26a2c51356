// Names read through the table `Variable`: values from the caller's map,
// names the map lacks reported back, and the caller's repetition until no
// new name turns up.

#include "LuaTestHelpers.h"
#include "TestFiles.h"

namespace
{
TEST_F(LuaTemplate, MissingNameReadsZeroAndIsReported)
{
    LuaMetaUpdate update = Run("<lua>print(Variable.Foo)</lua>");
    EXPECT_EQ("0", update.GeneratedText);
    EXPECT_EQ((std::set<std::string>{"Foo"}), update.NewVariables);
}

TEST_F(LuaTemplate, NullPointerReadsZeroAndIsNotReported)
{
    LuaMetaUpdate update = Run("<lua>print(Variable.Foo)</lua>", {{"Foo", nullptr}});
    EXPECT_EQ("0", update.GeneratedText);
    EXPECT_TRUE(update.NewVariables.empty());
}

TEST_F(LuaTemplate, ValuesComeFromTheMap)
{
    int32_t specular = 7, index = -2;
    LuaMetaUpdate update = Run(
        "<lua>print(Variable.SpecularPow * 2, ' ', Variable['BumpTexCoordIndex'], ' ', type(Variable.x))</lua>",
        {{"SpecularPow", &specular}, {"BumpTexCoordIndex", &index}});
    EXPECT_EQ("14 -2 number", update.GeneratedText);
    EXPECT_EQ((std::set<std::string>{"x"}), update.NewVariables);
}

TEST_F(LuaTemplate, KeysOtherThanNamesAndNumbers)
{
    // A number key is read as its text; any other key comes back as itself.
    LuaMetaUpdate update = Run("<lua>print(Variable[3], ' ', tostring(Variable[true]))</lua>");
    EXPECT_EQ("0 true", update.GeneratedText);
    EXPECT_EQ((std::set<std::string>{"3"}), update.NewVariables);
}

TEST_F(LuaTemplate, NamesAreCollectedAcrossBlocksAndReset)
{
    LuaMetaUpdate update = Run("<lua>local a = Variable.A</lua><lua>local b = Variable.B + Variable.A</lua>");
    EXPECT_EQ((std::set<std::string>{"A", "B"}), update.NewVariables);
    update = m_Text.Update({{"A", nullptr}});
    EXPECT_EQ((std::set<std::string>{"B"}), update.NewVariables);
}

// A branch that reads B only when A is set: the first run reports A, the
// second (A = 1) reports B, the third reports nothing.
TEST_F(LuaTemplate, CollectionRepeatsUntilNoNewName)
{
    std::string text = "<lua>if Variable.A == 1 then print('B=', Variable.B) else print('plain') end</lua>";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    int32_t one = 1;
    std::vector<std::string> asked;
    LuaVariableMap variables;
    std::set<std::string> read;
    bool complete = UpdateLuaMetaTextVariables(
        m_Text, variables, "Effects\\Branch.xml",
        [&](const std::string& name) -> const int32_t* {
            asked.push_back(name);
            return name == "A" ? &one : nullptr;
        },
        &read);
    EXPECT_TRUE(complete);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), asked);
    EXPECT_EQ((std::set<std::string>{"A", "B"}), read);
    EXPECT_EQ(2u, variables.size());
    EXPECT_EQ(nullptr, variables["B"]);
    EXPECT_EQ("B=0", m_Text.GetGeneratedText());
    EXPECT_EQ("Effects\\Branch.xml", g_LuaSourceName);
}

TEST_F(LuaTemplate, CollectionWithoutResolverEntersNullPointers)
{
    std::string text = "<lua>print(Variable.P + Variable.Q)</lua>";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    LuaVariableMap variables;
    EXPECT_TRUE(UpdateLuaMetaTextVariables(m_Text, variables, "s"));
    EXPECT_EQ((LuaVariableMap{{"P", nullptr}, {"Q", nullptr}}), variables);
    EXPECT_EQ("0", m_Text.GetGeneratedText());
}

// Blocks that read one more name on every run (each name found set leads to
// the next) would never settle: the repetition stops with a message.
TEST_F(LuaTemplate, CollectionIsBounded)
{
    std::string text = "<lua>local i = 0 while Variable['v' .. i] == 1 do i = i + 1 end print(i)</lua>";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    int32_t one = 1;
    LuaVariableMap variables;
    LogWatch log;
    bool complete = UpdateLuaMetaTextVariables(m_Text, variables, "Endless.xml",
                                               [&](const std::string&) { return &one; });
    EXPECT_FALSE(complete);
    EXPECT_EQ(static_cast<size_t>(kMaxLuaVariableRounds), variables.size());
    EXPECT_EQ(1, log.Count("Error: the Lua blocks of Endless.xml still read new variables after 32 runs\n"));
    EXPECT_EQ(std::to_string(kMaxLuaVariableRounds - 1), m_Text.GetGeneratedText());
}

TEST_F(LuaTemplate, TheMapIsNotKeptAfterTheUpdate)
{
    {
        int32_t value = 5;
        LuaVariableMap temporary{{"T", &value}};
        EXPECT_EQ("5", Run("<lua>print(Variable.T)</lua>", temporary).GeneratedText);
    }
    // Code run later reads no stale pointer.
    ASSERT_TRUE(m_pLua->RunChunk("x = Variable.T", 14, "later", nullptr));
    EXPECT_EQ(1u, GetNewAccessedVariables().count("T"));
}
}
