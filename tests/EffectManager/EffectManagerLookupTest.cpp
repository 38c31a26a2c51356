// The index of effect headers and the two lookups: by name (with the
// material set's prefix first) and by name pattern with the set of texture
// maps a material has.

#include "EffectManagerTestHelpers.h"

#include <algorithm>

namespace
{
// The first lookup scans the storage and reads the headers of all effect files; an effect itself
// is built only when it is asked for. The test requests Beta and then checks that Alpha is indexed
// but not built.
TEST_F(ManagerTest, HeadersAreIndexedInStorageOrderAndBuiltOnRequest)
{
    Write("a.xml", EffectXml("Alpha", {"Diffuse", "Bump"}));
    // The upper-case extension must be found as well: the index has three entries, and notes.txt
    // is not among them.
    Write("b.XML", EffectXml("Beta", {}));
    Write("notes.txt", "not an effect");
    Write("c.xml", EffectXml("Gamma", {"Light"}), 1);
    EffectManager* manager = Manager();
    EXPECT_FALSE(manager->IsScanned());
    ASSERT_NE(nullptr, manager->GetEffect("Beta"));
    ASSERT_TRUE(manager->IsScanned());

    std::vector<std::string> listed;
    // The storage's own listing is the reference, so the test needs no assumption about the order
    // of files within a folder.
    m_Storage.FindFiles(".*\\.xml", &listed);
    const std::vector<EffectFile>& files = manager->GetEffectFiles();
    ASSERT_EQ(3u, files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(listed[i], files[i].GetFileName());
    EXPECT_EQ("c.xml", files[2].GetFileName());  // the second folder comes last
    // Alpha is searched for by name because its position within the first folder is not fixed.
    auto alpha = std::find_if(files.begin(), files.end(), [](const EffectFile& f) { return f.GetEffectName() == "Alpha"; });
    ASSERT_NE(files.end(), alpha);
    EXPECT_EQ((std::vector<std::string>{"Diffuse", "Bump"}), alpha->GetConditionTextures());
    EXPECT_FALSE(alpha->IsBuilt());
    // Nothing stays open between the header read and the build.
    EXPECT_EQ(0u, m_Storage.GetOpenFileCount());
}

TEST_F(ManagerTest, GetEffectBuildsOnceAndKeepsTheEffect)
{
    // The third argument names the technique, which shows below that the effect was built from
    // this file.
    Write("bloom.xml", EffectXml("Bloom", {}, "Glow"));
    EffectManager* manager = Manager();
    Effect* first = manager->GetEffect("Bloom");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("Bloom", first->GetName());
    EXPECT_EQ("bloom.xml", first->GetSourcePath());
    ASSERT_EQ(1, first->GetTechniqueCount());
    EXPECT_EQ("Glow", first->GetTechnique(0).GetName());
    EXPECT_FALSE(first->IsMeta());
    // The same pointer comes back, so the second request did not build a new effect.
    EXPECT_EQ(first, manager->GetEffect("Bloom"));
    EXPECT_EQ(nullptr, manager->GetEffect("bloom"));  // names are exact
    EXPECT_EQ(nullptr, manager->GetEffect("Missing"));
}

TEST_F(ManagerTest, MaterialSetPrefixIsPreferredByName)
{
    Write("bloom.xml", EffectXml("Bloom", {}));
    // Written to the second folder, so the set's version is listed after the plain one and can't
    // win by its position.
    Write("mvbloom.xml", EffectXml("MV.Bloom", {}), 1);
    Write("other.xml", EffectXml("Other", {}));
    EffectManager* manager = Manager();
    ASSERT_NE(nullptr, manager->GetEffect("Bloom"));
    EXPECT_EQ("Bloom", manager->GetEffect("Bloom")->GetName());
    manager->SetMaterialSetName("MV");
    // The set name and a dot are put before the requested name: "MV" and "Bloom" give "MV.Bloom".
    // The plain effect was already handed out above, yet the new set name applies to this lookup.
    EXPECT_EQ("MV.Bloom", manager->GetEffect("Bloom")->GetName());
    // Without a set version the plain one serves.
    EXPECT_EQ("Other", manager->GetEffect("Other")->GetName());
}

TEST_F(ManagerTest, SettingTheSetNameTwiceIsLoggedAndReplaces)
{
    EffectManager* manager = Manager();
    LogWatch log;
    manager->SetMaterialSetName("MV");
    // Setting the first name is silent; only replacing one is worth a message.
    EXPECT_EQ(0, log.Lines());
    manager->SetMaterialSetName("XX");
    EXPECT_EQ(1, log.Count("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                           "materials won't be changed.\n"));
    EXPECT_EQ("XX", manager->GetMaterialSetName());
}

// One row of the FindEffect table below: the maps and pattern to search with, the set name in
// force and the effect expected.
struct FindCase
{
    // Becomes part of the test's name, so it must be unique in the table and use only characters
    // GoogleTest allows there.
    const char* szName;
    std::vector<std::string> Maps;
    const char* szPattern;
    // Null leaves the manager without a set name.
    const char* szSetName;
    const char* szExpected;  // effect name, or null for none
};

// Joins the storage fixture with the table row, so each case starts with its own fixture object
// and writes the files anew.
class FindEffectCases : public ManagerTest, public ::testing::WithParamInterface<FindCase>
{
};

// The files: BasicDiffuse (Diffuse) and BasicDiffuseBump (Bump, Diffuse) in
// the first folder; MV.BasicDiffuse (Diffuse), BasicBig (Diffuse, Bump,
// Light), BasicPlain (no condition) in the second.
TEST_P(FindEffectCases, Match)
{
    Write("d.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    Write("db.xml", EffectXml("BasicDiffuseBump", {"Bump", "Diffuse"}));
    Write("mv.xml", EffectXml("MV.BasicDiffuse", {"Diffuse"}), 1);
    Write("big.xml", EffectXml("BasicBig", {"Diffuse", "Bump", "Light"}), 1);
    Write("plain.xml", EffectXml("BasicPlain", {}), 1);
    const FindCase& c = GetParam();
    EffectManager* manager = Manager();
    if (c.szSetName)
        manager->SetMaterialSetName(c.szSetName);
    Effect* found = manager->FindEffect(c.Maps, c.szPattern);
    // The text after << is evaluated only if the check fails, and found is not null then.
    if (!c.szExpected)
        EXPECT_EQ(nullptr, found) << found->GetName();
    else
    {
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(c.szExpected, found->GetName());
    }
}

// The maps must equal the effect's condition as a set: Diffuse with Light finds nothing, as
// BasicBig also wants Bump. The pattern must cover the whole name, so "Basic" matches none, and
// without a set name "Basic.*" does not reach MV.BasicDiffuse. With "MV" the prefix is tried in
// front of the pattern first; for Bump with Diffuse there is no such version, so the plain
// BasicDiffuseBump is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEffectCases,
    ::testing::Values(
        FindCase{"MapsInAnyOrder", {"Diffuse", "Bump"}, "Basic.*", nullptr, "BasicDiffuseBump"},
        FindCase{"NoSupersetOfMaps", {"Diffuse", "Light"}, "Basic.*", nullptr, nullptr},
        FindCase{"AllThree", {"Light", "Bump", "Diffuse"}, "Basic.*", nullptr, "BasicBig"},
        FindCase{"NoMapsOnlyNoCondition", {}, "Basic.*", nullptr, "BasicPlain"},
        FindCase{"WholeNameMustMatch", {"Diffuse"}, "Basic", nullptr, nullptr},
        FindCase{"CaseMatters", {"diffuse"}, "Basic.*", nullptr, nullptr},
        FindCase{"PatternIsCaseSensitive", {"Diffuse"}, "basic.*", nullptr, nullptr},
        FindCase{"WithoutSetOnlyPlainNames", {"Diffuse"}, "Basic.*", nullptr, "BasicDiffuse"},
        FindCase{"SetNameWinsListedLater", {"Diffuse"}, "Basic.*", "MV", "MV.BasicDiffuse"},
        FindCase{"SetNameFallsBack", {"Bump", "Diffuse"}, "Basic.*", "MV", "BasicDiffuseBump"},
        FindCase{"OtherSetFallsBack", {"Diffuse"}, "Basic.*", "XX", "BasicDiffuse"},
        FindCase{"InvalidPattern", {"Diffuse"}, "Basic(", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.szName); });

TEST_F(ManagerTest, InvalidPatternIsLogged)
{
    Write("d.xml", EffectXml("BasicDiffuse", {"Diffuse"}));
    LogWatch log;
    // The bracket is never closed. The caller gets null and a log message, not an exception from
    // the regular expression.
    EXPECT_EQ(nullptr, Manager()->FindEffect({"Diffuse"}, "[Basic"));
    EXPECT_EQ(1, log.Count("EffectManager::FindEffect(): can't use the pattern \"[Basic\""));
}

TEST_F(ManagerTest, FirstListedOfTwoEqualNamesWins)
{
    // Both files carry the same effect name and condition; only the technique name tells which one
    // was chosen.
    Write("one.xml", EffectXml("Same", {"Diffuse"}, "First"));
    Write("two.xml", EffectXml("Same", {"Diffuse"}, "Second"), 1);
    EffectManager* manager = Manager();
    // Repeating both lookups shows that the choice does not change once an effect has been built.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ("First", manager->GetEffect("Same")->GetTechnique(0).GetName());
        EXPECT_EQ("First", manager->FindEffect({"Diffuse"}, "Sa.e")->GetTechnique(0).GetName());
    }
}

TEST_F(ManagerTest, StorageIsListedOnlyOnce)
{
    Write("a.xml", EffectXml("A", {}));
    EffectManager* manager = Manager();
    ASSERT_NE(nullptr, manager->GetEffect("A"));
    // Written after the scan, so neither lookup may see it. New files are not picked up by an
    // existing index.
    Write("b.xml", EffectXml("B", {}));
    EXPECT_EQ(nullptr, manager->GetEffect("B"));
    EXPECT_EQ(nullptr, manager->FindEffect({}, "B"));
    EXPECT_EQ(1u, manager->GetEffectFiles().size());
}

TEST_F(ManagerTest, BrokenHeaderGivesAnEmptyName)
{
    // The tag is malformed before the name, so "Half" must not be taken from it even though the
    // text is there.
    Write("broken.xml", "<Effect <Name>Half</Name></Effect>");
    Write("empty.xml", "");
    Write("noname.xml", "<Effect><Condition/></Effect>");
    EffectManager* manager = Manager();
    // The empty pattern matches only an empty name, and no maps match only an empty condition.
    // Files with unreadable headers therefore stay in the index and can be found this way.
    Effect* effect = manager->FindEffect({}, "");
    ASSERT_NE(nullptr, effect);
    // The effect is an object without techniques, so a caller must not take a non-null result as
    // proof that there is something to draw.
    EXPECT_EQ(0, effect->GetTechniqueCount());
    EXPECT_EQ(nullptr, manager->GetEffect("Half"));
    for (const EffectFile& file : manager->GetEffectFiles())
    {
        EXPECT_EQ("", file.GetEffectName()) << file.GetFileName();
        EXPECT_TRUE(file.GetConditionTextures().empty());
    }
}

// Names are matched by a recursive matcher: a huge name from a damaged file
// is left to exact lookups instead of overflowing the stack.
TEST_F(ManagerTest, HugeNamesAreNotMatchedByPatterns)
{
    std::string huge(300000, 'N');
    // Put in the first folder so that the search comes to the huge name before it reaches Small.
    Write("huge.xml", EffectXml(huge, {}));
    Write("small.xml", EffectXml("Small", {}), 1);
    LogWatch log;
    EffectManager* manager = Manager();
    // "N*" would match the huge name if it were tried. Getting Small shows that the entry is
    // passed over and the search goes on.
    Effect* found = manager->FindEffect({}, "N*|Small");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ("Small", found->GetName());
    EXPECT_EQ(1, log.Count("EffectManager: the effect name in huge.xml is too long to be matched by a pattern "
                           "(300000 characters)\n"));
    // The length limit concerns patterns only; the exact lookup compares the strings and finds the
    // effect with its full name.
    Effect* exact = manager->GetEffect(huge.c_str());
    ASSERT_NE(nullptr, exact);
    EXPECT_EQ(huge.size(), exact->GetName().size());
}

TEST_F(ManagerTest, CompilerMessagesAreLoggedAndTheEffectIsUsed)
{
    // The first render state has an unknown name and the second is valid. The mistake must not
    // cost the effect its technique.
    Write("faulty.xml",
          "<Effect><Name>Faulty</Name><Technique><Pass>"
          "<RenderState State=\"NoSuchState\" Value=\"1\"/><RenderState State=\"ZEnable\" Value=\"TRUE\"/>"
          "</Pass></Technique></Effect>");
    LogWatch log;
    Effect* effect = Manager()->GetEffect("Faulty");
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(1, effect->GetTechniqueCount());
    // The messages come under a heading with the file name, which tells which effect they belong
    // to.
    EXPECT_EQ(1, log.Count("Messages on load effect file faulty.xml:\n"));
    EXPECT_EQ(1, log.Count("Error: Find: NoSuchState; expected: "));
}

TEST_F(ManagerTest, LoadEffectFileReadsOneFileOutsideTheIndex)
{
    Write("single.xml", EffectXml("Single", {"Diffuse"}));
    Write("nothing.xml", "<NotAnEffect/>");
    EffectManager* manager = Manager();
    // The caller owns the returned effect. It is not put into the index, and loading it does not
    // start a scan.
    std::unique_ptr<Effect> effect = manager->LoadEffectFile("single.xml");
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ("Single", effect->GetName());
    EXPECT_EQ("single.xml", effect->GetSourcePath());
    EXPECT_EQ(1, effect->GetTechniqueCount());
    EXPECT_FALSE(manager->IsScanned());

    // A missing file gives an effect with an empty name, while a file with another root element
    // gives null. A caller has to check for both.
    std::unique_ptr<Effect> missing = manager->LoadEffectFile("missing.xml");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ("", missing->GetName());
    EXPECT_EQ(nullptr, manager->LoadEffectFile("nothing.xml"));
    // Checked after a good, a missing and an unsuitable file, so none of these paths may leave a
    // file open.
    EXPECT_EQ(0u, m_Storage.GetOpenFileCount());
}

// The real set-up: the main storage and the program's own resources.
TEST(ManagerResources, EffectsAreFoundInTheProgramsResources)
{
    // Drops an instance that an earlier test may have left, so that Instance() creates a new one
    // with the main storage.
    EffectManager::DestroyInstance();
    EffectManager* manager = EffectManager::Instance();
    EXPECT_EQ(Storage::CMainStorage::Instance(), manager->GetStorage());
    Effect* effect = manager->GetEffect("ResourceEffect");
    ASSERT_NE(nullptr, effect);
    // The source path is the resource's name, which is in upper case here.
    EXPECT_EQ("RESOURCEEFFECT.XML", effect->GetSourcePath());
    // Both lookups lead to the same built effect, so finding it by pattern does not build a second
    // one.
    EXPECT_EQ(effect, manager->FindEffect({"Diffuse"}, "Resource.*"));
    // The instance is shared by the whole program, so it is removed again for the tests that
    // follow.
    EffectManager::DestroyInstance();
}
}
