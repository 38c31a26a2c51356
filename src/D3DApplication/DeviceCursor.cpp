// A Windows cursor as the device cursor of a full-screen device.
#include "Engine/D3DApplication.h"

#include <utility>
#include <vector>

namespace DXUtil
{
namespace
{
// The bitmap as 32-bit rows, top row first.
bool ReadBitmapRows(HDC dc, HBITMAP bitmap, LONG width, LONG height, std::vector<DWORD>* pixels)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height asks GDI for the bottom row first, hence the swap below. For a monochrome
    // cursor the height covers both halves of the mask.
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits per pixel a row needs no padding, so width * height DWORDs hold the whole
    // picture.
    pixels->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels->data(), &info, DIB_RGB_COLORS) == 0)
        return false;
    // Turn the bottom-up rows around.
    for (LONG y = 0; y < height / 2; ++y)
        for (LONG x = 0; x < width; ++x)
            std::swap((*pixels)[static_cast<size_t>(y * width + x)],
                      (*pixels)[static_cast<size_t>((height - 1 - y) * width + x)]);
    return true;
}
}

// Builds an A8R8G8B8 surface from the cursor's mask and color bitmaps and hands it to the device.
// After GetIconInfo succeeds, control always reaches the cleanup at the end, whatever hr says.
HRESULT SetDeviceCursor(IDirect3DDevice9* device, HCURSOR cursor)
{
    if (!device || !cursor)
        return E_FAIL;
    ICONINFO icon = {};
    // GetIconInfo creates copies of the bitmaps that the caller owns, so both are deleted below.
    if (!GetIconInfo(cursor, &icon))
        return E_FAIL;
    HRESULT hr = E_FAIL;
    IDirect3DSurface9* surface = nullptr;
    HDC screen = nullptr;
    HDC memory = nullptr;
    BITMAP mask = {};
    if (icon.hbmMask && GetObjectA(icon.hbmMask, sizeof(mask), &mask))
    {
        const LONG width = mask.bmWidth;
        // A monochrome cursor keeps its AND half over its XOR half.
        const LONG height = icon.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
        hr = device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                 D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
        std::vector<DWORD> maskPixels, colorPixels;
        if (SUCCEEDED(hr))
        {
            screen = GetDC(nullptr);
            memory = CreateCompatibleDC(screen);
            // The mask is read at its full height. For a monochrome cursor the AND rows then come
            // first and the XOR rows start at row height.
            bool read = ReadBitmapRows(memory, icon.hbmMask, width, mask.bmHeight, &maskPixels);
            if (read && icon.hbmColor)
                read = ReadBitmapRows(memory, icon.hbmColor, width, height, &colorPixels);
            if (!read)
                hr = E_FAIL;
        }
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(hr))
            hr = surface->LockRect(&locked, nullptr, 0);
        if (SUCCEEDED(hr))
        {
            for (LONG y = 0; y < height; ++y)
            {
                // Pitch counts bytes and may be larger than width * 4, so the row address is
                // worked out in bytes.
                DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                for (LONG x = 0; x < width; ++x)
                {
                    size_t at = static_cast<size_t>(y * width + x);
                    // A set mask bit arrives as white and means transparent. In a 32x64 monochrome
                    // mask, pixel x 3, y 2 has its AND value at 2 * 32 + 3 = 67 and its XOR value
                    // at 34 * 32 + 3 = 1091.
                    bool transparent = (maskPixels[at] & 0x00FFFFFF) != 0;
                    DWORD color = icon.hbmColor ? colorPixels[at]
                                                : maskPixels[static_cast<size_t>((y + height) * width + x)];
                    // Alpha is either 0 or 255; any alpha in the color bitmap is dropped.
                    row[x] = transparent ? 0 : (color & 0x00FFFFFF) | 0xFF000000;
                }
            }
            surface->UnlockRect();
            hr = device->SetCursorProperties(icon.xHotspot, icon.yHotspot, surface);
        }
    }
    if (icon.hbmMask)
        DeleteObject(icon.hbmMask);
    if (icon.hbmColor)
        DeleteObject(icon.hbmColor);
    if (memory)
        DeleteDC(memory);
    if (screen)
        ReleaseDC(nullptr, screen);
    if (surface)
        surface->Release();
    return hr;
}
}
