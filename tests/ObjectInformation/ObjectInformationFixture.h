#pragma once
// A real device with a camera at z = -10 looking along +z (90 degree view,
// 256 x 256 pixels), and quads built into geometry objects: a quad at depth
// z lies 10 + z in front of the eye, so one at z = -8 is hit at distance 2
// through the centre pixel.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/ObjectInformationOverlay.h"
#include "Engine/RenderStateManager.h"
#include "GeomObjectTestSupport.h"
#include "TestDevice.h"

namespace ObjInfoTest
{
constexpr UINT kSize = 256;
constexpr int kCentre = 128;

class OverlayFixture : public ::testing::Test
{
protected:
    // One device for the whole program: the debug overlay and the buffer
    // pools keep resources of the device they first saw.
    static void SetUpTestSuite()
    {
        if (s_pDevice)
            return;
        s_pDevice = new TestCommon::CTestDevice();
        s_hr = s_pDevice->Create(kSize, kSize);
        if (s_hr == S_OK)
        {
            Manager()->SetDevice(s_pDevice->GetDevice());
            // The font texture needs the device.
            ObjectInformationOverlay::Instance()->ReloadFont();
        }
    }

    void SetUp() override
    {
        ASSERT_EQ(s_hr, S_OK) << s_pDevice->GetError();
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
        Manager()->SetTransform(D3DTS_VIEW, &view);
        Manager()->SetTransform(D3DTS_PROJECTION, &projection);
        Manager()->SetRenderState(D3DRS_LIGHTING, FALSE);
        Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Manager()->SetRenderState(D3DRS_ZENABLE, FALSE);
        Manager()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Manager()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        Manager()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Manager()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    void TearDown() override { Overlay()->SetSelected(nullptr); }

    static CRenderStateManager* Manager() { return CRenderStateManager::Instance(); }
    static ObjectInformationOverlay* Overlay() { return ObjectInformationOverlay::Instance(); }
    static IDirect3DDevice9* Device() { return s_pDevice->GetDevice(); }

    // A geometry object of one quad from (-size, -size) to (size, size) at
    // depth z, drawn without material or frustum test.
    static std::unique_ptr<GeomObject> MakeQuad(const std::string& name, float z, float size = 2.0f,
                                                uint32_t colour = 0xffff0000)
    {
        auto object = std::make_unique<GeomObject>(
            GeomTest::MakeObject(name, {{-size, -size, size, size, z, colour}}), nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        object->SetWorldMatrix(identity);
        for (unsigned i = 0; i < object->GetPartCount(); ++i)
        {
            object->GetMesh(i)->EnableMaterial(false);
            object->GetMesh(i)->SetCullingEnabled(false);
        }
        return object;
    }

    static TestCommon::CTestDevice* s_pDevice;
    static HRESULT s_hr;
};
}  // namespace ObjInfoTest
