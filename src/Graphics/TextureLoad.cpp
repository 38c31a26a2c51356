// Loading the 2D textures of texture maps: dropping the top mip levels of
// shrunk compressed DDS files, the managed-pool load with the process-wide
// filter, the half-size retry of large textures, and their accounting.

#include "Engine/TextureLoading.h"

#include "Engine/DXError.h"
#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"
#include "Engine/ResourceManager.h"

#include <d3dx9.h>

#include <cmath>
#include <cstring>

namespace
{
// A DDS file starts with a 4-byte magic and a 124-byte header, and the pixel data follows. The
// offsets below count from the start of the file, magic included.
const UINT kDdsHeaderBytes = 128;
const UINT kOffsetHeight = 12;
const UINT kOffsetWidth = 16;
const UINT kOffsetMipCount = 28;
const UINT kOffsetFourCC = 84;

// Copies the bytes instead of casting the pointer, because file data need not be aligned for a
// 32-bit read.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void WriteU32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, sizeof(v));
}

// Clears the output first, so a failed call leaves null there. The pixels go to the managed pool,
// and the filter is the one shared by the maps.
HRESULT CreateFromMemory(const void* bytes, UINT length, UINT width, UINT height, UINT mipLevels,
                         D3DFORMAT format, IDirect3DTexture9** texture)
{
    *texture = nullptr;
    return D3DXCreateTextureFromFileInMemoryEx(CRenderStateManager::Instance()->GetDevice(),
                                               bytes, length, width, height, mipLevels, 0, format,
                                               D3DPOOL_MANAGED, Map::GetTextureFilter(),
                                               D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Adds the texture's size to the loaded total and registers it by name. LoadTexture calls this
// once for each texture it returns.
void CountLoaded(const std::string& name, IDirect3DTexture9* texture)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    manager->AddLoadedTextureBytes(CRenderStateManager::GetTextureMemorySize(texture));
    CResourceManager::Instance()->AddTexture(name.c_str(), texture);
}
}

// Counts how many halvings lead from the recorded width to the wanted one, rounded down. For 1024
// and 300 the integer ratio is 3, its base-2 logarithm is about 1.58, and the result is 1. A zero
// or larger wanted width skips nothing.
int MipSkipForWidth(UINT recordWidth, UINT width)
{
    if (width == 0 || width > recordWidth)
        return 0;
    float ratio = static_cast<float>(recordWidth / width);
    // 3.321928 is 1 / log10(2), which turns the decimal logarithm into a base-2 one.
    return static_cast<int>(log10f(ratio) * 3.321928f);
}

// Returns either the caller's own bytes or a shortened copy held in the result. In the first case
// the input must outlive the result. Anything but a DXT-compressed DDS comes back unchanged.
SkippedDds SkipDdsMipLevels(const void* bytes, UINT length, int count)
{
    SkippedDds result;
    result.pData = static_cast<const uint8_t*>(bytes);
    result.uLength = length;
    const uint8_t* p = result.pData;
    if (!p || length < kDdsHeaderBytes || memcmp(p, "DDS ", 4) != 0 ||
        memcmp(p + kOffsetFourCC, "DXT", 3) != 0)
        return result;

    uint32_t height = ReadU32(p + kOffsetHeight);
    uint32_t width = ReadU32(p + kOffsetWidth);
    uint32_t mips = ReadU32(p + kOffsetMipCount);
    bool dxt1 = p[kOffsetFourCC + 3] == '1';
    uint64_t skip = 0;
    // DXT1 takes half a byte per texel and the other DXT formats take one. Dropping the top level
    // of a 512 by 512 image thus skips 131072 or 262144 bytes. At least one level stays, however
    // large the count.
    for (int i = 0; i < count && mips > 1; ++i)
    {
        int64_t level = static_cast<int64_t>(width) * height;
        skip += dxt1 ? level / 2 : level;
        width >>= 1;
        height >>= 1;
        --mips;
    }
    // A header that claims more than the file holds leaves the file as it is.
    if (skip >= length || length - skip <= kDdsHeaderBytes)
        return result;

    // The checks above guarantee that the subtraction cannot wrap and that some pixel data is left
    // after the header.
    UINT newLength = length - static_cast<UINT>(skip);
    result.m_Copy.resize(newLength);
    memcpy(result.m_Copy.data(), p, kDdsHeaderBytes);
    WriteU32(result.m_Copy.data() + kOffsetHeight, height);
    WriteU32(result.m_Copy.data() + kOffsetWidth, width);
    WriteU32(result.m_Copy.data() + kOffsetMipCount, mips);
    // Levels are stored from largest to smallest, so the remaining ones start right after the
    // skipped bytes.
    memcpy(result.m_Copy.data() + kDdsHeaderBytes, p + kDdsHeaderBytes + skip,
           newLength - kDdsHeaderBytes);
    result.pData = result.m_Copy.data();
    result.uLength = newLength;
    return result;
}

// Null means that both the first attempt and any retry failed. The skipped copy is declared out
// here because bytes may point into it during both attempts.
IDirect3DTexture9* LoadTexture(const TextureData& data, const TextureLoadRequest& request,
                               UINT mipLevels, D3DFORMAT format)
{
    const void* bytes = data.pData;
    UINT length = data.uLength;
    SkippedDds skipped;
    if (request.iMipSkip != 0)
    {
        skipped = SkipDdsMipLevels(bytes, length, request.iMipSkip);
        bytes = skipped.pData;
        length = skipped.uLength;
    }

    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = CreateFromMemory(bytes, length, request.uWidth, request.uHeight, mipLevels,
                                  format, &texture);
    if (SUCCEEDED(hr) && texture)
    {
        CountLoaded(request.strName, texture);
        return texture;
    }

    LogPrintf("Error loading texture %s: %s\n", request.strName.c_str(), DXErrorName(hr));
    // The retry is only for textures with a side of 2048 or more. A 4096 by 1024 request is tried
    // again at 2048 by 512, while a 1024 by 1024 one gives up here.
    if (request.uWidth < 2048 && request.uHeight < 2048)
        return nullptr;
    hr = CreateFromMemory(bytes, length, request.uWidth >> 1, request.uHeight >> 1, mipLevels,
                          format, &texture);
    bool ok = SUCCEEDED(hr) && texture;
    LogPrintf("Trying to load half sized texture: %s\n", ok ? "SUCCEEDED" : "FAILED");
    if (!ok)
    {
        LogPrintf("Error: %s\n", DXErrorName(hr));
        return nullptr;
    }
    CountLoaded(request.strName, texture);
    return texture;
}
