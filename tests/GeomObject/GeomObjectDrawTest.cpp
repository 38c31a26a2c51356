// Geometry objects on a real device under Wine: what RenderPart draws and
// sends to the device, light switching, picking, debug drawing and the
// render queue over real parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueue.h"
#include "Engine/RenderStateManager.h"
#include "GeomObjectTestSupport.h"
#include "RecordingDevice.h"
#include "SceneMeshLinks.h"
#include "TestDevice.h"

using namespace GeomTest;

namespace
{
// The target is square, which fits the aspect ratio of 1 used by the cameras here, and pixel 32 is
// its centre.
constexpr UINT kSize = 64;
constexpr uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlack = 0xff000000;

// One device serves the whole suite, while each test gets a fresh recorder around it. The
// render-state manager is a singleton that outlives each test, so tests that leave lights or a
// light manager in it must clear them themselves.
class GeomObjectDrawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The result is stored rather than asserted here, so that SetUp can stop each test with
        // the device's own error text.
        s_pDevice = new TestCommon::CTestDevice();
        s_hr = s_pDevice->Create(kSize, kSize);
    }
    static void TearDownTestSuite()
    {
        // The manager must drop the device before it is deleted.
        CRenderStateManager::Instance()->SetDevice(nullptr);
        delete s_pDevice;
        s_pDevice = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(s_hr, S_OK) << s_pDevice->GetError();
        m_pRecorder = std::make_unique<CRecordingDevice>(s_pDevice->GetDevice());
        // From here on, states set through the manager pass through the recorder, including the
        // ones below; tests that count calls therefore clear the list first.
        Manager()->SetDevice(m_pRecorder.get());
        // A camera at z = -10 looking along +z with a 90 degree view.
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // With a 90 degree view, the half width seen at distance d is d. At z = 0 that is 10 units
        // over 32 pixels, or 3.2 pixels per unit, so a quad from -1 to 1 covers about pixels 29 to
        // 35.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
        Manager()->SetTransform(D3DTS_VIEW, &view);
        Manager()->SetTransform(D3DTS_PROJECTION, &projection);
        Manager()->SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Without a depth test, whatever is drawn later covers what was drawn before, so pixels
        // reveal the drawing order.
        Manager()->SetRenderState(D3DRS_ZENABLE, FALSE);
        // The vertex colour and its alpha, untextured.
        Manager()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Manager()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Manager()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    void TearDown() override
    {
        // Puts the real device back before the recorder is destroyed, so the manager does not keep
        // a pointer to it.
        Manager()->SetDevice(s_pDevice->GetDevice());
        m_pRecorder.reset();
    }

    static CRenderStateManager* Manager() { return CRenderStateManager::Instance(); }
    IDirect3DDevice9* Device() { return m_pRecorder.get(); }

    // Built from quads; the meshes draw without material or frustum test.
    std::unique_ptr<GeomObject> Make(const char* name, const std::vector<Quad>& quads)
    {
        auto object = std::make_unique<GeomObject>(MakeObject(name, quads), nullptr);
        for (unsigned i = 0; i < object->GetPartCount(); ++i)
        {
            object->GetMesh(i)->EnableMaterial(false);
            object->GetMesh(i)->SetCullingEnabled(false);
        }
        return object;
    }

    // Clearing and scene calls go straight to the real device; RenderPart gets the recorder, so
    // the recorded calls are those made while drawing parts.
    TestCommon::CPixels Draw(const std::vector<GeomObject*>& objects)
    {
        IDirect3DDevice9* device = s_pDevice->GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        device->BeginScene();
        // An object with no parts still gets one call with part 0, which is how the debug drawing
        // of an empty object is reached.
        for (GeomObject* object : objects)
            for (unsigned part = 0; part < std::max(1u, object->GetPartCount()); ++part)
                object->RenderPart(Device(), part);
        device->EndScene();
        TestCommon::CPixels pixels;
        EXPECT_EQ(TestCommon::ReadBackBuffer(device, pixels), S_OK);
        return pixels;
    }

    // Lists the states in the inclusive range in the order they were first sent, each one once.
    std::vector<DWORD> StatesSent(DWORD first, DWORD last)
    {
        std::vector<DWORD> states;
        for (const TDeviceCall& call : m_pRecorder->m_Calls)
            if (call.strKind == "RS" && call.dwA >= first && call.dwA <= last &&
                std::find(states.begin(), states.end(), call.dwA) == states.end())
                states.push_back(call.dwA);
        return states;
    }

    static TestCommon::CTestDevice* s_pDevice;
    static HRESULT s_hr;
    std::unique_ptr<CRecordingDevice> m_pRecorder;
};
TestCommon::CTestDevice* GeomObjectDrawTest::s_pDevice = nullptr;
HRESULT GeomObjectDrawTest::s_hr = E_FAIL;

// Leaves room for rounding in blending and rasterising.
bool Near(uint32_t a, uint32_t b)
{
    return TestCommon::ColorNear(a, b, 8);
}
}  // namespace

TEST_F(GeomObjectDrawTest, DrawsItsPartsWhereTheWorldMatrixPutsThem)
{
    auto object = Make("Quad", {{-1, -1, 1, 1, 0, kRed}});
    TestCommon::CPixels pixels = Draw({object.get()});
    EXPECT_TRUE(Near(pixels.At(32, 32), kRed)) << TestCommon::ColorText(pixels.At(32, 32));
    EXPECT_TRUE(Near(pixels.At(5, 5), kBlack));
    // The object stays current after RenderPart has returned.
    EXPECT_EQ(GeomObject::GetCurrentObject(), object.get());

    // Moved 5 units right: a quarter of the view further.
    D3DXMATRIX world;
    // 5 units at 3.2 pixels each are 16 pixels, which moves the centre from 32 to 48.
    D3DXMatrixTranslation(&world, 5, 0, 0);
    object->SetWorldMatrix(world);
    pixels = Draw({object.get()});
    EXPECT_TRUE(Near(pixels.At(32, 32), kBlack));
    EXPECT_TRUE(Near(pixels.At(48, 32), kRed)) << TestCommon::ColorText(pixels.At(48, 32));
    // The world transform stays set after the call.
    EXPECT_EQ(*Manager()->GetTransform(D3DTS_WORLD), world);
}

TEST_F(GeomObjectDrawTest, HiddenAndOctreeCulledObjectsDrawNothing)
{
    auto object = Make("Quad", {{-1, -1, 1, 1, 0, kRed}});
    object->SetVisible(false, false);
    EXPECT_TRUE(Near(Draw({object.get()}).At(32, 32), kBlack));

    object->SetVisible(true, false);
    // Visible again, so the octree mark alone must keep it from being drawn.
    object->SetCulledByOctree(true);
    EXPECT_TRUE(Near(Draw({object.get()}).At(32, 32), kBlack));

    // Exempt from octree culling: drawn although marked culled.
    object->SetOctreeCullable(false);
    EXPECT_TRUE(Near(Draw({object.get()}).At(32, 32), kRed));
}

TEST_F(GeomObjectDrawTest, OverridesReachTheDeviceInTheirOrderAndArePutBack)
{
    auto object = Make("Overrides", {{-1, -1, 1, 1, 0, kRed}});
    object->SetZWriteEnable(0);
    object->SetAmbient(0x00112233);
    object->SetSrcBlendToDestColor();
    object->SetDestBlendToSrcColor();
    object->SetFogColor(0x00445566);
    object->EnableAlphaTest();
    object->SetFogEnable(true);
    object->SetDepthBias(0.25f);
    object->SetAlphaBlend(true);
    object->SetFogDensity(0.5f);
    object->SetRenderState(D3DRS_TEXTUREFACTOR, 0x01020304);
    // Float states are passed as the bits of the float; 0x3f000000 is 0.5f.
    object->SetRenderState(D3DRS_FOGSTART, 0x3f000000);
    // Read rather than assumed, since the value the manager holds at this point is not set by this
    // test.
    const DWORD ambientBefore = Manager()->GetRenderState(D3DRS_AMBIENT);

    m_pRecorder->m_Calls.clear();
    Draw({object.get()});
    // The order is part of what is tested. The last two were set through SetRenderState the other
    // way round, yet D3DRS_FOGSTART (36) is expected before D3DRS_TEXTUREFACTOR (60).
    const std::vector<DWORD> expected = {D3DRS_ZWRITEENABLE,    D3DRS_AMBIENT,
                                         D3DRS_SRCBLEND,        D3DRS_DESTBLEND,
                                         D3DRS_FOGCOLOR,        D3DRS_ALPHATESTENABLE,
                                         D3DRS_FOGENABLE,       D3DRS_DEPTHBIAS,
                                         D3DRS_ALPHABLENDENABLE, D3DRS_FOGDENSITY,
                                         D3DRS_FOGSTART,        D3DRS_TEXTUREFACTOR};
    // Keeps the first sending of each state. Putting the old values back sends the same states
    // again, and those repeats would spoil the comparison.
    std::vector<DWORD> sent;
    for (const TDeviceCall& call : m_pRecorder->m_Calls)
        if (call.strKind == "RS" &&
            std::find(expected.begin(), expected.end(), call.dwA) != expected.end() &&
            std::find(sent.begin(), sent.end(), call.dwA) == sent.end())
            sent.push_back(call.dwA);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_AMBIENT), ambientBefore);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
}

TEST_F(GeomObjectDrawTest, ExcludedLightsAreSwitchedOffForTheDrawAndBackOnAfter)
{
    auto object = Make("Shadowed", {{-1, -1, 1, 1, 0, kRed}});
    Light slotted("Slotted"), beyond("Beyond"), dark("Dark");
    slotted.Enable();
    slotted.SetDeviceIndex(2);
    beyond.Enable();
    beyond.SetDeviceIndex(8);  // holds no device slot
    dark.SetDeviceIndex(3);    // disabled: not touched
    object->AddExcludedLight(&slotted);
    object->AddExcludedLight(&beyond);
    object->AddExcludedLight(&dark);
    // With the range test off, the exclusion list is the one remaining reason to switch a light.
    object->SetLightRangeTest(false);
    // The slot has to be on beforehand for the draw to have something to switch off and restore.
    Manager()->LightEnable(2, TRUE);

    m_pRecorder->m_Calls.clear();
    Draw({object.get()});
    std::vector<std::pair<DWORD, DWORD>> switched;
    for (const TDeviceCall& call : m_pRecorder->m_Calls)
        if (call.strKind == "LIGHTENABLE")
            switched.emplace_back(call.dwA, call.dwValue);
    // Exact equality also shows that slots 8 and 3 were never sent.
    EXPECT_EQ(switched, (std::vector<std::pair<DWORD, DWORD>>{{2, FALSE}, {2, TRUE}}));
    EXPECT_TRUE(Manager()->IsLightEnabled(2));
    // The manager is shared with later tests, so the slot is not left on.
    Manager()->LightEnable(2, FALSE);
}

TEST_F(GeomObjectDrawTest, LightsOutOfRangeAreSwitchedOffWhenEveryMaterialIsLitPerLight)
{
    auto object = Make("Ranged", {{-1, -1, 1, 1, 0, kRed}});
    ASSERT_NE(object->GetMesh(0)->GetMaterial(), nullptr);
    // The range test applies when the materials are lit per light; the object has a single mesh,
    // so this one setting covers all of them.
    object->GetMesh(0)->GetMaterial()->GetMaterialEffect().EnablePerLightLighting();

    Light nearLight("NearLight"), farLight("FarLight");
    for (Light* light : {&nearLight, &farLight})
    {
        light->Enable();
        light->SetRange(10.0f);
    }
    D3DXMATRIX at;
    // With a range of 10, a light 1000 units away cannot reach the quad at the origin, while the
    // near light, left unmoved, can.
    D3DXMatrixTranslation(&at, 1000, 0, 0);
    farLight.SetWorldMatrix(at);
    CLightManager lights;
    lights.AddLight(&nearLight, true);
    lights.AddLight(&farLight, true);
    lights.Update();
    ASSERT_EQ(Manager()->GetLightManager(), &lights);
    // Read after Update, since the slot is taken from the light's state at that point.
    const DWORD farSlot = static_cast<DWORD>(farLight.GetDeviceIndex());

    m_pRecorder->m_Calls.clear();
    Draw({object.get()});
    std::vector<std::pair<DWORD, DWORD>> switched;
    for (const TDeviceCall& call : m_pRecorder->m_Calls)
        if (call.strKind == "LIGHTENABLE")
            switched.emplace_back(call.dwA, call.dwValue);
    // The pair names the far light's slot alone, so the near light stayed on throughout.
    EXPECT_EQ(switched, (std::vector<std::pair<DWORD, DWORD>>{{farSlot, FALSE}, {farSlot, TRUE}}));

    // Without the range test nothing is switched.
    object->SetLightRangeTest(false);
    m_pRecorder->m_Calls.clear();
    Draw({object.get()});
    EXPECT_EQ(m_pRecorder->Count("LIGHTENABLE"), 0u);
    // lights is a local variable, so the manager must not keep pointing to it after the test.
    Manager()->SetLightManager(nullptr);
}

TEST_F(GeomObjectDrawTest, AnObjectWithoutMeshesStillDrawsItsDebugInformation)
{
    GeomObject empty("Empty");
    CDebugLineMesh& lines = CDebugInfo::Instance()->GetLines();
    // The line mesh belongs to a singleton and may already hold lines from elsewhere, so the tests
    // compare differences and not totals.
    const int before = lines.GetPrimitiveCount();
    empty.SetDebugFlags(GeomObject::kDebugAxes | GeomObject::kDebugBox);
    Draw({&empty});
    // Three axes; no box, since there is none.
    EXPECT_EQ(lines.GetPrimitiveCount() - before, 3);

    auto quad = Make("Boxed", {{-1, -1, 1, 1, 0, kRed}});
    quad->SetDebugFlags(GeomObject::kDebugBox);
    const int withBox = lines.GetPrimitiveCount();
    EXPECT_TRUE(Near(Draw({quad.get()}).At(32, 32), kRed));
    // A box has 12 edges, each one line.
    EXPECT_EQ(lines.GetPrimitiveCount() - withBox, 12);
}

TEST_F(GeomObjectDrawTest, TheNameLabelIsDrawnOnceWithPartZero)
{
    auto object = Make("Labelled", {{-1, -1, 1, 1, 0, kRed}, {-1, -1, 1, 1, 1, kGreen}});
    object->SetDebugFlags(GeomObject::kDebugLabel);
    CachedText& texts = CDebugInfo::Instance()->GetOverlayBatch();
    const size_t before = texts.GetEntries().size();
    // Draw calls RenderPart for both parts, so a label added with each would raise the count by
    // two.
    Draw({object.get()});
    EXPECT_EQ(texts.GetEntries().size() - before, 1u);
}

TEST_F(GeomObjectDrawTest, PickReportsTheFirstMeshHitAndIntersectRayTheNearest)
{
    // Mesh 0 lies behind mesh 1 as seen from the camera.
    auto object = Make("Stack", {{-1, -1, 1, 1, 5, kRed}, {-1, -1, 1, 1, 0, kGreen}});
    float distance = 0.0f;
    ASSERT_TRUE(object->Pick(32, 32, &distance));
    // Mesh 0 at z = 5 is 15 units from the eye at z = -10. The nearer mesh 1 would give 10, so
    // this shows that Pick stops at the first mesh in index order that is hit. The tolerance
    // allows for the pixel's ray not running exactly along the axis.
    EXPECT_NEAR(distance, 15.0f, 0.1f);
    // The distance is optional; null is accepted.
    EXPECT_TRUE(object->Pick(32, 32, nullptr));
    EXPECT_FALSE(object->Pick(2, 2, &distance));

    D3DXVECTOR3 hit(99, 99, 99);
    ASSERT_TRUE(object->IntersectRay(&hit, D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1)));
    // The same stack tested along +z gives z = 0, the surface of mesh 1, although mesh 0 is hit
    // too.
    EXPECT_NEAR(hit.z, 0.0f, 1e-4f);
    // On a miss the output keeps its old value, which a caller can rely on.
    D3DXVECTOR3 untouched(7, 7, 7);
    EXPECT_FALSE(object->IntersectRay(&untouched, D3DXVECTOR3(50, 0, -10), D3DXVECTOR3(0, 0, 1)));
    EXPECT_EQ(untouched, D3DXVECTOR3(7, 7, 7));
}

TEST_F(GeomObjectDrawTest, TheQueueDrawsRealPartsOpaqueFirst)
{
    // The transparent green quad covers the opaque red one; with alpha
    // 0x80 it blends over it, so it must be drawn last.
    auto glass = Make("Glass", {{-1, -1, 1, 1, 0, 0x8000ff00}});
    auto rock = Make("Rock", {{-2, -2, 2, 2, 1, kRed}});
    RenderQueue queue;
    // The transparent object is added first, so the right result cannot come from the order of
    // adding.
    queue.Add(glass.get());
    queue.Add(rock.get());
    glass->GetPart(0)->SetTransparent(true);
    glass->GetPart(0)->SetGroup(RenderQueueObjectPart::kTransparentGroup);

    // The helper Draw is not used because it would draw the objects in the order given; here the
    // queue must choose it.
    IDirect3DDevice9* device = s_pDevice->GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device->BeginScene();
    queue.Render();
    device->EndScene();
    TestCommon::CPixels pixels;
    ASSERT_EQ(TestCommon::ReadBackBuffer(device, pixels), S_OK);
    // Checked after Render, once the queue has put its parts in drawing order.
    EXPECT_EQ(queue.GetParts()[0], rock->GetPart(0));
    EXPECT_EQ(queue.GetParts()[1], glass->GetPart(0));
    // Alpha 0x80 is 128/255: green contributes 255 * 128/255 = 128 (80) and red keeps 255 *
    // 127/255 = 127 (7f).
    EXPECT_TRUE(Near(pixels.At(32, 32), 0xff7f8000)) << TestCommon::ColorText(pixels.At(32, 32));
    // The glass begins near row 29. The rock reaches 2 units at distance 11, about 2.9 pixels per
    // unit, so it begins near row 26 and row 27 shows it alone.
    EXPECT_TRUE(Near(pixels.At(32, 27), kRed)) << TestCommon::ColorText(pixels.At(32, 27));
    // Opaque parts on one pooled vertex buffer share a group.
    auto other = Make("Other", {{-1, -1, 1, 1, 0, kRed}});
    // This object was never in a queue, so its key and group are brought up to date by hand.
    other->GetPart(0)->UpdateSortKey();
    EXPECT_EQ(other->GetPart(0)->GetGroup(), rock->GetPart(0)->GetGroup());
    queue.Remove(glass.get());
    queue.Remove(rock.get());
    // Removing an object takes its parts out of the queue as well.
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(GeomObjectDrawTest, ScreenRectangleOfTheBoxInsideTheCameraFrustum)
{
    // A camera ten units in front of the origin along -y (the scene is
    // z-up); the object's box spans x and z from -1 to 1 and y from 0 to 2.
    Camera camera("RectCamera");
    camera.SetPosition(D3DXVECTOR3(0, -10, 0));
    camera.SetTargetPoint(D3DXVECTOR3(0, 0, 0));
    camera.SetAspect(1.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Update comes before Apply and before the matrices are read below, so that they reflect the
    // position and planes just set.
    camera.Update(&identity);
    camera.Apply(Device());
    auto object = Make("Boxed", {{-1, -1, 1, 1, 0, kRed}, {-1, -1, 1, 1, 2, kRed}});
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, -D3DX_PI / 2);  // z of the quads becomes y
    object->SetWorldMatrix(rotation);

    D3DXMATRIX viewProjection = camera.GetView() * camera.GetProjection();
    D3DXVECTOR3 corners[8];
    GeomObject::GetBoxCorners(object->GetBoxMin(), object->GetBoxMax(), rotation, corners);
    // The expected rectangle is worked out independently by projecting all eight corners and
    // taking the extremes. The start values lie far outside, so the first corner replaces them.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const D3DXVECTOR3& c : corners)
    {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &c, &viewProjection);
        // Maps -1..1 to 0..64. The y axis is turned round because rows count downwards: p.y = 1
        // becomes row 0.
        const float x = (p.x * 0.5f + 0.5f) * kSize, y = (0.5f - p.y * 0.5f) * kSize;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    float r[4] = {};
    ASSERT_TRUE(object->GetScreenRect(&camera, &r[0], &r[1], &r[2], &r[3]));
    EXPECT_NEAR(r[0], x0, 0.01f);
    EXPECT_NEAR(r[1], y0, 0.01f);
    EXPECT_NEAR(r[2], x1, 0.01f);
    EXPECT_NEAR(r[3], y1, 0.01f);
    EXPECT_LT(r[0], r[2]);
    EXPECT_LT(r[1], r[3]);

    // Half off the left edge: the rectangle is clamped to the viewport.
    D3DXMATRIX moved = rotation;
    moved._41 = -10.5f;  // x from -11.5 to -9.5; the view's left edge is at -10
    object->SetWorldMatrix(moved);
    ASSERT_TRUE(object->GetScreenRect(&camera, &r[0], &r[1], &r[2], &r[3]));
    // The unclamped left side would be negative, as that part of the box lies beyond the edge. The
    // right side stays inside, in the left half of the image.
    EXPECT_NEAR(r[0], 0.0f, 0.01f);
    EXPECT_GT(r[2], 0.0f);
    EXPECT_LT(r[2], kSize / 2.0f);

    // Behind the camera: nothing of it is inside.
    D3DXMATRIX behind = rotation;
    // The box now spans y from -30 to -28, while the camera stands at y = -10 and looks along +y.
    behind._42 = -30.0f;
    object->SetWorldMatrix(behind);
    EXPECT_FALSE(object->GetScreenRect(&camera, &r[0], &r[1], &r[2], &r[3]));
}

TEST_F(GeomObjectDrawTest, MeshesOutsideTheAppliedFrustumAreSkipped)
{
    Camera camera("CullCamera");
    camera.SetPosition(D3DXVECTOR3(0, 0, -10));
    camera.SetTargetPoint(D3DXVECTOR3(0, 0, 0));
    camera.SetAspect(1.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.Update(&identity);
    // Applying the camera is what gives the meshes a frustum to be tested against, so it has to
    // happen before the draw.
    camera.Apply(Device());
    // The meshes see their owner's world matrix through the scene's links.
    InstallSceneMeshLinks();
    auto object = Make("Culled", {{-1, -1, 1, 1, 0, kRed}});
    // Make switches this test off for its meshes, so it is turned on again here.
    object->GetMesh(0)->SetCullingEnabled(true);
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 0, 0, -50);  // behind the camera
    object->SetWorldMatrix(away);
    // Drops the calls recorded during set-up, so that what is examined below comes from this draw
    // alone.
    m_pRecorder->m_Calls.clear();
    Draw({object.get()});
    // Skipped before any override was applied.
    EXPECT_TRUE(StatesSent(D3DRS_ZWRITEENABLE, D3DRS_ZWRITEENABLE).empty());
    EXPECT_FALSE(object->GetMesh(0)->IsVisible(false));
}
