/*
 * Answers Direct3D enumeration from adapter tables a test fills in, and turns device creation into
 * a small real windowed device whose losses and failures the test can script. CreateDevice logs
 * the request, takes the next scripted result and, on success, wraps a real device in a
 * CFakeDevice. The proxy variant wraps devices too, but leaves enumeration and parameters to the
 * real object. Both factories own their wrappers and copy settings into them at creation, so a
 * script belongs in the factory before CreateDevice or in the wrapper after it.
 */
#pragma once
// Stand-ins for the Direct3D hardware that cannot be had under Wine:
//  - CFakeDirect3D: an IDirect3D9 with adapters, modes, capabilities and
//    format answers set by the test, recording every CreateDevice; a
//    device it agrees to make is a real windowed device on the first
//    adapter, wrapped in a CFakeDevice;
//  - CDirect3DProxy: an IDirect3D9 that passes everything to the real one,
//    with CreateDevice results and device wrapping of its own;
//  - CFakeDevice: a device proxy whose TestCooperativeLevel answers can be
//    scripted (device loss) and that records Reset and extra swap chains.
// Objects live in the test; their reference counts only answer callers.

#include "DeviceProxy.h"

#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The parameters of the real windowed device that stands in for a requested
// one: the same window, a back buffer of the requested size (at most
// 1024x768), the desktop format.
inline D3DPRESENT_PARAMETERS RealDeviceParams(HWND focus, const D3DPRESENT_PARAMETERS& wanted)
{
    // Starting from zero leaves multisampling and flags off, whatever was requested. The caller's
    // block is read but not changed.
    D3DPRESENT_PARAMETERS params = {};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // In windowed mode an unknown format means the current display format, so a requested 16-bit
    // or full-screen format cannot make creation fail.
    params.BackBufferFormat = D3DFMT_UNKNOWN;
    params.BackBufferCount = 1;
    // Each side is limited by itself: 1600x1200 becomes 1024x768, while 1280x720 becomes 1024x720.
    // A zero stays zero, and Direct3D then takes the size from the window.
    params.BackBufferWidth = wanted.BackBufferWidth > 1024 ? 1024 : wanted.BackBufferWidth;
    params.BackBufferHeight = wanted.BackBufferHeight > 768 ? 768 : wanted.BackBufferHeight;
    params.hDeviceWindow = wanted.hDeviceWindow ? wanted.hDeviceWindow : focus;
    params.EnableAutoDepthStencil = wanted.EnableAutoDepthStencil;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Present does not wait for the vertical retrace, which keeps tests quick.
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return params;
}

class CFakeDevice : public CDeviceProxy
{
public:
    explicit CFakeDevice(IDirect3DDevice9* inner) : CDeviceProxy(inner) {}
    // Runs before the base destructor, so the swap chains give up their references while the proxy
    // still holds the device.
    ~CFakeDevice() override
    {
        ReleaseChains(m_ExtraChains);
        ReleaseChains(m_Heads);
    }

    // Answers of TestCooperativeLevel, one per call; the real answer once
    // they are used up.
    std::deque<HRESULT> m_CooperativeLevels;
    // After a Reset, TestCooperativeLevel answers D3DERR_DEVICENOTRESET no
    // more (a scripted loss ends with a reset).
    bool m_bEndLossOnReset = true;
    int m_iResets = 0;
    int m_iTestCooperativeLevelCalls = 0;
    int m_iPresents = 0;
    // Filled before the scripted failure is looked at, so refused requests are recorded too.
    std::vector<D3DPRESENT_PARAMETERS> m_SwapChainParams;
    HRESULT m_hrAdditionalSwapChain = S_OK;  // a failure to answer instead
    HRESULT m_hrDepthStencil = S_OK;         // the same for depth-stencil surfaces
    // Every Reset's parameter blocks, one per head of a group device.
    std::vector<std::vector<D3DPRESENT_PARAMETERS>> m_ResetParams;
    // Resets refused because the application still held an extra swap chain
    // (Direct3D refuses Reset while any default-pool object lives).
    int m_iResetsRefused = 0;
    // Made by CFakeDirect3D: a Reset hands the real device the parameters
    // of a windowed device, as creation did, and a group device's other
    // heads are extra swap chains of the real device, made again by Reset.
    bool m_bStandIn = false;
    HWND m_hFocus = nullptr;
    // Also the number of parameter blocks Reset reads, so its caller must pass an array at least
    // this long.
    UINT m_uHeads = 1;

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        ++m_iTestCooperativeLevelCalls;
        if (!m_CooperativeLevels.empty())
        {
            HRESULT hr = m_CooperativeLevels.front();
            // A D3DERR_DEVICENOTRESET that is last in the queue stays there, because a real device
            // keeps giving that answer until it is reset. With {D3DERR_DEVICELOST,
            // D3DERR_DEVICENOTRESET} the first call says lost and later ones say not reset, until
            // Reset empties the queue. With anything queued behind it, it is used up like the
            // others.
            if (!(hr == D3DERR_DEVICENOTRESET && m_CooperativeLevels.size() == 1))
                m_CooperativeLevels.pop_front();
            return hr;
        }
        return CDeviceProxy::TestCooperativeLevel();
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* params) override
    {
        ++m_iResets;
        // The two pointers are taken as a range, so one block per head is copied. This comes
        // before the refusal check, so refused resets appear in the record as well.
        m_ResetParams.emplace_back(params, params + m_uHeads);
        for (IDirect3DSwapChain9* chain : m_ExtraChains)
        {
            // Release returns the count that is left, so this pair reads it without changing it.
            // The fake holds one reference: a result of 1 means the application has let go, and 2
            // means it still holds the chain and the reset is refused. All chains are checked
            // before anything is released, so a refusal leaves the chains and the scripted answers
            // as they were.
            chain->AddRef();
            if (chain->Release() > 1)
            {
                ++m_iResetsRefused;
                return D3DERR_INVALIDCALL;
            }
        }
        // The fake's own references have to go first, or the real device would refuse the reset
        // because of them.
        ReleaseChains(m_ExtraChains);
        ReleaseChains(m_Heads);
        if (m_bEndLossOnReset)
            m_CooperativeLevels.clear();
        if (!m_bStandIn)
            return CDeviceProxy::Reset(params);
        D3DPRESENT_PARAMETERS real = RealDeviceParams(m_hFocus, params[0]);
        // Direct3D writes the values it settled on back into the block it is given. Here that is
        // the local copy, so the caller's blocks keep the size and mode that were asked for.
        HRESULT hr = CDeviceProxy::Reset(&real);
        // Heads are made again only on a working device; after a failed reset m_Heads stays empty.
        if (SUCCEEDED(hr))
            MakeHeads(params);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT* a, const RECT* b, HWND c, const RGNDATA* d) override
    {
        // Counts calls, whether or not the real Present succeeds.
        ++m_iPresents;
        return CDeviceProxy::Present(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3,
                                                        DWORD a4, WINBOOL a5, IDirect3DSurface9** a6,
                                                        HANDLE* a7) override
    {
        // The scripted failure returns before the output pointer is touched.
        if (FAILED(m_hrDepthStencil))
            return m_hrDepthStencil;
        return CDeviceProxy::CreateDepthStencilSurface(a0, a1, a2, a3, a4, a5, a6, a7);
    }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                                        IDirect3DSwapChain9** chain) override
    {
        m_SwapChainParams.push_back(*params);
        if (FAILED(m_hrAdditionalSwapChain))
        {
            *chain = nullptr;
            return m_hrAdditionalSwapChain;
        }
        HRESULT hr = CDeviceProxy::CreateAdditionalSwapChain(params, chain);
        // The extra reference keeps the chain alive after the application releases its own, which
        // is what lets Reset read the count of a chain the application may have dropped. It is
        // given back by a Reset that is not refused, or by the destructor.
        if (SUCCEEDED(hr) && *chain)
        {
            (*chain)->AddRef();
            m_ExtraChains.push_back(*chain);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override
    {
        // Head i sits at m_Heads[i - 1], since head 0 is the real device's own chain. Index 0 and
        // indexes past the last head go to the real device. As in Direct3D, the caller gets a
        // reference it must release.
        if (index >= 1 && index - 1 < m_Heads.size())
        {
            *chain = m_Heads[index - 1];
            (*chain)->AddRef();
            return S_OK;
        }
        return CDeviceProxy::GetSwapChain(index, chain);
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override
    {
        // The real count covers implicit swap chains, not those made with
        // CreateAdditionalSwapChain, so the heads have to be added: a device with three heads
        // reports 1 + 2 = 3.
        return CDeviceProxy::GetNumberOfSwapChains() + static_cast<UINT>(m_Heads.size());
    }

    // The back buffer of head i (0: the real device's own), with a reference.
    IDirect3DSurface9* HeadBackBuffer(UINT i)
    {
        // The chain is released before returning because the surface carries its own reference,
        // which passes to the caller. The result is null when there is no such head.
        IDirect3DSwapChain9* chain = nullptr;
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(GetSwapChain(i, &chain)))
        {
            chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
            chain->Release();
        }
        return surface;
    }
    // Heads 1.. of a group device from their parameter blocks.
    void MakeHeads(const D3DPRESENT_PARAMETERS* params)
    {
        // With one head the loop does nothing. m_uHeads and m_hFocus must be set before this is
        // called, and m_Heads must be empty, as the new chains are appended.
        for (UINT i = 1; i < m_uHeads; ++i)
        {
            D3DPRESENT_PARAMETERS real = RealDeviceParams(m_hFocus, params[i]);
            IDirect3DSwapChain9* chain = nullptr;
            // Goes to the inner device and not through the override, so heads stay out of
            // m_SwapChainParams and m_ExtraChains and a scripted m_hrAdditionalSwapChain does not
            // affect them.
            if (SUCCEEDED(Inner()->CreateAdditionalSwapChain(&real, &chain)) && chain)
                m_Heads.push_back(chain);
        }
    }

private:
    static void ReleaseChains(std::vector<IDirect3DSwapChain9*>& chains)
    {
        for (IDirect3DSwapChain9* chain : chains)
            chain->Release();
        // Emptying the list keeps the destructor from releasing again what Reset has already
        // released.
        chains.clear();
    }

    std::vector<IDirect3DSwapChain9*> m_ExtraChains;  // one reference of the fake's own each
    // Heads 1 and up in order, each with the reference its creation returned.
    std::vector<IDirect3DSwapChain9*> m_Heads;
};

// Makes a real windowed device for a requested one (RealDeviceParams).
inline HRESULT CreateRealDevice(IDirect3D9* real, HWND focus, const D3DPRESENT_PARAMETERS& wanted,
                                IDirect3DDevice9** out)
{
    // The requested adapter, device type and behaviour flags are not passed in, so a request for
    // an invented second adapter still gets a device on the default one.
    D3DPRESENT_PARAMETERS params = RealDeviceParams(focus, wanted);
    // Hardware vertex processing is tried first and software is the fallback for machines without
    // it. D3DCREATE_FPU_PRESERVE stops Direct3D from lowering the thread's floating-point
    // precision, which could alter results computed elsewhere in the test.
    HRESULT hr = real->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focus,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &params, out);
    if (FAILED(hr))
        hr = real->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focus,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &params, out);
    return hr;
}

// Plain data behind the answers of CFakeDirect3D. A format is supported when it is in the matching
// set, so a test changes support by inserting or erasing entries.
struct TFakeAdapter
{
    D3DADAPTER_IDENTIFIER9 Identifier = {};
    // Reported as the current mode without being looked up in Modes, so a test that changes one
    // may need to change the other.
    D3DDISPLAYMODE Desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> Modes;
    D3DCAPS9 Caps = {};
    // Display formats CheckDeviceType accepts.
    std::set<D3DFORMAT> DisplayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    // Depth formats CheckDeviceFormat and CheckDepthStencilMatch accept.
    std::set<D3DFORMAT> DepthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    std::set<D3DFORMAT> TextureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1};
    // Zero means no multisampling; any other value is reported as the number of quality levels for
    // every type and format.
    DWORD MultiSampleLevels = 0;

    // "Fake Adapter N" on "\\.\DISPLAY<N+1>", HAL with hardware T&L and
    // shader model 3, three sizes in both display formats at 60 Hz.
    static TFakeAdapter Make(int n)
    {
        TFakeAdapter a;
        std::snprintf(a.Identifier.Description, sizeof(a.Identifier.Description), "Fake Adapter %d", n);
        std::snprintf(a.Identifier.Driver, sizeof(a.Identifier.Driver), "fake.dll");
        std::snprintf(a.Identifier.DeviceName, sizeof(a.Identifier.DeviceName), "\\\\.\\DISPLAY%d", n + 1);
        a.Identifier.VendorId = 0x1234;
        a.Identifier.DeviceId = 0x5678;
        // Gives six modes, the three X8R8G8B8 sizes before the three R5G6B5 ones. EnumAdapterModes
        // keeps this order within a format.
        for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
            for (auto size : {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}})
                a.Modes.push_back({size.first, size.second, 60, f});
        a.Caps.DeviceType = D3DDEVTYPE_HAL;
        a.Caps.AdapterOrdinal = static_cast<UINT>(n);
        a.Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        a.Caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
        a.Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
        // A group of one that is its own master, so an adapter stands alone by default.
        // CreateDevice uses this number to tell how many parameter blocks a group request carries.
        a.Caps.NumberOfAdaptersInGroup = 1;
        a.Caps.MasterAdapterOrdinal = static_cast<UINT>(n);
        return a;
    }
};

// One request as it arrived, with the blocks copied, so it can be checked after the caller has
// changed or dropped them.
struct TCreateDeviceCall
{
    UINT Adapter;
    D3DDEVTYPE Type;
    HWND Focus;
    DWORD Behavior;
    std::vector<D3DPRESENT_PARAMETERS> Params;  // one per adapter of a group device
};

// Reference counting does not delete this object; it must outlive the code that uses it and the
// devices it made.
class CFakeDirect3D : public IDirect3D9
{
public:
    CFakeDirect3D() = default;
    virtual ~CFakeDirect3D()
    {
        // The wrappers go first, as they hold devices made by m_pReal.
        m_Devices.clear();
        if (m_pReal)
            m_pReal->Release();
    }
    CFakeDirect3D(const CFakeDirect3D&) = delete;
    CFakeDirect3D& operator=(const CFakeDirect3D&) = delete;

    std::vector<TFakeAdapter> m_Adapters;
    std::vector<TCreateDeviceCall> m_CreateCalls;
    // Results of CreateDevice, one per call; S_OK (a real device) once
    // they are used up.
    std::deque<HRESULT> m_CreateResults;
    // Held by pointer so that device addresses given to the application stay valid when the vector
    // grows. A device remains here after the application releases it, so its counters can still be
    // read.
    std::vector<std::unique_ptr<CFakeDevice>> m_Devices;
    // What the devices made answer to CreateAdditionalSwapChain and
    // CreateDepthStencilSurface.
    HRESULT m_hrAdditionalSwapChain = S_OK;
    HRESULT m_hrDepthStencil = S_OK;
    ULONG m_uRefs = 1;

    // The device stays owned by this object; null before the first successful creation.
    CFakeDevice* LastDevice() const { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_uRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_uRefs; }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return static_cast<UINT>(m_Adapters.size()); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *id = m_Adapters[adapter].Identifier;
        return S_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        UINT n = 0;
        // An unknown adapter counts zero modes, since this call has no way to return an error. The
        // comparison adds 1 for a match and 0 otherwise.
        if (adapter < m_Adapters.size())
            for (const D3DDISPLAYMODE& m : m_Adapters[adapter].Modes)
                n += m.Format == format;
        return n;
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index,
                                               D3DDISPLAYMODE* mode) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        for (const D3DDISPLAYMODE& m : m_Adapters[adapter].Modes)
            if (m.Format == format && index-- == 0)
            {
                *mode = m;
                return S_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *mode = m_Adapters[adapter].Desktop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer,
                                              WINBOOL) override
    {
        // Both formats must be the same, so an A8R8G8B8 back buffer on an X8R8G8B8 display is
        // turned down as an invalid call, before DisplayFormats is consulted.
        if (adapter >= m_Adapters.size() || display != backBuffer)
            return D3DERR_INVALIDCALL;
        return m_Adapters[adapter].DisplayFormats.count(display) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage,
                                                D3DRESOURCETYPE type, D3DFORMAT format) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        const TFakeAdapter& a = m_Adapters[adapter];
        // Usage is tested before the resource type, so a depth texture is judged by DepthFormats
        // and not by TextureFormats. Resources that are neither depth nor plain textures are
        // accepted in any format.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return a.DepthFormats.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
        if (type == D3DRTYPE_TEXTURE)
            return a.TextureFormats.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, WINBOOL,
                                                         D3DMULTISAMPLE_TYPE, DWORD* levels) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        // The pointer is optional. Zero is written even when the answer is D3DERR_NOTAVAILABLE.
        if (levels)
            *levels = m_Adapters[adapter].MultiSampleLevels;
        return m_Adapters[adapter].MultiSampleLevels ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                                     D3DFORMAT format) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        return m_Adapters[adapter].DepthFormats.count(format) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *caps = m_Adapters[adapter].Caps;
        return S_OK;
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return nullptr; }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) override
    {
        TCreateDeviceCall call = {adapter, type, focus, behavior, {}};
        // A group device passes an array with one block per adapter, so a group of two has two
        // blocks read. In other cases just one is read, as the caller may have passed a single
        // struct.
        size_t count = 1;
        if ((behavior & D3DCREATE_ADAPTERGROUP_DEVICE) && adapter < m_Adapters.size())
            count = m_Adapters[adapter].Caps.NumberOfAdaptersInGroup;
        for (size_t i = 0; i < count; ++i)
            call.Params.push_back(params[i]);
        m_CreateCalls.push_back(call);
        *out = nullptr;
        HRESULT hr = S_OK;
        // A scripted success uses up its entry and then goes on to make a device, so
        // {D3DERR_DEVICELOST, S_OK} fails once and then works.
        if (!m_CreateResults.empty())
        {
            hr = m_CreateResults.front();
            m_CreateResults.pop_front();
        }
        if (FAILED(hr))
            return hr;
        // Made on first need, so tests that only enumerate or script failures do not touch the
        // real Direct3D.
        if (!m_pReal)
            m_pReal = Direct3DCreate9(D3D_SDK_VERSION);
        IDirect3DDevice9* real = nullptr;
        hr = m_pReal ? CreateRealDevice(m_pReal, focus, params[0], &real) : D3DERR_NOTAVAILABLE;
        if (FAILED(hr))
            return hr;
        m_Devices.push_back(std::make_unique<CFakeDevice>(real));
        real->Release();  // the proxy holds it
        CFakeDevice& device = *m_Devices.back();
        // Copied at this moment: changing the factory's fields later does not reach devices
        // already made.
        device.m_hrAdditionalSwapChain = m_hrAdditionalSwapChain;
        device.m_hrDepthStencil = m_hrDepthStencil;
        device.m_bStandIn = true;
        device.m_hFocus = focus;
        device.m_uHeads = static_cast<UINT>(count);
        // Comes after m_hFocus and m_uHeads are set, since MakeHeads reads both.
        device.MakeHeads(params);
        *out = m_Devices.back().get();
        (*out)->AddRef();
        return S_OK;
    }

private:
    IDirect3D9* m_pReal = nullptr;
};

// The real Direct3D object with CreateDevice results and device wrapping of
// its own.
class CDirect3DProxy : public IDirect3D9
{
public:
    // Takes over the caller's reference without adding one, and the destructor releases it. The
    // pointer must not be null, as the forwarding methods use it unchecked.
    explicit CDirect3DProxy(IDirect3D9* inner) : m_pInner(inner) {}
    virtual ~CDirect3DProxy()
    {
        m_Devices.clear();
        if (m_pInner)
            m_pInner->Release();
    }
    CDirect3DProxy(const CDirect3DProxy&) = delete;
    CDirect3DProxy& operator=(const CDirect3DProxy&) = delete;

    // Failures to answer from CreateDevice (every call while set).
    HRESULT m_hrCreateDevice = S_OK;
    // Scripted answers of TestCooperativeLevel for the devices made.
    std::deque<HRESULT> m_CooperativeLevels;
    // Includes the calls that were made to fail.
    int m_iCreateCalls = 0;
    std::vector<std::unique_ptr<CFakeDevice>> m_Devices;
    ULONG m_uRefs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        // What comes back on success is an interface of the real object, with its own reference
        // count, and not this proxy.
        return m_pInner->QueryInterface(riid, out);
    }
    // Counted here and not passed on, so a caller's Release cannot free the real object before the
    // destructor does.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_uRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_uRefs; }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* a) override { return m_pInner->RegisterSoftwareDevice(a); }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return m_pInner->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD b, D3DADAPTER_IDENTIFIER9* c) override
    {
        return m_pInner->GetAdapterIdentifier(a, b, c);
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a, D3DFORMAT b) override
    {
        return m_pInner->GetAdapterModeCount(a, b);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a, D3DFORMAT b, UINT c, D3DDISPLAYMODE* d) override
    {
        return m_pInner->EnumAdapterModes(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* b) override
    {
        return m_pInner->GetAdapterDisplayMode(a, b);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT a, D3DDEVTYPE b, D3DFORMAT c, D3DFORMAT d, WINBOOL e) override
    {
        return m_pInner->CheckDeviceType(a, b, c, d, e);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT a, D3DDEVTYPE b, D3DFORMAT c, DWORD d, D3DRESOURCETYPE e,
                                                D3DFORMAT f) override
    {
        return m_pInner->CheckDeviceFormat(a, b, c, d, e, f);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE b, D3DFORMAT c, WINBOOL d,
                                                         D3DMULTISAMPLE_TYPE e, DWORD* f) override
    {
        return m_pInner->CheckDeviceMultiSampleType(a, b, c, d, e, f);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT a, D3DDEVTYPE b, D3DFORMAT c, D3DFORMAT d,
                                                     D3DFORMAT e) override
    {
        return m_pInner->CheckDepthStencilMatch(a, b, c, d, e);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT a, D3DDEVTYPE b, D3DFORMAT c, D3DFORMAT d) override
    {
        return m_pInner->CheckDeviceFormatConversion(a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT a, D3DDEVTYPE b, D3DCAPS9* c) override
    {
        return m_pInner->GetDeviceCaps(a, b, c);
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT a) override { return m_pInner->GetAdapterMonitor(a); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) override
    {
        ++m_iCreateCalls;
        *out = nullptr;
        if (FAILED(m_hrCreateDevice))
            return m_hrCreateDevice;
        IDirect3DDevice9* real = nullptr;
        // The request goes through unchanged, unlike in CFakeDirect3D. m_bStandIn also stays false
        // on the wrapper, so a later Reset uses the caller's own parameters.
        HRESULT hr = m_pInner->CreateDevice(adapter, type, focus, behavior, params, &real);
        if (FAILED(hr))
            return hr;
        m_Devices.push_back(std::make_unique<CFakeDevice>(real));
        real->Release();
        // A copy, so each device made plays the script from its start.
        m_Devices.back()->m_CooperativeLevels = m_CooperativeLevels;
        *out = m_Devices.back().get();
        (*out)->AddRef();
        return S_OK;
    }

private:
    IDirect3D9* m_pInner;
};
