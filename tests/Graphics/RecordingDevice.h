#pragma once
// A device proxy that records the state calls reaching the device, so that
// tests can see what the render-state cache sent.

#include "DeviceProxy.h"

#include <string>
#include <vector>

struct TDeviceCall
{
    std::string strKind;  // "RS", "TSS", "SAMP", "TRANSFORM", "LIGHTENABLE", "SETLIGHT", "RESET"
    DWORD dwA;            // state, stage or sampler, light index, transform type
    DWORD dwB;            // stage/sampler type
    DWORD dwValue;
};

class CRecordingDevice : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;

    std::vector<TDeviceCall> m_Calls;
    // Set by a test to make the next calls fail.
    HRESULT m_hrReset = S_OK;
    HRESULT m_hrLightEnable = S_OK;
    // Called by Reset before it answers (to see the order of notifications).
    std::vector<std::string>* m_pEvents = nullptr;

    size_t Count(const std::string& kind) const
    {
        size_t n = 0;
        for (const TDeviceCall& c : m_Calls)
            n += c.strKind == kind;
        return n;
    }

    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        m_Calls.push_back({"RS", DWORD(state), 0, value});
        return CDeviceProxy::SetRenderState(state, value);
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        m_Calls.push_back({"TSS", stage, DWORD(type), value});
        return CDeviceProxy::SetTextureStageState(stage, type, value);
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        m_Calls.push_back({"SAMP", sampler, DWORD(type), value});
        return CDeviceProxy::SetSamplerState(sampler, type, value);
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override
    {
        m_Calls.push_back({"TRANSFORM", DWORD(type), 0, 0});
        return CDeviceProxy::SetTransform(type, matrix);
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, WINBOOL enable) override
    {
        m_Calls.push_back({"LIGHTENABLE", index, 0, DWORD(enable)});
        if (FAILED(m_hrLightEnable))
            return m_hrLightEnable;
        return CDeviceProxy::LightEnable(index, enable);
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override
    {
        m_Calls.push_back({"SETLIGHT", index, 0, 0});
        return CDeviceProxy::SetLight(index, light);
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override
    {
        m_Calls.push_back({"RESET", 0, 0, 0});
        if (m_pEvents)
            m_pEvents->push_back("Reset");
        if (FAILED(m_hrReset))
            return m_hrReset;
        return CDeviceProxy::Reset(parameters);
    }
};
