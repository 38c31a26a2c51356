/*
 * Drops device calls that would bind what is already bound. Between the outermost Begin and its
 * End, each setter compares its arguments with a shadow of the last successful call, returns S_OK
 * on a match, and otherwise forwards the call and records it. Outside such a section, for another
 * device or with SpeedUps off, calls go straight to the device. The shadow can't see bindings
 * changed on the device directly, so during a section they must go through these setters or be
 * followed by Forget.
 */
#include "Engine/DeviceBindings.h"

#include "Engine/SpeedUps.h"

#include <cstring>

void CDeviceBindings::Begin(IDirect3DDevice9* device)
{
    // Only the outermost Begin takes the device and clears the shadow. A nested one just raises
    // the depth, and its device argument is ignored.
    if (m_iDepth++ == 0)
    {
        Forget();
        m_pDevice = device;
    }
}

void CDeviceBindings::End()
{
    // An End without a Begin is ignored, which keeps the depth from dropping below zero.
    if (m_iDepth == 0)
        return;
    if (--m_iDepth == 0)
    {
        Forget();
        m_pDevice = nullptr;
    }
}

// Only the known marks are cleared. The old pointers and constants stay in place, but no setter
// relies on them until a new call marks them known again.
void CDeviceBindings::Forget()
{
    m_TextureKnown.reset();
    m_StreamKnown.reset();
    m_bIndicesKnown = false;
    m_Layout = LAYOUT_UNKNOWN;
    m_bVertexShaderKnown = false;
    m_bPixelShaderKnown = false;
    m_VertexConstantKnown.reset();
    m_PixelConstantKnown.reset();
}

bool CDeviceBindings::IsActive(IDirect3DDevice9* device) const
{
    return m_iDepth > 0 && device && device == m_pDevice && SpeedUps::Enabled();
}

HRESULT CDeviceBindings::SetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device) || stage >= kTextureStages)
        return device->SetTexture(stage, texture);
    // Null is a legal binding, so the pointer alone can't tell an unbound stage from one never
    // seen. The known bit makes the first call of a section reach the device even when it binds
    // null.
    if (m_TextureKnown[stage] && m_Textures[stage] == texture)
        return S_OK;
    const HRESULT hr = device->SetTexture(stage, texture);
    // A failed call leaves the stage unknown, so repeating it tries the device again instead of
    // reporting success.
    m_TextureKnown[stage] = SUCCEEDED(hr);
    m_Textures[stage] = texture;
    return hr;
}

HRESULT CDeviceBindings::SetStreamSource(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer,
                                         UINT offset, UINT stride)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device) || stream >= kStreams)
        return device->SetStreamSource(stream, buffer, offset, stride);
    TStream& s = m_Streams[stream];
    // The same buffer at another offset or stride is a different binding, so all three must match.
    if (m_StreamKnown[stream] && s.pBuffer == buffer && s.uOffset == offset && s.uStride == stride)
        return S_OK;
    const HRESULT hr = device->SetStreamSource(stream, buffer, offset, stride);
    m_StreamKnown[stream] = SUCCEEDED(hr);
    s = {buffer, offset, stride};
    return hr;
}

HRESULT CDeviceBindings::SetIndices(IDirect3DDevice9* device, IDirect3DIndexBuffer9* indices)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device))
        return device->SetIndices(indices);
    if (m_bIndicesKnown && m_pIndices == indices)
        return S_OK;
    const HRESULT hr = device->SetIndices(indices);
    m_bIndicesKnown = SUCCEEDED(hr);
    m_pIndices = indices;
    return hr;
}

HRESULT CDeviceBindings::SetFVF(IDirect3DDevice9* device, DWORD fvf)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device))
        return device->SetFVF(fvf);
    // FVF and vertex declaration replace each other on the device, so one m_Layout tells which was
    // set last. After SetFVF(A), SetVertexDeclaration(D), SetFVF(A), the third call is forwarded
    // although m_dwFVF still equals A.
    if (m_Layout == LAYOUT_FVF && m_dwFVF == fvf)
        return S_OK;
    const HRESULT hr = device->SetFVF(fvf);
    m_Layout = SUCCEEDED(hr) ? LAYOUT_FVF : LAYOUT_UNKNOWN;
    m_dwFVF = fvf;
    return hr;
}

HRESULT CDeviceBindings::SetVertexDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device))
        return device->SetVertexDeclaration(declaration);
    if (m_Layout == LAYOUT_DECLARATION && m_pDeclaration == declaration)
        return S_OK;
    const HRESULT hr = device->SetVertexDeclaration(declaration);
    m_Layout = SUCCEEDED(hr) ? LAYOUT_DECLARATION : LAYOUT_UNKNOWN;
    m_pDeclaration = declaration;
    return hr;
}

HRESULT CDeviceBindings::SetVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device))
        return device->SetVertexShader(shader);
    if (m_bVertexShaderKnown && m_pVertexShader == shader)
        return S_OK;
    const HRESULT hr = device->SetVertexShader(shader);
    m_bVertexShaderKnown = SUCCEEDED(hr);
    m_pVertexShader = shader;
    return hr;
}

HRESULT CDeviceBindings::SetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device))
        return device->SetPixelShader(shader);
    if (m_bPixelShaderKnown && m_pPixelShader == shader)
        return S_OK;
    const HRESULT hr = device->SetPixelShader(shader);
    m_bPixelShaderKnown = SUCCEEDED(hr);
    m_pPixelShader = shader;
    return hr;
}

// Compares and updates the shadow in one pass, without stopping at the first difference, because
// every register of the range must be stored. With first 4 and count 2, a change in register 5
// alone returns false and the caller sends both. The caller must keep the range within N and
// withdraw the marks if the device call fails.
template <size_t N>
bool CDeviceBindings::SameConstants(float (&shadow)[N][4], std::bitset<N>& known, UINT first, const float* data,
                                    UINT count)
{
    bool same = true;
    for (UINT i = 0; i < count; ++i)
    {
        const UINT r = first + i;
        if (!known[r] || std::memcmp(shadow[r], data + 4 * i, sizeof(shadow[r])) != 0)
        {
            same = false;
            std::memcpy(shadow[r], data + 4 * i, sizeof(shadow[r]));
            known[r] = true;
        }
    }
    return same;
}

HRESULT CDeviceBindings::SetVertexShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    if (!device)
        return E_FAIL;
    // first is tested before the subtraction, which then can't wrap below zero. Writing the test
    // as first + count could overflow for huge counts.
    if (!IsActive(device) || !data || first >= kVertexConstants || count > kVertexConstants - first)
        return device->SetVertexShaderConstantF(first, data, count);
    if (SameConstants(m_VertexConstants, m_VertexConstantKnown, first, data, count))
        return S_OK;
    const HRESULT hr = device->SetVertexShaderConstantF(first, data, count);
    // SameConstants has already stored the new values as known, so a failure must clear the range,
    // or the next identical call would be skipped.
    if (FAILED(hr))
        for (UINT i = 0; i < count; ++i)
            m_VertexConstantKnown[first + i] = false;
    return hr;
}

HRESULT CDeviceBindings::SetPixelShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count)
{
    if (!device)
        return E_FAIL;
    if (!IsActive(device) || !data || first >= kPixelConstants || count > kPixelConstants - first)
        return device->SetPixelShaderConstantF(first, data, count);
    if (SameConstants(m_PixelConstants, m_PixelConstantKnown, first, data, count))
        return S_OK;
    const HRESULT hr = device->SetPixelShaderConstantF(first, data, count);
    if (FAILED(hr))
        for (UINT i = 0; i < count; ++i)
            m_PixelConstantKnown[first + i] = false;
    return hr;
}
