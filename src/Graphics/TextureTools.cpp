/*
 * Reads and writes the texels of uncompressed Direct3D textures and surfaces as float colours,
 * whatever their bit layout. A table of channel positions drives the work: a texel is loaded into
 * an integer, single channels are replaced or extracted, and the integer is stored back. Fills,
 * array writes, copies and alpha generation are built on these steps, and each locks a level or
 * surface, works on it and unlocks it. Formats outside the table have no layout, so their texels
 * are never changed.
 */
#include "Engine/TextureTools.h"

#include "Engine/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
// A channel's place inside a texel. Five bits at shift 11 give a maximum of 31 and a mask of
// 0xF800; zero bits give zero for both.
struct TChannel
{
    uint8_t uShift;
    uint8_t uBits;  // 0: the format lacks the channel

    uint32_t Max() const { return (uint32_t(1) << uBits) - 1; }
    uint32_t Mask() const { return Max() << uShift; }
    bool Present() const { return uBits != 0; }
};

// How one format packs its channels, with the texel size in bytes.
struct TLayout
{
    D3DFORMAT Format;
    unsigned uBytes;
    TChannel Red, Green, Blue, Alpha;
};

// Formats with an X field list it as alpha, so alpha written to them lands in the spare bits and
// can be read back. Compressed formats have no entry because their texels cannot be addressed
// singly.
const TLayout kLayouts[] = {
    {D3DFMT_R8G8B8, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}},
    {D3DFMT_A8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    {D3DFMT_X8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    {D3DFMT_R5G6B5, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}},
    {D3DFMT_X1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_A8R3G3B2, 2, {5, 3}, {2, 3}, {0, 2}, {8, 8}},
    {D3DFMT_X4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_V8U8, 2, {0, 8}, {8, 8}, {0, 0}, {0, 0}},        // red U, green V
    {D3DFMT_L6V5U5, 2, {0, 5}, {5, 5}, {10, 6}, {0, 0}},    // red U, green V, blue L
};

// Null means the format is not supported, and callers must test for it before using the layout.
const TLayout* FindLayout(D3DFORMAT format)
{
    for (const TLayout& l : kLayouts)
        if (l.Format == format)
            return &l;
    return nullptr;
}

// Builds the value from the lowest byte up, so 3-byte texels work and nothing past the texel is
// read.
uint32_t LoadTexel(const uint8_t* p, unsigned bytes)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Writes exactly the texel's bytes, which keeps the neighbour of a 3-byte texel intact.
void StoreTexel(uint8_t* p, unsigned bytes, uint32_t v)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// trunc(v × max) towards zero; only the low bits of the field remain.
uint32_t Quantize(float value, uint32_t max)
{
    float scaled = value * static_cast<float>(max);
    // Infinity and NaN have no integer value and converting them is undefined, so they become 0.
    if (!std::isfinite(scaled))
        return 0;
    // The upper bound is the largest float below 2 to the power 31. INT_MAX itself would round up
    // to that power and overflow the conversion.
    scaled = std::clamp(scaled, static_cast<float>(INT_MIN), 2147483520.0f);
    // With a maximum of 255, 1.0 gives 255 and 0.5 gives 127. Values above 1 wrap instead of
    // saturating: 2.0 gives 510, whose low eight bits are 254. Callers that want saturation must
    // clamp first.
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & max;
}

// Clears the channel's field before inserting the new value and leaves the other bits alone. A
// channel the format lacks is ignored.
uint32_t PutChannel(uint32_t texel, const TChannel& c, float value)
{
    if (!c.Present())
        return texel;
    return (texel & ~c.Mask()) | (Quantize(value, c.Max()) << c.uShift);
}

// Maps the field to 0 to 1, so 31 of 31 reads as 1.0. The early return for a missing channel also
// avoids dividing by its zero maximum.
float GetChannel(uint32_t texel, const TChannel& c)
{
    if (!c.Present())
        return 0.0f;
    return static_cast<float>((texel & c.Mask()) >> c.uShift) / static_cast<float>(c.Max());
}

uint32_t PutColor(uint32_t texel, const TLayout& l, float r, float g, float b)
{
    texel = PutChannel(texel, l.Red, r);
    texel = PutChannel(texel, l.Green, g);
    return PutChannel(texel, l.Blue, b);
}

// Alpha from a colour without alpha: the mean of its channels.
uint32_t PutMeanAlpha(uint32_t texel, const TLayout& l, float r, float g, float b)
{
    // The float constant lies slightly above one third, so pure white rounds to exactly 1.0 and
    // gets full alpha instead of losing a step to truncation.
    return PutChannel(texel, l.Alpha, (r + g + b) * 0.33333334f);
}

// Rows are stepped by the locked pitch, not by width times texel size, because the driver may pad
// them.
uint8_t* TexelAt(const D3DLOCKED_RECT& locked, const TLayout& l, unsigned x, unsigned y)
{
    return static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y + size_t(l.uBytes) * x;
}

// Writes colour and mean alpha into every texel of a locked area for which
// the function gives a colour.
template <class ColorAt>
void WriteArea(const D3DLOCKED_RECT& locked, const TLayout& l, unsigned width, unsigned height, ColorAt colorAt)
{
    // Goes down each column before moving to the next, so the colour function is called in that
    // order.
    for (unsigned x = 0; x < width; ++x)
    {
        for (unsigned y = 0; y < height; ++y)
        {
            D3DXVECTOR3 c;
            // A refused texel is never touched and keeps both colour and alpha.
            if (!colorAt(x, y, &c))
                continue;
            uint8_t* p = TexelAt(locked, l, x, y);
            // Loads the old texel first so that bits belonging to no channel survive the store.
            uint32_t texel = LoadTexel(p, l.uBytes);
            texel = PutColor(texel, l, c.x, c.y, c.z);
            texel = PutMeanAlpha(texel, l, c.x, c.y, c.z);
            StoreTexel(p, l.uBytes, texel);
        }
    }
}

// The array's colour at (x, y), when it has one there.
bool ArrayColor(const TextureTools::ColumnArray& colors, unsigned x, unsigned y, D3DXVECTOR3* c)
{
    // The first index is the column. Columns may differ in length, so each is checked by its own
    // size.
    if (x >= colors.size() || y >= colors[x].size())
        return false;
    *c = colors[x][y];
    return true;
}

// Runs the colour function over each mip level. The layout is looked up once, from level 0,
// because the levels of a texture share their format. A null texture or unsupported format does
// nothing, and a level that cannot be locked is skipped.
template <class ColorAt>
void WriteLevels(IDirect3DTexture9* texture, ColorAt colorAt)
{
    if (!texture)
        return;
    D3DSURFACE_DESC desc0;
    if (FAILED(texture->GetLevelDesc(0, &desc0)))
        return;
    const TLayout* l = FindLayout(desc0.Format);
    if (!l)
        return;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        if (FAILED(texture->GetLevelDesc(level, &desc)) || FAILED(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        // Binds the current level, so that WriteArea needs to know only x and y.
        WriteArea(locked, *l, desc.Width, desc.Height,
                  [&](unsigned x, unsigned y, D3DXVECTOR3* c) { return colorAt(level, x, y, c); });
        texture->UnlockRect(level);
    }
}

// Locks a whole surface of a format of the table and hands its texels to
// the writer. Formats outside the table are left alone (S_OK).
template <class Writer>
HRESULT WriteWholeSurface(IDirect3DSurface9* surface, Writer write)
{
    // A null surface is an error, unlike in the texture functions, which return nothing.
    if (!surface)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    const TLayout* l = FindLayout(desc.Format);
    if (!l)
        return S_OK;
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // The writer gets the locked memory and must not keep it, because the surface is unlocked
    // straight afterwards.
    write(locked, *l, desc);
    surface->UnlockRect();
    return S_OK;
}
}

namespace TextureTools
{
// Calls the function once per texel with the level and that level's own coordinates. At level 1 of
// a 256 by 256 texture x and y run to 127, so a pattern that should look alike on each level must
// scale them by the level.
void FillTexture(IDirect3DTexture9* texture, const FillFunction& fill)
{
    WriteLevels(texture, [&](unsigned level, unsigned x, unsigned y, D3DXVECTOR3* c) {
        *c = fill(level, x, y);
        return true;
    });
}

// Each level takes its colours from the same array positions, without scaling. For a 4 by 4
// texture, level 1 uses the array's first two columns and rows. Texels beyond the array stay as
// they are.
void WriteTexture(IDirect3DTexture9* texture, const ColumnArray& colors)
{
    WriteLevels(texture, [&](unsigned, unsigned x, unsigned y, D3DXVECTOR3* c) { return ArrayColor(colors, x, y, c); });
}

// The single-surface form of WriteTexture, with the same treatment of texels the array does not
// cover. A failed description or lock is returned to the caller.
HRESULT WriteSurface(IDirect3DSurface9* surface, const ColumnArray& colors)
{
    return WriteWholeSurface(surface, [&](const D3DLOCKED_RECT& locked, const TLayout& l, const D3DSURFACE_DESC& desc) {
        WriteArea(locked, l, desc.Width, desc.Height,
                  [&](unsigned x, unsigned y, D3DXVECTOR3* c) { return ArrayColor(colors, x, y, c); });
    });
}

// Takes alpha from the given colour, whereas the array and function fills derive it from the mean
// of red, green and blue.
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& color)
{
    return WriteWholeSurface(surface, [&](const D3DLOCKED_RECT& locked, const TLayout& l, const D3DSURFACE_DESC& desc) {
        for (unsigned x = 0; x < desc.Width; ++x)
            for (unsigned y = 0; y < desc.Height; ++y)
            {
                uint8_t* p = TexelAt(locked, l, x, y);
                uint32_t texel = PutColor(LoadTexel(p, l.uBytes), l, color.r, color.g, color.b);
                StoreTexel(p, l.uBytes, PutChannel(texel, l.Alpha, color.a));
            }
    });
}

// The row pointer must be the start of a locked row and x must lie inside it, as neither is
// checked. With an unsupported format the colour keeps its old value. Channels the format lacks
// read as 0.
void ReadTexel(const void* row, D3DFORMAT format, unsigned x, D3DXCOLOR* color)
{
    const TLayout* l = FindLayout(format);
    if (!l || !row || !color)
        return;
    uint32_t texel = LoadTexel(static_cast<const uint8_t*>(row) + size_t(l->uBytes) * x, l->uBytes);
    color->r = GetChannel(texel, l->Red);
    color->g = GetChannel(texel, l->Green);
    color->b = GetChannel(texel, l->Blue);
    color->a = GetChannel(texel, l->Alpha);
}

// Writes red, green and blue only: the texel's alpha stays and color.a is ignored.
void WriteTexel(void* row, D3DFORMAT format, unsigned x, const D3DXCOLOR& color)
{
    const TLayout* l = FindLayout(format);
    if (!l || !row)
        return;
    uint8_t* p = static_cast<uint8_t*>(row) + size_t(l->uBytes) * x;
    StoreTexel(p, l->uBytes, PutColor(LoadTexel(p, l->uBytes), *l, color.r, color.g, color.b));
}

// Converts colours between formats over the area both surfaces share, starting at the top left,
// without scaling. The target keeps its alpha, since WriteTexel does not write it. Once both locks
// succeed, the result says only whether the sizes are equal.
bool CopySurface(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC dd, sd;
    if (FAILED(destination->GetDesc(&dd)) || FAILED(source->GetDesc(&sd)))
        return false;
    const unsigned width = std::min(dd.Width, sd.Width);
    const unsigned height = std::min(dd.Height, sd.Height);

    D3DLOCKED_RECT dl, sl;
    if (FAILED(destination->LockRect(&dl, nullptr, 0)))
    {
        LogPrintf("FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(source->LockRect(&sl, nullptr, 0)))
    {
        // The destination was locked first, so it must be unlocked when the source cannot be.
        destination->UnlockRect();
        LogPrintf("FAILED to lock source texture!\n");
        return false;
    }
    // A source format outside the list gives no colours: nothing is written.
    if (FindLayout(sd.Format))
    {
        for (unsigned y = 0; y < height; ++y)
        {
            // Each surface is stepped by its own pitch, since the two may differ in format and
            // padding.
            const uint8_t* sourceRow = static_cast<const uint8_t*>(sl.pBits) + size_t(sl.Pitch) * y;
            uint8_t* destinationRow = static_cast<uint8_t*>(dl.pBits) + size_t(dl.Pitch) * y;
            for (unsigned x = 0; x < width; ++x)
            {
                D3DXCOLOR c(0.0f, 0.0f, 0.0f, 0.0f);
                ReadTexel(sourceRow, sd.Format, x, &c);
                WriteTexel(destinationRow, dd.Format, x, c);
            }
        }
    }
    source->UnlockRect();
    destination->UnlockRect();
    return dd.Width == sd.Width && dd.Height == sd.Height;
}

// Copies the mip levels both textures have, pairing them by number. True needs equal level counts
// and a true result from CopySurface for each pair.
bool CopyTexture(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC desc;
    // Block-compressed sources are refused before any level is touched, because their texels
    // cannot be read one by one.
    if (SUCCEEDED(source->GetLevelDesc(0, &desc)) &&
        (desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT2 || desc.Format == D3DFMT_DXT3 ||
         desc.Format == D3DFMT_DXT4 || desc.Format == D3DFMT_DXT5))
    {
        LogPrintf("FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    bool result = destinationLevels == sourceLevels;
    for (DWORD level = 0; level < std::min(destinationLevels, sourceLevels); ++level)
    {
        // Set to null because the calls below are not checked: a surface that could not be fetched
        // stays null and makes the copy count as failed.
        IDirect3DSurface9* d = nullptr;
        IDirect3DSurface9* s = nullptr;
        destination->GetSurfaceLevel(level, &d);
        source->GetSurfaceLevel(level, &s);
        bool copied = d && s && CopySurface(d, s);
        // The copy has already run by this point, so one failed level does not stop the later ones
        // from being copied.
        result = result && copied;
        // GetSurfaceLevel adds a reference, which must be given back on each pass.
        if (s)
            s->Release();
        if (d)
            d->Release();
    }
    return result;
}

// Replaces each texel's alpha with the mean of its own colour and leaves the colour bits
// unchanged. White becomes opaque and black transparent. A format without an alpha field is locked
// and unlocked with no change.
void AlphaFromColor(IDirect3DSurface9* surface)
{
    if (!surface)
        return;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return;
    const TLayout* l = FindLayout(desc.Format);
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return;
    if (l && l->Alpha.Present())
    {
        for (unsigned x = 0; x < desc.Width; ++x)
        {
            for (unsigned y = 0; y < desc.Height; ++y)
            {
                uint8_t* p = TexelAt(locked, *l, x, y);
                uint32_t texel = LoadTexel(p, l->uBytes);
                // The channels are read as fractions of their own maximum, so fields of different
                // widths, such as the 3 and 2 bits of A8R3G3B2, count equally in the mean.
                texel = PutMeanAlpha(texel, *l, GetChannel(texel, l->Red), GetChannel(texel, l->Green),
                                     GetChannel(texel, l->Blue));
                StoreTexel(p, l->uBytes, texel);
            }
        }
    }
    surface->UnlockRect();
}

// Handles each mip level separately through the surface overload. A level whose surface cannot be
// fetched is passed over, and the fetched reference is released after use.
void AlphaFromColor(IDirect3DTexture9* texture)
{
    if (!texture)
        return;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, &surface)) && surface)
        {
            AlphaFromColor(surface);
            surface->Release();
        }
    }
}
}
