// BMFont text-format fonts: descriptor parsing, loading and string drawing.
#include "Engine/PackedFont.h"

#include "Engine/RenderStateManager.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Vertex in screen coordinates. The field order is fixed by kFontFVF: position with rhw, then
// diffuse colour, then one texture coordinate pair.
struct FontVertex
{
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
// Four floats, a DWORD and two floats: 16 + 4 + 8 = 28. Padding or an extra field would break the
// stride passed to SetStreamSource.
static_assert(sizeof(FontVertex) == 28, "XYZRHW | DIFFUSE | TEX1");

constexpr DWORD kFontFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Limits a descriptor line in ParseDescriptor and sizes the read buffer in InitFromFile; both keep
// one byte for the terminator.
constexpr size_t kMaxLine = 1024;
}

Font::Font() = default;

// The font owns its texture reference. The init functions set the pointer to null when creation
// fails, so this never releases a stale one.
Font::~Font()
{
    if (m_pTexture)
        m_pTexture->Release();
}

// Walks the text line by line and fills the metrics and glyph table. The "common" line must come
// before the "char" lines, because glyph coordinates are divided by the texture size it supplies.
// Returns whether a complete "common" line was read.
bool Font::ParseDescriptor(const char* text, size_t length)
{
    bool haveCommon = false;
    size_t pos = 0;
    while (pos < length)
    {
        size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        // The copy gives sscanf a terminated string, which the source text need not be. Characters
        // past 1023 are dropped from the copy, while pos still moves on to the next real line.
        std::string line(text + pos, std::min(end - pos, kMaxLine - 1));
        pos = end + 1;

        // Four characters also match the "chars count=" line; that one fails the field count below
        // and is ignored.
        if (line.compare(0, 4, "char") == 0)
        {
            int id, x, y, width, height, xoffset, yoffset, xadvance, page;
            // A glyph is stored only when all nine fields parse, the id fits the table of
            // single-byte codes, and the texture size is known, which also prevents division by
            // zero.
            if (sscanf(line.c_str(), "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                       &id, &x, &y, &width, &height, &xoffset, &yoffset, &xadvance, &page) == 9 &&
                id >= 0 && id <= 255 && m_uScaleW && m_uScaleH)
            {
                Glyph& g = m_Glyphs[id];
                // Texture positions become fractions of the page: x = 64 on a page 256 wide gives
                // 0.25. Sizes on screen stay in pixels and are scaled when drawn.
                g.m_fU = float(x) / float(m_uScaleW);
                g.m_fV = float(y) / float(m_uScaleH);
                g.m_fTexWidth = float(width) / float(m_uScaleW);
                g.m_fTexHeight = float(height) / float(m_uScaleH);
                g.m_fWidth = float(width);
                g.m_fHeight = float(height);
                g.m_fXOffset = float(xoffset);
                // Raises each glyph by 7 unscaled pixels: a yoffset of 10 is stored as 3.
                g.m_fYOffset = float(yoffset - 7);
                g.m_fXAdvance = float(xadvance);
            }
        }
        else if (line.compare(0, 4, "comm") == 0)
        {
            unsigned lineHeight, base, scaleW, scaleH;
            int pages;
            if (sscanf(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight,
                       &base, &scaleW, &scaleH, &pages) == 5)
            {
                m_uLineHeight = lineHeight;
                m_uScaleW = scaleW;
                m_uScaleH = scaleH;
                // The values are unsigned, so the test keeps a base below 6 from wrapping to a
                // huge number. A base of 30 gives 24.
                m_uBaseline = base > 6 ? base - 6 : 0;
                m_fTextHeight = float(m_uBaseline);
                haveCommon = true;
            }
        }
    }
    return haveCommon;
}

// Creates space for kMaxVertices vertices and kMaxIndices indices. Success needs both buffers; the
// contents are written later by FillBuffers.
HRESULT Font::CreateBuffers()
{
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        kMaxVertices * sizeof(FontVertex), kFontFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        "Font");
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(kMaxIndices * sizeof(WORD), D3DFMT_INDEX16,
                                                                  D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font");
    return (m_pVertexBuffer && m_pIndexBuffer) ? S_OK : E_OUTOFMEMORY;
}

// Writes the index pattern, which DrawText relies on and never changes. The vertices only get
// neutral values, since DrawText overwrites those it uses. CreateBuffers must have succeeded,
// because both pointers are used unchecked.
HRESULT Font::FillBuffers()
{
    auto* vertices = static_cast<FontVertex*>(m_pVertexBuffer->Lock(true));
    auto* indices = static_cast<WORD*>(m_pIndexBuffer->Lock(true));
    if (!vertices || !indices)
        return E_FAIL;
    DWORD colour = PackColorARGB(m_vColor);
    for (unsigned i = 0; i < kMaxVertices; ++i)
        vertices[i] = FontVertex{0.0f, 0.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    // Each quad has corners in the order top left, top right, bottom left, bottom right, and two
    // triangles sharing the middle two. Quad 2 gets the indices 8, 9, 10, 9, 11, 10.
    for (unsigned q = 0; q < kMaxIndices / 6; ++q)
    {
        WORD b = WORD(4 * q);
        WORD pattern[6] = {b, WORD(b + 1), WORD(b + 2), WORD(b + 1), WORD(b + 3), WORD(b + 2)};
        memcpy(indices + 6 * q, pattern, sizeof(pattern));
    }
    return S_OK;
}

// Builds the font from two resources of the running module: buffers first, then the image, then
// the descriptor, then the buffer contents. A failure returns at once and leaves the earlier steps
// in place.
HRESULT Font::InitFromResource(IDirect3DDevice9* device, int descriptorResource, int imageResource)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (FAILED(hr))
        return hr;

    CRenderStateManager* manager = CRenderStateManager::Instance();
    // A font may be initialised again, so the earlier texture is released before its pointer is
    // overwritten.
    if (m_pTexture)
    {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    hr = manager->CreateTextureFromResourceEx(manager->GetDevice(), GetModuleHandleA(nullptr),
                                              MAKEINTRESOURCEA(imageResource), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                              D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                              nullptr, &m_pTexture);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        return hr;
    }

    HMODULE module = GetModuleHandleA(nullptr);
    // Type 10 is RT_RCDATA, raw bytes that Windows does not interpret.
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(descriptorResource), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!text)
        return E_FAIL;
    // Resource data has no terminating zero, so the size must go along with the pointer.
    ParseDescriptor(text, SizeofResource(module, resource));
    FreeResource(loaded);
    return FillBuffers();
}

// Takes a path without extension and appends ".tga" for the image and ".fnt" for the descriptor,
// so "arial" loads arial.tga and arial.fnt. Otherwise it follows the steps of InitFromResource.
HRESULT Font::InitFromFile(IDirect3DDevice9* device, const char* name)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (FAILED(hr))
        return hr;
    if (!name)
        return E_FAIL;

    std::string base(name);
    if (m_pTexture)
    {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    hr = CRenderStateManager::Instance()->CreateTextureFromFileEx(
        device, (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &m_pTexture);
    if (FAILED(hr))
    {
        m_pTexture = nullptr;
        return hr;
    }

    FILE* file = fopen((base + ".fnt").c_str(), "rt");
    if (!file)
        return E_FAIL;
    std::string text;
    char buffer[kMaxLine];
    // A line longer than the buffer arrives in several pieces, which the append joins again.
    while (fgets(buffer, sizeof(buffer), file))
        text += buffer;
    fclose(file);
    ParseDescriptor(text.data(), text.size());
    return FillBuffers();
}

// Width in screen pixels, with null counting as empty. The sum is cut to a whole number after each
// glyph and scaled once at the end: advances 7 and 9 at scale 1.5 give 24.
unsigned Font::GetTextWidth(const char* text) const
{
    if (!text)
        return 0;
    float width = 0.0f;
    // Without the unsigned cast, codes above 127 could index before the start of the table.
    for (const char* p = text; *p; ++p)
        width = float(int(width + m_Glyphs[static_cast<unsigned char>(*p)].m_fXAdvance));
    return static_cast<unsigned>(width * m_fScale);
}

// Scale is relative to the baseline height, so a baseline of 24 and a height of 12 give 0.5. Call
// it after loading, since parsing supplies the baseline and resets the text height. With a zero
// baseline the scale stays as it was.
void Font::SetHeight(float height)
{
    m_fTextHeight = height;
    if (m_uBaseline)
        m_fScale = height / float(m_uBaseline);
}

// Splits the packed colour into fractions, with red, green, blue and alpha in x, y, z and w.
// DrawText uses w to decide whether to draw a background.
void Font::SetBackgroundColor(D3DCOLOR argb)
{
    m_vBackground = D3DXVECTOR4(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                                float(argb & 0xFF) / 255.0f, float((argb >> 24) & 0xFF) / 255.0f);
}

void Font::DrawText(int x, int y, const char* text)
{
    if (!text || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    IDirect3DDevice9* device = m_pDevice ? m_pDevice : CRenderStateManager::Instance()->GetDevice();
    if (!device)
        return;

    // An alpha of about zero means no background. The box goes first so that the glyphs land on
    // top, and reaches 2 pixels past each side: x = 100 and width 50 cover 98 to 152.
    if (m_vBackground.w > 0.000001f)
        DrawRect(device, x - 2, y - 1, x + int(GetTextWidth(text)) + 2, int(float(y) + m_fTextHeight + 1.0f),
                 D3DXCOLOR(m_vBackground.x, m_vBackground.y, m_vBackground.z, m_vBackground.w));

    // The buffer holds kMaxCharacters quads; a longer text is cut.
    size_t length = std::min<size_t>(strlen(text), kMaxCharacters);
    // Comes after the background, so an empty string with a background colour still draws a narrow
    // box.
    if (length == 0)
        return;
    auto* vertices = static_cast<FontVertex*>(m_pVertexBuffer->Lock(true));
    if (!vertices)
        return;
    const float s = m_fScale;
    const DWORD colour = PackColorARGB(m_vColor);
    float pen = float(x);
    for (size_t i = 0; i < length; ++i)
    {
        const Glyph& g = m_Glyphs[static_cast<unsigned char>(text[i])];
        float left = g.m_fXOffset * s + pen;
        float top = g.m_fYOffset * s + float(y);
        float right = left + g.m_fWidth * s;
        float bottom = top + g.m_fHeight * s;
        FontVertex* q = vertices + 4 * i;
        // Corners must keep this order, which the indices from FillBuffers assume.
        q[0] = FontVertex{left, top, 0.0f, 1.0f, colour, g.m_fU, g.m_fV};
        q[1] = FontVertex{right, top, 0.0f, 1.0f, colour, g.m_fU + g.m_fTexWidth, g.m_fV};
        q[2] = FontVertex{left, bottom, 0.0f, 1.0f, colour, g.m_fU, g.m_fV + g.m_fTexHeight};
        q[3] = FontVertex{right, bottom, 0.0f, 1.0f, colour, g.m_fU + g.m_fTexWidth, g.m_fV + g.m_fTexHeight};
        // The pen keeps its fraction between glyphs, so rounding does not build up over a long
        // scaled string.
        pen += g.m_fXAdvance * s;
    }

    CRenderStateManager* m = CRenderStateManager::Instance();
    // Pairs with PopStates at the end. A return added between the two would leave the state stack
    // unbalanced.
    m->PushStates();
    device->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(FontVertex));
    device->SetIndices(m_pIndexBuffer->GetBuffer());
    device->SetVertexShader(nullptr);
    device->SetFVF(kFontFVF);
    device->SetTexture(0, m_pTexture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    // Texture times vertex colour, for colour and alpha alike, so the font image supplies the
    // shape and m_vColor the tint and opacity.
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        m->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Together with the next two lines, discards pixels whose alpha is exactly zero.
    m->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m->SetRenderState(D3DRS_ALPHAREF, 0);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // Only the quads written above are drawn: two characters use 8 vertices and 4 triangles. The
    // base vertex is 0 because the buffer offset already went into SetStreamSource.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * length), m_pIndexBuffer->GetStartIndex(),
                                 UINT(2 * length));
    m->PopStates();
}

void Font::DrawTextAligned(int x, int y, float alignX, float alignY, const char* text)
{
    float width = float(GetTextWidth(text));
    DrawText(int(float(x) - width * alignX), int(float(y) - alignY * m_fTextHeight), text);
}
