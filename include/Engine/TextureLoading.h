#pragma once
// Creating the textures of texture maps: format choice by what the device
// supports, loading with the top mip levels of shrunk compressed DDS files
// dropped, a half-size retry of large textures, and the pixel operations that
// derive alpha from brightness or copy colour between textures.

#include "Engine/Map.h"

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

// Bit layout of a D3DFORMAT; all zero for a format the pixel operations do
// not handle. Not TextureTools' texel table: the loader's layouts count
// X1R5G5B5's top bit as no alpha, know A8 and leave the bump formats out,
// so the two tables stay apart.
struct PixelLayout
{
    UINT uBits = 0;
    DWORD dwAlphaMask = 0;
    UINT uAlphaShift = 0;
    DWORD dwRedMask = 0;
    UINT uRedShift = 0;
    DWORD dwGreenMask = 0;
    UINT uGreenShift = 0;
    DWORD dwBlueMask = 0;
    UINT uBlueShift = 0;

    // Equal bits and all four masks.
    bool operator==(const PixelLayout& other) const;
    bool operator!=(const PixelLayout& other) const { return !(*this == other); }
};

PixelLayout GetPixelLayout(D3DFORMAT format);

// Whether the device can make textures of the format for the display format
// kept from the first check.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format);
// The first supported format of each preference list; D3DFMT_UNKNOWN (the
// file decides) when none is.
D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapFormat(IDirect3DDevice9* device);
// Forgets the kept Direct3D object and display mode (a new device).
void ResetTextureFormatCache();

// A DDS file whose top mip levels were left out.
struct SkippedDds
{
    const uint8_t* pData = nullptr;  // the input bytes or m_Copy's
    UINT uLength = 0;
    std::vector<uint8_t> m_Copy;     // empty when the input was returned
};

// Drops up to count top mip levels of a DXT-compressed DDS file. Any other
// file, a file too short for its header, or a result of 128 bytes or less
// comes back unchanged.
SkippedDds SkipDdsMipLevels(const void* bytes, UINT length, int count);

// Mip levels to skip when the record width is shrunk to width: 1 for half
// size, 2 for a quarter; 0 when width is 0 or not below the record width.
int MipSkipForWidth(UINT recordWidth, UINT width);

// Loads a 2D texture in the managed pool with the process-wide filter,
// counts and registers it. Failures are logged; requests of 2048 or more
// in either direction are retried once at half size.
IDirect3DTexture9* LoadTexture(const TextureData& data, const TextureLoadRequest& request,
                               UINT mipLevels, D3DFORMAT format);

// Alpha from the mean of the colour channels of every level (twoLevel: 0
// below 5, else full). Formats without a layout are logged and left alone.
// The mean is the integer one of the stored fields in their own units, not
// TextureTools::AlphaFromColor's mean of channels scaled to 0..1 (here
// A8R3G3B2's 2-bit blue weighs less): the two differ wherever the channels
// differ in width, and each keeps its callers' pictures as they are.
void AlphaFromBrightness(IDirect3DTexture9* texture, bool twoLevel);

// Copies the diffuse texture's colour into the alpha texture, level by
// level, keeping the alpha texture's alpha bits.
void CopyColorIntoAlphaTexture(const std::string& diffuseName, const std::string& alphaName,
                               IDirect3DTexture9* alphaTexture,
                               IDirect3DTexture9* diffuseTexture);

