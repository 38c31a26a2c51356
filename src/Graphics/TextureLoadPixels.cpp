// Pixel operations on loaded textures: alpha from brightness for image
// formats without alpha, and copying colour between two textures of maybe
// different layouts.

#include "Engine/TextureLoading.h"

#include "Engine/Log.h"

#include <cstring>

namespace
{
// Locator of the failures these operations log.
#define TW_LOG_ERROR_HERE() LogPrintf("Error in %s, line %u\n", "TextureLoadPixels.cpp", __LINE__)

// Fills the low bytes of a zeroed value, so a 2-byte pixel leaves the upper half zero. This relies
// on little-endian order and on at most 4 bytes per pixel.
uint32_t ReadPixel(const uint8_t* row, UINT x, UINT bytes)
{
    uint32_t v = 0;
    memcpy(&v, row + x * bytes, bytes);
    return v;
}

void WritePixel(uint8_t* row, UINT x, UINT bytes, uint32_t v)
{
    memcpy(row + x * bytes, &v, bytes);
}

// Gives the raw channel value without scaling: green of R5G6B5 runs from 0 to 63.
uint32_t Channel(uint32_t pixel, DWORD mask, UINT shift)
{
    return (pixel & mask) >> shift;
}

// A level that either texture lacks counts as a different size, because its description cannot be
// read.
bool SameSize(IDirect3DTexture9* a, IDirect3DTexture9* b, UINT level)
{
    D3DSURFACE_DESC da, db;
    if (FAILED(a->GetLevelDesc(level, &da)) || FAILED(b->GetLevelDesc(level, &db)))
        return false;
    return da.Width == db.Width && da.Height == db.Height;
}
}

// Overwrites the alpha of each mip level from that level's own colours. An unreadable description
// or unhandled format ends the work, while a failed lock skips only that level. Levels already
// done keep their new alpha.
void AlphaFromBrightness(IDirect3DTexture9* texture, bool twoLevel)
{
    if (!texture)
        return;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
        {
            TW_LOG_ERROR_HERE();
            return;
        }
        PixelLayout layout = GetPixelLayout(desc.Format);
        if (layout.uBits == 0)
        {
            TW_LOG_ERROR_HERE();
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        {
            TW_LOG_ERROR_HERE();
            continue;
        }
        // An 8-bit alpha-only layout has no colour to measure, so such a level is unlocked
        // unchanged.
        if (layout.uBits == 32 || layout.uBits == 16)
        {
            UINT bytes = layout.uBits / 8;
            // The largest value the alpha field can hold: 255 for A8R8G8B8, 15 for A4R4G4B4.
            uint32_t fullAlpha = layout.dwAlphaMask >> layout.uAlphaShift;
            for (UINT y = 0; y < desc.Height; ++y)
            {
                uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
                for (UINT x = 0; x < desc.Width; ++x)
                {
                    uint32_t p = ReadPixel(row, x, bytes);
                    // The mean of the raw channels, rounded down: 30, 60 and 90 give 60 in a
                    // 32-bit pixel.
                    uint32_t gray = (Channel(p, layout.dwRedMask, layout.uRedShift) +
                                     Channel(p, layout.dwGreenMask, layout.uGreenShift) +
                                     Channel(p, layout.dwBlueMask, layout.uBlueShift)) /
                                    3;
                    // In two-level mode a mean of 0 to 4 becomes fully transparent and anything
                    // brighter fully opaque.
                    uint32_t alpha = twoLevel ? (gray < 5 ? 0 : fullAlpha) : gray;
                    // Replaces only the alpha bits. For a format without alpha the mask is zero
                    // and the pixel stays as it was.
                    p = (p & ~layout.dwAlphaMask) |
                        ((alpha << layout.uAlphaShift) & layout.dwAlphaMask);
                    WritePixel(row, x, bytes, p);
                }
            }
        }
        texture->UnlockRect(level);
    }
}

// Puts the diffuse colours into the alpha texture while keeping its alpha, so one texture ends up
// with both. The diffuse texture sets the number of levels, and if the alpha texture has fewer,
// the size check stops the loop. Levels finished before a stop stay changed.
void CopyColorIntoAlphaTexture(const std::string& diffuseName, const std::string& alphaName,
                               IDirect3DTexture9* alphaTexture,
                               IDirect3DTexture9* diffuseTexture)
{
    if (!alphaTexture || !diffuseTexture)
        return;
    DWORD levels = diffuseTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        if (!SameSize(alphaTexture, diffuseTexture, level))
        {
            LogPrintf("Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf("\tAlpha: %s\n", alphaName.c_str());
            LogPrintf("\tDiffuse: %s\n", diffuseName.c_str());
            return;
        }
        D3DSURFACE_DESC dd, ad;
        // These results need no check, as SameSize has just read both descriptions.
        diffuseTexture->GetLevelDesc(level, &dd);
        alphaTexture->GetLevelDesc(level, &ad);
        PixelLayout from = GetPixelLayout(dd.Format);
        PixelLayout to = GetPixelLayout(ad.Format);
        if (from.uBits == 0 || to.uBits == 0)
        {
            TW_LOG_ERROR_HERE();
            return;
        }
        D3DLOCKED_RECT src, dst;
        if (FAILED(diffuseTexture->LockRect(level, &src, nullptr, D3DLOCK_READONLY)))
        {
            TW_LOG_ERROR_HERE();
            return;
        }
        if (FAILED(alphaTexture->LockRect(level, &dst, nullptr, 0)))
        {
            TW_LOG_ERROR_HERE();
            // The source is already locked here and must be released before leaving.
            diffuseTexture->UnlockRect(level);
            return;
        }
        UINT fromBytes = from.uBits / 8;
        UINT toBytes = to.uBits / 8;
        struct ChannelMap
        {
            DWORD fromMask;
            UINT fromShift;
            DWORD toMask;
            UINT toShift;
        };
        // Pairs each colour channel's place in the source with its place in the target, so one
        // loop can convert all three.
        const ChannelMap channels[3] = {
            {from.dwRedMask, from.uRedShift, to.dwRedMask, to.uRedShift},
            {from.dwGreenMask, from.uGreenShift, to.dwGreenMask, to.uGreenShift},
            {from.dwBlueMask, from.uBlueShift, to.dwBlueMask, to.uBlueShift}};
        for (UINT y = 0; y < dd.Height; ++y)
        {
            const uint8_t* srcRow = static_cast<const uint8_t*>(src.pBits) + y * src.Pitch;
            uint8_t* dstRow = static_cast<uint8_t*>(dst.pBits) + y * dst.Pitch;
            for (UINT x = 0; x < dd.Width; ++x)
            {
                uint32_t d = ReadPixel(srcRow, x, fromBytes);
                uint32_t a = ReadPixel(dstRow, x, toBytes);
                // Starts from the target's own alpha bits; the colour is then added with OR.
                uint32_t out = a & to.dwAlphaMask;
                // Equal layouts need no scaling, so the colour bits are copied exactly. X8R8G8B8
                // to A8R8G8B8 also comes this way, and the source's spare byte is masked off.
                if (from == to)
                {
                    out |= d & ~to.dwAlphaMask;
                }
                else
                {
                    for (const ChannelMap& c : channels)
                    {
                        // Scales by the largest value of each side. Red 16 of 31 in R5G6B5 becomes
                        // 16 / 31 * 255 = 131.6, stored as 131 in a 32-bit target. A channel the
                        // source lacks has a maximum of zero and gives 0.
                        uint32_t fromMax = c.fromMask >> c.fromShift;
                        uint32_t toMax = c.toMask >> c.toShift;
                        uint32_t v = Channel(d, c.fromMask, c.fromShift);
                        uint32_t scaled =
                            fromMax ? static_cast<uint32_t>(static_cast<float>(v) / fromMax * toMax)
                                    : 0;
                        out |= (scaled << c.toShift) & c.toMask;
                    }
                }
                WritePixel(dstRow, x, toBytes, out);
            }
        }
        alphaTexture->UnlockRect(level);
        diffuseTexture->UnlockRect(level);
    }
}
