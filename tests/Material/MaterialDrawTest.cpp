// A material drawn through HLSL shaders: its map texture, the standard
// matrix and the material colour reach the shaders, and a vertex shader that
// reads tangents asks for tangent frames.

#include "MaterialTestSupport.h"

using namespace MaterialTesting;

namespace
{
// Renders a small quad through effect files with HLSL code and compares pixels of the back buffer
// with colours worked out by hand. The string builder makes one pass with a vertex and a pixel
// shader; its two arguments add a vertex element to the declaration and the matching parameter to
// the shader, so they must be passed as a pair. The fixture writes a plain effect and one with
// tangents, and the maps given to a material decide which of them is picked.
std::string ShaderPass(const std::string& extraDeclaration, const std::string& extraInput)
{
    // The shader code uses WorldViewProjectionMatrix, Diffuse and MaterialDiffuse without
    // declaring them; they come from the constant and texture entries of this pass, so a renamed
    // entry must be renamed in the code too. Depth testing is off, so the quad is drawn whatever
    // the depth buffer holds, and the test clears only the colour target.
    return PassXml(
        State("ZEnable", "False") + State("Lighting", "False") +
        "<Stage><Texture Value=\"Variable:Diffuse\"/>"
        "<SamplerState State=\"MinFilter\" Value=\"Point\"/><SamplerState State=\"MagFilter\" Value=\"Point\"/></Stage>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
        "<VertexShader><Declaration><Stream>"
        "<Register Type=\"Float3\" Number=\"0\" Semantics=\"Position\"/>"
        "<Register Type=\"Float2\" Number=\"0\" Semantics=\"Texcoord\"/>" +
        extraDeclaration +
        "</Stream></Declaration><Code Type=\"hlsl\" Profile=\"vs_3_0\"><![CDATA[\n"
        "struct VsOutput { float4 position : POSITION; float2 texcoord : TEXCOORD0; };\n"
        "VsOutput main(float3 position : POSITION, float2 texcoord : TEXCOORD0" + extraInput + ")\n"
        "{\n"
        "    VsOutput o;\n"
        "    o.position = mul(float4(position, 1), WorldViewProjectionMatrix);\n"
        "    o.texcoord = texcoord;\n"
        "    return o;\n"
        "}\n"
        "]]></Code></VertexShader>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:MaterialDiffuse\"/>"
        "<PixelShader><Code Type=\"hlsl\" Profile=\"ps_3_0\"><![CDATA[\n"
        "float4 main(float2 texcoord : TEXCOORD0) : COLOR0\n"
        "{\n"
        "    return tex2D(Diffuse, texcoord) * MaterialDiffuse;\n"
        "}\n"
        "]]></Code></PixelShader>");
}

// Must match the declaration in the pass: three floats of position, then two of texture
// coordinates, 20 bytes without gaps. The size is also used as the stride of the draw call.
struct Vertex
{
    float x, y, z;
    float u, v;
};

class DrawTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        Write("a.xml", EffectXml("DrawDiffuse", {"Diffuse"}, TechniqueXml("Main", {ShaderPass("", "")})));
        Write("b.xml", EffectXml("DrawBump", {"Bump"},
                                 TechniqueXml("Main", {ShaderPass("<Register Type=\"Float3\" Number=\"0\" "
                                                                  "Semantics=\"Tangent\"/>",
                                                                  ", float3 tangent : TANGENT0")})));
    }
    void TearDown() override
    {
        // Only one of the tests makes a texture, so the pointer may be null. It is released before
        // the base fixture is torn down.
        if (m_pTexture)
            m_pTexture->Release();
        MaterialFixture::TearDown();
    }
    // Fills a 2 x 2 texture with one colour, so the sampled value does not depend on the
    // coordinates. It keeps one pointer for TearDown, so call it once per test.
    IDirect3DTexture9* SolidTexture(D3DCOLOR colour)
    {
        EXPECT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                            &m_pTexture, nullptr));
        D3DLOCKED_RECT locked;
        EXPECT_EQ(S_OK, m_pTexture->LockRect(0, &locked, nullptr, 0));
        // Rows are reached through Pitch, because a locked row may be longer than its 2 x 4 = 8
        // bytes of texels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        m_pTexture->UnlockRect(0);
        return m_pTexture;
    }

    IDirect3DTexture9* m_pTexture = nullptr;
};

TEST_F(DrawTest, TheMapTextureAndTheMaterialColourReachTheShaders)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    states->SetTransform(D3DTS_WORLD, &identity);
    states->SetTransform(D3DTS_VIEW, &identity);
    D3DXMATRIX scale;
    // With world and view as identity, this scale is the whole transform: corners at -1 and 1 land
    // at -0.5 and 0.5 in clip space, leaving a border of the clear colour.
    D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1.0f);
    states->SetTransform(D3DTS_PROJECTION, &scale);

    Material* material = Make("Drawn", {kMapDiffuse});
    material->SetEffectPattern("Draw.*");
    material->GetDiffuseMap()->AddTexture(SolidTexture(0xFFFF8000));
    // Only green is halved, so the result shows both that the material colour arrives and that its
    // channels are in the right order.
    material->GetD3DMaterial().Diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
    ASSERT_EQ(1, material->GetPassCount());
    EXPECT_FALSE(material->NeedsTangentFrames());

    IDirect3DDevice9* device = m_Device.GetDevice();
    ASSERT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0));
    ASSERT_EQ(S_OK, device->BeginScene());
    // The pass changes render and sampler states; the push and pop keep them from reaching later
    // tests. The shaders are cleared on the device by hand afterwards.
    states->PushStates();
    ASSERT_EQ(S_OK, material->ApplyPass(device, 0));
    // Strip order is bottom left, top left, bottom right, top right, which makes the first
    // triangle clockwise, the front side under Direct3D's default culling. v runs downwards, so
    // the lower corners have 1.
    const Vertex quad[4] = {
        {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
        {1.0f, -1.0f, 0.5f, 1.0f, 1.0f},
        {1.0f, 1.0f, 0.5f, 1.0f, 0.0f},
    };
    EXPECT_EQ(S_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
    states->PopStates();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ASSERT_EQ(S_OK, device->EndScene());

    TestCommon::CPixels pixels;
    ASSERT_EQ(S_OK, TestCommon::ReadBackBuffer(device, pixels));
    // The quad covers the middle half: orange times (1, 0.5, 1), blue around it.
    EXPECT_TRUE(TestCommon::ColorNear(0x00FF4000, pixels.At(32, 32), 3)) << TestCommon::ColorText(pixels.At(32, 32));
    EXPECT_TRUE(TestCommon::ColorNear(0x000000FF, pixels.At(4, 4))) << TestCommon::ColorText(pixels.At(4, 4));
}

TEST_F(DrawTest, AVertexShaderThatReadsTangentsAsksForTangentFrames)
{
    Material* material = Make("Bumpy", {kMapBump});
    material->SetEffectPattern("Draw.*");
    // The answer is still false here because no effect has been chosen; asking for the pass count
    // builds the material, and only then is the shader's input known.
    EXPECT_FALSE(material->NeedsTangentFrames());
    ASSERT_EQ(1, material->GetPassCount());
    EXPECT_EQ("DrawBump", material->GetEffectName());
    EXPECT_TRUE(material->NeedsTangentFrames());
}
}  // namespace
