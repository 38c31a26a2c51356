/*
 * Builds texture files in memory and reads single texels back, so that a test can load a map and
 * compare what arrived. MakeDxtDds writes its DDS header and blocks by hand and needs no device,
 * while MakeImageFile fills a texture on the given device and lets D3DX encode it. ReadTexel and
 * ReadCubeTexel lock a level, let ReadLocked pick out the bytes and unlock again. MapsTestDevice
 * creates the shared device at its first call and returns the same one afterwards.
 */
#include "MapsTestSupport.h"

#include <d3dx9.h>

#include <cstring>

namespace
{
void Put32(std::vector<uint8_t>& v, size_t offset, uint32_t value)
{
    memcpy(v.data() + offset, &value, sizeof(value));
}
}

std::vector<uint8_t> MakeDxtDds(uint32_t width, uint32_t height, uint32_t mips, bool dxt1)
{
    uint32_t blockBytes = dxt1 ? 8 : 16;
    std::vector<uint8_t> file(128, 0);
    memcpy(file.data(), "DDS ", 4);
    Put32(file, 4, 124);
    Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps height width pf mips linear
    Put32(file, 12, height);
    Put32(file, 16, width);
    // Size of the top level in bytes, counted in 4x4 blocks and rounded up: 8x8 in DXT1 is 2 x 2 x
    // 8 = 32.
    Put32(file, 20, ((width + 3) / 4) * ((height + 3) / 4) * blockBytes);
    Put32(file, 28, mips);
    Put32(file, 76, 32);
    Put32(file, 80, 0x4);  // DDPF_FOURCC
    memcpy(file.data() + 84, dxt1 ? "DXT1" : "DXT5", 4);
    Put32(file, 108, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    uint32_t w = width, h = height;
    for (uint32_t level = 0; level < mips; ++level)
    {
        // Rounding up keeps one whole block for the 2x2 and 1x1 levels, as the format demands.
        size_t bytes = size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        file.insert(file.end(), bytes, static_cast<uint8_t>(level + 1));
        // Stops at 1, so a 2048 texture with 12 levels ends at 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return file;
}

std::vector<uint8_t> MakeImageFile(IDirect3DDevice9* device, UINT width, UINT height,
                                   D3DCOLOR color, int fileFormat)
{
    std::vector<uint8_t> bytes;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &texture, nullptr)))
        return bytes;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        // Rows are stepped by Pitch in bytes, because a locked row can be longer than width x 4.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                            y * locked.Pitch)[x] = color;
        texture->UnlockRect(0);
    }
    ID3DXBuffer* buffer = nullptr;
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&buffer, static_cast<D3DXIMAGE_FILEFORMAT>(fileFormat),
                                                texture, nullptr)))
    {
        auto* p = static_cast<const uint8_t*>(buffer->GetBufferPointer());
        // The bytes must be copied before Release, since the buffer owns them.
        bytes.assign(p, p + buffer->GetBufferSize());
        buffer->Release();
    }
    texture->Release();
    return bytes;
}

namespace
{
uint32_t ReadLocked(const D3DLOCKED_RECT& locked, D3DFORMAT format, UINT x, UINT y)
{
    const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
    // Formats other than these two count as two bytes per texel, so block-compressed levels can't
    // be read here.
    UINT bytes = (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
    // Starting from zero keeps the high half clear when just two bytes are copied.
    uint32_t v = 0;
    memcpy(&v, row + x * bytes, bytes);
    return v;
}
}

uint32_t ReadTexel(IDirect3DTexture9* texture, UINT level, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    uint32_t v = ReadLocked(locked, desc.Format, x, y);
    texture->UnlockRect(level);
    return v;
}

uint32_t ReadCubeTexel(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT x, UINT y)
{
    D3DSURFACE_DESC desc;
    cube->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    if (FAILED(cube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    uint32_t v = ReadLocked(locked, desc.Format, x, y);
    cube->UnlockRect(face, 0);
    return v;
}

#include "Engine/RenderStateManager.h"
#include "GraphicsTestDevice.h"

#include <cstdio>

IDirect3DDevice9* MapsTestDevice()
{
    // Lives to the end of the program: textures the tests keep in static
    // caches are released against it.
    static CTestDevice* device = [] {
        auto* d = new CTestDevice;
        if (!d->Create(64, 64))
            printf("no device: %s\n", d->Error().c_str());
        else
            CRenderStateManager::Instance()->SetDevice(d->Device());
        return d;
    }();
    return device->Device();
}
