/*
 * Builds font and texture files in memory, moves bytes to and from disk, and offers the state and
 * pixel probes of the overlay tests. The two image builders share little-endian writers, and a
 * finished TGA can be passed on as the image part of a font. State snapshots come from the state
 * manager, so they are meant to be compared with each other before and after drawing.
 */
#include "OverlayTestSupport.h"

#include "Engine/RenderStateManager.h"

#include <cstdio>
#include <cstring>

namespace OverlayTest
{
namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
}

std::vector<uint8_t> MakeTga(unsigned width, unsigned height, uint8_t alpha)
{
    // The 2 in the third byte marks an uncompressed true-colour image; the zeros say there is no
    // id text and no palette.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The header has 16-bit sizes, so width and height must not exceed 65535.
    Put16(tga, uint16_t(width));
    Put16(tga, uint16_t(height));
    tga.push_back(32);
    // Eight alpha bits (0x08) plus the flag for a top-left origin (0x20).
    tga.push_back(0x28);
    for (unsigned i = 0; i < width * height; ++i)
    {
        tga.insert(tga.end(), {255, 255, 255});
        tga.push_back(alpha);
    }
    return tga;
}

std::vector<uint8_t> MakeFont(char version, unsigned lineHeight, unsigned scaleW, unsigned scaleH,
                              const std::vector<TGlyph>& glyphs, const std::vector<TKerning>& kerning,
                              const std::vector<uint8_t>& image)
{
    // These 8 bytes and the six 32-bit fields below form a 32-byte header: image size at offset
    // 20, glyph count at 24, kerning count at 28. The 0xCC filler makes padding non-zero, so a
    // reader that took it for data would show up.
    std::vector<uint8_t> out = {'f', 'n', 't', '0', uint8_t(version), 0xCC, 0xCC, 0xCC};
    Put32(out, lineHeight);
    Put32(out, scaleW);
    Put32(out, scaleH);
    Put32(out, uint32_t(image.size()));
    Put32(out, uint32_t(glyphs.size()));
    Put32(out, uint32_t(kerning.size()));
    for (const TGlyph& g : glyphs)
    {
        // Both versions spend 4 bytes on the code, so a glyph record is 4 + 7 * 4 = 32 bytes
        // either way. Version 0 keeps only the low byte of the code.
        if (version == '1')
            Put16(out, g.code), out.insert(out.end(), {0xCC, 0xCC});
        else
            out.insert(out.end(), {uint8_t(g.code), 0xCC, 0xCC, 0xCC});
        for (int32_t v : {g.xOffset, g.yOffset, g.x, g.y, g.width, g.height, g.advance})
            Put32(out, uint32_t(v));
    }
    for (const TKerning& k : kerning)
    {
        Put16(out, k.first);
        Put16(out, k.second);
        Put32(out, uint32_t(k.amount));
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<uint8_t> ReadFile(const char* path)
{
    std::vector<uint8_t> data;
    // A file that can't be opened gives the same empty result as an empty file, so callers must
    // test for emptiness.
    if (FILE* f = fopen(path, "rb"))
    {
        uint8_t buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        fclose(f);
    }
    return data;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may not have reached the disk.
    return fclose(f) == 0 && ok;
}

std::vector<DWORD> StateSnapshot()
{
    std::vector<DWORD> s;
    CRenderStateManager* m = CRenderStateManager::Instance();
    // The order of the three groups is fixed, so equal positions in two snapshots mean the same
    // state.
    for (unsigned i = 0; i < CRenderStateManager::kRenderStates; ++i)
        s.push_back(m->GetRenderState(D3DRENDERSTATETYPE(i)));
    for (DWORD stage = 0; stage < CRenderStateManager::kMaxTextureStages; ++stage)
        for (unsigned t = 0; t < CRenderStateManager::kTextureStageStates; ++t)
            s.push_back(m->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t)));
    for (DWORD sampler = 0; sampler < CRenderStateManager::kMaxSamplers; ++sampler)
        for (unsigned t = 0; t < CRenderStateManager::kSamplerStates; ++t)
            s.push_back(m->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(t)));
    return s;
}

int CountBright(const CPixels& pixels, int x0, int y0, int x1, int y1, int threshold)
{
    int count = 0;
    // The rectangle is clipped to the image, and its right and bottom edges are exclusive.
    for (int y = std::max(y0, 0); y < std::min<int>(y1, pixels.uHeight); ++y)
        for (int x = std::max(x0, 0); x < std::min<int>(x1, pixels.uWidth); ++x)
        {
            D3DCOLOR c = pixels.Rgb(x, y);
            if (int((c >> 16) & 0xFF) > threshold || int((c >> 8) & 0xFF) > threshold || int(c & 0xFF) > threshold)
                ++count;
        }
    return count;
}

void BeginFrame(IDirect3DDevice9* device, D3DCOLOR colour)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    // The scene is left open: the caller draws and must then call EndScene.
    device->BeginScene();
}
}
