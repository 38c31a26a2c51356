// The binding cache sends a binding to the device only when it changes
// inside a span, forgets everything when a span opens or closes, and goes
// straight to the device outside a span or with the speed-ups switched off.
// The calls that reach the device are counted by the benchmark's counter.
#include "Engine/DeviceBindings.h"
#include "Engine/DeviceCallCounter.h"
#include "Engine/SpeedUps.h"

#include "GraphicsTestDevice.h"

#include <gtest/gtest.h>

namespace
{
class DeviceBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Device.Create()) << m_Device.Error();
        m_pTexture = CreateSolidTexture(Device(), 4, 4, D3DFMT_X8R8G8B8, 0xFF0000);
        ASSERT_NE(nullptr, m_pTexture);
        ASSERT_TRUE(DeviceCallCounter::Install(Device()));
        DeviceCallCounter::Reset();
    }
    void TearDown() override
    {
        DeviceCallCounter::Uninstall();
        SpeedUps::SetEnabled(true);
        if (m_pTexture)
            m_pTexture->Release();
    }
    IDirect3DDevice9* Device() const { return m_Device.Device(); }

    CTestDevice m_Device;
    IDirect3DTexture9* m_pTexture = nullptr;
    CDeviceBindings m_Bindings;
};

TEST_F(DeviceBindings, ARepeatedBindingInsideASpanIsNotSentAgain)
{
    const float constants[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    {
        CBindingSpan span(m_Bindings, Device());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(D3D_OK, m_Bindings.SetTexture(Device(), 0, m_pTexture));
            EXPECT_EQ(D3D_OK, m_Bindings.SetFVF(Device(), D3DFVF_XYZ));
            EXPECT_EQ(D3D_OK, m_Bindings.SetPixelShaderConstantF(Device(), 2, constants, 2));
        }
        EXPECT_EQ(1u, DeviceCallCounter::Counts().textures);
        EXPECT_EQ(1u, DeviceCallCounter::Counts().constants);
        EXPECT_EQ(1u, DeviceCallCounter::Counts().bindings);
        // A change is sent, and so is the value it replaced when it comes
        // back; constants that overlap known ones only in part are sent.
        m_Bindings.SetTexture(Device(), 0, nullptr);
        m_Bindings.SetTexture(Device(), 0, m_pTexture);
        m_Bindings.SetPixelShaderConstantF(Device(), 3, constants + 4, 1);
        m_Bindings.SetPixelShaderConstantF(Device(), 2, constants, 3);
        EXPECT_EQ(3u, DeviceCallCounter::Counts().textures);
        EXPECT_EQ(2u, DeviceCallCounter::Counts().constants);
        // A declaration takes the vertex format's slot: the format is sent
        // again after it.
        IDirect3DVertexDeclaration9* declaration = nullptr;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        ASSERT_EQ(D3D_OK, Device()->CreateVertexDeclaration(elements, &declaration));
        m_Bindings.SetVertexDeclaration(Device(), declaration);
        m_Bindings.SetFVF(Device(), D3DFVF_XYZ);
        EXPECT_EQ(3u, DeviceCallCounter::Counts().bindings);
        declaration->Release();
    }
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(D3D_OK, Device()->GetTexture(0, &bound));
    EXPECT_EQ(m_pTexture, bound);
    bound->Release();
}

TEST_F(DeviceBindings, EverythingIsForgottenBetweenSpansAndSentStraightOutsideThem)
{
    {
        CBindingSpan span(m_Bindings, Device());
        m_Bindings.SetTexture(Device(), 1, m_pTexture);
    }
    // Code between spans may have bound anything: the next span sends again.
    Device()->SetTexture(1, nullptr);
    {
        CBindingSpan span(m_Bindings, Device());
        m_Bindings.SetTexture(Device(), 1, m_pTexture);
    }
    // Outside a span every call goes to the device.
    m_Bindings.SetTexture(Device(), 1, m_pTexture);
    m_Bindings.SetTexture(Device(), 1, m_pTexture);
    EXPECT_EQ(5u, DeviceCallCounter::Counts().textures);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(D3D_OK, Device()->GetTexture(1, &bound));
    EXPECT_EQ(m_pTexture, bound);
    bound->Release();
}

TEST_F(DeviceBindings, TheReferenceFrameSendsEveryBinding)
{
    SpeedUps::SetEnabled(false);
    CBindingSpan span(m_Bindings, Device());
    for (int i = 0; i < 3; ++i)
        m_Bindings.SetTexture(Device(), 0, m_pTexture);
    EXPECT_EQ(3u, DeviceCallCounter::Counts().textures);
}
}  // namespace
