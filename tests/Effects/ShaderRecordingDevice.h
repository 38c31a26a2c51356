/*
 * Sits between the render-state manager and the real device, so that a test can see what reached
 * the device and in what order. Six setters append an entry to one shared list and then forward to
 * CDeviceProxy, while validation and the three create calls first consult a result code that the
 * test may set. The fixture wraps the base fixture's device in the proxy and hands it to the
 * manager, and undoes this in reverse order at the end.
 */
#pragma once
// A proxy over the real test device that records the calls a pass makes
// straight on the device (textures, shaders, declarations, constants), and
// can refuse shader creation or validation for the failure paths.

#include "DeviceProxy.h"

#include <string>
#include <vector>

struct TShaderCall
{
    std::string strKind;  // "TEX", "PS", "VS", "DECL", "PSC", "VSC"
    UINT uA;              // stage or first register
    UINT uCount;          // registers
    // Kept as a bare address for comparison: no reference is taken and no constants are copied, so
    // the data behind it may have changed or gone by the time a test looks.
    const void* pObject;  // texture, shader, declaration or constant data
};

class CShaderRecordingDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;

    // One list for all kinds, so the order between, say, a shader and its constants can be checked
    // too. It grows until a test clears it.
    std::vector<TShaderCall> m_Calls;
    // A failing code here is returned in place of the real call; with S_OK, or any other success
    // code, the call goes through to the device.
    HRESULT m_hrValidate = S_OK;
    HRESULT m_hrCreateVertexShader = S_OK;
    HRESULT m_hrCreatePixelShader = S_OK;
    HRESULT m_hrCreateDeclaration = S_OK;

    // Returns copies in call order, or an empty vector if nothing of that kind was recorded.
    std::vector<TShaderCall> Calls(const std::string& kind) const
    {
        std::vector<TShaderCall> found;
        for (const TShaderCall& c : m_Calls)
            if (c.strKind == kind)
                found.push_back(c);
        return found;
    }

    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        // Recorded before forwarding, so a call that the device rejects is listed as well, as is
        // one that passes null.
        m_Calls.push_back({"TEX", stage, 0, texture});
        return CDeviceProxy::SetTexture(stage, texture);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override
    {
        m_Calls.push_back({"PS", 0, 0, shader});
        return CDeviceProxy::SetPixelShader(shader);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override
    {
        m_Calls.push_back({"VS", 0, 0, shader});
        return CDeviceProxy::SetVertexShader(shader);
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override
    {
        m_Calls.push_back({"DECL", 0, 0, declaration});
        return CDeviceProxy::SetVertexDeclaration(declaration);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg, const float* data, UINT count) override
    {
        m_Calls.push_back({"PSC", reg, count, data});
        return CDeviceProxy::SetPixelShaderConstantF(reg, data, count);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg, const float* data, UINT count) override
    {
        m_Calls.push_back({"VSC", reg, count, data});
        return CDeviceProxy::SetVertexShaderConstantF(reg, data, count);
    }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override
    {
        if (FAILED(m_hrValidate))
            return m_hrValidate;
        return CDeviceProxy::ValidateDevice(passes);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) override
    {
        // A refused creation returns before the device is reached and leaves *out unwritten.
        if (FAILED(m_hrCreateVertexShader))
            return m_hrCreateVertexShader;
        return CDeviceProxy::CreateVertexShader(code, out);
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) override
    {
        if (FAILED(m_hrCreatePixelShader))
            return m_hrCreatePixelShader;
        return CDeviceProxy::CreatePixelShader(code, out);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        if (FAILED(m_hrCreateDeclaration))
            return m_hrCreateDeclaration;
        return CDeviceProxy::CreateVertexDeclaration(elements, out);
    }
};

// The fixture's real device wrapped in the recording proxy, which the
// render-state manager then uses.
class EffectRecordingTest : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // proxy would be built over a device that may not exist.
        if (HasFatalFailure())
            return;
        m_pProxy = std::make_unique<CShaderRecordingDevice>(Device());
        CRenderStateManager::Instance()->SetDevice(m_pProxy.get());
    }
    void TearDown() override
    {
        // The manager was given a bare pointer, so it must let go of the proxy before the proxy is
        // destroyed, and the proxy must go before the base class takes down the device it wraps.
        CRenderStateManager::Instance()->SetDevice(nullptr);
        m_pProxy.reset();
        EffectDeviceTest::TearDown();
    }

    std::unique_ptr<CShaderRecordingDevice> m_pProxy;
};
