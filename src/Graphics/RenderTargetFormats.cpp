// Format names, render-target format choice and the power-of-two helpers of
// the render targets.

#include "Engine/RenderToTexture.h"

#include <cstdint>
#include <initializer_list>

namespace
{
// Index of the highest set bit of n > 0.
unsigned HighestBit(UINT n)
{
    return 31u - static_cast<unsigned>(__builtin_clz(n));
}
}

// The rule is "the power of two nearest on the base-2 logarithm": n goes
// down to 2^k while log2(n) - k < 0.5, that is while n < 2^k * sqrt(2),
// which is n^2 < 2^(2k+1). Done in integers so that exact powers of two are
// always recognised (single-precision logarithms miss 8192 and others).
UINT NearestPowerOfTwo(UINT n)
{
    if (n == 0)
        return 1;
    if (IsPowerOfTwo(n))
        return n;
    unsigned k = HighestBit(n);
    uint64_t square = uint64_t(n) * n;
    if (square < (uint64_t(1) << (2 * k + 1)))
        return UINT(1) << k;
    return k >= 31 ? UINT(1) << 31 : UINT(1) << (k + 1);
}

UINT FloorPowerOfTwo(UINT n)
{
    return n == 0 ? 0 : UINT(1) << HighestBit(n);
}

bool IsPowerOfTwo(UINT n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

const char* GetFormatName(D3DFORMAT format)
{
#define TW_FORMAT(f) \
    case D3DFMT_##f: \
        return "D3DFMT_" #f
    switch (format)
    {
        TW_FORMAT(UNKNOWN);
        TW_FORMAT(R8G8B8);
        TW_FORMAT(A8R8G8B8);
        TW_FORMAT(X8R8G8B8);
        TW_FORMAT(R5G6B5);
        TW_FORMAT(X1R5G5B5);
        TW_FORMAT(A1R5G5B5);
        TW_FORMAT(A4R4G4B4);
        TW_FORMAT(R3G3B2);
        TW_FORMAT(A8);
        TW_FORMAT(A8R3G3B2);
        TW_FORMAT(X4R4G4B4);
        TW_FORMAT(A8P8);
        TW_FORMAT(P8);
        TW_FORMAT(L8);
        TW_FORMAT(A8L8);
        TW_FORMAT(A4L4);
        TW_FORMAT(V8U8);
        TW_FORMAT(L6V5U5);
        TW_FORMAT(X8L8V8U8);
        TW_FORMAT(Q8W8V8U8);
        TW_FORMAT(V16U16);
        TW_FORMAT(D16_LOCKABLE);
        TW_FORMAT(D32);
        TW_FORMAT(D15S1);
        TW_FORMAT(D24S8);
        TW_FORMAT(D24X8);
        TW_FORMAT(D24X4S4);
        TW_FORMAT(D16);
        TW_FORMAT(L16);
        TW_FORMAT(D32_LOCKABLE);
        TW_FORMAT(S8_LOCKABLE);
        TW_FORMAT(VERTEXDATA);
        TW_FORMAT(INDEX16);
        TW_FORMAT(INDEX32);
        TW_FORMAT(Q16W16V16U16);
        TW_FORMAT(R16F);
        TW_FORMAT(G16R16F);
        TW_FORMAT(A16B16G16R16F);
        TW_FORMAT(R32F);
        TW_FORMAT(G32R32F);
        TW_FORMAT(A32B32G32R32F);
        TW_FORMAT(CxV8U8);
        TW_FORMAT(MULTI2_ARGB8);
        TW_FORMAT(DXT1);
        TW_FORMAT(DXT2);
        TW_FORMAT(DXT3);
        TW_FORMAT(DXT4);
        TW_FORMAT(DXT5);
        TW_FORMAT(YUY2);
        TW_FORMAT(UYVY);
    default:
        return "UNKNOWN FORMAT";
    }
#undef TW_FORMAT
}

bool CheckRenderTargetFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return d3d && SUCCEEDED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapterFormat,
                                                   D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    if (!device)
        return D3DFMT_UNKNOWN;
    IDirect3D9* d3d = nullptr;
    if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
        return D3DFMT_UNKNOWN;
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode;
    if (SUCCEEDED(device->GetDisplayMode(0, &mode)))
    {
        for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5})
        {
            if (CheckRenderTargetFormat(d3d, mode.Format, f))
            {
                chosen = f;
                break;
            }
        }
    }
    d3d->Release();
    return chosen;
}
