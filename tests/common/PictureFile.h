#pragma once
// Reading an image file (JPEG, PNG, BMP) into 0xAARRGGBB pixels through
// D3DX, for tests that check saved pictures, and the figures that tell a
// drawn scene from a black or empty picture.

#include "TestDevice.h"

#include <d3dx9tex.h>

#include <set>
#include <string>

namespace TestCommon
{
// Needs a device for the scratch surface; false when the file cannot be read.
inline bool LoadPictureFile(IDirect3DDevice9* device, const std::string& file, CPixels& out)
{
    D3DXIMAGE_INFO info = {};
    if (!device || FAILED(D3DXGetImageInfoFromFileA(file.c_str(), &info)))
        return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   &surface, nullptr)))
        return false;
    bool ok = SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE,
                                                 0, nullptr));
    D3DLOCKED_RECT locked;
    if (ok && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        out.uWidth = info.Width;
        out.uHeight = info.Height;
        out.format = D3DFMT_A8R8G8B8;
        out.data.clear();
        for (UINT y = 0; y < info.Height; ++y)
            for (UINT x = 0; x < info.Width; ++x)
                out.data.push_back(static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x]);
        surface->UnlockRect();
    }
    else
        ok = false;
    surface->Release();
    return ok;
}

// Share of the picture that is scene (not the black clear colour), its mean
// brightness and its number of distinct colours (4 bits a channel); all 0
// when the file cannot be read.
struct SPictureFigures
{
    double dCovered = 0.0;
    double dBrightness = 0.0;
    size_t uColours = 0;
};

inline SPictureFigures MeasurePicture(const std::string& file)
{
    SPictureFigures figures;
    CTestDevice device;
    CPixels pixels;
    if (device.Create(64, 64) != S_OK || !LoadPictureFile(device.GetDevice(), file, pixels) || pixels.data.empty())
        return figures;
    size_t covered = 0;
    double brightness = 0.0;
    std::set<uint32_t> colours;
    for (uint32_t p : pixels.data)
    {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r + g + b > 24)
            ++covered;
        brightness += (r + g + b) / 3.0;
        colours.insert(p & 0x00F0F0F0);
    }
    const double count = static_cast<double>(pixels.data.size());
    figures.dCovered = covered / count;
    figures.dBrightness = brightness / count;
    figures.uColours = colours.size();
    return figures;
}
}
