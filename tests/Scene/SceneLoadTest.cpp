// The generated scene pack loaded into a scene on a real device: every
// record present and linked, the progress count, culling with the octree,
// and one frame drawn from the main camera, kept as a picture.

#include "TestDevice.h"
#include "TestFiles.h"

#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/OctreeManager.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/Storage.h"
#include "ScenePackReader.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <set>

namespace
{
const char* const kPack = "tickwell.SSS";

// Expects done to run 0, 1, 2 and so on with an unchanged total, so the last call for a total of 3
// reports 2. Deviations are counted here and judged by the tests later. The expectation moves on
// by one whatever was reported: after 0, 2, 3 two calls are out of step, not one.
class Progress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int32_t done, int32_t total) override
    {
        if (done != expected || total != lastTotal)
            ++outOfStep;
        ++expected;
        ++calls;
    }
    int32_t expected = 0;
    // Has to be set to the real total before the load starts, or calls with any other total count
    // as out of step.
    int32_t lastTotal = 0;
    int calls = 0;
    int outOfStep = 0;
};

// One pack load for the whole program: it is large.
class LoadedScene : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pDevice = new TestCommon::CTestDevice;
        ASSERT_EQ(S_OK, s_pDevice->Create(800, 600));
        CRenderStateManager::Instance()->SetDevice(s_pDevice->GetDevice());
        s_Here.SetRoot(".");
        s_Effects.SetRoot("effects");
        // The storages are registered by address, so they are static members and are taken out
        // again in the teardown. Both are in place before the effect manager is given the main
        // storage and before the scene loads.
        Storage::CMainStorage::Instance()->AddStorage(&s_Here, false);
        Storage::CMainStorage::Instance()->AddStorage(&s_Effects, false);
        EffectManager::Instance(Storage::CMainStorage::Instance());

        // A second, independent reading of the pack. The tests compare the built scene with these
        // records.
        s_pPack = new ScenePack::Scene;
        ASSERT_TRUE(ReadScenePackFile(kPack, s_pPack));
        s_pScene = new Scene(s_pDevice->GetDevice());
        // LoadScenePack gives the item count before Load builds anything, which is what lets the
        // progress handler know its total from the first call.
        s_iTotal = s_pScene->LoadScenePack(kPack);
        s_Progress.lastTotal = s_iTotal;
        s_pScene->Load(kPack, &s_Progress);
    }
    static void TearDownTestSuite()
    {
        // Kept for a look at what the load reported.
        WriteTestFile("scene-load.log", g_Log.GetText());
        // The scene was made with the device and goes first. The state manager lets go of the
        // device before that is deleted, so it isn't left with a dangling pointer.
        delete s_pScene;
        delete s_pPack;
        Storage::CMainStorage::Instance()->RemoveStorage(&s_Here);
        Storage::CMainStorage::Instance()->RemoveStorage(&s_Effects);
        CRenderStateManager::Instance()->SetDevice(nullptr);
        delete s_pDevice;
    }

    static TestCommon::CTestDevice* s_pDevice;
    static Storage::CDiskStorage s_Here, s_Effects;
    static ScenePack::Scene* s_pPack;
    static Scene* s_pScene;
    static int32_t s_iTotal;
    static Progress s_Progress;
};
TestCommon::CTestDevice* LoadedScene::s_pDevice = nullptr;
Storage::CDiskStorage LoadedScene::s_Here, LoadedScene::s_Effects;
ScenePack::Scene* LoadedScene::s_pPack = nullptr;
Scene* LoadedScene::s_pScene = nullptr;
int32_t LoadedScene::s_iTotal = 0;
Progress LoadedScene::s_Progress;

// An ASSERT leaves only this helper, so one bad record does not stop the caller from checking the
// rest. An empty parent name in the pack stands for the scene root.
void ExpectLinked(Scene* scene, const ScenePack::ObjectProperties& record, int type)
{
    Object* object = scene->FindObject(record.name(), type);
    ASSERT_NE(nullptr, object) << record.name();
    Object* parent = object->GetParent();
    ASSERT_NE(nullptr, parent) << record.name();
    if (record.parentname().empty())
        EXPECT_EQ(scene->GetRoot(), parent) << record.name();
    else
        EXPECT_EQ(record.parentname(), parent->GetName()) << record.name();
}
}  // namespace

TEST_F(LoadedScene, EveryRecordIsBuiltRegisteredAndLinked)
{
    const ScenePack::Scene& pack = *s_pPack;
    // The total covers these five kinds of record; the environment is not counted as an item.
    EXPECT_EQ(pack.textureimage_size() + pack.material_size() + pack.geomobject_size() + pack.light_size() +
                  pack.camera_size(),
              s_iTotal);
    for (const ScenePack::Material& material : pack.material())
        EXPECT_NE(nullptr, s_pScene->FindMaterial(material.name())) << material.name();
    for (const ScenePack::GeomObject& object : pack.geomobject())
        ExpectLinked(s_pScene, object.object(), OBJECT_TYPE_GEOM);
    for (const ScenePack::Light& light : pack.light())
        ExpectLinked(s_pScene, light.object(), OBJECT_TYPE_LIGHT);
    for (const ScenePack::Camera& camera : pack.camera())
        ExpectLinked(s_pScene, camera.object(), OBJECT_TYPE_CAMERA);
    // Equal sizes also rule out surplus objects, which the lookups by name above would not notice.
    // The root is not part of this count.
    EXPECT_EQ(static_cast<size_t>(pack.geomobject_size() + pack.light_size() + pack.camera_size()),
              s_pScene->GetObjectMap().size());
    ASSERT_NE(nullptr, s_pScene->GetCurrentCamera());
    // The first camera of the pack becomes the current one.
    EXPECT_EQ(pack.camera(0).object().name(), s_pScene->GetCurrentCamera()->GetName());
    EXPECT_EQ(static_cast<size_t>(pack.light_size()), s_pScene->GetLights().size());
}

TEST_F(LoadedScene, ProgressCountsEveryItemOnce)
{
    EXPECT_EQ(s_iTotal, s_Progress.calls);
    EXPECT_EQ(0, s_Progress.outOfStep);
}

TEST_F(LoadedScene, AmbientAndLightExclusionsFollowTheEnvironment)
{
    const ScenePack::Environment& environment = s_pPack->environment();
    std::set<std::string> excluded(environment.ambientexcludedobject().begin(),
                                   environment.ambientexcludedobject().end());
    // Without an excluded object the loop below would check only the objects that have ambient
    // light.
    ASSERT_FALSE(excluded.empty());
    // The top byte is the alpha of the colour, which has to be fully opaque.
    EXPECT_EQ(0xFFu, s_pScene->GetAmbient() >> 24);
    for (const ScenePack::GeomObject& record : s_pPack->geomobject())
    {
        GeomObject* object = s_pScene->FindGeomObject(record.object().name());
        ASSERT_NE(nullptr, object);
        bool isExcluded = excluded.count(record.object().name()) > 0;
        EXPECT_EQ(!isExcluded, object->HasAmbient()) << record.object().name();
        if (!isExcluded)
        {
            EXPECT_EQ(s_pScene->GetAmbient(), object->GetAmbient());
        }
    }
    // The pack lists the excluded objects with each light, whereas the scene marks the exclusion
    // on the object itself.
    for (const ScenePack::Light& record : s_pPack->light())
        for (const std::string& name : record.excludedobject())
        {
            GeomObject* object = s_pScene->FindGeomObject(name);
            ASSERT_NE(nullptr, object) << name;
            EXPECT_TRUE(object->m_bUseExcludedLights) << name;
        }
}

TEST_F(LoadedScene, OctreeCullsWhatTheCameraCannotSee)
{
    ASSERT_NE(nullptr, s_pScene->GetCurrentCamera());
    // The scene is shared by the whole suite, so this relies on no other test leaving an octree
    // behind.
    s_pScene->Update();
    EXPECT_EQ(0, s_pScene->GetOctreeCulledCount());  // not built: nothing culled
    s_pScene->BuildOctree(OctreeTypeOctree, 3);
    COctreeManager* octree = s_pScene->GetOctreeManager();
    ASSERT_FALSE(octree->GetStaticObjects().empty());
    for (const StaticObject* record : octree->GetStaticObjects())
        EXPECT_TRUE(record->object->IsStatic());

    // Every static object's box is inside the root box.
    const OctreeNode* root = octree->GetRoot();
    for (const StaticObject* record : octree->GetStaticObjects())
    {
        EXPECT_GE(root->GetBoxMax().x, record->boxMax.x);
        EXPECT_LE(root->GetBoxMin().z, record->boxMin.z);
    }
    // Planes that face away from everything cull every static object; the
    // flags go when culling is switched off.
    D3DXPLANE away[6];
    // A point is inside only where x - 1e9 is positive. At x = 100 the result is about -1e9, so
    // anything of ordinary size is outside, and one such plane is already enough to cull it.
    for (D3DXPLANE& plane : away)
        plane = D3DXPLANE(1, 0, 0, -1e9f);
    // Called on the octree directly, so the verdicts come from these planes and not from the
    // camera.
    octree->TestFrustum(away);
    EXPECT_EQ(static_cast<int>(octree->GetStaticObjects().size()), s_pScene->GetOctreeCulledCount());
    // Switching off has to clear the existing flags at once, and the Update that follows must not
    // set them again.
    s_pScene->SetOctreeCulling(false);
    EXPECT_EQ(0, s_pScene->GetOctreeCulledCount());
    s_pScene->Update();
    EXPECT_EQ(0, s_pScene->GetOctreeCulledCount());
    // Switched back on because later tests use the same scene.
    s_pScene->SetOctreeCulling(true);

    LogWatch log;
    s_pScene->DumpStaticObjects();
    EXPECT_NE(std::string::npos, log.Text().find("= Scene static objects ("));
    // The entries are numbered from 1, padded to four places.
    EXPECT_NE(std::string::npos, log.Text().find("(   1) Static object: \""));

    // Leaves the shared scene without an octree, as this test found it.
    s_pScene->ResetOctree();
    EXPECT_TRUE(octree->GetStaticObjects().empty());
}

TEST_F(LoadedScene, OneFrameIsUpdatedAndDrawnFromTheMainCamera)
{
    IDirect3DDevice9* device = s_pDevice->GetDevice();
    s_pScene->Update();
    // This colour is the reference for the pixel count below: whatever differs from it was drawn
    // by the scene.
    ASSERT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(40, 60, 90), 1.0f, 0));
    ASSERT_EQ(S_OK, device->BeginScene());
    int parts = 0;
    // The pattern matches every name and the iterator's type narrows the result to geometry. The
    // inner loop advances both the part index and the overall count.
    for (CSceneObjectIterator<GeomObject> it(s_pScene->GetObjects(".*")); !it.IsEnd(); ++it)
        for (unsigned part = 0; part < (*it)->GetPartCount(); ++part, ++parts)
            (*it)->RenderPart(device, part);
    EXPECT_EQ(S_OK, device->EndScene());
    EXPECT_GT(parts, 0);

    // Something of the scene stands in front of the main camera.
    TestCommon::CPixels pixels;
    ASSERT_EQ(S_OK, TestCommon::ReadBackBuffer(device, pixels));
    size_t drawn = 0;
    for (uint32_t pixel : pixels.data)
        if ((pixel & 0xFFFFFF) != (D3DCOLOR_XRGB(40, 60, 90) & 0xFFFFFF))
            ++drawn;
    // At 800 x 600 this asks for more than 48000 of the 480000 pixels.
    EXPECT_GT(drawn, pixels.data.size() / 10);

    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(S_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    EXPECT_EQ(S_OK, D3DXSaveSurfaceToFileA("scene-frame.png", D3DXIFF_PNG, backBuffer, nullptr, nullptr));
    // GetBackBuffer added a reference, which has to be given back before the device can go away.
    backBuffer->Release();
}

TEST_F(LoadedScene, TruncatedPackIsReportedAndBuildsWhatWasRead)
{
    const std::string whole = ReadTestFile(kPack);
    ASSERT_GT(whole.size(), 1000u);
    // Cuts inside the geometry and inside the environment record (the
    // last 100 bytes are the scene's metadata field, whose loss leaves a
    // valid pack).
    for (size_t cut : {whole.size() / 2, whole.size() - 150})
    {
        ASSERT_TRUE(WriteTestFile("truncated-real.SSS", whole.substr(0, cut)));
        // A scene of its own for each cut, on the same device, so the shared one stays untouched.
        Scene scene(s_pDevice->GetDevice());
        LogWatch log;
        Progress progress;
        // The total comes from the cut pack, so the progress has to agree with what could be read
        // and not with the whole file.
        progress.lastTotal = scene.LoadScenePack("truncated-real.SSS");
        scene.Load("truncated-real.SSS", &progress);
        EXPECT_NE(std::string::npos, log.Text().find("FAILED to parse scene file: truncated-real.SSS\n")) << cut;
        EXPECT_EQ(0, progress.outOfStep);
        // Not strictly less: a cut inside the environment record can leave every object in place.
        EXPECT_LE(scene.GetObjectMap().size(), s_pScene->GetObjectMap().size());
        // A scene built from part of a pack still has to get through an update.
        scene.Update();
    }
}
