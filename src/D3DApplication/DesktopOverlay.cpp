// The DirectDraw overlay presenter: each frame is packed into a YUV overlay
// that the display shows wherever the desktop has the key colour.
#include "Engine/DesktopRenderer.h"

#include "Engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Pixels are read as 0x00RRGGBB; the top byte is ignored by all three extractors.
inline int Red(DWORD p) { return (p >> 16) & 0xFF; }
inline int Green(DWORD p) { return (p >> 8) & 0xFF; }
inline int Blue(DWORD p) { return p & 0xFF; }

// The clamp has to come before the narrowing cast: a plain cast would wrap 256 to 0 and -1 to 255.
inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Two neighbouring pixels share one 4-byte word: each keeps its own luma, and one u and one v
// serve both. A code other than YUY2 falls into the UYVY order, so a third format would need its
// own branch here.
inline void StorePair(uint8_t* word, DWORD fourCC, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v)
{
    if (fourCC == kFourCCYUY2)
    {
        word[0] = y0;
        word[1] = u;
        word[2] = y1;
        word[3] = v;
    }
    else
    {
        word[0] = u;
        word[1] = y0;
        word[2] = v;
        word[3] = y1;
    }
}

const char* TrueFalse(bool b) { return b ? "true" : "false"; }
}  // namespace

// ---- packing ----------------------------------------------------------------------

void PackYuvFrame(const DWORD* pixels, int width, int height, uint8_t* dest, int pitch, DWORD fourCC,
                  bool preconverted)
{
    // An odd width drops the last pixel of the row: width 5 gives 2 pairs. Row starts are still
    // computed from the full width, so later rows do not shift.
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row)
    {
        const DWORD* src = pixels + static_cast<size_t>(row) * width;
        // Each row start comes from the pitch, because the surface may pad its rows beyond the two
        // bytes per pixel written here.
        uint8_t* out = dest + static_cast<size_t>(row) * pitch;
        for (int i = 0; i < pairs; ++i, src += 2, out += 4)
        {
            const DWORD p0 = src[0], p1 = src[1];
            // Preconverted pixels already carry YUV in the colour channels: luma in red, u in
            // blue, v in green. They need only averaging and reordering, and the mean of two bytes
            // still fits a byte, so no clamp is needed.
            if (preconverted)
            {
                StorePair(out, fourCC, static_cast<uint8_t>(Red(p0)), static_cast<uint8_t>(Red(p1)),
                          static_cast<uint8_t>((Blue(p0) + Blue(p1)) / 2),
                          static_cast<uint8_t>((Green(p0) + Green(p1)) / 2));
                continue;
            }
            // Fixed-point luma in 1/128 steps, with red weighted by a plain quarter. Each term is
            // cut to an integer on its own, so white gives 129 + 25 + 63 + 16 = 233 and black
            // gives 16.
            const int y0 = ((65 * Green(p0)) >> 7) + ((13 * Blue(p0)) >> 7) + (Red(p0) >> 2) + 16;
            const int y1 = ((65 * Green(p1)) >> 7) + ((13 * Blue(p1)) >> 7) + (Red(p1) >> 2) + 16;
            // Chroma is centred on 128. The products are shifted while still non-negative, then
            // subtracted. Pure blue gives 111 + 128 = 239 for cb, while white gives 111 - 37 - 73
            // + 128 = 129, one off the centre because of the separate truncation.
            const int cb0 = ((56 * Blue(p0)) >> 7) - ((19 * Red(p0)) >> 7) - ((37 * Green(p0)) >> 7) + 128;
            const int cb1 = ((56 * Blue(p1)) >> 7) - ((19 * Red(p1)) >> 7) - ((37 * Green(p1)) >> 7) + 128;
            const int cr0 = ((56 * Red(p0)) >> 7) - ((47 * Green(p0)) >> 7) - ((9 * Blue(p0)) >> 7) + 128;
            const int cr1 = ((56 * Red(p1)) >> 7) - ((47 * Green(p1)) >> 7) - ((9 * Blue(p1)) >> 7) + 128;
            // The two chroma values are averaged at full int precision and clamped only
            // afterwards, so an out-of-range value is not cut before it enters the mean.
            StorePair(out, fourCC, ClampByte(y0), ClampByte(y1), ClampByte((cb0 + cb1) >> 1),
                      ClampByte((cr0 + cr1) >> 1));
        }
    }
}

// Floating-point counterpart of the integer path in PackYuvFrame, used by ConvertFrameDirect. Only
// the final sum is truncated, so results differ slightly: white gives luma 235 here and 233 there.
// Pictures from the two paths are therefore not byte-identical.
void ConvertPairDirect(DWORD p0, DWORD p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v)
{
    auto luma = [](DWORD p) { return 0.257f * Red(p) + 0.504f * Green(p) + 0.098f * Blue(p) + 16.0f; };
    auto cb = [](DWORD p) { return -0.148f * Red(p) - 0.291f * Green(p) + 0.439f * Blue(p) + 128.0f; };
    auto cr = [](DWORD p) { return 0.439f * Red(p) - 0.368f * Green(p) - 0.071f * Blue(p) + 128.0f; };
    *y0 = ClampByte(static_cast<int>(luma(p0)));
    *y1 = ClampByte(static_cast<int>(luma(p1)));
    *u = ClampByte(static_cast<int>((cb(p0) + cb(p1)) * 0.5f));
    *v = ClampByte(static_cast<int>((cr(p0) + cr(p1)) * 0.5f));
}

// ---- DirectDraw helpers ------------------------------------------------------------

HRESULT DDGetCaps(IDirectDraw7* ddraw, DDCAPS* caps)
{
    // DirectDraw checks dwSize to recognise the structure version, so it must be set after the
    // clearing and before the call.
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DDCAPS);
    return ddraw->GetCaps(caps, nullptr);
}

// The flags are spread over three words: general caps, colour-key caps and the second caps word.
// Testing a bit against the wrong word would compile and silently give a false answer.
OverlayCaps DecodeOverlayCaps(const DDCAPS& caps)
{
    OverlayCaps c;
    c.bOverlay = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    c.bStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    c.bSourceKey = (caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    c.bDestKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    c.bColorControl = (caps.dwCaps2 & DDCAPS2_COLORCONTROLOVERLAY) != 0;
    c.bFourCCCopy = (caps.dwCaps2 & DDCAPS2_COPYFOURCC) != 0;
    c.bAlignBoundarySrc = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) != 0;
    c.bAlignSizeSrc = (caps.dwCaps & DDCAPS_ALIGNSIZESRC) != 0;
    c.bAlignBoundaryDest = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) != 0;
    c.bAlignSizeDest = (caps.dwCaps & DDCAPS_ALIGNSIZEDEST) != 0;
    // The driver reports stretch factors multiplied by 1000, so 500 becomes 0.5 and 1000 becomes
    // 1.0, meaning no scaling.
    c.fMinStretch = caps.dwMinOverlayStretch * 0.001f;
    c.fMaxStretch = caps.dwMaxOverlayStretch * 0.001f;
    c.dwAlignSizeDest = caps.dwAlignSizeDest;
    return c;
}

// On failure the caller's caps stay untouched, so the result must be checked before they are read.
HRESULT DDReadOverlayCaps(IDirectDraw7* ddraw, OverlayCaps* caps)
{
    DDCAPS raw;
    HRESULT hr = DDGetCaps(ddraw, &raw);
    if (SUCCEEDED(hr))
        *caps = DecodeOverlayCaps(raw);
    return hr;
}

// Gives the position of a channel within a pixel: 0xF800 yields 11. A zero mask needs the early
// return, because shifting zero would never bring up a set bit and the loop would not end.
int LowestSetBit(DWORD mask)
{
    if (!mask)
        return 0;
    int bit = 0;
    while (!(mask & 1u))
    {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

int CountSetBits(DWORD mask)
{
    int count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0xF800 takes five
    // passes.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Turns the channel masks into values for packing 8-bit colours, in the order red, green, blue,
// alpha. A red mask of 0xF800 has 5 bits, giving shift 11, mask 31 and loss 3. An absent channel
// gives shift 0, mask 0 and loss 8.
void DerivePixelFormat(SurfacePixelFormat* f)
{
    const DWORD masks[4] = {f->ddpf.dwRBitMask, f->ddpf.dwGBitMask, f->ddpf.dwBBitMask, f->ddpf.dwRGBAlphaBitMask};
    for (int i = 0; i < 4; ++i)
    {
        // Capped at 8 so that a wider channel cannot make the loss negative or the mask overflow
        // its byte.
        const int bits = std::min(CountSetBits(masks[i]), 8);
        f->shift[i] = static_cast<uint8_t>(LowestSetBit(masks[i]));
        f->mask[i] = static_cast<uint8_t>((1u << bits) - 1);
        f->loss[i] = static_cast<uint8_t>(8 - bits);
    }
    f->dwBytesPerPixel = f->ddpf.dwRGBBitCount / 8;
}

// The descriptor is cleared before the query, but the derived fields are refreshed only on
// success. After a failure they still hold their earlier values and no longer match ddpf.
HRESULT ReadSurfacePixelFormat(IDirectDrawSurface7* surface, SurfacePixelFormat* format)
{
    std::memset(&format->ddpf, 0, sizeof(format->ddpf));
    format->ddpf.dwSize = sizeof(DDPIXELFORMAT);
    HRESULT hr = surface->GetPixelFormat(&format->ddpf);
    if (SUCCEEDED(hr))
        DerivePixelFormat(format);
    return hr;
}

HRESULT DDClearSurface(IDirectDrawSurface7* surface)
{
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    // Null rectangles cover the whole surface. The fill value is written as raw pixel bits, not
    // converted to the surface's format.
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Builds the description from option bits. A primary surface takes its size and format from the
// display, so width, height and format are ignored for it. Otherwise the overlay bit wins over the
// texture bits, and with neither set the result is a plain offscreen surface.
HRESULT DDCreateSurface(IDirectDraw7* ddraw, DWORD options, DWORD width, DWORD height, DWORD backBuffers,
                        const DDPIXELFORMAT* format, IDirectDrawSurface7** surface)
{
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    if (options & kDDPrimary)
    {
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (options & kDDFlipping)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc.dwBackBufferCount = backBuffers;
        }
    }
    else
    {
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        if (options & kDDOverlay)
        {
            desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
            if (options & kDDFlipping)
            {
                desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
                desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
                desc.dwBackBufferCount = backBuffers;
            }
        }
        else if (options & (kDDTexture | kDDMipMapped))
        {
            desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
            if (options & kDDMipMapped)
            {
                // Counts halvings of the shorter side until it reaches 2 or less. For 256 x 64 the
                // sides 64, 32, 16, 8 and 4 each add one, giving 6 levels, the last with a shorter
                // side of 2.
                DWORD levels = 1;
                for (DWORD side = std::min(width, height); side > 2; side /= 2)
                    ++levels;
                desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
                desc.dwFlags |= DDSD_MIPMAPCOUNT;
                desc.dwMipMapCount = levels;
            }
        }
        else
            desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        if (options & kDDOwnDC)
            desc.ddsCaps.dwCaps |= DDSCAPS_OWNDC;
        if (options & kDDSystemMemory)
            desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
        if (format)
            desc.ddpfPixelFormat = *format;
        else
        {
            // Without a given format the surface is 8 bits per pixel, and palettised only if
            // kDDPalette8 is set. Callers needing another depth must pass a format.
            desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
            desc.ddpfPixelFormat.dwFlags = DDPF_RGB | ((options & kDDPalette8) ? DDPF_PALETTEINDEXED8 : 0);
            desc.ddpfPixelFormat.dwRGBBitCount = 8;
        }
    }
    HRESULT hr = ddraw->CreateSurface(&desc, surface, nullptr);
    // The clear's result is not passed on: the return value speaks only for the creation, and on
    // success the caller owns the surface.
    if (SUCCEEDED(hr) && (options & kDDClear))
        DDClearSurface(*surface);
    return hr;
}

namespace
{
// Asks for a flipping chain of one visible overlay and one back buffer, which DrawFrame relies on
// to fill a frame out of sight and then flip it in.
HRESULT CreateOverlaySurface(IDirectDraw7* ddraw, DWORD width, DWORD height, DWORD fourCC,
                             IDirectDrawSurface7** surface)
{
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = fourCC;
    return ddraw->CreateSurface(&desc, surface, nullptr);
}
}  // namespace

// Returns the index of the first format the driver accepts, or -1 if it takes neither.
// CreateOverlay maps 0 to UYVY and 1 to YUY2, so reordering this table means changing that mapping
// too.
int DDCreateYuvOverlay(IDirectDraw7* ddraw, DWORD width, DWORD height, IDirectDrawSurface7** surface)
{
    const DWORD formats[2] = {kFourCCUYVY, kFourCCYUY2};
    for (int i = 0; i < 2; ++i)
        if (CreateOverlaySurface(ddraw, width, height, formats[i], surface) == DD_OK)
            return i;
    LogPrintf("Error while creating overlay no overlay formats support.\n");
    return -1;
}

void ClampToRange(int* value, int limit)
{
    if (*value < 0)
        *value = 0;
    else if (*value > limit)
        *value = limit;
}

// Reads the current settings, moves one of them and writes the whole set back. Returns the flag
// word filled in by GetColorControls, or 0 if there is no overlay, no colour control interface or
// no readable settings.
DWORD DDAdjustColorControl(IDirectDrawSurface7* overlay, int control, float step)
{
    IDirectDrawColorControl* colors = nullptr;
    if (!overlay || FAILED(overlay->QueryInterface(IID_IDirectDrawColorControl, reinterpret_cast<void**>(&colors))))
        return 0;
    DDCOLORCONTROL cc = {};
    cc.dwSize = sizeof(cc);
    if (FAILED(colors->GetColorControls(&cc)))
    {
        colors->Release();
        return 0;
    }
    // Works in float, cuts to an integer, then bounds the result to 0..limit. Brightness 9950 with
    // step 1 becomes 10050 and is held at 10000.
    auto adjust = [](LONG& v, float delta, int limit) {
        int x = static_cast<int>(v + delta);
        if (limit >= 0)
            ClampToRange(&x, limit);
        v = x;
    };
    switch (control)
    {
    case 0: adjust(cc.lBrightness, step * 100, 10000); break;
    case 1: adjust(cc.lContrast, step * 200, 20000); break;
    // Only the whole part of the scaled step is added, so a step of 1 moves the hue by 1.
    case 2: cc.lHue += static_cast<int>(step * 1.8f); break;
    case 3: adjust(cc.lSaturation, step * 200, 20000); break;
    case 4: adjust(cc.lSharpness, step / 10, 10); break;
    case 5: adjust(cc.lGamma, step * 5, 500); break;
    default: break;
    }
    colors->SetColorControls(&cc);
    colors->Release();
    return cc.dwFlags;
}

// On success the surface stays locked and the caller must Unlock it, as ConvertFrameDirect does.
// On failure the pitch is 0 and bits is null, and the pointer is what callers should test.
LONG DDGetSurfacePitch(IDirectDrawSurface7* surface, void** bits)
{
    *bits = nullptr;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr)))
        return 0;
    *bits = desc.lpSurface;
    return desc.lPitch;
}

bool SaveBitmapToFile(HBITMAP bitmap, HDC dc, int width, int height, const char* fileName)
{
    if (!bitmap || width <= 0 || height <= 0)
        return false;
    // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const DWORD rowBytes = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
    const DWORD pixelBytes = rowBytes * static_cast<DWORD>(height);
    std::string pixels(pixelBytes, '\0');
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height asks GetDIBits for rows from the bottom up, the usual order in a BMP file,
    // so the buffer can be written out unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = pixelBytes;
    // The pixels are fetched before the file is opened, so a failed read leaves an existing file
    // of that name untouched.
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS))
        return false;
    FILE* file = std::fopen(fileName, "wb");
    if (!file)
        return false;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfSize = pixelBytes + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // 24-bit pixels need no colour table, so the pixel data starts right behind the two headers.
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    bool ok = std::fwrite(&header, sizeof(header), 1, file) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, file) == 1 &&
              std::fwrite(pixels.data(), 1, pixelBytes, file) == pixelBytes;
    // fclose stands first so that it runs even after a failed write. Its own result counts too,
    // since buffered data may reach the disk only at this point.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// ---- the overlay presenter -----------------------------------------------------------

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

// Can be called repeatedly, because each pointer is cleared once released. Surfaces go before the
// DirectDraw object that created them, and the destructor relies on this for cleanup after a
// partly failed Init.
void OverlayRenderer::Release()
{
    for (IUnknown** object : {reinterpret_cast<IUnknown**>(&m_pBackBuffer), reinterpret_cast<IUnknown**>(&m_pOverlay),
                              reinterpret_cast<IUnknown**>(&m_pPrimary), &m_pSpare,
                              reinterpret_cast<IUnknown**>(&m_pDirectDraw)})
        if (*object)
        {
            // The back buffer is part of the overlay's flipping chain: its
            // own reference from GetAttachedSurface is released here too.
            (*object)->Release();
            *object = nullptr;
        }
    if (m_hDDraw)
    {
        // The library goes last: the Release calls above run code inside it.
        FreeLibrary(m_hDDraw);
        m_hDDraw = nullptr;
    }
    m_bInitialized = false;
}

// Loads the library, creates the object, sets the cooperative level, then opens the primary
// surface and reads its format. A failing step returns at once and leaves what was already
// acquired in the members, for Release to free.
HRESULT OverlayRenderer::InitDirectDraw()
{
    m_hDDraw = LoadLibraryA("DDRAW.DLL");
    if (!m_hDDraw)
    {
        LogPrintf("Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    typedef HRESULT(WINAPI * CreateFunction)(GUID*, void**, REFIID, IUnknown*);
    // The entry point is looked up at run time, so a system without it ends in a logged error here
    // instead of the program failing to load.
    auto create = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_hDDraw, "DirectDrawCreateEx")));
    if (!create)
    {
        LogPrintf("Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT hr = create(nullptr, reinterpret_cast<void**>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr))
    {
        LogPrintf("Error failed to creat IID_IDirectDraw7.\n");
        return hr;
    }
    // DirectDraw refuses to create surfaces until a cooperative level is set. The normal level
    // shares the screen with other windows and leaves the display mode alone.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        LogPrintf("Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }
    hr = DDCreateSurface(m_pDirectDraw, kDDPrimary, 0, 0, 0, nullptr, &m_pPrimary);
    if (FAILED(hr))
    {
        LogPrintf("Failed to creat surface.\n");
        return hr;
    }
    hr = ReadSurfacePixelFormat(m_pPrimary, &m_Format);
    if (FAILED(hr))
    {
        LogPrintf("Failed to get pixel format from surface.\n");
        return hr;
    }
    LogPrintf("Direct draw initialized correctly.\n");
    return hr;
}

// Expects a fresh or released object, since the steps below assign the interface members without
// releasing earlier ones. m_bInitialized becomes true only after both stages succeed.
HRESULT OverlayRenderer::Init(int width, int height)
{
    LogPrintf("Initializing overlay desktop renderer.\n");
    m_iWidth = width;
    m_iHeight = height;
    // These metrics give the client area of a full-screen window, which can be smaller than the
    // display resolution.
    m_iFullScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_iFullScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bInitialized = false;
    HRESULT hr = InitDirectDraw();
    if (FAILED(hr))
        return hr;
    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    LogPrintf("Overlay initialized correctly.\n");
    m_bInitialized = true;
    return hr;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps;
    HRESULT hr = DDGetCaps(m_pDirectDraw, &caps);
    if (FAILED(hr))
    {
        LogPrintf("Failed to get overlay caps.\n");
        return hr;
    }
    m_Caps = DecodeOverlayCaps(caps);
    // All three abilities are required: the overlay itself, stretching the frame to the screen,
    // and a destination key so that it appears only over the key colour.
    if (!m_Caps.bOverlay || !m_Caps.bStretch || !m_Caps.bDestKey)
    {
        LogPrintf("Bad overlay caps.\n");
        LogPrintf("Overlay.Enabled (%s).\n", TrueFalse(m_Caps.bOverlay));
        LogPrintf("Overlay.Stretch(%s).\n", TrueFalse(m_Caps.bStretch));
        LogPrintf("Overlay.DestCKey(%s).\n", TrueFalse(m_Caps.bDestKey));
        return E_FAIL;
    }
    const int chosen = DDCreateYuvOverlay(m_pDirectDraw, static_cast<DWORD>(m_iWidth), static_cast<DWORD>(m_iHeight),
                                          &m_pOverlay);
    if (chosen < 0)
    {
        LogPrintf("Failed to create overaly.\n");
        return E_FAIL;
    }
    DDClearSurface(m_pOverlay);
    // From here on ddpf describes the overlay, no longer the primary surface, and its FourCC
    // selects the byte order when frames are packed. The shift, mask and loss values derived from
    // the primary are not recomputed.
    std::memset(&m_Format.ddpf, 0, sizeof(m_Format.ddpf));
    m_Format.ddpf.dwSize = sizeof(DDPIXELFORMAT);
    m_Format.ddpf.dwFlags = DDPF_FOURCC;
    m_Format.ddpf.dwFourCC = chosen == 0 ? kFourCCUYVY : kFourCCYUY2;
    DDSCAPS2 backCaps = {};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    // The returned back buffer carries a reference of its own, which Release gives up separately
    // from the overlay's.
    return m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
}

// Places the overlay over the whole primary surface, as the null destination rectangle means,
// stretching the frame to fit. Low and high key are equal, so exactly one colour lets it through.
// The key is remembered so that DrawFrame can repeat the call.
HRESULT OverlayRenderer::Show(DWORD colorKey)
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    RECT source = {0, 0, m_iWidth, m_iHeight};
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dckDestColorkey.dwColorSpaceLowValue = colorKey;
    fx.dckDestColorkey.dwColorSpaceHighValue = colorKey;
    m_dwColorKey = colorKey;
    // The override flag makes DirectDraw take the key from fx instead of one attached to the
    // primary surface.
    return m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
}

HRESULT OverlayRenderer::DrawFrame(const DWORD* pixels)
{
    if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer || !pixels)
        return E_FAIL;
    bool restored = false;
    // Surfaces can lose their memory, for example on a display mode change. The overlay comes
    // before its back buffer because restoring the head of a chain also brings back the surfaces
    // created with it.
    for (IDirectDrawSurface7* surface : {m_pPrimary, m_pOverlay, m_pBackBuffer})
        if (surface->IsLost() == DDERR_SURFACELOST)
        {
            if (FAILED(surface->Restore()))
                return E_FAIL;
            restored = true;
        }
    // Restoring returns the memory but not the overlay's placement, so it is shown again with the
    // last key.
    if (restored)
        Show(m_dwColorKey);

    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY | DDLOCK_WAIT, nullptr) != 0 || !desc.lpSurface)
        return E_FAIL;
    uint8_t* dest = static_cast<uint8_t*>(desc.lpSurface);
    if (m_bPreconverted)
        PackFrame(pixels, dest, desc.lPitch);
    else
        ConvertFrame(pixels, dest, desc.lPitch);
    // The lock must be gone before the flip. Flip exchanges the memory behind the two surfaces,
    // not the interface pointers, so m_pBackBuffer stays valid as the target for the next frame.
    m_pBackBuffer->Unlock(nullptr);
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
    return 0;
}

HRESULT OverlayRenderer::PackFrame(const DWORD* pixels, uint8_t* dest, LONG pitch)
{
    PackYuvFrame(pixels, m_iWidth, m_iHeight, dest, pitch, m_Format.ddpf.dwFourCC, true);
    return 0;
}

HRESULT OverlayRenderer::ConvertFrame(const DWORD* pixels, uint8_t* dest, LONG pitch)
{
    PackYuvFrame(pixels, m_iWidth, m_iHeight, dest, pitch, m_Format.ddpf.dwFourCC, false);
    return 0;
}

// Writes straight into the overlay surface, with no back buffer and no flip, and always converts
// from RGB whatever m_bPreconverted says. Source row 0 lands on the last surface row, so the
// picture is upside down compared with DrawFrame's for the same input.
HRESULT OverlayRenderer::ConvertFrameDirect(const DWORD* pixels)
{
    if (!m_pOverlay || !pixels)
        return E_FAIL;
    void* bits = nullptr;
    const LONG pitch = DDGetSurfacePitch(m_pOverlay, &bits);
    if (!bits)
        return E_FAIL;
    // Written bottom row first.
    uint8_t* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(m_iHeight - 1) * pitch;
    for (int y = 0; y < m_iHeight; ++y, row -= pitch)
    {
        const DWORD* src = pixels + static_cast<size_t>(y) * m_iWidth;
        for (int i = 0; i < m_iWidth / 2; ++i)
        {
            uint8_t y0, y1, u, v;
            ConvertPairDirect(src[2 * i], src[2 * i + 1], &y0, &y1, &u, &v);
            // Each pair fills 4 bytes, so pair i starts at byte 4 * i: pixels 6 and 7 form pair 3
            // and go to bytes 12 to 15.
            StorePair(row + 4 * i, m_Format.ddpf.dwFourCC, y0, y1, u, v);
        }
    }
    // Ends the lock taken inside DDGetSurfacePitch.
    m_pOverlay->Unlock(nullptr);
    return 0;
}
