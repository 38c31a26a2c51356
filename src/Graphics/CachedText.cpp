// A batch of screen texts drawn in one call.
#include "Engine/CachedText.h"

#include "Engine/Log.h"
#include "Engine/PackedFont.h"
#include "Engine/RenderStateManager.h"

#include <algorithm>
#include <cmath>

// Stores positioned texts and turns them into one buffer of glyph quads that a single indexed call
// draws. AddText and AddTextAligned only record entries and count characters. The first Draw runs
// Prepare, which sizes the buffers and has Build lay out the glyphs; later draws reuse that result
// until Clear drops it. Index data depends on capacity alone and is written when buffers are made,
// while Build writes the vertices. The vertex size checked here is also the stream stride that
// goes with kFVF.
static_assert(sizeof(CachedTextVertex) == 28, "XYZRHW | DIFFUSE | TEX1");

CachedText::CachedText() = default;

CachedText::~CachedText() = default;

int CachedText::AddText(const std::string& text, const D3DXVECTOR2* position, const D3DXVECTOR4* colour,
                        float scale)
{
    CachedTextEntry entry;
    entry.m_strText = text;
    // Flooring and adding a half gives all texts the same sub-pixel phase: x = 10.7 and x = 10.2
    // both become 10.5. Direct3D 9 pixel centres lie on whole coordinates, so such edges fall
    // between pixels.
    entry.m_fX = std::floor(position->x) + 0.5f;
    entry.m_fY = std::floor(position->y) + 0.5f;
    entry.m_vColor = *colour;
    entry.m_fScale = scale;
    m_Entries.push_back(std::move(entry));
    // Counts bytes, including those without a drawable glyph, so the total is an upper bound on
    // the quads Build can need.
    m_iCharacters += static_cast<int>(text.size());
    return static_cast<int>(GetTextWidth(scale, text.c_str()));
}

int CachedText::AddTextAligned(const char* text, const D3DXVECTOR2* position, const D3DXVECTOR2* align,
                               const D3DXVECTOR4* colour, float scale)
{
    // The position is the anchor and align the share of the text lying before it. With x = 400, a
    // width of 100 and align->x = 0.5 the text starts at 350. Null text measures 0 and is added as
    // an empty entry.
    float width = GetTextWidth(scale, text);
    float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.0f;
    D3DXVECTOR2 moved(position->x - width * align->x, position->y - lineHeight * scale * align->y);
    return AddText(text ? text : "", &moved, colour, scale);
}

float CachedText::GetTextWidth(float scale, const char* text)
{
    if (!text || !*text || !m_pFont)
        return 0.0f;
    float width = 0.0f;
    for (const char* p = text; *p; ++p)
    {
        const PackedFontGlyph* glyph = m_pFont->GetGlyph(*p);
        if (!glyph->m_bValid)
            continue;
        int kerning = 0;
        // Kerning belongs to a pair and is looked up in the left glyph under the following
        // character, so the last character gets none. Kerning and advance are unscaled font units
        // until the scale is applied below.
        if (p[1])
        {
            auto it = glyph->m_Kerning.find(p[1]);
            if (it != glyph->m_Kerning.end())
                kerning = it->second;
        }
        width += (float(kerning) + glyph->m_fXAdvance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_Entries.clear();
    // Without this the next Draw would skip Prepare and show the old quads. The buffers themselves
    // stay, ready for the next batch.
    m_bBuilt = false;
    m_iCharacters = 0;
}

void CachedText::CreateBuffers(int characters)
{
    m_pStateManager = CRenderStateManager::Instance();
    m_pDevice = m_pStateManager->GetDevice();
    // The cap keeps vertex numbers within 16-bit indices, as each character takes four vertices.
    characters = std::min(characters, kMaxCharacters);
    m_iCapacity = characters;
    m_iVertexCount = 4 * characters;
    m_iIndexCount = 6 * characters;
    if (characters <= 0)
        return;
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        UINT(characters) * 4 * sizeof(CachedTextVertex), kFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(UINT(m_iIndexCount) * sizeof(WORD),
                                                                  D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                  D3DPOOL_DEFAULT, true, "CachedText");
    FillIndices();
}

void CachedText::Reserve(int characters)
{
    CreateBuffers(characters);
}

void CachedText::FillIndices()
{
    if (!m_pIndexBuffer)
        return;
    // The pattern does not depend on the text, so one fill serves each later Build on these
    // buffers.
    auto* indices = static_cast<WORD*>(m_pIndexBuffer->Lock(true));
    if (!indices)
        return;
    for (int i = 0; i < m_iCapacity; ++i)
    {
        // Two triangles share the diagonal from corner 0 to corner 2. Character 1 starts at vertex
        // 4 and gets 4, 5, 6, 6, 7, 4.
        WORD b = WORD(4 * i);
        WORD* q = indices + 6 * i;
        q[0] = b;
        q[1] = WORD(b + 1);
        q[2] = WORD(b + 2);
        q[3] = WORD(b + 2);
        q[4] = WORD(b + 3);
        q[5] = b;
    }
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    // Stored as left, right, top, bottom, which is not the parameter order; Outcode relies on x
    // limits in 0 and 1 and y limits in 2 and 3.
    m_ClipRect[0] = left;
    m_ClipRect[1] = right;
    m_ClipRect[2] = top;
    m_ClipRect[3] = bottom;
}

void CachedText::SetInnerClipRect(int left, int top, int right, int bottom)
{
    m_InnerRect[0] = left;
    m_InnerRect[1] = right;
    m_InnerRect[2] = top;
    m_InnerRect[3] = bottom;
}

// Gives the region of a point around the rectangle: 8 left, 4 right, plus 2 above or 1 below.
// Above and to the left is 10; 0 is inside, and a point on an edge counts as inside.
int CachedText::Outcode(const D3DXVECTOR2* point, const int rect[4])
{
    int code = 0;
    if (point->x < float(rect[0]))
        code = 8;
    else if (point->x > float(rect[1]))
        code = 4;
    if (point->y < float(rect[2]))
        code += 2;
    else if (point->y > float(rect[3]))
        code += 1;
    return code;
}

int CachedText::ClipOutcode(const D3DXVECTOR2* point) const
{
    return Outcode(point, m_ClipRect);
}

int CachedText::InnerClipOutcode(const D3DXVECTOR2* point) const
{
    return Outcode(point, m_InnerRect);
}

bool CachedText::IsQuadVisible(const D3DXVECTOR2 corners[4]) const
{
    // INT_MIN as the left edge means that no clipping is wanted.
    if (m_ClipRect[0] == INT_MIN)
        return true;
    int first = ClipOutcode(&corners[0]);
    bool same = true;
    for (int i = 1; i < 4; ++i)
        same = same && ClipOutcode(&corners[i]) == first;
    // All corners in one region: the quad is either fully inside or fully outside on one side.
    if (same)
        return first == 0;
    // A quad across a clip edge is kept whole or dropped whole, never cut. It stays only if all
    // corners lie in the inner rectangle, so that one must reach past the clip rectangle for such
    // glyphs to show.
    for (int i = 0; i < 4; ++i)
        if (InnerClipOutcode(&corners[i]) != 0)
            return false;
    return true;
}

void CachedText::Build()
{
    // Reset first, so that an early return leaves Draw with nothing to draw.
    m_iVisibleQuads = 0;
    auto* vertices = m_pVertexBuffer ? static_cast<CachedTextVertex*>(m_pVertexBuffer->Lock(true)) : nullptr;
    if (!vertices || !m_pFont)
        return;
    int q = 0;
    bool full = false;
    for (const CachedTextEntry& entry : m_Entries)
    {
        const DWORD colour = PackColorARGB(entry.m_vColor);
        const float s = entry.m_fScale;
        float pen = 0.0f;
        const PackedFontGlyph* previous = nullptr;
        for (char c : entry.m_strText)
        {
            const PackedFontGlyph* glyph = m_pFont->GetGlyph(c);
            if (!glyph->m_bValid || glyph->m_TexCoords.size() < 4)
                continue;
            int kerning = 0;
            if (previous)
            {
                auto it = previous->m_Kerning.find(c);
                if (it != previous->m_Kerning.end())
                    kerning = it->second;
            }
            // Set for drawable glyphs only, so kerning pairs a glyph with the last usable one even
            // when skipped characters stand between them.
            previous = glyph;
            // Tested before the write below, which would otherwise run past the end of the buffer.
            if (q >= m_iCapacity)
            {
                full = true;
                break;
            }
            // The pen is unscaled. With pen 10, offset 1, kerning -1, scale 2 and m_fX 100.5 the
            // left edge is (10 + 1 - 1) * 2 + 100.5 = 120.5.
            const float x = (pen + glyph->m_fXOffset + float(kerning)) * s + entry.m_fX;
            const float y = glyph->m_fYOffset * s + entry.m_fY;
            const float w = glyph->m_fWidth * s, h = glyph->m_fHeight * s;
            const D3DXVECTOR2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            CachedTextVertex* quad = vertices + 4 * q;
            for (int k = 0; k < 4; ++k)
                quad[k] = CachedTextVertex{corners[k].x, corners[k].y, 0.0f, 1.0f, colour,
                                           glyph->m_TexCoords[k].first, glyph->m_TexCoords[k].second};
            // The pen moves for clipped glyphs too, keeping the rest in place. Only q stands
            // still, so the next glyph overwrites the hidden quad and the kept ones stay
            // contiguous.
            pen += float(kerning) + glyph->m_fXAdvance;
            if (IsQuadVisible(corners))
                ++q;
        }
        if (full)
            break;
    }
    if (full)
        LogPrintf("CachedText: more than %i characters in one batch; the rest is not drawn\n", m_iCapacity);
    m_iVisibleQuads = q;
}

void CachedText::Prepare()
{
    if (!m_pVertexBuffer || m_iCapacity < m_iCharacters)
    {
        // The headroom lets a text that grows a little fit without new buffers.
        int capacity = std::min(m_iCharacters + kHeadroom, kMaxCharacters);
        // At the 16-bit index limit the buffers are not made again.
        if (!m_pVertexBuffer || m_iCapacity < capacity)
            CreateBuffers(capacity);
    }
    Build();
    m_bBuilt = true;
}

const CachedTextVertex* CachedText::GetVertices()
{
    // Only the first 4 * m_iVisibleQuads vertices belong to kept glyphs.
    return m_pVertexBuffer ? static_cast<const CachedTextVertex*>(m_pVertexBuffer->Lock(false)) : nullptr;
}

void CachedText::Draw()
{
    if (m_iCharacters == 0)
        return;
    if (!m_bBuilt)
        Prepare();
    // CreateBuffers sets the state manager and the buffers, so these checks must follow Prepare.
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_pStateManager)
        return;
    IDirect3DDevice9* device = m_pStateManager->GetDevice();
    if (!device || m_iVisibleQuads == 0)
        return;

    CRenderStateManager* m = m_pStateManager;
    m->PushStates();
    // Colour and alpha are both texture times vertex colour, so the entry's colour tints the glyph
    // and its alpha fades it.
    m->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    m->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    m->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    m->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        m->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m->SetRenderState(D3DRS_LIGHTING, FALSE);
    m->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->SetTexture(0, m_pFont ? m_pFont->GetTexture() : nullptr);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    device->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(CachedTextVertex));
    device->SetIndices(m_pIndexBuffer->GetBuffer());
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The stream offset already points at this batch's vertices, so the base vertex is 0; the
    // start index does the same for the indices. Five quads give 20 vertices and 10 triangles.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * m_iVisibleQuads),
                                 m_pIndexBuffer->GetStartIndex(), UINT(2 * m_iVisibleQuads));
    m->PopStates();
}
