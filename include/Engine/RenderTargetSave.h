#pragma once
// Keeps render target 0, the depth-stencil surface and the viewport of a
// device while drawing code renders into targets of its own, and puts them
// back. The saved surfaces are held with a reference until they are put
// back or dropped, so a save must not be kept across a device reset.

#include <d3d9.h>

class CRenderTargetSave
{
public:
    CRenderTargetSave() = default;
    ~CRenderTargetSave() { Drop(); }
    CRenderTargetSave(const CRenderTargetSave&) = delete;
    CRenderTargetSave& operator=(const CRenderTargetSave&) = delete;

    // Replaces an earlier save. A device without a depth-stencil surface
    // saves none. The failing call's result, with nothing kept.
    HRESULT Save(IDirect3DDevice9* device);
    // Sets the saved target, depth surface and viewport back and drops
    // them; the first failing call's result (the others are still made).
    HRESULT Restore();
    // Drops the saved surfaces without setting them.
    void Drop();

    bool IsSaved() const { return m_pDevice != nullptr; }
    IDirect3DSurface9* GetTarget() const { return m_pTarget; }
    IDirect3DSurface9* GetDepth() const { return m_pDepth; }
    const D3DVIEWPORT9& GetViewport() const { return m_Viewport; }

private:
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    D3DVIEWPORT9 m_Viewport = {};
};
