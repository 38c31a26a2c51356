#pragma once
// Test support of the device layer: a hidden window with a real windowed
// Direct3D 9 device, reading back rendered pixels, and the log text
// written since a mark.

#include <d3d9.h>

#include <string>
#include <vector>

class CTestDevice
{
public:
    CTestDevice() = default;
    ~CTestDevice() { Destroy(); }
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    // A windowed HAL device on a hidden window, X8R8G8B8 back buffer of the
    // given size, with or without an automatic depth-stencil surface.
    // False (with Error()) when it cannot be made.
    bool Create(UINT width = 64, UINT height = 64, bool autoDepthStencil = true);
    void Destroy();

    IDirect3DDevice9* Device() const { return m_pDevice; }
    IDirect3D9* D3D() const { return m_pD3D; }
    D3DPRESENT_PARAMETERS& PresentParameters() { return m_Parameters; }
    const std::string& Error() const { return m_strError; }

private:
    HWND m_hWnd = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
    std::string m_strError;
};

// 32-bit pixels of a surface, row by row.
struct CPixels
{
    UINT uWidth = 0;
    UINT uHeight = 0;
    std::vector<D3DCOLOR> Data;
    // The colour without its alpha byte (X8R8G8B8 targets leave it undefined).
    D3DCOLOR Rgb(UINT x, UINT y) const { return Data[size_t(y) * uWidth + x] & 0xFFFFFF; }
    D3DCOLOR Argb(UINT x, UINT y) const { return Data[size_t(y) * uWidth + x]; }
};

// Reads a render-target surface (A8R8G8B8 or X8R8G8B8) through a
// system-memory copy.
bool ReadSurfacePixels(IDirect3DDevice9* device, IDirect3DSurface9* surface, CPixels* pixels);
// Level 0 of a render-target texture.
bool ReadTexturePixels(IDirect3DDevice9* device, IDirect3DTexture9* texture, CPixels* pixels);
// Render target 0.
bool ReadBackBufferPixels(IDirect3DDevice9* device, CPixels* pixels);

// A managed-pool texture of one level filled with one colour.
IDirect3DTexture9* CreateSolidTexture(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                      D3DCOLOR color);

// Log text written after the mark.
size_t LogMark();
std::string LogSince(size_t mark);

// Image files made in memory: a 24-bit BMP filled with one colour and a
// DDS cube map (A8R8G8B8, one level) whose faces are filled with one colour.
std::vector<BYTE> MakeBmp(UINT width, UINT height, D3DCOLOR color);
std::vector<BYTE> MakeCubeDds(UINT edge, D3DCOLOR color);

