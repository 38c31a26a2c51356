#pragma once

// A hidden window with a windowed Direct3D 9 device for tests that draw, and
// a copy of a render target's pixels in system memory to check what was drawn.

#include <d3d9.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestCommon
{
// A top-level window that is never shown; destroyed with the object.
class CTestWindow
{
public:
    CTestWindow(int iWidth, int iHeight, const char* szTitle = "Tickwell test window");
    ~CTestWindow();
    CTestWindow(const CTestWindow&) = delete;
    CTestWindow& operator=(const CTestWindow&) = delete;

    HWND GetHandle() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

// The Direct3D object and a HAL device on a hidden window, windowed, with a
// back buffer of the given size. Hardware vertex processing when the device
// takes it, software otherwise.
class CTestDevice
{
public:
    CTestDevice() = default;
    ~CTestDevice();
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    // Returns S_OK or the failing call's error; GetError() says which call.
    HRESULT Create(UINT uWidth, UINT uHeight);
    void Release();

    IDirect3D9* GetD3D() const { return m_pD3D; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    HWND GetWindow() const { return m_pWindow ? m_pWindow->GetHandle() : nullptr; }
    DWORD GetBehaviorFlags() const { return m_dwBehavior; }
    const std::string& GetError() const { return m_strError; }

private:
    std::unique_ptr<CTestWindow> m_pWindow;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    DWORD m_dwBehavior = 0;
    std::string m_strError;
};

// Pixels of a 32-bit render target as 0xAARRGGBB values, row by row.
struct CPixels
{
    UINT uWidth = 0;
    UINT uHeight = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<uint32_t> data;

    uint32_t At(UINT x, UINT y) const { return data[y * uWidth + x]; }
};

// Copies a render target (A8R8G8B8 or X8R8G8B8) into system memory with
// GetRenderTargetData. The front buffer cannot be read this way, and
// GetFrontBufferData returns black under Wine, so read the back buffer or an
// off-screen target after drawing.
HRESULT ReadRenderTarget(IDirect3DDevice9* pDevice, IDirect3DSurface9* pTarget, CPixels& out);

// Reads back buffer 0 of swap chain 0.
HRESULT ReadBackBuffer(IDirect3DDevice9* pDevice, CPixels& out);

// True when each of the red, green and blue channels of two colours differs
// by no more than iTolerance (alpha is ignored: X8 formats leave it undefined).
bool ColorNear(uint32_t a, uint32_t b, int iTolerance = 2);

// How two pictures of the same size differ: the pixels whose red, green or
// blue differ, and the largest difference of one channel (alpha ignored).
struct CPixelDifference
{
    size_t uDiffering = 0;
    int iLargest = 0;
};
CPixelDifference ComparePixels(const CPixels& a, const CPixels& b);

// "0x00RRGGBB" for test messages.
std::string ColorText(uint32_t color);
}
