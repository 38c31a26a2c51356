#pragma once
// A batch of screen texts drawn with one PackedFont in a single indexed
// triangle list. Texts are added during a frame; the vertices are built on
// the first draw after a Clear and drawn again unchanged until the next
// Clear, so a batch that is not cleared costs one draw call a frame.
//
// Vertex: x, y, z 0, rhw 1, A8R8G8B8 colour, u, v (FVF 0x144); four per
// character (top left, top right, bottom right, bottom left) and six
// 16-bit indices 4i, 4i+1, 4i+2, 4i+2, 4i+3, 4i. Main thread only.

#include "Engine/BufferManager.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

class PackedFont;
class CRenderStateManager;

struct CachedTextVertex
{
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

struct CachedTextEntry
{
    std::string m_strText;
    float m_fX = 0.0f;  // top left of the line, snapped to half pixels
    float m_fY = 0.0f;
    D3DXVECTOR4 m_vColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fScale = 1.0f;  // font pixels to screen pixels
};

class CachedText
{
public:
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    // 16-bit indices reach 4 x 16384 vertices.
    static constexpr int kMaxCharacters = 16384;
    static constexpr int kHeadroom = 1000;

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // The font must outlive the batch and be set before texts are added.
    void SetFont(PackedFont* font) { m_pFont = font; }
    PackedFont* GetFont() const { return m_pFont; }

    // Returns the text's width at the scale, truncated. A text added after
    // a draw shows only after the next Clear.
    int AddText(const std::string& text, const D3DXVECTOR2* position, const D3DXVECTOR4* colour, float scale);
    // Position moved by align.x x width and align.y x line height x scale:
    // (0, 0) anchors the top left, (0.5, 0.5) the centre.
    int AddTextAligned(const char* text, const D3DXVECTOR2* position, const D3DXVECTOR2* align,
                       const D3DXVECTOR4* colour, float scale);
    // Sum of (kerning + advance) x scale over the valid glyphs.
    float GetTextWidth(float scale, const char* text);

    // Builds when needed and draws every visible quad; every state it sets
    // is restored.
    void Draw();
    void Clear();

    void CreateBuffers(int characters);
    void Reserve(int characters);
    // Grows the buffers when needed and builds.
    void Prepare();
    void FillIndices();
    void SetClipRect(int left, int top, int right, int bottom);
    void SetInnerClipRect(int left, int top, int right, int bottom);
    void SetPointFiltering() { m_bLinearFiltering = false; }

    // Outcode of a point: 8 left of, 4 right of; plus 2 above, 1 below.
    int ClipOutcode(const D3DXVECTOR2* point) const;
    int InnerClipOutcode(const D3DXVECTOR2* point) const;
    // Corners top left, top right, bottom right, bottom left.
    bool IsQuadVisible(const D3DXVECTOR2 corners[4]) const;

    // Inspection.
    const std::vector<CachedTextEntry>& GetEntries() const { return m_Entries; }
    int GetCharacterCount() const { return m_iCharacters; }
    int GetCapacity() const { return m_iCapacity; }
    bool IsBuilt() const { return m_bBuilt; }
    int GetVisibleQuads() const { return m_iVisibleQuads; }
    bool HasBuffers() const { return m_pVertexBuffer != nullptr; }
    bool IsLinearFiltering() const { return m_bLinearFiltering; }
    // The vertices of the last build (visible quads first).
    const CachedTextVertex* GetVertices();

private:
    void Build();
    static int Outcode(const D3DXVECTOR2* point, const int rect[4]);

    std::vector<CachedTextEntry> m_Entries;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    IDirect3DDevice9* m_pDevice = nullptr;
    CRenderStateManager* m_pStateManager = nullptr;
    int m_iCapacity = 0;
    int m_iVertexCount = 0;
    int m_iIndexCount = 0;
    PackedFont* m_pFont = nullptr;
    int m_iCharacters = 0;
    bool m_bBuilt = false;
    int m_iVisibleQuads = 0;
    int m_ClipRect[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};   // left, right, top, bottom
    int m_InnerRect[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};  // left, right, top, bottom
    bool m_bLinearFiltering = true;
};
