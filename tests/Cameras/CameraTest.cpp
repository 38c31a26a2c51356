// Camera: projection and view against D3DX, cameras from pack messages,
// fov transitions on the global clock, frustum planes and the applied camera.
#include "Engine/Camera.h"

#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Timer.h"

#include "Scene.pb.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace
{
const float kPi = 3.1415927f;

// The tolerance grows with the expected element but does not drop below the given value. For _43 =
// -10.01, the default 1e-4 allows about 1e-3, while an element of 0 still gets 1e-4.
void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-4f)
{
    // The failure message counts from one, as the matrix members do: r = 3, c = 2 is reported as
    // _43.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance * std::max(1.0f, std::fabs(expected.m[r][c])))
                << "element _" << r + 1 << c + 1;
}

// The tolerance is absolute here, unlike in ExpectMatrixNear, so callers with large coordinates
// have to pass a wider one.
void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Flattens the matrix row by row, the order in which these tests expect a camera to read it. Value
// 11 is row 2, column 3, that is _34, which is 1 for a left-handed perspective and 0 for an
// orthographic projection.
ScenePack::Camera PackCamera(const D3DXMATRIX& projection)
{
    ScenePack::Camera message;
    message.mutable_object()->set_name("PackCamera");
    for (int i = 0; i < 16; ++i)
        message.mutable_projectionmatrix()->add_values(projection.m[i / 4][i % 4]);
    return message;
}

// Treats the point as having w = 1 and divides the result by w, so the translation row counts and
// the helper would also work with a projection matrix.
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

class CameraTest : public ::testing::Test
{
protected:
    // The timer mode is switched once for the whole suite, before the first test; the tests then
    // set the clock themselves.
    static void SetUpTestSuite() { SetTestingTimerMode(); }
    // The clock is shared by the tests, and the fov transition test leaves it at 3 seconds, so
    // each test starts by putting it back to zero.
    void SetUp() override { GetGlobalTimer()->SetTime(0.0f); }
};
}

TEST_F(CameraTest, NewCameraHasTheDefaultPerspective)
{
    Camera camera("Cam");
    EXPECT_EQ(OBJECT_TYPE_CAMERA, camera.GetType());
    EXPECT_FLOAT_EQ(1.5707964f, camera.GetFov());
    EXPECT_FLOAT_EQ(10.0f, camera.GetNearPlane());
    EXPECT_FLOAT_EQ(10000.0f, camera.GetFarPlane());
    EXPECT_FLOAT_EQ(1.3333334f, camera.GetAspect());
    EXPECT_FALSE(camera.IsOrthographic());
    D3DXMATRIX expected;
    // With a fov of pi / 2, _22 is 1 / tan(pi / 4) = 1 and _11 is 1 / 1.3333 = 0.75.
    D3DXMatrixPerspectiveFovLH(&expected, 1.5707964f, 1.3333334f, 10.0f, 10000.0f);
    ExpectMatrixNear(expected, camera.GetProjection());
}

TEST_F(CameraTest, ProjectionSettersRebuildTheD3DXMatrix)
{
    // All four parameters differ from the defaults, so a setter that failed to rebuild the matrix
    // would show. No UpdateView is needed between the setters and GetProjection.
    Camera camera("Cam");
    camera.SetFov(0.8f);
    camera.SetAspect(16.0f / 9.0f);
    camera.SetNearPlane(1.5f);
    camera.SetFarPlane(900.0f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.8f, 16.0f / 9.0f, 1.5f, 900.0f);
    ExpectMatrixNear(expected, camera.GetProjection());
}

TEST_F(CameraTest, PackCameraGivesBackPerspectiveParameters)
{
    struct Case
    {
        float fov, aspect, zn, zf;
    };
    // The parameters can be solved from the matrix: aspect = _22 / _11, fov = 2 atan(1 / _22),
    // near = -_43 / _33 and far = -_43 / (_33 - 1). The second case strains the last one: _33 is
    // about 1.0000286, and floats near 1 are about 1.2e-7 apart, so rounding alone can move the
    // far plane by roughly 0.2 percent.
    const Case cases[] = {{0.7f, 1.3333334f, 10.0f, 10000.0f}, {1.2f, 1.7777778f, 2.0f, 70000.0f}, {0.4f, 1.0f, 0.5f, 50.0f}};
    for (const Case& c : cases)
    {
        D3DXMATRIX p;
        D3DXMatrixPerspectiveFovLH(&p, c.fov, c.aspect, c.zn, c.zf);
        Camera camera(PackCamera(p));
        EXPECT_EQ("PackCamera", camera.GetName());
        EXPECT_FALSE(camera.IsOrthographic());
        EXPECT_NEAR(c.fov, camera.GetFov(), 1e-5f);
        EXPECT_NEAR(c.aspect, camera.GetAspect(), 1e-5f);
        EXPECT_NEAR(c.zn, camera.GetNearPlane(), c.zn * 1e-3f);
        EXPECT_NEAR(c.zf, camera.GetFarPlane(), c.zf * 2e-3f);  // float precision of _33 at zf/zn 35000
        ExpectMatrixNear(p, camera.GetProjection(), 1e-3f);
    }
}

TEST_F(CameraTest, PackCameraGivesBackOrthographicParameters)
{
    D3DXMATRIX p;
    // Orthographic matrices hold the size directly: _11 = 2 / 400 and _22 = 2 / 300. With _33 = 1
    // / 1995 and _43 = -5 / 1995, near is -_43 / _33 = 5 and far is near + 1 / _33 = 2000.
    D3DXMatrixOrthoLH(&p, 400.0f, 300.0f, 5.0f, 2000.0f);
    Camera camera(PackCamera(p));
    EXPECT_TRUE(camera.IsOrthographic());
    EXPECT_NEAR(400.0f, camera.GetOrthoWidth(), 1e-2f);
    EXPECT_NEAR(300.0f, camera.GetOrthoHeight(), 1e-2f);
    EXPECT_NEAR(5.0f, camera.GetNearPlane(), 1e-3f);
    EXPECT_NEAR(2000.0f, camera.GetFarPlane(), 1e-1f);
    ExpectMatrixNear(p, camera.GetProjection(), 1e-4f);
}

TEST_F(CameraTest, ShortProjectionListGivesADefinedCamera)
{
    ScenePack::Camera message;
    message.mutable_object()->set_name("Short");
    // Only the first of sixteen elements is present. Constructing the camera is the real check
    // here; the name shows that the rest of the message was still read.
    message.mutable_projectionmatrix()->add_values(1.0f);
    Camera camera(message);  // missing elements are zero; nothing may crash
    EXPECT_EQ("Short", camera.GetName());
}

TEST_F(CameraTest, FovCorrectionKeepsTheHorizontalExtentOfFourToThree)
{
    const float fov = 0.9f;
    Camera plain("Plain");
    plain.SetFov(fov);
    Camera corrected("Corrected");
    corrected.SetFov(fov);
    corrected.SetFovCorrection(true);
    // At the default aspect of 4:3 the correction must change nothing, so both cameras give the
    // same matrix.
    ExpectMatrixNear(plain.GetProjection(), corrected.GetProjection(), 1e-5f);

    corrected.SetAspect(16.0f / 9.0f);
    const D3DXMATRIX& p = corrected.GetProjection();
    // The vertical angle is taken from the matrix itself, since _22 = 1 / tan(fovY / 2). For a fov
    // of 0.9, tan(0.45) x 4/3 is about 0.644; divided by 16/9 that gives 0.362, so fovY comes out
    // near 0.695.
    const float fovY = 2.0f * std::atan(1.0f / p._22);
    EXPECT_LT(fovY, fov);
    // Horizontal half-extent tan(fovY / 2) x aspect equals that of 4:3.
    EXPECT_NEAR(std::tan(fov * 0.5f) * 1.3333334f, std::tan(fovY * 0.5f) * 16.0f / 9.0f, 1e-5f);
}

TEST_F(CameraTest, ViewLooksDownTheWorldMatrixNegativeZ)
{
    Camera camera("Cam");
    D3DXMATRIX rotation, translation, world;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -0.4f, 0.2f);
    D3DXMatrixTranslation(&translation, 10.0f, -20.0f, 30.0f);
    // Vectors are rows in D3DX, so the left factor acts first: the camera is turned about its own
    // origin and then moved.
    world = rotation * translation;
    camera.SetWorldMatrix(world);
    camera.UpdateView();

    const D3DXVECTOR3 eye(10.0f, -20.0f, 30.0f);
    // The third row of the rotation is the local z axis in world space, and the camera looks along
    // its negative. A point 7 units that way must land at (0, 0, 7) in view space, and the eye
    // itself at the origin.
    const D3DXVECTOR3 localMinusZ(-rotation._31, -rotation._32, -rotation._33);
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 7.0f), TransformPoint(eye + localMinusZ * 7.0f, camera.GetView()));
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 0.0f), TransformPoint(eye, camera.GetView()));
    ExpectVectorNear(localMinusZ, camera.GetDirection());
    ExpectVectorNear(D3DXVECTOR3(rotation._21, rotation._22, rotation._23), camera.GetUp());
}

TEST_F(CameraTest, TargetPointGivesTheLookAtWithMirroredXAxis)
{
    Camera camera("Cam");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 100.0f, 50.0f, 20.0f);
    camera.SetWorldMatrix(world);
    const D3DXVECTOR3 eye(100.0f, 50.0f, 20.0f), target(-40.0f, 300.0f, 5.0f), up(0.0f, 0.0f, 1.0f);
    camera.SetTargetPoint(target);
    camera.UpdateView();

    D3DXMATRIX expected;
    D3DXMatrixLookAtLH(&expected, &eye, &target, &up);
    // Negating the first column flips only the view-space x of every transformed point; y and
    // depth stay as the look-at matrix gives them.
    expected._11 = -expected._11;
    expected._21 = -expected._21;
    expected._31 = -expected._31;
    expected._41 = -expected._41;
    ExpectMatrixNear(expected, camera.GetView(), 1e-4f);
    // The offset is (-140, 250, -15), about 286.9 long, so the target must lie at that depth on
    // the view axis. Coordinates in the hundreds need the wider absolute tolerance.
    D3DXVECTOR3 toTarget = target - eye;
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, D3DXVec3Length(&toTarget)), TransformPoint(target, camera.GetView()), 1e-2f);
    // A point above the eye in world Z must have positive view y, which shows that the mirroring
    // does not turn the picture upside down.
    EXPECT_GT(TransformPoint(eye + up, camera.GetView()).y, 0.0f);

    // Without a target the view comes from the world matrix again. That matrix has no rotation, so
    // setting _33 to -1 flips its z axis, and the inverse of the result is the expected view.
    camera.ClearTarget();
    camera.UpdateView();
    D3DXMATRIX flipped = world;
    flipped._33 = -1.0f;
    D3DXMATRIX fromWorld;
    D3DXMatrixInverse(&fromWorld, nullptr, &flipped);
    ExpectMatrixNear(fromWorld, camera.GetView());
}

TEST_F(CameraTest, TargetObjectIsFollowed)
{
    Camera camera("Cam");
    Object target("Target");
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 0.0f, 100.0f, 0.0f);
    target.SetWorldMatrix(m);
    // The camera stands at the origin and the object 100 units along Y, so once the view is
    // updated the object must be 100 units straight ahead.
    camera.SetTarget(&target);
    EXPECT_EQ(&target, camera.GetTarget());
    ExpectVectorNear(D3DXVECTOR3(0.0f, 100.0f, 0.0f), *camera.GetTargetPosition());
    camera.UpdateView();
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 100.0f), TransformPoint(D3DXVECTOR3(0.0f, 100.0f, 0.0f), camera.GetView()));
    // A fixed point replaces the object: GetTarget becomes null. After ClearTarget the target
    // position reads as zero and does not keep the last point.
    camera.SetTargetPoint(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(nullptr, camera.GetTarget());
    camera.ClearTarget();
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 0.0f), *camera.GetTargetPosition());
}

TEST_F(CameraTest, AxisSwapExchangesYAndZ)
{
    Object root("Root");
    Camera* camera = new Camera("Cam");
    root.AddChild(camera);
    camera->SetAxisSwap(true);
    // With the swap on, (1, 2, 3) is stored as (1, 3, 2), and reading the world position swaps it
    // back. Turning the swap off exposes the stored order without another update, so the
    // conversion happens on reading.
    camera->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    ExpectVectorNear(D3DXVECTOR3(1.0f, 3.0f, 2.0f), *camera->GetLocalPosition());
    root.UpdateSubtree();  // world = local x parent world
    ExpectVectorNear(D3DXVECTOR3(1.0f, 2.0f, 3.0f), *camera->GetWorldPosition());
    camera->SetAxisSwap(false);
    ExpectVectorNear(D3DXVECTOR3(1.0f, 3.0f, 2.0f), *camera->GetWorldPosition());
    // The test deletes the camera itself, while its parent is still alive.
    delete camera;
}

TEST_F(CameraTest, FovTransitionFollowsTheHalfCosineOnTheGlobalClock)
{
    Camera camera("Cam");
    camera.SetFov(1.0f);
    // A duration of zero applies the new fov at once, without an UpdateView.
    camera.SetFovAnimated(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, camera.GetFov());

    // Runs from 0.5 to 1.5 over two seconds, starting at clock time 0. UpdateView moves the value
    // on, so each change of the clock is followed by a call to it.
    camera.SetFovAnimated(1.5f, 2.0f);
    camera.UpdateView();
    EXPECT_NEAR(0.5f, camera.GetFov(), 1e-5f);
    GetGlobalTimer()->SetTime(0.5f);
    camera.UpdateView();
    // c is the share of the starting fov that is left. At 0.5 s, 1.5 of the 2 seconds remain:
    // cos(3 pi / 4) = -0.707, so c = 0.854 and the fov is 0.146 x 1.5 + 0.854 x 0.5 = 0.646.
    const float c = 0.5f - 0.5f * std::cos(kPi * 1.5f / 2.0f);
    EXPECT_NEAR((1.0f - c) * 1.5f + c * 0.5f, camera.GetFov(), 1e-4f);
    GetGlobalTimer()->SetTime(1.0f);
    camera.UpdateView();
    EXPECT_NEAR(1.0f, camera.GetFov(), 1e-4f);
    GetGlobalTimer()->SetTime(2.0f);
    camera.UpdateView();
    EXPECT_FLOAT_EQ(1.5f, camera.GetFov());
    // The projection must have followed the animated fov to its end value, not just the number
    // GetFov returns.
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 1.5f, camera.GetAspect(), camera.GetNearPlane(), camera.GetFarPlane());
    ExpectMatrixNear(expected, camera.GetProjection());
    // The transition has ended: later SetFov calls stay.
    GetGlobalTimer()->SetTime(3.0f);
    camera.SetFov(0.3f);
    camera.UpdateView();
    EXPECT_FLOAT_EQ(0.3f, camera.GetFov());
}

TEST_F(CameraTest, HeightHoldPinsTheFirstHeldHeight)
{
    Camera camera("Cam");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0.0f, 0.0f, 50.0f);
    camera.SetWorldMatrix(world);
    // While the hold is on, UpdateView writes the held height into the world matrix itself, so a
    // matrix set with z = 80 reads back as 50.
    camera.HoldHeight();
    camera.UpdateView();
    world._43 = 80.0f;
    camera.SetWorldMatrix(world);
    camera.UpdateView();
    EXPECT_FLOAT_EQ(50.0f, camera.GetWorldMatrix()._43);
    camera.ReleaseHeight();
    camera.SetWorldMatrix(world);
    camera.UpdateView();
    EXPECT_FLOAT_EQ(80.0f, camera.GetWorldMatrix()._43);
    // The second hold returns to 50, the height of the first one, although the camera now stands
    // at 80. Releasing does not forget the held height.
    camera.HoldHeight();
    camera.UpdateView();
    EXPECT_FLOAT_EQ(50.0f, camera.GetWorldMatrix()._43);
}

// Identity view and an orthographic projection that is the identity: the
// frustum is -1 <= x, y <= 1, 0 <= z <= 1, and the planes are exact.
class FrustumTest : public CameraTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base fixture's SetUp, so it must be called by hand for the
        // clock to be reset.
        CameraTest::SetUp();
        D3DXMATRIX p;
        // Width and height 2 with depth 0 to 1 give _11 = _22 = _33 = 1 and no offset, which is
        // the identity.
        D3DXMatrixOrthoLH(&p, 2.0f, 2.0f, 0.0f, 1.0f);
        m_pCamera = std::make_unique<Camera>(PackCamera(p));
        D3DXMATRIX world;
        D3DXMatrixScaling(&world, 1.0f, 1.0f, -1.0f);  // view = identity
        m_pCamera->SetWorldMatrix(world);
        // Applying the camera publishes the planes that GetCurrentFrustumPlanes returns, so it
        // comes after the projection and world matrix are set. No device is needed for this.
        m_pCamera->Apply(nullptr);
    }
    // Kept for the whole test: destroying the applied camera clears the current camera.
    std::unique_ptr<Camera> m_pCamera;
};

TEST_F(FrustumTest, PlanesFaceInwardAndPointsOnThemAreInside)
{
    const D3DXPLANE* planes = GetCurrentFrustumPlanes();
    struct Case
    {
        D3DXVECTOR3 p;
        bool inside;
    };
    // Points exactly on a plane have distance 0 and count as inside. For the left plane the
    // distance is x + 1, so x = -1 gives 0 and passes, while x = -1.01 gives -0.01 and fails.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.5f}, true},   {{-1.0f, 0.0f, 0.5f}, true},  {{1.0f, 0.0f, 0.5f}, true},
        {{0.0f, 1.0f, 0.5f}, true},   {{0.0f, -1.0f, 0.5f}, true},  {{0.0f, 0.0f, 0.0f}, true},
        {{0.0f, 0.0f, 1.0f}, true},   {{-1.01f, 0.0f, 0.5f}, false}, {{1.01f, 0.0f, 0.5f}, false},
        {{0.0f, 1.01f, 0.5f}, false}, {{0.0f, -1.01f, 0.5f}, false}, {{0.0f, 0.0f, -0.01f}, false},
        {{0.0f, 0.0f, 1.01f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, IsPointInFrustum(planes, c.p)) << c.p.x << " " << c.p.y << " " << c.p.z;
    // The centre of the box must be on the positive side of each plane, which holds only if the
    // normals point inward.
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        EXPECT_GT(PlaneDistance(planes[i], D3DXVECTOR3(0.0f, 0.0f, 0.5f)), 0.0f) << "plane " << i;
    // Order: left, right, top, bottom, near, far.
    EXPECT_FLOAT_EQ(1.0f, planes[FRUSTUM_LEFT].a);
    EXPECT_FLOAT_EQ(-1.0f, planes[FRUSTUM_RIGHT].a);
    EXPECT_FLOAT_EQ(-1.0f, planes[FRUSTUM_TOP].b);
    EXPECT_FLOAT_EQ(1.0f, planes[FRUSTUM_BOTTOM].b);
    EXPECT_FLOAT_EQ(1.0f, planes[FRUSTUM_NEAR].c);
    EXPECT_FLOAT_EQ(-1.0f, planes[FRUSTUM_FAR].c);
}

TEST_F(FrustumTest, NaNDoesNotReject)
{
    // A comparison with NaN is false, so a test for a negative distance does not reject the point.
    // Rewriting it as a test for a distance of at least zero would reverse this result.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(IsPointInFrustum(GetCurrentFrustumPlanes(), D3DXVECTOR3(nan, 0.0f, 0.5f)));
}

TEST_F(FrustumTest, CubeIsInWhenAnyCornerIs)
{
    // The second argument is half the edge length. A centre at x = 1.4 puts the near corners at
    // 0.9, inside the limit of 1, while 1.6 puts them at 1.1. The third cube sticks out on three
    // sides but has a corner at (-0.7, 0.7, 0.7).
    EXPECT_TRUE(m_pCamera->IsCubeInFrustum(D3DXVECTOR3(1.4f, 0.0f, 0.5f), 0.5f));
    EXPECT_FALSE(m_pCamera->IsCubeInFrustum(D3DXVECTOR3(1.6f, 0.0f, 0.5f), 0.5f));
    EXPECT_TRUE(m_pCamera->IsCubeInFrustum(D3DXVECTOR3(-0.9f, 0.9f, 0.9f), 0.2f));
}

TEST_F(CameraTest, ApplyPublishesCameraMatricesAndPlanes)
{
    // Held by a pointer so that it can be destroyed before the test ends, for the last check.
    auto camera = std::make_unique<Camera>("Applied");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0.0f, 0.0f, 100.0f);
    camera->SetWorldMatrix(world);
    camera->SetNearPlane(1.0f);
    camera->SetFarPlane(1000.0f);
    EXPECT_EQ(S_OK, camera->Apply(nullptr));
    EXPECT_EQ(camera.get(), GetCurrentCamera());
    EXPECT_EQ(camera.get(), GetMaterialCamera());  // materials see the applied camera

    CRenderStateManager* states = CRenderStateManager::Instance();
    ExpectMatrixNear(camera->GetView(), *states->GetTransform(D3DTS_VIEW));
    ExpectMatrixNear(camera->GetProjection(), *states->GetTransform(D3DTS_PROJECTION));
    // Apply must also raise this flag, so that users of the state manager can tell that its
    // matrices were replaced.
    EXPECT_TRUE(states->m_bTransformsChanged);

    // The camera at z = 100 looks down -Z: a point 50 below is inside, one
    // above it (behind the near plane) and one 2000 below (beyond far) not.
    const D3DXPLANE* planes = GetCurrentFrustumPlanes();
    // Depth is 100 - z. Here that is 50, between the near plane at 1 and the far plane at 1000; z
    // = 100.5 gives -0.5 and z = -1000 gives 1100.
    EXPECT_TRUE(IsPointInFrustum(planes, D3DXVECTOR3(0.0f, 0.0f, 50.0f)));
    EXPECT_FALSE(IsPointInFrustum(planes, D3DXVECTOR3(0.0f, 0.0f, 100.5f)));
    EXPECT_FALSE(IsPointInFrustum(planes, D3DXVECTOR3(0.0f, 0.0f, -1000.0f)));
    // The camera's own planes must match the published ones bit for bit, which holds when both
    // come from the same calculation on the same matrices.
    const D3DXPLANE* own = camera->ComputeFrustumPlanes();
    for (int i = 0; i < FRUSTUM_PLANE_COUNT; ++i)
        EXPECT_EQ(0, memcmp(&own[i], &planes[i], sizeof(D3DXPLANE)));

    // Destroying the applied camera must reset the current camera to null, or later callers would
    // be left with a dangling pointer.
    camera.reset();
    EXPECT_EQ(nullptr, GetCurrentCamera());
}

TEST_F(CameraTest, PickRayThroughTheCentreIsTheViewingDirection)
{
    Camera camera("Cam");
    D3DXMATRIX rotation, translation;
    // Turning about Z leaves the viewing direction at -Z but moves the camera's right vector, so
    // the edge check below does not depend on a world axis.
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXMatrixTranslation(&translation, 5.0f, 6.0f, 7.0f);
    camera.SetWorldMatrix(rotation * translation);
    camera.UpdateView();
    // Screen positions run from 0 to 1, with 0.5, 0.5 at the centre.
    ExpectVectorNear(camera.GetDirection(), camera.GetPickRay(0.5f, 0.5f), 1e-3f);
    // The dot product with the right vector is positive when the ray through the right edge leans
    // to the right; only its sign matters, so the ray's length is of no concern.
    EXPECT_GT(camera.GetPickRay(1.0f, 0.5f).x * camera.GetRight().x + camera.GetPickRay(1.0f, 0.5f).y * camera.GetRight().y +
                  camera.GetPickRay(1.0f, 0.5f).z * camera.GetRight().z,
              0.0f);
}

TEST_F(CameraTest, EulerAnglesOfTheWorldMatrix)
{
    Camera camera("Cam");
    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, 0.5f);
    camera.SetWorldMatrix(world);
    float ax, ay, az;
    EXPECT_TRUE(camera.GetEulerAngles(&ax, &ay, &az));
    EXPECT_NEAR(0.0f, ax, 1e-5f);
    // D3DX puts -sin(angle) into _13 for a turn about Y, so a matrix built with 0.5 reads back as
    // -0.5.
    EXPECT_NEAR(std::asin(world._13), ay, 1e-5f);
    EXPECT_NEAR(0.0f, az, 1e-5f);
    D3DXMatrixRotationY(&world, -kPi / 2.0f);
    // With _13 at exactly -1 the y angle is -pi / 2, where turns about x and z can no longer be
    // told apart. The method then returns false but still fills in the angles, with z set to zero.
    world._13 = -1.0f;
    camera.SetWorldMatrix(world);
    EXPECT_FALSE(camera.GetEulerAngles(&ax, &ay, &az));
    EXPECT_FLOAT_EQ(-kPi / 2.0f, ay);
    EXPECT_FLOAT_EQ(0.0f, az);
}

TEST_F(CameraTest, CopiesKeepCameraStateAndTheNamedCopyJoinsTheParent)
{
    Object root("Root");
    Camera* source = new Camera("Source");
    root.AddChild(source);
    Object* child = new Object("Child");
    source->AddChild(child);
    source->SetFov(0.6f);
    source->SetTargetPoint(D3DXVECTOR3(1.0f, 2.0f, 3.0f));

    // The named copy takes over fov, target and projection and is attached to the source's parent,
    // but the source's children stay with the source alone.
    Camera* copy = new Camera(*source, "Copy");
    EXPECT_EQ("Copy", copy->GetName());
    EXPECT_FLOAT_EQ(0.6f, copy->GetFov());
    EXPECT_TRUE(copy->HasTargetPoint());
    EXPECT_EQ(&root, copy->GetParent());
    EXPECT_TRUE(copy->GetChildren().empty());
    ExpectMatrixNear(source->GetProjection(), copy->GetProjection());

    // Copying without a name keeps the source's name.
    Camera plain(*source);
    EXPECT_EQ("Source", plain.GetName());
    EXPECT_FLOAT_EQ(0.6f, plain.GetFov());
    // The child is deleted before its parent, and all three while the root still exists.
    delete copy;
    delete child;
    delete source;
}

TEST_F(CameraTest, SimpleCameraUsesItsFixedView)
{
    Camera base("Base");
    CSimpleCamera simple(base);
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(3.0f, 4.0f, 5.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, 7.0f, 8.0f, 9.0f);
    simple.SetView(translation);
    // The eye is the point that the view maps to the origin, so a view that translates by (7, 8,
    // 9) means an eye at the negated position. SetView must therefore update the world position as
    // well.
    ExpectVectorNear(D3DXVECTOR3(-7.0f, -8.0f, -9.0f), *simple.GetWorldPosition());
    simple.SetView(view);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.3f, 2.0f, 1.0f, 10.0f);
    simple.SetProjection(projection);
    // Apply has to publish the view as given and not rebuild it from the world matrix, as a plain
    // camera does.
    simple.Apply(nullptr);
    ExpectMatrixNear(projection, *CRenderStateManager::Instance()->GetTransform(D3DTS_PROJECTION));
    ExpectMatrixNear(view, simple.GetView());
    ExpectMatrixNear(view, *CRenderStateManager::Instance()->GetTransform(D3DTS_VIEW));
    EXPECT_EQ(&simple, GetCurrentCamera());
}

TEST_F(CameraTest, ViewFromAxesBuildsTheView)
{
    const D3DXVECTOR3 x(0.0f, 1.0f, 0.0f), y(0.0f, 0.0f, 1.0f), z(1.0f, 0.0f, 0.0f), eye(10.0f, 20.0f, 30.0f);
    const D3DXMATRIX view = ViewFromAxes(x, y, z, eye);
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, 0.0f), TransformPoint(eye, view));
    // Each result component is the dot product of the offset (3, 1, 2) with one axis: x picks 1, y
    // picks 2, z picks 3. With these cyclic axes a transposed rotation would give (2, 3, 1)
    // instead.
    ExpectVectorNear(D3DXVECTOR3(1.0f, 2.0f, 3.0f), TransformPoint(eye + D3DXVECTOR3(3.0f, 1.0f, 2.0f), view));
}

TEST_F(CameraTest, ProjectToScreenUsesTheDeviceViewport)
{
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(200, 100)) << device.GetError();
    CRenderStateManager* states = CRenderStateManager::Instance();
    // ProjectToScreen takes only the point, so the device must be set and the camera applied
    // before it is called.
    states->SetDevice(device.GetDevice());
    Camera camera("Screen");
    D3DXMATRIX world;
    // Flipping z cancels the camera's view down -Z, so positive world z lies ahead and 500 falls
    // between the default planes at 10 and 10000.
    D3DXMatrixScaling(&world, 1.0f, 1.0f, -1.0f);
    camera.SetWorldMatrix(world);
    camera.SetAspect(2.0f);
    camera.Apply(device.GetDevice());
    const D3DXVECTOR3 centre = ProjectToScreen(D3DXVECTOR3(0.0f, 0.0f, 500.0f));
    EXPECT_NEAR(100.0f, centre.x, 1e-3f);
    EXPECT_NEAR(50.0f, centre.y, 1e-3f);
    // Pixel rows count downward, so a higher point has a smaller y. At a fov of pi / 2 it is 100 /
    // 500 = 0.2 of the half height above the centre, near row 40.
    const D3DXVECTOR3 upper = ProjectToScreen(D3DXVECTOR3(0.0f, 100.0f, 500.0f));
    EXPECT_LT(upper.y, 50.0f);
    // The state manager is a singleton that outlives the local device, so its pointer is cleared
    // before the device goes away.
    states->SetDevice(nullptr);
}

TEST_F(CameraTest, DefaultLightAndLookAtCamera)
{
    D3DLIGHT9 light;
    // The position is also normalised into the direction: (3, 0, 4) has length 5, giving (0.6, 0,
    // 0.8).
    MakeDefaultLight(&light, D3DLIGHT_POINT, 3.0f, 0.0f, 4.0f);
    EXPECT_EQ(D3DLIGHT_POINT, light.Type);
    EXPECT_FLOAT_EQ(1.0f, light.Diffuse.r);
    EXPECT_FLOAT_EQ(0.0f, light.Diffuse.a);
    EXPECT_FLOAT_EQ(0.6f, light.Direction.x);
    EXPECT_FLOAT_EQ(0.8f, light.Direction.z);
    EXPECT_FLOAT_EQ(1000.0f, light.Range);

    CLookAtCamera lookAt;
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, 1.0f, 1.0f, 1000.0f);
    ExpectMatrixNear(expected, lookAt.GetProjection());
    lookAt.SetViewParams(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    // The billboard matrix undoes the view: the view-space origin comes back as the eye position
    // in the world.
    ExpectVectorNear(D3DXVECTOR3(0.0f, 0.0f, -10.0f), TransformPoint(D3DXVECTOR3(0, 0, 0), lookAt.GetBillboard()));
}

TEST_F(CameraTest, CubeFaceViewsLookAlongTheirAxes)
{
    // Listed in Direct3D's cube map face order: +X, -X, +Y, -Y, +Z, -Z. The index serves as the
    // face number.
    const D3DXVECTOR3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (DWORD face = 0; face < 6; ++face)
        ExpectVectorNear(D3DXVECTOR3(0, 0, 1), TransformPoint(directions[face], CubeFaceViewMatrix(face)));
    // The direction alone leaves the roll open. For the +Y face, up must be -Z.
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), TransformPoint(D3DXVECTOR3(0, 0, -1), CubeFaceViewMatrix(2)));
}

TEST_F(CameraTest, DragRotatorTurnsAndMoves)
{
    CDragRotator rotator;
    // A 200 x 200 window puts the centre of the sphere at (100, 100) with a radius of 100 pixels.
    rotator.SetWindow(200, 200);
    rotator.HandleMessage(nullptr, WM_LBUTTONDOWN, 0, MAKELPARAM(100, 100));
    rotator.HandleMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(150, 100));
    EXPECT_TRUE(rotator.IsDragging());
    rotator.HandleMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(150, 100));
    EXPECT_FALSE(rotator.IsDragging());
    // Dragging right turns the front of the sphere to the right.
    EXPECT_GT(TransformPoint(D3DXVECTOR3(0, 0, 1), rotator.GetMatrix()).x, 0.1f);
    // A right drag of 50 pixels over a half width of 100 moves by 0.5. The button release reports
    // (0, 0), and the translation must not jump to it.
    rotator.HandleMessage(nullptr, WM_RBUTTONDOWN, 0, MAKELPARAM(100, 100));
    rotator.HandleMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(150, 100));
    rotator.HandleMessage(nullptr, WM_RBUTTONUP, 0, 0);
    EXPECT_FLOAT_EQ(0.5f, rotator.GetTranslation().x);
    ExpectVectorNear(D3DXVECTOR3(0, 0, 1), rotator.ScreenToSphere(100.0f, 100.0f));
    // x = 400 is three radii from the centre, beyond the sphere, so the point is pulled back to
    // its rim with z = 0.
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), rotator.ScreenToSphere(400.0f, 100.0f));
}

TEST_F(CameraTest, ColorKeyTexelsAndManagedTextureOnADevice)
{
    TestCommon::CTestDevice device;
    ASSERT_EQ(S_OK, device.Create(64, 64)) << device.GetError();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(S_OK, device.GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, texture->LockRect(0, &locked, nullptr, 0));
    // The key colour goes on the diagonal only, so both replaced and untouched texels can be
    // checked. Rows are reached through Pitch, which may be larger than the 16 bytes that four
    // texels take.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                x == y ? 0xFFFF00FF : 0xFF102030;
    texture->UnlockRect(0);
    // Texels equal to the key become 0, colour and alpha alike; the others keep their value.
    EXPECT_EQ(S_OK, ClearColorKeyTexels(texture, 0xFFFF00FF));
    ASSERT_EQ(S_OK, texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(x == y ? 0u : 0xFF102030u,
                      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x]);
    texture->UnlockRect(0);

    ASSERT_EQ(S_OK, D3DXSaveTextureToFileA("Key.bmp", D3DXIFF_BMP, texture, nullptr));
    // Released before the same pointer receives the next texture. The saved file is kept for the
    // loading check further down.
    texture->Release();
    ASSERT_EQ(S_OK, device.GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr));
    // A 16-bit format has no 32-bit texels to compare with the key, so the call must fail.
    EXPECT_EQ(E_FAIL, ClearColorKeyTexels(texture, 0));
    texture->Release();

    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(S_OK, LoadManagedTexture(device.GetDevice(), "Key.bmp", &loaded, D3DFMT_A8R8G8B8));
    D3DSURFACE_DESC desc;
    loaded->GetLevelDesc(0, &desc);
    EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
    EXPECT_EQ(4u, desc.Width);
    loaded->Release();
    // A missing file must give an error. The earlier texture is already released, so the pointer
    // is not used after this call.
    EXPECT_NE(S_OK, LoadManagedTexture(device.GetDevice(), "Missing.bmp", &loaded, D3DFMT_A8R8G8B8));
    DeleteFileA("Key.bmp");

    FILE* file = std::fopen("Shader.vsh", "w");
    ASSERT_NE(nullptr, file);
    // The smallest useful shader: it declares a position and copies it to the output, enough to
    // assemble and create.
    std::fputs("vs_1_1\ndcl_position v0\nmov oPos, v0\n", file);
    std::fclose(file);
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(S_OK, AssembleVertexShaderFile(device.GetDevice(), "Shader.vsh", &shader));
    ASSERT_NE(nullptr, shader);
    shader->Release();
    DeleteFileA("Shader.vsh");
}
