// The object-information overlay over the generated scene pack on a real
// device: picking what the main camera sees, cycling through the objects
// under one spot, the description of a real object, its debug drawing,
// hiding it, and the controlled camera orbiting it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Engine/DebugInfo.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/ObjectInformationOverlay.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/Storage.h"
#include "TestDevice.h"

namespace
{
// Loads one scene pack for the whole suite and checks the overlay against picks the tests make
// themselves. Before a test body runs, a frame is updated and drawn and the overlay gets the
// scene's current camera, so picks work on settled objects. Most tests then search a screen grid
// for a crowded spot, send clicks there and compare the selection, text, pixels or camera position
// with what the objects report. The vertex format test just walks the scene's meshes. Device,
// scene and overlay are shared, so the selection is dropped after each test.
const char* const kPack = "tickwell.SSS";
constexpr UINT kWidth = 800, kHeight = 600;

class NoProgress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int32_t, int32_t) override {}
};

// One answer to a pick. The object belongs to the scene, so a hit must not outlive it.
struct SHit
{
    float fDistance;
    GeomObject* pObject;
};

class ObjectInformationScene : public ::testing::Test
{
protected:
    // The order matters: the device must exist before the render state manager and the scene
    // receive it, and both storages are registered before the effect manager and the pack loader
    // read from them. If Create fails, the assertion returns at once and s_pScene stays null,
    // which SetUp checks.
    static void SetUpTestSuite()
    {
        s_pDevice = new TestCommon::CTestDevice;
        ASSERT_EQ(S_OK, s_pDevice->Create(kWidth, kHeight)) << s_pDevice->GetError();
        CRenderStateManager::Instance()->SetDevice(s_pDevice->GetDevice());
        s_Here.SetRoot(".");
        s_Effects.SetRoot("effects");
        Storage::CMainStorage::Instance()->AddStorage(&s_Here, false);
        Storage::CMainStorage::Instance()->AddStorage(&s_Effects, false);
        EffectManager::Instance(Storage::CMainStorage::Instance());
        s_pScene = new Scene(s_pDevice->GetDevice());
        s_pScene->LoadScenePack(kPack);
        NoProgress progress;
        s_pScene->Load(kPack, &progress);
        ObjectInformationOverlay::Instance()->ReloadFont();
    }
    // Goes from user to provider: the scene is deleted while its storages and device still exist,
    // and the render state manager lets go of the device before that is deleted.
    static void TearDownTestSuite()
    {
        delete s_pScene;
        s_pScene = nullptr;
        Storage::CMainStorage::Instance()->RemoveStorage(&s_Here);
        Storage::CMainStorage::Instance()->RemoveStorage(&s_Effects);
        CRenderStateManager::Instance()->SetDevice(nullptr);
        delete s_pDevice;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_pScene);
        ASSERT_NE(nullptr, s_pScene->GetCurrentCamera());
        // One frame as the application draws it: the camera applied and
        // every part drawn, which also settles the meshes' frustum results.
        DrawFrame();
        Overlay()->SetCamera(s_pScene->GetCurrentCamera());
    }
    // The overlay is a singleton that outlives the test. A selection left behind would make the
    // next test's first click continue a cycle instead of starting with the nearest object.
    void TearDown() override { Overlay()->SetSelected(nullptr); }

    static ObjectInformationOverlay* Overlay() { return ObjectInformationOverlay::Instance(); }
    static IDirect3DDevice9* Device() { return s_pDevice->GetDevice(); }

    // The frame is not presented, so the back buffer can still be read or drawn over afterwards.
    static void DrawFrame()
    {
        s_pScene->Update();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
        Device()->BeginScene();
        for (CSceneObjectIterator<GeomObject> it(s_pScene->GetObjects(".*")); !it.IsEnd(); ++it)
            for (unsigned part = 0; part < (*it)->GetPartCount(); ++part)
                (*it)->RenderPart(Device(), part);
        Device()->EndScene();
    }

    // What a pick at (x, y) finds, nearest first (equal distances in
    // registry order), asking every object itself.
    static std::vector<SHit> HitsAt(int x, int y)
    {
        std::vector<SHit> hits;
        for (CObjectInformation* info : ObjectInformationOverlay::GetObjects())
        {
            float distance = 0.0f;
            // Disabled objects and hits at distance zero or less do not count. The distance is set
            // to zero for each object, so one that reports a pick without writing a distance is
            // left out too.
            if (info->m_bEnabled && info->Pick(unsigned(x), unsigned(y), &distance) && distance > 0.0f)
                hits.push_back({distance, dynamic_cast<GeomObject*>(info)});
        }
        // A plain sort could swap objects at equal distance, and the click test would then expect
        // another order than the registry's.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const SHit& a, const SHit& b) { return a.fDistance < b.fDistance; });
        return hits;
    }

    // The spot of a 40-pixel grid with the most objects under it.
    static POINT BusiestSpot(size_t* count)
    {
        // With nothing under any grid point the result stays (-1, -1) and the count 0, so callers
        // check the count or the selection before going on.
        POINT best = {-1, -1};
        *count = 0;
        // Starting half a cell in, the grid has 20 columns (20 to 780) and 15 rows (20 to 580),
        // which makes 300 spots with a pick on the enabled objects at each.
        for (int y = 20; y < int(kHeight); y += 40)
            for (int x = 20; x < int(kWidth); x += 40)
            {
                const size_t n = HitsAt(x, y).size();
                // The strict comparison keeps the first of several equally busy spots, so repeated
                // searches of an unchanged scene agree.
                if (n > *count)
                {
                    *count = n;
                    best = {x, y};
                }
            }
        return best;
    }

    static TestCommon::CTestDevice* s_pDevice;
    static Storage::CDiskStorage s_Here, s_Effects;
    static Scene* s_pScene;
};
TestCommon::CTestDevice* ObjectInformationScene::s_pDevice = nullptr;
Storage::CDiskStorage ObjectInformationScene::s_Here, ObjectInformationScene::s_Effects;
Scene* ObjectInformationScene::s_pScene = nullptr;
}  // namespace

TEST_F(ObjectInformationScene, ClicksCycleThroughTheObjectsUnderOneSpot)
{
    size_t count = 0;
    const POINT spot = BusiestSpot(&count);
    // With a single object every click would select the same one and the cycle would prove
    // nothing.
    ASSERT_GE(count, 2u) << "the main camera should see objects in front of each other";
    const std::vector<SHit> hits = HitsAt(spot.x, spot.y);

    // Runs one click past the last hit to see the wrap: with three hits, clicks 0, 1, 2 and 3
    // expect hits 0, 1, 2 and 0.
    for (size_t click = 0; click <= hits.size(); ++click)
    {
        Overlay()->HandleClick(0, spot.x, spot.y);
        GeomObject* expected = hits[click % hits.size()].pObject;
        ASSERT_EQ(expected, Overlay()->GetSelected())
            << "click " << click << " at " << spot.x << ", " << spot.y << ": expected "
            << static_cast<Object*>(expected)->GetName();
        // Masking first means other debug flags on the object do not matter, while every bit of
        // kDebugAll has to be set.
        EXPECT_EQ(GeomObject::kDebugAll, expected->GetDebugFlags() & GeomObject::kDebugAll);
    }
}

TEST_F(ObjectInformationScene, DescribesAPickedObject)
{
    size_t count = 0;
    const POINT spot = BusiestSpot(&count);
    ASSERT_GE(count, 1u);
    Overlay()->HandleClick(0, spot.x, spot.y);
    GeomObject* selected = Overlay()->GetSelected();
    ASSERT_NE(nullptr, selected);

    CDebugInfo* debug = CDebugInfo::Instance();
    // Empties the console so that the lines read below come from DrawInformation alone. They are
    // copied before the second Reset clears them.
    debug->Reset();
    Overlay()->DrawInformation();
    const std::vector<std::string> lines(debug->GetConsoleLines().begin(), debug->GetConsoleLines().end());
    debug->Reset();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Object: " + static_cast<Object*>(selected)->GetName(), lines[0]);
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                  // Searching backwards from position 0 can match only at the start, which makes
                  // this a prefix test.
                  return line.rfind("Distance from camera: ", 0) == 0;
              }));
    // Every mesh opens with its counts and material and closes with "]".
    size_t meshes = 0, closings = 0;
    for (const std::string& line : lines)
    {
        if (line.rfind("Mesh ", 0) == 0)
            ++meshes;
        if (!line.empty() && line.back() == ']')
            ++closings;
    }
    EXPECT_EQ(selected->GetPartCount(), meshes);
    EXPECT_EQ(selected->GetPartCount(), closings);
    Mesh* mesh = selected->GetMesh(0);
    ASSERT_NE(nullptr, mesh);
    // A mesh may have no material, and the check is then skipped. Otherwise the name is expected
    // on the seventh line, so a line added ahead of it in the description moves this index.
    if (Material* material = mesh->GetMaterial())
    {
        EXPECT_NE(std::string::npos, lines[6].find("   material: " + material->GetName())) << lines[6];
    }
}

TEST_F(ObjectInformationScene, TheSelectionDrawsItsDebugGraphics)
{
    // Counts the pixels lit by debug graphics alone. DrawFrame queues them, the clear then wipes
    // the scene from the back buffer but not the queue, and Draw puts just the queue on black. The
    // colour mask ignores alpha, and the last Reset keeps this queue out of the next count.
    auto debugPixels = [&]() {
        CDebugInfo* debug = CDebugInfo::Instance();
        debug->Reset();
        DrawFrame();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
        Device()->BeginScene();
        debug->Draw();
        Device()->EndScene();
        debug->Reset();
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(Device(), pixels));
        size_t lit = 0;
        for (uint32_t pixel : pixels.data)
            if ((pixel & 0xffffff) != 0)
                ++lit;
        return lit;
    };
    // The count without a selection need not be zero, so later counts are compared with it.
    const size_t before = debugPixels();
    size_t count = 0;
    const POINT spot = BusiestSpot(&count);
    Overlay()->HandleClick(0, spot.x, spot.y);
    ASSERT_NE(nullptr, Overlay()->GetSelected());
    EXPECT_GT(debugPixels(), before + 20);
    Overlay()->SetSelected(nullptr);
    // Exact equality shows that deselecting removes all the graphics the selection added.
    EXPECT_EQ(before, debugPixels());
}

TEST_F(ObjectInformationScene, RightClickHidesThePickedObjectUntilTheNext)
{
    size_t count = 0;
    const POINT spot = BusiestSpot(&count);
    Overlay()->HandleClick(0, spot.x, spot.y);
    GeomObject* selected = Overlay()->GetSelected();
    ASSERT_NE(nullptr, selected);
    ASSERT_TRUE(selected->IsVisible());
    // Button 1 hides what button 0 selected. The second right click on the same spot must bring
    // this object back.
    Overlay()->HandleClick(1, spot.x, spot.y);
    EXPECT_FALSE(selected->IsVisible());
    // Hiding has to reach the geometry children as well; children of other types are not checked.
    for (Object* child : selected->GetChildren())
        if (child->GetType() == OBJECT_TYPE_GEOM)
        {
            EXPECT_FALSE(child->IsVisible()) << child->GetName();
        }
    Overlay()->HandleClick(1, spot.x, spot.y);
    EXPECT_TRUE(selected->IsVisible());
}

namespace
{
// Plays a middle-button drag without a real mouse: the cursor stands still and movement comes
// solely from the totals the test writes.
class CDragInput : public CControlledCamera::CInput
{
public:
    // The high bit of a key state means the key is down, so just the middle button appears held.
    SHORT GetKeyState(int key) override { return key == VK_MBUTTON ? SHORT(0x8000) : SHORT(0); }
    BOOL GetCursorPos(POINT* point) override
    {
        *point = {10, 10};
        return TRUE;
    }
    BOOL SetCursorPos(int, int) override { return TRUE; }
    BOOL GetWindowRect(HWND, RECT* rect) override
    {
        *rect = {0, 0, 640, 480};
        return TRUE;
    }
    // Hands out the member array itself, so a total changed by the test is seen at the next poll.
    const int* PollMouse() override { return m_iTotals; }
    int m_iTotals[4] = {0, 0, 0, 0};
};
}  // namespace

TEST_F(ObjectInformationScene, ControlledCameraOrbitsThePickedObject)
{
    size_t count = 0;
    const POINT spot = BusiestSpot(&count);
    Overlay()->HandleClick(0, spot.x, spot.y);
    GeomObject* selected = Overlay()->GetSelected();
    ASSERT_NE(nullptr, selected);
    const D3DXVECTOR3* centre = ObjectInformationOverlay::GetSelectedPosition();
    // Compares addresses, not coordinates: the overlay must point at the object's own world
    // position.
    ASSERT_EQ(selected->GetWorldPosition(), centre);
    // In the camera's Y-up space.
    const D3DXVECTOR3 c(centre->x, centre->z, centre->y);

    CDragInput input;
    // The camera class keeps a pointer to this local object, so it is set back to null before the
    // function ends. The inner block destroys the camera before that.
    CControlledCamera::SetInput(&input);
    {
        CControlledCamera camera;
        // Keeps the destructor from saving this test camera's state.
        camera.SetSaveOnDestruction(false);
        const D3DXVECTOR3 start = c + D3DXVECTOR3(0.0f, 0.0f, -80.0f);
        camera.SetPosition(start);
        // At 0.8 rad for 400 counts, one count turns 0.002 rad. On a circle of radius 80 the
        // straight move is 2 * 80 * sin(0.4), about 62, well over the 10 asked for below, while
        // the distance to the centre must stay 80.
        input.m_iTotals[0] = 400;  // a turn of 0.8 rad
        camera.HandleInput();
        const D3DXVECTOR3 after = camera.GetPosition();
        const D3DXVECTOR3 offset = after - c;
        EXPECT_NEAR(80.0f, D3DXVec3Length(&offset), 0.05f);
        const D3DXVECTOR3 moved = after - start;
        EXPECT_GT(D3DXVec3Length(&moved), 10.0f);
    }
    CControlledCamera::SetInput(nullptr);
}

// Meshes whose effect reads tangent frames, and skinned meshes, name their
// extra streams after the flexible vertex format.
TEST_F(ObjectInformationScene, ExtraStreamsFollowTheVertexFormat)
{
    // Counted so that the test fails if no mesh needs tangents, since the comparisons below would
    // then never see that stream.
    size_t tangentMeshes = 0;
    for (CSceneObjectIterator<GeomObject> it(s_pScene->GetObjects(".*")); !it.IsEnd(); ++it)
        for (unsigned part = 0; part < (*it)->GetPartCount(); ++part)
        {
            Mesh* mesh = (*it)->GetMesh(part);
            const std::string text = DescribeVertexFormat(mesh);
            const bool tangents = mesh->GetMaterial() && mesh->GetMaterial()->NeedsTangentFrames();
            const bool skinned = !mesh->GetSkinData().empty();
            tangentMeshes += tangents ? 1 : 0;
            EXPECT_EQ(0u, text.rfind("S: POSITION", 0)) << text;
            // Comparing two booleans checks both directions: the stream must be named when it is
            // needed and absent when it is not.
            EXPECT_EQ(tangents, text.find(" S: TANGENT BINORMAL ") != std::string::npos)
                << static_cast<Object*>(*it)->GetName() << ": " << text;
            EXPECT_EQ(skinned, text.find(" S: TEXCOORD0(3) BLENDINDICES ") != std::string::npos)
                << static_cast<Object*>(*it)->GetName() << ": " << text;
        }
    // The pack's bump-mapped materials read tangents.
    EXPECT_GT(tangentMeshes, 0u);
}
