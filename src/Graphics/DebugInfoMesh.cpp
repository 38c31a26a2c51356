// SimpleMesh: the debug overlay's vertex collections in dynamic buffers.
#include "Engine/DebugInfo.h"

#include "Engine/RenderStateManager.h"

#include <cstring>

// Upload copies these structs byte for byte and the device reads them by FVF, so padding or an
// extra member would shift every vertex after the first. Three floats and a DWORD colour make 16
// bytes; the RHW form has one float more.
static_assert(sizeof(SimpleMeshVertex) == 16, "XYZ | DIFFUSE");
static_assert(sizeof(SimpleMeshVertexRHW) == 20, "XYZRHW | DIFFUSE");

template <class Vertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<Vertex, FVF, Primitive>::EnsureCapacity(int vertices, int indices)
{
    if (!m_pStateManager)
        m_pStateManager = CRenderStateManager::Instance();
    // The null test makes a later call try again after a failed creation, because the capacity has
    // already been raised by then.
    if (m_iVertexCapacity < vertices || !m_pVertexBuffer)
    {
        // The slack spares a growing overlay a new buffer on each small step: 100 vertices reserve
        // room for 120. Very small counts get none, as 4 gives 4.8 and truncates to 4.
        m_iVertexCapacity = int(float(vertices) * 1.2f);
        m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            UINT(m_iVertexCapacity) * sizeof(Vertex), FVF, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
            true, "SimpleMesh");
    }
    if (m_iIndexCapacity < indices || !m_pIndexBuffer)
    {
        m_iIndexCapacity = int(float(indices) * 1.2f);
        m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            UINT(m_iIndexCapacity) * sizeof(uint32_t), D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
            D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
}

template <class Vertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<Vertex, FVF, Primitive>::Upload()
{
    if (m_Vertices.empty() || m_Indices.empty())
        return;
    EnsureCapacity(GetVertexCount(), GetIndexCount());
    if (void* v = m_pVertexBuffer ? m_pVertexBuffer->Lock(true) : nullptr)
        memcpy(v, m_Vertices.data(), m_Vertices.size() * sizeof(Vertex));
    if (void* i = m_pIndexBuffer ? m_pIndexBuffer->Lock(true) : nullptr)
        memcpy(i, m_Indices.data(), m_Indices.size() * sizeof(uint32_t));
}

template <class Vertex, DWORD FVF, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<Vertex, FVF, Primitive>::Draw()
{
    if (m_Vertices.empty() || m_Indices.empty())
        return;
    if (!m_pStateManager)
        m_pStateManager = CRenderStateManager::Instance();
    if (!m_pDevice)
        m_pDevice = m_pStateManager->GetDevice();
    if (!m_pDevice)
        return;
    // Upload creates the buffers on first use, so the null tests have to come after it.
    Upload();
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return;
    IDirect3DVertexBuffer9* vb = m_pVertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* ib = m_pIndexBuffer->GetBuffer();
    if (!vb || !ib)
        return;
    // The vertex offset, in bytes, goes in with the stream, which is why the base vertex below is
    // 0. SetIndices takes no offset, so the index start is passed to the draw call instead.
    m_pDevice->SetStreamSource(0, vb, m_pVertexBuffer->GetOffset(), sizeof(Vertex));
    m_pDevice->SetIndices(ib);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(FVF);
    m_pDevice->DrawIndexedPrimitive(Primitive, 0, 0, UINT(m_Vertices.size()), m_pIndexBuffer->GetStartIndex(),
                                    UINT(GetPrimitiveCount()));
}

// The template bodies live in this source file, so other sources can link only against the
// combinations instantiated here. A new vertex format or primitive type needs its own line.
template class SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
template class SimpleMesh<SimpleMeshVertexRHW, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
template class SimpleMesh<SimpleMeshVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;
