#pragma once
// Shared pieces of the post-processing tests: a suite of tests on one real
// device (the effect manager compiles the program's built-in effects on it
// and is dropped after every test), pictures drawn with exact clears, pixel
// checks, pictures saved for people to look at, and a device proxy that
// fails target switches, reports other capabilities or records draws.

#include "DeviceProxy.h"
#include "DeviceSuite.h"
#include "GraphicsTestDevice.h"

#include "Engine/EffectManager.h"
#include "Engine/RenderStateManager.h"

#include <d3dx9tex.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

template <UINT Width, UINT Height>
class CPostEffectSuite : public CDeviceSuite<Width, Height>
{
protected:
    void TearDown() override
    {
        // Its effects hold shaders of this suite's device.
        EffectManager::DestroyInstance();
        CRenderStateManager::Instance()->SetDevice(CDeviceSuite<Width, Height>::Device());
    }
};

// Fills a rectangle of the current render target exactly (a clear, not a
// draw, so no rasterisation rule is involved).
inline void FillRect(IDirect3DDevice9* device, LONG left, LONG top, LONG right, LONG bottom, D3DCOLOR color)
{
    D3DRECT rect = {left, top, right, bottom};
    device->Clear(1, &rect, D3DCLEAR_TARGET, color, 1.0f, 0);
}

inline int Red(D3DCOLOR c) { return (c >> 16) & 0xFF; }
inline int Green(D3DCOLOR c) { return (c >> 8) & 0xFF; }
inline int Blue(D3DCOLOR c) { return c & 0xFF; }

inline bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance)
{
    return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
           std::abs(Blue(a) - Blue(b)) <= tolerance;
}

inline std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06lX", static_cast<unsigned long>(c & 0xFFFFFF));
    return text;
}

// A render-target texture of the default pool; the caller releases it.
inline IDirect3DTexture9* CreateTargetTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                              D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                     nullptr)))
        return nullptr;
    return texture;
}

// Makes level 0 of the texture the render target, runs the drawing and
// puts the old target back.
template <class F>
void DrawInto(IDirect3DDevice9* device, IDirect3DTexture9* texture, F draw)
{
    IDirect3DSurface9* old = nullptr;
    IDirect3DSurface9* level = nullptr;
    device->GetRenderTarget(0, &old);
    texture->GetSurfaceLevel(0, &level);
    device->SetRenderTarget(0, level);
    draw();
    device->SetRenderTarget(0, old);
    level->Release();
    old->Release();
}

// Saves the surface as a PNG picture in the working folder and prints
// where it went.
inline std::string SavePicture(IDirect3DSurface9* surface, const std::string& name)
{
    std::string file = name + ".png";
    HRESULT hr = D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr);
    char full[MAX_PATH] = {};
    GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    if (SUCCEEDED(hr))
        std::printf("Picture: %s\n", full);
    else
        std::printf("Picture %s could not be saved (0x%08lX)\n", full, static_cast<unsigned long>(hr));
    return full;
}

inline std::string SaveTexturePicture(IDirect3DTexture9* texture, const std::string& name)
{
    IDirect3DSurface9* level = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return std::string();
    std::string path = SavePicture(level, name);
    level->Release();
    return path;
}

inline std::string SaveBackBufferPicture(IDirect3DDevice9* device, const std::string& name)
{
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
        return std::string();
    std::string path = SavePicture(surface, name);
    surface->Release();
    return path;
}

// One recorded DrawPrimitiveUP.
struct SRecordedDraw
{
    UINT uStride = 0;
    UINT uPrimitives = 0;
    std::vector<float> FirstVertex;  // the first vertex, as floats
    DWORD dwTextureFactor = 0;       // D3DRS_TEXTUREFACTOR at the draw
};

// Forwards to a real device; can fail SetRenderTarget a number of times,
// report other capabilities, and record every DrawPrimitiveUP.
class CPostEffectProxy : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;

    int m_iFailTargetSwitches = 0;  // the next n SetRenderTarget calls fail,
    IDirect3DSurface9* m_pNeverFail = nullptr;  // except those to this surface
    int m_iMaxTextures = -1;        // >= 0: reported as MaxSimultaneousTextures
    bool m_bPow2Only = false;       // textures must have power-of-two sizes
    bool m_bRecordDraws = false;
    std::vector<SRecordedDraw> m_Draws;
    unsigned m_uFailedSwitches = 0;

    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        if (m_iFailTargetSwitches > 0 && surface != m_pNeverFail)
        {
            --m_iFailTargetSwitches;
            ++m_uFailedSwitches;
            return D3DERR_INVALIDCALL;
        }
        return CDeviceProxy::SetRenderTarget(index, surface);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        HRESULT hr = CDeviceProxy::GetDeviceCaps(caps);
        if (SUCCEEDED(hr) && m_iMaxTextures >= 0)
            caps->MaxSimultaneousTextures = static_cast<DWORD>(m_iMaxTextures);
        if (SUCCEEDED(hr) && m_bPow2Only)
        {
            caps->TextureCaps |= D3DPTEXTURECAPS_POW2;
            caps->TextureCaps &= ~DWORD(D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state == D3DRS_TEXTUREFACTOR)
            m_dwTextureFactor = value;
        return CDeviceProxy::SetRenderState(state, value);
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override
    {
        if (m_bRecordDraws)
        {
            SRecordedDraw draw;
            draw.uStride = stride;
            draw.uPrimitives = count;
            const float* f = static_cast<const float*>(data);
            draw.FirstVertex.assign(f, f + stride / sizeof(float));
            draw.dwTextureFactor = m_dwTextureFactor;
            m_Draws.push_back(draw);
        }
        return CDeviceProxy::DrawPrimitiveUP(type, count, data, stride);
    }

private:
    DWORD m_dwTextureFactor = 0xFFFFFFFF;
};
