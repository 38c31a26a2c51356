// A filled screen rectangle drawn from a pair of buffers kept for the run.
#include "Engine/PackedFont.h"

#include "Engine/DXUtil.h"
#include "Engine/RenderStateManager.h"

namespace
{
// Screen-space corner with a colour and no texture coordinates; the field order has to match
// kRectFVF.
struct RectVertex
{
    float x, y, z, rhw;
    DWORD color;
};
// Four floats and a DWORD, 16 + 4 = 20 bytes, also used as the stream stride.
static_assert(sizeof(RectVertex) == 20, "XYZRHW | DIFFUSE");

constexpr DWORD kRectFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct RectBuffers
{
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
};

// One pair of buffers serves all rectangles. Creation can fail, so the caller must test both
// pointers; a missing buffer is tried again at the next call.
RectBuffers& GetRectBuffers()
{
    static RectBuffers buffers;
    // Made again when missing or when the pools were destroyed under them.
    if (!buffers.m_pVertices || !buffers.m_pIndices || buffers.m_pVertices->IsOrphaned() ||
        buffers.m_pIndices->IsOrphaned())
    {
        buffers.m_pVertices = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(RectVertex), kRectFVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            "Font::DrawRect");
        buffers.m_pIndices = CIndexBufferManager::Instance()->CreateBuffer(
            6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font::DrawRect");
        // The indices are the same for any rectangle, so they are written only when the buffers
        // are made; DrawRect rewrites just the vertices.
        if (auto* indices = buffers.m_pIndices ? static_cast<WORD*>(buffers.m_pIndices->Lock(true)) : nullptr)
        {
            const WORD pattern[6] = {0, 1, 2, 1, 3, 2};
            for (int i = 0; i < 6; ++i)
                indices[i] = pattern[i];
        }
    }
    return buffers;
}
}

// Fills the area from (x0, y0) to (x1, y1) with one colour. Does nothing when no device or buffer
// can be had. DrawText calls it for its background, before locking its own vertices.
void Font::DrawRect(IDirect3DDevice9* device, int x0, int y0, int x1, int y1, D3DXCOLOR colour)
{
    CRenderStateManager* m = CRenderStateManager::Instance();
    // A null device means the one held by the render state manager.
    if (!device)
        device = m->GetDevice();
    if (!device)
        return;
    RectBuffers& buffers = GetRectBuffers();
    if (!buffers.m_pVertices || !buffers.m_pIndices)
        return;
    auto* v = static_cast<RectVertex*>(buffers.m_pVertices->Lock(true));
    if (!v)
        return;
    DWORD packed = PackColorARGB(colour.r, colour.g, colour.b, colour.a);
    // Top left, top right, bottom left, bottom right, as the index pattern 0, 1, 2, 1, 3, 2
    // expects.
    v[0] = RectVertex{float(x0), float(y0), 0.0f, 1.0f, packed};
    v[1] = RectVertex{float(x1), float(y0), 0.0f, 1.0f, packed};
    v[2] = RectVertex{float(x0), float(y1), 0.0f, 1.0f, packed};
    v[3] = RectVertex{float(x1), float(y1), 0.0f, 1.0f, packed};

    m->PushStates();
    device->SetVertexShader(nullptr);
    device->SetFVF(kRectFVF);
    // The colour comes from the vertices alone, so textures left from earlier drawing are unbound.
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
    DXUtil::SetScreenOverlayStates(m, D3DTA_DIFFUSE);
    m->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetStreamSource(0, buffers.m_pVertices->GetBuffer(), buffers.m_pVertices->GetOffset(),
                            sizeof(RectVertex));
    device->SetIndices(buffers.m_pIndices->GetBuffer());
    // Four vertices and two triangles, starting at this buffer's place in the index storage.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.m_pIndices->GetStartIndex(), 2);
    m->PopStates();
}
