// Texture maps without a device: frame animation, the texture matrices,
// the changed flag and copying. Textures are stand-in pointers; nothing
// here dereferences them. The global clock does not advance by itself, so
// the tests set it.

#include "Engine/Map.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives each index its own non-null address, 0x1000 for 0 and 0x3000 for 2, so that a test can
// tell by the pointer alone which frame a map returned.
IDirect3DTexture9* FakeTexture(int i)
{
    return reinterpret_cast<IDirect3DTexture9*>(static_cast<uintptr_t>(0x1000 * (i + 1)));
}

void SetClock(double seconds)
{
    GetGlobalTimer()->SetTime(static_cast<float>(seconds));
}

// The clock and the cameras are shared by the whole process, so each test starts at time zero and
// leaves no camera set for the next one.
class TexMapTest : public ::testing::Test
{
protected:
    void SetUp() override { SetClock(0.0); }
    void TearDown() override
    {
        EnvironmentMap::SetCamera(nullptr);
        ProjectionMap::SetCamera(nullptr);
        ProjectionMap::SetProjectorCamera(nullptr);
    }

    static void AddTextures(Map& map, int count)
    {
        for (int i = 0; i < count; ++i)
            map.AddTexture(FakeTexture(i));
    }
};

// A mismatch is reported with row and column counted from one, as in the _11 to _44 member names.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element " << r + 1 << c + 1;
}

// Where a texture coordinate ends up under a 2D texture matrix (row vector
// (u, v, 1), translation in the third row).
D3DXVECTOR2 Apply2D(const D3DXMATRIX& m, float u, float v)
{
    return D3DXVECTOR2(u * m._11 + v * m._21 + m._31, u * m._12 + v * m._22 + m._32);
}
}

TEST_F(TexMapTest, KindsReportTheirIdsAndDefaults)
{
    DiffuseMap diffuse;
    DiffuseAlphaMap diffuseAlpha;
    LightMap light;
    AlphaMap alpha;
    EnvironmentMap environment;
    ProjectionMap projection;
    EXPECT_EQ(0, diffuse.GetMapId());
    EXPECT_EQ(7, diffuseAlpha.GetMapId());
    EXPECT_EQ(6, light.GetMapId());
    EXPECT_EQ(5, alpha.GetMapId());
    EXPECT_EQ(4, environment.GetMapId());
    EXPECT_EQ(9, projection.GetMapId());
    EXPECT_EQ(255, diffuse.GetByteOption());
    EXPECT_EQ(1024.0f, projection.GetProjectorWidth());
    EXPECT_EQ(768.0f, projection.GetProjectorHeight());
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), diffuse.GetAddressU());
    EXPECT_EQ(DWORD(D3DTADDRESS_WRAP), diffuse.GetAddressV());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(identity, diffuse.GetTransform());
    EXPECT_EQ("", diffuse.GetName());
}

TEST_F(TexMapTest, EmptyMapHasFrameZeroNoTextureAndNoTransform)
{
    DiffuseMap map;
    EXPECT_EQ(0, map.GetFrameIndex());
    EXPECT_EQ(nullptr, map.GetCurrentTexture());
    EXPECT_EQ(nullptr, map.GetFirstTexture());
    EXPECT_EQ(DWORD(D3DTTFF_DISABLE), map.GetTransformFlags());
    // Starting an animation isn't enough to switch the transform on: without a texture the flags
    // stay disabled.
    map.StartTransformAnimation(TransformKey(), 0.0f);
    EXPECT_EQ(DWORD(D3DTTFF_DISABLE), map.GetTransformFlags());
}

TEST_F(TexMapTest, FrameAnimationFollowsTheClock)
{
    DiffuseMap map;
    AddTextures(map, 3);
    // The frame is the whole part of seconds x rate, modulo the number of textures. At 0.4 s that
    // is 0.8, so frame 0; at 1.5 s it is 3, which wraps to 0; at 2.6 s it is 5.2, so 5 % 3 = 2.
    map.SetFrameRate(2.0f);
    struct Case
    {
        double seconds;
        int frame;
    } cases[] = {{0.0, 0}, {0.4, 0}, {0.5, 1}, {1.0, 2}, {1.5, 0}, {2.6, 2}};
    for (const Case& c : cases)
    {
        SetClock(c.seconds);
        EXPECT_EQ(c.frame, map.GetFrameIndex()) << "at " << c.seconds << " s";
        EXPECT_EQ(FakeTexture(c.frame), map.GetCurrentTexture()) << "at " << c.seconds << " s";
    }
}

TEST_F(TexMapTest, FixedFrameIndexWinsAndOutOfRangeGivesNoTexture)
{
    DiffuseMap map;
    AddTextures(map, 3);
    map.SetFrameRate(2.0f);
    // A fixed index overrides the clock, which would give frame 1 at 0.7 s and frame 0 at 3.3 s.
    map.SetFixedFrameIndex(2);
    for (double t : {0.0, 0.7, 3.3})
    {
        SetClock(t);
        EXPECT_EQ(2, map.GetFrameIndex());
    }
    // The fixed index is neither wrapped nor clamped. It is reported as 5, and the texture lookup
    // answers null for it.
    map.SetFixedFrameIndex(5);
    EXPECT_EQ(5, map.GetFrameIndex());
    EXPECT_EQ(nullptr, map.GetCurrentTexture());
    // Minus one removes the fixed index and hands the choice back to the clock.
    map.SetFixedFrameIndex(-1);
    SetClock(3.6);  // 3.6 s x 2 = frame 7 = 1 of 3
    EXPECT_EQ(1, map.GetFrameIndex());
}

TEST_F(TexMapTest, ChangeFrameRateKeepsTheVisibleFrame)
{
    DiffuseMap map;
    AddTextures(map, 3);
    map.SetFrameRate(2.0f);
    // 0.75 s x 2 = 1.5, so the second frame is showing, halfway through its time.
    SetClock(0.75);
    EXPECT_EQ(1, map.GetFrameIndex());
    // The position 1.5 is carried over as an offset and time counts from here. Simply applying the
    // new rate to the old clock would give 0.75 x 4 = 3 and jump to frame 0.
    map.ChangeFrameRate(4.0f);
    EXPECT_EQ(1, map.GetFrameIndex());  // offset 1.5, clock 0
    SetClock(1.0);                      // 1.5 + 4 x 0.25 = 2.5
    EXPECT_EQ(2, map.GetFrameIndex());
    SetClock(1.125);                    // 1.5 + 4 x 0.375 = 3.0
    EXPECT_EQ(0, map.GetFrameIndex());
}

TEST_F(TexMapTest, FrameDelayRunsThroughTheUnsignedForm)
{
    DiffuseMap map;
    AddTextures(map, 3);
    map.SetFrameRate(1.0f);
    // The delay is taken off the clock, so at time zero the position is negative. A signed
    // remainder would give -2, which is no frame at all.
    map.SetFrameDelay(2.5f);
    // rate x -2.5 truncates to -2; as unsigned 4294967294 % 3 = 2.
    EXPECT_EQ(2, map.GetFrameIndex());
}

// TakeChanged returns the flag and clears it, so a second call with nothing done in between gives
// false. A non-zero frame rate or a fixed frame makes it true at every call, as the loop and the
// repeated checks show.
TEST_F(TexMapTest, TakeChangedIsAlwaysTrueWhileFrameAnimated)
{
    DiffuseMap map;
    EXPECT_FALSE(map.TakeChanged());
    AddTextures(map, 2);
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_FALSE(map.TakeChanged());
    map.SetAddressModes(D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP);
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_FALSE(map.TakeChanged());
    map.SetFrameRate(2.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(map.TakeChanged());
    // Stopping the animation is not itself reported as a change.
    map.SetFrameRate(0.0f);
    EXPECT_FALSE(map.TakeChanged());
    // Index 0 counts as a fixed frame, unlike -1, and reports a change each time even at rate
    // zero.
    map.SetFixedFrameIndex(0);
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_TRUE(map.TakeChanged());
    map.SetFixedFrameIndex(-1);
    map.ResetTexCoordIndex();
    EXPECT_TRUE(map.TakeChanged());
    map.ClearTextures();
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_FALSE(map.TakeChanged());
}

TEST_F(TexMapTest, QuarterTurnAboutTheCentreAfterOneSecond)
{
    DiffuseMap map;
    AddTextures(map, 1);
    TransformKey key;
    // Radians per second, so one second on the clock gives a quarter turn.
    key.fAngularSpeed = D3DX_PI / 2.0f;
    key.fCenterU = 0.5f;
    key.fCenterV = 0.5f;
    map.StartTransformAnimation(key, 0.0f);
    EXPECT_TRUE(map.TakeChanged());
    SetClock(1.0);
    map.UpdateTransform(0, 0);
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_EQ(DWORD(D3DTTFF_COUNT2), map.GetTransformFlags());
    // The centre stays; the corner (1, 0.5) turns a quarter about it.
    D3DXVECTOR2 centre = Apply2D(map.GetTransform(), 0.5f, 0.5f);
    EXPECT_NEAR(0.5f, centre.x, 1e-5f);
    EXPECT_NEAR(0.5f, centre.y, 1e-5f);
    // Seen from the centre the point is (0.5, 0). The quarter turn makes that (0, 0.5), which
    // lands at (0.5, 1).
    D3DXVECTOR2 edge = Apply2D(map.GetTransform(), 1.0f, 0.5f);
    EXPECT_NEAR(0.5f, edge.x, 1e-5f);
    EXPECT_NEAR(1.0f, edge.y, 1e-5f);
}

TEST_F(TexMapTest, TranslationSpeedAddsToTheOffset)
{
    DiffuseMap map;
    AddTextures(map, 1);
    TransformKey key;
    key.fSpeedU = 0.1f;
    // The fixed offset and the moving part are summed: 0.25 + 0.1 x 1 s = 0.35.
    map.SetTransformOffset(0.25f, 0.0f);
    map.StartTransformAnimation(key, 0.0f);
    SetClock(1.0);
    map.UpdateTransform(0, 0);
    // The shift is written to the fourth row as well as to the third, from which Direct3D takes
    // the translation of two-component coordinates.
    EXPECT_NEAR(0.35f, map.GetTransform()._41, 1e-6f);
    EXPECT_NEAR(0.35f, map.GetTransform()._31, 1e-6f);
    EXPECT_NEAR(0.0f, map.GetTransform()._32, 1e-6f);
}

TEST_F(TexMapTest, ScaleFactorsMultiplyTheKeyScaleAndStartTimeCounts)
{
    DiffuseMap map;
    AddTextures(map, 1);
    TransformKey key;
    key.fScaleU = 2.0f;
    key.fScaleV = 3.0f;
    // Less than a whole period of the shift (two texture widths) by the
    // start time, so that the start time shows.
    key.fSpeedV = 0.75f;
    // These factors multiply the key's own scale: 2 x 0.5 = 1 for U and 3 x 2 = 6 for V.
    map.SetTransformScale(0.5f, 2.0f);
    // The clock still stands at zero, so the start time alone provides the elapsed 2 s, and the V
    // shift becomes 0.75 x 2 = 1.5.
    map.StartTransformAnimation(key, 2.0f);
    map.UpdateTransform(0, 0);
    EXPECT_NEAR(1.0f, map.GetTransform()._11, 1e-6f);
    EXPECT_NEAR(6.0f, map.GetTransform()._22, 1e-6f);
    EXPECT_NEAR(1.5f, map.GetTransform()._32, 1e-6f);
}

TEST_F(TexMapTest, NoMatrixWithoutAnimationOrTextures)
{
    DiffuseMap map;
    TransformKey key;
    key.fSpeedU = 1.0f;
    map.StartTransformAnimation(key, 0.0f);
    // Drops whatever the calls so far have flagged, so that the check below speaks for
    // UpdateTransform alone.
    map.TakeChanged();
    SetClock(1.0);
    map.UpdateTransform(0, 0);  // no textures
    EXPECT_FALSE(map.TakeChanged());
    EXPECT_EQ(1.0f, map.GetTransform()._11);
    EXPECT_EQ(0.0f, map.GetTransform()._41);
}

TEST_F(TexMapTest, TransformKeyFactorScalesSpeedsOnly)
{
    // The members are, in order, the angular speed, the centre (U, V), the speed (U, V) and the
    // scale (U, V). Only the three speeds double.
    TransformKey key{1.0f, 0.5f, 0.25f, 2.0f, 3.0f, 4.0f, 5.0f};
    TransformKey scaled = key * 2.0f;
    EXPECT_EQ(2.0f, scaled.fAngularSpeed);
    EXPECT_EQ(0.5f, scaled.fCenterU);
    EXPECT_EQ(0.25f, scaled.fCenterV);
    EXPECT_EQ(4.0f, scaled.fSpeedU);
    EXPECT_EQ(6.0f, scaled.fSpeedV);
    EXPECT_EQ(4.0f, scaled.fScaleU);
    EXPECT_EQ(5.0f, scaled.fScaleV);
}

TEST_F(TexMapTest, SecondaryParamsDrawInRange)
{
    // Values 4 to 9 differ between objects and can only be held to a range, while 0 to 3 and 10
    // have to be exactly zero.
    SecondaryTransformParams params;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0.0f, params.m_fValues[i]);
    for (int i = 4; i < 10; ++i)
    {
        EXPECT_GE(params.m_fValues[i], 0.0f);
        EXPECT_LE(params.m_fValues[i], 1000.0f);
    }
    EXPECT_EQ(0.0f, params.m_fValues[10]);
    DiffuseMap map;
    EXPECT_FALSE(map.HasSecondaryTransform());
    map.SetSecondaryTransform(params);
    EXPECT_TRUE(map.HasSecondaryTransform());
    // Comparing one of the drawn values shows that the map keeps the set it was given and does not
    // draw a new one.
    EXPECT_EQ(params.m_fValues[5], map.GetSecondaryTransform().m_fValues[5]);
}

TEST_F(TexMapTest, CopySharesTexturesAndKeepsState)
{
    DiffuseMap map;
    AddTextures(map, 2);
    map.SetByteOption(7);
    map.SetFrameRate(3.0f);
    map.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    DiffuseMap copy(map);
    EXPECT_EQ(map.GetTextures(), copy.GetTextures());
    EXPECT_EQ(7, copy.GetByteOption());
    EXPECT_EQ(3.0f, copy.GetFrameRate());
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), copy.GetAddressU());
    DiffuseMap assigned;
    assigned = map;
    EXPECT_EQ(2u, assigned.GetTextureCount());
    // The copy points to the same textures but has its own list, so emptying it must leave the
    // source with both entries.
    copy.ClearTextures();
    EXPECT_EQ(2u, map.GetTextureCount());
}

TEST_F(TexMapTest, EnvironmentMapWithoutCubeUsesTheSphereMap)
{
    EnvironmentMap map;
    AddTextures(map, 1);
    // Without a cube the coordinates are generated from the camera-space normal, and two of them
    // are used to look up a 2D texture.
    EXPECT_EQ(DWORD(D3DTSS_TCI_CAMERASPACENORMAL), map.GetTexCoordIndex());
    EXPECT_EQ(DWORD(D3DTTFF_COUNT2), map.GetTransformFlags());
    EXPECT_EQ(FakeTexture(0), map.GetCurrentTexture());
    map.TakeChanged();
    // Unlike a diffuse map, this one gets a new matrix without any animation having been started.
    map.UpdateTransform(0, 0);
    EXPECT_TRUE(map.TakeChanged());
    // Takes a normal from the range -1 to 1 into 0 to 1, with V flipped because it runs downwards
    // in a texture: the normal (0, 1, 0) gives (0.5, 0).
    D3DXMATRIX sphere(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    ExpectMatrixNear(sphere, map.GetTransform());
    EnvironmentMap empty;
    EXPECT_EQ(nullptr, empty.GetCurrentTexture());
}

TEST_F(TexMapTest, CubeMatrixIsTheInverseRotationTurnedIntoCubeSpace)
{
    D3DXMATRIX rotation, translation, view;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    D3DXMatrixTranslation(&translation, 10.0f, -5.0f, 2.0f);
    // Vectors are rows here, so the rotation is applied first and the translation after it.
    view = rotation * translation;
    D3DXMATRIX m = EnvironmentMap::CubeMatrixForView(view);
    // A camera-space direction goes back to world space (no translation),
    // then Z-up world becomes the cube's Y-up space with Z negated.
    D3DXVECTOR3 cameraDir(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 out;
    // The rotation about Z leaves (0, 0, 1) as it is, so world up has to come out as the cube's Y
    // axis, (0, 1, 0).
    D3DXVec3TransformNormal(&out, &cameraDir, &m);
    EXPECT_NEAR(0.0f, out.x, 1e-5f);
    EXPECT_NEAR(1.0f, out.y, 1e-5f);
    EXPECT_NEAR(0.0f, out.z, 1e-5f);
    // TransformNormal ignores the translation row, so the check above could not see a leftover
    // camera position; these three can.
    EXPECT_NEAR(0.0f, m._41, 1e-6f);
    EXPECT_NEAR(0.0f, m._42, 1e-6f);
    EXPECT_NEAR(0.0f, m._43, 1e-6f);
}

TEST_F(TexMapTest, ProjectionMapKeepsTheBaseMatrixWithoutProjector)
{
    ProjectionMap map;
    AddTextures(map, 1);
    TransformKey key;
    key.fSpeedU = 0.5f;
    map.StartTransformAnimation(key, 0.0f);
    SetClock(1.0);
    // Only the scene's camera is set: the map must not look at it.
    ProjectionMap::SetCamera(reinterpret_cast<Camera*>(uintptr_t(0x10)));
    // With no projector set, the map has to fall back to its animated base matrix, shifted by 0.5
    // x 1 s. The camera address is not a real object, so following it would be an error.
    map.UpdateTransform(0, 0);
    EXPECT_NEAR(0.5f, map.GetTransform()._31, 1e-6f);
    EXPECT_NEAR(1.0f, map.GetTransform()._11, 1e-6f);
}

TEST_F(TexMapTest, ProjectionMatrixMapsTheProjectorAxisToTheTextureCentre)
{
    ProjectionMap map;
    map.SetProjectorSize(2.0f, 4.0f);
    D3DXMATRIX identity, projectorView;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&projectorView, 1.0f, 2.0f, 0.0f);
    // An identity camera view makes camera space and world space the same, which leaves the
    // projector's shift and the texture scaling. The scale is 0.5 / size: 0.25 per unit across and
    // 0.125 down.
    D3DXMATRIX m = map.ProjectionMatrixFor(identity, projectorView);
    // A camera-space point lands at the projector's centre when it lies on
    // the projector's axis.
    D3DXVECTOR3 p(-1.0f, -2.0f, 5.0f), out;
    // The projector's view moves the point to (0, 0, 5), and adding 0.5 puts it in the middle. The
    // depth of 5 plays no part, as this projection is parallel.
    D3DXVec3TransformCoord(&out, &p, &m);
    EXPECT_NEAR(0.5f, out.x, 1e-6f);
    EXPECT_NEAR(0.5f, out.y, 1e-6f);
    D3DXVECTOR3 q(1.0f, -2.0f, 5.0f);  // two units right: 0.5 + 2 x 0.25
    D3DXVec3TransformCoord(&out, &q, &m);
    EXPECT_NEAR(1.0f, out.x, 1e-6f);
}

TEST_F(TexMapTest, ProcessWideSettings)
{
    EXPECT_EQ(DWORD(D3DX_FILTER_TRIANGLE), Map::GetTextureFilter());
    // The setter returns the previous filter, which lets a caller put it back afterwards.
    EXPECT_EQ(DWORD(D3DX_FILTER_TRIANGLE), Map::SetTextureFilter(D3DX_FILTER_BOX));
    EXPECT_EQ(DWORD(D3DX_FILTER_BOX), Map::SetTextureFilter(D3DX_FILTER_TRIANGLE));
    EXPECT_EQ(1u, Map::GetDiffuseMipLevels());
    EXPECT_EQ(1u, Map::GetLightMapMipLevels());
    // Sets the four per-kind counts together. In Direct3D a count of zero asks for the full mip
    // chain.
    Map::SetAllMipLevels(0);
    EXPECT_EQ(0u, Map::GetDiffuseMipLevels());
    EXPECT_EQ(0u, Map::GetDiffuseAlphaMipLevels());
    EXPECT_EQ(0u, Map::GetAlphaMipLevels());
    EXPECT_EQ(0u, Map::GetLightMapMipLevels());
    // These settings are static, so the default of 1 must be restored for the tests that run
    // later.
    Map::SetAllMipLevels(1);
    EXPECT_EQ(nullptr, Map::GetTextureSizeModifier());
}
