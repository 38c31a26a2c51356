// The standard variables a material writes before each pass, and the
// normalization cube map.

#include "MaterialTestSupport.h"

#include "Engine/Camera.h"
#include "Engine/Light.h"

#include <cfloat>

using namespace MaterialTesting;

namespace
{
// Checks effect variables by putting known transforms, render states and lights into the shared
// state manager, applying a pass and reading the technique's variables back. The first fixture
// writes an effect that names single vectors and matrices; the second declares arrays and fills
// them from a light manager. Values are written while a pass is applied, so states must be in
// place beforehand and a changed state needs another ApplyPass. State manager, camera source and
// cube map are reached through global functions, so tests must undo what they leave there.
void ExpectVector(const D3DXVECTOR4& expected, const D3DXVECTOR4& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-5f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-5f) << what;
    EXPECT_NEAR(expected.w, actual.w, 1e-5f) << what;
}

// Compares the sixteen floats in row order, so a failing index gives the cell: element 13 is row
// 3, column 1. The tolerance is ten times wider than for vectors, because products and inverses
// gather more rounding error.
void ExpectMatrix(const D3DXMATRIX& expected, const D3DXMATRIX& actual, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-4f) << what << " element " << i;
}

// SetUp turns each name into a Float4 constant of the one test pass. A variable that is not named
// in the effect cannot be looked up in the technique, so a new vector check needs its name here
// first.
const char* const kVectors[] = {"EyePosition", "ClipPlane", "FogParams", "FogColor", "FogDensity",
                                "FogLinearParameters", "AmbientColor", "Time", "DepthBias",
                                "MaterialDiffuse", "LightPosition", "LightMaterialDiffuse",
                                "LightMaterialAmbient", "LightMaterialSpecular", "LightRangeValues"};
const char* const kMatrices[] = {"WorldViewProjectionMatrix", "ViewProjectionMatrix", "WorldViewMatrix",
                                 "WorldMatrix", "InverseWorldMatrix", "InverseTransposeWorldMatrix",
                                 "InverseTransposeWorldViewMatrix", "InverseTransposeViewMatrix",
                                 "ProjectionMatrix", "ViewMatrix"};

class ConstantsTest : public MaterialFixture
{
protected:
    // Builds two effects, then the scene values that the expectations are worked out from. Tests
    // that need a light, a clip plane or a camera add it afterwards and before Applied().
    void SetUp() override
    {
        MaterialFixture::SetUp();
        std::string body;
        for (const char* name : kVectors)
            body += Constant("Float4", name);
        for (const char* name : kMatrices)
            body += Constant("Matrix", name);
        // These variables are DWORDs, so they are bound through render states instead of shader
        // constants; the chosen states are mere carriers. The pass thereby puts Ambient into the
        // fog colour state, which is why the FogColor vector is checked after the first apply and
        // not after a second.
        body += State("TextureFactor", "Variable:TextureFactor");
        body += State("FogColor", "Variable:Ambient");
        body += State("StencilRef", "Variable:EnvironmentType");
        body += State("StencilMask", "Variable:SpecularType");
        body += TextureStage("NormalizationCubeMap");
        Write("a.xml", EffectXml("BasicAll", {"Diffuse"}, TechniqueXml("T", {PassXml(body)})));
        // Holds one plain state and no variable, for the test that expects an empty binding list.
        Write("b.xml", EffectXml("BasicNone", {"Light"}, TechniqueXml("T", {PassXml(State("FogEnable", "FALSE"))})));

        CRenderStateManager* states = CRenderStateManager::Instance();
        D3DXMatrixTranslation(&m_World, 1.0f, 2.0f, 3.0f);
        D3DXMATRIX rotation;
        D3DXMatrixRotationY(&rotation, 0.5f);
        // With row vectors the left factor acts first: the point is rotated, then moved by (1, 2,
        // 3). The rotation makes the matrix asymmetric, so a missing transpose or a swapped
        // product shows up in the comparison.
        m_World = rotation * m_World;
        const D3DXVECTOR3 eye(0, 5, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&m_View, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&m_Projection, 1.0f, 1.0f, 1.0f, 100.0f);
        states->SetTransform(D3DTS_WORLD, &m_World);
        states->SetTransform(D3DTS_VIEW, &m_View);
        states->SetTransform(D3DTS_PROJECTION, &m_Projection);
        // Direct3D takes float render states as the raw bits of the float in a DWORD, hence
        // Bits(); a plain cast would store the integer 10.
        states->SetRenderState(D3DRS_FOGSTART, Bits(10.0f));
        states->SetRenderState(D3DRS_FOGEND, Bits(30.0f));
        states->SetRenderState(D3DRS_FOGDENSITY, Bits(0.5f));
        states->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        states->SetRenderState(D3DRS_FOGCOLOR, 0x00FF8000);
        states->SetRenderState(D3DRS_AMBIENT, 0x80FF4000);
        states->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.25f));
        // The source outlives a test, so it is cleared here to give each test of this fixture a
        // start without a camera.
        SetMaterialCameraSource(nullptr);
    }

    // Makes the material, applies pass 0 and hands back the technique. Call it after the states
    // are set, and check the result with ASSERT_NE: a failed apply is only recorded here, and the
    // readers below go through the technique without a null check.
    Technique* Applied()
    {
        m_pMaterial = Make("All", {kMapDiffuse});
        EXPECT_EQ(S_OK, m_pMaterial->ApplyPass(m_Device.GetDevice(), 0));
        return m_pMaterial->GetTechnique();
    }
    // Reads the value left by the latest ApplyPass. m_pMaterial is null until Applied() has run.
    D3DXVECTOR4 Vector(const char* name) { return Variable(m_pMaterial->GetTechnique(), name)->GetVector(); }
    D3DXMATRIX Matrix(const char* name) { return Variable(m_pMaterial->GetTechnique(), name)->GetMatrix(); }

    D3DXMATRIX m_World, m_View, m_Projection;
    Material* m_pMaterial = nullptr;
};

D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// The determinant is not wanted, so null is passed for it. A singular input would leave the result
// unset; the world and view matrices used here are rotations and translations, which have
// inverses.
D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX i;
    D3DXMatrixInverse(&i, nullptr, &m);
    return i;
}

TEST_F(ConstantsTest, MatricesAreTransposedProductsAndInverses)
{
    ASSERT_NE(nullptr, Applied());
    // The product is in row-vector order, world first, and is transposed as a whole, because the
    // variable holds the matrix in the layout handed to the shader.
    ExpectMatrix(Transposed(m_World * m_View * m_Projection), Matrix("WorldViewProjectionMatrix"), "WVP");
    ExpectMatrix(Transposed(m_View * m_Projection), Matrix("ViewProjectionMatrix"), "VP");
    ExpectMatrix(Transposed(m_World * m_View), Matrix("WorldViewMatrix"), "WV");
    ExpectMatrix(Transposed(m_World), Matrix("WorldMatrix"), "W");
    ExpectMatrix(Transposed(Inverse(m_World)), Matrix("InverseWorldMatrix"), "inverse W");
    // The variable is the transpose of the inverse, and the upload transposes once more. The two
    // cancel, so the plain inverse is expected here and in the next two checks.
    ExpectMatrix(Inverse(m_World), Matrix("InverseTransposeWorldMatrix"), "inverse-transpose W");
    ExpectMatrix(Inverse(m_World * m_View), Matrix("InverseTransposeWorldViewMatrix"), "inverse-transpose WV");
    ExpectMatrix(Inverse(m_View), Matrix("InverseTransposeViewMatrix"), "inverse-transpose V");
    ExpectMatrix(Transposed(m_Projection), Matrix("ProjectionMatrix"), "P");
    ExpectMatrix(Transposed(m_View), Matrix("ViewMatrix"), "V");
}

TEST_F(ConstantsTest, RenderStateValuesAndMaterialValues)
{
    ASSERT_NE(nullptr, Applied());
    // Mode, density, 1 / (end - start) and end: D3DFOG_LINEAR is 3, the density is 0.5, 1 / (30 -
    // 10) is 0.05, and the end is 30.
    ExpectVector(D3DXVECTOR4(3.0f, 0.5f, 0.05f, 30.0f), Vector("FogParams"), "FogParams");
    // The DWORD is laid out as ARGB while the vector is RGBA: 0x00FF8000 gives red 255, green 128,
    // blue 0, and the alpha byte 0 goes last.
    ExpectVector(D3DXVECTOR4(1.0f, 128 / 255.0f, 0.0f, 0.0f), Vector("FogColor"), "FogColor");
    ExpectVector(D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f), Vector("FogDensity"), "FogDensity");
    ExpectVector(D3DXVECTOR4(0.05f, 30.0f, 0.0f, 0.0f), Vector("FogLinearParameters"), "FogLinearParameters");
    // Here the alpha byte is not zero: 0x80 arrives in w as 128 / 255, and 0x40 in y as 64 / 255.
    ExpectVector(D3DXVECTOR4(1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f), Vector("AmbientColor"), "AmbientColor");
    ExpectVector(D3DXVECTOR4(0.25f, 0.0f, 0.0f, 0.0f), Vector("DepthBias"), "DepthBias");
    ExpectVector(D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f), Vector("MaterialDiffuse"), "MaterialDiffuse");
    Technique* technique = m_pMaterial->GetTechnique();
    EXPECT_EQ(0x80FF4000u, Variable(technique, "Ambient")->GetDword());
    // The top byte comes from the diffuse map's byte option, which is still 0xFF at this point;
    // the colour bytes are zero.
    EXPECT_EQ(0xFF000000u, Variable(technique, "TextureFactor")->GetDword());
    EXPECT_EQ(2u, Variable(technique, "EnvironmentType")->GetDword());
    EXPECT_EQ(2u, Variable(technique, "SpecularType")->GetDword());
    // The clock value is not predictable, so the test asks only that it is not negative and that x
    // and w carry the same number.
    D3DXVECTOR4 time = Vector("Time");
    EXPECT_GE(time.x, 0.0f);
    EXPECT_EQ(time.x, time.w);

    // The option is changed on a material that is already built, and a further apply is enough to
    // move 0x40 into the top byte.
    m_pMaterial->GetDiffuseMap()->SetByteOption(0x40);
    ASSERT_EQ(S_OK, m_pMaterial->ApplyPass(m_Device.GetDevice(), 0));
    EXPECT_EQ(0x40000000u, Variable(technique, "TextureFactor")->GetDword());
}

TEST_F(ConstantsTest, NoCameraNoClipPlaneAndNoLight)
{
    ASSERT_NE(nullptr, Applied());
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), Vector("EyePosition"), "EyePosition");
    // The plane (0, 0, 0, 1) evaluates to 1 at any point, so a shader that clips by its sign cuts
    // nothing while no plane is enabled.
    ExpectVector(D3DXVECTOR4(0, 0, 0, 1), Vector("ClipPlane"), "ClipPlane");
    ExpectVector(D3DXVECTOR4(0, 0, 0, 1), Vector("LightMaterialDiffuse"), "LightMaterialDiffuse");
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), Vector("LightMaterialSpecular"), "LightMaterialSpecular");
    // Ambient alone: A x Ma with A = (1, 0.25, 0) and Ma = (1, 1, 1).
    ExpectVector(D3DXVECTOR4(1.0f, 64 / 255.0f, 0.0f, 0.0f), Vector("LightMaterialAmbient"), "LightMaterialAmbient");
    // Without an enabled light the position is not written.
    EXPECT_EQ(TVUndefined, Variable(m_pMaterial->GetTechnique(), "LightPosition")->GetType());
}

TEST_F(ConstantsTest, ClipPlaneAndFirstEnabledLight)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    // Stands for y - 2 >= 0, so each of the two non-zero components has a different value and
    // place.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    ASSERT_EQ(S_OK, m_Device.GetDevice()->SetClipPlane(0, plane));
    // The state is a bit mask; bit 0 switches on plane 0, the one set above.
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // Slot 0 stays empty and two later slots are lit at different positions, so the checks can
    // tell the first enabled slot, 3, from both slot 0 and slot 5.
    EnableLight(3, 7.0f, 8.0f, 9.0f);
    EnableLight(5, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(nullptr, Applied());
    // The variables keep what the pass wrote, so the mask can be cleared before they are read and
    // does not reach later tests.
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    ExpectVector(D3DXVECTOR4(0, 1, 0, -2), Vector("ClipPlane"), "ClipPlane");
    ExpectVector(D3DXVECTOR4(7, 8, 9, 0), Vector("LightPosition"), "LightPosition");
    // The light's diffuse colour times the white default material, so the light colour comes
    // through unchanged.
    ExpectVector(D3DXVECTOR4(1.0f, 0.5f, 0.25f, 1.0f), Vector("LightMaterialDiffuse"), "LightMaterialDiffuse");
    // The default material has no specular colour.
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), Vector("LightMaterialSpecular"), "LightMaterialSpecular");
    // The first three components are the constant, linear and quadratic attenuation of the light
    // in slot 3.
    ExpectVector(D3DXVECTOR4(1.0f, 0.5f, 0.25f, 0.08f), Vector("LightRangeValues"), "LightRangeValues");
}

namespace
{
// Lives outside the test so that the source lambda needs no capture and the test can take the
// camera away while the source stays installed.
Camera* g_pSourceCamera = nullptr;
}

TEST_F(ConstantsTest, ACameraSourceGivesTheEyePosition)
{
    // The eye is the source camera's world position, not the view's.
    Camera camera("Eye");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 3.0f, -2.0f, 7.5f);
    camera.SetWorldMatrix(world);
    g_pSourceCamera = &camera;
    SetMaterialCameraSource([]() { return g_pSourceCamera; });
    ASSERT_NE(nullptr, Applied());
    ExpectVector(D3DXVECTOR4(3.0f, -2.0f, 7.5f, 0), Vector("EyePosition"), "EyePosition");

    // A source without a camera gives the origin.
    g_pSourceCamera = nullptr;
    // The same material is applied again, so the old position has to be overwritten with zero and
    // not just left alone.
    ASSERT_EQ(S_OK, m_pMaterial->ApplyPass(m_Device.GetDevice(), 0));
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), Vector("EyePosition"), "EyePosition");
    // The source is global and the camera is local to this test, so the source is removed before
    // the test ends.
    SetMaterialCameraSource(nullptr);
}

TEST_F(ConstantsTest, ATechniqueWithoutStandardVariablesBindsNone)
{
    Material* material = Make("None", {kMapLight});
    ASSERT_EQ(1, material->GetPassCount());
    EXPECT_TRUE(material->GetMaterialEffect().GetStandardBindings().empty());
    EXPECT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
}

TEST_F(ConstantsTest, TheNormalizationCubeMapPointsAlongEachTexelDirection)
{
    // Face 0 is +X, and its first texel is the corner towards (1, 1, 1). Normalized, each
    // component is about 0.577; mapped from -1..1 to 0..255 that gives 201, or 0xC9.
    EXPECT_EQ(0x00C9C9C9u, NormalizationCubeTexel(0, 0, 0));
    // -Z face at the centre points along -Z: (128, 128, 0).
    EXPECT_EQ(0x00808000u, NormalizationCubeTexel(5, 128, 128));
    ASSERT_NE(nullptr, Applied());
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(cube, Variable(m_pMaterial->GetTechnique(), "NormalizationCubeMap")->GetTexture());
    D3DLOCKED_RECT locked;
    ASSERT_EQ(S_OK, cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &locked, nullptr, D3DLOCK_READONLY));
    // Only the three direction bytes are compared; the top byte is masked off.
    DWORD texel = static_cast<DWORD*>(locked.pBits)[0] & 0x00FFFFFF;
    cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
    EXPECT_EQ(0x00C9C9C9u, texel);
}

TEST_F(ConstantsTest, AFailedCubeMapIsLoggedOnceAndNeverWritten)
{
    LogWatch log;
    // The null device has to come first: the second call has a usable device and still returns
    // null, which shows that the failure is remembered and creation is not tried again.
    EXPECT_EQ(nullptr, EnsureNormalizationCubeMap(nullptr));
    EXPECT_EQ(nullptr, EnsureNormalizationCubeMap(m_Device.GetDevice()));
    ASSERT_NE(nullptr, Applied());
    ASSERT_EQ(S_OK, m_pMaterial->ApplyPass(m_Device.GetDevice(), 0));
    // Two direct requests and two applied passes have gone by, yet the line appears once.
    EXPECT_EQ(1, log.Count("Failed to create normalization cube map: D3DERR_INVALIDCALL\n"));
    EXPECT_EQ(nullptr, Variable(m_pMaterial->GetTechnique(), "NormalizationCubeMap")->GetTexture());
    EXPECT_EQ(nullptr, GetNormalizationCubeMap());
}

// Light arrays from the light manager's active lights.
class LightArrayTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // The last argument is the array capacity. Four is more than the two lights used below, to
        // show what happens to spare elements; the specular array gets 1, to show the cut.
        std::string body = Constant("Float4Array", "LightPosition", 4) + Constant("Float4Array", "LightMaterialDiffuse", 4) +
                           Constant("Float4Array", "LightRangeValues", 4) + Constant("Float4Array", "LightRange", 4) +
                           Constant("Float4Array", "LightMaterialSpecular", 1) +
                           Constant("Float4Array", "ShaderLightParameters", 4) + Constant("Float4", "LightDirection");
        Write("a.xml", EffectXml("BasicArrays", {}, TechniqueXml("T", {PassXml(body)})));
    }
    void TearDown() override
    {
        // The order matters: the state manager must let go of the light manager before it is
        // destroyed, and the light manager holds plain pointers to the lights, so they go last.
        CRenderStateManager::Instance()->SetLightManager(nullptr);
        m_Manager.reset();
        m_Lights.clear();
        MaterialFixture::TearDown();
    }
    void AddLight(const char* name, float x, float y, float z, float range)
    {
        auto light = std::make_unique<Light>(std::string(name));
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, x, y, z);
        light->SetWorldMatrix(world);
        light->GetLight().Type = D3DLIGHT_POINT;
        light->GetLight().Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
        light->GetLight().Specular = {1.0f, 0.0f, 1.0f, 1.0f};
        light->GetLight().Attenuation1 = 0.5f;
        light->GetLight().Direction = {0.0f, 0.0f, -1.0f};
        light->SetShaderRange(range);
        light->SetShaderAttenuationSmoothing(2.0f);
        light->Enable();
        // The manager is given the plain pointer while the local still owns the light. Moving the
        // unique_ptr afterwards does not move the light itself, so that pointer stays valid.
        m_Manager->AddLight(light.get(), true);
        m_Lights.push_back(std::move(light));
    }

    // Members are destroyed in reverse order, which would take the lights before the manager;
    // TearDown therefore resets both by hand.
    std::unique_ptr<CLightManager> m_Manager = std::make_unique<CLightManager>();
    std::vector<std::unique_ptr<Light>> m_Lights;
};

TEST_F(LightArrayTest, WithoutALightManagerArraysAreNotWritten)
{
    Material* material = Make("Arrays");
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    // The fixture's manager exists but has not been updated, so the state manager has no lights to
    // offer. A count of 0 shows that the array was left alone, not padded.
    EXPECT_EQ(0u, Variable(material->GetTechnique(), "LightPosition")->GetVectorCount());
    EXPECT_EQ(TVUndefined, Variable(material->GetTechnique(), "LightDirection")->GetType());
}

TEST_F(LightArrayTest, TwoActiveLightsFillFourElementArrays)
{
    AddLight("L1", 1.0f, 2.0f, 3.0f, 10.0f);
    AddLight("L2", 4.0f, 5.0f, 6.0f, 20.0f);
    // Needed after the lights are added and before the pass; without it the case would match the
    // test above.
    m_Manager->Update();
    Material* material = Make("Arrays");
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    Technique* technique = material->GetTechnique();

    EffectVariablePtr positions = Variable(technique, "LightPosition");
    ASSERT_EQ(4u, positions->GetVectorCount());
    ExpectVector(D3DXVECTOR4(1, 2, 3, 0), positions->GetVectorArray()[0], "position 0");
    ExpectVector(D3DXVECTOR4(4, 5, 6, 0), positions->GetVectorArray()[1], "position 1");
    // Spare positions lie as far away as a float allows, so a shader that loops over all four
    // elements finds them out of reach.
    EXPECT_EQ(D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f), positions->GetVectorArray()[2]);
    EXPECT_EQ(D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f), positions->GetVectorArray()[3]);

    EffectVariablePtr diffuse = Variable(technique, "LightMaterialDiffuse");
    ASSERT_EQ(4u, diffuse->GetVectorCount());
    ExpectVector(D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1.0f), diffuse->GetVectorArray()[1], "diffuse 1");
    // Spare colours are black, so those elements add no light.
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), diffuse->GetVectorArray()[2], "diffuse 2");

    EffectVariablePtr rangeValues = Variable(technique, "LightRangeValues");
    // This array is not padded: two lights give two entries, although the capacity is four.
    ASSERT_EQ(2u, rangeValues->GetVectorCount());
    // Only the linear attenuation was set, so x and z are 0. The last component stays 0.08
    // although the light's smoothing is 2.
    ExpectVector(D3DXVECTOR4(0.0f, 0.5f, 0.0f, 0.08f), rangeValues->GetVectorArray()[0], "range values");

    EffectVariablePtr ranges = Variable(technique, "LightRange");
    ASSERT_EQ(4u, ranges->GetVectorCount());
    // The light's shader range is repeated in x, y and z; spare elements are zero here, unlike the
    // positions.
    ExpectVector(D3DXVECTOR4(20, 20, 20, 0), ranges->GetVectorArray()[1], "range 1");
    ExpectVector(D3DXVECTOR4(0, 0, 0, 0), ranges->GetVectorArray()[3], "range 3");

    // Capacity 1: the longer list is cut, with a log line.
    EXPECT_EQ(1u, Variable(technique, "LightMaterialSpecular")->GetVectorCount());

    EffectVariablePtr parameters = Variable(technique, "ShaderLightParameters");
    ASSERT_EQ(2u, parameters->GetVectorCount());
    // For the first light, with range 10, x equals -1 / 10, and w is the reciprocal of z.
    ExpectVector(D3DXVECTOR4(-0.1f, -0.5f, 6.0f, 1.0f / 6.0f), parameters->GetVectorArray()[0], "parameters 0");

    // The single direction of the light at the pass's index (slot 0).
    ExpectVector(D3DXVECTOR4(0, 0, -1, 0), Variable(technique, "LightDirection")->GetVector(), "direction");
}
}  // namespace
