#pragma once
// Bindings of the device (textures, vertex streams, indices, the vertex
// format or declaration, shaders and float shader constants) sent only when
// they change, inside a span of drawing that binds everything through this
// cache. Outside a span, for another device, or with the speed-ups switched
// off every call goes straight to the device.
//
// A span must cover only code that binds through the cache: a direct device
// call inside it would leave the cache believing in a binding the device no
// longer has. Opening and closing a span forget everything, so a device
// reset, a D3DX helper or any code between spans can never make a binding
// be skipped. The device holds a reference to what is bound, so an address
// the cache remembers cannot be reused by another object while it is bound.

#include <d3d9.h>

#include <bitset>
#include <cstddef>

class CDeviceBindings
{
public:
    static constexpr unsigned kTextureStages = 16;
    static constexpr unsigned kStreams = 16;
    static constexpr unsigned kVertexConstants = 256;
    static constexpr unsigned kPixelConstants = 224;

    // Spans nest; the outermost Begin and End forget everything.
    void Begin(IDirect3DDevice9* device);
    void End();
    void Forget();
    bool IsActive(IDirect3DDevice9* device) const;

    HRESULT SetTexture(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetStreamSource(IDirect3DDevice9* device, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride);
    HRESULT SetIndices(IDirect3DDevice9* device, IDirect3DIndexBuffer9* indices);
    HRESULT SetFVF(IDirect3DDevice9* device, DWORD fvf);
    HRESULT SetVertexDeclaration(IDirect3DDevice9* device, IDirect3DVertexDeclaration9* declaration);
    HRESULT SetVertexShader(IDirect3DDevice9* device, IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count);
    HRESULT SetPixelShaderConstantF(IDirect3DDevice9* device, UINT first, const float* data, UINT count);

private:
    struct TStream
    {
        IDirect3DVertexBuffer9* pBuffer;
        UINT uOffset;
        UINT uStride;
    };
    // The vertex format and the declaration are one device slot: setting
    // either replaces the other.
    enum ELayout
    {
        LAYOUT_UNKNOWN,
        LAYOUT_FVF,
        LAYOUT_DECLARATION
    };

    // True when the constants are known to hold the values; otherwise
    // records them as known (the caller sends them).
    template <size_t N>
    static bool SameConstants(float (&shadow)[N][4], std::bitset<N>& known, UINT first, const float* data,
                              UINT count);

    IDirect3DDevice9* m_pDevice = nullptr;
    int m_iDepth = 0;
    IDirect3DBaseTexture9* m_Textures[kTextureStages] = {};
    std::bitset<kTextureStages> m_TextureKnown;
    TStream m_Streams[kStreams] = {};
    std::bitset<kStreams> m_StreamKnown;
    IDirect3DIndexBuffer9* m_pIndices = nullptr;
    bool m_bIndicesKnown = false;
    ELayout m_Layout = LAYOUT_UNKNOWN;
    DWORD m_dwFVF = 0;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    bool m_bVertexShaderKnown = false;
    IDirect3DPixelShader9* m_pPixelShader = nullptr;
    bool m_bPixelShaderKnown = false;
    float m_VertexConstants[kVertexConstants][4] = {};
    std::bitset<kVertexConstants> m_VertexConstantKnown;
    float m_PixelConstants[kPixelConstants][4] = {};
    std::bitset<kPixelConstants> m_PixelConstantKnown;
};

// A span for the life of the object.
class CBindingSpan
{
public:
    CBindingSpan(CDeviceBindings& bindings, IDirect3DDevice9* device) : m_Bindings(bindings)
    {
        m_Bindings.Begin(device);
    }
    ~CBindingSpan() { m_Bindings.End(); }
    CBindingSpan(const CBindingSpan&) = delete;
    CBindingSpan& operator=(const CBindingSpan&) = delete;

private:
    CDeviceBindings& m_Bindings;
};
