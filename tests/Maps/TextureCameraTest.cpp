// The texture matrices that follow the scene's cameras: the reflection
// matrix of a cube environment map and the projective matrix of a
// projection map.

#include "Engine/Camera.h"
#include "Engine/Map.h"

#include "MapsTestSupport.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << "element " << r + 1 << c + 1;
}

// Holds a scene camera and a projector with different views, so that a mix-up of the two shows in
// the resulting matrix.
class TextureCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the clock at zero, an animation's progress comes from its start time alone.
        GetGlobalTimer()->SetTime(0.0f);
        m_pBase = std::make_unique<Camera>("base");
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationYawPitchRoll(&rotation, 0.4f, -0.2f, 0.1f);
        D3DXMatrixTranslation(&translation, 3.0f, -7.0f, 20.0f);
        m_SceneView = rotation * translation;
        D3DXMatrixRotationX(&rotation, 1.2f);
        D3DXMatrixTranslation(&translation, -1.0f, 2.0f, 50.0f);
        m_ProjectorView = rotation * translation;
        m_pSceneCamera = std::make_unique<CSimpleCamera>(*m_pBase);
        m_pSceneCamera->SetView(m_SceneView);
        m_pProjector = std::make_unique<CSimpleCamera>(*m_pBase);
        m_pProjector->SetView(m_ProjectorView);
    }
    // Runs before the fixture's members are destroyed, so the static pointers are cleared while
    // the cameras still exist.
    void TearDown() override
    {
        EnvironmentMap::SetCamera(nullptr);
        ProjectionMap::SetCamera(nullptr);
        ProjectionMap::SetProjectorCamera(nullptr);
    }

    // Declared first and therefore destroyed last, after the two cameras constructed from it.
    std::unique_ptr<Camera> m_pBase;
    std::unique_ptr<CSimpleCamera> m_pSceneCamera;
    std::unique_ptr<CSimpleCamera> m_pProjector;
    D3DXMATRIX m_SceneView;
    D3DXMATRIX m_ProjectorView;
};
}

TEST_F(TextureCameraTest, CubeMapFollowsTheSceneCamera)
{
    IDirect3DDevice9* device = MapsTestDevice();
    ASSERT_NE(nullptr, device);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                    &cube, nullptr)));
    EnvironmentMap map;
    map.SetCubeTexture(cube);
    // Gives up the creating reference; from here the cube lives by the one the map holds.
    cube->Release();
    map.TakeChanged();

    // A cube alone changes nothing: neither the matrix nor the flag is touched until a scene
    // camera is set.
    map.UpdateTransform(0, 0);  // no camera yet: the base matrix stays
    EXPECT_FALSE(map.TakeChanged());
    EXPECT_EQ(1.0f, map.GetTransform()._11);

    EnvironmentMap::SetCamera(m_pSceneCamera.get());
    map.UpdateTransform(0, 0);
    EXPECT_TRUE(map.TakeChanged());
    ExpectMatrixNear(EnvironmentMap::CubeMatrixForView(m_SceneView), map.GetTransform());
    // The camera's looking direction becomes the cube direction with the
    // scene's Z up turned into the cube's Y.
    D3DXMATRIX world;
    D3DXMatrixInverse(&world, nullptr, &m_SceneView);
    D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f), worldForward, cubeForward;
    D3DXVec3TransformNormal(&worldForward, &forward, &world);
    // Checks the matrix independently of CubeMatrixForView: world (x, y, z) has to arrive as (x,
    // z, y), so world up (0, 0, 1) becomes (0, 1, 0).
    D3DXVec3TransformNormal(&cubeForward, &forward, &map.GetTransform());
    EXPECT_NEAR(worldForward.x, cubeForward.x, 1e-5f);
    EXPECT_NEAR(worldForward.z, cubeForward.y, 1e-5f);
    EXPECT_NEAR(worldForward.y, cubeForward.z, 1e-5f);
}

TEST_F(TextureCameraTest, ProjectionMapProjectsFromTheProjector)
{
    ProjectionMap map;
    map.AddTexture(reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1000)));
    map.SetProjectorSize(512.0f, 256.0f);
    TransformKey key;
    key.fSpeedU = 0.25f;
    // The start time of 1 s gives a shift of 0.25 x 1 at clock zero.
    map.StartTransformAnimation(key, 1.0f);

    // The projector is not enough by itself; the projective matrix needs both cameras.
    ProjectionMap::SetProjectorCamera(m_pProjector.get());
    map.UpdateTransform(0, 0);  // no scene camera: the base matrix stays
    EXPECT_NEAR(0.25f, map.GetTransform()._31, 1e-6f);

    ProjectionMap::SetCamera(m_pSceneCamera.get());
    map.UpdateTransform(0, 0);
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_SceneView);
    // Scales by 0.5 / size with V flipped and moves the origin to the texture's centre. The
    // animation's 0.25 is added to the 0.5 in U.
    D3DXMATRIX bias(0.5f / 512.0f, 0, 0, 0, 0, -0.5f / 256.0f, 0, 0, 0, 0, 1, 0, 0.25f + 0.5f,
                    0.5f, 0, 1);
    // Read from left to right: camera space back to world, world into the projector's space, and
    // from there to texture coordinates. Another order would give a different matrix.
    ExpectMatrixNear(inverse * m_ProjectorView * bias, map.GetTransform());
}
