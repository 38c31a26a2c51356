// The scene with small fixtures: registry lookups and walks, adding objects,
// lights, loading small packs (progress, callbacks, parents, ambient, the
// texture folder, damaged packs) and the tuning bindings.

#include "CullingFixtures.h"
#include "SmallPack.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Occluder.h"
#include "Engine/OctreeManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/Storage.h"
#include "Engine/TuningControl.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>

using namespace SceneTest;

namespace
{
// Gives each test a Direct3D device, a scene on that device and the working directory as a place
// to find files. The render state manager and the main storage are process-wide singletons, so
// what SetUp registers there must be taken out again in TearDown, or the next test would start
// with pointers into a dead fixture.
class SceneTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and googletest skips the test body, but
        // TearDown still runs. That is why m_pScene starts as null: deleting it is then harmless.
        ASSERT_EQ(S_OK, m_Device.Create(320, 240));
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
        m_Here.SetRoot(".");
        // The main storage is handed the address of a fixture member, so the entry may not outlive
        // this object.
        Storage::CMainStorage::Instance()->AddStorage(&m_Here, false);
        m_pScene = new Scene(m_Device.GetDevice());
    }
    void TearDown() override
    {
        // The scene goes first, while the device, the storage and the render state manager it was
        // built on are still in place. The device itself ends later, with the fixture's members.
        delete m_pScene;
        Storage::CMainStorage::Instance()->RemoveStorage(&m_Here);
        CRenderStateManager::Instance()->SetDevice(nullptr);
    }

    // Writes the pack to disk and sends it through both loading steps, so the tests cover the real
    // file path and not just the message in memory. The ASSERT only returns from this helper; a
    // caller carries on after a failed write. The result of LoadScenePack is not checked, which
    // lets a test pass a broken pack on purpose.
    void LoadPack(const ScenePack::Scene& pack, const std::string& path,
                  Scene::CLoadingProgressHandler* handler = nullptr)
    {
        ASSERT_TRUE(WritePack(pack, path));
        m_pScene->LoadScenePack(path);
        m_pScene->Load(path, handler);
    }

    TestCommon::CTestDevice m_Device;
    Storage::CDiskStorage m_Here;
    Scene* m_pScene = nullptr;
};

// Keeps each report as a (done, total) pair in the order of arrival, so a test can check the whole
// sequence and not just the last value.
class Progress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int32_t done, int32_t total) override { calls.emplace_back(done, total); }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// Acts like an edit in a tuning panel: the stored value is written first, then the bound functions
// are told. Writing through the address alone would notify nobody. The path must already exist,
// since the address is dereferenced unchecked.
void Change(TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetValueAddress(path) = value;
    tuning.OnValueChanged(value, path);
}

// Four names for one fixture. TEST_F takes the suite name from its first argument, so the aliases
// group the tests in reports and filters without needing four classes.
typedef SceneTestBase SceneRegistry;
typedef SceneTestBase SceneObjects;
typedef SceneTestBase SceneLoading;
typedef SceneTestBase SceneTuning;
}  // namespace

// --- Registry -------------------------------------------------------------------

TEST_F(SceneRegistry, FindObjectHonoursTheType)
{
    // The scene keeps the objects it accepts, so the test does not delete them. One name is the
    // start of the other, which would expose a lookup that matched prefixes.
    m_pScene->AddObject(new Light("Beta"));
    m_pScene->AddObject(new GeomObject("Beta2"));
    // The name exists but belongs to a light. A lookup with the wrong type gives null and not an
    // object that the caller would then cast wrongly.
    EXPECT_EQ(nullptr, m_pScene->FindObject("Beta", OBJECT_TYPE_GEOM));
    EXPECT_EQ(nullptr, m_pScene->FindGeomObject("Beta"));
    ASSERT_NE(nullptr, m_pScene->FindObject("Beta", OBJECT_TYPE_ANY));
    EXPECT_EQ(m_pScene->FindLight("Beta"), m_pScene->FindObject("Beta", OBJECT_TYPE_ANY));
    EXPECT_NE(nullptr, m_pScene->FindGeomObject("Beta2"));
    EXPECT_EQ(nullptr, m_pScene->FindCamera("Beta2"));
    EXPECT_EQ(nullptr, m_pScene->FindObject("Gamma", OBJECT_TYPE_ANY));
    // SceneRoot hangs the tree but is not registered.
    EXPECT_EQ(nullptr, m_pScene->FindObject("SceneRoot", OBJECT_TYPE_ANY));
    EXPECT_EQ(m_pScene->GetRoot(), m_pScene->FindLight("Beta")->GetParent());
}

TEST_F(SceneRegistry, PatternWalksMatchWholeNamesInNameOrder)
{
    // The names are added out of order on purpose, and include two near misses: "BigGear" holds
    // the text but does not start with it, and "Gea" is one letter short.
    for (const char* name : {"Gear_b", "Gear_a", "BigGear", "Gear", "Gea"})
        m_pScene->AddObject(new GeomObject(name));
    std::vector<std::string> seen;
    // A search for the pattern anywhere in the name would also return "BigGear". "Gear_b" was
    // added first yet comes last, so the walk follows the names and not the order of adding.
    m_pScene->ForEachObject("Gear.*", [&](Object* o) { seen.push_back(o->GetName()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"Gear", "Gear_a", "Gear_b"}));

    std::vector<int32_t> values;
    // "Gea" begins four of the five names but equals only one, so there is a single call. The
    // trailing 7 is passed on to the callback, and the one-element vector checks both facts
    // together.
    m_pScene->ForEachObject("Gea", [&](Object*, int32_t v) { values.push_back(v); }, 7);
    EXPECT_EQ(values, std::vector<int32_t>{7});

    // The unclosed bracket makes the pattern invalid, and the regex error reaches the caller
    // instead of being treated as no match.
    EXPECT_THROW(m_pScene->ForEachObject("Gear(", [](Object*) {}), std::regex_error);
    // Here the pattern does match an object, so the empty std::function is really invoked and
    // throws.
    EXPECT_THROW(m_pScene->ForEachObject("Gear", Scene::ObjectFunction()), std::bad_function_call);
    // No match: an empty callback is never called.
    EXPECT_NO_THROW(m_pScene->ForEachObject("Nothing", Scene::ObjectFunction()));

    std::vector<std::string> walked;
    for (CSceneObjectIterator<GeomObject> it(m_pScene->GetObjects("Gear_.")); !it.IsEnd(); ++it)
        walked.push_back((*it)->Object::GetName());
    EXPECT_EQ(walked, (std::vector<std::string>{"Gear_a", "Gear_b"}));
}

TEST_F(SceneRegistry, MaterialsObjectPatternsAndTheTextureCache)
{
    EXPECT_EQ(nullptr, m_pScene->FindMaterial("Steel"));
    EXPECT_EQ(0u, m_pScene->GetMaterialCount());
    // With no materials, index 0 is already out of range; the answer is null, not an access past
    // the end.
    EXPECT_EQ(nullptr, m_pScene->GetMaterialByIndex(0));

    // A pattern must cover the whole name. "Chain012" fails on its extra last character and "My
    // Hand_min" on the text in front, though both contain something that matches.
    m_pScene->AddObjectPattern("Hand_.*");
    m_pScene->AddObjectPattern("Chain01");
    EXPECT_TRUE(m_pScene->MatchesObjectPattern("Hand_min"));
    EXPECT_TRUE(m_pScene->MatchesObjectPattern("Chain01"));
    EXPECT_FALSE(m_pScene->MatchesObjectPattern("Chain012"));
    EXPECT_FALSE(m_pScene->MatchesObjectPattern("My Hand_min"));

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                        nullptr));
    m_pScene->AddCachedTexture("wood.dds", 0, texture);  // the cache takes the reference
    // The number is part of the cache key, so the same file under 3 is a miss. The name is
    // compared with regard to case: "Wood.dds" does not find "wood.dds".
    EXPECT_EQ(texture, m_pScene->FindCachedTexture("wood.dds", 0));
    EXPECT_EQ(nullptr, m_pScene->FindCachedTexture("wood.dds", 3));
    EXPECT_EQ(nullptr, m_pScene->FindCachedTexture("Wood.dds", 0));
}

TEST(SceneNames, SanitizeTurnsSpacesAndFullStopsIntoUnderscores)
{
    // Each space or full stop becomes one underscore and the length stays the same. The double
    // underscore already in the name is kept, not merged.
    EXPECT_EQ("W_face_sec_01_W_face01__01", Scene::SanitizeName("W_face_sec 01.W face01__01"));
    // The hyphen, the slash and both bytes of a UTF-8 letter come through unchanged, so non-ASCII
    // names are not damaged.
    EXPECT_EQ("a_b_c-d/e\xc3\xa9", Scene::SanitizeName("a b.c-d/e\xc3\xa9"));
    EXPECT_EQ("", Scene::SanitizeName(""));
}

// --- Adding objects and lights --------------------------------------------------------

TEST_F(SceneObjects, SecondObjectOfANameIsRefusedAndTheFirstKept)
{
    GeomObject* first = new GeomObject("Twin");
    GeomObject* second = new GeomObject("Twin");
    m_pScene->AddObject(first);
    LogWatch log;
    m_pScene->AddObject(second);
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: object \"Twin\" already exists in the scene!\n"));
    EXPECT_EQ(first, m_pScene->FindGeomObject("Twin"));
    // The scene did not take the refused object, so it still belongs to the test. Had the scene
    // kept it as well, this would lead to a double delete.
    delete second;
}

TEST_F(SceneObjects, BillboardPrefixesSetTheModes)
{
    struct Case
    {
        const char* name;
        bool billboard, axisLocked;
    };
    // "bb_" gives a billboard locked to an axis, "bb2_" one that turns freely. In "xbb_leaf" the
    // text is not at the start, so no billboard is made; the axis lock still reads true there,
    // which shows that this flag means nothing unless the billboard flag is set.
    for (const Case& c : {Case{"bb_leaf", true, true}, Case{"bb2_sun", true, false}, Case{"xbb_leaf", false, true}})
    {
        Object* object = new Object(c.name);
        m_pScene->AddObject(object);
        EXPECT_EQ(c.billboard, object->IsBillboard()) << c.name;
        EXPECT_EQ(c.axisLocked, object->IsBillboardAxisLocked()) << c.name;
    }
}

TEST_F(SceneObjects, LightsAreNumberedInRegistrationOrder)
{
    Light* a = new Light("LightA");
    Light* b = new Light("LightB");
    Light* c = new Light("LightC");
    for (Light* light : {a, b, c})
        m_pScene->AddObject(light);
    EXPECT_EQ(3u, m_pScene->GetLights().size());
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_EQ(m_Device.GetDevice(), b->GetDevice());
    // Adding the lights is enough to number them; nothing has asked for AssignIndices yet.
    EXPECT_EQ(std::vector<int>({0, 1, 2}),
              std::vector<int>({a->GetDeviceIndex(), b->GetDeviceIndex(), c->GetDeviceIndex()}));
    // Enabled lights are numbered without gaps: once b is off it has -1 and c moves from 2 down to
    // 1. An index read before a renumbering must therefore not be kept.
    b->Disable();
    m_pScene->GetLightManager()->AssignIndices();
    EXPECT_EQ(-1, b->GetDeviceIndex());
    EXPECT_EQ(1, c->GetDeviceIndex());
    // The calls for all lights renumber on their own; no AssignIndices follows them here. Enabling
    // everything restores 0, 1, 2, b included.
    m_pScene->DisableAllLights();
    EXPECT_EQ(-1, a->GetDeviceIndex());
    m_pScene->EnableAllLights();
    EXPECT_EQ(std::vector<int>({0, 1, 2}),
              std::vector<int>({a->GetDeviceIndex(), b->GetDeviceIndex(), c->GetDeviceIndex()}));

    // This manager lives on the stack, while the scene is deleted later in TearDown. The scene has
    // to let go of it before the test returns.
    CLightManager other;
    // Switching managers carries the scene's existing lights over, in the same order, so c is
    // still number 2.
    m_pScene->SetLightManager(&other);
    EXPECT_EQ(3, other.GetLightCount());
    EXPECT_EQ(2, c->GetDeviceIndex());
    m_pScene->SetLightManager(nullptr);  // the scene must not delete `other`
}

TEST_F(SceneObjects, UpdateWithoutACameraLeavesTheOctreeAlone)
{
    // Two static plates, and a camera at (0, 0, 100) that sees only the
    // near one.
    ScenePack::Scene pack;
    AddMaterial(&pack, "Plain");
    AddQuad(&pack, "Near", "", "Plain", 10.0f);
    AddQuad(&pack, "Far", "", "Plain", 10.0f, D3DXVECTOR3(5000, 5000, 0));
    AddCamera(&pack, "Eye", "");
    LoadPack(pack, "nocamera.SSS");
    Camera* eye = m_pScene->FindCamera("Eye");
    ASSERT_NE(nullptr, eye);
    // The octree has to exist before TestFrustum or Update can set culling flags on the plates.
    m_pScene->BuildOctree(OctreeTypeOctree, 2);
    GeomObject* nearPlate = m_pScene->FindGeomObject("Near");
    GeomObject* farPlate = m_pScene->FindGeomObject("Far");
    ASSERT_TRUE(nearPlate && farPlate);

    // Culled as a view of the far plate only would cull them; the camera
    // that sees the other one is applied, but is not the scene's.
    auto planes = SceneTest::BoxFrustum(D3DXVECTOR3(4900, 4900, -100), D3DXVECTOR3(5100, 5100, 100));
    // Sets the flags by hand to the opposite of what Eye would give. Any culling by Eye would then
    // flip both, so an unwanted pass cannot go unnoticed.
    m_pScene->GetOctreeManager()->TestFrustum(planes.data());
    ASSERT_TRUE(nearPlate->IsCulledByOctree());
    ASSERT_FALSE(farPlate->IsCulledByOctree());
    ASSERT_EQ(S_OK, eye->Apply(m_Device.GetDevice()));
    // Loading made Eye the scene's camera, since it is the first in the pack, so it has to be
    // cleared explicitly.
    m_pScene->SetCurrentCamera(nullptr);

    // If Update fell back on the camera applied last, the near plate would appear and the far one
    // would be culled. Both flags staying as they were proves that no culling ran.
    m_pScene->Update();
    EXPECT_TRUE(nearPlate->IsCulledByOctree());
    EXPECT_FALSE(farPlate->IsCulledByOctree());

    // With the camera as the scene's, the same update culls by it.
    m_pScene->SetCurrentCamera(eye);
    m_pScene->Update();
    EXPECT_FALSE(nearPlate->IsCulledByOctree());
    EXPECT_TRUE(farPlate->IsCulledByOctree());
}

TEST_F(SceneObjects, ExcludingAnAbsentNameIsLogged)
{
    LogWatch log;
    // An unknown name leaves the list untouched, so the octree never holds an entry without an
    // object.
    m_pScene->AddExcludedStaticObject("Nowhere");
    EXPECT_NE(std::string::npos,
              log.Text().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nowhere\n"));
    EXPECT_TRUE(m_pScene->GetOctreeManager()->GetExcludedObjects().empty());
}

// --- Loading small packs -----------------------------------------------------------------

TEST_F(SceneLoading, ProgressRunsOverEveryItemInBuildOrder)
{
    ScenePack::Scene pack;
    for (const char* name : {"t1.dds", "t2.dds", "t3.dds"})
    {
        ScenePack::TextureImage* image = pack.add_textureimage();
        image->set_name(name);
        // These bytes cannot be decoded as a texture. The items still count, so a bad image must
        // not stop the progress short of its total.
        image->set_data("not an image");
    }
    AddMaterial(&pack, "MatA");
    AddMaterial(&pack, "MatB");
    for (const char* name : {"G1", "G2", "G3", "G4"})
        AddNode(&pack, name, "");
    AddLight(&pack, "Sun");
    AddCamera(&pack, "CamA", "");
    AddCamera(&pack, "CamB", "");
    ASSERT_TRUE(WritePack(pack, "progress.SSS"));

    // The count covers every kind of item: 3 textures, 2 materials, 4 objects, 1 light and 2
    // cameras make 12.
    EXPECT_EQ(12, m_pScene->LoadScenePack("progress.SSS"));
    std::vector<std::string> order;
    m_pScene->AddLoadingCallback(".*", [&](int32_t stage) {
        // A callback runs twice for an item, with 1 and then 0. Counting only the 1 gives one
        // entry per item.
        if (stage == 1)
            order.push_back("+");
    });
    Progress progress;
    m_pScene->Load("progress.SSS", &progress);
    ASSERT_EQ(12u, progress.calls.size());
    // The first number is the items finished before this one, so the reports run from (0, 12) to
    // (11, 12). A progress bar driven by them does not receive (12, 12).
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(std::make_pair(i, 12), progress.calls[i]);
    // Three fewer than the progress reports, because textures run no loading callbacks.
    EXPECT_EQ(9u, order.size());  // 2 materials, 1 light, 4 objects, 2 cameras
    // The first camera of the pack becomes the current one; the second does not replace it.
    EXPECT_EQ(m_pScene->FindCamera("CamA"), m_pScene->GetCurrentCamera());
    EXPECT_NE(nullptr, m_pScene->FindMaterial("MatB"));
    EXPECT_EQ("progress.SSS", m_pScene->GetPath());
    EXPECT_EQ("progress.SSS", m_pScene->GetFirstPath());
}

TEST_F(SceneLoading, CallbacksMatchWholeNamesAndRunBeforeAndAfter)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Gear");
    AddNode(&pack, "Gear", "");
    AddNode(&pack, "GearBig", "");
    AddLight(&pack, "Lamp");
    AddCamera(&pack, "Cam", "");
    std::vector<int32_t> exact, all;
    m_pScene->AddLoadingCallback("Gear", [&](int32_t stage) { exact.push_back(stage); });
    m_pScene->AddLoadingCallback(".*", [&](int32_t stage) { all.push_back(stage); });
    LoadPack(pack, "callbacks.SSS");
    // Both stages of one item finish before the next item starts; interleaved items would give 1,
    // 1, 0, 0. "GearBig" adds nothing, because the name must match as a whole.
    EXPECT_EQ(exact, (std::vector<int32_t>{1, 0, 1, 0}));  // the material and the object
    // One material, two objects, one light and one camera make five items with two calls each.
    EXPECT_EQ(all.size(), 2u * 5u);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), 5);
}

TEST_F(SceneLoading, ParentsByNameAcrossPacksAndAmbientExclusions)
{
    ScenePack::Scene first;
    AddNode(&first, "Base", "");
    AddNode(&first, "Arm", "Base");
    AddNode(&first, "Orphan", "NoSuchParent");
    AddNode(&first, "Shadow", "");
    // Shadow is named in two independent lists. This one keeps the Sun from lighting it and ends
    // up in GetExcludedLights; the one in the environment takes away its ambient colour and shows
    // in HasAmbient.
    AddLight(&first, "Sun")->add_excludedobject("Shadow");
    ScenePack::Environment* environment = first.mutable_environment();
    SetColor(environment->mutable_ambient(), 0.5f, 1.2f, -0.1f, 0.0f);
    environment->add_ambientexcludedobject("Shadow");
    LoadPack(first, "first.SSS");

    Object* base = m_pScene->FindObject("Base", OBJECT_TYPE_ANY);
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(base, m_pScene->FindObject("Arm", OBJECT_TYPE_ANY)->GetParent());
    // A parent name that is found nowhere does not lose the object: it hangs from the root.
    EXPECT_EQ(m_pScene->GetRoot(), m_pScene->FindObject("Orphan", OBJECT_TYPE_ANY)->GetParent());
    EXPECT_EQ(m_pScene->GetRoot(), base->GetParent());
    // 0.5 -> 128, 1.2 -> 255, -0.1 -> 0, alpha always opaque.
    EXPECT_EQ(0xFF80FF00u, m_pScene->GetAmbient());
    GeomObject* arm = m_pScene->FindGeomObject("Arm");
    EXPECT_TRUE(arm->HasAmbient());
    EXPECT_EQ(0xFF80FF00u, arm->GetAmbient());
    GeomObject* shadow = m_pScene->FindGeomObject("Shadow");
    EXPECT_FALSE(shadow->HasAmbient());
    EXPECT_TRUE(shadow->m_bUseExcludedLights);
    ASSERT_EQ(1u, shadow->GetExcludedLights().size());
    EXPECT_EQ(m_pScene->FindLight("Sun"), shadow->GetExcludedLights()[0]);
    EXPECT_FALSE(arm->m_bUseExcludedLights);

    ScenePack::Scene second;
    // Arm exists only in the first pack, so the parent must be looked up in the whole scene and
    // not just among the objects being loaded.
    AddNode(&second, "Hand", "Arm");
    AddNode(&second, "Base", "");  // taken already: reported, kept in the tree
    LogWatch log;
    LoadPack(second, "second.SSS");
    EXPECT_EQ(m_pScene->FindObject("Arm", OBJECT_TYPE_ANY), m_pScene->FindObject("Hand", OBJECT_TYPE_ANY)->GetParent());
    EXPECT_EQ(base, m_pScene->FindObject("Base", OBJECT_TYPE_ANY));
    EXPECT_NE(std::string::npos, log.Text().find("ERROR: object \"Base\" already exists in the scene!\n"));
    // The first path stays fixed for the life of these loads, while GetPath follows the latest
    // pack.
    EXPECT_EQ("first.SSS", m_pScene->GetFirstPath());
    EXPECT_EQ("second.SSS", m_pScene->GetPath());
}

TEST_F(SceneLoading, WithoutAnAmbientColourNoObjectIsExcluded)
{
    ScenePack::Scene pack;
    AddNode(&pack, "Shadow", "");
    // The environment is present and names Shadow but sets no ambient colour. The list takes
    // effect only together with a colour, so the object keeps its ambient flag, unlike in the test
    // above.
    pack.mutable_environment()->add_ambientexcludedobject("Shadow");
    LoadPack(pack, "noambient.SSS");
    EXPECT_TRUE(m_pScene->FindGeomObject("Shadow")->HasAmbient());
}

TEST_F(SceneLoading, ParentLoopsAreBrokenAtTheRoot)
{
    ScenePack::Scene pack;
    // The shortest possible loop, an object that is its own parent, followed by a loop of two.
    AddNode(&pack, "Self", "Self");
    AddNode(&pack, "LoopA", "LoopB");
    AddNode(&pack, "LoopB", "LoopA");
    LogWatch log;
    LoadPack(pack, "loops.SSS");
    EXPECT_EQ(m_pScene->GetRoot(), m_pScene->FindObject("Self", OBJECT_TYPE_ANY)->GetParent());
    // Name order: LoopA takes LoopB as parent, then LoopB would close the loop.
    EXPECT_EQ(m_pScene->GetRoot(), m_pScene->FindObject("LoopB", OBJECT_TYPE_ANY)->GetParent());
    EXPECT_NE(std::string::npos, log.Text().find("would become its own ancestor"));
    m_pScene->Update();  // a loop would never end here
}

TEST_F(SceneLoading, OccluderNamesMakeHiddenOccluders)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Plain");
    // The word stands at the start, in the middle, at the end and alone, so its position in the
    // name does not matter. "Plate" is the control.
    for (const char* name : {"OccluderWall", "BigOccluder01", "WallOccluder", "Occluder", "Plate"})
        AddQuad(&pack, name, "", "Plain", 10.0f);
    // The name fits but there is no mesh to hide anything with, so this stays an ordinary visible
    // object and is missing from the count of four below.
    AddNode(&pack, "EmptyOccluder", "");
    LoadPack(pack, "occluders.SSS");
    ASSERT_EQ(4u, m_pScene->GetOccluderManager()->GetOccluders().size());
    for (const char* name : {"OccluderWall", "BigOccluder01", "WallOccluder", "Occluder"})
    {
        GeomObject* object = m_pScene->FindGeomObject(name);
        ASSERT_NE(nullptr, object) << name;
        EXPECT_FALSE(object->IsVisible()) << name;
        EXPECT_FALSE(object->IsOccludable()) << name;
    }
    EXPECT_TRUE(m_pScene->FindGeomObject("Plate")->IsVisible());
    EXPECT_TRUE(m_pScene->FindGeomObject("EmptyOccluder")->IsVisible());
    // Every part of every object with meshes is in the render queue.
    EXPECT_EQ(5u, m_pScene->GetRenderQueue().size());
    EXPECT_TRUE(m_pScene->GetOccluderManager()->IsEnabled());
}

TEST_F(SceneLoading, TextureFolderJoinsTheSearchAndStaysThere)
{
    // The folder name is the pack's path with .textures in place of .SSS.
    MakeEmptyTestFolder("folder.textures");
    ASSERT_TRUE(WriteTestFile("folder.textures/only-in-folder.bin", "x"));
    ScenePack::Scene pack;
    AddMaterial(&pack, "Probe");
    ASSERT_TRUE(WritePack(pack, "folder.SSS"));

    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    // The storage list is shared by the process, so the checks compare with its length before the
    // load and not with a fixed number.
    const size_t searchLength = storage->GetStorages().size();
    bool foundDuringLoad = false;
    // Opening the file at stage 1 of the first material shows that the folder joins the search
    // before materials are built, when their textures will be needed.
    m_pScene->AddLoadingCallback("Probe", [&](int32_t stage) {
        if (stage != 1)
            return;
        Storage::IStorageFile* file = storage->Open("only-in-folder.bin");
        foundDuringLoad = file != nullptr;
        storage->Close(file);
    });
    m_pScene->Load("folder.SSS", nullptr);
    EXPECT_TRUE(foundDuringLoad);
    // After the load the folder is still searched, behind the resources.
    ASSERT_EQ(searchLength + 1, storage->GetStorages().size());
    // If the resource storage were not in the list, find would return end() and this would fail
    // too, so the line checks both its presence and that it is not last.
    EXPECT_LT(std::find(storage->GetStorages().begin(), storage->GetStorages().end(),
                        static_cast<Storage::IStorage*>(storage->GetResourceStorage())),
              storage->GetStorages().end() - 1);
    Storage::IStorageFile* after = storage->Open("only-in-folder.bin");
    EXPECT_NE(nullptr, after);
    storage->Close(after);

    // Loading the same pack again does not add the folder a second time; a
    // failed load keeps its folder too.
    m_pScene->Load("folder.SSS", nullptr);
    EXPECT_EQ(searchLength + 1, storage->GetStorages().size());
    MakeEmptyTestFolder("gone.textures");
    LogWatch log;
    // No gone.SSS was written, yet its folder is added: the folder joins before the pack is
    // opened. With the folder of the first pack that makes two more than at the start.
    m_pScene->Load("gone.SSS", nullptr);
    EXPECT_NE(std::string::npos, log.Text().find("FAILED to load scene file: gone.SSS\n"));
    EXPECT_EQ(searchLength + 2, storage->GetStorages().size());
}

TEST_F(SceneLoading, DamagedPacksAreRefusedWithALogLine)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Good");
    AddQuad(&pack, "Plate", "", "Good", 4.0f);
    std::string bytes;
    ASSERT_TRUE(pack.SerializeToString(&bytes));

    struct Case
    {
        const char* file;
        std::string bytes;
    };
    // The explicit lengths are needed because a std::string built from a plain literal stops at
    // the first zero byte, which would shorten the test data.
    const Case cases[] = {
        {"truncated.SSS", bytes.substr(0, bytes.size() - 7)},
        {"garbage.SSS", std::string("\x0a\xff\xff\xff\xff\x0f garbage", 14)},
        {"badkey.SSS", std::string("\x12\x02\x00\x00", 4)},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteTestFile(c.file, c.bytes));
        LogWatch log;
        m_pScene->LoadScenePack(c.file);
        m_pScene->Load(c.file, nullptr);
        EXPECT_NE(std::string::npos, log.Text().find(std::string("FAILED to parse scene file: ") + c.file + "\n"))
            << c.file;
    }
    // A record that breaks what the builders rely on is refused, not built.
    ScenePack::Scene broken;
    ScenePack::GeomObject* object = AddQuad(&broken, "Short", "", "", 4.0f);
    // The record now claims 400 vertices while its data still holds those of one quad. A builder
    // that believed the number would read past the end of the data.
    object->mutable_meshframe(0)->mutable_mesh(0)->set_numvertices(400);
    // Leaves an object without any matrix key, so there is no transform to place it with.
    AddNode(&broken, "NoKeys", "")->mutable_object()->clear_matrixframe();
    LogWatch log;
    LoadPack(broken, "broken.SSS");
    EXPECT_EQ(nullptr, m_pScene->FindObject("Short", OBJECT_TYPE_ANY));
    EXPECT_EQ(nullptr, m_pScene->FindObject("NoKeys", OBJECT_TYPE_ANY));
    EXPECT_NE(std::string::npos, log.Text().find("object Short refused"));

    // A zero byte where a key would start ends the pack: the rest is not read.
    ASSERT_TRUE(WriteTestFile("zeroend.SSS", bytes + std::string("\0\xff\xff garbage", 11)));
    {
        LogWatch zeroLog;
        // The two items are the material and the plate in front of the zero byte. Unlike the
        // damaged files above, this ending is accepted without a FAILED line.
        EXPECT_EQ(2, m_pScene->LoadScenePack("zeroend.SSS"));
        EXPECT_EQ(std::string::npos, zeroLog.Text().find("FAILED"));
    }

    // An empty file is a valid, empty pack; a missing one is reported.
    ASSERT_TRUE(WriteTestFile("empty.SSS", ""));
    // Both calls return 0, so the count alone does not tell an empty pack from a missing file.
    EXPECT_EQ(0, m_pScene->LoadScenePack("empty.SSS"));
    EXPECT_EQ(0, m_pScene->LoadScenePack("missing.SSS"));
}

// --- Tuning -----------------------------------------------------------------------------

TEST_F(SceneTuning, LightValuesAreBoundUnderTheSanitizedName)
{
    Light* light = new Light("Key light.01");
    light->SetDiffuse(0.25f, 0.5f, 0.75f);
    m_pScene->AddObject(light);
    TuningControl tuning;
    m_pScene->BindTuning(&tuning, "Scene.");
    // Full stops separate the parts of a tuning path, so one left inside the light's name would
    // split it into two levels. "Key light.01" therefore becomes "Key_light_01".
    const std::string key = "Scene.Key_light_01.";
    ASSERT_TRUE(tuning.Exists(key + "Enable"));
    // Binding publishes the light's present colour as the starting value; 0.5 is the green set
    // above.
    EXPECT_FLOAT_EQ(0.5f, *tuning.GetValueAddress(key + "Color.g"));

    // The switch is stored as a float and counts as on only above one half: exactly 0.5 is off,
    // 0.51 is on.
    Change(tuning, key + "Enable", 0.5f);
    EXPECT_FALSE(light->IsEnabled());
    Change(tuning, key + "Enable", 0.51f);
    EXPECT_TRUE(light->IsEnabled());

    // One channel changes, but the whole colour is applied to diffuse and specular alike. Specular
    // green thus takes the 0.5 of the diffuse colour, though the test never set it, and alpha is
    // 1.
    Change(tuning, key + "Color.r", 0.9f);
    const D3DLIGHT9& d3d = light->GetLight();
    EXPECT_FLOAT_EQ(0.9f, d3d.Diffuse.r);
    EXPECT_FLOAT_EQ(0.9f, d3d.Specular.r);
    EXPECT_FLOAT_EQ(0.5f, d3d.Specular.g);
    EXPECT_FLOAT_EQ(1.0f, d3d.Specular.a);

    Change(tuning, key + "AttenuationLinear", 0.125f);
    EXPECT_FLOAT_EQ(0.125f, light->GetLight().Attenuation1);
    Change(tuning, key + "Range", 321.0f);
    EXPECT_FLOAT_EQ(321.0f, light->GetShaderRange());
    Change(tuning, key + "ShaderAttenuationSmooth", 0.3f);
    EXPECT_FLOAT_EQ(0.3f, light->GetShaderAttenuationSmoothing());
}

TEST_F(SceneTuning, BumpMaterialPathsGetAShortAlias)
{
    TuningControl tuning;
    float aliased = -1.0f, plain = -1.0f;
    // The alias uses the text between the prefix and the next underscore, so "Bump_Steel_01" is
    // reached as BumpMaterials.Steel.
    tuning.Bind("Scene.Materials.Bump_Steel_01.Gloss", [&](float v) { aliased = v; });
    tuning.Bind("Scene.Materials.bump_Steel.Gloss", [&](float v) { plain = v; });
    // The scene holds no materials here, so the aliases can come only from paths already in the
    // tuning object. The bindings above have to be made first.
    m_pScene->BindMaterialTuning("Scene.", &tuning);
    Change(tuning, "BumpMaterials.Steel.Gloss", 0.75f);
    EXPECT_FLOAT_EQ(0.75f, aliased);
    // No underscore after the text that follows the prefix: no alias.
    EXPECT_NE(0.75f, plain);
}

TEST_F(SceneTuning, ShippedTuningFileColoursTheSceneLight)
{
    TuningControl tuning;
    // The file is read before the light is bound. Values already present then win and are pushed
    // into the light, which is why no Change call is needed.
    ASSERT_TRUE(tuning.LoadFile("Tuning.txt", 2));
    Light* sun = new Light("Light_sun01");
    m_pScene->AddObject(sun);
    m_pScene->BindTuning(&tuning, "Scene.");
    // These numbers come from Tuning.txt and have to follow it when the light's colour there is
    // edited.
    EXPECT_FLOAT_EQ(0.96f, sun->GetLight().Diffuse.g);
    EXPECT_FLOAT_EQ(0.88f, sun->GetLight().Specular.b);
    EXPECT_TRUE(sun->IsEnabled());
}

// --- Octree over loaded objects -------------------------------------------------------------

TEST_F(SceneLoading, OctreeCollectsOnlyStaticGeometryAndCullsByBoxes)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Plain");
    AddQuad(&pack, "Plate", "", "Plain", 10.0f);
    AddQuad(&pack, "FarPlate", "", "Plain", 10.0f, D3DXVECTOR3(5000, 5000, 0));
    AddQuad(&pack, "Moving", "", "Plain", 10.0f);
    AddQuad(&pack, "bb_Leaf", "", "Plain", 10.0f);
    // Wheel differs from Plate only in having a parent other than the root, and that alone keeps
    // it out of the octree, since a parent may move it.
    AddNode(&pack, "Carrier", "");
    AddQuad(&pack, "Wheel", "Carrier", "Plain", 10.0f);
    LoadPack(pack, "octree.SSS");

    COctreeManager* octree = m_pScene->GetOctreeManager();
    EXPECT_EQ(0, m_pScene->GetOctreeCulledCount());
    // Exclusions are read while the octree is built, so they must be set before BuildOctree.
    m_pScene->AddExcludedStaticObject("Moving");
    m_pScene->BuildOctree(OctreeTypeOctree, 2);

    std::set<std::string> statics;
    for (const StaticObject* record : octree->GetStaticObjects())
        statics.insert(record->object->Object::GetName());
    EXPECT_EQ(statics, (std::set<std::string>{"FarPlate", "Plate"}));
    EXPECT_TRUE(m_pScene->FindGeomObject("Plate")->IsStatic());
    EXPECT_FALSE(m_pScene->FindGeomObject("Moving")->IsStatic());
    EXPECT_FALSE(m_pScene->FindGeomObject("bb_Leaf")->IsStatic());
    EXPECT_FALSE(m_pScene->FindGeomObject("Wheel")->IsStatic());

    // A view around the origin only: the far plate is culled, the near one kept.
    auto planes = SceneTest::BoxFrustum(D3DXVECTOR3(-100, -100, -100), D3DXVECTOR3(100, 100, 100));
    octree->TestFrustum(planes.data());
    EXPECT_TRUE(m_pScene->FindGeomObject("FarPlate")->IsCulledByOctree());
    EXPECT_FALSE(m_pScene->FindGeomObject("Plate")->IsCulledByOctree());
    EXPECT_EQ(1, m_pScene->GetOctreeCulledCount());

    // Taking an object out also clears its culled flag. Otherwise it would stay hidden for good,
    // because the octree no longer tests it.
    m_pScene->RemoveStaticObject(m_pScene->FindGeomObject("FarPlate"));
    EXPECT_FALSE(m_pScene->FindGeomObject("FarPlate")->IsCulledByOctree());
    EXPECT_EQ(1u, octree->GetStaticObjects().size());
    // Carrier was never in the octree, so removing it must change nothing.
    m_pScene->RemoveStaticObject(m_pScene->FindObject("Carrier", OBJECT_TYPE_ANY));
    EXPECT_EQ(1u, octree->GetStaticObjects().size());
}

TEST_F(SceneLoading, OccluderHidesWhatLiesBehindItFromTheSceneCamera)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Plain");
    AddCamera(&pack, "Eye", "", D3DXVECTOR3(0, 0, 100));
    AddQuad(&pack, "WallOccluder", "", "Plain", 40.0f, D3DXVECTOR3(0, 0, 50));
    AddQuad(&pack, "Hidden", "", "Plain", 10.0f, D3DXVECTOR3(0, 0, 0));
    // Seen from z = 100, the line to this plate at x = 60, z = 0 crosses the wall's plane at z =
    // 50 at x = 30, beyond the wall's edge. The line to Hidden passes through its middle.
    AddQuad(&pack, "Beside", "", "Plain", 10.0f, D3DXVECTOR3(60, 0, 0));
    LoadPack(pack, "occlusion.SSS");
    ASSERT_NE(nullptr, m_pScene->GetCurrentCamera());
    // The occluder volumes depend on the camera and are made during Update, so the queries below
    // make sense only after it.
    m_pScene->Update();

    COccluderManager* occluders = m_pScene->GetOccluderManager();
    EXPECT_TRUE(occluders->IsActive());
    EXPECT_EQ(m_pScene->GetCurrentCamera(), occluders->GetCamera());
    ASSERT_EQ(1u, occluders->GetVolumes().size());
    GeomObject* hidden = m_pScene->FindGeomObject("Hidden");
    GeomObject* beside = m_pScene->FindGeomObject("Beside");
    EXPECT_TRUE(occluders->IsBoxOccluded(hidden->GetWorldBoundsMin(false), hidden->GetWorldBoundsMax(false)));
    EXPECT_FALSE(occluders->IsBoxOccluded(beside->GetWorldBoundsMin(false), beside->GetWorldBoundsMax(false)));

    // With occlusion off the same box counts as visible, so callers can go on asking without
    // checking the switch themselves.
    m_pScene->DisableOcclusion();
    EXPECT_FALSE(occluders->IsBoxOccluded(hidden->GetWorldBoundsMin(false), hidden->GetWorldBoundsMax(false)));
}

TEST_F(SceneLoading, TexturesMissingElsewhereComeFromTheFolderBesideThePack)
{
    MakeEmptyTestFolder("textured.textures");
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                        nullptr));
    ASSERT_EQ(S_OK, D3DXSaveTextureToFileA("textured.textures/folder-only.bmp", D3DXIFF_BMP, texture, nullptr));
    // Only the saved file is needed from here on; the texture was just a means of producing a
    // valid image.
    texture->Release();

    ScenePack::Scene pack;
    ScenePack::TextureMap* map = AddMaterial(&pack, "Painted")->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("folder-only.bmp");
    // The control case: it proves that a texture found nowhere does produce the log line, so the
    // absence of that line for the other file means something.
    ScenePack::TextureMap* missing = AddMaterial(&pack, "Unpainted")->add_texturemap();
    missing->set_typename_("Diffuse");
    missing->set_texcoordchannel(0);
    missing->add_texture("nowhere.bmp");
    LogWatch log;
    LoadPack(pack, "textured.SSS");
    EXPECT_EQ(std::string::npos, log.Text().find("FAILED to find and load texture: folder-only.bmp"));
    EXPECT_NE(std::string::npos, log.Text().find("FAILED to find and load texture: nowhere.bmp"));
}

TEST_F(SceneLoading, GenericRenderSortsTheQueueAndDrawsEveryPart)
{
    ScenePack::Scene pack;
    AddMaterial(&pack, "Plain");
    AddCamera(&pack, "Eye", "");
    AddQuad(&pack, "Near", "", "Plain", 10.0f, D3DXVECTOR3(0, 0, 20));
    AddQuad(&pack, "Far", "", "Plain", 10.0f, D3DXVECTOR3(0, 0, -20));
    LoadPack(pack, "render.SSS");
    IDirect3DDevice9* device = m_Device.GetDevice();
    // Direct3D 9 accepts draw calls only between BeginScene and EndScene, and Render leaves that
    // pair to its caller.
    ASSERT_EQ(S_OK, device->BeginScene());
    m_pScene->Render();
    EXPECT_EQ(S_OK, device->EndScene());
    const auto& queue = m_pScene->GetRenderQueue();
    ASSERT_EQ(2u, queue.size());
    EXPECT_TRUE(std::is_sorted(queue.begin(), queue.end(), RenderQueue::DrawsBefore));
    // The free function returns the camera applied last, so this shows that Render applied the
    // scene's own.
    EXPECT_EQ(m_pScene->GetCurrentCamera(), GetCurrentCamera());

    // Removal has to clear the render queue as well as the registry; a part left in the queue
    // would refer to an object the scene no longer has.
    m_pScene->RemoveObject(m_pScene->FindGeomObject("Near"));
    EXPECT_EQ(1u, m_pScene->GetRenderQueue().size());
    EXPECT_EQ(nullptr, m_pScene->FindGeomObject("Near"));
}

TEST_F(SceneLoading, ControlledCameraTakesOverFromTheCurrentOne)
{
    ScenePack::Scene pack;
    AddCamera(&pack, "Eye", "");
    LoadPack(pack, "controlled.SSS");
    Camera* authored = m_pScene->GetCurrentCamera();
    ASSERT_NE(nullptr, authored);
    m_pScene->UseControlledCamera();
    ASSERT_NE(nullptr, CControlledCamera::GetInstance());
    EXPECT_EQ(CControlledCamera::GetInstance(), m_pScene->GetCurrentCamera());
    // Choosing the camera does not yet show that it is in use; after Update it is also the one
    // applied last.
    m_pScene->Update();
    EXPECT_EQ(m_pScene->GetCurrentCamera(), GetCurrentCamera());
    // The scene goes back to the pack's camera before the shared instance is given up, so it is
    // not left pointing at it. Saving is switched off while GetInstance can still reach the
    // camera, which keeps the test from writing its settings.
    m_pScene->SetCurrentCamera(authored);
    CControlledCamera::GetInstance()->SetSaveOnDestruction(false);
    CControlledCamera::SetInstance(nullptr);
}
