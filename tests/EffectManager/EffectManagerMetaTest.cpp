// Meta effects through the manager: the cache of compiled meta effects
// keyed by source path and variable values, the build a material runs on
// its copy, and reloading changed files.

#include "EffectManagerTestHelpers.h"

namespace
{
// A meta effect: name and condition as plain text, techniques printed by
// Lua. The technique is named after SpecularPow; a faulty render state
// makes every compile write one message, so compiles can be counted.
const char kMetaEffect[] =
    "<Effect>\n"
    "  <Name>MetaSpecular</Name>\n"
    "  <Condition><Texture>Diffuse</Texture></Condition>\n"
    "  <lua>\n"
    "    require('UTILS')\n"
    "    local pow = Variable.SpecularPow\n"
    "    if Variable.DiffuseTexCoordIndex > 0 then pow = pow + 100 end\n"
    "    print('<Technique><Name>Spec' .. pow .. '</Name><Pass>')\n"
    "    print('<RenderState State=\"Bogus\" Value=\"1\"/>')\n"
    "    print('</Pass></Technique>\\n')\n"
    "  </lua>\n"
    "</Effect>\n";

class MetaTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        Write("meta.xml", kMetaEffect);
        Write("utils.lua", "utils_loaded = true");
    }

    // What a material does: copies the effect, parses its meta text again
    // and builds it with its own values.
    Effect MaterialCopy()
    {
        Effect* found = Manager()->FindEffect({"Diffuse"}, "Meta.*");
        EXPECT_NE(nullptr, found);
        Effect copy = found ? *found : Effect();
        copy.GetMetaText().Parse();
        return copy;
    }
};

TEST_F(MetaTest, TheIndexedMetaEffectStaysUnbuilt)
{
    Effect* effect = Manager()->FindEffect({"Diffuse"}, "Meta.*");
    ASSERT_NE(nullptr, effect);
    EXPECT_TRUE(effect->IsMeta());
    EXPECT_FALSE(effect->IsBuilt());
    EXPECT_EQ("MetaSpecular", effect->GetName());
    EXPECT_EQ(0, effect->GetTechniqueCount());
    EXPECT_EQ(Manager()->GetLuaState(), effect->GetMetaText().GetLuaState());
}

TEST_F(MetaTest, EqualValuesShareOneCompile)
{
    LogWatch log;
    int32_t pow = 5, index = 0;
    auto resolve = [&](const std::string& name) -> const int32_t* {
        if (name == "SpecularPow")
            return &pow;
        if (name == "DiffuseTexCoordIndex")
            return &index;
        return nullptr;
    };
    Effect first = MaterialCopy();
    LuaVariableMap firstVariables;
    std::set<std::string> read;
    EXPECT_TRUE(Manager()->BuildMetaEffect(first, firstVariables, resolve, &read));
    EXPECT_EQ((std::set<std::string>{"DiffuseTexCoordIndex", "SpecularPow"}), read);
    ASSERT_TRUE(first.IsBuilt());
    ASSERT_EQ(1, first.GetTechniqueCount());
    EXPECT_EQ("Spec5", first.GetTechnique(0).GetName());
    EXPECT_EQ(1u, Manager()->GetCachedMetaEffectCount());
    EXPECT_EQ(1, log.Count("Messages on load meta effect MetaSpecular:\n"));

    // A second material with the same values gets the cached compile.
    Effect second = MaterialCopy();
    LuaVariableMap secondVariables;
    Manager()->BuildMetaEffect(second, secondVariables, resolve);
    EXPECT_EQ("Spec5", second.GetTechnique(0).GetName());
    EXPECT_EQ(1u, Manager()->GetCachedMetaEffectCount());
    EXPECT_EQ(1, log.Count("Messages on load meta effect MetaSpecular:\n"));

    // Other values compile again.
    int32_t otherIndex = 1;
    Effect third = MaterialCopy();
    LuaVariableMap thirdVariables{{"DiffuseTexCoordIndex", &otherIndex}};
    Manager()->BuildMetaEffect(third, thirdVariables, resolve);
    EXPECT_EQ("Spec105", third.GetTechnique(0).GetName());
    EXPECT_EQ(2u, Manager()->GetCachedMetaEffectCount());
    EXPECT_EQ(2, log.Count("Messages on load meta effect MetaSpecular:\n"));
}

TEST_F(MetaTest, CacheIsKeyedByPathAndValues)
{
    EffectManager* manager = Manager();
    Effect effect;
    effect.SetName("Cached");
    int32_t one = 1, alsoOne = 1, two = 2, zero = 0;
    manager->CacheMetaEffect("a.xml", {{"X", &one}}, effect);
    effect.SetName("Changed later");
    Effect* cached = manager->GetCachedMetaEffect("a.xml", {{"X", &alsoOne}});
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ("Cached", cached->GetName());  // a copy was stored
    EXPECT_EQ(nullptr, manager->GetCachedMetaEffect("a.xml", {{"X", &two}}));
    EXPECT_EQ(nullptr, manager->GetCachedMetaEffect("b.xml", {{"X", &one}}));
    EXPECT_EQ(nullptr, manager->GetCachedMetaEffect("a.xml", {{"X", &one}, {"Y", &one}}));
    // A null pointer counts as the value 0.
    manager->CacheMetaEffect("a.xml", {{"X", nullptr}}, effect);
    EXPECT_NE(nullptr, manager->GetCachedMetaEffect("a.xml", {{"X", &zero}}));
    // The same key replaces the entry.
    Effect replacement;
    replacement.SetName("Replacement");
    manager->CacheMetaEffect("a.xml", {{"X", &two}}, replacement);
    manager->CacheMetaEffect("a.xml", {{"X", &two}}, effect);
    EXPECT_EQ("Changed later", manager->GetCachedMetaEffect("a.xml", {{"X", &two}})->GetName());
    EXPECT_EQ(3u, manager->GetCachedMetaEffectCount());
}

TEST(MetaEffectKey, OrdersByPathThenValues)
{
    int32_t one = 1, two = 2;
    MetaEffectKey a = MetaEffectKey::Make("a", {{"X", &two}});
    MetaEffectKey b = MetaEffectKey::Make("b", {{"X", &one}});
    MetaEffectKey a1 = MetaEffectKey::Make("a", {{"X", &one}});
    MetaEffectKey aY = MetaEffectKey::Make("a", {{"Y", &one}});
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a1 < a);
    EXPECT_TRUE(a < aY);
    EXPECT_FALSE(a < a);
}

// A material that keeps its copy after the application destroyed the
// manager can still run its Lua code: the copy holds the state.
TEST_F(MetaTest, ACopyKeepsItsLuaStateAfterTheManagerIsGone)
{
    Effect copy = MaterialCopy();
    std::weak_ptr<CLuaState> state = Manager()->GetSharedLuaState();
    EffectManager::DestroyInstance();
    ASSERT_FALSE(state.expired());
    int32_t pow = 9, index = 0;
    LuaVariableMap variables{{"SpecularPow", &pow}, {"DiffuseTexCoordIndex", &index}};
    MakeMetaEffectWithoutStaticVariables(&copy, &variables);
    ASSERT_TRUE(copy.IsBuilt());
    EXPECT_EQ("Spec9", copy.GetTechnique(0).GetName());
    copy = Effect();
    EXPECT_TRUE(state.expired());
}

TEST_F(MetaTest, MakeWithoutStaticVariablesReportsMissingNames)
{
    Effect copy = MaterialCopy();
    LogWatch log;
    MakeMetaEffectWithoutStaticVariables(&copy, nullptr);
    EXPECT_EQ(1, log.Count("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
    ASSERT_TRUE(copy.IsBuilt());
    EXPECT_EQ("Spec0", copy.GetTechnique(0).GetName());
    // Plain effects and null are left alone.
    Effect plain;
    MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
    EXPECT_FALSE(plain.IsBuilt());
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
}

// Lua code that reads a new name on every run cannot hang a material.
TEST_F(MetaTest, BuildingIsBounded)
{
    Write("endless.xml",
          "<Effect><Name>MetaEndless</Name><Condition/>"
          "<lua>local i = 0 while Variable['v' .. i] == 1 do i = i + 1 end "
          "print('<Technique><Name>T' .. i .. '</Name></Technique>')</lua></Effect>",
          1);
    Effect* found = Manager()->FindEffect({}, "MetaEndless");
    ASSERT_NE(nullptr, found);
    Effect copy = *found;
    copy.GetMetaText().Parse();
    int32_t one = 1;
    LuaVariableMap variables;
    LogWatch log;
    EXPECT_FALSE(Manager()->BuildMetaEffect(copy, variables, [&](const std::string&) { return &one; }));
    EXPECT_EQ(1, log.Count("still read new variables after 32 runs"));
    EXPECT_TRUE(copy.IsBuilt());
}

// --- reloading changed files -------------------------------------------

// Moves a file's modification time, as an editor's save would.
void Touch(const std::string& path, int seconds)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000ull;
    FILETIME later{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
    CloseHandle(file);
}

class Recorder : public EffectUpdateObserver
{
public:
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override
    {
        auto locked = effect.lock();
        Told.push_back(locked ? locked->GetTechnique(0).GetName() : "-");
    }
    std::vector<std::string> Told;
};

TEST(ManagerUpdates, ChangedFilesAreReloadedAndObserversTold)
{
    EffectManager::DestroyInstance();
    // Names as seen from the current folder, so the disk status is found.
    DeleteFileA("upd_a.xml");
    DeleteFileA("upd_b.xml");
    ASSERT_TRUE(WriteTestFile("upd_a.xml", EffectXml("UpdA", {}, "Old")));
    ASSERT_TRUE(WriteTestFile("upd_b.xml", EffectXml("UpdB", {}, "Same")));
    Storage::CDiskStorage here;
    here.SetRoot(".");
    Storage::CMetaStorage storage;
    storage.AddStorage(&here, false);
    EffectManager* manager = EffectManager::Instance(&storage);
    Recorder recorder;
    Effect* before = manager->GetEffect("UpdA");
    ASSERT_NE(nullptr, before);
    EXPECT_EQ("Old", before->GetTechnique(0).GetName());
    for (const EffectFile& file : manager->GetEffectFiles())
        EXPECT_TRUE(file.HasDiskStatus()) << file.GetFileName();
    manager->CacheMetaEffect("x", {}, Effect());

    LogWatch log;
    manager->CheckUpdates();
    EXPECT_EQ(0, log.Lines());
    EXPECT_TRUE(recorder.Told.empty());
    EXPECT_EQ(1u, manager->GetCachedMetaEffectCount());

    ASSERT_TRUE(WriteTestFile("upd_a.xml", EffectXml("UpdA", {}, "New")));
    Touch("upd_a.xml", 30);
    manager->CheckUpdates();
    EXPECT_EQ(1, log.Count("Update effect file: UpdA\n"));
    EXPECT_EQ(0, log.Count("UpdB"));
    EXPECT_EQ((std::vector<std::string>{"New"}), recorder.Told);
    EXPECT_EQ(0u, manager->GetCachedMetaEffectCount());
    EXPECT_EQ("New", manager->GetEffect("UpdA")->GetTechnique(0).GetName());
    EffectManager::DestroyInstance();
}
}
