// Geometry objects without a device: construction from pack messages,
// copies, settings, the information registry and the vertex animation with
// its timed events on a clock the test moves by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Mesh.h"
#include "GeomObjectTestSupport.h"

using namespace GeomTest;

namespace
{
// Drives GeomObject through its public calls and some of its open fields, with objects made in
// memory by MakeObject or by name alone. The timed-event tests share a fixture whose clock stands
// still until At moves it, so each update covers a known stretch of animation time and the fired
// values can be listed exactly. The other tests build their own objects and check parts, boxes,
// cloning, visibility, debug labels and blended meshes. Registered looks an object up by address
// in the global registry, which the clone and lifetime tests use.
bool Registered(const CObjectInformation* info)
{
    const auto& all = CObjectInformation::GetRegisteredObjects();
    return std::find(all.begin(), all.end(), info) != all.end();
}

// Gives each test an object with frame times 0 and 3 seconds and four events. The callback records
// the event's value and the time it was passed, so a test can tell both which events fired and
// when. Playing is left to the tests, because some of them need the object stopped or static
// first.
class TimedEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Object.GetMeshAnimationPlayer().SetParentTimer(&m_Clock);
        m_Object.GetMeshAnimationPlayer().AddFrameTime(0.0f);
        m_Object.GetMeshAnimationPlayer().AddFrameTime(3.0f);
        // The events are added out of time order on purpose of the checks below: results come back
        // in the order of adding, so 1 (at 1.0) is listed before 3 (at 0.2). The event at 5.0 lies
        // beyond the last frame time and must stay silent.
        for (auto [time, value] : {std::pair{1.0f, 1}, {2.8f, 2}, {0.2f, 3}, {5.0f, 4}})
            m_Object.AddTimedEvent(
                time,
                [this](int32_t v, GeomObject* o, float now) {
                    EXPECT_EQ(o, &m_Object);
                    m_Fired.push_back(v);
                    m_fLastTime = now;
                },
                value);
    }
    // Moves the clock to an absolute time, runs one update and returns what fired in that update
    // alone, since the record is cleared first. The stretch covered depends on the previous call,
    // so the order of calls within a test matters.
    std::vector<int32_t> At(double seconds)
    {
        m_Fired.clear();
        m_Clock.m_dTime = seconds;
        m_Object.UpdateMeshAnimation();
        return m_Fired;
    }

    // Declared before the object whose player is given its address, so the clock is destroyed
    // after the object.
    ManualClock m_Clock;
    GeomObject m_Object{"Animated"};
    std::vector<int32_t> m_Fired;
    float m_fLastTime = -1.0f;
};
}  // namespace

TEST_F(TimedEventTest, EventsFireOnceAsTheTimePassesThemAndAgainAfterTheWrap)
{
    // The range is in milliseconds while events and the clock use seconds; -1 makes the animation
    // loop without end.
    m_Object.PlayMeshAnimation(0, 3000, 0, 1.0f, -1, false);
    ASSERT_TRUE(m_Object.IsPlaying());

    EXPECT_EQ(At(1.0), (std::vector<int32_t>{1, 3}));  // 1.0 exactly on the time
    EXPECT_FLOAT_EQ(m_fLastTime, 1.0f);
    EXPECT_EQ(At(2.5), std::vector<int32_t>{});
    // 3.5 wraps to 0.5: the event after 2.5 and the one up to 0.5 fire.
    EXPECT_EQ(At(3.5), (std::vector<int32_t>{2, 3}));
    // 4.2 wraps to 1.2, so the stretch from 0.5 to 1.2 holds only the event at 1.0.
    EXPECT_EQ(At(4.2), std::vector<int32_t>{1});
}

TEST_F(TimedEventTest, AnEventExactlyAtTheCurrentTimeFiresEvenWithoutMovement)
{
    m_Object.PlayMeshAnimation(0, 3000, 0, 1.0f, -1, false);
    EXPECT_EQ(At(1.0), (std::vector<int32_t>{1, 3}));
    // The clock has not moved, yet the event at 1.0 fires again because the end of the stretch is
    // included; the one at 0.2 is already behind and does not. A callback must therefore tolerate
    // a repeat when two updates see the same time.
    EXPECT_EQ(At(1.0), std::vector<int32_t>{1});
}

TEST_F(TimedEventTest, EventsOutsideThePlayedRangeNeverFire)
{
    // Plays [0.5, 2.5]: the events at 0.2 and 2.8 (and 5.0) lie outside.
    m_Object.PlayMeshAnimation(500, 2500, 0, 1.0f, -1, false);
    std::vector<int32_t> all;
    // The animation time is 0.5 plus the clock wrapped at 2 seconds, so it passes 1.0 at clock
    // times 0.5, 2.5 and 4.5, giving three firings before 6.0. The steps start at 0.05 and so fall
    // between those moments, which keeps an exact hit from firing the event twice.
    for (double t = 0.05; t < 6.0; t += 0.1)
    {
        const std::vector<int32_t> fired = At(t);
        all.insert(all.end(), fired.begin(), fired.end());
    }
    for (int32_t v : all)
        EXPECT_EQ(v, 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1), 3);  // once per loop
}

TEST_F(TimedEventTest, NothingHappensWhileStoppedOrStatic)
{
    // The clock has passed the events at 0.2 and 1.0, but nothing has been started yet.
    EXPECT_EQ(At(1.0), std::vector<int32_t>{});
    m_Object.PlayMeshAnimation(0, 3000, 0, 1.0f, -1, false);
    // Making the object static after the start is enough to silence it, even though the clock then
    // crosses two event times.
    m_Object.SetStatic(true);
    EXPECT_EQ(At(2.0), std::vector<int32_t>{});
}

TEST_F(TimedEventTest, StartingMakesAStaticObjectDynamic)
{
    // The reverse order of the previous test: here the start comes last and clears the static
    // setting, so the events fire as usual.
    m_Object.SetStatic(true);
    m_Object.PlayMeshAnimation(0, 3000, 0, 1.0f, -1, false);
    EXPECT_FALSE(m_Object.IsStatic());
    EXPECT_EQ(At(1.0), (std::vector<int32_t>{1, 3}));
}

TEST(GeomObjectAnimation, RequestsWithoutTwoFramesOrAnEmptyRangeAreIgnored)
{
    GeomObject one("OneFrame");
    one.GetMeshAnimationPlayer().AddFrameTime(0.0f);
    // The range itself is valid; the request is dropped because one frame leaves nothing to blend
    // towards.
    one.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(one.IsPlaying());

    GeomObject two("TwoFrames");
    two.GetMeshAnimationPlayer().AddFrameTime(0.0f);
    two.GetMeshAnimationPlayer().AddFrameTime(1.0f);
    // Covers an empty range and then a reversed one. Neither may start the player, although two
    // frames are present.
    two.PlayMeshAnimation(1000, 1000, 0, 1.0f, -1, false);
    two.PlayMeshAnimation(2000, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(two.IsPlaying());
}

TEST(GeomObjectAnimation, AnEmptyCallbackIsRefused)
{
    GeomObject object("NoCallback");
    // An empty std::function would throw when called, so it has to be turned away on adding rather
    // than when its time comes.
    object.AddTimedEvent(1.0f, TimedEvent::Callback(), 7);
    EXPECT_TRUE(object.m_TimedEvents.empty());
}

TEST(GeomObjectAnimation, AnimatedObjectsKeepTheirFrames)
{
    // MakeObject puts frame f at f * 1000 ms, so three frames end at 2000 ms. Each frame holds
    // both quads, yet the part count stays 2: parts follow the meshes of one frame, not the total
    // of 6.
    const ScenePack::GeomObject message =
        MakeObject("Morph", {{-1, -1, 1, 1, 0, 0xffff0000}, {2, 2, 3, 3, 0, 0xff00ff00}}, 3);
    GeomObject object(message, nullptr);
    EXPECT_EQ(object.GetPartCount(), 2u);
    ASSERT_EQ(object.GetFrameCount(), 3u);
    EXPECT_EQ(object.GetFrame(2).m_Meshes.size(), 2u);
    EXPECT_EQ(object.GetFirstFrameTimeMs(), 0u);
    EXPECT_EQ(object.GetLastFrameTimeMs(), 2000u);
    EXPECT_EQ(object.GetMeshAnimationPlayer().GetFrameTimeCount(), 3u);

    // A message with a single mesh frame is not an animation: the frame list stays empty and the
    // last frame time is 0, although the mesh itself is there.
    GeomObject still(MakeObject("Still", {{-1, -1, 1, 1, 0, 0xffff0000}}), nullptr);
    EXPECT_EQ(still.GetFrameCount(), 0u);
    EXPECT_EQ(still.GetLastFrameTimeMs(), 0u);
}

TEST(GeomObjectBuild, PartsBoxesAndCountsFromAMessage)
{
    GeomObject object(
        MakeObject("TwoQuads", {{-1, -2, 1, 2, 0, 0xffff0000}, {3, 0, 4, 1, 5, 0xff00ff00}}),
        nullptr);
    EXPECT_EQ(object.GetType(), 0);
    EXPECT_TRUE(object.HasGeometry());
    EXPECT_EQ(object.GetPartCount(), 2u);
    // Each quad has 4 vertices and 6 indices, so two quads give 8 vertices and 4 triangles.
    EXPECT_EQ(object.GetVertexCount(), 8u);
    EXPECT_EQ(object.GetTriangleCount(), 4u);
    // The first quad supplies the minimum (-1, -2, 0) and the second supplies x = 4 and z = 5 of
    // the maximum, while y = 2 comes from the first. The size is the difference, (5, 4, 5).
    const D3DXVECTOR3 lo = object.GetLocalBoundsMin(), hi = object.GetLocalBoundsMax();
    EXPECT_EQ(lo, D3DXVECTOR3(-1, -2, 0));
    EXPECT_EQ(hi, D3DXVECTOR3(4, 2, 5));
    EXPECT_EQ(object.GetBoxMin(), lo);
    EXPECT_EQ(object.GetBoxMax(), hi);
    EXPECT_EQ(object.GetLocalSize(), D3DXVECTOR3(5, 4, 5));
    EXPECT_FALSE(object.TestMaterialFlags());
    // The index just past the last mesh yields null, so callers can probe without knowing the
    // count.
    EXPECT_EQ(object.GetMesh(2), nullptr);

    // Asking for part 1 first makes part 0 too, in index order.
    GeomObjectPart* part1 = object.GetPart(1);
    ASSERT_EQ(object.m_Parts.size(), 2u);
    EXPECT_EQ(part1->GetPartIndex(), 1u);
    EXPECT_EQ(object.GetPart(0)->GetPartIndex(), 0u);
    EXPECT_EQ(part1->GetMesh(), object.GetMesh(1));
    EXPECT_EQ(part1->GetGroup(), RenderQueueObjectPart::kOpaqueGroup);
}

TEST(GeomObjectBuild, AnObjectWithoutMeshesHasAnEmptyBox)
{
    GeomObject root("SceneRoot");
    EXPECT_EQ(root.GetPartCount(), 0u);
    // With no meshes the box stays inverted, minimum above maximum on each axis. Code that uses
    // the box must allow for this, since subtracting the corners gives no meaningful size.
    EXPECT_EQ(root.GetBoxMin(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(root.GetBoxMax(), D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(root.GetCullMode(), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_TRUE(root.IsHardwareSkinning());
    EXPECT_FALSE(root.TestMaterialFlags());
}

TEST(GeomObjectBuild, CopiesHaveTheirOwnMeshesAndNoParts)
{
    GeomObject parent("Parent");
    // The source is on the heap and is deleted at the end of the test together with both copies,
    // before the parent on the stack goes out of scope.
    GeomObject* source =
        new GeomObject(MakeObject("Gear", {{-1, -1, 1, 1, 0, 0xffff0000}}), nullptr);
    parent.AddChild(source);
    // Makes a part in the source first, so that the empty part lists of the copies show that parts
    // are not carried over.
    source->GetPart(0);
    source->SetAmbient(0x00102030);
    source->AddTimedEvent(1.0f, [](int32_t, GeomObject*, float) {}, 1);

    // The two calls differ in the second and third of the four flags: the first copy is attached
    // and shares vertices, the second is detached and gets vertices of its own.
    GeomObject* shared = source->Clone("_a", nullptr, nullptr, false, false, true, false);
    GeomObject* cloned = source->Clone("_b", nullptr, nullptr, false, true, false, false);
    EXPECT_EQ(shared->GetName(), "Gear_a");
    EXPECT_EQ(cloned->GetName(), "Gear_b");
    for (GeomObject* copy : {shared, cloned})
    {
        // The part count is 1 while the part list is empty, because the count follows the meshes
        // and parts are made on request.
        EXPECT_EQ(copy->GetPartCount(), 1u);
        EXPECT_TRUE(copy->m_Parts.empty());
        EXPECT_NE(copy->GetMesh(0), source->GetMesh(0));
        EXPECT_EQ(copy->GetAmbient(), 0x00102030u);
        EXPECT_EQ(copy->m_TimedEvents.size(), 1u);
        EXPECT_TRUE(copy->GetChildren().empty());
        EXPECT_TRUE(Registered(copy));
    }
    // Attached: the source's parent adopts it; the other stays unattached.
    const auto& children = parent.GetChildren();
    EXPECT_NE(std::find(children.begin(), children.end(), shared), children.end());
    EXPECT_EQ(std::find(children.begin(), children.end(), cloned), children.end());
    // A plain copy shares the vertex slice; a clone has its own.
    EXPECT_EQ(shared->GetMesh(0)->GetVertexSlice(), source->GetMesh(0)->GetVertexSlice());
    EXPECT_NE(cloned->GetMesh(0)->GetVertexSlice(), source->GetMesh(0)->GetVertexSlice());
    delete cloned;
    delete shared;
    delete source;
}

TEST(GeomObjectSettings, SetVisibleReachesGeometryDescendantsOnly)
{
    GeomObject root("Root"), child("Child"), grandChild("GrandChild"), underLight("UnderLight");
    Light light("Lamp");
    root.AddChild(&child);
    child.AddChild(&grandChild);
    root.AddChild(&light);
    light.AddChild(&underLight);

    // The setting passes from geometry object to geometry object and stops at the light, so the
    // object beneath the light stays visible although it descends from the root.
    root.SetVisible(false, true);
    EXPECT_FALSE(root.IsVisible());
    EXPECT_FALSE(child.IsVisible());
    EXPECT_FALSE(grandChild.IsVisible());
    EXPECT_TRUE(underLight.IsVisible());

    // Without the second argument only the root changes, and the child keeps the hidden state from
    // before.
    root.SetVisible(true, false);
    EXPECT_TRUE(root.IsVisible());
    EXPECT_FALSE(child.IsVisible());
}

TEST(GeomObjectSettings, DebugBitsRenderStatesAndLights)
{
    GeomObject object("Settings");
    object.SetDebugFlags(0x40);
    // Showing everything sets the low six bits (0x3f) beside the 0x40 already there, giving 0x7f;
    // hiding clears those six and keeps 0x40.
    object.ShowAllDebugInfo();
    EXPECT_EQ(object.GetDebugFlags(), 0x7fu);
    object.HideAllDebugInfo();
    EXPECT_EQ(object.GetDebugFlags(), 0x40u);

    object.SetRenderState(D3DRS_FOGSTART, 5);
    // A second value for the same state replaces the first, and a removed state leaves no entry,
    // so one entry with the value 6 remains.
    object.SetRenderState(D3DRS_FOGSTART, 6);
    object.SetRenderState(D3DRS_COLORWRITEENABLE, 1);
    object.RemoveRenderState(D3DRS_COLORWRITEENABLE);
    ASSERT_EQ(object.m_ExtraRenderStates.size(), 1u);
    EXPECT_EQ(object.m_ExtraRenderStates[D3DRS_FOGSTART], 6u);

    Light lamp("Lamp");
    EXPECT_FALSE(object.m_bUseExcludedLights);
    // Adding a light also switches on the use of the exclusion list; no separate call is needed.
    object.AddExcludedLight(&lamp);
    EXPECT_TRUE(object.m_bUseExcludedLights);
    EXPECT_EQ(object.GetExcludedLights().size(), 1u);

    EXPECT_EQ(object.GetRenderTimeEntity(), nullptr);
    // The entity exists only between enabling and disabling, so a caller has to check for null.
    object.EnableRenderTimeQuery();
    EXPECT_NE(object.GetRenderTimeEntity(), nullptr);
    object.DisableRenderTimeQuery();
    EXPECT_EQ(object.GetRenderTimeEntity(), nullptr);

    EXPECT_FLOAT_EQ(GeomObject::GetDebugAxisLength(), 30.0f);
}

TEST(GeomObjectInformation, ObjectsRegisterWhileTheyLive)
{
    // The registry is global to the process, so the test compares with the count at its start
    // instead of a fixed number. The inner block ends the object's life before the last check.
    const size_t before = CObjectInformation::GetRegisteredObjects().size();
    {
        GeomObject object("Listed");
        EXPECT_TRUE(Registered(&object));
        EXPECT_TRUE(object.m_bEnabled);
        EXPECT_EQ(CObjectInformation::GetRegisteredObjects().size(), before + 1);
        // Reads through the base class, as code that walks the registry would, and must get the
        // same name and position as the object itself.
        CObjectInformation* info = &object;
        EXPECT_EQ(info->GetName(), "Listed");
        EXPECT_EQ(info->GetPosition(), object.GetWorldPosition());
    }
    EXPECT_EQ(CObjectInformation::GetRegisteredObjects().size(), before);
}

TEST(GeomObjectDebug, LabelPlacementOnAndOffScreen)
{
    const float w = 640, h = 480;
    const uint32_t both = GeomObject::kDebugLabel | GeomObject::kDebugLabelClamped;
    struct Case
    {
        D3DXVECTOR4 clip;
        uint32_t flags;
        bool draw, clamped;
        unsigned x, y;
        float alignX, alignY;
    };
    // A clip position maps to x = (1 + cx / cw) / 2 * width and y = (1 - cy / cw) / 2 * height. So
    // 1.5 gives 800, held to 640, and y = -3 gives 960, held to 480.
    const Case cases[] = {
        // Centre of the screen.
        {{0, 0, 1, 1}, GeomObject::kDebugLabel, true, false, 320, 240, 0, 0},
        // On screen but only the off-screen bit: nothing.
        {{0, 0, 1, 1}, GeomObject::kDebugLabelClamped, false, false, 0, 0, 0, 0},
        // Just left of the screen: clamped to x = 0.
        {{-1.01f, 0, 1, 1}, both, true, true, 0, 240, 0, 0},
        // Beyond the right edge: x = width, anchored at its right edge.
        {{1.5f, 0, 1, 1}, both, true, true, 640, 240, 1, 0},
        // Below the bottom: y = height, anchored at its bottom.
        {{0, -3, 1, 1}, both, true, true, 320, 480, 0, 1},
        // Off screen without the clamp bit: nothing.
        {{1.5f, 0, 1, 1}, GeomObject::kDebugLabel, false, false, 0, 0, 0, 0},
        // Behind the eye: nothing at all.
        {{0, 0, -1, 1}, both, false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const GeomObject::SLabelPlacement p = GeomObject::PlaceLabel(c.clip, w, h, c.flags, 50, 16);
        EXPECT_EQ(p.bDraw, c.draw) << c.clip.x << " " << c.clip.y;
        // For a label that is not drawn the remaining fields are not compared.
        if (!c.draw)
            continue;
        EXPECT_EQ(p.bClamped, c.clamped);
        EXPECT_EQ(p.uX, c.x);
        EXPECT_EQ(p.uY, c.y);
        EXPECT_EQ(p.fAlignX, c.alignX);
        EXPECT_EQ(p.fAlignY, c.alignY);
    }
}

TEST(GeomObjectDebug, BoxCornersAndEdges)
{
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    D3DXVECTOR3 c[8];
    // The side lengths 1, 2 and 3 all differ, so a mix-up of axes would show. Corners 0 to 3 go
    // round the face at the lower z and 4 to 7 repeat that order at the upper z, which the edge
    // table's indices depend on.
    GeomObject::GetBoxCorners(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 3), world, c);
    const D3DXVECTOR3 expected[8] = {{10, 0, 0}, {11, 0, 0}, {11, 2, 0}, {10, 2, 0},
                                     {10, 0, 3}, {11, 0, 3}, {11, 2, 3}, {10, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
    // Every edge joins corners that differ in exactly one coordinate.
    for (const auto& e : GeomObject::kBoxEdges)
    {
        // The matrix only translates, so edges stay parallel to the axes. Corners 0 and 1 differ
        // by (1, 0, 0), which counts 1, while the diagonal 0 to 2 differs by (1, 2, 0) and would
        // count 2.
        const D3DXVECTOR3 d = c[e[1]] - c[e[0]];
        EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1);
    }
}

TEST(GeomObjectAnimation, PlayingBlendsTheMeshesBetweenTheirFrames)
{
    // Two frames one second apart: the quad at z = 0, then at z = 1.
    GeomObject object(MakeObject("Morph", {{-1, -1, 1, 1, 0, 0xffff0000}}, 2), nullptr);
    ManualClock clock;
    object.GetMeshAnimationPlayer().SetParentTimer(&clock);
    // Read before playing, because starting the animation adds the dynamic flag to the mesh's
    // buffer usage and must leave the other bits alone.
    const DWORD usageBefore = object.GetMesh(0)->GetBufferUsage();
    object.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_EQ(object.GetMesh(0)->GetBufferUsage(), usageBefore | D3DUSAGE_DYNAMIC);

    for (double t : {0.25, 0.5, 0.75})
    {
        clock.m_dTime = t;
        object.UpdateMeshAnimation();
        D3DXVECTOR3 hit;
        // The ray runs along +z through the middle of the quad, so the z of the hit is the blended
        // depth: at 0.25 seconds it is 0.25. This shows that picking uses the blended vertices and
        // not those of the first frame.
        ASSERT_TRUE(object.IntersectRay(&hit, D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 1))) << t;
        EXPECT_NEAR(hit.z, t, 1e-4) << t;
        EXPECT_NEAR(object.GetProgress(), t, 1e-4) << t;
    }
}
