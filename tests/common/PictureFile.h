#pragma once
// Reading an image file (JPEG, PNG, BMP) into 0xAARRGGBB pixels through
// D3DX, for tests that check saved pictures.

#include "TestDevice.h"

#include <d3dx9tex.h>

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
}
