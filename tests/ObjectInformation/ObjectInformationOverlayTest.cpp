// Picking, cycling, selection with its debug drawing, hiding and the orbit
// centre of the object-information overlay, over quads on a real device.

#include "ObjectInformationFixture.h"

#include <algorithm>
#include <set>

#include "Engine/ControlledCamera.h"
#include "Engine/DebugInfo.h"

using namespace ObjInfoTest;

// The one definition of the state shared by the fixture's suites. The null pointer makes the first
// suite create the device, and later suites find it set and reuse it. E_FAIL stands until Create
// stores its result, so SetUp's assertion cannot pass without a device. The tests then work on one
// registry of objects: a quad joins it when built and leaves it when destroyed, so quads local to
// a test do not stay behind as targets for the next one's clicks.
TestCommon::CTestDevice* OverlayFixture::s_pDevice = nullptr;
HRESULT OverlayFixture::s_hr = E_FAIL;

namespace
{
using ObjectInformationPick = OverlayFixture;
using ObjectInformationSelection = OverlayFixture;

// The flag bits the overlay sets on the selected object and clears on deselection, 0x3F going by
// the values in SetSelectedMovesTheDebugDrawing.
constexpr uint32_t kSelectedBits = GeomObject::kDebugAll;
}  // namespace

TEST_F(ObjectInformationPick, ClicksAtOneSpotCycleFromNearToFarAndWrap)
{
    // Registered in the order 5, 2, 9 (distances from the eye).
    auto at5 = MakeQuad("At5", -5.0f);
    // The eye is at z = -10, so depths -5, -8 and -1 give distances 5, 2 and 9. Registration order
    // differs from distance order, which shows that hits are sorted.
    auto at2 = MakeQuad("At2", -8.0f);
    auto at9 = MakeQuad("At9", -1.0f);
    ObjectInformationOverlay* overlay = Overlay();

    // Three hits and a fourth click that returns to the nearest.
    const std::vector<GeomObject*> expected = {at2.get(), at5.get(), at9.get(), at2.get()};
    for (size_t click = 0; click < expected.size(); ++click)
    {
        overlay->HandleClick(0, kCentre, kCentre);
        EXPECT_EQ(expected[click], overlay->GetSelected()) << "click " << click;
        // Checked on all three quads, so a click must also clear the bits of the object it moves
        // away from.
        for (GeomObject* object : {at5.get(), at2.get(), at9.get()})
            EXPECT_EQ(object == expected[click] ? kSelectedBits : 0u, object->GetDebugFlags() & kSelectedBits)
                << object->GetName() << " after click " << click;
    }

    // A click elsewhere starts again at the nearest.
    overlay->HandleClick(0, kCentre, kCentre);  // the one at 5
    ASSERT_EQ(at5.get(), overlay->GetSelected());
    // The same three quads lie under this pixel. A continued cycle would go from 5 to 9; the
    // changed position makes it start over at 2.
    overlay->HandleClick(0, kCentre + 3, kCentre + 2);
    EXPECT_EQ(at2.get(), overlay->GetSelected());
    EXPECT_EQ(kCentre + 3, overlay->GetLastPickX());
    EXPECT_EQ(kCentre + 2, overlay->GetLastPickY());
}

// With a single hit there is no next object to move to, so a repeated click at the same spot
// clears the selection. The third click shows that the toggle starts again from the cleared state.
TEST_F(ObjectInformationPick, OneObjectUnderTheCursorIsSelectedAndDeselectedInTurn)
{
    auto only = MakeQuad("Only", 0.0f);
    ObjectInformationOverlay* overlay = Overlay();
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(only.get(), overlay->GetSelected());
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(0u, only->GetDebugFlags() & kSelectedBits);
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(only.get(), overlay->GetSelected());
}

TEST_F(ObjectInformationPick, MissesLeaveTheSelectionAsItWas)
{
    auto object = MakeQuad("Small", 0.0f, 1.0f);  // about pixels 115 to 141
    ObjectInformationOverlay* overlay = Overlay();
    overlay->HandleClick(0, kCentre, kCentre);
    ASSERT_EQ(object.get(), overlay->GetSelected());

    overlay->HandleClick(0, 10, 10);  // nothing there
    EXPECT_EQ(object.get(), overlay->GetSelected());
    overlay->HandleClick(0, -5, kCentre);  // left of the window
    EXPECT_EQ(object.get(), overlay->GetSelected());
    overlay->HandleClick(0, 4000, 4000);  // far outside the viewport
    EXPECT_EQ(object.get(), overlay->GetSelected());
    // A miss must leave the debug bits alone too, not just the selected pointer.
    EXPECT_EQ(kSelectedBits, object->GetDebugFlags() & kSelectedBits);
    // Other buttons do nothing.
    overlay->HandleClick(2, kCentre, kCentre);
    EXPECT_EQ(object.get(), overlay->GetSelected());
}

TEST_F(ObjectInformationPick, DisabledObjectsAndObjectsBehindTheEyeAreSkipped)
{
    auto nearQuad = MakeQuad("Near", -8.0f);
    auto farQuad = MakeQuad("Far", 5.0f);
    auto behind = MakeQuad("Behind", -14.0f);  // 4 behind the eye
    float distance = 0.0f;
    // Pick itself reports a hit behind the eye, with a negative distance. These two checks
    // establish that the click handling has to discard it; sorted by distance it would otherwise
    // come first.
    ASSERT_TRUE(behind->Pick(kCentre, kCentre, &distance));
    ASSERT_LT(distance, 0.0f);

    // Near, at distance 2, would win over Far at 15 if disabled objects took part.
    nearQuad->m_bEnabled = false;
    ObjectInformationOverlay* overlay = Overlay();
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(farQuad.get(), overlay->GetSelected());
    // This also shows that neither skipped quad is counted as a hit, since a second hit would have
    // been selected here instead.
    overlay->HandleClick(0, kCentre, kCentre);  // the only hit again: deselected
    EXPECT_EQ(nullptr, overlay->GetSelected());
}

TEST_F(ObjectInformationSelection, SetSelectedMovesTheDebugDrawing)
{
    auto a = MakeQuad("A", 0.0f);
    auto b = MakeQuad("B", 1.0f);
    a->SetDebugFlags(0x100);  // a bit outside the overlay's six stays
    ObjectInformationOverlay* overlay = Overlay();
    overlay->SetSelected(a.get());
    // 0x100 and the overlay's 0x3F together. When the selection moves on, just the overlay's bits
    // are removed and 0x100 remains.
    EXPECT_EQ(0x13Fu, a->GetDebugFlags());
    overlay->SetSelected(b.get());
    EXPECT_EQ(0x100u, a->GetDebugFlags());
    EXPECT_EQ(kSelectedBits, b->GetDebugFlags());
    overlay->SetSelected(nullptr);
    EXPECT_EQ(0u, b->GetDebugFlags());
    EXPECT_EQ(nullptr, overlay->GetSelected());
}

TEST_F(ObjectInformationSelection, RightClickHidesAndShowsTheSelectionWithItsGeometryChildren)
{
    auto parent = MakeQuad("Parent", 0.0f);
    auto child = MakeQuad("Child", 1.0f);
    auto grandchild = MakeQuad("Grandchild", 2.0f);
    auto other = MakeQuad("Other", 3.0f);
    // Two levels deep, so hiding has to go down the whole chain and not stop at direct children.
    // Other is not linked to the parent and must stay visible.
    parent->AddChild(child.get());
    child->AddChild(grandchild.get());
    ObjectInformationOverlay* overlay = Overlay();

    overlay->HandleClick(1, kCentre, kCentre);  // nothing selected: nothing
    EXPECT_TRUE(parent->IsVisible());

    overlay->SetSelected(parent.get());
    // A right click acts on the selection, not on what is under the cursor: no quad covers pixel
    // (0, 0).
    overlay->HandleClick(1, 0, 0);
    EXPECT_FALSE(parent->IsVisible());
    EXPECT_FALSE(child->IsVisible());
    EXPECT_FALSE(grandchild->IsVisible());
    EXPECT_TRUE(other->IsVisible());
    overlay->HandleClick(1, 0, 0);
    EXPECT_TRUE(parent->IsVisible());
    EXPECT_TRUE(child->IsVisible());
    EXPECT_TRUE(grandchild->IsVisible());
}

TEST_F(ObjectInformationSelection, ObjectsLeavingTheRegistryLeaveTheSelection)
{
    ObjectInformationOverlay* overlay = Overlay();
    {
        auto doomed = MakeQuad("Doomed", 0.0f);
        // Selected by a click rather than SetSelected, so the last picked index is in use and its
        // reset to -1 can be checked after the quad is destroyed at the end of this block.
        overlay->HandleClick(0, kCentre, kCentre);
        ASSERT_EQ(doomed.get(), overlay->GetSelected());
        ASSERT_NE(nullptr, ObjectInformationOverlay::GetSelectedPosition());
    }
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(nullptr, ObjectInformationOverlay::GetSelectedPosition());
    EXPECT_EQ(-1, overlay->GetLastPickedIndex());

    auto removed = MakeQuad("Removed", 0.0f);
    const size_t count = ObjectInformationOverlay::GetObjects().size();
    overlay->SetSelected(removed.get());
    // Here the object stays alive after leaving the registry, so its debug bits can be checked:
    // removal must clear them as well as the selection.
    ObjectInformationOverlay::RemoveObject(removed.get());
    EXPECT_EQ(count - 1, ObjectInformationOverlay::GetObjects().size());
    EXPECT_EQ(nullptr, overlay->GetSelected());
    EXPECT_EQ(0u, removed->GetDebugFlags() & kSelectedBits);
    // No longer picked; added again, it is.
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(nullptr, overlay->GetSelected());
    ObjectInformationOverlay::AddObject(removed.get());
    // Adding appends to the end of the registry.
    EXPECT_EQ(removed.get(), static_cast<GeomObject*>(ObjectInformationOverlay::GetObjects().back()));
    overlay->HandleClick(0, kCentre, kCentre);
    EXPECT_EQ(removed.get(), overlay->GetSelected());
}

// The controlled camera turns about the selected object on a middle drag,
// and about the origin once nothing is selected.
namespace
{
// Input for the camera with the middle button held down and the cursor fixed, so a turn comes
// solely from the mouse totals. PollMouse returns the array itself, and a test moves the mouse by
// changing m_iTotals.
class CStillInput : public CControlledCamera::CInput
{
public:
    // The high bit of the returned value means the key is down; other keys read as up.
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
    const int* PollMouse() override { return m_iTotals; }
    int m_iTotals[4] = {0, 0, 0, 0};
};

// Position after a half turn (yaw pi) about the centre, Y-up coordinates:
// every call moves the mouse 1571 counts (x 0.002 rad).
D3DXVECTOR3 HalfTurn(CControlledCamera& camera, CStillInput& input, const D3DXVECTOR3& start)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Orientation and position are reset on each call, so one turn does not build on the last.
    camera.SetOrientation(identity);
    camera.SetPosition(start);
    // Added, not assigned, because these are running totals: the second call goes from 1571 to
    // 3142 and must again count as 1571. 1571 x 0.002 is 3.142 rad, about 0.0004 more than pi,
    // which shifts a point 104 units out by roughly 0.04, within the 0.1 tolerance.
    input.m_iTotals[0] += 1571;
    camera.HandleInput();
    return camera.GetPosition();
}
}  // namespace

TEST_F(ObjectInformationSelection, ControlledCameraOrbitsTheSelectedObject)
{
    auto object = MakeQuad("Pivot", 0.0f);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 100.0f, 20.0f, 0.0f);  // scene (Z-up) coordinates
    object->SetWorldMatrix(world);

    CStillInput input;
    CControlledCamera::SetInput(&input);
    CControlledCamera camera;
    // Keeps the camera's destructor from saving its state when the test ends.
    camera.SetSaveOnDestruction(false);
    ObjectInformationOverlay* overlay = Overlay();

    // Selected: the centre is (100, 0, 20) in the camera's Y-up space.
    overlay->SetSelected(object.get());
    // The start is 50 short of the centre along z (-30 against 20), so a half turn puts the camera
    // 50 beyond it, at 70, with x unchanged.
    D3DXVECTOR3 position = HalfTurn(camera, input, D3DXVECTOR3(100.0f, 0.0f, -30.0f));
    EXPECT_NEAR(100.0f, position.x, 0.1f);
    EXPECT_NEAR(70.0f, position.z, 0.1f);

    // Nothing selected: the origin.
    overlay->SetSelected(nullptr);
    // About the origin a half turn negates x and z: (100, -30) becomes (-100, 30).
    position = HalfTurn(camera, input, D3DXVECTOR3(100.0f, 0.0f, -30.0f));
    EXPECT_NEAR(-100.0f, position.x, 0.1f);
    EXPECT_NEAR(30.0f, position.z, 0.1f);

    // The selection follows the object when it moves.
    overlay->SetSelected(object.get());
    // Moved after being selected, so the centre must be read at the time of the turn. It is now
    // (0, 0, 50), and a start at z = 40 ends at 60; the old centre would have given x = 200.
    D3DXMatrixTranslation(&world, 0.0f, 50.0f, 0.0f);
    object->SetWorldMatrix(world);
    position = HalfTurn(camera, input, D3DXVECTOR3(0.0f, 0.0f, 40.0f));
    EXPECT_NEAR(0.0f, position.x, 0.1f);
    EXPECT_NEAR(60.0f, position.z, 0.1f);
    // The input object is local, so the camera class must let go of it before the test returns.
    // The checks above are EXPECTs, which do not leave the function on failure, so this line is
    // still reached.
    CControlledCamera::SetInput(nullptr);
}

// What the selection draws: its debug graphics through the debug overlay.
TEST_F(ObjectInformationSelection, OnlyTheSelectedObjectDrawsItsDebugGraphics)
{
    // Black like the background, so the quad's own surface adds nothing to the count of lit
    // pixels.
    auto object = MakeQuad("Drawn", 0.0f, 1.0f, 0xff000000);
    CDebugInfo* debug = CDebugInfo::Instance();
    ObjectInformationOverlay* overlay = Overlay();

    // Counts the pixels lit by debug graphics alone. RenderPart gives the object the chance to
    // queue them, the Clear after it wipes what it drew directly, and debug->Draw then draws the
    // queue. Clearing the depth buffer too keeps the quad's depth from hiding them.
    auto debugPixels = [&]() {
        debug->Reset();
        Device()->BeginScene();
        object->RenderPart(Device(), 0);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
        debug->Draw();
        Device()->EndScene();
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(Device(), pixels));
        size_t lit = 0;
        for (uint32_t pixel : pixels.data)
            if ((pixel & 0xffffff) != 0)
                ++lit;
        return lit;
    };

    // The baseline: an unselected object queues nothing visible.
    EXPECT_EQ(0u, debugPixels());
    overlay->SetSelected(object.get());
    EXPECT_GT(debugPixels(), 50u);
    overlay->SetSelected(nullptr);
    EXPECT_EQ(0u, debugPixels());
    // Empties the shared debug overlay so that later tests do not find this one's graphics.
    debug->Reset();
}
