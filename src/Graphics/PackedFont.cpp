// "fnt0" bitmap fonts: parsing, loading from files and resources.
#include "Engine/PackedFont.h"

#include "Engine/Log.h"
#include "Engine/RenderStateManager.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

// Each channel is clamped before scaling, so values outside 0 to 1 cannot spill into a
// neighbouring byte, and the added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Alpha lands
// in the top byte, the layout of D3DCOLOR.
DWORD PackColorARGB(float r, float g, float b, float a)
{
    auto channel = [](float v) -> DWORD {
        if (v >= 1.0f)
            return 255;
        if (v <= 0.0f)
            return 0;
        return static_cast<DWORD>(v * 255.0f + 0.5f);
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One UTF-16 unit as one byte of the code page (its default character
// when the code page lacks it).
unsigned char ToCodePage(UINT codePage, uint16_t unit)
{
    wchar_t wide = static_cast<wchar_t>(unit);
    char narrow = 0;
    // A character that needs two bytes in a multi-byte code page does not fit the one-byte buffer;
    // the call then fails and the unit maps to code 0.
    if (WideCharToMultiByte(codePage, 0, &wide, 1, &narrow, 1, nullptr, nullptr) != 1)
        return 0;
    return static_cast<unsigned char>(narrow);
}
}

PackedFont::~PackedFont()
{
    Release();
}

// Reads the header, then the glyph records, the kerning records and the image, which lie one
// behind the other. A false result does not mean an untouched font: when the texture cannot be
// made, the glyph and kerning tables are already filled.
bool PackedFont::Parse(const void* data, unsigned size)
{
    if (!data || size < kHeaderSize)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (memcmp(bytes, "fnt0", 4) != 0)
        return false;

    // Anything but a digit counts as version 0. Only version 1 changes the parsing: its glyph
    // codes are UTF-16 units instead of single bytes.
    int version = (bytes[4] >= '0' && bytes[4] <= '9') ? bytes[4] - '0' : 0;
    uint32_t lineHeight = ReadU32(bytes + 8);
    uint32_t scaleW = ReadU32(bytes + 12);
    uint32_t scaleH = ReadU32(bytes + 16);
    uint32_t imageSize = ReadU32(bytes + 20);
    uint32_t glyphCount = ReadU32(bytes + 24);
    uint32_t kerningCount = ReadU32(bytes + 28);

    // The counts come from the file: they must fit the data before any
    // record is read.
    uint64_t needed = uint64_t(kHeaderSize) + uint64_t(glyphCount) * kGlyphRecordSize +
                      uint64_t(kerningCount) * kKerningRecordSize + imageSize;
    // The sum is built in 64 bits, so huge counts cannot wrap around to a small number. Bytes left
    // over behind the image are accepted.
    if (needed > size)
    {
        LogPrintf("PackedFont: damaged font data: %u glyphs, %u kerning pairs and %u image bytes do not fit %u bytes\n",
                  glyphCount, kerningCount, imageSize, size);
        return false;
    }
    // The glyph coordinates are divided by these sizes. A font without glyphs may have zero sizes;
    // the inverses below are then 0.
    if (glyphCount > 0 && (scaleW == 0 || scaleH == 0))
    {
        LogPrintf("PackedFont: damaged font data: image size %u x %u\n", scaleW, scaleH);
        return false;
    }
    m_iLineHeight = static_cast<int>(lineHeight);

    m_Glyphs.resize(kGlyphTableSize);
    const float invW = scaleW ? 1.0f / float(scaleW) : 0.0f;
    const float invH = scaleH ? 1.0f / float(scaleH) : 0.0f;
    const uint8_t* record = bytes + kHeaderSize;
    for (uint32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize)
    {
        unsigned char code = version == 1 ? ToCodePage(m_uCodePage, ReadU16(record)) : record[0];
        PackedFontGlyph& glyph = m_Glyphs[code];
        float x = float(ReadI32(record + 12));
        float y = float(ReadI32(record + 16));
        float width = float(ReadI32(record + 20));
        float height = float(ReadI32(record + 24));
        // Pixels become texture coordinates: x = 64 and width = 32 in an image 256 wide give u
        // from 0.25 to 0.375. The corners are stored top left, top right, bottom right, bottom
        // left.
        float u0 = x * invW, v0 = y * invH;
        float u1 = u0 + width * invW, v1 = v0 + height * invH;
        glyph.m_TexCoords.emplace_back(u0, v0);
        glyph.m_TexCoords.emplace_back(u1, v0);
        glyph.m_TexCoords.emplace_back(u1, v1);
        glyph.m_TexCoords.emplace_back(u0, v1);
        glyph.m_fWidth = width;
        glyph.m_fHeight = height;
        glyph.m_fTexWidth = width * invW;
        glyph.m_fTexHeight = height * invH;
        glyph.m_fXOffset = float(ReadI32(record + 4));
        glyph.m_fYOffset = float(ReadI32(record + 8));
        glyph.m_fXAdvance = float(ReadI32(record + 28));
        glyph.m_bValid = true;
    }

    // record goes on from where the glyph loop stopped, and after this loop it points at the image
    // bytes that the texture is created from.
    for (uint32_t i = 0; i < kerningCount; ++i, record += kKerningRecordSize)
    {
        PackedFontKerning pair;
        pair.m_wFirst = ReadU16(record);
        pair.m_wSecond = ReadU16(record + 2);
        pair.m_iAmount = ReadI32(record + 4);
        m_Kerning.push_back(pair);
        // Kerning codes pass through the code page in every version, unlike glyph codes. A later
        // pair that maps to the same two bytes overwrites the earlier amount.
        unsigned char first = ToCodePage(m_uCodePage, pair.m_wFirst);
        char second = static_cast<char>(ToCodePage(m_uCodePage, pair.m_wSecond));
        m_Glyphs[first].m_Kerning[second] = pair.m_iAmount;
    }

    CRenderStateManager* manager = CRenderStateManager::Instance();
    IDirect3DDevice9* device = manager->GetDevice();
    if (!device || imageSize == 0)
        return false;
    if (m_pTexture)
    {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    HRESULT hr = manager->CreateTextureFromFileInMemoryEx(
        device, record, imageSize, D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr, &m_pTexture);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        return false;
    }
    return true;
}

bool PackedFont::LoadFromFile(const char* path)
{
    if (!path)
        return false;
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    std::vector<uint8_t> data;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long length = ok ? ftell(file) : -1;
    ok = ok && length >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        data.resize(static_cast<size_t>(length));
        ok = data.empty() || fread(data.data(), 1, data.size(), file) == data.size();
    }
    fclose(file);
    if (!ok)
    {
        LogPrintf("PackedFont: cannot read \"%s\"\n", path);
        return false;
    }
    return Parse(data.data(), static_cast<unsigned>(data.size()));
}

bool PackedFont::LoadFromResource(std::string name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded)
        return false;
    const void* data = LockResource(loaded);
    DWORD size = SizeofResource(module, resource);
    bool ok = data && Parse(data, size);
    FreeResource(loaded);
    return ok;
}

void PackedFont::Release()
{
    if (m_pTexture)
    {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    m_Glyphs.clear();
    m_Kerning.clear();
}

PackedFontGlyph* PackedFont::GetGlyph(char code)
{
    if (m_Glyphs.size() < kGlyphTableSize)
    {
        // While the table is not set up, every code shares this one glyph; it is reset on each
        // call, so nothing a caller wrote into it remains.
        m_EmptyGlyph = PackedFontGlyph();
        return &m_EmptyGlyph;
    }
    // The cast maps negative char values to 128 to 255; without it they would turn into huge
    // indexes. The pointer holds until the table is cleared.
    return &m_Glyphs[static_cast<unsigned char>(code)];
}
