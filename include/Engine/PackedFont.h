#pragma once
// Bitmap fonts.
//
// PackedFont reads the program's own "fnt0" font files: a 32-byte header,
// the glyph records, the kerning pairs and the glyph texture as an
// embedded TGA image, all in one file. Every text on screen goes through a
// PackedFont (CachedText draws it, CDebugInfo measures with it).
//
// Font reads a BMFont text descriptor (".fnt") with a separate ".tga"
// image and draws strings with a small buffer of its own; only the static
// Font::DrawRect (a filled screen rectangle) is used by the program.
//
// Character codes are bytes of the system's ANSI code page; glyph tables
// are indexed by the unsigned byte. Main thread only.
//
// windows.h defines DrawText as a macro; this header removes it so that
// Font::DrawText keeps its name. Call the Win32 function as DrawTextA.

#include "Engine/BufferManager.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef DrawText
#undef DrawText
#endif

// A float RGBA colour packed as A8R8G8B8: per channel 255 when >= 1, 0 when
// <= 0, else truncate(value x 255 + 0.5). Every overlay packs its vertex
// colours this way.
DWORD PackColorARGB(float r, float g, float b, float a);
inline DWORD PackColorARGB(const D3DXVECTOR4& c) { return PackColorARGB(c.x, c.y, c.z, c.w); }

// One entry of a PackedFont's glyph table.
struct PackedFontGlyph
{
    // Amount added to the advance when the keyed character follows this one.
    std::map<char, int> m_Kerning;
    bool m_bValid = false;
    // Texture corners (u, v): top left, top right, bottom right, bottom left.
    // Drawing uses the first four.
    std::vector<std::pair<float, float>> m_TexCoords;
    float m_fWidth = 0.0f;   // cell size in pixels
    float m_fHeight = 0.0f;
    float m_fTexWidth = 0.0f;   // width / scaleW
    float m_fTexHeight = 0.0f;  // height / scaleH
    float m_fXOffset = 0.0f;
    float m_fYOffset = 0.0f;
    float m_fXAdvance = 0.0f;
};

// A kerning record as stored: UTF-16 units and the amount in pixels.
struct PackedFontKerning
{
    uint16_t m_wFirst = 0;
    uint16_t m_wSecond = 0;
    int32_t m_iAmount = 0;
};

class PackedFont
{
public:
    static constexpr unsigned kHeaderSize = 32;
    static constexpr unsigned kGlyphRecordSize = 32;
    static constexpr unsigned kKerningRecordSize = 8;
    static constexpr unsigned kGlyphTableSize = 256;

    PackedFont() = default;
    // Releases what a loaded font still holds.
    ~PackedFont();
    PackedFont(const PackedFont&) = delete;
    PackedFont& operator=(const PackedFont&) = delete;

    // Reads an "fnt0" image in memory and creates the texture on the
    // render-state manager's device. False for a null pointer, 31 bytes or
    // less, a wrong magic, counts that reach past the data (logged), or a
    // failed texture creation (the tables stay filled then).
    bool Parse(const void* data, unsigned size);
    bool LoadFromFile(const char* path);
    // An RCDATA resource of the program file; the name is matched without
    // regard to case.
    bool LoadFromResource(std::string name);
    // Releases the texture and empties both tables.
    void Release();

    // The entry of the unsigned byte code. With an empty table (nothing
    // loaded) an entry that is not valid.
    PackedFontGlyph* GetGlyph(char code);
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    int GetLineHeight() const { return m_iLineHeight; }
    const std::vector<PackedFontKerning>& GetKerningRecords() const { return m_Kerning; }
    const std::vector<PackedFontGlyph>& GetGlyphTable() const { return m_Glyphs; }

    // The code page that converts UTF-16 glyph codes (version "1") and
    // kerning characters to bytes; the ANSI code page unless set.
    void SetCodePage(UINT codePage) { m_uCodePage = codePage; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<PackedFontGlyph> m_Glyphs;
    std::vector<PackedFontKerning> m_Kerning;
    int m_iLineHeight = 0;
    UINT m_uCodePage = CP_ACP;
    PackedFontGlyph m_EmptyGlyph;  // answered while the table is empty
};

// A font in the BMFont text format.
class Font
{
public:
    static constexpr unsigned kMaxVertices = 800;
    static constexpr unsigned kMaxIndices = 1200;
    static constexpr unsigned kMaxCharacters = 200;

    // u, v, texture width, texture height, width, height, x offset,
    // y offset, x advance.
    struct Glyph
    {
        float m_fU = 0.0f;
        float m_fV = 0.0f;
        float m_fTexWidth = 0.0f;
        float m_fTexHeight = 0.0f;
        float m_fWidth = 0.0f;
        float m_fHeight = 0.0f;
        float m_fXOffset = 0.0f;
        float m_fYOffset = 0.0f;
        float m_fXAdvance = 0.0f;
    };

    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Store the device, create the buffers, load, fill the buffers; the
    // first failing step's code is returned.
    HRESULT InitFromResource(IDirect3DDevice9* device, int descriptorResource, int imageResource);
    // name + ".fnt" is the descriptor, name + ".tga" the image.
    HRESULT InitFromFile(IDirect3DDevice9* device, const char* name);

    // Reads descriptor text ("common" and "char" lines); false when no
    // usable "common" line was found.
    bool ParseDescriptor(const char* text, size_t length);

    // At most kMaxCharacters characters are drawn.
    void DrawText(int x, int y, const char* text);
    void DrawTextAligned(int x, int y, float alignX, float alignY, const char* text);
    unsigned GetTextWidth(const char* text) const;

    void SetHeight(float height);
    float GetHeight() const { return m_fTextHeight; }
    void SetColor(float r, float g, float b, float a) { m_vColor = D3DXVECTOR4(r, g, b, a); }
    void SetBackgroundColor(D3DCOLOR argb);
    const D3DXVECTOR4& GetColor() const { return m_vColor; }
    const D3DXVECTOR4& GetBackgroundColor() const { return m_vBackground; }
    float GetScale() const { return m_fScale; }
    unsigned GetBaseline() const { return m_uBaseline; }
    const Glyph& GetGlyph(unsigned char code) const { return m_Glyphs[code]; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }

    // A filled screen rectangle (x0, y0)-(x1, y1); a null device means the
    // render-state manager's. Every state it sets is restored.
    static void DrawRect(IDirect3DDevice9* device, int x0, int y0, int x1, int y1, D3DXCOLOR colour);

private:
    HRESULT CreateBuffers();
    HRESULT FillBuffers();

    D3DXVECTOR4 m_vColor{1.0f, 1.0f, 1.0f, 1.0f};
    D3DXVECTOR4 m_vBackground{0.0f, 0.0f, 0.0f, 0.0f};
    float m_fScale = 1.0f;
    unsigned m_uScaleW = 0;
    unsigned m_uScaleH = 0;
    unsigned m_uBaseline = 0;
    unsigned m_uLineHeight = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    Glyph m_Glyphs[256];
    float m_fTextHeight = 0.0f;
};
