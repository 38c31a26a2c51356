// Direct3D 9 and D3DX work under the test harness: a device on a hidden
// window draws a textured triangle through a compiled HLSL pixel shader, and
// the pixels read back are the ones drawn.

#include "TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace
{
using TestCommon::ColorNear;
using TestCommon::ColorText;

const UINT kSize = 64;
const D3DCOLOR kClear = D3DCOLOR_XRGB(0x20, 0x40, 0x60);

// 2x2 texels, one colour per quarter of the texture.
const D3DCOLOR kTexels[2][2] = {
    {D3DCOLOR_XRGB(0xFF, 0x00, 0x00), D3DCOLOR_XRGB(0x00, 0xFF, 0x00)},
    {D3DCOLOR_XRGB(0x00, 0x00, 0xFF), D3DCOLOR_XRGB(0xFF, 0xFF, 0xFF)},
};

// The shader scales each texel's colour by a constant, so a result that is
// the bare texture colour shows the shader did not run.
const char kPixelShader[] = R"(
sampler2D Tex : register(s0);
float4 Tint;
float4 main(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(Tex, uv) * Tint;
}
)";
const D3DXVECTOR4 kTint(0.5f, 1.0f, 0.25f, 1.0f);

uint32_t Tinted(D3DCOLOR texel)
{
    // Scaled and rounded to the nearest whole number: red 255 * 0.5 + 0.5 = 128 gives 0x80, blue
    // 255 * 0.25 + 0.5 = 64.25 gives 0x40, so white becomes 0x80FF40. The top byte stays 0.
    auto channel = [](D3DCOLOR c, int shift, float scale) {
        return static_cast<uint32_t>(((c >> shift) & 0xFF) * scale + 0.5f) << shift;
    };
    return channel(texel, 16, kTint.x) | channel(texel, 8, kTint.y) | channel(texel, 0, kTint.z);
}

// Laid out in the order kVertexFvf names: position with rhw first, then one texture coordinate
// pair. With rhw the positions are already in pixels and no transform is applied.
struct Vertex
{
    float x, y, z, rhw;
    float u, v;
};
const DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

class Direct3DHarness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HRESULT hr = m_device.Create(kSize, kSize);
        ASSERT_EQ(S_OK, hr) << m_device.GetError();
        // Borrowed from m_device, so TearDown does not release it; the device member outlives
        // TearDown, and the shader and texture go first.
        m_pDevice = m_device.GetDevice();
    }

    void TearDown() override
    {
        // A test can end before any of these exist, so each is checked for null.
        if (m_pConstants)
            m_pConstants->Release();
        if (m_pShader)
            m_pShader->Release();
        if (m_pTexture)
            m_pTexture->Release();
    }

    void CreateTexture()
    {
        ASSERT_EQ(D3D_OK, m_pDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, m_pTexture->LockRect(0, &locked, nullptr, 0));
        for (int y = 0; y < 2; ++y)
        {
            auto* pRow = reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            pRow[0] = kTexels[y][0];
            pRow[1] = kTexels[y][1];
        }
        ASSERT_EQ(D3D_OK, m_pTexture->UnlockRect(0));
    }

    void CompileShader(const char* szProfile)
    {
        ID3DXBuffer* pCode = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        HRESULT hr = D3DXCompileShader(kPixelShader, sizeof(kPixelShader) - 1, nullptr, nullptr, "main", szProfile, 0,
                                       &pCode, &pErrors, &m_pConstants);
        // Copied before the buffer is released, because the assertion below still needs the text.
        std::string errors = pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "";
        if (pErrors)
            pErrors->Release();
        // A failed compile leaves pCode null, so the helper must stop here before the code is
        // read.
        ASSERT_EQ(D3D_OK, hr) << errors;
        hr = m_pDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &m_pShader);
        pCode->Release();
        ASSERT_EQ(D3D_OK, hr);
    }

    // A right triangle over the upper left half of the target: its texture
    // coordinates run from 0 to 1 along both short sides.
    void Draw()
    {
        // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift makes pixel
        // 8 sample at 8.5 / 64.
        const float s = static_cast<float>(kSize);
        const Vertex triangle[3] = {
            {-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
            {s - 0.5f, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
            {-0.5f, s - 0.5f, 0.5f, 1.0f, 0.0f, 1.0f},
        };
        // The depth clear succeeds only with a depth buffer attached, so the device needs one.
        ASSERT_EQ(D3D_OK, m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0));
        ASSERT_EQ(D3D_OK, m_pDevice->BeginScene());
        m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // Looked up by name, so this code does not depend on the register the shader uses.
        const UINT uSampler = m_pConstants->GetSamplerIndex(m_pConstants->GetConstantByName(nullptr, "Tex"));
        m_pDevice->SetTexture(uSampler, m_pTexture);
        // Point sampling keeps each quarter a flat colour; linear filtering would blend the four
        // texels.
        m_pDevice->SetSamplerState(uSampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_pDevice->SetSamplerState(uSampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_pDevice->SetSamplerState(uSampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // Checks inside the scene use EXPECT, so a failure still reaches EndScene.
        EXPECT_EQ(D3D_OK, m_pConstants->SetVector(m_pDevice, "Tint", &kTint));
        m_pDevice->SetPixelShader(m_pShader);
        m_pDevice->SetFVF(kVertexFvf);
        EXPECT_EQ(D3D_OK, m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)));
        ASSERT_EQ(D3D_OK, m_pDevice->EndScene());
    }

    TestCommon::CTestDevice m_device;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DPixelShader9* m_pShader = nullptr;
    ID3DXConstantTable* m_pConstants = nullptr;
};

TEST_F(Direct3DHarness, DeviceIsHalWithShaderModelTwoOrBetter)
{
    D3DDEVICE_CREATION_PARAMETERS params;
    ASSERT_EQ(D3D_OK, m_pDevice->GetCreationParameters(&params));
    EXPECT_EQ(D3DDEVTYPE_HAL, params.DeviceType);
    D3DCAPS9 caps;
    ASSERT_EQ(D3D_OK, m_pDevice->GetDeviceCaps(&caps));
    // The version macros put the major number above the minor, so a plain comparison orders them;
    // 2.0 is what the ps_2_0 runs need.
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
}

class Direct3DShaderProfile : public Direct3DHarness, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(Direct3DShaderProfile, TexturedTriangleReadsBack)
{
    // A fatal assertion in a helper returns only from that helper. Without these wrappers a failed
    // compile would go on to Draw, which uses m_pConstants without a null check.
    ASSERT_NO_FATAL_FAILURE(CreateTexture());
    ASSERT_NO_FATAL_FAILURE(CompileShader(GetParam()));
    ASSERT_NO_FATAL_FAILURE(Draw());

    TestCommon::CPixels pixels;
    ASSERT_EQ(D3D_OK, TestCommon::ReadBackBuffer(m_pDevice, pixels));
    ASSERT_EQ(kSize, pixels.uWidth);
    ASSERT_EQ(kSize, pixels.uHeight);

    // Inside the triangle each quarter shows its texel through the shader;
    // the lower right corner lies outside and keeps the clear colour.
    const struct
    {
        // A pixel is inside when x + y stays below about 64: (20, 20) is, (40, 40) is not. At x =
        // 40, u is 40.5 / 64 = 0.63, past the middle, so the right column of texels is seen.
        UINT x, y;
        uint32_t expected;
    } cases[] = {
        {8, 8, Tinted(kTexels[0][0])},
        {40, 8, Tinted(kTexels[0][1])},
        {8, 40, Tinted(kTexels[1][0])},
        {20, 20, Tinted(kTexels[0][0])},
        {56, 56, kClear},
        {63, 63, kClear},
        {40, 40, kClear},
    };
    for (const auto& c : cases)
    {
        const uint32_t got = pixels.At(c.x, c.y);
        EXPECT_TRUE(ColorNear(c.expected, got)) << "pixel " << c.x << "," << c.y << ": expected "
                                                << ColorText(c.expected) << ", got " << ColorText(got);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, Direct3DShaderProfile, ::testing::Values("ps_2_0", "ps_3_0"));

TEST_F(Direct3DHarness, ShaderErrorsAreReported)
{
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    // The undeclared name must appear in the error text, which shows that the compiler's own
    // message gets through.
    const char text[] = "float4 main() : COLOR0 { return undefined_name; }";
    HRESULT hr = D3DXCompileShader(text, sizeof(text) - 1, nullptr, nullptr, "main", "ps_2_0", 0, &pCode, &pErrors,
                                   nullptr);
    EXPECT_TRUE(FAILED(hr));
    // A failed compile yields no code, so only the error buffer has to be released.
    EXPECT_EQ(nullptr, pCode);
    ASSERT_NE(nullptr, pErrors);
    EXPECT_NE(std::string::npos,
              std::string(static_cast<const char*>(pErrors->GetBufferPointer())).find("undefined_name"));
    pErrors->Release();
}
}
