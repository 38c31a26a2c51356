// Texture format choice by what the device supports, and the bit layouts
// of the formats the pixel operations handle.

#include "Engine/TextureLoading.h"

#include <initializer_list>

namespace
{
// State shared by the format checks: an owned reference to the Direct3D object, the adapter's
// mode, and whether both have been taken.
IDirect3D9* g_pKeptD3D = nullptr;
D3DDISPLAYMODE g_KeptMode = {};
bool g_bKept = false;

// Takes the device's Direct3D object and the default adapter's display mode.
void KeepDisplay(IDirect3DDevice9* device)
{
    if (!device)
        return;
    IDirect3D9* d3d = nullptr;
    if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
        return;
    // The new reference is taken before the old one is released, so the object survives even when
    // both are the same. A failure above leaves the earlier state in place.
    if (g_pKeptD3D)
        g_pKeptD3D->Release();
    g_pKeptD3D = d3d;
    // Without a readable mode the checks go on as if the display were 32-bit.
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &g_KeptMode)))
        g_KeptMode.Format = D3DFMT_X8R8G8B8;
    g_bKept = true;
}

// Asks the device anew at each call, apart from the kept mode. Only R5G6B5 counts as 16-bit, and a
// null device or failed query counts as not.
bool Is16BitDisplay(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode = {};
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

// The list is in order of preference. When nothing in it is supported the result is
// D3DFMT_UNKNOWN, which leaves the format to D3DX.
D3DFORMAT FirstSupported(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats)
{
    for (D3DFORMAT format : formats)
        if (IsTextureFormatSupported(device, format))
            return format;
    return D3DFMT_UNKNOWN;
}
}

// The shifts need no comparison, since in the layouts below equal masks come with equal shifts.
bool PixelLayout::operator==(const PixelLayout& other) const
{
    return uBits == other.uBits && dwAlphaMask == other.dwAlphaMask &&
           dwRedMask == other.dwRedMask && dwGreenMask == other.dwGreenMask &&
           dwBlueMask == other.dwBlueMask;
}

// The values are the bit count, then mask and shift for alpha, red, green and blue. X8R8G8B8
// shares the A8R8G8B8 layout, so its spare byte is treated as alpha. A zero bit count marks a
// format the pixel operations cannot handle.
PixelLayout GetPixelLayout(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0};
    default:
        return {};
    }
}

// The first call takes the display from the device, and later calls reuse it until a reset or
// refresh. If nothing could be taken, no format is reported as supported.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format)
{
    if (!g_bKept)
        KeepDisplay(device);
    if (!g_pKeptD3D)
        return false;
    return SUCCEEDED(g_pKeptD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                   g_KeptMode.Format, 0, D3DRTYPE_TEXTURE,
                                                   format));
}

// Gives up the held reference, which would otherwise keep the Direct3D object alive. The next
// check takes the display again, so the old mode may stay in its variable.
void ResetTextureFormatCache()
{
    if (g_pKeptD3D)
        g_pKeptD3D->Release();
    g_pKeptD3D = nullptr;
    g_bKept = false;
}

// Prefers a small format on a 16-bit display and full 8-bit channels otherwise.
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device)
{
    if (Is16BitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8});
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4});
}

// On a 16-bit display there is no 32-bit fallback, unlike in ChooseAlphaFormat, so the result may
// be D3DFMT_UNKNOWN there.
D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9* device)
{
    if (Is16BitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
}

// None of these formats has alpha. X8R8G8B8 comes first even on a 16-bit display.
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device)
{
    if (Is16BitDisplay(device))
    {
        // The display may have changed since the formats were first checked.
        KeepDisplay(device);
        return FirstSupported(device,
                              {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
    }
    return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5,
                                   D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
}

D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device)
{
    if (Is16BitDisplay(device))
    {
        // Refreshes the kept mode so that the checks below use the current display format.
        KeepDisplay(device);
        return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                       D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
    }
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
}
