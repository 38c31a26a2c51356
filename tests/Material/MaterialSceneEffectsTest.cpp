// The renderer's material effects for the scene's map sets compile, are
// chosen for their maps and draw a lit quad.

#include "MaterialTestSupport.h"

using namespace MaterialTesting;

namespace
{
struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
};

struct TangentFrame
{
    float tx, ty, tz, tw;
    float bx, by, bz;
    float pad;
};

class SceneEffectsTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        m_Storage.AddStorage(&m_Resources, false);
        CRenderStateManager* states = CRenderStateManager::Instance();
        D3DXMATRIX identity, scale;
        D3DXMatrixIdentity(&identity);
        D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1.0f);
        states->SetTransform(D3DTS_WORLD, &identity);
        states->SetTransform(D3DTS_VIEW, &identity);
        states->SetTransform(D3DTS_PROJECTION, &scale);
        states->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        EnableLight(0, 0.0f, 0.0f, -5.0f);
        m_Red = Texture(0xFFFF0000);
        m_Green = Texture(0xFF00FF00);
        m_Flat = Texture(0xFF8080FF);
        m_Cube = Cube(0xFFFFFFFF);
    }
    void TearDown() override
    {
        m_Materials.clear();
        for (IDirect3DResource9* resource : m_Resources9)
            resource->Release();
        MaterialFixture::TearDown();
    }
    IDirect3DTexture9* Texture(D3DCOLOR colour)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                            &texture, nullptr));
        D3DLOCKED_RECT locked;
        EXPECT_EQ(S_OK, texture->LockRect(0, &locked, nullptr, 0));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        texture->UnlockRect(0);
        m_Resources9.push_back(texture);
        return texture;
    }
    IDirect3DCubeTexture9* Cube(D3DCOLOR colour)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(S_OK, m_Device.GetDevice()->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube,
                                                                nullptr));
        for (int face = 0; face < 6; ++face)
        {
            D3DLOCKED_RECT locked;
            EXPECT_EQ(S_OK, cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        m_Resources9.push_back(cube);
        return cube;
    }

    // Draws a quad over the middle half of the target with every pass and
    // returns the centre pixel.
    uint32_t Draw(Material* material)
    {
        IDirect3DDevice9* device = m_Device.GetDevice();
        const Vertex vertices[4] = {
            {-1, -1, 0.5f, 0, 0, -1, 0, 1, 0, 1},
            {-1, 1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
            {1, -1, 0.5f, 0, 0, -1, 1, 1, 1, 1},
            {1, 1, 0.5f, 0, 0, -1, 1, 0, 1, 0},
        };
        const TangentFrame frames[4] = {
            {1, 0, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 0}};
        IDirect3DVertexBuffer9* stream0 = Buffer(vertices, sizeof(vertices));
        IDirect3DVertexBuffer9* stream1 = Buffer(frames, sizeof(frames));
        EXPECT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0));
        EXPECT_EQ(S_OK, device->BeginScene());
        device->SetStreamSource(0, stream0, 0, sizeof(Vertex));
        device->SetStreamSource(1, stream1, 0, sizeof(TangentFrame));
        CRenderStateManager* states = CRenderStateManager::Instance();
        int passes = material->GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            states->PushStates();
            EXPECT_EQ(S_OK, material->ApplyPass(device, pass));
            EXPECT_EQ(S_OK, device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
            states->PopStates();
        }
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetStreamSource(1, nullptr, 0, 0);
        EXPECT_EQ(S_OK, device->EndScene());
        stream0->Release();
        stream1->Release();
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(device, pixels));
        EXPECT_TRUE(TestCommon::ColorNear(0x000000FF, pixels.At(2, 2))) << TestCommon::ColorText(pixels.At(2, 2));
        return pixels.At(32, 32) & 0x00FFFFFF;
    }
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT size)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(S_OK, m_Device.GetDevice()->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr));
        void* target = nullptr;
        EXPECT_EQ(S_OK, buffer->Lock(0, size, &target, 0));
        std::memcpy(target, data, size);
        buffer->Unlock();
        return buffer;
    }
    Material* Prepared(const std::string& name, const std::vector<int>& maps, const std::string& pattern)
    {
        Material* material = Make(name, maps);
        material->SetEffectPattern(pattern);
        material->GetDiffuseMap()->AddTexture(m_Red);
        material->GetDiffuseAlphaMap()->AddTexture(m_Red);
        material->GetDiffuse2Map()->AddTexture(m_Green);
        material->GetBumpMap()->AddTexture(m_Flat);
        material->GetEnvironmentMap()->SetCubeTexture(m_Cube);
        material->GetSpecularMap()->SetCubeTexture(m_Cube);
        return material;
    }

    Storage::CResourceStorage m_Resources;
    std::vector<IDirect3DResource9*> m_Resources9;
    IDirect3DTexture9* m_Red = nullptr;
    IDirect3DTexture9* m_Green = nullptr;
    IDirect3DTexture9* m_Flat = nullptr;
    IDirect3DCubeTexture9* m_Cube = nullptr;
};

// The light's diffuse is (1, 0.5, 0.25): 0.625 + 0.0885 in red, 0.625 +
// 0.044 in green.
const uint32_t kRedLit = 0x00B60000;
const uint32_t kGreenLit = 0x0000AB00;

TEST_F(SceneEffectsTest, DiffuseMapSetsDrawTheLitTexture)
{
    struct Case
    {
        std::vector<int> maps;
        const char* effect;
        bool tangents;
    } cases[] = {
        {{kMapDiffuse}, "BasicDiffuse", false},
        {{kMapDiffuseAlpha}, "BasicDiffuse", false},
        {{kMapDiffuse, kMapBump}, "BasicDiffuseBump", true},
    };
    LogWatch log;
    for (const Case& c : cases)
    {
        Material* material = Prepared("Lit", c.maps, "Basic.*");
        ASSERT_EQ(1, material->GetPassCount()) << c.effect;
        EXPECT_EQ(c.effect, material->GetEffectName());
        EXPECT_EQ(c.tangents, material->NeedsTangentFrames()) << c.effect;
        uint32_t centre = Draw(material);
        // Red times (ambient + attenuated diffuse): the light ambient 0.5 and
        // the scene ambient 0.125, plus 1 / (1 + 0.5 d + 0.25 d^2) at d = 5.5.
        EXPECT_TRUE(TestCommon::ColorNear(kRedLit, centre, 4)) << c.effect << " " << TestCommon::ColorText(centre);
    }
    EXPECT_EQ(0, log.Count("Messages on load effect file")) << log.Text();
}

TEST_F(SceneEffectsTest, MultiMaterialsBlendTheSecondTexture)
{
    LogWatch log;
    for (const char* pattern : {"MultiMaterial_Z.*", "MultiMaterial_C.*"})
    {
        Material* material = Prepared("Multi", {kMapDiffuse, kMapDiffuse2, kMapBump}, pattern);
        ASSERT_EQ(1, material->GetPassCount()) << pattern;
        EXPECT_TRUE(material->NeedsTangentFrames());
        // A ramp ending below the quad's height (z 0.5) or its alpha (1)
        // shows the second texture only.
        ASSERT_NE(nullptr, material->GetTechnique()->FindVariable("ColorRamp"));
        material->GetTechnique()->SetVector("ColorRamp", -1.0f, 0.0f, 1.0f, 1.0f);
        uint32_t centre = Draw(material);
        EXPECT_TRUE(TestCommon::ColorNear(kGreenLit, centre, 4)) << pattern << " " << TestCommon::ColorText(centre);

        material->GetTechnique()->SetVector("ColorRamp", 2.0f, 3.0f, 1.0f, 1.0f);
        centre = Draw(material);
        EXPECT_TRUE(TestCommon::ColorNear(kRedLit, centre, 4)) << pattern << " " << TestCommon::ColorText(centre);
    }
    EXPECT_EQ(0, log.Count("Messages on load effect file")) << log.Text();
}

// A white material colour mixed into the red texture by the metadata's
// mode, then lit: the light's colour (1, 0.5, 0.25) tints what the mix gives.
TEST_F(SceneEffectsTest, MixModesOfTheMetadataBlendTheMaterialColour)
{
    const uint32_t kWhiteLit = 0x00B6ABA5;
    struct Case
    {
        const char* mode;
        int index;
        uint32_t colour;
    } cases[] = {
        {"MULTIPLY", 0, kRedLit},  {"OVERLAY", 0, kRedLit}, {"ADD", 0, kWhiteLit}, {"SCREEN", 0, kWhiteLit},
        // The red's luminosity (0.3) in the white's colour: grey; the other
        // way round, the white's luminosity in the red's hue: white.
        {"COLOR", 0, 0x00373332}, {"COLOR", 1, kWhiteLit},
    };
    LogWatch log;
    for (const Case& c : cases)
    {
        Material* material = Prepared("Mixed", {kMapDiffuse}, "Basic.*");
        material->GetD3DMaterial().Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        material->SetMetadata({{"diffuseMixMode", c.mode}, {"diffuseMixIndex", c.index}});
        ASSERT_EQ(1, material->GetPassCount()) << c.mode;
        EXPECT_EQ("MatDiffMix", material->GetEffectName()) << c.mode;
        uint32_t centre = Draw(material);
        EXPECT_TRUE(TestCommon::ColorNear(c.colour, centre, 4))
            << c.mode << " " << c.index << " " << TestCommon::ColorText(centre);
    }
    EXPECT_EQ(0, log.Count("Messages on load meta effect")) << log.Text();
    EXPECT_EQ(0, log.Count("Error CLuaMetaText::Update")) << log.Text();
}

// Lit light by light: the ambient pass draws the scene's ambient light, the
// light's pass adds its own ambient and diffuse light; without a highlight
// the sum is what the single-pass effect draws.
TEST_F(SceneEffectsTest, PerLightEffectAddsEachLightToTheAmbientPass)
{
    LogWatch log;
    // The program's tuning value: the light pass lies a little in front of
    // the depth the ambient pass wrote.
    const float bias = GetMultipassDepthBias();
    SetMultipassDepthBias(-0.00001f);
    Material* material = Prepared("Glossy", {kMapDiffuse}, "OmniPass.*");
    material->SetAmbientEffectPattern("OmniAmbient");
    material->GetD3DMaterial().Specular = {0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(2, material->GetPassCount());
    EXPECT_TRUE(material->IsPerLightLighting());
    EXPECT_EQ("OmniPassGlossy", material->GetEffectName());
    uint32_t centre = Draw(material);
    EXPECT_TRUE(TestCommon::ColorNear(kRedLit, centre, 4)) << TestCommon::ColorText(centre);

    // A highlight in the material's specular colour comes on top: facing
    // the light and the eye it is whole, attenuated as the light (0.0885).
    material->GetD3DMaterial().Specular = {0.0f, 0.0f, 1.0f, 1.0f};
    centre = Draw(material);
    EXPECT_TRUE(TestCommon::ColorNear(kRedLit | 0x17, centre, 4)) << TestCommon::ColorText(centre);
    SetMultipassDepthBias(bias);
    EXPECT_EQ(0, log.Count("FAILED")) << log.Text();
    EXPECT_EQ(0, log.Count("Messages on load meta effect")) << log.Text();
}

TEST_F(SceneEffectsTest, GlassBlendsTheReflectionOverTheBackground)
{
    LogWatch log;
    Material* material = Prepared("Window Glass", {kMapEnvironment, kMapSpecular}, "WindowGlass");
    ASSERT_EQ(1, material->GetPassCount());
    EXPECT_EQ("WindowGlass", material->GetEffectName());
    // Facing the viewer: the reflection is MinReflect strong, half the white
    // sky over half the blue behind (the reflection is added once, not
    // weighed by the Fresnel term twice).
    material->GetTechnique()->SetVector("GlassParams", 2.0f, 0.5f, 1.0f, 0.0f);
    uint32_t centre = Draw(material);
    EXPECT_TRUE(TestCommon::ColorNear(0x008080FF, centre, 6)) << TestCommon::ColorText(centre);
    EXPECT_EQ(0, log.Count("Messages on load effect file")) << log.Text();
}
}  // namespace
