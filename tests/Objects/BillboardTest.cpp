// Billboards turning toward a camera in their three modes, through the
// object update with a published camera and through the orientation helpers.

#include "Engine/Billboard.h"

#include <gtest/gtest.h>

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/Object.h"
#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
D3DXVECTOR3 Axis(const D3DXMATRIX& m, int row)
{
    D3DXVECTOR3 v(m.m[row][0], m.m[row][1], m.m[row][2]);
    D3DXVec3Normalize(&v, &v);
    return v;
}

class BillboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock();
        m_Root.AddChild(&m_Camera);
        m_Root.AddChild(&m_Board);
        m_Board.SetLocalMatrix(Translation(0, 0, 0));
    }
    void TearDown() override { Object::SetBillboardCamera(nullptr); }

    // A camera at p looking at the origin with world +Z up: local Z (its
    // back) points away from the origin.
    void PlaceCamera(const D3DXVECTOR3& p)
    {
        D3DXMATRIX view, world;
        const D3DXVECTOR3 at(0, 0, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &p, &at, &up);
        D3DXMatrixInverse(&world, nullptr, &view);
        // The authored camera looks along its local -Z.
        world._31 = -world._31;
        world._32 = -world._32;
        world._33 = -world._33;
        m_Camera.SetLocalMatrix(world);
    }

    Object m_Root{"SceneRoot"};
    Camera m_Camera{"Camera01"};
    Object m_Board{"Board"};
};
}  // namespace

TEST_F(BillboardTest, WithoutACameraABillboardIsAPlainObject)
{
    m_Board.EnableBillboard();
    m_Board.SetLocalMatrix(Translation(1, 2, 3));
    m_Root.UpdateSubtree();
    EXPECT_TRUE(MatrixNear(m_Board.GetWorldMatrix(), Translation(1, 2, 3)));
}

TEST_F(BillboardTest, AxisModeTurnsLocalYTowardTheCameraAboutZ)
{
    PlaceCamera(D3DXVECTOR3(10, 0, 5));
    m_Board.EnableBillboard();
    Object::SetBillboardCamera(&m_Camera);
    m_Root.UpdateSubtree();
    const D3DXMATRIX& w = m_Board.GetWorldMatrix();
    EXPECT_TRUE(VectorNear(Axis(w, 1), D3DXVECTOR3(1, 0, 0)));
    EXPECT_TRUE(VectorNear(Axis(w, 2), D3DXVECTOR3(0, 0, 1)));
}

TEST_F(BillboardTest, CameraFacingModeKeepsScaleAndPosition)
{
    PlaceCamera(D3DXVECTOR3(0, -10, 0));
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    m_Board.SetLocalMatrix(scale * Translation(0, 0, 0));
    m_Board.EnableBillboard();
    m_Board.SetCameraFacingBillboard();
    Object::SetBillboardCamera(&m_Camera);
    m_Root.UpdateSubtree();
    const D3DXMATRIX& w = m_Board.GetWorldMatrix();
    EXPECT_TRUE(VectorNear(Axis(w, 1), D3DXVECTOR3(0, -1, 0)));  // local Y toward the camera
    EXPECT_TRUE(VectorNear(Axis(w, 2), D3DXVECTOR3(0, 0, 1)));   // local Z up
    EXPECT_NEAR(D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&w._11)), 2.0f, 1e-4f);
    EXPECT_NEAR(D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&w._21)), 2.0f, 1e-4f);
    EXPECT_TRUE(VectorNear(*m_Board.GetWorldPosition(), D3DXVECTOR3(0, 0, 0)));

    // Moved away from the origin, the position stays.
    D3DXMATRIX world = Translation(4, 5, 6);
    BillboardCameraFacing(&world, D3DXVECTOR3(4, 5, 20), D3DXVECTOR3(0, 1, 0));
    EXPECT_TRUE(VectorNear(D3DXVECTOR3(world._41, world._42, world._43), D3DXVECTOR3(4, 5, 6)));
    EXPECT_TRUE(VectorNear(Axis(world, 1), D3DXVECTOR3(0, 0, 1)));
}

TEST_F(BillboardTest, UpAxisModeTurnsLocalMinusYAlongTheCameraUp)
{
    D3DXMATRIX world = Translation(0, 0, 0);
    // A camera up along world +X as seen in the object's XY plane.
    BillboardUpAxis(&world, D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(1, 0, 0));
    EXPECT_TRUE(VectorNear(-Axis(world, 1), D3DXVECTOR3(1, 0, 0)));
    EXPECT_TRUE(VectorNear(Axis(world, 2), D3DXVECTOR3(0, 0, 1)));

    // Through the pack constructor's "bb3" prefix and a real camera.
    Object leaf(Props("bb3_Leaf", {0}, {0}, 0));
    m_Root.AddChild(&leaf);
    PlaceCamera(D3DXVECTOR3(10, 0, 0));  // up is world +Z, seen along X
    Object::SetBillboardCamera(&m_Camera);
    m_Root.UpdateSubtree();
    const D3DXVECTOR3 up = m_Camera.GetUp();
    EXPECT_TRUE(VectorNear(up, D3DXVECTOR3(0, 0, 1)));
    EXPECT_TRUE(std::isfinite(leaf.GetWorldMatrix()._11));
}

TEST(DebugLabel, OffScreenLabelsStickToTheEdgeTowardTheObject)
{
    float x, y;
    int anchor;
    EXPECT_TRUE(PlaceDebugLabel(D3DXVECTOR3(100, 50, 5), 640, 480, 0, &x, &y, &anchor));
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 50);
    EXPECT_FALSE(PlaceDebugLabel(D3DXVECTOR3(-100, 900, 5), 640, 480, -3, &x, &y, &anchor));
    EXPECT_EQ(anchor, 0);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 480);
    EXPECT_FALSE(PlaceDebugLabel(D3DXVECTOR3(100, 50, -5), 640, 480, 2, &x, &y, &anchor));
    EXPECT_EQ(anchor, 1);
    EXPECT_FLOAT_EQ(x, 640);
}

TEST(ObjectDebugDisplay, AxesAndAnimationPathAreQueued)
{
    Clock();
    CDebugInfo* debug = CDebugInfo::Instance();
    debug->Reset();
    Object root("SceneRoot");
    Object walker(Props("Walker", {0, 40, 80}, {0, 10, 20}, 80));
    root.AddChild(&walker);
    root.UpdateSubtree();
    EXPECT_EQ(debug->GetLines().GetVertexCount(), 0);
    EXPECT_EQ(debug->GetTriangles().GetVertexCount(), 0);

    walker.SetShowDebugInfo(true);
    root.UpdateSubtree();
    EXPECT_GT(debug->GetTriangles().GetVertexCount(), 0);  // three arrows
    // The path: from the object through each of the three keys.
    EXPECT_GT(debug->GetLines().GetVertexCount(), 0);
    debug->Reset();
}
