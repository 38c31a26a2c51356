/*
 * Stands in front of a Direct3D 9 device so that a derived class can catch single calls while the
 * rest pass through unchanged. A device method hands its arguments to m_pInner as they are and
 * returns the result; nothing is cached or checked on the way. The proxy owns one reference on the
 * inner device, from constructor to destructor, and keeps a separate count of its own for
 * QueryInterface, AddRef and Release. Objects created by a forwarded call belong to the inner
 * device, so calls made on them do not come back to the overrides.
 */
#pragma once
// An IDirect3DDevice9 that forwards every call to an inner device (a real
// one, or none: then calls fail with D3DERR_INVALIDCALL and queries give
// 0). Tests derive from it and override the few methods whose behaviour
// they change: a failing creation, other capabilities, recorded calls.

#include <d3d9.h>

// The interface's methods are pure virtual, so one left out here would make this class and its
// children abstract. To add behaviour and still forward, an override calls CDeviceProxy's version
// of the same method.
class CDeviceProxy : public IDirect3DDevice9
{
public:
    // Takes its own reference, so the caller may release inner while the proxy is alive. Null is
    // allowed and selects the failing replies.
    explicit CDeviceProxy(IDirect3DDevice9* inner = nullptr) : m_pInner(inner)
    {
        if (m_pInner)
            m_pInner->AddRef();
    }
    // IDirect3DDevice9 declares no virtual destructor, so this one lets a derived proxy be deleted
    // through a CDeviceProxy pointer; the interface pointer must not be used for that.
    virtual ~CDeviceProxy()
    {
        if (m_pInner)
            m_pInner->Release();
    }
    // A copy would share m_pInner without an AddRef, and the two destructors would release it
    // twice.
    CDeviceProxy(const CDeviceProxy&) = delete;
    CDeviceProxy& operator=(const CDeviceProxy&) = delete;

    // Gives no new reference: the pointer is good as long as the proxy lives, and null if it was
    // built without a device.
    IDirect3DDevice9* Inner() const { return m_pInner; }

    // The proxy lives on the test's stack or in a fixture: the count only
    // answers callers that AddRef and Release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // Answered here and not by the inner device, since that would hand out its own pointer and
        // later calls would pass by the overrides. Other interfaces, such as IDirect3DDevice9Ex,
        // are refused even if the inner device has them.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3DDevice9))
        {
            *out = this;
            // By COM's rule a successful query gives the caller a reference to release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts on the proxy alone; its reference on the inner device is not affected. The increment
    // is not atomic, so the count belongs to one thread at a time.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_uRefs; }
    // Reaching 0 deletes nothing; whoever made the proxy ends its life. After balanced calls the
    // result is 1.
    ULONG STDMETHODCALLTYPE Release() override { return --m_uRefs; }

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    { return m_pInner ? m_pInner->TestCooperativeLevel() : D3DERR_INVALIDCALL; }
    // With no inner device this reads as no texture memory left, not as an error.
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override
    { return m_pInner ? m_pInner->GetAvailableTextureMem() : 0; }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override
    { return m_pInner ? m_pInner->EvictManagedResources() : D3DERR_INVALIDCALL; }
    // With no inner device the out pointer is not written, here and in the other getters and
    // creators below, so a caller must check the result before using it. Otherwise the object is
    // the inner device's, with a reference for the caller.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** a0) override
    { return m_pInner ? m_pInner->GetDirect3D(a0) : D3DERR_INVALIDCALL; }
    // An override that changes capabilities forwards first and then edits a0, because the inner
    // device fills the structure and would overwrite earlier edits.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* a0) override
    { return m_pInner ? m_pInner->GetDeviceCaps(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT a0, D3DDISPLAYMODE* a1) override
    { return m_pInner ? m_pInner->GetDisplayMode(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS * a0) override
    { return m_pInner ? m_pInner->GetCreationParameters(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT a0, UINT a1, IDirect3DSurface9* a2) override
    { return m_pInner ? m_pInner->SetCursorProperties(a0, a1, a2) : D3DERR_INVALIDCALL; }
    // There is no return value, so a missing device shows nowhere: the call just does nothing.
    void STDMETHODCALLTYPE SetCursorPosition(int a0, int a1, DWORD a2) override
    { if (m_pInner) m_pInner->SetCursorPosition(a0, a1, a2); }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL a0) override
    { return m_pInner ? m_pInner->ShowCursor(a0) : 0; }
    // The swap chain comes from the inner device, so a Present called on it does not pass through
    // Present below.
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* a0, IDirect3DSwapChain9** a1) override
    { return m_pInner ? m_pInner->CreateAdditionalSwapChain(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT a0, IDirect3DSwapChain9** a1) override
    { return m_pInner ? m_pInner->GetSwapChain(a0, a1) : D3DERR_INVALIDCALL; }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override
    { return m_pInner ? m_pInner->GetNumberOfSwapChains() : 0; }
    // The proxy caches no state and holds no resources, so it has nothing to drop before a reset
    // or to restore after it. A derived class that does must override this.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* a0) override
    { return m_pInner ? m_pInner->Reset(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE Present(const RECT * a0, const RECT * a1, HWND a2, const RGNDATA * a3) override
    { return m_pInner ? m_pInner->Present(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT a0, UINT a1, D3DBACKBUFFER_TYPE a2, IDirect3DSurface9** a3) override
    { return m_pInner ? m_pInner->GetBackBuffer(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT a0, D3DRASTER_STATUS* a1) override
    { return m_pInner ? m_pInner->GetRasterStatus(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL a0) override
    { return m_pInner ? m_pInner->SetDialogBoxMode(a0) : D3DERR_INVALIDCALL; }
    void STDMETHODCALLTYPE SetGammaRamp(UINT a0, DWORD a1, const D3DGAMMARAMP * a2) override
    { if (m_pInner) m_pInner->SetGammaRamp(a0, a1, a2); }
    // Without an inner device a1 keeps what the caller had in it and no error is given, so it
    // should be filled beforehand.
    void STDMETHODCALLTYPE GetGammaRamp(UINT a0, D3DGAMMARAMP* a1) override
    { if (m_pInner) m_pInner->GetGammaRamp(a0, a1); }
    // The new texture belongs to the inner device: its GetDevice gives that device and not the
    // proxy. The same holds for the other resources created by forwarding.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT a0, UINT a1, UINT a2, DWORD a3, D3DFORMAT a4, D3DPOOL a5, IDirect3DTexture9** a6, HANDLE* a7) override
    { return m_pInner ? m_pInner->CreateTexture(a0, a1, a2, a3, a4, a5, a6, a7) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT a0, UINT a1, UINT a2, UINT a3, DWORD a4, D3DFORMAT a5, D3DPOOL a6, IDirect3DVolumeTexture9** a7, HANDLE* a8) override
    { return m_pInner ? m_pInner->CreateVolumeTexture(a0, a1, a2, a3, a4, a5, a6, a7, a8) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT a0, UINT a1, DWORD a2, D3DFORMAT a3, D3DPOOL a4, IDirect3DCubeTexture9** a5, HANDLE* a6) override
    { return m_pInner ? m_pInner->CreateCubeTexture(a0, a1, a2, a3, a4, a5, a6) : D3DERR_INVALIDCALL; }
    // A derived class may return a buffer object of its own here, but then it must also take over
    // SetStreamSource, or the inner device is handed an object it did not create.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT a0, DWORD a1, DWORD a2, D3DPOOL a3, IDirect3DVertexBuffer9** a4, HANDLE* a5) override
    { return m_pInner ? m_pInner->CreateVertexBuffer(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    // An index buffer object made by an override needs SetIndices to be overridden with it, for
    // the same reason as with vertex buffers.
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT a0, DWORD a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DIndexBuffer9** a4, HANDLE* a5) override
    { return m_pInner ? m_pInner->CreateIndexBuffer(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, WINBOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override
    { return m_pInner ? m_pInner->CreateRenderTarget(a0, a1, a2, a3, a4, a5, a6, a7) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, WINBOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override
    { return m_pInner ? m_pInner->CreateDepthStencilSurface(a0, a1, a2, a3, a4, a5, a6, a7) : D3DERR_INVALIDCALL; }
    // Null for a1 and a3 means the whole source surface and the top left corner; both surfaces
    // must come from the inner device.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 * a0, const RECT * a1, IDirect3DSurface9 * a2, const POINT * a3) override
    { return m_pInner ? m_pInner->UpdateSurface(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* a0, IDirect3DBaseTexture9* a1) override
    { return m_pInner ? m_pInner->UpdateTexture(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* a0, IDirect3DSurface9* a1) override
    { return m_pInner ? m_pInner->GetRenderTargetData(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT a0, IDirect3DSurface9* a1) override
    { return m_pInner ? m_pInner->GetFrontBufferData(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 * a0, const RECT * a1, IDirect3DSurface9 * a2, const RECT * a3, D3DTEXTUREFILTERTYPE a4) override
    { return m_pInner ? m_pInner->StretchRect(a0, a1, a2, a3, a4) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 * a0, const RECT * a1, D3DCOLOR a2) override
    { return m_pInner ? m_pInner->ColorFill(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DSurface9** a4, HANDLE* a5) override
    { return m_pInner ? m_pInner->CreateOffscreenPlainSurface(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    // Forwarded even if the same target is set again: the proxy filters nothing, so a derived
    // class can count repeated calls.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD a0, IDirect3DSurface9* a1) override
    { return m_pInner ? m_pInner->SetRenderTarget(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD a0, IDirect3DSurface9** a1) override
    { return m_pInner ? m_pInner->GetRenderTarget(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* a0) override
    { return m_pInner ? m_pInner->SetDepthStencilSurface(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** a0) override
    { return m_pInner ? m_pInner->GetDepthStencilSurface(a0) : D3DERR_INVALIDCALL; }
    // The pairing of BeginScene and EndScene is not tracked; a nested or missing call gets the
    // inner device's answer.
    HRESULT STDMETHODCALLTYPE BeginScene() override
    { return m_pInner ? m_pInner->BeginScene() : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE EndScene() override
    { return m_pInner ? m_pInner->EndScene() : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE Clear(DWORD a0, const D3DRECT * a1, DWORD a2, D3DCOLOR a3, float a4, DWORD a5) override
    { return m_pInner ? m_pInner->Clear(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX * a1) override
    { return m_pInner ? m_pInner->SetTransform(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE a0, D3DMATRIX* a1) override
    { return m_pInner ? m_pInner->GetTransform(a0, a1) : D3DERR_INVALIDCALL; }
    // Changes the inner device's matrix in place, without SetTransform being called, so an
    // override that follows transforms needs this method too.
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX * a1) override
    { return m_pInner ? m_pInner->MultiplyTransform(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 * a0) override
    { return m_pInner ? m_pInner->SetViewport(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* a0) override
    { return m_pInner ? m_pInner->GetViewport(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 * a0) override
    { return m_pInner ? m_pInner->SetMaterial(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* a0) override
    { return m_pInner ? m_pInner->GetMaterial(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD a0, const D3DLIGHT9 * a1) override
    { return m_pInner ? m_pInner->SetLight(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD a0, D3DLIGHT9* a1) override
    { return m_pInner ? m_pInner->GetLight(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD a0, WINBOOL a1) override
    { return m_pInner ? m_pInner->LightEnable(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD a0, WINBOOL* a1) override
    { return m_pInner ? m_pInner->GetLightEnable(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD a0, const float * a1) override
    { return m_pInner ? m_pInner->SetClipPlane(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD a0, float* a1) override
    { return m_pInner ? m_pInner->GetClipPlane(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE a0, DWORD a1) override
    { return m_pInner ? m_pInner->SetRenderState(a0, a1) : D3DERR_INVALIDCALL; }
    // Read from the inner device and not from remembered calls, so its own refusals, for example
    // on a pure device, come back as they are.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE a0, DWORD* a1) override
    { return m_pInner ? m_pInner->GetRenderState(a0, a1) : D3DERR_INVALIDCALL; }
    // Applying the block works straight on the inner device: states it restores are not seen by
    // overrides of SetRenderState or SetTexture.
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE a0, IDirect3DStateBlock9** a1) override
    { return m_pInner ? m_pInner->CreateStateBlock(a0, a1) : D3DERR_INVALIDCALL; }
    // From here to EndStateBlock the inner device records state calls instead of carrying them
    // out; they must still be forwarded, or the block misses them.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    { return m_pInner ? m_pInner->BeginStateBlock() : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** a0) override
    { return m_pInner ? m_pInner->EndStateBlock(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 * a0) override
    { return m_pInner ? m_pInner->SetClipStatus(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* a0) override
    { return m_pInner ? m_pInner->GetClipStatus(a0) : D3DERR_INVALIDCALL; }
    // The inner device adds a reference to a texture it returns, so the caller has to release it.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD a0, IDirect3DBaseTexture9** a1) override
    { return m_pInner ? m_pInner->GetTexture(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD a0, IDirect3DBaseTexture9* a1) override
    { return m_pInner ? m_pInner->SetTexture(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD* a2) override
    { return m_pInner ? m_pInner->GetTextureStageState(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD a2) override
    { return m_pInner ? m_pInner->SetTextureStageState(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD* a2) override
    { return m_pInner ? m_pInner->GetSamplerState(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD a2) override
    { return m_pInner ? m_pInner->SetSamplerState(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* a0) override
    { return m_pInner ? m_pInner->ValidateDevice(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT a0, const PALETTEENTRY * a1) override
    { return m_pInner ? m_pInner->SetPaletteEntries(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT a0, PALETTEENTRY* a1) override
    { return m_pInner ? m_pInner->GetPaletteEntries(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT a0) override
    { return m_pInner ? m_pInner->SetCurrentTexturePalette(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT * a0) override
    { return m_pInner ? m_pInner->GetCurrentTexturePalette(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT * a0) override
    { return m_pInner ? m_pInner->SetScissorRect(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* a0) override
    { return m_pInner ? m_pInner->GetScissorRect(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL a0) override
    { return m_pInner ? m_pInner->SetSoftwareVertexProcessing(a0) : D3DERR_INVALIDCALL; }
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override
    { return m_pInner ? m_pInner->GetSoftwareVertexProcessing() : 0; }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float a0) override
    { return m_pInner ? m_pInner->SetNPatchMode(a0) : D3DERR_INVALIDCALL; }
    // The conditional expression converts the int 0 to float; zero means that N-patches are off.
    float STDMETHODCALLTYPE GetNPatchMode() override
    { return m_pInner ? m_pInner->GetNPatchMode() : 0; }
    // The four DrawPrimitive methods forward separately and none goes through another, so a
    // derived class that counts draws has to override each of them.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE a0, UINT a1, UINT a2) override
    { return m_pInner ? m_pInner->DrawPrimitive(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT a1, UINT a2, UINT a3, UINT a4, UINT a5) override
    { return m_pInner ? m_pInner->DrawIndexedPrimitive(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    // Direct3D clears the binding of stream 0 after this call, which matters to a derived class
    // that remembers stream sources.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, const void * a2, UINT a3) override
    { return m_pInner ? m_pInner->DrawPrimitiveUP(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, UINT a2, UINT a3, const void * a4, D3DFORMAT a5, const void * a6, UINT a7) override
    { return m_pInner ? m_pInner->DrawIndexedPrimitiveUP(a0, a1, a2, a3, a4, a5, a6, a7) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT a0, UINT a1, UINT a2, IDirect3DVertexBuffer9* a3, IDirect3DVertexDeclaration9* a4, DWORD a5) override
    { return m_pInner ? m_pInner->ProcessVertices(a0, a1, a2, a3, a4, a5) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 * a0, IDirect3DVertexDeclaration9 ** a1) override
    { return m_pInner ? m_pInner->CreateVertexDeclaration(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* a0) override
    { return m_pInner ? m_pInner->SetVertexDeclaration(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** a0) override
    { return m_pInner ? m_pInner->GetVertexDeclaration(a0) : D3DERR_INVALIDCALL; }
    // The format and the vertex declaration replace each other on the device, so a derived class
    // that tracks one must watch both setters.
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD a0) override
    { return m_pInner ? m_pInner->SetFVF(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* a0) override
    { return m_pInner ? m_pInner->GetFVF(a0) : D3DERR_INVALIDCALL; }
    // The byte code comes without a length and holds its own end mark, so an override that wants
    // to copy it must scan for that.
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD * a0, IDirect3DVertexShader9 ** a1) override
    { return m_pInner ? m_pInner->CreateVertexShader(a0, a1) : D3DERR_INVALIDCALL; }
    // Null goes back to fixed-function vertex processing.
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* a0) override
    { return m_pInner ? m_pInner->SetVertexShader(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** a0) override
    { return m_pInner ? m_pInner->GetVertexShader(a0) : D3DERR_INVALIDCALL; }
    // a2 counts registers of four floats: a start of 2 and a count of 2 fill registers 2 and 3
    // from the 8 floats at a1.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT a0, const float * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetVertexShaderConstantF(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT a0, float* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetVertexShaderConstantF(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT a0, const int * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetVertexShaderConstantI(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT a0, int* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetVertexShaderConstantI(a0, a1, a2) : D3DERR_INVALIDCALL; }
    // Boolean registers take one value each: a count of 3 reads 3 WINBOOLs, not 12.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT a0, const WINBOOL * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetVertexShaderConstantB(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT a0, WINBOOL* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetVertexShaderConstantB(a0, a1, a2) : D3DERR_INVALIDCALL; }
    // a2 is the byte offset of the first vertex and a3 the stride; with 16-byte vertices, a slice
    // at byte 160 starts at vertex 10 of the buffer.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT a0, IDirect3DVertexBuffer9* a1, UINT a2, UINT a3) override
    { return m_pInner ? m_pInner->SetStreamSource(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT a0, IDirect3DVertexBuffer9** a1, UINT* a2, UINT* a3) override
    { return m_pInner ? m_pInner->GetStreamSource(a0, a1, a2, a3) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT a0, UINT a1) override
    { return m_pInner ? m_pInner->SetStreamSourceFreq(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT a0, UINT* a1) override
    { return m_pInner ? m_pInner->GetStreamSourceFreq(a0, a1) : D3DERR_INVALIDCALL; }
    // No offset can be given here, unlike for vertices; a slice inside a shared index buffer is
    // picked by the start index a4 of DrawIndexedPrimitive.
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* a0) override
    { return m_pInner ? m_pInner->SetIndices(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** a0) override
    { return m_pInner ? m_pInner->GetIndices(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD * a0, IDirect3DPixelShader9 ** a1) override
    { return m_pInner ? m_pInner->CreatePixelShader(a0, a1) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* a0) override
    { return m_pInner ? m_pInner->SetPixelShader(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** a0) override
    { return m_pInner ? m_pInner->GetPixelShader(a0) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT a0, const float * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetPixelShaderConstantF(a0, a1, a2) : D3DERR_INVALIDCALL; }
    // a1 must have room for 4 * a2 floats; the proxy does not check it.
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT a0, float* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetPixelShaderConstantF(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT a0, const int * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetPixelShaderConstantI(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT a0, int* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetPixelShaderConstantI(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT a0, const WINBOOL * a1, UINT a2) override
    { return m_pInner ? m_pInner->SetPixelShaderConstantB(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT a0, WINBOOL* a1, UINT a2) override
    { return m_pInner ? m_pInner->GetPixelShaderConstantB(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT a0, const float * a1, const D3DRECTPATCH_INFO * a2) override
    { return m_pInner ? m_pInner->DrawRectPatch(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT a0, const float * a1, const D3DTRIPATCH_INFO * a2) override
    { return m_pInner ? m_pInner->DrawTriPatch(a0, a1, a2) : D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT a0) override
    { return m_pInner ? m_pInner->DeletePatch(a0) : D3DERR_INVALIDCALL; }
    // A null a1 is legal and only asks if the query type is supported; without an inner device the
    // answer is a failure, so queries look unsupported.
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE a0, IDirect3DQuery9** a1) override
    { return m_pInner ? m_pInner->CreateQuery(a0, a1) : D3DERR_INVALIDCALL; }

protected:
    // Set once by the constructor and owned through one reference; null for the whole life of a
    // proxy without a device, so derived classes must test it too.
    IDirect3DDevice9* m_pInner;
    // Starts at 1 for the creator, as COM objects do. The destructor does not look at it, so
    // references handed out must not be used after the proxy is gone.
    ULONG m_uRefs = 1;
};
